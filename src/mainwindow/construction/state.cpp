// Feature timers and idle state, and the feature controls' connections.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "mainwindow/main_window.h"
#include "shell/status_label.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

// The parent owns the timer and deletes it. It comes back stopped and with an interval of 0, so
// whoever starts it must supply the interval.
QTimer* make_timer(QObject* parent, bool single_shot) {
  auto* timer = new QTimer(parent);
  timer->setSingleShot(single_shot);
  return timer;
}

}  // namespace

// Links the editing controls to the settings save and the action buttons to their operations. The
// page builders must have run first, because `connect` with a null sender makes no connection and
// just prints a warning. Calling this twice would double the connections, so one click on send
// would send two messages.
void MainWindow::_connect_feature_controls_a() {
  const auto save = &MainWindow::_save_user_settings;
  const auto index_changed = qOverload<int>(&QComboBox::currentIndexChanged);
  // `editingFinished` comes on Enter or when the field loses focus, so the settings are not
  // written at every keystroke.
  connect(request_da_edit, &QLineEdit::editingFinished, this, save);
  connect(request_sa_edit, &QLineEdit::editingFinished, this, save);
  // The template list goes to its own handler, while the other combo boxes in this method are
  // linked to the save directly.
  connect(request_preset, index_changed, this, [this] { _on_preset_changed(); });
  connect(msg_dlc_combo, index_changed, this, save);
  connect(auto_wait_checkbox, &QCheckBox::toggled, this, save);
  for (QCheckBox* check : msg_data_inc_checks) {
    connect(check, &QCheckBox::toggled, this, save);
  }
  connect(data_inc_all_checkbox, &QCheckBox::toggled, this, save);
  for (QLineEdit* edit : msg_data_edits) {
    connect(edit, &QLineEdit::editingFinished, this, save);
  }
  // The settings are written before the UDS record or the tester-present timer follows them.
  const auto update_uds = &MainWindow::_update_uds_config;
  const auto sync_tp = &MainWindow::_sync_uds_tester_present_timer;
  connect(uds_mode_combo, index_changed, this, save);
  // Qt calls the slots of one signal in the order they were connected, so this line has to stay
  // below the save. The same holds for each pair of connections down to the tester-present
  // interval.
  connect(uds_mode_combo, index_changed, this, update_uds);
  for (QLineEdit* edit :
       {uds_phy_tx_edit, uds_phy_rx_edit, uds_fun_tx_edit, uds_fun_rx_start_edit, uds_fun_rx_end_edit,
        uds_stmin_edit, uds_bs_edit, uds_padding_edit, uds_payload_edit}) {
    connect(edit, &QLineEdit::editingFinished, this, save);
    connect(edit, &QLineEdit::editingFinished, this, update_uds);
  }
  connect(uds_padding_checkbox, &QCheckBox::toggled, this, save);
  connect(uds_padding_checkbox, &QCheckBox::toggled, this, update_uds);
  connect(uds_tp_checkbox, &QCheckBox::toggled, this, save);
  // The check box and the interval field reach the same sync method, so switching the function and
  // changing its period are handled in one place.
  connect(uds_tp_checkbox, &QCheckBox::toggled, this, sync_tp);
  connect(uds_tp_interval_edit, &QLineEdit::editingFinished, this, save);
  connect(uds_tp_interval_edit, &QLineEdit::editingFinished, this, sync_tp);
  // The lambda drops the `bool` that `clicked` carries, so the method is called without an
  // argument.
  connect(uds_send_button, &QPushButton::clicked, this, [this] { send_uds_message(); });
  for (QLineEdit* edit : {scan_start_edit, scan_end_edit, scan_delay_edit, cycle_interval_edit}) {
    connect(edit, &QLineEdit::editingFinished, this, save);
  }
  connect(cycle_mode_combo, index_changed, this, save);
  connect(data_inc_step_edit, &QLineEdit::editingFinished, this, save);
  connect(active_id_duration_edit, &QLineEdit::editingFinished, this, save);
  connect(use_active_ids_checkbox, &QCheckBox::toggled, this, save);
  connect(msg_send_button, &QPushButton::clicked, this, &MainWindow::send_j2534_message);
  connect(msg_read_button, &QPushButton::clicked, this, &MainWindow::read_j2534_message);
  connect(trace_start_button, &QPushButton::clicked, this, [this] { start_trace(); });
  connect(trace_stop_button, &QPushButton::clicked, this, [this] { stop_trace(); });
  connect(trace_open_button, &QPushButton::clicked, this, [this] { open_trace_log(); });
  connect(trace_replay_button, &QPushButton::clicked, this, [this] { replay_trace(); });
  connect(user_preset_save_button, &QPushButton::clicked, this, [this] { save_user_preset(); });
  connect(user_preset_delete_button, &QPushButton::clicked, this, [this] { delete_user_preset(); });
}

