#pragma once
// The one interface through which an entry's data is decoded: by a method's
// decoder (stored, deflate, Deflate64, bzip2, LZMA, xz, zstd), or by a
// decrypting layer that sits in front of one. Input is pushed in chunks of
// any size, so it never has to be contiguous; nothing decoded is kept, only
// its length and CRC-32, unless a sink takes the bytes on.
//
// One stream at a time: Start, Push until Done or the input runs out, then
// Finish. A decoder may decode any number of streams in turn.

#include <atomic>
#include <cstdint>
#include <functional>

enum class TDecodeStatus {
  isEnded,                 // the stream ended where its format says it ends
  isCorrupt,               // the bytes are no stream of the format
  isUnended,               // the input ran out before the stream ended
  isTooLong,               // the stream decodes to more bytes than allowed
  isCancelled,             // the cancel flag was set
  isOverMemory,            // the stream asks for a larger window than allowed
  isUnsupported,           // the stream is of a variant that the decoder lacks
  isPasswordWrong,         // the password's check (byte or verifier) fails
  isAuthenticationFailed,  // the data disagrees with its authentication code
};

inline constexpr uint64_t kUnknownLength = UINT64_MAX;

// The largest history window (LZMA dictionary, xz's LZMA2 dictionary, zstd
// window) a stream may ask for by default: 128 MiB, which the strongest
// settings of real archivers fit (7-Zip -mx9 and xz -9: 64 MiB; zstd
// --ultra -22: 128 MiB).
inline constexpr uint64_t kDefaultMaxWindow = uint64_t{128} << 20;

// Receives decoded bytes in order, as they come. May throw: the exception
// leaves Push or Finish, and the stream is then to be started anew.
using TDecodedSink = std::function<void(const uint8_t* Data, size_t Length)>;

// What one stream is decoded under.
struct TDecodeSetup {
  // More decoded bytes than this end the stream as isTooLong; the sink never
  // receives more than this.
  uint64_t MaxProduced = UINT64_MAX;
  // The decoded length and the general purpose flags that the entry's header
  // states; kUnknownLength when it defers its sizes. Only LZMA reads them:
  // data without an end marker (flag bit 1 clear) ends after the stated length.
  uint64_t StatedLength = kUnknownLength;
  uint16_t GeneralFlags = 0;
  // A stream whose window passes this ends as isOverMemory before the window
  // is allocated.
  uint64_t MaxWindow = kDefaultMaxWindow;
  const std::atomic<bool>* Cancel = nullptr;  // none: never cancelled
  TDecodedSink Sink;                          // none: decoded bytes are dropped
};

// The outcome so far; final once Done. Consumed and Produced count on every
// outcome, failures too, so that the work can be charged.
struct TDecodeResult {
  TDecodeStatus Status = TDecodeStatus::isUnended;
  // Bytes of input that belong to the stream: up to its end once ended (a
  // last partial byte counts); bytes read ahead past the end are not counted.
  uint64_t Consumed = 0;
  uint64_t Produced = 0;  // decoded bytes
  uint32_t Crc = 0;       // CRC-32 of the decoded bytes
};

class TStreamDecoder {
 public:
  virtual ~TStreamDecoder() = default;

  // Begins a new stream, dropping what was left of the last one.
  virtual void Start(const TDecodeSetup& Setup) = 0;

  // Decodes the next Length bytes of the stream; returns how many of them
  // belong to it. That is all of them until the stream comes to its outcome
  // (Done); then the bytes after its end are left. Bytes once returned as
  // taken stay taken: a decoder that reads ahead gives back, at the stream's
  // end, only bytes of the same call. Returns 0 once Done.
  virtual size_t Push(const uint8_t* Data, size_t Length) = 0;

  // No more input comes: the stream's outcome, isUnended if it did not end.
  virtual const TDecodeResult& Finish() = 0;

  virtual bool Done() const = 0;
  virtual const TDecodeResult& Result() const = 0;
};

// Decodes one stream that lies whole in memory: Start, Push, Finish.
const TDecodeResult& DecodeWhole(TStreamDecoder& Decoder, const uint8_t* Data, uint64_t Length,
                                 const TDecodeSetup& Setup);
