#include "cli/ProgressLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace norvane::cli {

namespace {

constexpr auto kQuietStart = std::chrono::milliseconds(500);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kMaxWidth = 512;  // wider terminals get a line this wide at most

// The width of what stands on the terminal, in columns (0: nothing), for
// the signal handler as well: a lock-free atomic.
std::atomic<int> GShownWidth{0};
std::atomic<int> GHandle{STDERR_FILENO};  // where it stands
static_assert(std::atomic<int>::is_always_lock_free);
char GBlanks[kMaxWidth + 2];  // "\r", blanks, "\r", made at the first draw

const char* PhaseName(TRunPhase Phase) {
  switch (Phase) {
    case TRunPhase::rpScan:
      return "scan";
    case TRunPhase::rpWrite:
      return "write";
    case TRunPhase::rpInputDigest:
    case TRunPhase::rpOutputDigest:
      break;
  }
  return "digest";
}

int TerminalWidth(std::FILE* Out) {
  winsize Size{};
  if (ioctl(fileno(Out), TIOCGWINSZ, &Size) != 0 || Size.ws_col == 0) return 80;
  return std::min<int>(Size.ws_col, kMaxWidth);
}

// Name as one line of plain text for a terminal: UTF-8 characters as they
// are, every control byte and every byte that is not UTF-8 as "?", so that
// no name can move the cursor or send the terminal a command.
std::string TerminalText(const std::string& Name) {
  std::string Text;
  for (size_t I = 0; I < Name.size();) {
    const auto Byte = static_cast<unsigned char>(Name[I]);
    const size_t Length = Byte < 0x80 ? 1 : (Byte & 0xE0) == 0xC0 ? 2 : (Byte & 0xF0) == 0xE0 ? 3 : (Byte & 0xF8) == 0xF0 ? 4 : 0;
    bool Valid = Length > 0 && I + Length <= Name.size() && (Length > 1 || (Byte >= 0x20 && Byte != 0x7F));
    for (size_t K = 1; Valid && K < Length; ++K) Valid = (static_cast<unsigned char>(Name[I + K]) & 0xC0) == 0x80;
    if (Valid && Byte == 0xC2 && static_cast<unsigned char>(Name[I + 1]) < 0xA0) Valid = false;  // C1 controls
    Text.append(Valid ? Name.substr(I, Length) : std::string("?"));
    I += Valid ? Length : 1;
  }
  return Text;
}

// Columns a terminal gives Text (UTF-8): one for each character.
size_t Columns(const std::string& Text) {
  return static_cast<size_t>(std::count_if(Text.begin(), Text.end(), [](char C) { return (C & 0xC0) != 0x80; }));
}

// The end of Text that fits Width columns, after "...".
std::string TailWithin(const std::string& Text, size_t Width) {
  if (Columns(Text) <= Width) return Text;
  if (Width <= 3) return std::string(Width, '.');
  size_t Start = Text.size(), Kept = 0;
  while (Start > 0 && Kept < Width - 3) {
    --Start;
    if ((Text[Start] & 0xC0) != 0x80) ++Kept;
  }
  return "..." + Text.substr(Start);
}

}  // namespace

TProgressLine::TProgressLine(std::FILE* Out) : FOut(Out) { GHandle = fileno(Out); }

void TProgressLine::BeginRun(const std::string& FileName) {
  FRunStart = TClock::now();
  FLastDraw = {};
  FName = TerminalText(FileName);
  FText.clear();
  FInRun = true;
}

void TProgressLine::Update(TRunPhase Phase, int64_t Done, int64_t Total) {
  if (!FInRun) return;
  const auto Now = TClock::now();
  if (Now - FRunStart < kQuietStart || Now - FLastDraw < kRedrawInterval) return;
  const int Percent = Total > 0 && Done < Total ? static_cast<int>(100.0 * static_cast<double>(Done) / Total) : 100;
  const std::string State = std::string(": ") + PhaseName(Phase) + " " + std::to_string(Percent) + "%";
  const std::string Program = "nrv-fix: ";
  // One column stays free: a line that fills the terminal would wrap.
  const size_t Room = static_cast<size_t>(TerminalWidth(FOut)) - 1;
  const size_t NameRoom = Room > Program.size() + State.size() ? Room - Program.size() - State.size() : 0;
  FText = Program + TailWithin(FName, NameRoom) + State;
  FLastDraw = Now;
  Draw();
}

void TProgressLine::EndRun() {
  Wipe();
  FInRun = false;
}

// Over what stands there, padded with blanks where the text got shorter, in
// one write. The width is known before the text goes out, so that a signal
// handler that comes in between wipes all of it.
void TProgressLine::Draw() {
  if (GBlanks[0] == '\0') {
    GBlanks[0] = '\r';
    std::fill(GBlanks + 1, GBlanks + kMaxWidth + 1, ' ');
  }
  const int Width = static_cast<int>(std::min<size_t>(Columns(FText), kMaxWidth));
  const int Shown = std::max(GShownWidth.load(), Width);
  GShownWidth = Shown;
  std::string Line = "\r" + FText;
  Line.append(static_cast<size_t>(Shown - Width), ' ');
  std::fwrite(Line.data(), 1, Line.size(), FOut);
  std::fflush(FOut);
}

// Blanks over the text rather than an erase sequence, so that any terminal
// wipes it.
void TProgressLine::Wipe() {
  const int Shown = GShownWidth.exchange(0);
  if (Shown == 0) return;
  std::fprintf(FOut, "\r%*s\r", Shown, "");
  std::fflush(FOut);
}

void TProgressLine::WipeFromSignalHandler() {
  const int Shown = GShownWidth.exchange(0);
  if (Shown == 0 || GBlanks[0] != '\r') return;
  const int Handle = GHandle.load();
  [[maybe_unused]] ssize_t Put = write(Handle, GBlanks, static_cast<size_t>(Shown) + 1);
  Put = write(Handle, "\r", 1);
}

}  // namespace norvane::cli
