/*
 * Vets the --partial folder and gives each input a subfolder name, creating nothing on disk
 * itself. The check compares the folder with each input and its output, then looks at the folder's
 * place, type and permissions, stopping at the first problem. The names come back in the order of
 * the inputs, so the two lists pair by index.
 */
#include "cli/PartialOption.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "app/OutputName.h"
#include "base/SysUtils.h"
#include "cli/OutputPath.h"
#include "engine/SafeName.h"

namespace norvane::cli {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& Name) { return "'" + Name + "'"; }

// Compares expanded names first because stat fails for a file not yet created, such as an output;
// device and inode then catch links to one file under two names.
bool SameFile(const std::string& A, const std::string& B) {
  struct stat FactsA {}, FactsB {};
  if (ExpandFileName(A) == ExpandFileName(B)) return true;
  return stat(A.c_str(), &FactsA) == 0 && stat(B.c_str(), &FactsB) == 0 && FactsA.st_dev == FactsB.st_dev &&
         FactsA.st_ino == FactsB.st_ino;
}

}  // namespace

std::string PartialFolderProblem(const TFixCommandLine& Args, const std::vector<std::string>& Inputs) {
  const std::string& Folder = Args.PartialFolder;
  if (Folder.empty()) return "";
  const std::string Named = "--partial " + Quoted(Folder);
  for (const std::string& Input : Inputs) {
    if (Input != "-" && SameFile(Folder, Input)) return Named + " is one of the files to salvage";
    const std::string Output = Args.OutputPath.empty() ? FixedFileName(Input) : OutputNameFor(Input, Args.OutputPath);
    if (SameFile(Folder, Output)) return Named + " is where a new archive goes";
  }
  const std::string Full = ExpandFileName(Folder);
  if (InSystemFolder(Full) || InSystemFolder(Full + "/")) return Named + " lies among the system's devices";
  std::error_code Ignored;
  const fs::file_status Status = fs::status(Folder, Ignored);
  std::string Writable = Full;  // the folder, or the parent that will hold it
  if (fs::exists(Status)) {
    if (!fs::is_directory(Status)) return Named + " is not a folder";
  } else {
    // Just the last level may be missing: for out/parts, out must already exist.
    Writable = fs::path(Full).parent_path().string();
    if (!fs::is_directory(Writable, Ignored)) return "there is no folder " + Quoted(Writable) + " for " + Named;
  }
  // Creating an entry in a folder takes both write and search permission.
  if (access(Writable.c_str(), W_OK | X_OK) != 0)
    return Named + ": cannot write into " + Quoted(Writable) + ": " + SysErrorMessage(errno);
  return "";
}

std::vector<std::string> PartialPrefixes(const std::vector<std::string>& Inputs) {
  if (Inputs.size() < 2) return std::vector<std::string>(Inputs.size());
  std::vector<std::string> Prefixes;
  std::map<std::string, int> Seen;  // file name -> inputs of that name so far
  for (const std::string& Input : Inputs) {
    const std::vector<std::string> Parts = SafeRelativePath(Input == "-" ? "stdin" : fs::path(Input).filename().string());
    const std::string Name = Parts.empty() ? "input" : Parts.back();
    // The count before this input picks the suffix: a/x.zip, b/x.zip and c/x.zip give x.zip,
    // x.zip~1 and x.zip~2.
    const int Earlier = Seen[Name]++;
    Prefixes.push_back(Earlier == 0 ? Name : Name + "~" + std::to_string(Earlier));
  }
  return Prefixes;
}

}  // namespace norvane::cli
