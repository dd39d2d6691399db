// The program's main window: the one top-level window and the mediator that
// owns the settings, the adapter connection and the state of every feature.
// Members are grouped by the subsystem that gives their behaviour; each group's
// definitions live in the subfolder of that subsystem.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "adapter/adapter_records.h"
#include "adapter/bounded_queue.h"
#include "adapter/bridge_logic.h"
#include "adapter/j2534_abi.h"
#include "adapter/ordered_map.h"
#include "adapter/own_echo_filter.h"
#include "adapter/rx_worker.h"
#include "app/records.h"
#include "mainwindow/construction/feature_state.h"
#include "mainwindow/cycle/cycle_schedule.h"
#include "mainwindow/trace/trace_io.h"
#include "mainwindow/trace/trace_opener.h"
#include "mainwindow/uds/isotp.h"
#include "mainwindow/uds/response_matching.h"
#include "mainwindow/uds/uds_addressing.h"
#include "mainwindow/uds/uds_sender.h"
#include "mainwindow/uds/uds_writes_in_flight.h"
#include "shell/update_check.h"

class QCheckBox;
class QAction;
class QCloseEvent;
class QComboBox;
class QDialog;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressDialog;
class QPushButton;
class QSplitter;
class QTableView;
class QTableWidget;
class QTableWidgetItem;
class QTabWidget;
class QThread;
class QTimer;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace tarkvel {

class J2534Api;
class TrafficWindow;
class RussianEditDelegate;
class StatusLabel;
class TitleBar;
class FramelessFilter;
class UpdateDownloadWorker;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  MainWindow();
  ~MainWindow() override;

 Q_SIGNALS:
  // One event-log line from a worker thread, written on the GUI thread.
  void logRequested(const QString& message);
  // A frame the UDS sender wrote: identifier, frame bytes, channel key, and
  // when the write ended on rx_clock.
  void udsTxFrameQueued(quint32 can_id, const QByteArray& data, quint16 channel_key, qint64 written_ms);
  // The UDS sender's thread has ended its send on that channel and identifier.
  void udsSendEnded(quint32 can_id, quint16 channel_key);
  // A newer version from the update check thread: its text, the download
  // address (a QString or null) and the notes (a QString or null).
  void updateDialogRequested(const QString& latest_version, const QVariant& download_url,
                             const QVariant& notes);

 public:
  // ---- Program definitions and start-up (event_log.cpp, config_write.cpp)

  // Appends "[time] text" to the log file and to msg_log. No value or false
  // logs "Отмена". A log file that cannot be written leaves the line on screen.
  void _log_event(const QVariant& message = QVariant());

  // Writes `config` to `config_path`; the first failure of the run is logged.
  // On failure `error`, when given, says why.
  bool _write_config(QString* error = nullptr);
  bool _config_write_failure_logged = false;
  // The first settings write of the run whose folder could not be synced is logged.
  bool _config_sync_failure_logged = false;
  // Set at start-up when the settings file could not be read and not be kept
  // either: it is then never replaced in this run.
  bool _config_writes_refused = false;

  // ---- PassThru adapter, channels, reception and bridge (adapter/)

  // Connection state. A channel is open exactly when its key is in
  // j2534_channels; the four tables hold the same keys in opening order.
  std::shared_ptr<J2534Api> j2534_api;
  std::optional<uint32_t> j2534_device_id;
  std::optional<uint32_t> j2534_channel_id;
  InsertionOrderedMap<uint16_t, uint32_t> j2534_channels;
  InsertionOrderedMap<uint16_t, uint32_t> j2534_channel_protocols;
  InsertionOrderedMap<uint16_t, uint32_t> j2534_channel_flags;
  InsertionOrderedMap<uint16_t, std::vector<uint32_t>> j2534_filter_ids;
  QString _last_j2534_connect_stage;

  // Driver discovery and selection.
  void refresh_j2534();
  void save_j2534_selection();
  std::optional<QString> _validated_j2534_dll_path(const std::optional<QString>& dll_path);

  // Channel settings and transmit flags.
  static QString _pin_label(std::optional<uint32_t> pin_value);
  static QString _flags_id_mode_text(uint32_t flags);
  QString _selected_pin_mode() const;
  QString _selected_bridge_mode() const;
  uint16_t _selected_tx_channel_key() const;
  uint32_t _selected_protocol_id() const;
  uint32_t _selected_baud_for_pin(std::optional<uint32_t> pin_value) const;
  uint32_t _selected_baud() const;
  // Throws InputError when the flags field does not read.
  uint32_t _selected_tx_flags() const;
  uint32_t _protocol_id_for_pin(std::optional<uint32_t> pin_value,
                                std::optional<uint32_t> base_protocol_id = std::nullopt) const;
  int _connected_channel_count() const;
  std::optional<uint16_t> _channel_key_for_id(std::optional<uint32_t> channel_id) const;
  std::optional<uint32_t> _connected_flags_for_pin(std::optional<uint32_t> pin_value) const;
  // Throws InputError when the channel is not open and the field does not read.
  uint32_t _effective_tx_flags(std::optional<uint32_t> channel_key = std::nullopt,
                               std::optional<uint32_t> channel_id = std::nullopt) const;
  // Throws InputError when the frame may not be sent.
  void _validate_tx_can_id_mode(uint32_t can_id, std::optional<uint32_t> channel_key = std::nullopt,
                                std::optional<uint32_t> channel_id = std::nullopt) const;
  QString _display_direction(const QString& direction,
                             std::optional<uint32_t> channel_key = std::nullopt) const;
  void _sync_j2534_tx_bus_combo();
  void _sync_j2534_baud_controls();
  void _sync_j2534_bridge_controls();
  void _refresh_primary_channel();
  void _sync_flags_from_mode();
  void _set_flag_mode(bool is_29bit);
  void _set_protocol(uint32_t protocol_id);

  // Opening a channel.
  struct ChannelOpenResult {
    uint32_t status = 0;
    std::optional<uint32_t> channel_id;
    std::vector<uint32_t> filter_ids;
  };
  ChannelOpenResult _open_j2534_channel(uint32_t device_id, uint32_t protocol_id, uint32_t flags,
                                        uint32_t baud, uint32_t pin_value);
  std::pair<uint32_t, std::vector<uint32_t>> _setup_pass_filters(uint32_t channel_id, uint32_t protocol_id);
  QString _format_j2534_connect_error(uint32_t result, const QString& pin_mode, uint32_t pin_value) const;
  QString _format_j2534_open_error(uint32_t result) const;

  // Connect, disconnect and version query.
  void connect_j2534();
  void disconnect_j2534();
  void _disconnect_all_j2534_channels();
  void read_j2534_version();
  std::optional<uint32_t> _require_j2534_channel();
  // The channel a send writes: the primary channel and its key. A sender
  // takes protocol, flags and the 11/29-bit check from this channel, not
  // from the pin the selector names, which need not be open.
  struct TxChannel {
    uint32_t id = 0;
    uint16_t key = 0;
  };
  // As _require_j2534_channel, which it calls.
  std::optional<TxChannel> _require_tx_channel();

