/*
 * Exercises the memory, file and mapped streams against real files in a scratch folder. The file
 * tests compare whole error messages, so the wording, the full path and the system's text are all
 * part of what is fixed. Sharing is tried both between the program's own streams and against plain
 * descriptors that take no lock. Large files are made by setting a length, without writing the
 * data.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/Exceptions.h"
#include "base/FileLease.h"
#include "base/FileStream.h"
#include "base/MappedFileStream.h"
#include "base/MemoryStream.h"
#include "base/SysUtils.h"
#include "tests/MessageOf.h"

namespace fs = std::filesystem;

namespace {

class StreamFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder = fs::temp_directory_path() / ("nrv-base-" + std::to_string(getpid()));
    fs::create_directories(Folder);
  }
  void TearDown() override { fs::remove_all(Folder); }

  std::string MakeFile(const std::string& Name, const std::string& Content) {
    const std::string Path = (Folder / Name).string();
    // The stream closes at the end of the statement, so the file is complete and no writer holds
    // it when the path is returned.
    std::ofstream(Path, std::ios::binary) << Content;
    return Path;
  }
  static std::string ReadAll(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }
  fs::path Folder;
};

}  // namespace

TEST(MemoryStream, WritesGrowAndReadBack) {
  TMemoryStream Stream;
  Stream.WriteBuffer("hello", 5);
  Stream.WriteBuffer(" world", 6);
  EXPECT_EQ(Stream.Size(), 11);
  EXPECT_EQ(Stream.Position(), 11);
  Stream.SetPosition(6);
  char Buffer[8] = {};
  // From position 6 of 11 only 5 bytes remain, so Read returns a short count. The zeroed buffer
  // supplies the terminator for the string comparison.
  EXPECT_EQ(Stream.Read(Buffer, 8), 5);
  EXPECT_STREQ(Buffer, "world");
  // At the end of the data ReadBuffer throws where Read would just return fewer bytes.
  EXPECT_THROW(Stream.ReadBuffer(Buffer, 1), EReadError);
  EXPECT_EQ(std::memcmp(Stream.Memory(), "hello world", 11), 0);
}

TEST_F(StreamFiles, LoadFromFileHoldsTheWholeFile) {
  // The explicit length keeps the embedded zero, at which a plain C string would stop after 16
  // bytes. The 23 bytes are 22 characters and the literal's own terminating zero.
  const std::string Content("PK\3\4 and a zero \0 byte", 23);
  TMemoryStream Image;
  Image.LoadFromFile(MakeFile("a.zip", Content));
  ASSERT_EQ(Image.Size(), 23);
  EXPECT_EQ(std::string(static_cast<char*>(Image.Memory()), 23), Content);
  EXPECT_EQ(Image.Position(), 0);
}

TEST_F(StreamFiles, OpenFailuresNameTheFullPathAndTheSystemText) {
  const std::string Cwd = fs::current_path().string();
  // The name is given relative, yet the message must carry the full path, built here from the
  // current folder.
  EXPECT_EQ(MessageOf([] { TFileStream("no-such-file.zip", fmOpenRead | fmShareDenyWrite); }),
            "Cannot open file \"" + Cwd + "/no-such-file.zip\". No such file or directory");
  // Linux lets a folder be opened read-only, so this refusal needs more than a failed open.
  EXPECT_EQ(MessageOf([&] { TFileStream(Folder.string(), fmOpenRead | fmShareDenyWrite); }),
            "Cannot open file \"" + Folder.string() + "\". Is a directory");
  EXPECT_EQ(MessageOf([&] { TFileStream((Folder / "missing" / "x").string(), fmCreate); }),
            "Cannot create file \"" + (Folder / "missing" / "x").string() + "\". No such file or directory");
}

TEST_F(StreamFiles, ShareModesConflictLikeSharingViolations) {
  const std::string Path = MakeFile("held.zip", "precious");
  const std::string Violation =
      "\". The process cannot access the file because it is being used by another process";
  {
    TFileStream Writer(Path, fmOpenReadWrite | fmShareExclusive);
    EXPECT_EQ(MessageOf([&] { TFileStream(Path, fmOpenRead | fmShareDenyWrite); }),
              "Cannot open file \"" + Path + Violation);
    // The conflict must be found before the file is truncated; the content is checked once Writer
    // has closed.
    EXPECT_EQ(MessageOf([&] { TFileStream(Path, fmCreate); }), "Cannot create file \"" + Path + Violation);
  }
  EXPECT_EQ(ReadAll(Path), "precious");  // a refused create cuts nothing
  {
    TFileStream Reader1(Path, fmOpenRead | fmShareDenyWrite);
    TFileStream Reader2(Path, fmOpenRead | fmShareDenyWrite);  // readers share
    EXPECT_ANY_THROW(TFileStream(Path, fmCreate));
  }
  {
    // With all other holders gone the same call succeeds and empties the existing file.
    TFileStream Created(Path, fmCreate);
    EXPECT_EQ(Created.Size(), 0);
  }
  EXPECT_EQ(ReadAll(Path), "");
}

TEST_F(StreamFiles, WritingToAFullDeviceFailsAndKeepsNothingBack) {
  // Every write to /dev/full fails for lack of space. The error must appear at the call itself, so
  // the three bytes cannot wait in a buffer to fail later.
  TFileStream Full("/dev/full", fmOpenWrite);
  EXPECT_EQ(MessageOf([&] { Full.WriteBuffer("log", 3); }), "Stream write error");
}

TEST_F(StreamFiles, ImagesOf2GiBAndMoreAreRefusedBeforeAnythingIsLoaded) {
  // The message changes at 4 GiB: 2147483648 and 4294967295 bytes give the first, 4294967296 and
  // up the second. The last length, cut to 32 bits, would be 10 and look loadable.
  static const struct {
    int64_t Length;
    const char* Message;
  } kCases[] = {
      {int64_t{1} << 31, "Out of memory while expanding memory stream"},
      {(int64_t{1} << 32) - 1, "Out of memory while expanding memory stream"},
      {int64_t{1} << 32, "File too large: only files smaller than 2 GiB can be loaded"},
      {(int64_t{1} << 32) + 10, "File too large: only files smaller than 2 GiB can be loaded"},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.Length);
    const std::string Path = (Folder / "sparse.bin").string();
    // MakeFile empties the file on each pass, then the length is set without writing data, which
    // takes hardly any disk space where sparse files are supported.
    fs::resize_file(MakeFile("sparse.bin", ""), Case.Length);
    TMemoryStream Image;
    EXPECT_EQ(MessageOf([&] { Image.LoadFromFile(Path); }), Case.Message);
    EXPECT_EQ(Image.Size(), 0);
    EXPECT_EQ(Image.Memory(), nullptr);
  }
}

TEST_F(StreamFiles, ReadingWithDenyWriteRefusesAFileOpenForWritingWithoutALock) {
  const std::string Path = MakeFile("download.zip", "growing");
  const int Writer = open(Path.c_str(), O_WRONLY);  // an ordinary program: no lock
  ASSERT_GE(Writer, 0);
  const std::string Message = MessageOf([&] { TFileStream(Path, fmOpenRead | fmShareDenyWrite); });
  // Closed before the skip below, so the descriptor is not left open on either path.
  close(Writer);
  // An empty message means the open was not refused, which happens where the plain writer could
  // not be detected.
  if (Message.empty()) GTEST_SKIP() << "this file system grants no leases";
  EXPECT_EQ(Message, "Cannot open file \"" + Path +
                         "\". The process cannot access the file because it is being used by another process");
  TFileStream Reader(Path, fmOpenRead | fmShareDenyWrite);  // once the writer is gone
  {
    // A program that opens it for writing now does not wait on this one.
    const int Late = open(Path.c_str(), O_WRONLY);
    // Opening a leased file for writing normally blocks until the holder gives the lease up, so
    // reaching this line shows that Reader's side did so.
    EXPECT_GE(Late, 0);
    close(Late);
  }
  EXPECT_FALSE(LeaseHeld(Reader.Handle(), false)) << "the lease was given up to the late writer";
}

TEST_F(StreamFiles, AMappedViewReadsTheFileAndNoticesItChanging) {
  // 12305 bytes: with 4 KiB pages, three full pages and 17 bytes of a fourth.
  const std::string Content(3 * 4096 + 17, 'z');
  const std::string Path = MakeFile("view.zip", Content);
  TFileStream File(Path, fmOpenRead | fmShareDenyWrite);
  auto View = TMappedFileStream::Map(File);
  ASSERT_TRUE(View);
  ASSERT_EQ(View->Size(), static_cast<int64_t>(Content.size()));
  const auto* Bytes = static_cast<const char*>(View->Memory());
  EXPECT_EQ(std::string(Bytes, Content.size()), Content);
  EXPECT_FALSE(View->FileChanged());

  fs::resize_file(Path, 100);  // another program cuts it
  // Offset 8197 lies in the third page, while the file now ends at byte 100 in the first. An
  // ordinary file mapping would raise SIGBUS here.
  EXPECT_EQ(Bytes[2 * 4096 + 5], 0) << "a page past the new end reads as zeros, no crash";
  // Offset 50 is below the new length, so its content must still be there.
  EXPECT_EQ(Bytes[50], 'z');
  EXPECT_TRUE(View->FileChanged());
}

TEST_F(StreamFiles, WhatCannotBeMappedIsNotViewed) {
  const std::string Empty = MakeFile("empty.zip", "");
  TFileStream EmptyFile(Empty, fmOpenRead);
  auto View = TMappedFileStream::Map(EmptyFile);
  ASSERT_TRUE(View) << "an empty file is an empty view";
  EXPECT_EQ(View->Size(), 0);
  // Its reported length is 0, as for the empty file above, so length alone cannot tell the two
  // apart.
  TFileStream Pseudo("/proc/self/status", fmOpenRead);  // states no length, gives bytes
  EXPECT_FALSE(TMappedFileStream::Map(Pseudo));
  TFileStream Device("/dev/zero", fmOpenRead);
  EXPECT_FALSE(TMappedFileStream::Map(Device));
}

TEST(SysUtils, SystemTextsLoseTrailingFullStopsAndBlanks) {
  EXPECT_EQ(SysErrorMessage(ENOENT), "No such file or directory");
  EXPECT_EQ(SysErrorMessage(kErrorSharingViolation),
            "The process cannot access the file because it is being used by another process");
  // The path is already absolute, so the current folder plays no part: ".." removes "b" and "."
  // simply drops out.
  EXPECT_EQ(ExpandFileName("/a/b/../c/./d.zip"), "/a/c/d.zip");
}
