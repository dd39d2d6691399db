/*
 * Works out folder paths from the environment and the running executable. The current and the
 * legacy data folders share one base, so a changed LOCALAPPDATA moves both. Only get_app_data_dir
 * creates anything.
 */
#include "app/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/constants.h"

namespace tarkvel {

QString get_app_install_dir() {
  if (QCoreApplication::instance() != nullptr) {
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
  }
  // Before the application object exists (or without one, as in tools).
  const QFileInfo exe(QStringLiteral("/proc/self/exe"));
  // The canonical path follows the /proc link to the real executable: /opt/app/tool gives
  // /opt/app, where the link's own folder would be /proc/self.
  return QDir::toNativeSeparators(QFileInfo(exe.canonicalFilePath()).absolutePath());
}

QString get_local_app_data_base() {
  const QString local = qEnvironmentVariable("LOCALAPPDATA");
  if (!local.isEmpty()) {
    return QDir::toNativeSeparators(local);
  }
  // XDG says a relative XDG_DATA_HOME is to be ignored.
  const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) {
    return QDir::toNativeSeparators(xdg);
  }
  return join_path(join_path(QDir::homePath(), QStringLiteral(".local")), QStringLiteral("share"));
}

FileResult get_app_data_dir() {
  // The caller must check ok(), since a path comes back even on failure.
  return ensure_dir(join_path(get_local_app_data_base(), APP_DATA_DIR_NAME));
}

QStringList get_legacy_app_data_dirs() {
  const QString base = get_local_app_data_base();
  QStringList dirs;
  for (const QString& name : LEGACY_APP_DATA_DIR_NAMES) {
    dirs << join_path(base, name);
  }
  return dirs;
}

}  // namespace tarkvel
