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
#include "engine/WorkMeter.h"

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
  // What the proof cost: the bytes of image read past the header and the
  // bytes decoded to come to the verdict.
  int64_t Cost = 0;
  // The proof stopped for passing its allowance: its verdict means nothing.
  bool Exhausted = false;
};

// Judges the headers of one image. Holds a decoder (made at the first
// deflated entry), so one prover serves one thread; the image must stay
// unchanged while it is used.
class TEntryProver {
 public:
  TEntryProver(const uint8_t* Image, int64_t Size);

  // The verdict on the local header whose signature stands at Offset, with at
  // least a fixed header's length of image from there. Stops soon after
  // Cancel is set, or once its cost passes Allowance, with a verdict that
  // means nothing. Reads no byte outside the image.
  TEntryProof Prove(int64_t Offset, const std::atomic<bool>& Cancel, int64_t Allowance = INT64_MAX);

  // The verdict on data that some other witness than its local header (a
  // central directory record) says stands at Data, compressed to Compressed
  // bytes from Uncompressed, with the method, flags and CRC-32 of Claim: the
  // same proof of stored and deflated data, held to those values; other
  // data cannot be proved this way. The proof's Info is Claim with the
  // proved values set; its End is just after the data.
  TEntryProof ProveData(const TFileInfo& Claim, int64_t Data, uint64_t Compressed, uint64_t Uncompressed,
                        const std::atomic<bool>& Cancel, int64_t Allowance = INT64_MAX);

  // Where the entry at Offset ends if its header states its extent (no bit 3)
  // and it is intact; Offset + 1 when the header alone does not tell.
  int64_t StatedEnd(int64_t Offset) const;
  // The same, when the next record of an archive or the image's end follows
  // right there, which bears the extent out whatever the entry's data holds;
  // -1 otherwise.
  int64_t ConfirmedEnd(int64_t Offset) const;

 private:
  const char* Judge(TFileInfo& Info, int64_t& End, bool& Proved);
  const char* ProveStored(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes, int64_t& End);
  const char* ProveStoredDeferred(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes, int64_t& End);
  const char* ProveDeflated(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes, int64_t& End);
  const char* JudgeUndecodable(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes, int64_t& End);
  bool ProvesAsPlain(int64_t Data, uint64_t Compressed, uint64_t Uncompressed, uint32_t Crc);
  // The readers and the decoder, each charging the proof's meter.
  uint32_t CrcOf(int64_t Data, uint64_t Length);
  TInflater::TResult Inflate(int64_t Data, uint64_t Available, uint64_t MaxProduced);
  int64_t DescriptorSignatureAfter(int64_t From);
  int64_t DataStart(const TFileInfo& Info) const;

  const uint8_t* FImage;
  int64_t FSize;
  TSignatureSearch FSearch;  // for descriptor signatures after undecodable data
  std::unique_ptr<TInflater> FInflater;
  TWorkMeter* FMeter = nullptr;  // of the proof under way
  int64_t FDataAt = -1;          // where the data of the proof under way stands, when no local header says
};
