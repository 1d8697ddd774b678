#pragma once
// The window program's command line: nrv [--help | --version] [--deep] [--]
// [FILE]. It is read before the application object exists, so that --help,
// --version and usage errors need no display; Qt itself is given none of it.

#include <optional>
#include <string>

namespace norvane::ui {

enum class TCommandAction {
  caOpenWindow,  // start the window, and open FileName when there is one
  caHelp,        // print SNrvUsage to standard output, exit 0
  caVersion,     // print VersionText() to standard output, exit 0
  caUsageError   // print Error to standard error, exit 2
};

struct TCommandLine {
  TCommandAction Action = TCommandAction::caOpenWindow;
  std::optional<std::string> FileName;  // the bytes as given
  bool Deep = false;  // --deep: every run of the window proves its entries
  std::string Error;
};

// Reads the arguments in order, as nrv-fix does: --help or --version acts
// where it stands, as does an unknown option (an error); --deep may stand
// anywhere before "--", which ends the options. Anything else (also "-" and
// an empty argument) is a FILE; more than one is an error.
TCommandLine ParseCommandLine(int argc, const char* const* argv);

extern const char* const SNrvUsage;
// "nrv 1.0.0.0" and a line break.
std::string VersionText();
// The usage error's lines for standard error, ending in a line break.
std::string UsageErrorText(const std::string& Error);

inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailed = 1;

}  // namespace norvane::ui
