#include "app/config_file.h"

#include <QFile>
#include <algorithm>
#include <optional>

#include "app/json_read.h"

namespace tarkvel {

namespace {

// Keeps an unusable settings file under its backup name. `bytes` are its
// contents when it could be read.
FileResult keep_bad_file(const QString& config_path, const std::optional<QByteArray>& bytes) {
  const QString backup = config_backup_path(config_path);
  if (bytes) {
    return write_file_atomically(backup, *bytes);
  }
  // A file that cannot be read cannot be copied; moving it still keeps it
  // from being overwritten by the next save.
  FileResult result{backup, {}, {}};
  if (entry_exists(backup) && !QFile::remove(backup)) {
    result.error = QStringLiteral("не удалось удалить %1").arg(backup);
  } else if (!QFile::rename(config_path, backup)) {
    result.error = QStringLiteral("не удалось переименовать %1 в %2").arg(config_path, backup);
  } else {
    result.warning = sync_folder_of(backup);
  }
  return result;
}

// Up to `limit` bytes of `file` from where it stands, fewer at its end or at
// an error (file.error() says which).
QByteArray read_at_most(QFile& file, int64_t limit) {
  QByteArray bytes;
  char buffer[64 * 1024];
  while (bytes.size() < limit) {
    const qint64 n = file.read(buffer, std::min<int64_t>(sizeof buffer, limit - bytes.size()));
    if (n <= 0) {
      break;
    }
    bytes.append(buffer, static_cast<int>(n));
  }
  return bytes;
}

ConfigLoadResult parse_config_bytes(const QByteArray& bytes) {
  ConfigLoadResult result;
  // nlohmann accepts a byte-order mark; a settings file must not have one.
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    result.problem = ConfigProblem::ByteOrderMark;
    return result;
  }
  if (!is_valid_utf8(bytes)) {
    result.problem = ConfigProblem::NotUtf8;
    return result;
  }
  nlohmann::ordered_json parsed =
      parse_json_limited(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  if (parsed.is_discarded()) {
    result.problem = ConfigProblem::InvalidJson;
    return result;
  }
  if (!parsed.is_object()) {
    result.problem = ConfigProblem::NotObject;
    return result;
  }
  result.config = std::move(parsed);
  return result;
}

}  // namespace

QString config_backup_path(const QString& config_path) {
  return config_path + QStringLiteral(".bad");
}

ConfigLoadResult load_config(const QString& config_path) {
  if (!entry_exists(config_path)) {
    return {};
  }
  ConfigLoadResult result;
  QFile file(config_path);
  QByteArray bytes;
  // Only a regular file is read: a pipe or a device could block or never end.
  const FileResult opened = open_regular_file(file, QIODevice::ReadOnly);
  bool read = false;
  if (!opened.ok()) {
    result.problem = ConfigProblem::Unreadable;
    result.detail = opened.error;
  } else if (const qint64 size = file.size(); size > CONFIG_MAX_BYTES) {
    result.problem = ConfigProblem::TooLarge;
  } else {
    // The size is only what the file says: a link to a procfs file, or some
    // FUSE files, say 0 and read on without end.
    bytes = read_at_most(file, CONFIG_MAX_BYTES + 1);
    if (file.error() != QFileDevice::NoError) {
      result.problem = ConfigProblem::Unreadable;
      result.detail = file.errorString();
    } else if (bytes.size() > CONFIG_MAX_BYTES) {
      bytes.clear();
      result.problem = ConfigProblem::TooLarge;
    } else if (bytes.size() < size) {
      // What was not read is no part of the content.
      result.problem = ConfigProblem::Unreadable;
      result.detail = QStringLiteral("прочитано %1 из %2 байт").arg(bytes.size()).arg(size);
    } else {
      read = true;
      result = parse_config_bytes(bytes);
    }
  }
  file.close();
  if (result.problem != ConfigProblem::None) {
    const FileResult kept =
        keep_bad_file(config_path, read ? std::optional<QByteArray>(bytes) : std::nullopt);
    result.backup_path = kept.path;
    result.backup_error = kept.error;
    result.backup_warning = kept.warning;
    result.backup_moved = !read;
  }
  return result;
}

bool config_may_be_replaced(const ConfigLoadResult& result) {
  return result.problem == ConfigProblem::None || result.backup_error.isEmpty();
}

QString config_problem_message(const ConfigLoadResult& result) {
  QString reason;
  switch (result.problem) {
    case ConfigProblem::None:
      return {};
    case ConfigProblem::Unreadable:
      reason = QStringLiteral("ошибка чтения: %1").arg(result.detail);
      break;
    case ConfigProblem::TooLarge:
      reason = QStringLiteral("больше %1 МиБ").arg(CONFIG_MAX_BYTES / (1024 * 1024));
      break;
    case ConfigProblem::NotUtf8:
      reason = QStringLiteral("не UTF-8");
      break;
    case ConfigProblem::ByteOrderMark:
      reason = QStringLiteral("метка порядка байтов в начале");
      break;
    case ConfigProblem::InvalidJson:
      reason = QStringLiteral("неверный JSON");
      break;
    case ConfigProblem::NotObject:
      reason = QStringLiteral("нет JSON-объекта");
      break;
  }
  if (config_may_be_replaced(result)) {
    // Says what was done: a file that was not read was renamed, not copied.
    const QString kept =
        result.backup_moved ? QStringLiteral("Файл переименован: ") : QStringLiteral("Копия сохранена: ");
    return QStringLiteral("Файл настроек не прочитан (%1), используются настройки по умолчанию. %2%3")
        .arg(reason, kept, result.backup_path);
  }
  return QStringLiteral(
             "Файл настроек не прочитан (%1), используются настройки по умолчанию. Копию %2 сохранить не "
             "удалось (%3), поэтому файл оставлен как есть: в этом запуске настройки не сохраняются.")
      .arg(reason, result.backup_path, result.backup_error);
}

QByteArray serialize_config(const nlohmann::ordered_json& data) {
  const std::string text = data.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
  return QByteArray(text.data(), static_cast<int>(text.size()));
}

FileResult save_config(const QString& config_path, const nlohmann::ordered_json& data) {
  return write_file_atomically(config_path, serialize_config(data));
}

}  // namespace tarkvel