  // Reception and bridge state, created empty; the reception and the bridge
  // drive it. Workers keep the queue they were started with.
  // Shared with the reception workers, so one abandoned at exit inside a
  // driver call still finds its lock when the call returns.
  std::shared_ptr<std::mutex> j2534_lock_owner = std::make_shared<std::mutex>();
  std::mutex& j2534_lock = *j2534_lock_owner;
  int rx_queue_max = 2000;
  std::shared_ptr<BoundedQueue<RxEvent>> rx_queue;
  // One second of both buses full at the highest bit rate (8,772 frames/s each
  // at 1 Mbit/s), so a GUI thread held that long costs no bridged frame.
  int bridge_queue_max = 20000;
  std::shared_ptr<BoundedQueue<BridgeItem>> bridge_queue;
  std::mutex bridge_recent_tx_lock;
  QTimer* bridge_timer = nullptr;
  std::map<std::tuple<uint16_t, uint16_t, QString>, int64_t> bridge_last_error_log_ms;
  int bridge_error_log_interval_ms = 500;
  InsertionOrderedMap<uint16_t, std::deque<BridgeRecentTx>> bridge_recent_tx;
  int bridge_echo_window_ms = 250;
  // Frames per direction (source, target) that were not written, whatever
  // the reason, and that no event-log line has counted yet.
  std::map<std::pair<uint16_t, uint16_t>, uint64_t> bridge_refused_unreported;
  // Directions written since their target's transmit buffer was last cleared.
  std::set<std::pair<uint16_t, uint16_t>> bridge_directions_written;
  // Per open channel, what its driver still holds of the bridge's frames, at
  // the bit rate the channel was connected with. The bridge hands a target no
  // more while bridge_driver_queue_ms of its bus wait there, so a copy is never
  // seconds old and a send of the user's own still goes out.
  std::map<uint16_t, BridgeDriverQueue> bridge_driver_queues;
  int bridge_driver_queue_ms = 100;
  // Driver calls per target and tick at most, in halving a refused write:
  // enough to find one refused record among a tick of a full 1 Mbit/s bus.
  int bridge_max_writes = 16;
  // How long the last tick held the adapter lock, in microseconds.
  int64_t bridge_tick_lock_us = 0;

  // The traffic display switch and the poll that drains the reception queue.
  bool traffic_enabled = false;
  QTimer* traffic_timer = nullptr;
  // Sets the switch and tells the traffic window (button text, send controls).
  void _set_traffic_display(bool on);

  // Reception workers (reception.cpp). Every start makes a new generation: a
  // new queue, stop flag and drop counter that its workers share and keep.
  std::shared_ptr<RxStopFlag> rx_stop_event = std::make_shared<RxStopFlag>(false);
  std::shared_ptr<RxDropCounter> rx_dropped = std::make_shared<RxDropCounter>(0);
  std::vector<std::unique_ptr<RxWorker>> rx_threads;
  // Workers that missed their join; let go once they have ended.
  std::vector<std::unique_ptr<RxWorker>> rx_late_threads;
  void _start_rx_thread();
  void _stop_rx_thread();
  // Handles every event left in the reception queue, without a budget: the
  // workers have ended, so the queue holds all there will be.
  void _handle_rx_backlog();
  // The queue a start makes: sized by the open channels' bit rates, at least
  // rx_queue_max.
  std::size_t _rx_queue_capacity() const;
  // When the window goes: stops every worker, waits for them together at most
  // rx_exit_wait, and abandons those still inside a driver call, so a stuck
  // driver never keeps the program from ending.
  std::chrono::milliseconds rx_exit_wait{1000};
  void _release_rx_workers();

  // The reception poll (reception.cpp): batches of RX_POLL_MAX_ITEMS while
  // events wait, until rx_poll_budget_ms of the tick are spent. The traffic
  // window's flush has a budget of its own (TrafficWindow::UI_FLUSH_BUDGET_MS);
  // a poll and a flush that fall due together hold the window for both.
  static constexpr int RX_POLL_MAX_ITEMS = 200;
  static constexpr int RX_POLL_BUDGET_MS = 20;
  int64_t rx_poll_budget_ms = RX_POLL_BUDGET_MS;
  void _traffic_poll();
  // A tick that leaves events queued has the next one follow at once, after
  // whatever else waits in the event loop: a backlog then drains at the pace
  // of the thread, not of the timer.
  bool rx_poll_again_pending = false;
  void _poll_again_soon();
  void _handle_rx_error(const RxEvent& event);
  void _handle_rx_frame(const RxEvent& event);
  bool _rx_frame_makes_row(uint16_t channel_key, uint32_t can_id) const;
  // Logs what the full queue dropped since the last line.
  void _report_rx_drops();
  // Equal read errors of a channel and queue drops: one line per interval.
  int64_t rx_error_log_interval_ms = 500;
  std::map<std::pair<uint16_t, uint32_t>, int64_t> rx_error_log_ms;
  std::map<int, int64_t> rx_drop_log_ms;
  uint64_t rx_dropped_unreported = 0;
  OwnEchoFilter rx_own_echo{250};
  // Monotonic milliseconds for the log limits, the poll's budget and the
  // reassembly: the clock the workers stamp their frames on.
  std::function<int64_t()> rx_clock = monotonic_now_ms;
  // While a received frame is handled, when its worker read it (rx_clock).
  // ISO-TP gaps and response windows are measured on it, so a poll that comes
  // late, after a stall of the window, changes no outcome.
  std::optional<int64_t> rx_frame_read_ms;
  // That time, else now; and the same on the time base.
  int64_t _rx_frame_ms() const;
  int64_t _rx_frame_time_base_ms() const;
  // While a frame is handled, its own time on rx_clock: a received frame's
  // bus time (RxEvent::frame_ms), a sent frame's return of its write. Rows and
  // trace lines made meanwhile carry it, not the time they were made.
  std::optional<int64_t> handled_frame_ms;
  // Sets a time slot for as long as it lives.
  class TimeSlotScope {
   public:
    TimeSlotScope(std::optional<int64_t>& slot, int64_t ms) : slot_(slot), saved_(slot) { slot_ = ms; }
    TimeSlotScope(const TimeSlotScope&) = delete;
    TimeSlotScope& operator=(const TimeSlotScope&) = delete;
    ~TimeSlotScope() { slot_ = saved_; }

   private:
    std::optional<int64_t>& slot_;
    std::optional<int64_t> saved_;
  };
  // Sets handled_frame_ms for as long as it lives.
  class FrameTimeScope : public TimeSlotScope {
   public:
    FrameTimeScope(MainWindow& window, int64_t frame_ms) : TimeSlotScope(window.handled_frame_ms, frame_ms) {}
  };
  // Sets rx_frame_read_ms for as long as it lives.
  class ReadTimeScope : public TimeSlotScope {
   public:
    ReadTimeScope(MainWindow& window, int64_t read_ms) : TimeSlotScope(window.rx_frame_read_ms, read_ms) {}
  };
  // The handled frame's time, else now; on rx_clock and on the time base.
  int64_t _handled_frame_ms() const;
  int64_t _handled_frame_time_base_ms() const;
  // A time on rx_clock moved onto the time base.
  int64_t _time_base_at(int64_t clock_ms) const;

