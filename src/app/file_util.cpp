#include "app/file_util.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace tarkvel {

bool entry_exists(const QString& path) {
  if (path.isEmpty()) {
    return false;
  }
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

QString join_path(const QString& dir, const QString& name) {
  return QDir::toNativeSeparators(QDir(dir).filePath(name));
}

FileResult ensure_dir(const QString& dir) {
  FileResult result{dir, {}};
  if (dir.isEmpty()) {
    return result;
  }
  if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir()) {
    result.error = QStringLiteral("не удалось создать папку %1").arg(QDir::toNativeSeparators(dir));
  }
  return result;
}

FileResult ensure_parent_dir(const QString& file_path) {
  const QString normalized = QDir::fromNativeSeparators(file_path);
  const int slash = normalized.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) {
    return {};
  }
  const QString dir = slash == 0 ? QStringLiteral("/") : normalized.left(slash);
  return ensure_dir(dir);
}

FileResult prepare_file_write(const QString& file_path) {
  FileResult result = ensure_parent_dir(file_path);
  result.path = file_path;
  return result;
}

FileResult write_file_atomically(const QString& path, const QByteArray& bytes) {
  FileResult result = prepare_file_write(path);
  if (!result.ok()) {
    return result;
  }
  QSaveFile file(path);
  file.setDirectWriteFallback(true);
  if (!file.open(QIODevice::WriteOnly)) {
    result.error = file.errorString();
    return result;
  }
  if (file.write(bytes) != bytes.size()) {
    result.error = file.errorString();
    file.cancelWriting();
    return result;
  }
  if (!file.commit()) {
    result.error = file.errorString();
  }
  return result;
}

bool is_valid_utf8(const QByteArray& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const auto* end = p + bytes.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = 0;
    uint32_t cp = 0;
    uint32_t min = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
      min = 0x10000;
    } else {
      return false;
    }
    if (end - p <= extra) {
      return false;
    }
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) {
        return false;
      }
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    p += extra + 1;
  }
  return true;
}

}  // namespace tarkvel
