#include "ui/Skin.h"

#include <QApplication>
#include <QFile>
#include <QStyleFactory>

// The resources live in a static library, which the linker keeps only when
// they are referenced by name.
static void LoadResources() { Q_INIT_RESOURCE(Norvane); }

void ApplySkin(QApplication& App) {
  LoadResources();
  App.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QFile Sheet(QStringLiteral(":/Skin.qss"));
  // The resource is compiled into the program, so it is always there.
  if (Sheet.open(QIODevice::ReadOnly | QIODevice::Text))
    App.setStyleSheet(QString::fromUtf8(Sheet.readAll()));
}