  // The bridge (bridge.cpp). Its times come from bridge_clock.
  static int64_t _bridge_now_ms();
  std::function<int64_t()> bridge_clock = &MainWindow::_bridge_now_ms;
  void _start_bridge_thread();
  void _stop_bridge_thread();
  void _bridge_tx_poll();
  std::vector<uint16_t> _bridge_targets_for_source(std::optional<uint16_t> channel_key) const;
  void _bridge_forward_frame(std::optional<uint16_t> source_channel_key, uint32_t can_id,
                             const QByteArray& payload, uint32_t tx_flags);
  // Writes what fits of the items queued for one target channel, normally in
  // one call, and handles the outcome.
  void _bridge_tx_process(const std::vector<BridgeItem>& batch);
  // Tells the bridge of a frame read on a channel: it took that bus's time.
  void _bridge_note_read(uint16_t channel_key, uint32_t can_id, const QByteArray& payload, uint32_t tx_flags);
  // True while the item's direction is still bridged.
  bool _bridge_item_bridged(const BridgeItem& item) const;
  // Drops the queued items of directions no longer bridged and clears the
  // driver's transmit buffer of each target that no longer receives them.
  void _bridge_drop_unbridged();
  // Logs the frames not written, per direction at most once per interval;
  // `final` logs whatever is left at once.
  void _report_bridge_refused(bool final = false);
  void _remember_bridge_tx(std::optional<uint16_t> channel_key, uint32_t can_id, const QByteArray& payload);
  bool _consume_bridge_echo(std::optional<uint16_t> channel_key, uint32_t can_id, const QByteArray& payload);
  void _prune_bridge_recent_tx(std::optional<uint16_t> channel_key);
  void _log_bridge_error_once(uint16_t source_key, uint16_t target_key, const QString& text);

  // ---- Frame decoding (decode/)

  // Time, DIR, ID, PCI, LEN, DATA, ASCII, INFO, COUNT of an ISO-TP frame or
  // message; the common texts as for a CAN row.
  QStringList _format_uds_columns(const QString& direction, uint32_t can_id, const QString& pci,
                                  const QString& length, const QByteArray& payload, const QString& info,
                                  std::optional<int64_t> ts_ms = std::nullopt,
                                  std::optional<uint32_t> channel_key = std::nullopt);

  // Time, DIR, ID, DLC, DATA, ASCII, INFO, COUNT of a frame; without a time
  // the time base now, a TX frame without a channel the send channel's.
  QStringList _format_can_columns(const QString& direction, uint32_t can_id, const QByteArray& payload,
                                  std::optional<int64_t> ts_ms = std::nullopt,
                                  std::optional<uint32_t> channel_key = std::nullopt);
  // One line describing a UDS message.
  static QString _decode_uds_message(const QByteArray& payload);
  // The identifier-mode selector is on 29-bit.
  bool _is_extended_id_mode() const;
  // Identifier and payload of a record; throws when DataSize lies beyond it.
  static std::pair<uint32_t, QByteArray> _decode_msg(const PASSTHRU_MSG& msg);
  // The identifier text of the rows under the identifier-mode selector.
  QString _format_can_id(uint32_t can_id) const;
  // "<time> INFO -------- --  <text>"; without a time the time base now.
  QString _format_info(const QString& text, std::optional<int64_t> ts_ms = std::nullopt) const;
  // The PGN of a 29-bit J1939 identifier.
  static uint32_t _j1939_pgn(uint32_t can_id);

  // ---- Main window construction (construction/)

  // Construction pieces: the frame, the panels and the adapter group; the
  // constructor calls them in its fixed order.
  struct LeftColumn {
    QHBoxLayout* main_layout = nullptr;
    QWidget* left_widget = nullptr;
    QVBoxLayout* left_layout = nullptr;
  };
  struct MessagesPages {
    QGroupBox* io_group = nullptr;
    QVBoxLayout* io_layout = nullptr;
    QTabWidget* io_tabs = nullptr;
    QWidget* can_tab = nullptr;
    QVBoxLayout* can_layout = nullptr;
    QWidget* uds_tab = nullptr;
    QVBoxLayout* uds_tab_layout = nullptr;
    QWidget* cycle_tab = nullptr;
    QVBoxLayout* cycle_layout = nullptr;
  };
  void _init_frame();
  LeftColumn _build_left_column();
  QGroupBox* _build_adapter_group();
  QGroupBox* _build_traffic_group();
  MessagesPages _build_messages_group();
  void _finish_messages_group(const MessagesPages& pages);
  void _build_splitters(const LeftColumn& column, QGroupBox* j2534_group, QGroupBox* io_group,
                        QGroupBox* traffic_group);
  void _apply_button_roles();
  void _connect_adapter_group();
  void _init_adapter_state();

  // The adapter group.
  QComboBox* j2534_combo = nullptr;
  QLineEdit* j2534_flags_edit = nullptr;
  QComboBox* j2534_id_mode = nullptr;
  QComboBox* j2534_protocol_combo = nullptr;
  QLabel* j2534_baud_06_14_label = nullptr;
  QComboBox* j2534_baud_06_14_combo = nullptr;
  QLabel* j2534_baud_03_11_label = nullptr;
  QComboBox* j2534_baud_03_11_combo = nullptr;
  QLabel* j2534_baud_sw_can_label = nullptr;
  QComboBox* j2534_baud_sw_can_combo = nullptr;
  QComboBox* j2534_pin_mode_combo = nullptr;
  QComboBox* j2534_tx_bus_combo = nullptr;
  QComboBox* j2534_bridge_mode_combo = nullptr;
  QPushButton* j2534_refresh_button = nullptr;
  QPushButton* j2534_save_button = nullptr;
  QPushButton* j2534_connect_button = nullptr;
  QPushButton* j2534_disconnect_button = nullptr;
  QPushButton* j2534_version_button = nullptr;
  StatusLabel* j2534_status_label = nullptr;
  QLabel* font_value_label = nullptr;
  QPushButton* font_select_button = nullptr;
  QComboBox* time_format_combo = nullptr;

  QSplitter* main_splitter = nullptr;
  QSplitter* left_splitter = nullptr;
  // The traffic panel, created once and kept for the whole run.
  TrafficWindow* traffic_window = nullptr;

  QString config_path;
  nlohmann::ordered_json config = nlohmann::ordered_json::object();
  QString log_path;
  QPlainTextEdit* msg_log = nullptr;
  // The screen keeps the last lines only; the event log file keeps every one.
  static constexpr int MSG_LOG_MAX_LINES = 10000;

