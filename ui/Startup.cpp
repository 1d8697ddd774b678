#include "ui/Startup.h"

#include <QApplication>
#include <QIcon>
#include <QSettings>

#include "ui/Skin.h"

namespace norvane::ui {

namespace {

// Qt's file dialog keeps its history, last folder and view in the user's
// QtProject.conf and reads them back at the next start. Every settings path
// of the program leads into /dev/null, where no file can be read or created.
void KeepNoSettings() {
  const QString Nowhere = QStringLiteral("/dev/null/norvane");
  for (const QSettings::Format Format : {QSettings::NativeFormat, QSettings::IniFormat})
    for (const QSettings::Scope Scope : {QSettings::UserScope, QSettings::SystemScope})
      QSettings::setPath(Format, Scope, Nowhere);
}

}  // namespace

void InitialiseApplication(QApplication& App) {
  KeepNoSettings();
  QCoreApplication::setApplicationName(QStringLiteral("Norvane"));
  QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
  QGuiApplication::setDesktopFileName(QStringLiteral("norvane"));
  ApplySkin(App);  // loads the resources too, the icon among them
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/norvane-48.png")));
}

}  // namespace norvane::ui
