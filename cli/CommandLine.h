#pragma once
// The arguments of nrv-fix, read the way getopt_long reads them: options and
// files in any order, "--" ends the options, "-oPATH", "--output=PATH" and
// "-qo PATH" are accepted, a long option may be abbreviated while it stays
// unique.

#include <string>
#include <vector>

enum class TCommand {
  cmRun,         // salvage Files
  cmHelp,        // print the usage text
  cmVersion,     // print the version
  cmUsageError,  // Error says what is wrong
};

struct TCommandLine {
  TCommand Command = TCommand::cmRun;
  std::string Error;
  std::vector<std::string> Files;  // as given, in order
  std::string LogFile;             // --log; empty for none
  std::string OutputPath;          // -o; empty for the usual name beside each input
  bool Deep = false;
  bool Quiet = false;
  bool Json = false;
};

// Reads argv; argv's order may be changed.
TCommandLine ParseCommandLine(int argc, char** argv);

// The text of --help.
extern const char* const SUsage;