  // Feature panels: scan and active identifiers (scan_page.cpp), data bytes
  // (bytes_page.cpp), identifier, templates and send (send_controls.cpp),
  // trace row (trace_row.cpp), UDS (uds_controls.cpp), cycle page
  // (cycle_page.cpp). Each builder fills the page layout it is given.
  QWidget* _build_scan_controls(QVBoxLayout* can_layout);  // returns the "Активные ID" page
  void _build_data_byte_controls(QVBoxLayout* can_layout);
  void _build_send_controls(QVBoxLayout* can_layout);
  void _build_uds_controls(QVBoxLayout* uds_tab_layout);
  void _build_trace_row(QVBoxLayout* can_layout);
  void _build_cycle_page(QWidget* cycle_tab, QVBoxLayout* cycle_layout);
  // Puts the cycle page directly before the "Активные ID" page of the traffic window.
  void _place_cycle_page(QWidget* cycle_tab, QWidget* active_id_widget);
  // The first block of the feature controls' connections and the traffic
  // window's settings signals (state.cpp).
  void _connect_feature_controls_a();
  void _connect_traffic_signals();
  // The second block of the feature controls' connections (state.cpp).
  void _connect_feature_controls_b();
  // Feature timers and idle state (state.cpp).
  void _init_trace_replay_state();
  void _init_feature_state();

  QLineEdit* scan_start_edit = nullptr;
  QLineEdit* scan_end_edit = nullptr;
  QLineEdit* scan_delay_edit = nullptr;
  QPushButton* scan_start_button = nullptr;
  QPushButton* scan_pause_button = nullptr;
  QPushButton* scan_stop_button = nullptr;
  QLineEdit* active_id_duration_edit = nullptr;
  QPushButton* active_id_collect_button = nullptr;
  QCheckBox* use_active_ids_checkbox = nullptr;
  QPlainTextEdit* active_id_view = nullptr;

  QPushButton* data_inc_start_button = nullptr;
  QPushButton* data_inc_pause_button = nullptr;
  QPushButton* data_inc_stop_button = nullptr;
  QLineEdit* data_inc_step_edit = nullptr;
  std::vector<QCheckBox*> msg_data_inc_checks;
  QCheckBox* data_inc_all_checkbox = nullptr;
  std::vector<QLineEdit*> msg_data_edits;
  QComboBox* msg_dlc_combo = nullptr;

  QLineEdit* msg_id_edit = nullptr;
  QComboBox* request_preset = nullptr;
  int user_preset_index_start = 0;
  QLineEdit* request_da_edit = nullptr;
  QLineEdit* request_sa_edit = nullptr;
  QLineEdit* user_preset_name_edit = nullptr;
  QPushButton* user_preset_save_button = nullptr;
  QPushButton* user_preset_delete_button = nullptr;
  QLineEdit* msg_timeout_edit = nullptr;
  QCheckBox* auto_wait_checkbox = nullptr;
  QPushButton* msg_send_button = nullptr;
  QPushButton* msg_read_button = nullptr;

  QComboBox* uds_mode_combo = nullptr;
  QLineEdit* uds_phy_tx_edit = nullptr;
  QLineEdit* uds_phy_rx_edit = nullptr;
  QLineEdit* uds_fun_tx_edit = nullptr;
  QLineEdit* uds_fun_rx_start_edit = nullptr;
  QLineEdit* uds_fun_rx_end_edit = nullptr;
  QLineEdit* uds_stmin_edit = nullptr;
  QLineEdit* uds_bs_edit = nullptr;
  QCheckBox* uds_padding_checkbox = nullptr;
  QLineEdit* uds_padding_edit = nullptr;
  QLineEdit* uds_payload_edit = nullptr;
  QPushButton* uds_send_button = nullptr;
  QCheckBox* uds_tp_checkbox = nullptr;
  QLineEdit* uds_tp_interval_edit = nullptr;

  QPushButton* trace_start_button = nullptr;
  QPushButton* trace_stop_button = nullptr;
  QPushButton* trace_open_button = nullptr;
  QPushButton* trace_replay_button = nullptr;
  QToolButton* replay_pause_button = nullptr;
  QToolButton* replay_step_button = nullptr;
  QToolButton* replay_stop_button = nullptr;
  QCheckBox* show_tx_checkbox = nullptr;

  QLineEdit* cycle_interval_edit = nullptr;
  QComboBox* cycle_mode_combo = nullptr;
  QPushButton* cycle_add_button = nullptr;
  QPushButton* cycle_remove_button = nullptr;
  QPushButton* cycle_clear_button = nullptr;
  QPushButton* cycle_import_button = nullptr;
  QPushButton* cycle_export_button = nullptr;
  QPushButton* cycle_id_button = nullptr;
  QPushButton* cycle_start_button = nullptr;
  QPushButton* cycle_pause_button = nullptr;
  QPushButton* cycle_stop_button = nullptr;
  QLabel* cycle_status_label = nullptr;
  QLabel* cycle_status_id_label = nullptr;
  QTableWidget* cycle_table = nullptr;
  QDialog* cycle_id_dialog = nullptr;
  QTableWidget* cycle_id_table = nullptr;

  // Feature timers, all children of the window; none runs after construction
  // except, with tester present restored on, uds_tp_timer.
  QTimer* trace_timer = nullptr;
  QTimer* trace_replay_timer = nullptr;
  QTimer* uds_tp_timer = nullptr;
  QTimer* scan_timer = nullptr;
  QTimer* data_inc_timer = nullptr;
  QTimer* cycle_timer = nullptr;
  QTimer* active_id_collect_timer = nullptr;

  // ISO-TP messages being reassembled, per (direction, channel key, identifier).
  IsoTpReassembly uds_sessions;
  // The flow-control hand-over (its lock, event, expected identifiers and
  // handed-over frames) and the cancel flag of the running send; renewed at
  // every disconnect, so a cancelled sender never sees a later connection.
  std::shared_ptr<UdsSendLink> uds_link = std::make_shared<UdsSendLink>();
  // Outlives a send and a disconnect: the frames it posted are still taken in.
  std::shared_ptr<UdsWritesInFlight> uds_writes_in_flight = std::make_shared<UdsWritesInFlight>();
  // Taken without waiting on the GUI thread, released by the send's worker thread.
  QSemaphore uds_send_lock{1};

  // ---- Window shell, themes, help and updates (shell/)

  // The update check (update_check.cpp): one second after the start, on a
  // thread of its own that reports through logRequested and
  // updateDialogRequested.
  void schedule_update_check();
  void _check_for_updates_async();
  // The thread's body: reads only _update_network and _update_check_abort,
  // both set before the thread starts.
  void _check_for_updates();
  // Aborts a running check and waits at most `wait_ms` for its thread; true
  // when no check thread runs any more. Called at shutdown.
  bool _stop_update_check(int wait_ms = 1000);
  void _show_update_dialog(const QString& latest_version, const QVariant& download_url,
                           const QVariant& notes);
  // Manifest address, trusted certificates and time-out of the check and the
  // download; tests point them at a server of their own.
  UpdateNetworkSettings _update_network;
  std::unique_ptr<QThread> _update_check_thread;
  std::shared_ptr<HttpAbort> _update_check_abort;

