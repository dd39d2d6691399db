// The Linux stand-in for the registry keys of installed PassThru drivers: each
// "key" is a folder, each `*.json` file in it one driver entry.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "app/records.h"

namespace tarkvel {

// The folders read, in order: TARKVEL_PASSTHRU_DIRS (colon-separated) when it
// is set and not empty, else /etc/passthru and ~/.passthru.
QStringList passthru_registry_dirs();

// The drivers described in one folder, its files taken in name order. A file
// that is not a JSON object, or lacks the name or the library, is skipped; a
// missing folder gives no entries.
std::vector<J2534Device> read_passthru_registry_dir(const QString& dir);

}  // namespace tarkvel
