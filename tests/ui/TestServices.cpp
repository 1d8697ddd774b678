#include "tests/ui/TestServices.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/stat.h>

namespace {

void Put16(QByteArray& Out, quint16 Value) {
  Out.append(static_cast<char>(Value & 0xFF));
  Out.append(static_cast<char>(Value >> 8));
}

void Put32(QByteArray& Out, quint32 Value) {
  Put16(Out, static_cast<quint16>(Value & 0xFFFF));
  Put16(Out, static_cast<quint16>(Value >> 16));
}

// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320).
quint32 Crc32(const std::string& Data) {
  quint32 Crc = 0xFFFFFFFF;
  for (unsigned char Byte : Data) {
    Crc ^= Byte;
    for (int Bit = 0; Bit < 8; ++Bit) Crc = (Crc >> 1) ^ (0xEDB88320 & (0 - (Crc & 1)));
  }
  return ~Crc;
}

}  // namespace

QByteArray StoredZip(const std::vector<std::pair<std::string, std::string>>& Entries) {
  QByteArray Zip;
  QByteArray Directory;
  for (const auto& [Name, Data] : Entries) {
    const quint32 Crc = Crc32(Data);
    const quint32 Offset = static_cast<quint32>(Zip.size());
    Put32(Zip, 0x04034B50);  // local file header
    Put16(Zip, 10);          // version needed
    Put16(Zip, 0);           // flags
    Put16(Zip, 0);           // method: stored
    Put16(Zip, 0);           // time
    Put16(Zip, 0x21);        // date: 1980-01-01
    Put32(Zip, Crc);
    Put32(Zip, static_cast<quint32>(Data.size()));
    Put32(Zip, static_cast<quint32>(Data.size()));
    Put16(Zip, static_cast<quint16>(Name.size()));
    Put16(Zip, 0);
    Zip.append(Name.data(), static_cast<qsizetype>(Name.size()));
    Zip.append(Data.data(), static_cast<qsizetype>(Data.size()));

    Put32(Directory, 0x02014B50);  // central directory file header
    Put16(Directory, 20);
    Put16(Directory, 10);
    Put16(Directory, 0);
    Put16(Directory, 0);
    Put16(Directory, 0);
    Put16(Directory, 0x21);
    Put32(Directory, Crc);
    Put32(Directory, static_cast<quint32>(Data.size()));
    Put32(Directory, static_cast<quint32>(Data.size()));
    Put16(Directory, static_cast<quint16>(Name.size()));
    Put16(Directory, 0);
    Put16(Directory, 0);
    Put16(Directory, 0);
    Put16(Directory, 0);
    Put32(Directory, 0);
    Put32(Directory, Offset);
    Directory.append(Name.data(), static_cast<qsizetype>(Name.size()));
  }
  const quint32 DirectoryOffset = static_cast<quint32>(Zip.size());
  Zip.append(Directory);
  Put32(Zip, 0x06054B50);  // end of central directory record
  Put16(Zip, 0);
  Put16(Zip, 0);
  Put16(Zip, static_cast<quint16>(Entries.size()));
  Put16(Zip, static_cast<quint16>(Entries.size()));
  Put32(Zip, static_cast<quint32>(Directory.size()));
  Put32(Zip, DirectoryOffset);
  Put16(Zip, 0);
  return Zip;
}

std::string Bytes(const QString& Path) { return QFile::encodeName(Path).toStdString(); }

void WriteFileBytes(const std::string& Path, const QByteArray& Data) {
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  File.write(Data.constData(), Data.size());
}

QByteArray ReadFileBytes(const std::string& Path) {
  std::ifstream File(Path, std::ios::binary);
  const std::string Data((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  return QByteArray(Data.data(), static_cast<qsizetype>(Data.size()));
}

bool ExistsOnDisk(const std::string& Path) {
  struct stat Info {};
  return stat(Path.c_str(), &Info) == 0;
}

void TypeIntoDialog(QFileDialog* Dialog, const QString& Path) {
  const QFileInfo Info(Path);
  Dialog->setDirectory(Info.absolutePath());
  Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(Info.fileName());
}

QWidget* ShownToolTip() {
  for (QWidget* Window : QApplication::topLevelWidgets())
    if (Window->inherits("QTipLabel") && Window->isVisible()) return Window;
  return nullptr;
}

void OnNextModal(std::function<void(QWidget*)> Action) {
  // Owned by the application: a test that ends before the timer has seen its
  // modal close leaves nothing behind at exit.
  auto* Timer = new QTimer(qApp);
  Timer->setInterval(10);
  auto Target = std::make_shared<QPointer<QWidget>>();
  auto Tries = std::make_shared<int>(0);
  QObject::connect(Timer, &QTimer::timeout, [Timer, Action, Target, Tries] {
    QWidget* Modal = QApplication::activeModalWidget();
    if (*Tries == 0 && Modal == nullptr) return;  // not shown yet
    if (*Tries > 0 && (Modal == nullptr || Modal != *Target)) {
      Timer->stop();  // it closed
      Timer->deleteLater();
      return;
    }
    // A file dialog may refuse an accept while it still reads its folder on a
    // busy machine: the action is tried again, every 200 ms, until it closes.
    if ((*Tries)++ % 20 != 0) return;
    *Target = Modal;
    Action(Modal);
  });
  Timer->start();
}
