// Shared by the fuzz targets: the input as the content of a file that the
// program's own reader then opens, in a folder of memory when there is one.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace tarkvel::fuzz {

inline QString scratch_folder() {
  static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                     ? QStringLiteral("/dev/shm/tarkvel-fuzz-XXXXXX")
                                     : QDir::tempPath() + QStringLiteral("/tarkvel-fuzz-XXXXXX"));
  return dir.path();
}

// Writes the bytes as `name` in the scratch folder (removing what a reader
// left beside it) and returns its path.
inline QString as_file(const QString& name, const uint8_t* data, std::size_t size) {
  QDir folder(scratch_folder());
  for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    folder.remove(entry);
  }
  const QString path = folder.filePath(name);
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  return path;
}

}  // namespace tarkvel::fuzz
