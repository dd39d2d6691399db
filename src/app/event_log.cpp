/*
 * Turns an event into text, stamps it and appends it to the log; the three steps are separate
 * calls, and the append adds the line end itself.
 */
#include "app/event_log.h"

#include <QFile>
#include <QLocale>

namespace tarkvel {

QString event_log_text(const QVariant& message) {
  // The type is checked before toBool because other values convert to false too: the number 0 must
  // be logged as "0", not as a cancel.
  if (!message.isValid() || (message.userType() == QMetaType::Bool && !message.toBool())) {
    return QStringLiteral("Отмена");
  }
  return message.toString();
}

QString format_event_log_line(const QDateTime& time, const QString& text) {
  // QDateTime::toString writes the system locale's digits; the stamp's form is fixed.
  return QStringLiteral("[%1] %2").arg(QLocale::c().toString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                       text);
}

FileResult append_event_log_line(const QString& log_path, const QString& line) {
  FileResult result = prepare_file_write(log_path);
  if (!result.ok()) {
    return result;
  }
  QFile file(log_path);
  // Text mode writes the platform's line end.
  const FileResult opened =
      open_regular_file(file, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
  if (!opened.ok()) {
    result.error = opened.error;
    return result;
  }
  const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
  // The write is buffered, so a full disk may show only at the flush.
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    result.error = file.errorString();
  }
  file.close();
  return result;
}

}  // namespace tarkvel