  // The installer download (update_download.cpp).
  void _start_update_download(const QString& download_url, const QString& latest_version);
  static QString _build_update_target_path(const QString& download_url, const QString& latest_version);
  void _on_update_progress(QProgressDialog* progress, int percent, qint64 downloaded, qint64 total);
  void _on_update_download_finished(QProgressDialog* progress, const QString& path);
  void _on_update_download_failed(QProgressDialog* progress, const QString& error);
  void _on_update_download_canceled(QProgressDialog* progress);
  // The last download started and its dialog; null until one starts.
  QPointer<UpdateDownloadWorker> _update_worker;
  QPointer<QProgressDialog> _update_progress;

  // The frame (shell/frame.cpp): the title bar, and on Linux the filter that
  // hands presses in the edge bands to the window system.
  bool _native_snap_styles_applied = false;
  TitleBar* _title_bar = nullptr;
  FramelessFilter* _frameless_filter = nullptr;
  void _init_title_bar(const std::optional<QIcon>& app_icon);
  void _ensure_native_snap_styles();
  void _apply_dwm_window_attributes();
  // With no saved geometry: the size the contents need within the screen, and
  // the traffic panel at least as wide as its controls.
  void _apply_first_start_size();
  void _apply_first_start_size(const QRect& available);

  // Toolbar and left panel (shell/toolbar.cpp).
  QToolBar* _top_toolbar = nullptr;
  std::vector<QAction*> _top_toolbar_actions;
  // The widest each button has been for a text; never shrinks during a run.
  std::map<QString, int> _top_toolbar_button_widths;
  QAction* left_panel_toggle_action = nullptr;
  QLabel* theme_label = nullptr;
  QComboBox* theme_combo = nullptr;
  bool _left_panel_collapsed = false;
  QList<int> _left_panel_last_sizes{320, 400};
  void _init_top_toolbar();
  void _normalize_top_toolbar_layout();
  void _update_left_panel_toggle_action();
  void _set_left_panel_collapsed(bool collapsed, bool save = true);
  void _toggle_left_panel();
  void _on_main_splitter_moved();

  // Themes and the interface font (shell/theme.cpp, shell/font.cpp).
  void _on_theme_changed();
  void _update_font_label(const QFont& font);
  void _apply_font_to_widget_tree(QWidget* root, const QFont& base_font);
  void _set_app_font(const QFont& font, bool save = true);
  void select_app_font();
  // The first icon-file failure of the run is logged once.
  bool _theme_asset_failure_logged = false;

  // Russian edit menus of the window's editors (shell/edit_menus.cpp).
  void _setup_context_menus();
  void _install_edit_menu(QWidget* widget);
  void _show_edit_menu(QWidget* widget, const QPoint& pos);
  // The menu _show_edit_menu runs, parented to `widget`.
  QMenu* _build_edit_menu(QWidget* widget);

  // Help, wiring diagram, About and log copy (shell/help.cpp).
  void _show_help_dialog();
  void _show_bridge_wiring_dialog();
  static QString _get_help_text();
  void _show_about_dialog();
  void _save_log_copy();

  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool nativeEvent(const QByteArray& event_type, void* message, long* result) override;

  // ---- Manual sending, identifier scan and data increment (send/)

  // Input fields (input_fields.cpp). The reporting ones show their refusal
  // in the status label; values are not range-checked, so a caller checks its
  // own range (numbers beyond 64 bits saturate).
  std::optional<int64_t> _parse_hex_id(const QString& text);
  std::optional<std::vector<int64_t>> _parse_hex_data(const QString& text);
  int64_t _parse_hex_byte(const QString& text, int64_t default_value);
  static std::optional<int64_t> _try_parse_hex_id(const QString& text);
  static std::optional<int64_t> _parse_int_field(const QString& text, int64_t default_value = 0,
                                                 int64_t min_value = 0, int64_t max_value = 255);
  // An identifier field read for a frame: beyond 0..0x1FFFFFFF, or not
  // readable, it shows "Неверный ID. Пример: 0x7E0" and gives none.
  std::optional<uint32_t> _parse_can_id(const QString& text);
  // The send time-out field, 100..30000 ms.
  int _timeout_ms() const;
  // The larger of 2000 ms and the send time-out.
  int64_t _response_window_ms() const;

  // The transmit path (transmit.cpp), GUI thread only; another thread packs
  // with pack_can_msg from its own snapshot and writes with write_one_msg.
  // Throws std::length_error for a payload beyond 4124 bytes, and InputError
  // when the channel is not open and the flags field does not read.
  PASSTHRU_MSG _build_tx_msg(uint32_t can_id, const QByteArray& data,
                             std::optional<uint32_t> channel_key = std::nullopt,
                             std::optional<uint32_t> channel_id = std::nullopt) const;
  // The driver's (status, messages written); the lock is held for the driver
  // call alone. `packed_tx_flags` receives the flags the message carried.
  // `written_ms` receives when the driver returned, on rx_clock.
  std::pair<uint32_t, uint32_t> _write_can_message(uint32_t channel_id, uint32_t can_id,
                                                   const QByteArray& data,
                                                   std::optional<int64_t> timeout_ms = std::nullopt,
                                                   std::optional<uint32_t> channel_key = std::nullopt,
                                                   uint32_t* packed_tx_flags = nullptr,
                                                   int64_t* written_ms = nullptr);
  // Records a successful send. `tx_flags` are those packed into the message;
  // without them the channel's effective flags are asked. `written_ms`: when
  // the write ended on rx_clock; else the handled frame's time, else now.
  void _update_last_tx(uint32_t can_id, const QByteArray& data, const QString& source = QStringLiteral("raw"),
                       std::optional<uint16_t> channel_key = std::nullopt,
                       std::optional<uint32_t> tx_flags = std::nullopt,
                       std::optional<int64_t> written_ms = std::nullopt);

  // The 11/29-bit check and the write of one frame, as the senders make them.
  struct TxAttempt {
    enum class Result { Sent, ModeRefused, WriteFailed };
    Result result = Result::Sent;
    QString text;            // the check's message, or the failure's name
    uint32_t count = 0;      // messages written
    uint32_t tx_flags = 0;   // the flags packed
    int64_t written_ms = 0;  // when the driver returned, on rx_clock
  };
  // A fault inside the driver counts as a failed write, named by its own text.
  TxAttempt _check_and_write(uint32_t channel_id, uint32_t can_id, const QByteArray& data,
                             uint16_t channel_key);
  // What every sender does after a successful write, in this order: the last
  // transmission, the TX trace line and, with "TX в трафике" checked, the TX
  // traffic row of `channel_key`, each timed by `written_ms` (rx_clock).
  void _record_sent_frame(uint32_t can_id, const QByteArray& data, uint16_t channel_key,
                          const QString& source, std::optional<uint32_t> tx_flags, int64_t written_ms);
  // The TX traffic row of `channel_key`, with "TX в трафике" checked only.
  void _append_tx_traffic_row(uint32_t can_id, const QByteArray& data, uint16_t channel_key);

