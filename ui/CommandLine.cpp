/*
 * Turns argv into a TCommandLine in one pass and builds the texts that go with its outcomes. The
 * parser prints nothing and never exits; main acts on Action. Help, version and an unknown option
 * return from inside the loop, while surplus files are judged only after it, so "nrv a b --help"
 * still asks for the help.
 */
#include "ui/CommandLine.h"

#include "app/ProductSettings.h"

namespace norvane::ui {

const char* const SNrvUsage =
    "Usage: nrv [--deep] [FILE]\n"
    "Opens the Norvane window. With FILE, salvages it at once as \"Open...\" does:\n"
    "the intact entries of the damaged ZIP archive or self-extracting ZIP program\n"
    "FILE go into a new archive beside it, named after it with its extension\n"
    "replaced by _NRV.zip, and the window shows the report.\n"
    "\n"
    "  --deep     prove every entry by decoding it and checking its CRC-32, as\n"
    "             nrv-fix does, instead of judging it by its structure alone\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "  --         end of the options (for a FILE that begins with '-')\n"
    "\n"
    "Exit status: 0 when the window is closed, 1 when this text cannot be\n"
    "written, 2 for a usage error.\n";

std::string VersionText() { return std::string("nrv ") + SProductVersion + "\n"; }

std::string UsageErrorText(const std::string& Error) {
  return "nrv: " + Error + "\nTry 'nrv --help' for more information.\n";
}

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
  TCommandLine Command;
  int Files = 0;
  bool OptionsEnd = false;
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (OptionsEnd || Arg.size() < 2 || Arg[0] != '-') {
      // Later files are only counted, for the check after the loop.
      if (Files++ == 0) Command.FileName = Arg;
    } else if (Arg == "--") {
      OptionsEnd = true;
    } else if (Arg == "--deep") {
      Command.Deep = true;
    } else {
      // Drops a FILE read earlier, so that FileName is set only together with caOpenWindow; Deep
      // may stay set.
      Command.FileName.reset();
      if (Arg == "--help") {
        Command.Action = TCommandAction::caHelp;
      } else if (Arg == "--version") {
        Command.Action = TCommandAction::caVersion;
      } else {
        Command.Action = TCommandAction::caUsageError;
        // For "-x", UsageErrorText makes this "nrv: unknown option '-x'" and the line pointing to
        // --help.
        Command.Error = "unknown option '" + Arg + "'";
      }
      return Command;
    }
  }
  if (Files > 1) {
    Command.Action = TCommandAction::caUsageError;
    Command.Error = "only one FILE can be opened";
    Command.FileName.reset();
  }
  return Command;
}

}  // namespace norvane::ui
