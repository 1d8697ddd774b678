#pragma once
// What a fix run may do beyond the "Open..." command's own rules, and the
// facts of a run for machine-readable reports. The window leaves every option
// at its default, and so gives the same report and archive as before.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "base/Component.h"
#include "engine/Mendora.h"
#include "engine/PartialRun.h"

struct TFixOptions {
  TJudge Judge = TJudge::jdStructure;
  // The new archive's full path; empty for the usual name beside the input.
  std::string OutputName;
  // Inputs of 2 GiB and more are salvaged (mapped); otherwise refused as a
  // memory image cannot hold them.
  bool AnySize = false;
  // Pipes, and "-" for standard input, are read whole into memory (up to
  // the largest memory image) and salvaged from there; otherwise they are
  // refused as not regular files. The caller gives OutputName for them.
  bool ReadStreams = false;
  // Opens encrypted entries for the deep judge; empty for none. Never
  // written to a report or a log.
  std::string Password;
  // Where the readable part of each entry found but not kept is written,
  // with its map (engine/PartialRun.h); empty for nowhere. PartialPrefix,
  // when not empty, is a folder inside it for this input's files.
  std::string PartialFolder;
  std::string PartialPrefix;
  // A split archive (NAME.zip with NAME.z01, ... beside it; 7-Zip's volumes
  // NAME.zip.001, ...) is salvaged as one image, its parts joined in order;
  // otherwise the file named is salvaged alone. The report's input size and
  // digest are then the joined image's.
  bool JoinSplits = false;
};

// What one run found out, as far as it came. Sizes are -1 and digests empty
// until known; the times are the clock's readings for the report's first and
// last line.
struct TRunFacts {
  std::string InputName, InputMD5;
  int64_t InputSize = -1;
  std::string OutputName, OutputMD5;
  int64_t OutputSize = -1;
  std::tm Started{}, Finished{};
  bool HasFinished = false;
};

// Where a run stands: the phase and how much of it is done, in bytes.
// Reported on the run's own thread (the one that called Fix), now and then:
// at least every 100 ms while the run waits for a digest, and as the engine
// reports its scan and its writing.
enum class TRunPhase { rpInputDigest, rpScan, rpWrite, rpOutputDigest };
using TOnRunProgressEvent = std::function<void(TObject* Sender, TRunPhase Phase, int64_t Done, int64_t Total)>;

// One entry found, as the reports show it: the engine's verdict and reason,
// with the name bytes of its header (see TNameBudget for when they are cut).
// Valid during the call only.
struct TEntryFacts {
  int64_t Offset = 0;           // the local header's position in the input
  std::string_view NameBytes;   // as far as the report shows them
  bool NameCut = false;         // NameBytes is the start of a longer name
  bool NameFailed = false;      // a check of the name failed: the log shows "??filename??"
  bool OK = false;
  const char* Reason = nullptr;  // null when OK; otherwise the stable code of the first check failed
  bool Proved = false;           // the data was decoded and its CRC-32 and sizes checked
  uint16_t Method = 0;           // the compression method of the plain data
  TEncryption Encryption = TEncryption::enNone;
  // What Options.PartialFolder received of the entry; null when nothing.
  const TPartialWritten* Partial = nullptr;
  const char* Witness = nullptr;  // "central" for an entry that the old central directory led to; else null
};
// Called on the run's thread right after the entry's log line.
using TOnEntryEvent = std::function<void(TObject* Sender, const TEntryFacts& Entry)>;
