#include "app/file_util.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <atomic>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>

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
  FileResult result{dir, {}, {}};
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

namespace {

// Bytes the stand-in disk still takes; negative while there is none.
std::atomic<int64_t> disk_space_for_tests{-1};

}  // namespace

void set_disk_space_for_tests(std::optional<int64_t> bytes) {
  disk_space_for_tests = bytes ? std::max<int64_t>(*bytes, 0) : -1;
}

QString write_all(QFileDevice& file, const QByteArray& bytes, int64_t* written) {
  const char* data = bytes.constData();
  int64_t left = bytes.size();
  bool disk_full = false;
  const int64_t space = disk_space_for_tests.load();
  if (space >= 0) {
    disk_full = left > space;
    left = std::min(left, space);
    disk_space_for_tests = space - left;
  }
  QString error;
#ifdef Q_OS_UNIX
  const int fd = file.handle();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // A regular file takes at least one byte or says why; nothing and no
      // reason can only be a full disk.
      error = qt_error_string(n < 0 ? errno : ENOSPC);
      break;
    }
    data += n;
    left -= n;
  }
#else
  const qint64 n = file.write(data, left);
  if (n != left || !file.flush()) {
    error = file.errorString();
  }
  data += std::max<qint64>(n, 0);
#endif
  if (error.isEmpty() && disk_full) {
    error = qt_error_string(ENOSPC);
  }
  if (written != nullptr) {
    *written = data - bytes.constData();
  }
  return error;
}

QString sync_file(QFileDevice& file) {
#ifdef Q_OS_UNIX
  // EINVAL: a file that cannot be synced (not the case of a file on a disk).
  if (::fsync(file.handle()) != 0 && errno != EINVAL) {
    return qt_error_string(errno);
  }
  return {};
#else
  return file.flush() ? QString() : file.errorString();
#endif
}

namespace {

std::function<int(const QString&)>& folder_sync_for_tests() {
  static std::function<int(const QString&)> sync;
  return sync;
}

}  // namespace

void set_folder_sync_for_tests(std::function<int(const QString& folder)> sync) {
  folder_sync_for_tests() = std::move(sync);
}

QString sync_folder_of(const QString& path) {
  const QString target = QFileInfo(path).canonicalFilePath();
  const QString folder = QFileInfo(target.isEmpty() ? path : target).absolutePath();
  int error = 0;
  if (folder_sync_for_tests()) {
    error = folder_sync_for_tests()(folder);
  } else {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
      error = errno;
    }
    if (fd >= 0) {
      ::close(fd);
    }
#endif
  }
  // EINVAL: a file system whose folders cannot be synced at all.
  if (error == 0 || error == EINVAL) {
    return {};
  }
  return QStringLiteral("Файл %1 записан, но его папку не удалось записать на диск: %2")
      .arg(QDir::toNativeSeparators(path), qt_error_string(error));
}

FileResult write_file_atomically(const QString& path, const QByteArray& bytes) {
  FileResult result = prepare_file_write(path);
  if (!result.ok()) {
    return result;
  }
  QSaveFile file(path);
  // Writing in place would cut the earlier file the moment it is opened, and
  // leave it cut when the disk is full.
  file.setDirectWriteFallback(false);
  // Unbuffered: every byte goes through write_all, whose failures are seen;
  // a buffer flushed by commit() fails unnoticed and the rename goes ahead.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    result.error = file.errorString();
    return result;
  }
  result.error = write_all(file, bytes);
  if (result.ok()) {
    result.error = sync_file(file);
  }
  if (!result.ok()) {
    file.cancelWriting();  // the temporary file goes with `file`
    return result;
  }
  if (!file.commit()) {
    result.error = file.errorString();
  } else {
    result.warning = sync_folder_of(path);
  }
  return result;
}

FileResult open_regular_file(QFile& file, QIODevice::OpenMode mode) {
  FileResult result{file.fileName(), {}, {}};
  const QString not_regular = QStringLiteral("не обычный файл: %1").arg(file.fileName());
#ifdef Q_OS_UNIX
  // Looked at first, so a device is not even opened; then opened without
  // blocking (a FIFO without a peer would wait for one) and looked at again
  // through the descriptor, in case something else was put there meanwhile.
  const QByteArray path = QFile::encodeName(file.fileName());
  struct stat st {};
  if (::stat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
    result.error = not_regular;
    return result;
  }
  int flags = O_CLOEXEC | O_NONBLOCK;
  if (mode & QIODevice::WriteOnly) {
    flags |= O_CREAT | ((mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY);
    if (mode & QIODevice::Append) {
      flags |= O_APPEND;
    } else if (!(mode & QIODevice::ReadOnly) || (mode & QIODevice::Truncate)) {
      flags |= O_TRUNC;  // as QFile does
    }
  } else {
    flags |= O_RDONLY;
  }
  const int fd = ::open(path.constData(), flags, 0666);
  if (fd < 0) {
    result.error = qt_error_string(errno);
    return result;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result.error = not_regular;
    ::close(fd);
    return result;
  }
  // A regular file never blocks; later reads and writes behave as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
    result.error = file.errorString();
    ::close(fd);
  }
#else
  const QFileInfo info(file.fileName());
  if (info.exists() && !info.isFile()) {
    result.error = not_regular;
  } else if (!file.open(mode)) {
    result.error = file.errorString();
  }
#endif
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
