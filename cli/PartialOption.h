#pragma once
// nrv-fix --partial DIR: the checks of the folder before anything is
// salvaged, and the folder inside it that keeps each input's files apart
// when there are several.

#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace norvane::cli {

// Why Args.PartialFolder cannot take the files, or "" when it can (or none is
// given). Inputs are the files as the runs will see them. Refused: a name
// that is one of the inputs or where a new archive goes, anything but a
// folder, a folder whose parent does not exist, one that cannot be written,
// and a place among the system's devices.
std::string PartialFolderProblem(const TFixCommandLine& Args, const std::vector<std::string>& Inputs);

// The folder inside DIR for each input, in order: none ("") for a single
// input; otherwise the input's file name ("stdin" for standard input), with
// "~N" after it for the Nth earlier input of the same file name.
std::vector<std::string> PartialPrefixes(const std::vector<std::string>& Inputs);

}  // namespace norvane::cli
