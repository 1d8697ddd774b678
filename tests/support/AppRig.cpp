/*
 * Drives the main form as a user would, builds the damaged archive the tests feed it and spells
 * out the report expected back. The archive is a whole ZIP, cut short and put behind a real
 * program. The expected report is computed from the files on disk, so it can only be made after
 * the run has written its output.
 */
#include "tests/support/AppRig.h"

#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "app/ProductSettings.h"
#include "base/Exceptions.h"

namespace fs = std::filesystem;

// The answer is queued before the click because the scripted dialog throws when it is shown with
// an empty queue.
std::string TFormRig::Open(const std::string& FileName) {
  Dialog.Answer(FileName);
  try {
    Form.sbtbtn1Click();
  } catch (const Exception& E) {
    return E.Message();
  }
  return "";
}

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
  // The cut falls at the first colon, before the date: "Archive test and fix started: 12/15/26
  // 14:30:05" becomes "Archive test and fix started".
  for (auto& Line : Lines)
    if (Line.rfind("Archive test and fix ", 0) == 0) Line = Line.substr(0, Line.find(':'));
  return Lines;
}

std::string MakeDamagedSfx(const TTempDir& Folder, std::vector<std::string>& Names) {
  std::string Text;
  for (int i = 0; i < 200; ++i) Text += "line " + std::to_string(i) + " of a readme that deflates well\n";
  const std::vector<TZipMember> Members = {
      {"docs/readme.txt", Text, kDeflated},
      {"noise.bin", Incompressible(20000, 7)},
      {" leading blank.txt", "kept as stored\n"},
      {"tail.bin", Incompressible(5000, 11)},
  };
  // WriteFileBytes creates no folders, so src/docs must exist before docs/readme.txt is written.
  fs::create_directories(Folder / "src/docs");
  Names.clear();
  for (const TZipMember& M : Members) {
    WriteFileBytes(Folder / ("src/" + M.Name), M.Content);
    Names.push_back(M.Name);
  }

  // Cut the archive inside the last entry's data: its central directory and
  // end record are gone, and the last entry runs past the end of the file.
  const Bytes Zip = WholeZip(Members);
  // The directory starts right after the last entry's data, so stopping 100 bytes before it leaves
  // 4900 of the 5000 bytes that tail.bin's header states. The last member must stay longer than
  // 100 bytes for the cut to fall in its data.
  const uint32_t CentralOffset = CentralDirectoryOffset(Zip);
  const std::string Stub = ReadFileBytes("/usr/bin/unzipsfx");
  // ReadFileBytes returns an empty string for a missing file, so this is where an absent stub
  // shows.
  if (Stub.empty()) throw std::runtime_error("no /usr/bin/unzipsfx (package unzip)");
  const std::string Sfx = Folder / "setup.exe";
  WriteFileBytes(Sfx, Stub + std::string(Zip.begin(), Zip.begin() + (CentralOffset - 100)));
  return Sfx;
}

std::vector<std::string> ExpectedReport(const std::string& Input, const std::vector<std::string>& EntryLines,
                                        int EntriesOK) {
  const std::string Separator(50, '-');
  // For ".../setup.exe" this gives ".../setup_NRV.zip".
  const std::string Output = Input.substr(0, Input.rfind('.')) + "_NRV.zip";
  // The sum comes from md5sum, a separate program; its first 32 characters are the digest in lower
  // case, which the report shows in upper case.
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
