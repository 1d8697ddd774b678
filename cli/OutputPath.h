#pragma once
// Where -o PATH puts each new archive, and the checks of the command line
// that must pass before anything is salvaged.

#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace norvane::cli {

// The new archive's full path for the (full) InputName: inside the folder
// Path under the usual name when Path names a folder, otherwise Path itself
// made absolute; empty when Path is empty (the usual name beside the input).
// Standard input ("-") is named stdin_NRV.zip in a folder.
std::string OutputNameFor(const std::string& InputName, const std::string& Path);

// Why the command line cannot be carried out as given, or "" when it can.
// Inputs are the files as the runs will see them (full names, "-" for
// standard input). Refused: standard input twice; an input that has no
// folder of its own for its archive (standard input, a pipe, a name in
// /dev or /proc) without -o; -o into a folder that does not exist, onto
// something that is neither a folder nor a regular file, onto an input, or,
// with several inputs, onto anything but a folder or two inputs into one
// name; --log onto an input or an archive of the run, or onto any name of
// an archive or a program (*.zip, *.exe: a value forgotten, a file taken).
std::string CommandLineProblem(const TFixCommandLine& Args, const std::vector<std::string>& Inputs);

}  // namespace norvane::cli
