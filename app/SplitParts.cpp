/*
 * Finds the parts of a split archive by listing the folder of the given name, and copies them into
 * one in-memory file. SplitParts tries the volume scheme first and the .zip scheme second, both
 * through Numbered, which matches names and sorts by number. An empty result means that the name
 * stands alone. JoinParts trusts the order it is given and neither sorts nor looks for gaps.
 */
#include "app/SplitParts.h"

#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "base/Exceptions.h"

namespace fs = std::filesystem;

namespace {

bool EndsWithNoCase(const std::string& Text, const char* End) {
  const size_t Length = strlen(End);
  // The text must be longer than the ending, so a file named just ".zip" does not match and no
  // empty stem arises.
  return Text.size() > Length && strcasecmp(Text.c_str() + Text.size() - Length, End) == 0;
}

bool IsFile(const std::string& Name) {
  std::error_code Error;
  return fs::is_regular_file(Name, Error);
}

// The files in Stem's folder named Stem's name, then Lead, then at least
// MinDigits digits, by the number those digits make; the first spelling
// found of each number.
std::map<unsigned long, std::string> Numbered(const std::string& Stem, const char* Lead, size_t MinDigits) {
  // Ordered by value, not by spelling: z99 comes before z100, which sorting the names as text
  // would reverse.
  std::map<unsigned long, std::string> Found;
  const fs::path StemPath(Stem);
  const std::string Prefix = StemPath.filename().string() + Lead;
  const fs::path Folder = StemPath.has_parent_path() ? StemPath.parent_path() : fs::path(".");
  std::error_code Error;
  // The error_code forms do not throw for an unreadable folder; the loop ends and whatever was
  // found so far is returned.
  for (fs::directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error)) {
    const std::string Name = It->path().filename().string();
    if (Name.size() < Prefix.size() + MinDigits || strncasecmp(Name.c_str(), Prefix.c_str(), Prefix.size()) != 0)
      continue;
    const std::string Digits = Name.substr(Prefix.size());
    // At most six digits keep std::stoul within range, and the digit test drops names such as
    // NAME.z01.bak.
    if (Digits.size() > 6 || !std::all_of(Digits.begin(), Digits.end(), [](char C) { return C >= '0' && C <= '9'; }))
      continue;
    const std::string Full = (Folder / Name).string();
    // A stem given without a folder yields bare names, not "./NAME.z01", so the parts are spelled
    // like the input.
    if (IsFile(Full)) Found.emplace(std::stoul(Digits), StemPath.has_parent_path() ? Full : Name);
  }
  return Found;
}

}  // namespace

std::vector<std::string> SplitParts(const std::string& InputName) {
  std::vector<std::string> Parts;
  // 7-Zip's volumes: the stream of one archive cut into pieces.
  std::string VolumeStem;
  if (EndsWithNoCase(InputName, ".001"))
    VolumeStem = InputName.substr(0, InputName.size() - 4);
  else if (!IsFile(InputName) && IsFile(InputName + ".001"))
    VolumeStem = InputName;
  if (!VolumeStem.empty()) {
    for (const auto& [Number, Name] : Numbered(VolumeStem, ".", 3))
      if (Number > 0) Parts.push_back(Name);
    // A lone NAME.001 that was itself named is treated as an ordinary file. When NAME was given
    // and only NAME.001 exists, that one part is kept, since NAME cannot be opened.
    if (Parts.size() < 2 && IsFile(InputName)) Parts.clear();  // a file of its own
    return Parts;
  }
  // Info-ZIP's and WinRAR's: NAME.z01, NAME.z02, ..., and NAME.zip last.
  if (!EndsWithNoCase(InputName, ".zip")) return Parts;
  for (const auto& [Number, Name] : Numbered(InputName.substr(0, InputName.size() - 4), ".z", 2))
    if (Number > 0) Parts.push_back(Name);
  if (Parts.empty()) return Parts;
  // The .zip file holds the end of the archive, so it goes last; if it is absent, the numbered
  // parts are returned without it.
  if (IsFile(InputName)) Parts.push_back(InputName);
  return Parts;
}

std::unique_ptr<TFileStream> JoinParts(const std::vector<std::string>& Parts) {
  // Lives in memory without a folder entry, so nothing is left to delete; the kernel frees it
  // after its last descriptor and mapping are gone.
  const int Handle = memfd_create("nrv-joined-parts", MFD_CLOEXEC);
  if (Handle < 0) throw EFOpenError(Parts.empty() ? std::string() : Parts.front(), errno);
  auto Joined = std::make_unique<TFileStream>(Handle, Parts.empty() ? std::string() : Parts.front());
  std::vector<char> Piece(size_t{1} << 20);
  for (const std::string& Part : Parts) {
    // Closed at the end of each round, so only one part is open at a time.
    TFileStream File(Part, fmOpenRead | fmShareDenyWrite);
    for (;;) {
      const int64_t Got = File.Read(Piece.data(), static_cast<int64_t>(Piece.size()));
      if (Got <= 0) break;
      Joined->WriteBuffer(Piece.data(), Got);
    }
  }
  // Writing left the position at the end; a reader must start at the first byte.
  Joined->SetPosition(0);
  return Joined;
}
