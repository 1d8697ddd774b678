#pragma once
// TdcFileInfo: the facts of one file behind a normalised name, a snapshot taken
// when the name changes: size, attributes, three times, and what a file
// manager shows for it (display name, type name, icons).

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "facts/Icon.h"
#include "facts/dcInternal.h"
#include "facts/dcUtils.h"

// Members of the attribute set, member n in bit n. On this platform:
//   fiaDirectory   the entry is a folder;
//   fiaReadOnly    none of the entry's write permission bits is set;
//   fiaHidden      the name part begins with ".";
//   fiaSystem      the entry is neither a regular file nor a folder (a device,
//                  a pipe, a socket);
//   fiaCompressed  the file system stores the file compressed (statx);
//   fiaArchive, fiaTemporary, fiaOffline: nothing here stands for them, so a
//                  refresh never sets them.
// Of these only fiaReadOnly can be written back (by the write permission bits).
enum TdcFileInfoAttribute : uint8_t {
  fiaArchive,
  fiaHidden,
  fiaReadOnly,
  fiaSystem,
  fiaDirectory,
  fiaTemporary,
  fiaCompressed,
  fiaOffline,
};

class TdcFileInfoAttributes {
 public:
  constexpr TdcFileInfoAttributes() = default;
  constexpr TdcFileInfoAttributes(std::initializer_list<TdcFileInfoAttribute> Members) {
    for (TdcFileInfoAttribute M : Members) Include(M);
  }
  constexpr bool Contains(TdcFileInfoAttribute M) const { return (FBits >> M) & 1u; }
  constexpr void Include(TdcFileInfoAttribute M) { FBits = static_cast<uint8_t>(FBits | 1u << M); }
  constexpr void Exclude(TdcFileInfoAttribute M) { FBits = static_cast<uint8_t>(FBits & ~(1u << M)); }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint8_t Bits() const { return FBits; }
  constexpr bool operator==(const TdcFileInfoAttributes&) const = default;

 private:
  uint8_t FBits = 0;
};

class TdcFileInfo : public TumdcComponent {
 public:
  // Creates the two empty icon objects; reads no file.
  explicit TdcFileInfo(TComponent* Owner);
  ~TdcFileInfo() override;  // releases the small icon object, then the large one

  // The normalised name (see ResolveFileName). Writing a name that normalises
  // to the stored one, byte for byte, does nothing; any other name is stored
  // and the facts are read again. An empty name clears them.
  const std::string& FILENAME() const { return FFILENAME; }
  void SetFILENAME(const std::string& Value);

  const std::string& DisplayName() const { return FDisplayName; }  // the name part
  const std::string& FileType() const { return FFileType; }        // "ZIP File", "File folder", "File"
  int64_t FileSize() const { return FFileSize; }                    // bytes; 0 for a folder
  // Both icons carry the same name: "folder", "application-x-executable" for
  // a program (an execute bit, or ".exe"), "text-x-generic" for the rest.
  TIcon* LargeIcon() const { return FLargeIcon.get(); }
  TIcon* SmallIcon() const { return FSmallIcon.get(); }
  int32_t SysImageIndex() const { return FSysImageIndex; }  // no system image list here: always 0

  // Writes what this platform can hold (read-only), then reads the facts again;
  // nothing changes when there is no name, the set is unchanged, or the write
  // is refused.
  TdcFileInfoAttributes FileAttributes() const { return FFileAttributes; }
  void SetFileAttributes(TdcFileInfoAttributes Value);

  // Date-times as FileTimeToDateTime gives them: 0 not read, -1 not
  // convertible. Writing one writes that time of the file (see SetFileTimes)
  // and, when the file took it, stores the value given; nothing is read again.
  TDateTime TimeCreated() const { return FTimeCreated; }  // the birth time, where the file system keeps it
  TDateTime TimeLastAccessed() const { return FTimeLastAccessed; }
  TDateTime TimeLastModified() const { return FTimeLastModified; }
  void SetTimeCreated(TDateTime Value);
  void SetTimeLastAccessed(TDateTime Value);
  void SetTimeLastModified(TDateTime Value);

  // Clears the facts and reads them again for FILENAME; true when it was found.
  // No name: icons empty. A name not found: both icons show the stock icon of
  // a file of unknown type.
  virtual bool RefreshInfo();

 private:
  void ClearFacts();

  std::string FDisplayName;
  TdcFileInfoAttributes FFileAttributes;
  std::string FFILENAME;
  std::string FFileType;
  int64_t FFileSize = 0;
  std::unique_ptr<TIcon> FLargeIcon;
  std::unique_ptr<TIcon> FSmallIcon;  // after the large one, so released before it
  int32_t FSysImageIndex = 0;
  TDateTime FTimeCreated = 0;
  TDateTime FTimeLastAccessed = 0;
  TDateTime FTimeLastModified = 0;
};

// Writes the times of an existing file; -1 keeps a
// time as it is. Gives false, and writes nothing, when the file cannot be
// opened for writing or is read-only (even for the superuser), when a time
// lies outside 1980 to 2107, or when a creation time is given: the birth time
// of a file cannot be set on this platform.
bool SetFileTimes(const std::string& FileName, TDateTime Created, TDateTime Accessed, TDateTime Modified);
