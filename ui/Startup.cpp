#include "ui/Startup.h"

#include <QApplication>
#include <QIcon>

#include "ui/Skin.h"

void InitialiseApplication(QApplication& App) {
  QCoreApplication::setApplicationName(QStringLiteral("Norvane"));
  QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
  QGuiApplication::setDesktopFileName(QStringLiteral("norvane"));
  ApplySkin(App);  // loads the resources too, the icon among them
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/norvane-48.png")));
}
