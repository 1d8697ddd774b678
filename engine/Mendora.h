#pragma once
// The salvage engine. Finds the ZIP local entries in an in-memory image of a
// damaged archive or self-extracting program, reports each one, and writes the
// intact ones, byte for byte, into a new archive with a new central directory.
// It reads the image in place, decompresses nothing, checks no CRC and never
// reads the image's own central directory. It owns neither stream.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Component.h"
#include "base/MemoryStream.h"
#include "base/Stream.h"
#include "engine/FileInfo.h"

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

class TMendora : public TComponent {
 public:
  using TComponent::TComponent;

  // One call per local header, in increasing order of position, all before
  // the first byte is written.
  TOnFileFoundEvent OnFileFound;

  // Scans the whole of Input and writes the new archive to Output, strictly
  // forward from its current position; offsets in the archive are Output's
  // positions. Writes nothing when no entry is intact.
  // Throws Exception("No input or no output stream has been defined") when a
  // stream is missing, before anything else happens; an Exception when the
  // image is longer than 2,147,483,647 bytes, before the scan; EWriteError
  // ("Stream write error") when Output takes fewer bytes than given, keeping
  // what was written; and whatever the handler throws. The input stream's
  // block, size and position are left as they are.
  void Fix(TCustomMemoryStream* Input, TStream* Output);

 private:
  void BuildSkipTables();
  bool FindNextLocalHeader(int32_t& Cursor) const;
  bool FindNextDataDescriptor(int32_t& Cursor) const;
  bool FindNextSignature(int32_t& Cursor, const int32_t* Skip, uint32_t Signature, int32_t Room) const;
  int64_t SearchSignature(int64_t Cursor, int64_t Limit, const int32_t* Skip, uint32_t Signature) const;
  bool DescriptorAfter(int64_t DataStart, int32_t& Found);
  bool JudgeEntry(TFileInfo& Info, int32_t Start, int64_t& End);
  void ScanEntries();
  void Rebuild();
  void WriteEndOfCentralDirectory(uint64_t Count, uint64_t Size, uint64_t Offset);

  const uint8_t* FInput = nullptr;
  int32_t FInputSize = 0;
  std::vector<std::unique_ptr<TFileInfo>> FEntries;
  TStream* FOutput = nullptr;
  int32_t FHeaderSkip[256] = {};
  int32_t FDescriptorSkip[256] = {};

  // Every data descriptor signature in the searched span of the current image,
  // in order, so that no byte is searched twice in one scan however many
  // entries ask (see DescriptorAfter).
  struct TSearchedSpan {
    int64_t Begin = 0, End = 0;   // [Begin, End): candidate positions searched
    std::vector<int32_t> Found;   // signature positions inside it
  } FDescriptors;

  friend class TMendoraProbe;  // tests reach the searches directly
};
