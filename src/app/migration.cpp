#include "app/migration.h"

#include <QFile>
#include <QRandomGenerator>

#include "app/folders.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#endif

namespace tarkvel {

namespace {

// Times and permission bits of a file, taken before it is read (reading it
// may move its access time).
struct SourceMetadata {
#ifdef Q_OS_UNIX
  struct stat st {};
#else
  QDateTime accessed;
  QDateTime modified;
  QFileDevice::Permissions permissions;
#endif
};

// The reason of a failed step, as the system gives it. Empty on success.
QString read_metadata(QFile& in, SourceMetadata& meta) {
#ifdef Q_OS_UNIX
  return ::fstat(in.handle(), &meta.st) == 0 ? QString() : qt_error_string(errno);
#else
  meta.accessed = in.fileTime(QFileDevice::FileAccessTime);
  meta.modified = in.fileTime(QFileDevice::FileModificationTime);
  meta.permissions = in.permissions();
  return {};
#endif
}

// Gives `out` the source's times and permission bits, plus owner read and
// write. Called after the last write to `out`. Empty on success, else why not.
QString apply_metadata(const SourceMetadata& meta, QFile& out) {
#ifdef Q_OS_UNIX
  const FileMetadataCalls& calls = file_metadata_calls();
  if (calls.set_mode(out.handle(), (meta.st.st_mode & 0777) | S_IRUSR | S_IWUSR) != 0) {
    return qt_error_string(errno);
  }
  const struct timespec times[2] = {meta.st.st_atim, meta.st.st_mtim};
  return calls.set_times(out.handle(), times) == 0 ? QString() : qt_error_string(errno);
#else
  if (!out.setPermissions(meta.permissions | QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      !out.setFileTime(meta.accessed, QFileDevice::FileAccessTime) ||
      !out.setFileTime(meta.modified, QFileDevice::FileModificationTime)) {
    return out.errorString();
  }
  return {};
#endif
}

}  // namespace

#ifdef Q_OS_UNIX
FileMetadataCalls& file_metadata_calls() {
  static FileMetadataCalls calls{::fchmod, ::futimens};
  return calls;
}
#endif

QStringList runtime_file_source_dirs() {
  QStringList dirs{get_app_install_dir()};
  dirs << get_legacy_app_data_dirs();
  return dirs;
}

FileResult copy_file_keeping_times(const QString& source, const QString& target, bool replace) {
  FileResult result{target, {}, {}};
  QFile in(source);
  SourceMetadata meta;
  const FileResult opened = open_regular_file(in, QIODevice::ReadOnly);
  if (!opened.ok()) {
    result.error = opened.error;
    return result;
  }
  if (const QString error = read_metadata(in, meta); !error.isEmpty()) {
    result.error = error;
    return result;
  }
  const QString temp_path =
      target +
      QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
  QFile out(temp_path);
  // Unbuffered, so each write's failure is seen where it happens.
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
    result.error = out.errorString();
    return result;
  }
  QString error;
  while (error.isEmpty() && !in.atEnd()) {
    const QByteArray chunk = in.read(1 << 16);
    error = chunk.isEmpty() ? in.errorString() : write_all(out, chunk);
  }
  if (error.isEmpty() && in.error() != QFileDevice::NoError) {
    error = in.errorString();
  }
  if (error.isEmpty()) {
    error = sync_file(out);
  }
  // Metadata last: no write may follow it, or the times would change again.
  if (error.isEmpty()) {
    error = apply_metadata(meta, out);
  }
  out.close();
  if (error.isEmpty() && out.error() != QFileDevice::NoError) {
    error = out.errorString();
  }
  if (!error.isEmpty()) {
    result.error = error;
    QFile::remove(temp_path);
    return result;
  }
  // QFile::rename never replaces an existing file; rename(2) replaces it in one step.
#ifdef Q_OS_UNIX
  const bool renamed =
      replace ? ::rename(QFile::encodeName(temp_path).constData(), QFile::encodeName(target).constData()) == 0
              : QFile::rename(temp_path, target);
#else
  const bool renamed =
      (!replace || !QFile::exists(target) || QFile::remove(target)) && QFile::rename(temp_path, target);
#endif
  if (!renamed) {
    result.error = QStringLiteral("не удалось переименовать %1 в %2").arg(temp_path, target);
    QFile::remove(temp_path);
  } else {
    result.warning = sync_folder_of(target);
  }
  return result;
}

QString migrate_runtime_file(const QString& file_name, const QString& target_dir,
                             const QStringList& source_dirs) {
  const QString target = join_path(target_dir, file_name);
  if (entry_exists(target)) {
    return {};
  }
  for (const QString& dir : source_dirs) {
    const QString candidate = join_path(dir, file_name);
    if (!entry_exists(candidate)) {
      continue;
    }
    if (!ensure_parent_dir(target).ok()) {
      continue;
    }
    if (copy_file_keeping_times(candidate, target).ok()) {
      return candidate;
    }
  }
  return {};
}

QString migrate_runtime_file(const QString& file_name, const QString& target_dir) {
  return migrate_runtime_file(file_name, target_dir, runtime_file_source_dirs());
}

}  // namespace tarkvel