  // Traffic display switch and response wait (response_wait.cpp).
  void toggle_traffic();
  void _start_response_wait();
  void _response_wait_poll();
  // Ends a running wait: connect restarts the time base its deadline is on.
  void _end_response_wait();

  // The last transmission; nothing sent yet while last_tx_id is empty.
  std::optional<uint32_t> last_tx_id;
  std::optional<QByteArray> last_tx_payload;
  std::optional<int64_t> last_tx_time;
  std::optional<uint16_t> last_tx_channel_key;
  std::optional<QString> last_tx_source;
  std::optional<uint32_t> last_request_pgn;
  std::optional<int64_t> last_request_time;
  std::optional<uint16_t> last_request_channel_key;
  std::set<std::tuple<uint16_t, uint32_t, QByteArray>> raw_response_candidates;
  int64_t response_window_ms = 2000;
  QTimer* response_wait_timer = nullptr;
  std::optional<int64_t> response_wait_deadline;
  // When the last transmission was written, on rx_clock: the own-echo window
  // is measured on it, so a reconnect's new time base cannot move it, and an
  // answer must be read after it.
  std::optional<int64_t> last_tx_echo_ms;

  // Data-byte editors: moves the focus on when editor `index` holding the
  // focus reaches two characters (bytes_page.cpp).
  void _on_byte_edit_changed(int index, const QString& text);

  // The frame composer (composer.cpp). The data bytes are those of the
  // first DLC editors; none after a message in the status label.
  int _selected_dlc() const;
  int _data_inc_mask() const;
  void _set_data_inc_mask(int64_t mask);
  std::optional<QByteArray> _collect_data_bytes();
  // The identifier field and the data bytes; none after the message of the first refused.
  std::optional<std::pair<uint32_t, QByteArray>> _composer_frame();
  // Fills the editors and sets the DLC to the length, at most 8.
  void _set_data_bytes(const QByteArray& data);

  // The send button and the manual read (send_button.cpp).
  // One plain line in msg_log, not in the log file.
  void _append_msg_log(const QString& text);
  void send_j2534_message();
  void read_j2534_message();
  // A traffic row sent again on the primary channel (resend.cpp).
  void _send_selected_from_traffic(quint32 can_id, const QByteArray& data);

  // Active-identifier collection (active_ids.cpp).
  void start_active_id_collect();
  // Called by the reception poll for every kept received frame.
  void _note_active_id(uint32_t can_id);
  void _finish_active_id_collect();
  void _update_active_id_view();

  // Identifier scan (scan.cpp). A false message logs "Отмена".
  std::optional<int64_t> _scan_delay_ms();
  void start_scan();
  void toggle_scan_pause();
  void stop_scan(const QVariant& message = QStringLiteral("Сканирование остановлено."));
  void _scan_next();

  // Data-byte increment sweep (data_increment.cpp).
  std::vector<int> _data_inc_selected_indices(int dlc) const;
  bool _increment_selected_bytes(QByteArray& data, const std::vector<int>& indices, int step) const;
  std::optional<int> _data_inc_step();
  void start_data_increment();
  void toggle_data_increment_pause();
  void stop_data_increment(const QVariant& message = QStringLiteral("Инкремент данных остановлен."));
  void _data_increment_next();

  // Identifier scan, increment sweep and active-identifier collection; idle
  // after construction.
  bool scan_active = false;
  bool scan_paused = false;
  bool scan_in_tick = false;
  bool scan_stop_requested = false;
  bool scan_resume_traffic = false;
  bool scan_resume_traffic_pending = false;
  std::optional<uint32_t> scan_current_id;
  std::optional<uint32_t> scan_end_id;
  std::optional<QByteArray> scan_payload;
  int64_t scan_delay_ms = 0;
  bool data_inc_active = false;
  bool data_inc_paused = false;
  bool data_inc_in_tick = false;
  bool data_inc_stop_requested = false;
  std::optional<uint32_t> data_inc_can_id;
  std::optional<QByteArray> data_inc_payload;
  std::vector<int> data_inc_indices;
  int64_t data_inc_delay_ms = 0;
  bool data_inc_resume_traffic = false;
  bool data_inc_resume_traffic_pending = false;
  int data_inc_step = 1;
  std::set<uint32_t> active_ids;
  bool active_id_collecting = false;
  int64_t active_id_collect_end = 0;
  bool scan_use_active_ids = false;
  std::vector<uint32_t> scan_active_id_list;
  int scan_active_id_index = 0;

  // ---- Cyclic sending (cycle/)

  // Column numbers of the cyclic table and of its identifier table.
  static constexpr int CYCLE_COL_TIME = 0;
  static constexpr int CYCLE_COL_DIR = 1;
  static constexpr int CYCLE_COL_ID = 2;
  static constexpr int CYCLE_COL_DLC = 3;
  static constexpr int CYCLE_COL_DATA = 4;
  static constexpr int CYCLE_COL_ASCII = 5;
  static constexpr int CYCLE_COL_COUNT = 6;
  static constexpr int CYCLE_ID_COL_ENABLED = 0;
  static constexpr int CYCLE_ID_COL_ID = 1;
  static constexpr int CYCLE_ID_COL_COUNT = 2;

  // Table set-up (cycle_page.cpp); neither adds rows nor connects anything.
  void _init_cycle_table(QTableWidget* table);
  void _init_cycle_id_table(QTableWidget* table);

  RussianEditDelegate* cycle_edit_delegate = nullptr;  // child of cycle_table
  // Set while code writes cells, so the item-changed handlers ignore it.
  bool cycle_table_updating = false;
  bool cycle_id_table_updating = false;
  bool cycle_active = false;
  bool cycle_paused = false;
  bool cycle_in_tick = false;
  std::vector<CycleItem> cycle_items;
  int cycle_sequence_index = 0;
  int64_t cycle_sequence_interval_ms = 0;

  // The cyclic table (cycle_table.cpp). Writers hold cycle_table_updating.
  void _set_cycle_cell(int row, int column, const QString& value, bool editable);
  void _append_cycle_row(const QStringList& cols, bool scroll = true);
  void _on_cycle_item_changed(QTableWidgetItem* item);
  void _update_cycle_count(int row, int64_t count);

  // The identifier enable table, its dialog and the status labels
  // (cycle_id_table.cpp). Without a map the enable tests read the table.
  // An identifier cell's value: hexadecimal with or without 0x, within 29 bits.
  std::optional<uint32_t> _cycle_cell_can_id(const QString& text) const;
  CycleIdStates _cycle_id_enabled_states() const;
  void _rebuild_cycle_id_table();
  bool _is_cycle_id_enabled(uint32_t can_id,
                            const std::optional<CycleIdStates>& enabled_states = std::nullopt) const;
  std::optional<int> _find_next_enabled_cycle_index(
      int start_index, const std::optional<CycleIdStates>& enabled_states = std::nullopt) const;
  void _show_cycle_id_dialog();
  void _reset_cycle_status();
  void _update_cycle_status(const std::optional<CycleItem>& item = std::nullopt,
                            std::optional<int> index = std::nullopt);
  void _on_cycle_id_item_changed(QTableWidgetItem* item);

