/*
 * Checks FileMD5 against known digests, against the system's md5sum command and on files it cannot
 * read. Each test writes its files into the temporary folder of FactsTestFolder and passes their
 * full paths on. The sharing tests keep a TFileStream open on the same file while they ask for the
 * digest, so the inner blocks that end the stream's life are part of the test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "base/Exceptions.h"
#include "base/FileStream.h"
#include "base/SysUtils.h"
#include "facts/FileDigest.h"
#include "tests/facts/FactsTestFolder.h"

namespace {

using FileDigest = FactsTestFolder;

// What md5sum prints for the file, upper-cased.
std::string Md5sumOf(const std::string& Path) {
  // Stays empty when the command cannot be started or prints nothing, which the caller notices by
  // the length. A buffer of 128 bytes is enough, because the digest comes before the path in the
  // line.
  std::string Text;
  if (FILE* Pipe = popen(("md5sum '" + Path + "'").c_str(), "r")) {
    char Buffer[128] = {};
    if (fgets(Buffer, sizeof Buffer, Pipe)) Text = Buffer;
    pclose(Pipe);
  }
  Text = Text.substr(0, Text.find(' '));
  for (char& C : Text) C = static_cast<char>(toupper(static_cast<unsigned char>(C)));
  return Text;
}

}  // namespace

TEST_F(FileDigest, GivesTheRfc1321SuiteInUppercase) {
  static const struct {
    const char* Content;
    const char* Digest;
  } kCases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Content);
    EXPECT_EQ(FileMD5(MakeFile("suite.bin", c.Content)), c.Digest);
  }
}

TEST_F(FileDigest, MatchesMd5sumOnAFileOfManyChunks) {
  // Several megabytes and an odd tail, so that no chunk boundary lines up.
  std::string Content(5 * 1024 * 1024 + 12345, '\0');
  // The fixed seed gives the same 5255225 bytes on every run, so a mismatch can be repeated.
  std::mt19937 Random(1321);
  for (char& C : Content) C = static_cast<char>(Random());
  const std::string Path = MakeFile("big.bin", Content);
  const std::string Expected = Md5sumOf(Path);
  // An MD5 digest is 32 hex digits. Stopping here keeps a missing md5sum from looking like a wrong
  // digest.
  ASSERT_EQ(Expected.size(), 32u);
  EXPECT_EQ(FileMD5(Path), Expected);
}

TEST_F(FileDigest, RefusesFilesItCannotOpenWithTheFullPath) {
  const std::string Locked = MakeFile("locked.zip", "PK");
  const std::string Cwd = std::filesystem::current_path().string();
  {
    SCOPED_TRACE("a name that does not exist, relative to the current folder");
    EXPECT_EQ(MessageOf([] { FileMD5("nrv-no-such-file.zip"); }),
              "Cannot open file \"" + Cwd + "/nrv-no-such-file.zip\". No such file or directory");
  }
  {
    SCOPED_TRACE("a file that another holder has open for writing");
    // Writer must stay open through both calls below: MessageOf compares only the text, and the
    // second call checks the exception's type.
    TFileStream Writer(Locked, fmOpenReadWrite | fmShareExclusive);
    EXPECT_EQ(MessageOf([&] { FileMD5(Locked); }),
              "Cannot open file \"" + Locked + "\". " + SysErrorMessage(kErrorSharingViolation));
    EXPECT_THROW(FileMD5(Locked), EFOpenError);
  }
  {
    SCOPED_TRACE("a folder");
    EXPECT_THROW(FileMD5(Folder.string()), EFOpenError);
  }
}

TEST_F(FileDigest, LetsOthersReadAndReleasesTheFile) {
  const std::string Path = MakeFile("shared.zip", "abc");
  {
    // Readers that deny writing are no obstacle.
    TFileStream Reader(Path, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(FileMD5(Path), "900150983CD24FB0D6963F7D28E17F72");
  }
  // Once the digest is given, nothing of it holds the file any more.
  EXPECT_NO_THROW(TFileStream(Path, fmOpenReadWrite | fmShareExclusive));
}

TEST_F(FileDigest, AReadFailureAfterTheOpenIsAnErrorNotADigest) {
  // The process's own memory file opens, but reading at address 0 fails.
  EXPECT_EQ(MessageOf([] { FileMD5("/proc/self/mem"); }), "Stream read error");
}
