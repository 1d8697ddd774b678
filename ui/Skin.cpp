#include "ui/Skin.h"

#include <QApplication>
#include <QFile>
#include <QStyleFactory>

// The resources live in a static library, which the linker keeps only when
// they are referenced by name.
static void LoadResources() { Q_INIT_RESOURCE(Norvane); }

namespace norvane::ui {

QFont FormFont() {
  QFont Font(QStringLiteral("MS Sans Serif"));
  Font.setStyleHint(QFont::SansSerif);  // the stand-in, where it is missing
  Font.setPointSize(8);
  return Font;
}

void ApplySkin(QApplication& App) {
  LoadResources();
  App.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QFile Sheet(QStringLiteral(":/Skin.qss"));
  // The resource is compiled into the program, so it is always there.
  if (Sheet.open(QIODevice::ReadOnly | QIODevice::Text))
    App.setStyleSheet(QString::fromUtf8(Sheet.readAll()));
  // Under a style sheet a control takes the application's font, not its
  // parent's, so the forms' font would stop at the panels; as the
  // application's font every control keeps it.
  QApplication::setFont(FormFont());
}

}  // namespace norvane::ui
