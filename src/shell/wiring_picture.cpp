/*
 * Finds the first wiring picture present in a folder and loads it, with an empty path or null
 * pixmap standing for failure, so the two calls can be chained.
 */
#include "shell/wiring_picture.h"

#include <QImageReader>

#include "app/file_util.h"

namespace tarkvel {

const QStringList WIRING_PICTURE_NAMES = {QStringLiteral("Схема подключения Bridge.png"),
                                          QStringLiteral("Схема подключения Launch Moxtrel ECU.png")};

QString find_wiring_picture(const QString& dir) {
  for (const QString& name : WIRING_PICTURE_NAMES) {
    const QString candidate = join_path(dir, name);
    if (entry_exists(candidate)) {
      return candidate;
    }
  }
  return {};
}

QPixmap load_wiring_picture(const QString& path) {
  if (path.isEmpty()) {
    return {};
  }
  QImageReader reader(path);
  const QSize size = reader.size();
  // The product is widened first: 50000 by 50000 would overflow int. An unreadable size is also
  // refused.
  if (!size.isValid() || size.isEmpty() ||
      static_cast<qint64>(size.width()) * size.height() > MAX_WIRING_PICTURE_PIXELS) {
    return {};
  }
  return QPixmap::fromImage(reader.read());
}

}  // namespace tarkvel