void MainWindow::_connect_feature_controls_b() {
  // A stop button's click passes its false check state: the stop logs "Отмена".
  connect(scan_start_button, &QPushButton::clicked, this, &MainWindow::start_scan);
  connect(scan_pause_button, &QPushButton::clicked, this, &MainWindow::toggle_scan_pause);
  connect(scan_stop_button, &QPushButton::clicked, this, [this](bool checked) { stop_scan(checked); });
  connect(active_id_collect_button, &QPushButton::clicked, this, &MainWindow::start_active_id_collect);
  connect(data_inc_start_button, &QPushButton::clicked, this, &MainWindow::start_data_increment);
  connect(data_inc_pause_button, &QPushButton::clicked, this, &MainWindow::toggle_data_increment_pause);
  connect(data_inc_stop_button, &QPushButton::clicked, this,
          [this](bool checked) { stop_data_increment(checked); });
}

// Needs the traffic window and the replay buttons to exist already, and belongs after the stored
// settings are restored: made earlier, the save connections below would write the settings back
// while they are still being read.
void MainWindow::_connect_traffic_signals() {
  connect(traffic_window, &TrafficWindow::toggleTrafficRequested, this, &MainWindow::toggle_traffic);
  // A file still being read is not shown after the clear.
  connect(traffic_window, &TrafficWindow::traceCleared, this, [this] { _cancel_trace_open(); });
  connect(replay_pause_button, &QToolButton::clicked, this, [this] { toggle_replay_pause(); });
  connect(replay_step_button, &QToolButton::clicked, this, [this] { replay_step(); });
  connect(replay_stop_button, &QToolButton::clicked, this, [this] { stop_replay(); });
  // The restore at start-up ran before these exist, so it wrote nothing through them.
  connect(traffic_window, &TrafficWindow::udsViewModeChanged, this, &MainWindow::_on_uds_view_mode_changed);
  // The user's own DBC choice replaces a stored path that did not load; before the save.
  connect(traffic_window, &TrafficWindow::dbcConfigChanged, this, [this] { _dbc_path_kept = false; });
  // The loop works because these signals have one common pointer type; a signal with other
  // parameters needs its own `connect`. For `dbcConfigChanged` the lambda above was connected
  // first, so the save already sees `_dbc_path_kept` as false.
  for (const auto signal : {&TrafficWindow::filterChanged, &TrafficWindow::columnsWidthChanged,
                            &TrafficWindow::dbcConfigChanged, &TrafficWindow::detailsLayoutChanged}) {
    connect(traffic_window, signal, this, &MainWindow::_save_user_settings);
  }
  connect(traffic_window, &TrafficWindow::runningLogStopped, this, [this](const QString& text) {
    _log_event(text);
    j2534_status_label->setText(text);
  });
  connect(traffic_window, &TrafficWindow::addPresetRequested, this, &MainWindow::add_preset_from_trace);
  connect(traffic_window, &TrafficWindow::addCycleRequested, this,
          [this](quint32 can_id, const QByteArray& data) { add_cycle_from_traffic(can_id, data); });
}

