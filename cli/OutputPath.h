#pragma once
// Where -o PATH puts each new archive.

#include <string>
#include <vector>

// The new archive's full path for the (full) InputName: inside the folder
// Path under the usual name when Path names a folder, otherwise Path itself
// made absolute; empty when Path is empty (the usual name beside the input).
std::string OutputNameFor(const std::string& InputName, const std::string& Path);

// Why -o PATH cannot serve these (full) input names, or "" when it can: with
// more than one input PATH must be a folder, and no two different inputs may
// be salvaged into the same archive there (the second would replace the
// first's).
std::string OutputPathProblem(const std::vector<std::string>& InputNames, const std::string& Path);
