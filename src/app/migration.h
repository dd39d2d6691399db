// Takes over runtime files (settings file, event log) from the program folder
// and from the folders of earlier releases, once.
#pragma once

#include <QString>
#include <QStringList>

#include "app/file_util.h"

#ifdef Q_OS_UNIX
#include <sys/types.h>

#include <ctime>
#endif

namespace tarkvel {

#ifdef Q_OS_UNIX
// The system calls that give a copy its permission bits and times. Some file
// systems (vfat, exFAT) refuse them; tests put failing ones in their place.
struct FileMetadataCalls {
  int (*set_mode)(int fd, mode_t mode);
  int (*set_times)(int fd, const struct timespec times[2]);
};
FileMetadataCalls& file_metadata_calls();
#endif

// Where runtime files are looked for, in order: the program folder, then each
// legacy application-data folder.
QStringList runtime_file_source_dirs();

// Copies `source` to `target` through a temporary file in the target's folder
// and a rename that replaces an existing target only when `replace` is set.
// The copy keeps the source's access and modification times and permission
// bits, and is always readable and writable by its owner.
FileResult copy_file_keeping_times(const QString& source, const QString& target, bool replace = false);

// When nothing is at `target_dir`/`file_name`, copies the file there from the
// first of `source_dirs` that has it and copies without error. Returns the
// path of the source that was copied, or an empty text.
QString migrate_runtime_file(const QString& file_name, const QString& target_dir,
                             const QStringList& source_dirs);
// The same with runtime_file_source_dirs().
QString migrate_runtime_file(const QString& file_name, const QString& target_dir);

}  // namespace tarkvel
