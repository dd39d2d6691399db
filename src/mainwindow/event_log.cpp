#include <QDateTime>
#include <QPlainTextEdit>

#include "app/event_log.h"
#include "mainwindow/main_window.h"

namespace tarkvel {

void MainWindow::_log_event(const QVariant& message) {
  const QString line = format_event_log_line(QDateTime::currentDateTime(), event_log_text(message));
  // A log file that cannot be written must not hide the event: it still
  // reaches the screen.
  append_event_log_line(log_path, line);
  if (msg_log != nullptr) {
    msg_log->appendPlainText(line);
  }
}

}  // namespace tarkvel
