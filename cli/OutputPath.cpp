#include "cli/OutputPath.h"

#include <filesystem>
#include <map>

#include "app/OutputName.h"
#include "base/SysUtils.h"

namespace fs = std::filesystem;

namespace {

bool IsFolder(const std::string& Path) {
  std::error_code Ignored;
  return fs::is_directory(Path, Ignored);
}

}  // namespace

std::string OutputNameFor(const std::string& InputName, const std::string& Path) {
  if (Path.empty()) return "";
  if (!IsFolder(Path)) return ExpandFileName(Path);
  const std::string Usual = FixedFileName(InputName);
  return (fs::path(ExpandFileName(Path)) / Usual.substr(Usual.rfind('/') + 1)).string();
}

std::string OutputPathProblem(const std::vector<std::string>& InputNames, const std::string& Path) {
  if (Path.empty() || InputNames.size() < 2) return "";
  if (!IsFolder(Path)) return "with more than one FILE, '" + Path + "' must be a folder";
  std::map<std::string, std::string> InputOf;  // output name -> the first input salvaged into it
  for (const std::string& Input : InputNames) {
    const auto [Known, IsNew] = InputOf.emplace(OutputNameFor(Input, Path), Input);
    if (!IsNew && Known->second != Input)
      return "'" + Known->second + "' and '" + Input + "' would both be salvaged into '" + Known->first + "'";
  }
  return "";
}
