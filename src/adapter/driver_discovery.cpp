/*
 * Collects the J2534 drivers registered on the system and checks the library path chosen for use.
 * Discovery reads each registry directory in turn and merges entries that name the same library.
 * Validation trims the path, expands home and variable references, makes it absolute and then
 * requires an existing file. Its result holds either the normalized path or an error text.
 */
#include "adapter/driver_discovery.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include "platform/passthru_registry.h"

namespace tarkvel {

std::vector<J2534Device> dedupe_j2534_devices(const std::vector<J2534Device>& devices) {
  std::vector<J2534Device> result;
  QHash<QString, std::size_t> position_of;
  for (const J2534Device& device : devices) {
    // Paths differing only in case count as one library; the stored device keeps its own spelling.
    const QString key = device.dll_path.toLower();
    const auto it = position_of.constFind(key);
    if (it != position_of.constEnd()) {
      // A later duplicate replaces the earlier entry but keeps its place: X, Y, x gives x, Y.
      result[it.value()] = device;
    } else {
      position_of.insert(key, result.size());
      result.push_back(device);
    }
  }
  return result;
}

std::vector<J2534Device> find_j2534_devices(const QStringList& dirs) {
  std::vector<J2534Device> all;
  for (const QString& dir : dirs) {
    const std::vector<J2534Device> found = read_passthru_registry_dir(dir);
    all.insert(all.end(), found.begin(), found.end());
  }
  return dedupe_j2534_devices(all);
}

std::vector<J2534Device> find_j2534_devices() {
  return find_j2534_devices(passthru_registry_dirs());
}

QString j2534_device_label(const J2534Device& device) {
  return device.name + QStringLiteral(" | ") + device.vendor + QStringLiteral(" | ") + device.version;
}

namespace {

bool is_name_start(QChar c) {
  // Limited to ASCII, so a letter of another alphabet ends a $NAME reference.
  return c == QLatin1Char('_') || (c.unicode() < 128 && c.isLetter());
}
bool is_name_char(QChar c) {
  return is_name_start(c) || (c.unicode() < 128 && c.isDigit());
}

// Replaces %NAME%, $NAME and ${NAME} in one pass; a reference to a variable
// that is not set is kept as written.
QString expand_variables(const QString& text) {
  QString out;
  int i = 0;
  const int n = text.size();
  auto value_of = [](const QString& name, QString* value) {
    const QByteArray key = name.toLocal8Bit();
    // A variable that is set but empty counts as found, and its reference is replaced by nothing.
    if (!qEnvironmentVariableIsSet(key.constData())) {
      return false;
    }
    *value = qEnvironmentVariable(key.constData());
    return true;
  };
  while (i < n) {
    const QChar c = text.at(i);
    int end = -1;
    QString name;
    if (c == QLatin1Char('$') && i + 1 < n && text.at(i + 1) == QLatin1Char('{')) {
      const int close = text.indexOf(QLatin1Char('}'), i + 2);
      // Fails both for a missing brace, where the index is -1, and for an empty name, so "${" and
      // "${}" stay as written.
      if (close > i + 2) {
        name = text.mid(i + 2, close - i - 2);
        end = close + 1;
      }
    } else if (c == QLatin1Char('$') && i + 1 < n && is_name_start(text.at(i + 1))) {
      int j = i + 1;
      while (j < n && is_name_char(text.at(j))) {
        ++j;
      }
      name = text.mid(i + 1, j - i - 1);
      end = j;
    } else if (c == QLatin1Char('%')) {
      const int close = text.indexOf(QLatin1Char('%'), i + 1);
      // Likewise leaves "%%" and a lone percent sign alone.
      if (close > i + 1) {
        name = text.mid(i + 1, close - i - 1);
        end = close + 1;
      }
    }
    QString value;
    // An inserted value is not scanned again. When the lookup fails, one character is copied and
    // scanning resumes right after it, so in "%A%B%" with only B set, "%A" is kept and "%B%" is
    // still replaced.
    if (end > 0 && value_of(name, &value)) {
      out += value;
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

QString expand_home(const QString& path) {
  if (path == QLatin1String("~")) {
    return QDir::homePath();
  }
  if (path.startsWith(QLatin1String("~/"))) {
    // Dropping only the tilde keeps the slash as separator. A form such as "~name/x" is not
    // expanded.
    return QDir::homePath() + path.mid(1);
  }
  return path;
}

}  // namespace

QString normalize_j2534_dll_path(const QString& path) {
  // Home is expanded first, so a tilde that comes out of a variable's value stays literal.
  const QString expanded = expand_variables(expand_home(path));
  // Stops here because resolving an empty path would yield the current directory.
  if (expanded.isEmpty()) {
    return expanded;
  }
  return QDir::cleanPath(QDir::current().absoluteFilePath(expanded));
}

DllPathCheck validate_j2534_dll_path(const std::optional<QString>& dll_path) {
  const QString text = dll_path.value_or(QString()).trimmed();
  if (text.isEmpty()) {
    return {std::nullopt, QStringLiteral("Не выбрано устройство J2534.")};
  }
  const QString normalized = normalize_j2534_dll_path(text);
  const QFileInfo info(normalized);
  // The path can be empty even though the text was not, when it consists of a variable with an
  // empty value. A directory is refused as well.
  if (normalized.isEmpty() || !info.isFile()) {
    return {std::nullopt, QStringLiteral("DLL J2534 не найдена по пути: ") + normalized};
  }
  return {normalized, QString()};
}

}  // namespace tarkvel
