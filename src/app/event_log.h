// Lines of the event log: "[YYYY-MM-DD HH:MM:SS] text", appended to the log
// file one at a time.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include "app/file_util.h"

namespace tarkvel {

// The text of an event: no value or the boolean false (a stop button's
// unchecked state) is "Отмена", anything else its text form.
QString event_log_text(const QVariant& message);

// "[" + local time + "] " + text.
QString format_event_log_line(const QDateTime& time, const QString& text);

// Appends `line` and a line end to the file, creating its folder when it is
// missing. The file is opened and closed for this one line.
FileResult append_event_log_line(const QString& log_path, const QString& line);

}  // namespace tarkvel
