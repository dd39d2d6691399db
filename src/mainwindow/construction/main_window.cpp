#include <QGroupBox>
#include <QPlainTextEdit>
#include <QThread>

#include "app/config_file.h"
#include "app/constants.h"
#include "app/file_util.h"
#include "app/migration.h"
#include "mainwindow/main_window.h"

namespace tarkvel {

MainWindow::MainWindow() : QMainWindow(nullptr) {
  _init_frame();

  const QString data_dir = _get_app_data_dir();
  migrate_runtime_file(CONFIG_NAME, data_dir);
  migrate_runtime_file(EVENT_LOG_NAME, data_dir);
  config_path = join_path(data_dir, CONFIG_NAME);
  const ConfigLoadResult loaded = load_config(config_path);
  config = loaded.config;
  _config_writes_refused = !config_may_be_replaced(loaded);
  log_path = join_path(data_dir, EVENT_LOG_NAME);
  _window_restore_pending = true;
  _window_maximized_pending = false;

  const LeftColumn column = _build_left_column();
  QGroupBox* j2534_group = _build_adapter_group();
  QGroupBox* traffic_group = _build_traffic_group();
  const MessagesPages pages = _build_messages_group();
  QWidget* active_id_widget = _build_scan_controls(pages.can_layout);
  _build_data_byte_controls(pages.can_layout);
  _build_send_controls(pages.can_layout);
  _build_uds_controls(pages.uds_tab_layout);
  _build_trace_row(pages.can_layout);
  _build_cycle_page(pages.cycle_tab, pages.cycle_layout);
  _finish_messages_group(pages);
  _place_cycle_page(pages.cycle_tab, active_id_widget);
  msg_log->setMaximumBlockCount(MSG_LOG_MAX_LINES);
  _build_splitters(column, j2534_group, pages.io_group, traffic_group);
  _apply_button_roles();

  _load_user_presets();
  _apply_saved_settings();
  _setup_context_menus();

  _connect_adapter_group();
  _connect_feature_controls_a();
  _connect_traffic_signals();
  _connect_cycle_controls();
  connect(this, &MainWindow::logRequested, this, &MainWindow::_log_event);
  connect(this, &MainWindow::udsTxFrameQueued, this,
          [this](quint32 can_id, const QByteArray& data, quint16 channel_key, qint64 written_ms) {
            // Taken in even when a step fails, or the poll would wait for it.
            struct Handled {
              UdsWritesInFlight& writes;
              ~Handled() { writes.handled(); }
            } handled{*uds_writes_in_flight};
            _handle_uds_tx_frame(can_id, data, channel_key, written_ms);
          });
  // A sent message that its send left unfinished is over.
  connect(this, &MainWindow::udsSendEnded, this, [this](quint32 can_id, quint16 channel_key) {
    uds_sessions.erase({QStringLiteral("TX"), channel_key, can_id});
  });
  connect(this, &MainWindow::updateDialogRequested, this, &MainWindow::_show_update_dialog);
  _connect_feature_controls_b();

  refresh_j2534();
  _sync_j2534_tx_bus_combo();
  _sync_j2534_baud_controls();
  _sync_j2534_bridge_controls();

  _init_adapter_state();
  _init_trace_replay_state();
  _init_feature_state();

  const QString problem = config_problem_message(loaded);
  if (!problem.isEmpty()) {
    _log_event(problem);
  }
  if (!loaded.backup_warning.isEmpty()) {
    _log_event(loaded.backup_warning);
  }
  _sync_uds_tester_present_timer();
  _log_event(QStringLiteral("Приложение запущено"));
  _update_worker.clear();
  _update_progress.clear();
  _apply_first_start_size();
}

MainWindow::~MainWindow() {
  // The trace reader's thread posts to this window; it ends before the window does.
  trace_opener.reset();
  // The sender thread uses the window's lock and signals.
  _join_uds_sender();
  // The check's thread reads this window; it ends before the window does.
  _stop_update_check();
  if (_update_check_thread) {
    _update_check_thread->wait();
  }
  _release_rx_workers();
  // The child widgets are deleted after this body, and a focused editor still
  // emits editingFinished then; no slot may run on the half-destroyed window.
  for (QObject* child : findChildren<QObject*>()) {
    QObject::disconnect(child, nullptr, this, nullptr);
  }
}

}  // namespace tarkvel
