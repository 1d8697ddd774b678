#pragma once
// The part that every compression method's decoder shares: the loop that
// hands input to the method's step and takes its output, with the CRC-32,
// the counts, the limit on output, the sink and the cancel flag. A method
// implements Begin and Step only.

#include <cstddef>
#include <cstdint>

#include "engine/StreamDecoder.h"

class TMethodDecoder : public TStreamDecoder {
 public:
  void Start(const TDecodeSetup& Setup) final;
  size_t Push(const uint8_t* Data, size_t Length) final;
  const TDecodeResult& Finish() final;
  bool Done() const final { return FDone; }
  const TDecodeResult& Result() const final { return FResult; }

 protected:
  enum class TStepEnd {
    seGoOn,        // more input or more room for output is wanted
    seEnded,       // the stream's end was decoded and all its output given
    seCorrupt,     // the input is no stream of the method
    seOverMemory,  // the stream asks for more than Setup.MaxWindow
    seUnsupported, // the stream is of a variant that the decoder lacks
  };
  struct TStep {
    TStepEnd End = TStepEnd::seGoOn;
    size_t Taken = 0;  // bytes of In used; at seEnded none past the stream's end
    // Bytes of an earlier step of the same Push that lie past the stream's
    // end, for decoders that read ahead (seEnded only).
    size_t GivenBack = 0;
    const uint8_t* Output = nullptr;  // decoded bytes, valid until the next call
    size_t Produced = 0;
  };

  // A new stream begins under Setup.
  virtual void Begin(const TDecodeSetup& Setup) = 0;

  // Decodes from In, which holds InLength bytes (maybe none), as far as the
  // decoder's own output room allows. Final: no input comes after In. A step
  // that neither takes nor produces anything and does not end is taken to
  // want more input. Allocation failures throw std::bad_alloc.
  virtual TStep Step(const uint8_t* In, size_t InLength, bool Final) = 0;

 private:
  void Take(const TStep& Step);
  void Conclude(TDecodeStatus Status);

  TDecodeSetup FSetup;
  TDecodeResult FResult;
  bool FDone = true;  // no stream started
};
