#include "cli/ProgressLine.h"

#include <algorithm>

namespace {

constexpr auto kQuietStart = std::chrono::milliseconds(500);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

const char* PhaseName(TRunPhase Phase) {
  switch (Phase) {
    case TRunPhase::rpScan:
      return "scan";
    case TRunPhase::rpWrite:
      return "write";
    case TRunPhase::rpInputDigest:
    case TRunPhase::rpOutputDigest:
      break;
  }
  return "digest";
}

}  // namespace

void TProgressLine::BeginRun() {
  std::lock_guard Guard(FLock);
  FRunStart = TClock::now();
  FLastDraw = {};
  FText.clear();
  FInRun = true;
}

void TProgressLine::Update(TRunPhase Phase, int64_t Done, int64_t Total) {
  const int Percent = Total > 0 && Done < Total ? static_cast<int>(100.0 * Done / Total) : 100;
  std::lock_guard Guard(FLock);
  if (!FInRun) return;  // a late report from a helper thread of a run that has ended
  FText = std::string("nrv-fix: ") + PhaseName(Phase) + " " + std::to_string(Percent) + "%";
  const auto Now = TClock::now();
  if (Now - FRunStart < kQuietStart || Now - FLastDraw < kRedrawInterval) return;
  FLastDraw = Now;
  Draw();
}

void TProgressLine::EndRun() {
  std::lock_guard Guard(FLock);
  Wipe();
  FText.clear();
  FInRun = false;
}

void TProgressLine::WriteAbove(const std::function<void()>& Write) {
  std::lock_guard Guard(FLock);
  const bool Shown = FShownWidth > 0;
  Wipe();
  Write();
  if (Shown) Draw();
}

// Over what stands there, padded with blanks where the text got shorter.
void TProgressLine::Draw() {
  FShownWidth = std::max(FShownWidth, FText.size());
  std::fprintf(FOut, "\r%-*s", static_cast<int>(FShownWidth), FText.c_str());
  std::fflush(FOut);
}

// Blanks over the text rather than an erase sequence, so that any terminal
// wipes it.
void TProgressLine::Wipe() {
  if (FShownWidth == 0) return;
  std::fprintf(FOut, "\r%*s\r", static_cast<int>(FShownWidth), "");
  std::fflush(FOut);
  FShownWidth = 0;
}
