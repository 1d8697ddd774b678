#include "ui/ByteNames.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <memory>

namespace norvane::ui {

namespace {

// The upper half of code page 437, the ZIP format's historical encoding of
// names, from Qt's ICU converter. Its lower half is ASCII for every byte a
// name may hold, so those bytes are taken as they are.
const std::array<QChar, 128>& Cp437UpperHalf() {
  static const std::array<QChar, 128> Table = [] {
    std::array<QChar, 128> Chars;
    Chars.fill(QChar::ReplacementCharacter);
    char Bytes[128];
    for (int I = 0; I < 128; ++I) Bytes[I] = static_cast<char>(0x80 + I);
    QStringDecoder Decoder("IBM437");
    const QString Decoded = Decoder.isValid() ? Decoder.decode(QByteArrayView(Bytes, 128)) : QString();
    if (Decoded.size() == 128) std::copy(Decoded.begin(), Decoded.end(), Chars.begin());
    return Chars;
  }();
  return Table;
}

QString DisplayName(QByteArrayView Name) {
  if (Name.isValidUtf8()) return QString::fromUtf8(Name);  // as Qt shows every name it lists
  QString Text;
  Text.reserve(Name.size());
  for (const char Byte : Name) {
    const auto Code = static_cast<unsigned char>(Byte);
    Text += Code < 0x80 ? QChar(Code) : Cp437UpperHalf()[Code - 0x80];
  }
  return Text;
}

bool Exists(const std::string& Path) {
  struct stat Info {};
  return lstat(Path.c_str(), &Info) == 0;
}

std::string Joined(const std::string& Folder, const std::string& Name) {
  if (Folder.empty()) return Name;
  return Folder.back() == '/' ? Folder + Name : Folder + '/' + Name;
}

// The one name in Folder that is not UTF-8 and shows as Shown; empty when
// there is none, or more than one.
std::string UndecodedNameShownAs(const std::string& Folder, const QString& Shown) {
  std::unique_ptr<DIR, int (*)(DIR*)> Listing(opendir(Folder.empty() ? "." : Folder.c_str()), closedir);
  if (!Listing) return {};
  std::string Found;
  int Matches = 0;
  while (const dirent* Entry = readdir(Listing.get())) {
    const QByteArrayView Name(Entry->d_name);
    if (!Name.isValidUtf8() && DisplayName(Name) == Shown) {
      Found = Entry->d_name;
      ++Matches;
    }
  }
  return Matches == 1 ? Found : std::string();
}

}  // namespace

QString DisplayText(const std::string& Bytes) {
  QString Text;
  Text.reserve(static_cast<qsizetype>(Bytes.size()));
  size_t Start = 0;
  for (;;) {
    const size_t End = Bytes.find('/', Start);
    const size_t Length = (End == std::string::npos ? Bytes.size() : End) - Start;
    Text += DisplayName(QByteArrayView(Bytes.data() + Start, static_cast<qsizetype>(Length)));
    if (End == std::string::npos) return Text;
    Text += QLatin1Char('/');
    Start = End + 1;
  }
}

std::string BytesOnDisk(const QString& Path) {
  const std::string Encoded = QFile::encodeName(Path).toStdString();
  if (Path.isEmpty() || Exists(Encoded)) return Encoded;

  const QStringList Parts = Path.split(QLatin1Char('/'));
  std::string Bytes = Path.startsWith(QLatin1Char('/')) ? "/" : "";
  for (const QString& Part : Parts) {
    if (Part.isEmpty()) continue;  // the root, or "//", which names the same folder
    std::string Next = Joined(Bytes, QFile::encodeName(Part).toStdString());
    if (!Exists(Next)) {
      const std::string Undecoded = UndecodedNameShownAs(Bytes, Part);
      if (!Undecoded.empty()) Next = Joined(Bytes, Undecoded);
    }
    Bytes = std::move(Next);
  }
  return Bytes;
}

}  // namespace norvane::ui
