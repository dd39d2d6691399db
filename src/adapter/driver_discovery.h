// Finding installed PassThru drivers and checking a driver library path.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/records.h"

namespace tarkvel {

// Joins the entries of `dirs` in order and keeps one record per library path,
// compared without letter case: the first record fixes the position, a later
// one with the same path replaces it there.
std::vector<J2534Device> dedupe_j2534_devices(const std::vector<J2534Device>& devices);

// The drivers of the given registry folders, de-duplicated.
std::vector<J2534Device> find_j2534_devices(const QStringList& dirs);
// The drivers of the folders of `passthru_registry_dirs()`.
std::vector<J2534Device> find_j2534_devices();

// Text of one adapter selector item: name, vendor and version joined by " | ".
QString j2534_device_label(const J2534Device& device);

// A leading "~" becomes the home folder; %NAME%, $NAME and ${NAME} become the
// variable's value (an unknown variable stays as written); the result is made
// absolute against the current folder and cleaned of repeated separators,
// "." and "..".
QString normalize_j2534_dll_path(const QString& path);

// The result of the path check: the path to load, or the status text.
struct DllPathCheck {
  std::optional<QString> path;
  QString error_text;
};

DllPathCheck validate_j2534_dll_path(const std::optional<QString>& dll_path);

}  // namespace tarkvel
