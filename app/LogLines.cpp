#include "app/LogLines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "base/Exceptions.h"
#include "base/FileStream.h"

namespace {

constexpr size_t kLengthSize = 4;
constexpr size_t kReadSize = 64 * 1024;

void PutLength(std::string& Records, size_t Length) {
  for (int I = 0; I < 4; ++I) Records += static_cast<char>(Length >> (8 * I) & 0xFF);
}

size_t GetLength(const char* At) {
  size_t Length = 0;
  for (int I = 3; I >= 0; --I) Length = Length << 8 | static_cast<uint8_t>(At[I]);
  return Length;
}

// A file without a name in the temporary folder: nobody else can open it,
// and it goes when it is closed, also when the program is killed.
int OpenSpool() {
  const char* Folder = std::getenv("TMPDIR");
  if (Folder == nullptr || *Folder == '\0') Folder = "/tmp";
  int Handle = open(Folder, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (Handle >= 0) return Handle;
  std::string Name = std::string(Folder) + "/nrv-log-XXXXXX";
  Handle = mkostemp(Name.data(), O_CLOEXEC);
  if (Handle >= 0) unlink(Name.c_str());
  return Handle;
}

bool WriteAll(int Handle, const char* Bytes, size_t Count, int64_t Offset) {
  while (Count > 0) {
    const ssize_t Put = pwrite(Handle, Bytes, Count, Offset);
    if (Put < 0 && errno == EINTR) continue;
    if (Put <= 0) return false;
    Bytes += Put;
    Count -= static_cast<size_t>(Put);
    Offset += Put;
  }
  return true;
}

// Calls Visit with each record's line in Records[Begin, End); returns where
// an incomplete record begins.
size_t VisitRecords(const std::string& Records, size_t End,
                    const std::function<void(std::string_view Line)>& Visit) {
  size_t At = 0;
  while (At + kLengthSize <= End) {
    const size_t Length = GetLength(Records.data() + At);
    if (At + kLengthSize + Length > End) break;
    Visit(std::string_view(Records.data() + At + kLengthSize, Length));
    At += kLengthSize + Length;
  }
  return At;
}

}  // namespace

TLogLines::~TLogLines() {
  if (FSpool >= 0) close(FSpool);
}

void TLogLines::Add(const std::string& Line) {
  if (Line.size() > UINT32_MAX) throw std::length_error("log line too long");
  if (FKeep) {
    PutLength(FTail, Line.size());
    FTail += Line;
    if (FTail.size() > FMemoryLimit) Spool();
  }
  ++FCount;
  if (OnChange) OnChange(this, TLogChange::lcAdded, Line);
}

// Moves the records in memory to the end of the file. Where no file can be
// had or written, they stay in memory: the log is whole either way.
void TLogLines::Spool() {
  if (FSpoolFailed) return;
  if (FSpool < 0) FSpool = OpenSpool();
  if (FSpool < 0 || !WriteAll(FSpool, FTail.data(), FTail.size(), FSpooled)) {
    FSpoolFailed = true;
    return;
  }
  FSpooled += static_cast<int64_t>(FTail.size());
  FTail.clear();
}

void TLogLines::Clear() {
  FTail.clear();
  FTail.shrink_to_fit();
  FSpooled = 0;
  if (FSpool >= 0 && ftruncate(FSpool, 0) != 0) {
    close(FSpool);  // a file that cannot be emptied is left; a new one is taken
    FSpool = -1;
  }
  FSpoolFailed = false;
  FCount = 0;
  if (OnChange) OnChange(this, TLogChange::lcCleared, std::string());
}

void TLogLines::ForEachLine(const std::function<void(std::string_view Line)>& Visit) const {
  // The file's records, read in pieces; a record may span two of them.
  std::string Pending;
  for (int64_t Offset = 0; Offset < FSpooled;) {
    const size_t Kept = Pending.size();
    const size_t Want = static_cast<size_t>(std::min<int64_t>(kReadSize, FSpooled - Offset));
    Pending.resize(Kept + Want);
    const ssize_t Got = pread(FSpool, Pending.data() + Kept, Want, Offset);
    if (Got < 0 && errno == EINTR) {
      Pending.resize(Kept);
      continue;
    }
    if (Got <= 0) throw EReadError();
    Pending.resize(Kept + static_cast<size_t>(Got));
    Offset += Got;
    Pending.erase(0, VisitRecords(Pending, Pending.size(), Visit));
  }
  VisitRecords(FTail, FTail.size(), Visit);
}

std::string TLogLines::Strings(int64_t Index) const {
  if (Index < 0 || Index >= FCount || !FKeep) throw std::out_of_range("TLogLines::Strings");
  std::string Found;
  int64_t At = 0;
  ForEachLine([&](std::string_view Line) {
    if (At++ == Index) Found = Line;
  });
  return Found;
}

std::vector<std::string> TLogLines::Lines() const {
  std::vector<std::string> All;
  ForEachLine([&](std::string_view Line) { All.emplace_back(Line); });
  return All;
}

std::string TLogLines::Text(const std::string& LineBreak) const {
  std::string Whole;
  ForEachLine([&](std::string_view Line) {
    Whole += Line;
    Whole += LineBreak;
  });
  return Whole;
}

void TLogLines::SaveToFile(const std::string& FileName) const {
  TFileStream File(FileName, fmCreate);
  std::string Piece;
  auto WritePiece = [&] {
    try {
      File.WriteBuffer(Piece.data(), static_cast<int64_t>(Piece.size()));
    } catch (const EWriteError&) {
      throw EFWriteError(FileName, File.LastWriteError());
    }
    Piece.clear();
  };
  ForEachLine([&](std::string_view Line) {
    Piece += Line;
    Piece += "\r\n";
    if (Piece.size() >= kReadSize) WritePiece();
  });
  WritePiece();
}
