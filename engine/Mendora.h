#pragma once
// The salvage engine. Finds the ZIP local entries in an in-memory image of a
// damaged archive or self-extracting program, reports each one, and writes the
// intact ones, byte for byte, into a new archive with a new central directory.
// It reads the image in place and owns neither stream. The structural judge
// never reads the image's own central directory; the deep judge reads what
// survives of it, to recover the entries whose local header is damaged and
// to give the new directory what the old one said.
//
// Two judges decide which entries are intact. The structural judge (the
// default) decompresses nothing and checks no CRC: an entry is intact when its
// header, name, data extent and descriptor agree with each other and with the
// image. The deep judge proves the entries of every method it can decode
// (and, with a password, encrypted ones) by decoding them and checking their
// CRC-32 and sizes.
//
// One run goes one way: Fix scans the whole image (ScanEntries, with one of
// the judges), reporting each entry as it is judged and keeping the records
// of the intact ones, then writes the archive (Rebuild). The deep judge,
// whose scan is the long part, writes each entry it keeps as soon as it is
// kept, and Rebuild adds what is left.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Component.h"
#include "base/MemoryStream.h"
#include "base/Stream.h"
#include "engine/ArchiveWriter.h"
#include "engine/EntryMethod.h"
#include "engine/FileInfo.h"
#include "engine/SignatureSearch.h"

// Called once for each local header found. Filename is the entry's name as
// stored, byte for byte, or empty when the name itself failed a check;
// FileInfoIsOK tells whether the entry goes into the new archive. An empty
// function means no handler.
using TOnFileFoundEvent = std::function<void(TObject* Sender, const std::string& Filename, bool FileInfoIsOK)>;

// Binds a method to its object, as a handler for OnFileFound.
template <class T>
TOnFileFoundEvent BindFileFound(T* Object, void (T::*Method)(TObject*, const std::string&, bool)) {
  return [Object, Method](TObject* Sender, const std::string& Filename, bool FileInfoIsOK) {
    (Object->*Method)(Sender, Filename, FileInfoIsOK);
  };
}

// The verdict on one local header, with what a machine-readable report needs
// beyond OnFileFound's arguments. Valid during the call only.
struct TEntryReport {
  int64_t Offset = 0;            // the local header's position in the input
  std::string_view Filename;     // as passed to OnFileFound
  // The name bytes the header holds, as far as they lie inside the image,
  // also when a name check failed (so that a report can say which file was
  // lost).
  std::string_view NameBytes;
  bool OK = false;
  const char* Reason = nullptr;  // null when OK; otherwise the first rule broken ("engine/EntryReasons.h")
  bool Proved = false;           // the data was decoded and its CRC-32 and sizes checked
  // The compression method of the plain data (for WinZip AES entries the one
  // their AES extra field names) and the encryption, as the header says.
  uint16_t Method = 0;
  TEncryption Encryption = TEncryption::enNone;
  // What showed the entry, beyond its local header: "central" for an entry
  // whose local header failed and that the archive's own central directory
  // led to (Offset is then where that header should stand); null otherwise.
  const char* Witness = nullptr;
};
using TOnEntryJudgedEvent = std::function<void(TObject* Sender, const TEntryReport& Report)>;

// How far a run has come: the scan in image bytes, the writing in archive
// bytes. Called on the caller's thread, now and then, and once at each end.
enum class TEnginePhase { epScan, epWrite };
using TOnProgressEvent = std::function<void(TObject* Sender, TEnginePhase Phase, int64_t Done, int64_t Total)>;

enum class TJudge {
  jdStructure,  // header, name, extent and descriptor must agree
  jdDeep,       // entries are decoded where they can be and their CRC checked
};

class TMendora : public TComponent {
 public:
  using TComponent::TComponent;

  // One call per local header, in increasing order of position. With the
  // structural judge all of them come before the first byte is written; the
  // deep judge writes each entry it keeps right after its call, so that the
  // writing goes on beside the proofs of the entries after it.
  TOnFileFoundEvent OnFileFound;
  // Right after each OnFileFound call, the same verdict with its reason.
  TOnEntryJudgedEvent OnEntryJudged;
  TOnProgressEvent OnProgress;

