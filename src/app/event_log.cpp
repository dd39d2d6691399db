#include "app/event_log.h"

#include <QFile>

namespace tarkvel {

QString event_log_text(const QVariant& message) {
  if (!message.isValid() || (message.userType() == QMetaType::Bool && !message.toBool())) {
    return QStringLiteral("Отмена");
  }
  return message.toString();
}

QString format_event_log_line(const QDateTime& time, const QString& text) {
  return QStringLiteral("[%1] %2").arg(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), text);
}

FileResult append_event_log_line(const QString& log_path, const QString& line) {
  FileResult result = prepare_file_write(log_path);
  if (!result.ok()) {
    return result;
  }
  QFile file(log_path);
  // Text mode writes the platform's line end.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
    result.error = file.errorString();
    return result;
  }
  const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    result.error = file.errorString();
  }
  file.close();
  return result;
}

}  // namespace tarkvel