  // Interval, mode, row commands and the run items (cycle_rows.cpp).
  // The interval field in ms; refused (status label) when not above 0 or
  // longer than a timer holds.
  std::optional<int64_t> _cycle_interval_ms();
  bool _is_cycle_sequence_mode() const;
  void add_cycle_row();
  void remove_cycle_row();
  void clear_cycle_rows();
  // Slot of the traffic window's addCycleRequested (send/add_cycle_from_traffic.cpp).
  void add_cycle_from_traffic(uint32_t can_id, const QByteArray& data);
  // Every row as a run item, or nothing after the first refused row's message.
  std::optional<std::vector<CycleItem>> _collect_cycle_items();

  // Run control (cycle_run.cpp) and the tick (cycle_tick.cpp).
  void start_cycle();
  void toggle_cycle_pause();
  // An empty message writes no line.
  void stop_cycle(const QString& message = QStringLiteral("Цикличность остановлена."));
  void _schedule_cycle_timer(std::optional<int64_t> now = std::nullopt);
  void _update_cycle_buttons();
  void _cycle_tick();
  // The frame due now, if any, written and recorded; throws on what the
  // tick cannot handle itself.
  void _cycle_send_due(const TxChannel& channel);

  // Import and export of the table as a trace file (cycle_files.cpp).
  void import_cycle_rows();
  void export_cycle_rows();
  // The cyclic page's commands, the tables' item handlers and the timer.
  void _connect_cycle_controls();

  // ---- Diagnostic requests (uds/)

  UdsConfig uds_config;

  // Addressing and tester present (uds_addressing_glue.cpp).
  void _update_uds_config();
  bool _uds_is_rx_id(uint32_t can_id) const;
  bool _uds_is_tx_id(uint32_t can_id) const;
  // Held as a range, never as a list of every identifier.
  std::optional<IdRange> _uds_expected_rx_ids() const;
  std::optional<uint32_t> _uds_fc_tx_id(uint32_t resp_id) const;
  std::pair<bool, int> _uds_padding() const;
  // The request identifier of the selected mode; an unreadable one is reported.
  std::optional<uint32_t> _uds_tx_id();
  std::optional<int64_t> _uds_tp_interval_ms();
  void _sync_uds_tester_present_timer();

  // Response matching (uds_matching_glue.cpp).
  // As the received frame being handled sees it (last_tx_seen_at_read).
  LastTxRecord _last_tx_record() const;
  bool _is_raw_uds_response(uint16_t channel_key, uint32_t can_id) const;
  bool _is_uds_response(uint16_t channel_key, uint32_t can_id) const;
  bool _is_raw_response_candidate(uint16_t channel_key, uint32_t can_id) const;
  void _maybe_log_request_response(uint16_t channel_key, uint32_t can_id, const QByteArray& payload);

  // ISO-TP receive and the UDS table (uds_receive.cpp).
  void _process_uds_frame(const QString& direction, uint16_t channel_key, uint32_t can_id,
                          const QByteArray& payload);
  void _append_uds_frame(const QString& direction, uint16_t channel_key, uint32_t can_id, const QString& pci,
                         const QString& length, const QByteArray& payload, const QString& info);
  void _append_uds_message(const QString& direction, uint16_t channel_key, uint32_t can_id,
                           const QByteArray& payload);
  void _handle_fc_received(uint16_t channel_key, uint32_t can_id, int status, int bs, int stmin);
  // Ends received reassemblies that saw no frame for a second before
  // `now_ms` (rx_clock), with a line each.
  void _expire_uds_sessions(int64_t now_ms);
  void _log_uds_session_timeout(uint32_t can_id);

  // This program's flow control for a first frame from `resp_id` (status 0
  // continue, 2 overflow), and the bookkeeping of every UDS frame written
  // (uds_flow_control.cpp).
  void _send_isotp_flow_control(uint32_t resp_id, uint16_t channel_key, int status = 0);
  // `written_ms`: when the write ended on rx_clock, else now.
  void _handle_uds_tx_frame(uint32_t can_id, const QByteArray& data, uint16_t channel_key,
                            std::optional<int64_t> written_ms = std::nullopt);

  // UDS sends (uds_send.cpp). One sender thread at a time, on a snapshot.
  void send_uds_message();
  void _send_uds_payload(const QByteArray& payload, bool log_busy = false,
                         const QString& label = QStringLiteral("UDS"));
  void _uds_tester_present_tick();
  UdsSendSettings _uds_send_settings();
  // Starts the sender thread; the send lock is already taken.
  void _start_uds_send(uint32_t channel_id, uint16_t channel_key, uint32_t tx_id, const QByteArray& payload);
  // Cancels a running send: at disconnect, under the adapter lock, before
  // the channels close; the next connection gets a fresh link.
  void _cancel_uds_send();
  // Waits for the sender thread after cancelling it (window close).
  void _join_uds_sender();
  std::thread uds_sender_thread;

  // ---- Trace recording, time formats and replay (trace/)

  // The time base: restarted at every successful connect, none before.
  std::optional<QElapsedTimer> bus_timer;
  // When set, read in place of bus_timer (tests drive the time base).
  std::function<int64_t()> time_base_clock;
  // Milliseconds since the last connect, 0 before it (time_base.cpp).
  int64_t _current_ms() const;
  // "ms" or "hms" from the time-format selector; "ms" before it exists.
  QString _trace_time_format() const;
  QString _format_trace_time(int64_t ms_total) const;
  static std::optional<int64_t> _parse_trace_time(const QString& value);

  // Trace rows and the reader (trace_reader.cpp); the file forms are in trace_io.h.
  QStringList _format_trace_columns_list(int64_t ts, const QString& direction, uint32_t can_id,
                                         const QByteArray& data) const;
  static std::optional<int64_t> _parse_trace_can_id(const QString& text);
  static std::optional<TraceLineFields> _parse_korvane_trace_line(const QString& line);
  // Events (TX lines only) and rows, in line order. Data that is not hexadecimal
  // leaves the data message in the status label.
  std::pair<std::vector<TraceEvent>, TraceRows> _parse_trace_lines(const QStringList& lines);
  std::vector<TraceEvent> _trace_rows_to_events(const TraceRows& rows, const QString& direction);
  // Rows of frames as the trace table shows them now.
  TraceRows _trace_rows_of(const std::vector<TraceFrame>& frames) const;
  void _show_trace_data_error();

