/*
 * Reads a file's metadata with statx and keeps it as a snapshot. A new name leads to RefreshInfo,
 * which clears the old facts before it reads, so a failed read cannot leave those of the previous
 * name behind. SetFileAttributes changes permission bits and then refreshes the whole snapshot.
 * The time setters go through SetFileTimes instead and update just their own field once it
 * succeeds.
 */
#include "facts/dcFileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dcText;

namespace {

constexpr size_t kMaxDisplayName = 260;
constexpr size_t kMaxTypeName = 80;

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Stock icon numbers of GetShell32Icons.
constexpr int kUnknownFileIcon = 0;

// A descriptor closed on every path.
class TFileHandle {
 public:
  // Takes ownership of the descriptor; a negative one, from a failed open, is held but not closed.
  explicit TFileHandle(int Handle) : FHandle(Handle) {}
  // A copy would close the same descriptor twice.
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  ~TFileHandle() {
    if (FHandle >= 0) close(FHandle);
  }
  int Get() const { return FHandle; }

 private:
  int FHandle;
};

TFileTime FromStatx(const struct statx_timestamp& Time) {
  TFileTime Result{};
  Result.tv_sec = Time.tv_sec;
  Result.tv_nsec = Time.tv_nsec;
  return Result;
}

// The name part, without the separators that may end a folder's name.
std::string DisplayNameOf(std::string Name) {
  while (Name.size() > 1 && Name.back() == '/') Name.pop_back();
  // The loop above stops at one character, so "/" survives; an empty name part falls back to the
  // whole name.
  const std::string NamePart = ExtractFileName(Name);
  return (NamePart.empty() ? Name : NamePart).substr(0, kMaxDisplayName);
}

std::string TypeNameOf(const std::string& Name, bool IsFolder) {
  if (IsFolder) return "File folder";
  const std::string Extension = ExtractFileExt(Name);
  // A lone dot counts as no extension.
  if (Extension.size() <= 1) return "File";
  return (UpperCase(Extension.substr(1)) + " File").substr(0, kMaxTypeName);
}

std::string IconNameOf(const std::string& Name, const struct statx& Info) {
  if (S_ISDIR(Info.stx_mode)) return "folder";
  // The execute bits count just for regular files, while the ".exe" test covers whatever is not a
  // folder.
  if ((S_ISREG(Info.stx_mode) && (Info.stx_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) ||
      UpperCase(ExtractFileExt(Name)) == ".EXE")
    return "application-x-executable";
  return "text-x-generic";
}

TdcFileInfoAttributes AttributesOf(const std::string& Name, const struct statx& Info) {
  TdcFileInfoAttributes Result;
  if (S_ISDIR(Info.stx_mode)) Result.Include(fiaDirectory);
  // Mode 0444 is read-only; 0464 is not, because the group may still write.
  if ((Info.stx_mode & kWriteBits) == 0) Result.Include(fiaReadOnly);
  const std::string NamePart = DisplayNameOf(Name);
  // DisplayNameOf drops trailing separators first, so "/home/.cache/" is hidden too.
  if (NamePart.starts_with('.') && NamePart != "." && NamePart != "..") Result.Include(fiaHidden);
  if (!S_ISDIR(Info.stx_mode) && !S_ISREG(Info.stx_mode)) Result.Include(fiaSystem);
  // The mask says whether the file system reports this attribute at all; a clear bit means nothing
  // without it.
  if ((Info.stx_attributes_mask & STATX_ATTR_COMPRESSED) && (Info.stx_attributes & STATX_ATTR_COMPRESSED))
    Result.Include(fiaCompressed);
  return Result;
}

}  // namespace

TdcFileInfo::TdcFileInfo(TComponent* Owner)
    : TumdcComponent(Owner), FLargeIcon(std::make_unique<TIcon>()), FSmallIcon(std::make_unique<TIcon>()) {}

TdcFileInfo::~TdcFileInfo() {
  FSmallIcon.reset();
  FLargeIcon.reset();
}

void TdcFileInfo::SetFILENAME(const std::string& Value) {
  const std::string Name = ResolveFileName(Value);
  if (Name == FFILENAME) return;
  FFILENAME = Name;
  // The name stays stored even if nothing is found, so a later RefreshInfo can try it again.
  RefreshInfo();
}

void TdcFileInfo::ClearFacts() {
  FDisplayName.clear();
  FFileType.clear();
  FFileSize = 0;
  FSysImageIndex = 0;
  FTimeCreated = FTimeLastAccessed = FTimeLastModified = 0;
  FFileAttributes = {};
}

bool TdcFileInfo::RefreshInfo() {
  ClearFacts();
  if (FFILENAME.empty()) {
    FLargeIcon->Clear();
    FSmallIcon->Clear();
    return false;
  }
  // The entry itself, by its exact name: no pattern is expanded.
  struct statx Info {};
  // Symbolic links are followed: a link shows its target's size, mode and times, but its own name.
  // A dangling link counts as not found.
  if (statx(AT_FDCWD, FFILENAME.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &Info) != 0) {
    GetShell32Icons(kUnknownFileIcon, FLargeIcon.get(), FSmallIcon.get());
    return false;
  }
  const bool IsFolder = S_ISDIR(Info.stx_mode);
  FFileSize = IsFolder ? 0 : static_cast<int64_t>(Info.stx_size);
  FFileAttributes = AttributesOf(FFILENAME, Info);
  // The creation time stays 0 where the file system gives none.
  if (Info.stx_mask & STATX_BTIME) FTimeCreated = FileTimeToDateTime(FromStatx(Info.stx_btime));
  FTimeLastAccessed = FileTimeToDateTime(FromStatx(Info.stx_atime));
  FTimeLastModified = FileTimeToDateTime(FromStatx(Info.stx_mtime));

  const std::string IconName = IconNameOf(FFILENAME, Info);
  FLargeIcon->SetIconName(IconName);
  FSmallIcon->SetIconName(IconName);
  FDisplayName = DisplayNameOf(FFILENAME);
  FFileType = TypeNameOf(FFILENAME, IsFolder);
  FSysImageIndex = 0;
  return true;
}

void TdcFileInfo::SetFileAttributes(TdcFileInfoAttributes Value) {
  // The whole set is compared, so a change in another member alone still gets through; the mode is
  // then written back unchanged and the refresh restores the real set.
  if (FFILENAME.empty() || Value == FFileAttributes) return;
  struct stat Info {};
  if (stat(FFILENAME.c_str(), &Info) != 0) return;
  // The mask drops the file type but keeps the setuid, setgid and sticky bits. Mode 0664 made
  // read-only becomes 0444, and made writable again 0644: the group's write bit does not return.
  mode_t Mode = Info.st_mode & 07777;
  if (Value.Contains(fiaReadOnly))
    Mode &= ~kWriteBits;
  else if ((Mode & kWriteBits) == 0)
    Mode |= S_IWUSR;  // writable again, by its owner
  if (chmod(FFILENAME.c_str(), Mode) != 0) return;
  RefreshInfo();
}

void TdcFileInfo::SetTimeCreated(TDateTime Value) {
  if (FFILENAME.empty() || Value == FTimeCreated) return;
  // SetFileTimes refuses a creation time other than -1, so such a value leaves the field as it
  // was.
  if (SetFileTimes(FFILENAME, Value, -1, -1)) FTimeCreated = Value;
}

void TdcFileInfo::SetTimeLastAccessed(TDateTime Value) {
  if (FFILENAME.empty() || Value == FTimeLastAccessed) return;
  if (SetFileTimes(FFILENAME, -1, Value, -1)) FTimeLastAccessed = Value;
}

void TdcFileInfo::SetTimeLastModified(TDateTime Value) {
  if (FFILENAME.empty() || Value == FTimeLastModified) return;
  if (SetFileTimes(FFILENAME, -1, -1, Value)) FTimeLastModified = Value;
}

bool SetFileTimes(const std::string& FileName, TDateTime Created, TDateTime Accessed, TDateTime Modified) {
  if (Created != -1) return false;  // no birth time can be written here

  struct timespec Times[2];  // access, modification, as futimens takes them
  const TDateTime Wanted[2] = {Accessed, Modified};
  for (int i = 0; i < 2; ++i) {
    // Both times are converted before the file is opened, so one that is out of range keeps the
    // other from being written too.
    if (Wanted[i] == -1)
      Times[i] = {0, UTIME_OMIT};
    else if (!TryDateTimeToFileTime(Wanted[i], Times[i]))
      return false;
  }

  // Opened for writing as the proof that the file may be changed; a pipe
  // without a reader fails at once instead of blocking.
  const TFileHandle File(open(FileName.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  // Folders end here as well, since they cannot be opened for writing.
  if (File.Get() < 0) return false;
  struct stat Info {};
  // The superuser can open a 0444 file for writing, so the mode is tested as well. Asking the
  // descriptor rather than the name ensures that the file tested is the one changed.
  if (fstat(File.Get(), &Info) != 0 || (Info.st_mode & kWriteBits) == 0) return false;
  return futimens(File.Get(), Times) == 0;  // utimensat on the descriptor
}
