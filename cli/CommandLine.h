#pragma once
// The arguments of nrv-fix, read the way getopt_long reads them: options and
// files in any order, "--" ends the options, "-oPATH", "--output=PATH" and
// "-qo PATH" are accepted, a long option may be abbreviated while it stays
// unique. "-" is a FILE: standard input.

#include <string>
#include <vector>

#include "engine/Mendora.h"

namespace norvane::cli {

enum class TFixCommand {
  fcRun,         // salvage Files
  fcHelp,        // print the usage text
  fcVersion,     // print the version
  fcUsageError,  // Error says what is wrong
};

struct TFixCommandLine {
  TFixCommand Command = TFixCommand::fcRun;
  std::string Error;
  std::vector<std::string> Files;  // as given, in order
  std::string LogFile;             // --log; empty for none
  std::string OutputPath;          // -o; empty for the usual name beside each input
  std::string PasswordFile;        // --password-file; empty for NRV_PASSWORD or none
  std::string PartialFolder;       // --partial; empty for none
  TJudge Judge = TJudge::jdDeep;   // --structural and --deep, the last one given
  bool Quiet = false;
  bool Json = false;
};

// Reads argv; argv's order may be changed.
TFixCommandLine ParseFixCommandLine(int argc, char** argv);

// The text of --help.
extern const char* const SFixUsage;

}  // namespace norvane::cli
