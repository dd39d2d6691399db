// Folders whose writes fail as on a full disk or as in a folder the user may
// not write, for the tests of every writer that must leave the earlier file
// as it was.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>

#include <cerrno>
#include <cstring>

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "app/file_util.h"

namespace tarkvel::test {

enum class Trouble {
  SmallFileSystem,    // a 16 KiB tmpfs filled up (needs the right to mount)
  DiskSpaceRunsOut,   // the writers' stand-in disk takes a few bytes, then no more
  FolderNotWritable,  // the folder takes no new file; the files in it stay writable
};

inline const char* trouble_name(Trouble trouble) {
  switch (trouble) {
    case Trouble::SmallFileSystem:
      return "full 16 KiB file system";
    case Trouble::DiskSpaceRunsOut:
      return "disk space runs out";
    case Trouble::FolderNotWritable:
      return "folder not writable";
  }
  return "";
}

// Lifts the writers' stand-in disk limit when it goes, whatever a test set.
struct DiskSpaceLifted {
  DiskSpaceLifted() = default;
  ~DiskSpaceLifted() { set_disk_space_for_tests(std::nullopt); }
  DiskSpaceLifted(const DiskSpaceLifted&) = delete;
  DiskSpaceLifted& operator=(const DiskSpaceLifted&) = delete;
};

// Every file under `dir` (relative name, bytes), but the filler of a full disk.
inline QMap<QString, QByteArray> files_under(const QString& dir) {
  QMap<QString, QByteArray> files;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString name = QDir(dir).relativeFilePath(path);
    if (name != QStringLiteral("filler")) {
      QFile file(path);
      files.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
  }
  return files;
}

// Makes `dir` (which it creates) a folder with the trouble. The earlier files
// go in first; begin() then brings the trouble on and end() takes it away
// again before the checks.
class WriteTrouble {
 public:
  WriteTrouble(Trouble trouble, const QString& dir) : trouble_(trouble), dir_(dir) {
    QDir().mkpath(dir_);
    if (trouble_ == Trouble::SmallFileSystem) {
      if (::mount("tmpfs", QFile::encodeName(dir_).constData(), "tmpfs", 0, "size=16k") != 0) {
        unavailable_ = QStringLiteral("no tmpfs may be mounted here: ") + std::strerror(errno);
      } else {
        mounted_ = true;
      }
    }
    // Root writes into any folder: without the override, the bits hold for it too.
    if (trouble_ == Trouble::FolderNotWritable && ::geteuid() == 0 &&
        !(set_dac_override(false) && set_dac_override(true))) {
      unavailable_ = QStringLiteral("root cannot give up its override of permissions here");
    }
  }
  ~WriteTrouble() {
    end();
    if (mounted_) {
      ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
    }
  }
  WriteTrouble(const WriteTrouble&) = delete;
  WriteTrouble& operator=(const WriteTrouble&) = delete;

  // Not empty: the trouble cannot be made here, and why.
  const QString& unavailable() const { return unavailable_; }

  void begin() {
    switch (trouble_) {
      case Trouble::SmallFileSystem: {
        // Every free block taken.
        QFile filler(dir_ + "/filler");
        if (filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
          const QByteArray block(1024, 'f');
          while (filler.write(block) > 0) {
          }
        }
        break;
      }
      case Trouble::DiskSpaceRunsOut:
        set_disk_space_for_tests(100);
        break;
      case Trouble::FolderNotWritable:
        set_folders_writable(false);
        dac_dropped_ = ::geteuid() == 0 && set_dac_override(false);
        break;
    }
    begun_ = true;
  }

  void end() {
    if (!begun_) {
      return;
    }
    begun_ = false;
    switch (trouble_) {
      case Trouble::SmallFileSystem:
        break;
      case Trouble::DiskSpaceRunsOut:
        set_disk_space_for_tests(std::nullopt);
        break;
      case Trouble::FolderNotWritable:
        if (dac_dropped_) {
          set_dac_override(true);
          dac_dropped_ = false;
        }
        set_folders_writable(true);
        break;
    }
  }

 private:
  void set_folders_writable(bool writable) {
    QDirIterator it(dir_, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList dirs{dir_};
    while (it.hasNext()) {
      dirs << it.next();
    }
    for (const QString& each : dirs) {
      ::chmod(QFile::encodeName(each).constData(), writable ? 0755 : 0555);
    }
  }

  // Takes CAP_DAC_OVERRIDE out of (or back into) this thread's effective set.
  static bool set_dac_override(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
      return false;
    }
    const unsigned bit = 1u << CAP_DAC_OVERRIDE;
    if (on) {
      data[0].effective |= bit & data[0].permitted;
    } else {
      data[0].effective &= ~bit;
    }
    return ::syscall(SYS_capset, &header, data) == 0;
  }

  Trouble trouble_;
  QString dir_;
  QString unavailable_;
  bool mounted_ = false;
  bool begun_ = false;
  bool dac_dropped_ = false;
};

}  // namespace tarkvel::test
