#pragma once
// What a fix run may do beyond the "Open..." command's own rules, and the
// facts of a run for machine-readable reports. The window leaves every option
// at its default, and so gives the same report and archive as before.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "base/Component.h"
#include "engine/Mendora.h"

struct TFixOptions {
  TJudge Judge = TJudge::jdStructure;
  // The new archive's full path; empty for the usual name beside the input.
  std::string OutputName;
  // Inputs of 2 GiB and more are salvaged (mapped); otherwise refused as a
  // memory image cannot hold them.
  bool AnySize = false;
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

// Where a run stands: the phase and how much of it is done, in bytes. Called
// on the run's own thread, now and then.
enum class TRunPhase { rpInputDigest, rpScan, rpWrite, rpOutputDigest };
using TOnRunProgressEvent = std::function<void(TObject* Sender, TRunPhase Phase, int64_t Done, int64_t Total)>;
