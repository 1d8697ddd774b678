#include "engine/MethodDecoder.h"

#include <algorithm>

#include "engine/Inflater.h"

void TMethodDecoder::Start(const TDecodeSetup& Setup) {
  FSetup = Setup;
  FResult = TDecodeResult{};
  FDone = false;
  Begin(FSetup);
}

size_t TMethodDecoder::Push(const uint8_t* Data, size_t Length) {
  size_t Taken = 0, GivenBack = 0;
  while (!FDone) {
    if (FSetup.Cancel && FSetup.Cancel->load(std::memory_order_relaxed)) {
      Conclude(TDecodeStatus::isCancelled);
      break;
    }
    const TStep Step = this->Step(Data + Taken, Length - Taken, false);
    Taken += Step.Taken;
    if (Step.End == TStepEnd::seEnded) GivenBack = Step.GivenBack;
    Take(Step);
    if (FDone) break;
    if (Step.End == TStepEnd::seGoOn && Step.Taken == 0 && Step.Produced == 0) {
      // A decoder that stops with input left and no output pending has met
      // something it cannot decode.
      if (Taken < Length) Conclude(TDecodeStatus::isCorrupt);
      break;
    }
  }
  // Consumed stays exact even if a decoder gave back more than this call
  // took (which breaks its contract: the sum of the calls' returns passes it).
  FResult.Consumed += Taken;
  GivenBack = static_cast<size_t>(std::min<uint64_t>(GivenBack, FResult.Consumed));
  FResult.Consumed -= GivenBack;
  return Taken - std::min(Taken, GivenBack);
}

const TDecodeResult& TMethodDecoder::Finish() {
  while (!FDone) {
    if (FSetup.Cancel && FSetup.Cancel->load(std::memory_order_relaxed)) {
      Conclude(TDecodeStatus::isCancelled);
      break;
    }
    const TStep Step = this->Step(nullptr, 0, true);
    if (Step.End == TStepEnd::seEnded) FResult.Consumed -= std::min(FResult.Consumed, Step.GivenBack);
    Take(Step);
    if (!FDone && Step.End == TStepEnd::seGoOn && Step.Produced == 0) Conclude(TDecodeStatus::isUnended);
  }
  return FResult;
}

// Counts and checks one step's output, then turns its end into the outcome.
void TMethodDecoder::Take(const TStep& Step) {
  if (Step.Produced > 0) {
    const uint64_t Room = FSetup.MaxProduced - std::min(FResult.Produced, FSetup.MaxProduced);
    if (FSetup.Sink && Room > 0) FSetup.Sink(Step.Output, static_cast<size_t>(std::min<uint64_t>(Room, Step.Produced)));
    FResult.Crc = UpdateCrc32(FResult.Crc, Step.Output, Step.Produced);
    FResult.Produced += Step.Produced;
    if (FResult.Produced > FSetup.MaxProduced) return Conclude(TDecodeStatus::isTooLong);
  }
  switch (Step.End) {
    case TStepEnd::seGoOn: break;
    case TStepEnd::seEnded: return Conclude(TDecodeStatus::isEnded);
    case TStepEnd::seCorrupt: return Conclude(TDecodeStatus::isCorrupt);
    case TStepEnd::seOverMemory: return Conclude(TDecodeStatus::isOverMemory);
    case TStepEnd::seUnsupported: return Conclude(TDecodeStatus::isUnsupported);
  }
}

void TMethodDecoder::Conclude(TDecodeStatus Status) {
  FResult.Status = Status;
  FDone = true;
}
