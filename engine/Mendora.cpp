// TMendora's entry point, Fix, and the run's path: the scan with one of the
// judges (ScanEntries), then the writing (Rebuild).

#include "engine/Mendora.h"

#include "base/Exceptions.h"

void TMendora::Fix(TCustomMemoryStream* Input, TStream* Output) {
  if (Input == nullptr || Output == nullptr) throw Exception("No input or no output stream has been defined");
  FInput = static_cast<const uint8_t*>(Input->Memory());
  FInputSize = Input->Size();
  FOutput = Output;
  FEntries.clear();
  FLocalPartsWritten = 0;
  FSpent = 0;
  FWorkExhausted = false;
  FLeftOutExtents.clear();
  FArchiveComment = {};
  FSearch.Attach(FInput, FInputSize);
  struct TRelease {  // the records and the writer go on every path
    TMendora& Engine;
    ~TRelease() {
      Engine.FEntries.clear();
      Engine.FLeftOutExtents.clear();
      Engine.FWriter.reset();
      Engine.FSearch.Attach(nullptr, 0);
    }
  } Release{*this};
  ScanEntries();
  Rebuild();
}

void TMendora::ScanEntries() {
  if (!FSearch.SkipTablesBuilt()) FSearch.BuildSkipTables();
  FProgressReported = 0;
  FSearch.OnSearched = [this](int64_t Searched) { Progress(TEnginePhase::epScan, Searched, FInputSize); };
  Progress(TEnginePhase::epScan, 0, FInputSize, true);
  if (Judge == TJudge::jdDeep) {
    ReadTailDirectory();
    ScanEntriesDeep();
    HearCentralDirectory();
  } else
    ScanStructure(3);  // the first window covers bytes 0 to 3
  Progress(TEnginePhase::epScan, FInputSize, FInputSize, true);
}
