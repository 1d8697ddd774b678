#pragma once
// The deep judge's verdict on one local header: entries of every method that
// has a decoder here (stored, deflate, Deflate64, bzip2, LZMA, xz, zstd), and
// with a password those encrypted by ZipCrypto or WinZip AES, are proved by
// decoding their data and checking its CRC-32 and lengths against the header,
// or against the data descriptor where the header defers them (bit 3).
// Entries that cannot be decoded (other methods, encryption without its
// password, strong encryption) are judged by their structure, as the
// structural judge does, without its limit on the name's length and allowing
// for the encryption's own bytes and the method's own growth.
//
// A verdict depends on the image and the header's position alone, so headers
// may be judged in any order and on any thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/EntryMethod.h"
#include "engine/FileInfo.h"
#include "engine/Inflater.h"
#include "engine/SignatureSearch.h"
#include "engine/StreamDecoder.h"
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

// Judges the headers of one image. Holds decoders (each made at the first
// entry of its method), so one prover serves one thread; the image must stay
// unchanged while it is used.
class TEntryProver {
 public:
  // Password, when not empty, opens encrypted entries; it is kept only in
  // this object.
  TEntryProver(const uint8_t* Image, int64_t Size, std::string_view Password = {});
  ~TEntryProver();
  TEntryProver(const TEntryProver&) = delete;
  TEntryProver& operator=(const TEntryProver&) = delete;

  // The verdict on the local header whose signature stands at Offset, with at
  // least a fixed header's length of image from there. Stops soon after
  // Cancel is set, or once its cost passes Allowance, with a verdict that
  // means nothing. Reads no byte outside the image.
  TEntryProof Prove(int64_t Offset, const std::atomic<bool>& Cancel, int64_t Allowance = INT64_MAX);

  // The verdict on data that some other witness than its local header (a
  // central directory record) says stands at Data, compressed to Compressed
  // bytes from Uncompressed, with the method, flags and CRC-32 of Claim: the
  // same proof as for any unencrypted data with a decoder, held to those
  // values; encrypted data cannot be proved this way. The proof's Info is Claim with the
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
  // The extent of data that cannot be decoded to find its end: the stated
  // one, or up to the first descriptor signature after the data that sits
  // where its compressed size says, with that descriptor's values.
  struct TDescribedExtent {
    uint32_t Crc = 0;
    uint64_t Compressed = 0, Uncompressed = 0;
    int64_t End = 0;  // after the data, or after its descriptor
  };

  // EntryProof.cpp: the ladder, stored and deflated data, the structural rules.
  const char* Judge(TFileInfo& Info, int64_t& End, bool& Proved);
  bool CanDecode(const TEntryMethod& Method) const;
  const char* ProveStored(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes, int64_t& End);
  const char* ProveStoredDeferred(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes, int64_t& End);
  const char* ProveDeflated(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes, int64_t& End);
  const char* JudgeUndecodable(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes, const TEntryMethod& Method,
                               int64_t& End);
  const char* FindDescribedExtent(const TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes, TDescribedExtent& Extent);
  bool ProvesAsPlain(int64_t Data, uint64_t Compressed, uint64_t Uncompressed, uint32_t Crc);
  // EntryProofWide.cpp: sizes that passed 4 GiB in 32-bit fields.
  bool ProveStoredWide(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes, uint32_t CrcSoFar, int64_t& End);
  bool ProveDeflatedWide(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes, bool TooLong, int64_t& End);
  // DecodedProof.cpp: data decoded through the method's decoder, decrypted
  // first where the password opens it.
  const char* ProveDecoded(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes, const TEntryMethod& Method,
                           int64_t& End, bool& Proved);
  uint64_t EncodingAllowance(const TFileInfo& Info, const TEntryMethod& Method, uint64_t Uncompressed,
                             uint64_t Compressed, bool& HeaderFits);
  TDecodeResult Decode(TStreamDecoder& Decoder, int64_t Data, uint64_t Available, TDecodeSetup Setup);
  TStreamDecoder& MethodDecoder(uint16_t Method);
  // The readers and the decoder, each charging the proof's meter.
  uint32_t CrcOf(int64_t Data, uint64_t Length, uint32_t Crc = 0);
  TInflater::TResult Inflate(int64_t Data, uint64_t Available, uint64_t MaxProduced);
  int64_t DescriptorSignatureAfter(int64_t From);
  int64_t DataStart(const TFileInfo& Info) const;

  const uint8_t* FImage;
  int64_t FSize;
  std::string FPassword;
  TSignatureSearch FSearch;  // for descriptor signatures after undecodable data
  std::unique_ptr<TInflater> FInflater;
  std::map<uint16_t, std::unique_ptr<TStreamDecoder>> FDecoders;  // by method, for all but unencrypted deflate
  TWorkMeter* FMeter = nullptr;  // of the proof under way
  int64_t FDataAt = -1;          // where the data of the proof under way stands, when no local header says
};
