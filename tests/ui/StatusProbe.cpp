// A Qt plugin that the Xvfb test loads into the real nrv program to read its
// window from the inside, through the object tree: every text the status bar
// stsbr1 shows is appended, one line each, to the file named after the key:
//   QT_PLUGIN_PATH=<folder above generic/> QT_QPA_GENERIC_PLUGINS=nrvstatusprobe:FILE
// The program needs no hook of its own for it.

#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QStatusBar>
#include <QTimer>

namespace {

class TStatusProbe : public QObject {
 public:
  explicit TStatusProbe(const QString& FileName) : FFile(FileName) {
    FFile.open(QIODevice::WriteOnly | QIODevice::Append);
    // Created with the application object, before any window: look until
    // the status bar exists, then follow it.
    auto* Look = new QTimer(this);
    connect(Look, &QTimer::timeout, this, [this, Look] {
      for (QWidget* Widget : QApplication::allWidgets()) {
        auto* Status = qobject_cast<QStatusBar*>(Widget);
        if (Status == nullptr || Status->objectName() != QStringLiteral("stsbr1")) continue;
        Look->stop();
        Write(Status->currentMessage());
        connect(Status, &QStatusBar::messageChanged, this, &TStatusProbe::Write);
        return;
      }
    });
    Look->start(0);  // at the event loop's first turn, before any command runs
  }

 private:
  void Write(const QString& Text) {
    FFile.write(Text.toUtf8() + '\n');
    FFile.flush();
  }

  QFile FFile;
};

}  // namespace

class TStatusProbePlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "StatusProbe.json")

 public:
  QObject* create(const QString& Key, const QString& Specification) override {
    return Key == QStringLiteral("nrvstatusprobe") ? new TStatusProbe(Specification) : nullptr;
  }
};

#include "StatusProbe.moc"
