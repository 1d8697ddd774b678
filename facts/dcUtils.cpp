#include "facts/dcUtils.h"

#include <sys/stat.h>

#include "facts/Icon.h"

namespace {

bool IsFolderSeparator(char C) { return C == '/' || C == '\\' || C == ':'; }

// The folders of a bare-name search, as the platform gives them.
const std::string kDefaultSystemDir = "/usr/bin";
const std::string kDefaultWindowsDir = "/usr/local/bin";

std::string& SystemDirSetting() {
  static std::string Folder = kDefaultSystemDir;
  return Folder;
}
std::string& WindowsDirSetting() {
  static std::string Folder = kDefaultWindowsDir;
  return Folder;
}

std::string WithTrailingSeparator(const std::string& Folder) {
  if (Folder.empty() || Folder.back() == '/') return Folder;
  return Folder + '/';
}

// Removes the first double quote of Text, if there is one.
void RemoveFirstQuote(std::string& Text) {
  const size_t Quote = Text.find('"');
  if (Quote != std::string::npos) Text.erase(Quote, 1);
}

struct TCommandSeparator {
  const char* Separator;
  bool SeparatorToRight;
};

// Tried in this order, each only while no parameters were split off.
constexpr TCommandSeparator kCommandSeparators[] = {
    {" -", true}, {" /", true}, {" \\", true}, {",", false}, {" %", true},
};

}  // namespace

namespace dcText {

std::string Trim(const std::string& Text) {
  size_t First = 0, Last = Text.size();
  while (First < Last && static_cast<unsigned char>(Text[First]) <= 32) ++First;
  while (Last > First && static_cast<unsigned char>(Text[Last - 1]) <= 32) --Last;
  return Text.substr(First, Last - First);
}

std::string ExtractFileExt(const std::string& Name) {
  for (size_t i = Name.size(); i-- > 0;) {
    if (Name[i] == '.') return Name.substr(i);
    if (IsFolderSeparator(Name[i])) break;
  }
  return "";
}

std::string ExtractFilePath(const std::string& Name) {
  for (size_t i = Name.size(); i-- > 0;)
    if (IsFolderSeparator(Name[i])) return Name.substr(0, i + 1);
  return "";
}

std::string ExtractFileName(const std::string& Name) { return Name.substr(ExtractFilePath(Name).size()); }

std::string UpperCase(const std::string& Text) {
  std::string Result = Text;
  for (char& C : Result)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Result;
}

}  // namespace dcText

using namespace dcText;

void SplitAtSeparator(const std::string& Separator, const std::string& Text, bool SeparatorToRight,
                      std::string& Left, std::string& Right) {
  const size_t At = Text.find(Separator);
  if (At == std::string::npos) {
    Left = Text;
    Right.clear();
    return;
  }
  Left = Text.substr(0, At);
  Right = Text.substr(At + (SeparatorToRight ? 0 : Separator.size()));
}

void SplitCommandLine(std::string& FileName, std::string& Params) {
  FileName = Trim(FileName);
  if (FileName.empty()) return;

  const size_t Open = FileName.find('"');
  if (Open != std::string::npos) FileName.erase(Open, 1);
  const size_t Close = Open == std::string::npos ? std::string::npos : FileName.find('"', Open);

  if (Close != std::string::npos) {
    FileName.erase(Close, 1);
    const std::string Quoted = FileName.substr(Open, Close - Open);
    if (Open == 0) {
      // The character after the closing quote, normally the blank before the
      // parameters, belongs to neither part.
      Params = Close + 1 < FileName.size() ? FileName.substr(Close + 1) : "";
      Params = Trim(Params);
      RemoveFirstQuote(Params);
      RemoveFirstQuote(Params);
      FileName = Quoted;
    } else {
      // A quoted parameter behind the program; the character before the
      // opening quote belongs to neither part.
      Params = Quoted + FileName.substr(Close);
      FileName = FileName.substr(0, Open - 1);
    }
  } else {
    Params.clear();
    const std::string Original = FileName;
    for (const TCommandSeparator& S : kCommandSeparators) {
      if (!Params.empty()) break;
      std::string Left, Right;
      SplitAtSeparator(S.Separator, FileName, S.SeparatorToRight, Left, Right);
      // A cut that would leave the program without its extension is no cut.
      if (!ExtractFileExt(FileName).empty() && ExtractFileExt(Left).empty()) continue;
      FileName = Left;
      Params = Right;
    }
    if (UpperCase(ExtractFileExt(FileName)) == ".DLL" && UpperCase(FileName).find("RUNDLL") != std::string::npos) {
      std::string Left, Right;
      SplitAtSeparator(" ", ExtractFileName(Original), false, Left, Right);
      FileName = ExtractFilePath(Original) + Left;
      Params = Right;
    }
  }
  FileName = Trim(FileName);
  Params = Trim(Params);
}

std::string ExtractCommandFileName(const std::string& Text) {
  std::string FileName = Text, Params;
  SplitCommandLine(FileName, Params);
  return FileName;
}

bool FileExistsAsFile(const std::string& Name) {
  struct stat Info {};
  return !Name.empty() && stat(Name.c_str(), &Info) == 0 && !S_ISDIR(Info.st_mode);
}

std::string ResolveFileName(const std::string& Text) {
  if (FileExistsAsFile(Text)) return Text;
  std::string Name = ExtractCommandFileName(Text);
  if (Name.empty()) return Name;  // no name: nothing to look for, not even ".exe"
  if (!ExtractFilePath(Name).empty() || FileExistsAsFile(Name)) return Name;
  for (;;) {
    // An empty folder is no folder: the bare name is not tried again.
    const std::string SystemDir = GetSystemDir(), WindowsDir = GetWindowsDir();
    if (!SystemDir.empty() && FileExistsAsFile(SystemDir + Name)) return SystemDir + Name;
    if (!WindowsDir.empty() && FileExistsAsFile(WindowsDir + Name)) return WindowsDir + Name;
    if (!ExtractFileExt(Name).empty()) return ExtractCommandFileName(Text);  // drops an appended ".exe"
    Name += ".exe";
  }
}

std::string GetSystemDir() { return WithTrailingSeparator(SystemDirSetting()); }
std::string GetWindowsDir() { return WithTrailingSeparator(WindowsDirSetting()); }

void SetPlatformFolders(const std::string& SystemDir, const std::string& WindowsDir) {
  SystemDirSetting() = SystemDir;
  WindowsDirSetting() = WindowsDir;
}

void ResetPlatformFolders() { SetPlatformFolders(kDefaultSystemDir, kDefaultWindowsDir); }

void GetShell32Icons(int Index, TIcon* LargeIcon, TIcon* SmallIcon) {
  // The stock icons this layer has names for, by their number.
  static const struct {
    int Index;
    const char* IconName;
  } kStockIcons[] = {
      {0, "text-x-generic"},            // a file of unknown type
      {2, "application-x-executable"},  // a program
      {3, "folder"},                    // a closed folder
  };
  std::string Name;
  for (const auto& Icon : kStockIcons)
    if (Icon.Index == Index) Name = Icon.IconName;
  if (LargeIcon) LargeIcon->SetIconName(Name);
  if (SmallIcon) SmallIcon->SetIconName(Name);
}
