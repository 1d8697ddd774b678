/*
 * Gives the app tests their temporary folders, shell commands, sample archives and expected logs.
 * MakeDamagedSfx builds its input in a TTempDir through Shell and Quote; TFormRig::Open then
 * queues that name for the scripted dialog and clicks the form's button. ExpectedReport reads the
 * input and the output from disk, so it can only be called once the run has written its archive.
 */
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/ProductSettings.h"
#include "base/Exceptions.h"

namespace fs = std::filesystem;

TTempDir::TTempDir() {
  std::string Pattern = (fs::temp_directory_path() / "nrv-app-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's, so it needs a writable buffer.
  if (mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FPath = Pattern;
}

TTempDir::~TTempDir() {
  // A test may have made a folder immutable with chattr, and remove_all cannot delete that until
  // the flag is cleared.
  Shell("chattr -R -i " + Quote(FPath) + " 2>/dev/null");
  // The error_code form of remove_all keeps a failed removal from throwing out of the destructor.
  std::error_code Ignored;
  fs::remove_all(FPath, Ignored);
}

// Answers are used up in the order they were queued; Cancel returns false and leaves FileName as
// it was.
bool TScriptedDialog::Execute(std::string& FileName) {
  ++Shown;
  if (FAnswers.empty()) throw std::logic_error("dialog shown without a scripted answer");
  const std::string Answer = FAnswers.front();
  FAnswers.pop_front();
  if (Answer == Cancel) return false;
  FileName = Answer;
  return true;
}

std::tm LocalTime(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  std::tm Time{};
  Time.tm_year = Year - 1900;
  Time.tm_mon = Month - 1;
  Time.tm_mday = Day;
  Time.tm_hour = Hour;
  Time.tm_min = Minute;
  Time.tm_sec = Second;
  // -1 lets mktime work out whether summer time applies.
  Time.tm_isdst = -1;
  std::mktime(&Time);  // fills the weekday and the day of the year
  return Time;
}

std::string TFormRig::Open(const std::string& FileName) {
  Dialog.Answer(FileName);
  try {
    Form.sbtbtn1Click();
  } catch (const Exception& E) {
    return E.Message();
  }
  return "";
}

// A file that cannot be opened reads as an empty string, just like an empty file; FileExists tells
// the two apart.
std::string ReadFileBytes(const std::string& FileName) {
  std::ifstream In(FileName, std::ios::binary);
  std::ostringstream Bytes;
  Bytes << In.rdbuf();
  return Bytes.str();
}

// Only text ended by a newline counts as a line: "a\nb\n" gives two lines, "a\nb" only the first.
std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> Lines;
  size_t Start = 0, End;
  while ((End = Text.find('\n', Start)) != std::string::npos) {
    Lines.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  return Lines;
}

std::vector<std::string> Untimed(std::vector<std::string> Lines) {
  for (auto& Line : Lines)
    if (Line.rfind("Archive test and fix ", 0) == 0) Line = Line.substr(0, Line.find(':'));
  return Lines;
}

void WriteFileBytes(const std::string& FileName, const std::string& Bytes) {
  std::ofstream(FileName, std::ios::binary | std::ios::trunc).write(Bytes.data(), Bytes.size());
}

bool FileExists(const std::string& FileName) {
  std::error_code Ignored;
  // symlink_status does not follow links, so a dangling link counts as existing.
  return fs::exists(fs::symlink_status(FileName, Ignored));
}

std::string Shell(const std::string& Command, int* Status) {
  std::string Output;
  FILE* Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) throw std::runtime_error("popen failed");
  char Buffer[4096];
  size_t Got;
  while ((Got = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Output.append(Buffer, Got);
  const int Raw = pclose(Pipe);
  // The exit status is passed on only after a normal exit; an end by signal gives -1.
  if (Status != nullptr) *Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  return Output;
}

std::string Quote(const std::string& Text) {
  std::string Quoted = "'";
  // A quote inside the text closes the string, adds an escaped quote and opens it again: it's
  // becomes 'it'\''s'.
  for (char C : Text) Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Quoted + "'";
}

namespace {

uint32_t Le32(const std::string& Bytes, size_t At) {
  uint32_t Value = 0;
  // Goes from the highest byte down; the cast stops a char of 0x80 or more from being
  // sign-extended over the bytes above it.
  for (int i = 3; i >= 0; --i) Value = Value << 8 | static_cast<uint8_t>(Bytes[At + i]);
  return Value;
}

// Bytes that deflate cannot shrink, the same on every run.
std::string NoiseBytes(size_t Count, uint32_t Seed) {
  std::string Bytes(Count, '\0');
  for (char& B : Bytes) {
    Seed = Seed * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator, which wraps at 32 bits, repeat
    // after short periods.
    B = static_cast<char>(Seed >> 24);
  }
  return Bytes;
}

}  // namespace

std::string MakeDamagedSfx(const TTempDir& Folder, std::vector<std::string>& Names) {
  fs::create_directories(Folder / "src/docs");
  std::string Text;
  for (int i = 0; i < 200; ++i) Text += "line " + std::to_string(i) + " of a readme that deflates well\n";
  WriteFileBytes(Folder / "src/docs/readme.txt", Text);
  WriteFileBytes(Folder / "src/noise.bin", NoiseBytes(20000, 7));
  WriteFileBytes(Folder / "src/ leading blank.txt", "kept as stored\n");
  WriteFileBytes(Folder / "src/tail.bin", NoiseBytes(5000, 11));
  // In archive order: the last name is the entry that gets cut.
  Names = {"docs/readme.txt", "noise.bin", " leading blank.txt", "tail.bin"};
  std::string Command = "cd " + Quote(Folder / "src") + " && zip -q -X -D ../whole.zip";
  for (const std::string& Name : Names) Command.append(" ").append(Quote(Name));
  int Status = 0;
  Shell(Command, &Status);
  if (Status != 0) throw std::runtime_error("zip failed");

  // Cut the archive inside the last entry's data: its central directory and
  // end record are gone, and the last entry runs past the end of the file.
  const std::string Zip = ReadFileBytes(Folder / "whole.zip");
  // Without a comment the end record is the last 22 bytes, and its field at 16 holds the central
  // directory's offset, which is where the last entry ends. Stopping 100 bytes earlier falls
  // inside tail.bin, whose 5000 noise bytes do not shrink.
  const uint32_t CentralOffset = Le32(Zip, Zip.size() - 22 + 16);
  const std::string Stub = ReadFileBytes("/usr/bin/unzipsfx");
  const std::string Sfx = Folder / "setup.exe";
  WriteFileBytes(Sfx, Stub + std::string(Zip.data(), CentralOffset - 100));
  return Sfx;
}

std::vector<std::string> ExpectedReport(const std::string& Input, const std::vector<std::string>& EntryLines,
                                        int EntriesOK) {
  const std::string Separator(50, '-');
  // Input needs an extension: setup.exe gives setup_NRV.zip.
  const std::string Output = Input.substr(0, Input.rfind('.')) + "_NRV.zip";
  auto Md5 = [](const std::string& Name) {
    std::string Sum = Shell("md5sum " + Quote(Name)).substr(0, 32);
    for (char& C : Sum) C = static_cast<char>(toupper(static_cast<unsigned char>(C)));
    return Sum;
  };
  std::vector<std::string> Lines = {
      "Archive test and fix started: 12/15/26 14:30:05",
      Separator,
      "Corrupted file name: " + Input,
      "MD5: " + Md5(Input),
      "File size: " + std::to_string(fs::file_size(Input)) + " bytes",
      Separator,
      "Fixed file name: " + Output,
      Separator,
      "",
  };
  Lines.insert(Lines.end(), EntryLines.begin(), EntryLines.end());
  const std::vector<std::string> Closing = {
      "",
      Separator,
      std::to_string(EntriesOK) + " of " + std::to_string(EntryLines.size()) + " files were found OK",
      "Fixed file name: " + Output,
      "Fixed file MD5: " + Md5(Output),
      "Fixed file size: " + std::to_string(fs::file_size(Output)) + " bytes",
      "Archive test and fix finished: 12/15/26 14:30:05",
      Separator,
      std::string("Log created with Norvane 1.0 - ") + SWebAddress,
      Separator,
  };
  Lines.insert(Lines.end(), Closing.begin(), Closing.end());
  return Lines;
}
