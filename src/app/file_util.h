// Small file-system helpers shared by the settings file, the theme assets,
// the migration of runtime files and the event log.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace tarkvel {

// Outcome of a file-system step. `path` is the file or folder the step worked
// on; `error` is empty on success and otherwise says what went wrong.
struct FileResult {
  QString path;
  QString error;
  // Done, but the folder that took the new file by a rename could not be
  // synced, so a power loss may still bring back the older file or none: an
  // event-log line, never a failed write.
  QString warning;

  bool ok() const { return error.isEmpty(); }
};

// True when anything (file, folder, even a dangling link) is at `path`.
bool entry_exists(const QString& path);

// `dir` joined with `name` in the platform's separators.
QString join_path(const QString& dir, const QString& name);

// Creates `dir` with every missing parent; an existing folder is no error.
FileResult ensure_dir(const QString& dir);

// Creates the folder that holds `file_path`. A bare file name has no folder
// part and nothing is done.
FileResult ensure_parent_dir(const QString& file_path);

// ensure_parent_dir, with `path` set to `file_path`: the first step of every
// file write.
FileResult prepare_file_write(const QString& file_path);

// Replaces the file at `path` with `bytes` through a temporary file in its
// folder and a rename, taken only once every byte is written and synced: on any
// failure the earlier file stays byte for byte. A folder that takes no new file
// is an error, never a reason to write the file in place. The folder is synced
// after the rename (`warning` when that fails).
FileResult write_file_atomically(const QString& path, const QByteArray& bytes);

// Writes all of `bytes` to the open, unbuffered `file` at its position. Empty
// on success, else the system's reason (a short write is retried, so a full
// disk reports ENOSPC, not a count). `written`, when given, receives how many
// of the bytes went in.
QString write_all(QFileDevice& file, const QByteArray& bytes, int64_t* written = nullptr);

// Hands what was written to `file` to the disk. Empty on success, else the
// system's reason: some file systems report a full disk only here.
QString sync_file(QFileDevice& file);

// Syncs the folder that holds the file at `path` (the folder of its final
// target when it is a link) after a rename put the file there: POSIX makes a
// rename durable only with its folder. Empty on success or where the folder
// cannot be synced at all, else the text of FileResult::warning.
QString sync_folder_of(const QString& path);

// Tests' stand-in for a folder's sync: while set, it is called with the folder
// instead of syncing it and returns 0 or the errno of a failed sync.
void set_folder_sync_for_tests(std::function<int(const QString& folder)> sync);

// Tests' stand-in for a disk that fills up, where no small file system can be
// mounted: while set, write_all takes this many more bytes in all and then
// fails with ENOSPC, as a full disk does. Nothing lifts the limit.
void set_disk_space_for_tests(std::optional<int64_t> bytes);

// Opens `file` (at its fileName()) with `mode`, as QFile::open would (writing
// creates the file), but only when it is a regular file: a FIFO or a device is
// refused without waiting on it, so the open itself never blocks.
FileResult open_regular_file(QFile& file, QIODevice::OpenMode mode);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(const QByteArray& bytes);

}  // namespace tarkvel
