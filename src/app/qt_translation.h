// Qt's own Russian texts for the parts of its dialogs that this program does
// not name itself: standard buttons ("OK", "Cancel", "Save"...) and the file
// dialogs.
#pragma once

#include <QLibraryInfo>
#include <QString>

class QCoreApplication;
class QTranslator;

namespace tarkvel {

// Installs the "qtbase" Russian catalogue of `folder` on `app`. Gives the
// installed translator (owned by `app`), or nothing when the catalogue cannot
// be read: Qt's texts then stay English.
QTranslator* install_qt_translation(
    QCoreApplication& app, const QString& folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath));

}  // namespace tarkvel
