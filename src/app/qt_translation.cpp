/*
 * Loads the Russian catalogue first and installs it only on success; either step failing ends in a
 * null return.
 */
#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace tarkvel {

QTranslator* install_qt_translation(QCoreApplication& app, const QString& folder) {
  // The window is Russian whatever the system's language.
  auto* translator = new QTranslator(&app);
  if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                        QStringLiteral("_"), folder) ||
      !QCoreApplication::installTranslator(translator)) {
    // Deleting it also removes it from the app's children, so failed calls don't pile up.
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace tarkvel
