/*
 * Decides under which name each new archive is written, and looks for reasons to refuse a command
 * line before a run starts. CommandLineProblem checks the inputs against the output place first,
 * then the log against inputs and outputs, and returns the first problem as text. The checks take
 * their output names from OutputNameFor and FixedFileName, so a change to the naming there reaches
 * them too. They look at the file system but create nothing.
 */
#include "cli/OutputPath.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/OutputName.h"
#include "base/SysUtils.h"

namespace norvane::cli {

namespace fs = std::filesystem;

namespace {

bool IsFolder(const std::string& Path) {
  std::error_code Ignored;
  // A path that cannot be examined counts as no folder; the error is dropped, not thrown.
  return fs::is_directory(Path, Ignored);
}

// Whether the two names lead to one file: the same full name, or (both
// existing) the same file through links.
bool SameFile(const std::string& A, const std::string& B) {
  if (ExpandFileName(A) == ExpandFileName(B)) return true;
  struct stat FactsA {}, FactsB {};
  return stat(A.c_str(), &FactsA) == 0 && stat(B.c_str(), &FactsB) == 0 && FactsA.st_dev == FactsB.st_dev &&
         FactsA.st_ino == FactsB.st_ino;
}

std::string Quoted(const std::string& Name) { return "'" + Name + "'"; }

// An input whose archive cannot go beside it.
std::string WithoutFolder(const std::string& Input) {
  if (Input == "-") return "standard input has no folder for its new archive; name one with -o";
  struct stat Facts {};
  const bool Exists = stat(Input.c_str(), &Facts) == 0;
  if (Exists && S_ISFIFO(Facts.st_mode))
    return Quoted(Input) + " is a pipe, with no folder for its new archive; name one with -o";
  if (Exists && !S_ISREG(Facts.st_mode)) return "";  // a device: its run refuses it as no regular file
  if (InSystemFolder(FixedFileName(Input)))
    return Quoted(Input) + " lies among the system's devices; name a place for its new archive with -o";
  return "";
}

std::string OutputPathProblem(const std::vector<std::string>& Inputs, const std::string& Path) {
  std::error_code Ignored;
  const fs::file_status Status = fs::status(Path, Ignored);
  if (fs::exists(Status) && !fs::is_directory(Status) && !fs::is_regular_file(Status))
    return Quoted(Path) + " is neither a folder nor a regular file";
  // A new name needs a folder that already exists: for new/a.zip that is new, while new/ names the
  // folder itself. Path must not be empty for back(), which the caller sees to.
  if (!fs::exists(Status)) {
    const bool NamesFolder = Path.back() == '/';
    const fs::path Folder = NamesFolder ? fs::path(ExpandFileName(Path)) : fs::path(ExpandFileName(Path)).parent_path();
    if (!IsFolder(Folder.string())) return "there is no folder " + Quoted(NamesFolder ? Path : Folder.string());
  }
  if (Inputs.size() > 1 && !IsFolder(Path)) return "with more than one FILE, " + Quoted(Path) + " must be a folder";
  std::map<std::string, std::string> InputOf;  // output name -> the first input salvaged into it
  for (const std::string& Input : Inputs) {
    const std::string Output = OutputNameFor(Input, Path);
    if (SameFile(Output, Input)) return Quoted(Output) + " is the input; the new archive needs a name of its own";
    // emplace keeps the first input for each output name. x/a.zip and y/a.zip get the same usual
    // name in one folder and are refused; the same input given twice compares equal and passes.
    const auto [Known, IsNew] = InputOf.emplace(Output, Input);
    if (!IsNew && Known->second != Input)
      return Quoted(Known->second) + " and " + Quoted(Input) + " would both be salvaged into " + Quoted(Known->first);
  }
  return "";
}

}  // namespace

std::string OutputNameFor(const std::string& InputName, const std::string& Path) {
  if (Path.empty()) return "";
  // What exists now decides: unless a folder stands at Path, Path is the archive's own name.
  if (!IsFolder(Path)) return ExpandFileName(Path);
  const std::string Usual = FixedFileName(InputName == "-" ? std::string("stdin") : InputName);  // stdin_NRV.zip
  // Only the part after the last slash is kept. Without a slash rfind gives npos, npos + 1 wraps
  // to 0, and the whole name stays.
  return (fs::path(ExpandFileName(Path)) / Usual.substr(Usual.rfind('/') + 1)).string();
}

std::string CommandLineProblem(const TFixCommandLine& Args, const std::vector<std::string>& Inputs) {
  if (std::count(Inputs.begin(), Inputs.end(), "-") > 1) return "standard input can be read only once";
  if (Args.OutputPath.empty()) {
    for (const std::string& Input : Inputs)
      if (std::string Problem = WithoutFolder(Input); !Problem.empty()) return Problem;
  } else if (std::string Problem = OutputPathProblem(Inputs, Args.OutputPath); !Problem.empty()) {
    return Problem;
  }
  if (!Args.LogFile.empty()) {
    // A forgotten value takes the next file: nrv-fix --log a.zip b.zip.
    const std::string Extension = fs::path(Args.LogFile).extension().string();
    if (strcasecmp(Extension.c_str(), ".zip") == 0 || strcasecmp(Extension.c_str(), ".exe") == 0)
      return "--log " + Quoted(Args.LogFile) + " names an archive or a program (*.zip, *.exe), not a report";
    for (const std::string& Input : Inputs) {
      // "-" is left out because SameFile would take it for a file of that name in the current
      // folder.
      if (Input != "-" && SameFile(Args.LogFile, Input))
        return "--log " + Quoted(Args.LogFile) + " is one of the files to salvage";
      // Without -o OutputNameFor gives an empty name, so the usual name beside the input is worked
      // out here for the comparison.
      const std::string Output = Args.OutputPath.empty() ? FixedFileName(Input) : OutputNameFor(Input, Args.OutputPath);
      if (SameFile(Args.LogFile, Output)) return "--log " + Quoted(Args.LogFile) + " is where a new archive goes";
    }
  }
  return "";
}

}  // namespace norvane::cli
