// The program's main window: the one top-level window and the mediator that
// owns the settings, the adapter connection and the state of every feature.
// Members are grouped by the subsystem that gives their behaviour; each group's
// definitions live in the subfolder of that subsystem.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QVariant>
#include <nlohmann/json.hpp>

class QPlainTextEdit;

namespace tarkvel {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  MainWindow();
  ~MainWindow() override;

 Q_SIGNALS:
  // One event-log line from a worker thread, written on the GUI thread.
  void logRequested(const QString& message);

 public:
  // ---- Program definitions and start-up (event_log.cpp, config_write.cpp)

  // Appends "[time] text" to the log file and to msg_log. No value or false
  // logs "Отмена". A log file that cannot be written leaves the line on screen.
  void _log_event(const QVariant& message = QVariant());

  // Writes `config` to `config_path`; the first failure of the run is logged.
  bool _write_config();
  bool _config_write_failure_logged = false;

  // ---- Main window construction (construction/)

  QString config_path;
  nlohmann::ordered_json config = nlohmann::ordered_json::object();
  QString log_path;
  QPlainTextEdit* msg_log = nullptr;

  // ---- Window shell, themes, help and updates (shell/)

  // Starts the update check one second from now, from the event loop.
  void schedule_update_check();
  void _check_for_updates_async();

  // ---- Settings, request templates, window state and shutdown (settings/)

  static QString _get_app_base_dir();
  // The application-data folder, created when missing. Its path is returned
  // even when it could not be created; writes into it then fail and say so.
  static QString _get_app_data_dir();
};

}  // namespace tarkvel