  TJudge Judge = TJudge::jdStructure;
  // How much the deep judge's proofs, and its search for headers ahead of
  // the scan, may read and decode in all: PerImageByte for each byte of the
  // image and Fixed more. Past it the rest of the image is judged by its
  // structure and reported unproved.
  struct TWorkLimit {
    int64_t PerImageByte = 16;
    int64_t Fixed = int64_t{256} << 20;
    int64_t Allowed(int64_t ImageSize) const {
      return ImageSize > (INT64_MAX - Fixed) / PerImageByte ? INT64_MAX : PerImageByte * ImageSize + Fixed;
    }
  } ProofLimit;
  // Opens the entries encrypted with ZipCrypto or WinZip AES for the deep
  // judge's proofs; empty for none. Never reported.
  std::string Password;
  // Threads that prove entries ahead of the deep judge's scan. 0: one per
  // core, and none for images under 1 MiB, where starting threads costs more
  // than it saves; entries are then proved on the caller's thread.
  unsigned ProofThreads = 0;

  // Scans the whole of Input and writes the new archive to Output, strictly
  // forward from its current position; offsets in the archive are Output's
  // positions. Writes nothing when no entry is intact. Images of any length
  // are read; the archive uses ZIP64 fields wherever a value does not fit 32
  // bits.
  // Throws Exception("No input or no output stream has been defined") when a
  // stream is missing, before anything else happens; EWriteError ("Stream
  // write error") when Output takes fewer bytes than given; and whatever a
  // handler throws. What was written before stays. The input stream's block,
  // size and position are left as they are.
  void Fix(TCustomMemoryStream* Input, TStream* Output);

 private:
  // Mendora.cpp: the run's path.
  void ScanEntries();
  // StructuralJudge.cpp: the structural judge's scan from a cursor on.
  void ScanStructure(int64_t Cursor);
  const char* JudgeEntry(TFileInfo& Info, int64_t& End);
  // DeepJudge.cpp: the deep judge's scan, which leaves the rest of a crowded
  // image to the structural judge, and the headers inside an entry left out.
  void ScanEntriesDeep();
  void ReportInside(int64_t Begin, int64_t End);
  // CentralWitness.cpp: after the deep judge's scan, what the archive's own
  // central directory says of the entries kept and the entries it recovers.
  void HearCentralDirectory();
  void ReadTailDirectory();
  bool NameDisagrees(const TFileInfo& Info) const;
  // Rebuild.cpp: writing the new archive.
  void WriteLocalPart(TFileInfo& Info);
  void WriteRebuiltLocalPart(const TFileInfo& Info);
  void Rebuild();
  void SetCentralExtras(TFileInfo& Info, std::string& Extra, std::string_view& Comment) const;
  void AppendCentralHeader(std::vector<uint8_t>& Out, TFileInfo Info) const;
  void WriteEndOfCentralDirectory(TArchiveWriter& Writer, uint64_t Count, uint64_t Size, uint64_t Offset,
                                  std::string_view Comment);
  // MendoraEvents.cpp: what every part reports through.
  void Report(const TFileInfo& Info, bool OK, const char* Reason, bool Proved, const char* Witness = nullptr);
  void Progress(TEnginePhase Phase, int64_t Done, int64_t Total, bool Always = false);

  const uint8_t* FInput = nullptr;
  int64_t FInputSize = 0;
  std::vector<std::unique_ptr<TFileInfo>> FEntries;  // the intact entries, in the order found
  TStream* FOutput = nullptr;
  std::unique_ptr<TArchiveWriter> FWriter;  // from the first write on
  size_t FLocalPartsWritten = 0;             // of FEntries, from the first
  // The signature searches with their skip tables (FHeaderSkip,
  // FDescriptorSkip), built by the object's first scan.
  TSignatureSearch FSearch;
  int64_t FProgressReported = 0;
  // The deep judge's: what its proofs and searches have spent of the work
  // limit, whether the scan went on by structure for passing it, and the
  // extents of entries left out that hold other headers (ReportInside).
  int64_t FSpent = 0;
  bool FWorkExhausted = false;
  std::vector<std::pair<int64_t, int64_t>> FLeftOutExtents;
  // A whole central directory at the image's end, read before the scan:
  // where each header puts its local header in the image, and the header.
  std::unordered_map<int64_t, int64_t> FTailRecords;
  std::string_view FArchiveComment;  // the old archive's, in the image, when the new one keeps it
};
