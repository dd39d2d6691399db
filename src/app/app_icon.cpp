#include "app/app_icon.h"

#include <QFileInfo>
#include <QImageReader>

#include "app/file_util.h"

namespace tarkvel {

std::optional<QIcon> load_app_icon(const QString& program_dir) {
  const QString path = join_path(program_dir, APP_ICON_NAME);
  if (!QFileInfo(path).isFile()) {
    return std::nullopt;
  }
  // QIcon reads lazily and would accept any file; make sure an image is there.
  QImageReader reader(path);
  if (reader.read().isNull()) {
    return std::nullopt;
  }
  QIcon icon(path);
  if (icon.isNull()) {
    return std::nullopt;
  }
  return icon;
}

}  // namespace tarkvel
