#include "tests/ui/TestServices.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

QByteArray StoredZip(const std::vector<TZipMember>& Members) {
  const Bytes Zip = WholeZip(Members);
  return QByteArray(reinterpret_cast<const char*>(Zip.data()), static_cast<qsizetype>(Zip.size()));
}

std::string PathBytes(const QString& Path) { return QFile::encodeName(Path).toStdString(); }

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
