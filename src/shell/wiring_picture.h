// The bridge wiring pictures delivered beside the program.
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

namespace tarkvel {

// Looked up in this order in the program's folder.
extern const QStringList WIRING_PICTURE_NAMES;

// The first of the names that exists in `dir`; empty when none does.
QString find_wiring_picture(const QString& dir);

// A picture larger than this is refused before it is decoded.
constexpr qint64 MAX_WIRING_PICTURE_PIXELS = 100LL * 1000 * 1000;

// The picture at `path`; a null one when the path is empty, names no image,
// or an image too large to decode safely.
QPixmap load_wiring_picture(const QString& path);

}  // namespace tarkvel