  // Recording (recording.cpp): on exactly while trace_file is set. A failed
  // write ends it with "Трасса: ошибка файла: " and keeps what was written.
  std::unique_ptr<QFile> trace_file;
  // When recording started on rx_clock: a line's time is its frame's time
  // since then, so a frame handled late keeps its place.
  std::optional<int64_t> trace_start_time;
  // The last received frame's time in the file: a frame read on the other
  // channel just before it never goes in earlier.
  int64_t trace_last_rx_ms = 0;
  // Lines wait here, by their frame's time on rx_clock, until every channel
  // has been read past that time: two workers queue in the order they get the
  // queue, not in their frames' order, and the file must hold the buses'
  // order. Written in one piece per poll.
  struct PendingTraceLine {
    bool rx = false;
    uint32_t can_id = 0;
    QByteArray payload;
    bool extended_id_mode = false;
  };
  std::multimap<int64_t, PendingTraceLine> trace_pending;
  // A line waits at most this long behind the newest one: a channel whose
  // reads stall longer has its frames lifted to the time of those written.
  int64_t trace_order_window_ms = 1000;
  void _write_trace_entry(const QString& direction, uint32_t can_id, const QByteArray& payload);
  // Writes the waiting lines of frames up to `through_ms` (rx_clock) in time
  // order, and those that waited beyond trace_order_window_ms.
  void _release_trace_lines(int64_t through_ms);
  void _release_all_trace_lines() { _release_trace_lines(std::numeric_limits<int64_t>::max()); }
  // The time every open channel has been read through (RxWorker::read_through_ms);
  // none open: the end of time.
  int64_t _rx_read_through_ms() const;
  // That bound, kept before the lines of UDS writes under way or not yet
  // taken in by the window.
  int64_t _trace_lines_through(int64_t read_through_ms) const;
  // At the stop of a recording: the lines of the frames read up to `click_ms`
  // (rx_clock) that still wait in the reception queue, once the reads under
  // way at that moment are queued. The poll handles the frames later.
  void _trace_queued_frames(int64_t click_ms);
  // Lets the workers queue the reads under way at `click_ms`; bounded.
  std::chrono::milliseconds rx_read_settle_wait{50};
  // Per channel, the newest frame time the poll has handled.
  std::map<uint16_t, int64_t> rx_handled_through_ms;
  // The chosen save name with ".trc" added when it has no extension; none
  // when that name is an existing file the user does not want replaced.
  std::optional<QString> _trace_save_target(const QString& title, const QString& chosen);
  void start_trace();
  void stop_trace();
  void _trace_poll();
  void _end_trace_after_error(const QString& error);

  // The time-format switch (time_format.cpp).
  void _on_time_format_changed();
  void _apply_time_format();
  // The cyclic table's period cells in the format now selected (cycle/cycle_table.cpp).
  void _refresh_cycle_time_cells();
  void _refresh_trace_rows_time();
  void _refresh_traffic_tables_time();
  void _refresh_time_column(QTableView* table);

  // Opening a trace (opening.cpp): the file is read and its rows made off the
  // GUI thread, then the table is filled over the ticks that follow; a second
  // open replaces a read under way, and replay waits until the table is whole.
  // A replay that must read its file reads it the same way (for_replay).
  void open_trace_log();
  QString _choose_trace_file();
  void _start_trace_open(TraceOpenRequest request);
  void _on_trace_file_read();
  void _on_trace_rows_shown(const QString& path, bool shown);
  // The read under way, and its rows being put into the table.
  bool _trace_opening() const;
  void _cancel_trace_open();
  void _update_trace_open_buttons();
  TraceOpener& _trace_opener();
  // The request being read, until its result is taken.
  std::optional<TraceOpenRequest> trace_open_request;
  // How a trace file is read (tests put a read of their own here).
  TraceReadFile trace_read_file = read_trace_file;
  std::unique_ptr<TraceOpener> trace_opener;

  // Replay (replay.cpp); idle after construction.
  std::vector<TraceEvent> trace_events;
  QString loaded_trace_path;
  int trace_replay_index = 0;
  int64_t trace_replay_ts_offset = 0;
  // The pass clock: replay_clock's reading when the pass began; none before the first.
  std::optional<int64_t> trace_replay_start;
  std::function<int64_t()> replay_clock = monotonic_now_ms;
  bool replay_active = false;
  bool replay_paused = false;
  int64_t replay_paused_total = 0;
  std::optional<int64_t> replay_pause_started;
  // Every start and end makes a new generation; a step queued by another is ignored.
  uint64_t replay_generation = 0;
  // Trace index of this replay's first event: indices go on from replay to
  // replay, so rows an earlier replay left in the views name none of this one.
  int trace_index_base = 0;
  void replay_trace();
  // The start once the rows are there: from the table, or read from `path`.
  void _start_replay(TraceRows rows, const QString& path);
  void _restart_trace_replay_cycle();
  void _replay_next();
  bool _send_replay_current();
  void _finish_replay(const QString& message);
  void _abandon_replay_start();
  void _end_replay_state();
  void _schedule_replay_next();
  void _resume_traffic_poll();
  int64_t _replay_pass_reading() const;

  // Replay controls (replay.cpp).
  void _update_replay_buttons();
  void stop_replay();
  void toggle_replay_pause();
  void replay_step();

  // ---- Settings, request templates, window state and shutdown (settings/)

  // Copies every persistent control into `config` and writes the file
  // (save_settings.cpp).
  void _save_user_settings();
  void _save_adapter_settings();
  // The reassembled-view switch of the traffic window; the flag is read back
  // from the traffic window by the save.
  void _on_uds_view_mode_changed(bool checked);
  // Puts the saved values into the controls, in a fixed order; runs before
  // any control signal is connected (restore_settings.cpp).
  void _apply_saved_settings();
  // The stored DBC path did not load at start-up: the save writes it back as
  // stored until the user loads or clears a DBC file.
  bool _dbc_path_kept = false;
  void _apply_saved_adapter_settings();
  void _apply_saved_flags_setting();

  // Request templates (user_presets.cpp, apply_preset.cpp): the user's, in
  // selector order after the built-ins.
  std::vector<nlohmann::ordered_json> user_presets;
  void _load_user_presets();
  // False, with the reason in `error`, when the settings file was not written.
  bool _save_user_presets(QString* error = nullptr);
  int _add_user_preset_to_combo(const nlohmann::ordered_json& preset);
  void _on_preset_changed();
  void save_user_preset();
  void add_preset_from_trace(quint32 can_id, const QByteArray& data);
  void delete_user_preset();
  // Stores `record` under its name, replacing a user template of that name.
  void _store_user_preset(const nlohmann::ordered_json& record, const QString& name);
  void apply_request_preset();
  void _apply_user_preset(const nlohmann::ordered_json& preset);
  static uint32_t _build_j1939_request_id(int64_t da, int64_t sa);

  // Window geometry (window_state.cpp). The saved rectangle waits for the
  // first show.
  bool _window_restore_pending = true;
  bool _window_maximized_pending = false;
  void _restore_window_state();
  void _apply_pending_window_restore();
  std::optional<QRect> _load_saved_window_rect() const;
  void _ensure_window_rect_visible();
  QRect _normalize_window_rect(const QRect& rect) const;
  void _save_window_state();

  // The orderly shutdown (shutdown.cpp): every activity stopped, each stop
  // guarded, then the window state saved; the close is never refused.
  void closeEvent(QCloseEvent* event) override;
  void _shutdown_before_close();

  static QString _get_app_base_dir();
  // The application-data folder, created when missing. Its path is returned
  // even when it could not be created; writes into it then fail and say so.
  static QString _get_app_data_dir();
};

}  // namespace tarkvel