// Puts recording and replay into their idle state and creates a timer for each without starting
// it. The two timers differ: the recording one repeats, the replay one fires once per start.
void MainWindow::_init_trace_replay_state() {
  trace_timer = make_timer(this, false);
  // While running, the timer calls `_trace_poll` about 20 times a second (1000 / 50).
  trace_timer->setInterval(50);
  trace_file.reset();
  trace_start_time.reset();
  trace_events.clear();
  loaded_trace_path.clear();

  connect(trace_timer, &QTimer::timeout, this, &MainWindow::_trace_poll);

  // Gaps between replayed frames vary, so a fixed period would not fit. After a timeout the timer
  // stays stopped until it is started again with the next delay.
  trace_replay_timer = make_timer(this, true);
  connect(trace_replay_timer, &QTimer::timeout, this, &MainWindow::_replay_next);
  trace_replay_index = 0;
  trace_replay_ts_offset = 0;
  trace_replay_start.reset();
  replay_active = false;
  replay_paused = false;
  replay_paused_total = 0;
  replay_pause_started.reset();
}

// Creates the timers of the remaining features and sets their state to idle. A second call would
// not replace the old timers cleanly: they would stay children of the window, still connected, and
// a running one would go on firing.
void MainWindow::_init_feature_state() {
  // The interval comes with each start.
  uds_tp_timer = make_timer(this, false);
  connect(uds_tp_timer, &QTimer::timeout, this, &MainWindow::_uds_tester_present_tick);

  // One start gives one call of `_scan_next`, so the delay can be chosen anew before each step and
  // a step that is not followed by a start ends the sequence.
  scan_timer = make_timer(this, true);
  connect(scan_timer, &QTimer::timeout, this, &MainWindow::_scan_next);
  scan_active = false;
  scan_paused = false;
  scan_in_tick = false;
  scan_stop_requested = false;
  scan_resume_traffic = false;
  scan_resume_traffic_pending = false;
  // Empty means that no identifier is set. A plain 0 could not say this, since 0 is a valid CAN
  // identifier.
  scan_current_id.reset();
  scan_end_id.reset();
  scan_payload.reset();
  scan_delay_ms = 0;

  data_inc_timer = make_timer(this, true);
  connect(data_inc_timer, &QTimer::timeout, this, &MainWindow::_data_increment_next);
  data_inc_active = false;
  data_inc_paused = false;
  data_inc_in_tick = false;
  data_inc_stop_requested = false;
  data_inc_can_id.reset();
  data_inc_payload.reset();
  data_inc_indices.clear();
  data_inc_delay_ms = 0;
  data_inc_resume_traffic = false;
  data_inc_resume_traffic_pending = false;
  // The neutral value is 1 and not 0, because adding 0 would leave the data unchanged.
  data_inc_step = 1;

  // Cyclic periods are short and many rows share one timer.
  cycle_timer = make_timer(this, true);
  // Qt's default coarse timer may be up to 5 percent off, which is 5 ms at a period of 100 ms; the
  // precise type aims at 1 ms.
  cycle_timer->setTimerType(Qt::PreciseTimer);
  connect(cycle_timer, &QTimer::timeout, this, &MainWindow::_cycle_tick);
  cycle_active = false;
  cycle_paused = false;
  cycle_in_tick = false;
  cycle_items.clear();
  cycle_sequence_index = 0;
  cycle_sequence_interval_ms = 0;

  uds_sessions.clear();
  // Shared ownership keeps the link alive for anyone who still holds a copy, even after the window
  // replaces or drops its own.
  uds_link = std::make_shared<UdsSendLink>();
  uds_config = UdsConfig();
  // Has to follow the default record above; in the reverse order the defaults would overwrite what
  // the update has set.
  _update_uds_config();

  active_ids.clear();
  active_id_collecting = false;
  active_id_collect_end = 0;
  // Fires once per start, so `_finish_active_id_collect` runs a single time for a collection that
  // reaches its end.
  active_id_collect_timer = make_timer(this, true);
  connect(active_id_collect_timer, &QTimer::timeout, this, &MainWindow::_finish_active_id_collect);
  scan_use_active_ids = false;
  scan_active_id_list.clear();
  // With the list empty, index 0 is already past the end, so the list must be filled before an
  // entry is read.
  scan_active_id_index = 0;
}

}  // namespace tarkvel
