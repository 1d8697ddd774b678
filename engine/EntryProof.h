#pragma once
// The deep judge's verdict on one local header: stored and deflated entries
// are proved by decoding their data and checking its CRC-32 and lengths
// against the header, or against the data descriptor where the header defers
// them (bit 3). Entries that cannot be decoded (encrypted, other methods) are
// judged by their structure, as the structural judge does, without its limit
// on the name's length and allowing for the encryption's own bytes.
//
// A verdict depends on the image and the header's position alone, so headers
// may be judged in any order and on any thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/FileInfo.h"
#include "engine/Inflater.h"
#include "engine/SignatureSearch.h"

struct TEntryProof {
  // The header's fields and, once the name checks pass, its name; for an
  // intact entry also its extent and its proved CRC and sizes, ready for the
  // central directory.
  std::unique_ptr<TFileInfo> Info;
  const char* Reason = nullptr;  // null when intact
  // The verdict came from decoding the data (whether it then held or not);
  // false for entries judged by their structure.
  bool Proved = false;
  int64_t End = 0;  // just after the data, or after its descriptor; intact entries only
  // The bytes of image read past the header to come to the verdict: what the
  // proof cost.
  int64_t Cost = 0;
};

// Judges the headers of one image. Holds a decoder (made at the first
// deflated entry), so one prover serves one thread; the image must stay
// unchanged while it is used.
class TEntryProver {
 public:
  TEntryProver(const uint8_t* Image, int64_t Size);

  // The verdict on the local header whose signature stands at Offset, with at
  // least a fixed header's length of image from there. Stops soon after
  // Cancel is set, with a verdict that means nothing. Reads no byte outside
  // the image.
  TEntryProof Prove(int64_t Offset, const std::atomic<bool>& Cancel);

  // Where the entry at Offset ends if its header states its extent (no bit 3)
  // and it is intact; Offset + 1 when the header alone does not tell.
  int64_t StatedEnd(int64_t Offset) const;

 private:
  struct TSizes {
    uint64_t Compressed = 0, Uncompressed = 0;
    bool Zip64Extra = false;  // the header carries a ZIP64 extra field
  };
  TSizes StatedSizes(const TFileInfo& Info) const;
  const char* Judge(TFileInfo& Info, const std::atomic<bool>& Cancel, int64_t& End, bool& Proved);
  const char* ProveStored(TFileInfo& Info, const TSizes& Sizes, const std::atomic<bool>& Cancel, int64_t& End);
  const char* ProveDeflated(TFileInfo& Info, const TSizes& Sizes, const std::atomic<bool>& Cancel, int64_t& End);
  const char* JudgeUndecodable(TFileInfo& Info, const TSizes& Sizes, const std::atomic<bool>& Cancel, int64_t& End);
  bool ProvesAsPlain(int64_t Data, uint64_t Compressed, uint64_t Uncompressed, uint32_t Crc,
                     const std::atomic<bool>& Cancel);
  uint32_t CrcOf(int64_t Data, uint64_t Length, const std::atomic<bool>& Cancel);
  TInflater::TResult Inflate(int64_t Data, uint64_t Available, uint64_t MaxProduced, const std::atomic<bool>& Cancel);
  int64_t DataStart(const TFileInfo& Info) const;
  const uint8_t* ExtraField(const TFileInfo& Info, uint16_t Id, uint16_t& Length) const;

  const uint8_t* FImage;
  int64_t FSize;
  TSignatureSearch FSearch;  // for descriptor signatures after undecodable data
  std::unique_ptr<TInflater> FInflater;
  int64_t FCost = 0;  // of the proof under way
};
