/*
 * Checks that TdcFileInfo reads a file's facts when it is given a name, holds them until another
 * name or a write makes it read again, and writes attributes and times back to the file. The tests
 * change files directly, with chmod, utimensat or an append, and then compare what the component
 * shows with what stat finds on disk. A difference between the two is often the expected result,
 * as it tells a held value from a fresh one. Times pass through the DOS format, which has
 * two-second steps and covers 1980 to 2107.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "facts/dcFileInfo.h"
#include "tests/facts/FactsTestFolder.h"

namespace fs = std::filesystem;

namespace {

using FileInfo = FactsTestFolder;

TFileTime LocalFileTime(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  // The tm structure counts years from 1900 and months from 0, so May 2020 becomes 120 and 4. With
  // tm_isdst at -1, mktime itself finds out whether summer time applied on that day.
  std::tm Local{};
  Local.tm_year = Year - 1900;
  Local.tm_mon = Month - 1;
  Local.tm_mday = Day;
  Local.tm_hour = Hour;
  Local.tm_min = Minute;
  Local.tm_sec = Second;
  Local.tm_isdst = -1;
  return TFileTime{mktime(&Local), 0};
}

// Sets a file's access and modification times behind the component's back.
void Touch(const std::string& Path, const TFileTime& Accessed, const TFileTime& Modified) {
  // utimensat takes the access time first and the modification time second. A failed assertion
  // here ends only this helper, and the calling test goes on.
  const struct timespec Times[2] = {Accessed, Modified};
  ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), Times, 0), 0);
}

time_t ModifiedOf(const std::string& Path) {
  // Zeroed first, so a file that stat cannot find gives 0 and not a random value.
  struct stat Info {};
  stat(Path.c_str(), &Info);
  return Info.st_mtim.tv_sec;
}

mode_t ModeOf(const std::string& Path) {
  struct stat Info {};
  stat(Path.c_str(), &Info);
  // Drops the file type bits, leaving the permissions to compare with values such as 0640.
  return Info.st_mode & 07777;
}

// Leaves out the name and the icons, since they differ between the two cleared states: a missing
// file keeps its name and shows the generic icon, while an empty name has no icon at all.
void ExpectFactsCleared(const TdcFileInfo& Info) {
  EXPECT_EQ(Info.FileSize(), 0);
  EXPECT_TRUE(Info.FileAttributes().Empty());
  EXPECT_EQ(Info.TimeCreated(), 0);
  EXPECT_EQ(Info.TimeLastAccessed(), 0);
  EXPECT_EQ(Info.TimeLastModified(), 0);
  EXPECT_EQ(Info.DisplayName(), "");
  EXPECT_EQ(Info.FileType(), "");
  EXPECT_EQ(Info.SysImageIndex(), 0);
}

}  // namespace

TEST_F(FileInfo, StartsEmptyAndReadsAFoundFile) {
  TComponent Owner(nullptr);
  auto* Info = new TdcFileInfo(&Owner);  // released by its owner
  EXPECT_EQ(Info->FILENAME(), "");
  ExpectFactsCleared(*Info);
  EXPECT_TRUE(Info->LargeIcon()->Empty());
  EXPECT_TRUE(Info->SmallIcon()->Empty());
  EXPECT_EQ(Info->About(), "");

  const std::string Path = MakeFile("Report.zip", "12345");
  chmod(Path.c_str(), 0644);
  // Must come after MakeFile, whose write sets the times anew, and before SetFILENAME, which reads
  // them. Both seconds are odd on purpose: 31 is read back as 30 and 7 as 6.
  Touch(Path, LocalFileTime(2021, 3, 4, 5, 6, 7), LocalFileTime(2020, 5, 17, 13, 45, 31));
  Info->SetFILENAME(Path);
  EXPECT_EQ(Info->FILENAME(), Path);
  EXPECT_EQ(Info->FileSize(), 5);
  EXPECT_TRUE(Info->FileAttributes().Empty());
  EXPECT_EQ(Info->DisplayName(), "Report.zip");
  EXPECT_EQ(Info->FileType(), "ZIP File");
  EXPECT_EQ(Info->LargeIcon()->IconName(), "text-x-generic");
  EXPECT_EQ(Info->SmallIcon()->IconName(), "text-x-generic");
  EXPECT_EQ(Info->SysImageIndex(), 0);
  EXPECT_DOUBLE_EQ(Info->TimeLastModified(), FileTimeToDateTime(LocalFileTime(2020, 5, 17, 13, 45, 30)));
  EXPECT_DOUBLE_EQ(Info->TimeLastAccessed(), FileTimeToDateTime(LocalFileTime(2021, 3, 4, 5, 6, 6)));
  EXPECT_NE(Info->TimeCreated(), -1);  // the birth time, or 0 where the file system keeps none
  EXPECT_TRUE(Info->RefreshInfo());
}

TEST_F(FileInfo, ReadsAgainOnlyForAnotherName) {
  TdcFileInfo Info(nullptr);
  const std::string Path = MakeFile("Data.bin", "0123456789");
  Info.SetFILENAME(Path);
  ASSERT_EQ(Info.FileSize(), 10);

  // The file is now 20 bytes long, so a size of 10 below proves that nothing was read again. Only
  // after the detour through another name does the same path give 20.
  std::ofstream(Path, std::ios::binary | std::ios::app) << "0123456789";
  Info.SetFILENAME(Path);
  EXPECT_EQ(Info.FileSize(), 10) << "the same name, byte for byte, is not read again";
  Info.SetFILENAME("  " + Path + " ");
  EXPECT_EQ(Info.FileSize(), 10) << "nor when it normalises to the same name";

  const std::string OtherCase = (Folder / "DATA.BIN").string();
  Info.SetFILENAME(OtherCase);  // another name on this file system, and not there
  EXPECT_EQ(Info.FILENAME(), OtherCase);
  ExpectFactsCleared(Info);
  EXPECT_EQ(Info.LargeIcon()->IconName(), "text-x-generic");  // the icon of a file of unknown type
  EXPECT_EQ(Info.SmallIcon()->IconName(), "text-x-generic");
  EXPECT_FALSE(Info.RefreshInfo());

  Info.SetFILENAME(Path);
  EXPECT_EQ(Info.FileSize(), 20);

  Info.SetFILENAME("");
  EXPECT_EQ(Info.FILENAME(), "");
  ExpectFactsCleared(Info);
  EXPECT_TRUE(Info.LargeIcon()->Empty());
  EXPECT_TRUE(Info.SmallIcon()->Empty());
  EXPECT_FALSE(Info.RefreshInfo());
}

TEST_F(FileInfo, GivesTheFullSizeOfAFileAbove4GiB) {
  const std::string Path = MakeFile("sparse.bin");
  // That is 5368709123 bytes, or 1 in the high 32 bits and 1073741827 in the low ones, so losing
  // either half shows. Extending by truncate writes no data and needs hardly any disk space.
  const int64_t Size = (int64_t{5} << 30) + 3;  // a high half and an odd low half
  ASSERT_EQ(truncate(Path.c_str(), Size), 0);
  TdcFileInfo Info(nullptr);
  Info.SetFILENAME(Path);
  EXPECT_EQ(Info.FileSize(), Size);
}

TEST_F(FileInfo, MapsWhatThisPlatformHasToAttributes) {
  const std::string Plain = MakeFile("plain.txt", "x");
  const std::string ReadOnly = MakeFile("read-only.txt", "x");
  const std::string Hidden = MakeFile(".hidden", "x");
  const std::string Pipe = (Folder / "pipe").string();
  // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang the
  // test.
  ASSERT_EQ(mkfifo(Pipe.c_str(), 0644), 0);
  chmod(Plain.c_str(), 0644);
  chmod(ReadOnly.c_str(), 0444);
  chmod(Hidden.c_str(), 0600);
  fs::create_directories(Folder / "sub.d");

  static const struct {
    const char* Name;
    TdcFileInfoAttributes Expected;
    int64_t Size;
    const char* FileType;
    const char* IconName;
  } kCases[] = {
      {"plain.txt", {}, 1, "TXT File", "text-x-generic"},
      {"read-only.txt", {fiaReadOnly}, 1, "TXT File", "text-x-generic"},
      {".hidden", {fiaHidden}, 1, "HIDDEN File", "text-x-generic"},
      {"pipe", {fiaSystem}, 0, "File", "text-x-generic"},
      {"sub.d", {fiaDirectory}, 0, "File folder", "folder"},
      {"sub.d/", {fiaDirectory}, 0, "File folder", "folder"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    TdcFileInfo Info(nullptr);
    Info.SetFILENAME((Folder / c.Name).string());
    EXPECT_EQ(Info.FileAttributes(), c.Expected) << int(Info.FileAttributes().Bits());
    EXPECT_EQ(Info.FileSize(), c.Size);
    EXPECT_EQ(Info.FileType(), c.FileType);
    EXPECT_EQ(Info.LargeIcon()->IconName(), c.IconName);
  }
  // The closing separator must not leave the display name empty: the last folder's name is shown
  // without it.
  TdcFileInfo Folderinfo(nullptr);
  Folderinfo.SetFILENAME((Folder / "sub.d/").string());
  EXPECT_EQ(Folderinfo.DisplayName(), "sub.d");
}

TEST_F(FileInfo, WritesTheReadOnlyAttributeAndReadsAgain) {
  const std::string Path = MakeFile("a.zip", "x");
  chmod(Path.c_str(), 0640);
  TdcFileInfo Info(nullptr);
  Info.SetFILENAME(Path);

  // Read-only takes away the write permission and keeps the rest, so 0640 becomes 0440. fiaArchive
  // has no counterpart in the mode and is gone when the attributes are read back.
  Info.SetFileAttributes({fiaReadOnly, fiaArchive});
  EXPECT_EQ(ModeOf(Path), 0440u);
  EXPECT_EQ(Info.FileAttributes(), TdcFileInfoAttributes{fiaReadOnly}) << "shows what the file really has";

  // Without fiaReadOnly the owner alone gets write permission: 0440 turns into 0640 here, and 0444
  // into 0644 further down.
  Info.SetFileAttributes({});
  EXPECT_EQ(ModeOf(Path), 0640u);
  EXPECT_TRUE(Info.FileAttributes().Empty());

  // A set that differs only in fiaDirectory is still written: the write
  // undoes a change made behind the component's back.
  chmod(Path.c_str(), 0444);
  Info.SetFileAttributes({fiaDirectory});
  EXPECT_EQ(ModeOf(Path), 0644u);
  EXPECT_TRUE(Info.FileAttributes().Empty());

  // Refused writes change nothing.
  Info.SetFILENAME((Folder / "gone.zip").string());
  Info.SetFileAttributes({fiaReadOnly});
  EXPECT_TRUE(Info.FileAttributes().Empty());
  TdcFileInfo NoName(nullptr);
  NoName.SetFileAttributes({fiaReadOnly});
  EXPECT_TRUE(NoName.FileAttributes().Empty());
}

TEST_F(FileInfo, ReadsTimesOutsideTheDosYearsAsMinusOne) {
  const std::string Path = MakeFile("old.zip", "x");
  // One time lies after 2107 and the other before 1980. Each gives -1, which differs from the 0 of
  // a cleared time, and the size is still read.
  Touch(Path, LocalFileTime(2110, 6, 1, 0, 0, 0), LocalFileTime(1975, 6, 1, 12, 0, 0));
  TdcFileInfo Info(nullptr);
  Info.SetFILENAME(Path);
  EXPECT_EQ(Info.TimeLastModified(), -1);
  EXPECT_EQ(Info.TimeLastAccessed(), -1);
  EXPECT_EQ(Info.FileSize(), 1);
}

TEST_F(FileInfo, WritesTimesThroughTheDosTime) {
  const std::string Path = MakeFile("t.zip", "x");
  chmod(Path.c_str(), 0644);
  const TFileTime Start = LocalFileTime(2001, 1, 1, 0, 0, 0);
  Touch(Path, Start, Start);
  TdcFileInfo Info(nullptr);
  Info.SetFILENAME(Path);
  const double Start2001 = Info.TimeLastModified();

  // This is 13:45:31.5. The property keeps exactly that value, while the file gets 13:45:30, the
  // even second below.
  const double Wanted = FileTimeToDateTime(LocalFileTime(2020, 5, 17, 13, 45, 30)) + 1.5 / 86400;
  Info.SetTimeLastModified(Wanted);
  EXPECT_EQ(Info.TimeLastModified(), Wanted) << "takes the value given; nothing is read again";
  EXPECT_EQ(ModifiedOf(Path), LocalFileTime(2020, 5, 17, 13, 45, 30).tv_sec);

  // One day is 1.0 in these values, so this asks for midnight on 2 January 2001.
  Info.SetTimeLastAccessed(Start2001 + 1);
  struct stat St {};
  stat(Path.c_str(), &St);
  EXPECT_EQ(St.st_atim.tv_sec, LocalFileTime(2001, 1, 2, 0, 0, 0).tv_sec);
  EXPECT_EQ(ModifiedOf(Path), LocalFileTime(2020, 5, 17, 13, 45, 30).tv_sec) << "the other times are kept";

  const struct {
    const char* What;
    mode_t Mode;
    double Value;
  } kRefused[] = {
      {"the value it already has", 0644, Wanted},
      {"a read-only file", 0444, Wanted + 10},
      {"a time before 1980", 0644, 100},
      {"a time after 2107", 0644, 80000},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.What);
    // Puts 2001 on disk while the component still holds Wanted. A refused write must leave both as
    // they are, and even a write of the value already held would show as a changed file.
    Touch(Path, Start, Start);  // behind the component's back
    chmod(Path.c_str(), c.Mode);
    Info.SetTimeLastModified(c.Value);
    EXPECT_EQ(ModifiedOf(Path), Start.tv_sec);
    EXPECT_EQ(Info.TimeLastModified(), Wanted);
  }
  chmod(Path.c_str(), 0644);

  const double Created = Info.TimeCreated();
  Info.SetTimeCreated(Wanted);  // no birth time can be written here
  EXPECT_EQ(Info.TimeCreated(), Created);
  // A time of -1 is passed over, so each failing call asks for a single time: one that cannot be
  // written, one on a missing file and one on a folder. With three times passed over there is
  // nothing to do, and that counts as success.
  EXPECT_FALSE(SetFileTimes(Path, Wanted, -1, -1));
  EXPECT_FALSE(SetFileTimes((Folder / "gone.zip").string(), -1, Wanted, -1));
  EXPECT_FALSE(SetFileTimes(Folder.string(), -1, Wanted, -1));
  EXPECT_TRUE(SetFileTimes(Path, -1, -1, -1));
}
