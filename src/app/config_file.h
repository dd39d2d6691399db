// The settings file: one JSON object, read once at start-up and rewritten
// whole from the settings map on every change.
#pragma once

#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "app/file_util.h"

namespace tarkvel {

// Why a settings file could not be used.
enum class ConfigProblem {
  None,           // read, or no file at all
  Unreadable,     // opening or reading failed, or fewer bytes read than it holds
  TooLarge,       // larger than CONFIG_MAX_BYTES, by its size or by what it reads
  NotUtf8,        // bytes that are not UTF-8
  ByteOrderMark,  // starts with a UTF-8 byte-order mark
  InvalidJson,    // empty, or a syntax error
  NotObject,      // valid JSON, but no object at the top level
};

// No settings file comes near this; a larger one is no settings file, and
// reading it whole could exhaust memory or, past 2 GiB, read as nothing.
inline constexpr int64_t CONFIG_MAX_BYTES = 64LL * 1024 * 1024;

// Outcome of load_config.
struct ConfigLoadResult {
  nlohmann::ordered_json config = nlohmann::ordered_json::object();
  ConfigProblem problem = ConfigProblem::None;
  QString detail;  // the reader's own description of the problem
  // A file that could not be used is kept under backup_path; backup_error
  // says why keeping it failed.
  QString backup_path;
  QString backup_error;
  QString backup_warning;  // kept, but its folder not synced (FileResult::warning)
  // The file itself was renamed to backup_path, not copied (it was not read).
  bool backup_moved = false;
};

// The name under which an unusable settings file is kept.
QString config_backup_path(const QString& config_path);

// Reads the settings map. A missing file is simply empty settings; a file
// that cannot be used also reads as empty settings and is first copied (or,
// when it cannot be read, moved) to config_backup_path, replacing an older one.
ConfigLoadResult load_config(const QString& config_path);

// False when the file could not be used and could not be kept either: then
// nothing may replace it in this run, or one typo would cost every setting.
bool config_may_be_replaced(const ConfigLoadResult& result);

// The event-log line that reports an unusable settings file; empty when the
// file was fine or missing.
QString config_problem_message(const ConfigLoadResult& result);

// The bytes save_config writes: indent 2, ASCII only (\uXXXX escapes, lower
// case, surrogate pairs), keys in map order, no line end after the last brace.
QByteArray serialize_config(const nlohmann::ordered_json& data);

// Writes the whole map atomically, creating the folder when needed.
FileResult save_config(const QString& config_path, const nlohmann::ordered_json& data);

}  // namespace tarkvel
