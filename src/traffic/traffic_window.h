// The traffic panel of the main window: state labels, display controls, six table
// tabs, the J1939 and DBC detail panels and the action buttons. It talks to the
// main window only through its nine signals; its widget-free state and queues are
// the TrafficPipeline it is built on.
#pragma once

#include <QAbstractItemView>
#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "adapter/bridge_logic.h"
#include "decode/dbc_loader.h"
#include "decode/dbc_runtime.h"
#include "decode/j1939.h"
#include "traffic/data_highlight_delegate.h"
#include "traffic/id_filter.h"
#include "traffic/row_text.h"
#include "traffic/trace_rows.h"
#include "traffic/trace_table_model.h"
#include "traffic/traffic_pipeline.h"
#include "traffic/traffic_table_model.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;
class QToolButton;

namespace tarkvel {

// A frame read back from a row: identifier and data bytes.
using RowFrame = std::pair<uint32_t, QByteArray>;

// A row key of a traffic view, kept for one sort.
struct TrafficAnchor {
  RowKey key;
};

class TrafficWindow : public QWidget, public TrafficPipeline {
  Q_OBJECT

 public:
  static constexpr int TRACE_INDEX_ROLE = Qt::UserRole + 1;
  static constexpr int DATA_BYTES_ROLE = Qt::UserRole + 2;
  static constexpr int CHANGED_BYTES_ROLE = Qt::UserRole + 3;
  static inline const QString& TRAFFIC_VIEW_ALL = tarkvel::TRAFFIC_VIEW_ALL;
  static constexpr int UI_FLUSH_MS = 100;
  static constexpr int UI_IDLE_MS = 200;
  static constexpr int UI_MAX_FLUSH_ITEMS = 200;
  // While queues hold entries a flush tick hands them further batches until this
  // much of the tick is spent, as the reception poll does within its own budget.
  static constexpr int UI_FLUSH_BUDGET_MS = 20;
  // Rows a clear took out of the views are freed on the flush ticks, in slices of
  // this many rows (under 2 ms measured) until this much of a tick is spent:
  // freeing a log of millions of rows at once held the window for seconds, and
  // frames were lost meanwhile.
  static constexpr std::size_t UI_RELEASE_SLICE_ROWS = 2000;
  static constexpr int UI_RELEASE_BUDGET_MS = 10;
  // A trace opened into the table is shown over the following ticks, each
  // putting rows in until this much of it is spent: the rows of a long trace
  // took seconds, and the buses do not wait.
  static constexpr int TRACE_FILL_BUDGET_MS = 15;
  // While trace_fill_gives_way answers true, a fill waits this long between looks,
  // but never longer than TRACE_FILL_MAX_WAIT_MS since its last slice: a backlog
  // that lasts must not keep the table half shown and replay off for good.
  static constexpr int TRACE_FILL_WAIT_MS = 50;
  static constexpr int TRACE_FILL_MAX_WAIT_MS = 250;

  explicit TrafficWindow(QWidget* parent = nullptr);

 signals:
  void resendRequested(quint32 can_id, const QByteArray& data);
  void addPresetRequested(quint32 can_id, const QByteArray& data);
  void addCycleRequested(quint32 can_id, const QByteArray& data);
  void toggleTrafficRequested();
  void udsViewModeChanged(bool checked);
  void filterChanged();
  void columnsWidthChanged();
  void dbcConfigChanged();
  void detailsLayoutChanged();
  // The running log stopped taking rows for want of memory; the text says so.
  void runningLogStopped(const QString& text);
  // The trace table was emptied by the user's clear.
  void traceCleared();
  // A DBC file was refused for its size; the text says so.
  void dbcFileRefused(const QString& text);

 public:
  // Context menu, selection and sending from the tables.
  void _install_table_menu(QTableView* table);
  void _show_table_menu(QTableView* table, const QPoint& pos);
  std::optional<RowFrame> _get_message_at_row(QWidget* table, int row) const;
  static std::optional<QByteArray> _build_uds_frame(const QString& pci_text, const QString& len_text,
                                                    const QByteArray& data);
  std::optional<RowFrame> get_selected_message() const;
  void _on_send_selected();
  void _on_add_preset();
  void _send_adjacent(int delta);
  void advance_traffic_selection();
  std::optional<int> get_selected_trace_index() const;
  void set_traffic_enabled(bool enabled);
  void set_connection_active(bool connected);
  bool is_uds_show_reassembled() const;
  QWidget* _get_active_table() const;

  // Detail panels: J1939.
  void _update_detail_panels();
  void _update_j1939_details();
  std::optional<int64_t> _selected_can_id(QWidget* table) const;
  void _populate_j1939_details(int64_t can_id);
  void _clear_j1939_details(const QString& summary);

  // Detail panels: DBC.
  bool load_dbc_file(const QString& path, bool emit_signal = true);
  void clear_dbc_file(bool emit_signal = true);
  QString get_dbc_path() const;
  QString build_dbc_brief(uint32_t can_id, const QByteArray& payload);
  void _choose_dbc_file();
  void _update_dbc_details();
  std::optional<RowFrame> _selected_message_for_dbc() const;
  // After the texts of a detail group were set: where any differs from what
  // the group showed, its new height reaches the scroll area around it.
  void _detail_texts_changed(QWidget* group);
  void _populate_dbc_details(const DbcDecodeResult& result);
  static QString _format_dbc_signal_lines(const DbcDecodeResult& result);
  void _clear_dbc_details(const QString& summary, const QString& details = QString());
  void _set_dbc_path_label();
  bool _take_dbc_file(DbcRuntime::Loaded loaded, bool emit_signal);
  void _on_dbc_file_read();

  // Table set-up and columns.
  static QStringList _traffic_table_labels(bool include_info = false);
  static QMap<QString, QString> _traffic_table_tooltips(bool include_info = false);
  void _init_traffic_view(QTableView* table, TrafficTableModel* model);
  void _init_table(QTableWidget* table, bool include_info = false);
  void _init_trace_view(QTableView* table, TraceTableModel* model);
  void _init_uds_table(QTableWidget* table);
  void _build_columns_menu();
  static std::optional<int> _find_column_index(QWidget* table, const QString& label);
  static void _apply_header_tooltips(QWidget* table, const QMap<QString, QString>& tooltips);
  void _set_column_visible(const QString& label, bool visible);
  static QList<int> _table_column_widths(QTableView* table);
  static void _apply_table_widths(QTableView* table, const nlohmann::ordered_json& widths);
  nlohmann::ordered_json get_column_widths() const;
  void apply_column_widths(const nlohmann::ordered_json& widths);
  QStringList get_hidden_columns() const;
  void apply_hidden_columns(const nlohmann::ordered_json& hidden);
  QList<int> get_details_splitter_sizes() const;
  void apply_details_splitter_sizes(const nlohmann::ordered_json& sizes);
  void _on_columns_resized();
  void _on_details_splitter_moved();

  // Display font, state labels and themes.
  void set_display_font(const QFont& font);
  void set_recording(bool recording);
  void set_replay_status(const QString& status);
  void set_ui_theme(const QString& theme);

  // Traffic views and table access.
  QList<QTableView*> _traffic_tables() const;
  QList<QTableView*> _all_tables() const;
  TrafficTableModel* _traffic_model_for_table(QWidget* table) const;
  static int _table_current_row(QWidget* table);
  static int _table_row_count(QWidget* table);
  static QString _table_text(QWidget* table, int row, int column);
  static QVariant _table_role_data(QWidget* table, int row, int column, int role);
  static void _table_set_current_row(QWidget* table, int row, int column = 0);
  static void _table_scroll_to_row(QWidget* table, int row,
                                   QAbstractItemView::ScrollHint hint = QAbstractItemView::PositionAtCenter);
  std::optional<ViewKey> _traffic_view_key_for_table(QWidget* table) const;
  bool _is_traffic_table(QWidget* table) const;
  QTableView* _active_traffic_table() const;

  // Sorting by identifier.
  void _on_traffic_header_clicked(int section);
  void _sort_traffic_by_id();
  void _sort_traffic_table_by_id(QTableView* table);
  std::optional<TrafficAnchor> _selected_traffic_anchor(QWidget* table) const;
  void _restore_traffic_anchor(QWidget* table, const std::optional<TrafficAnchor>& anchor);
  // The header's arrow says the order the rows are in: ID ascending after a
  // sort, none while they are in arrival order.
  void _show_traffic_sort_order(QTableView* table);

  // Identifier filter and clearing.
  void clear_all();
  void clear_traffic();
  void clear_requests();
  void clear_uds();
  void clear_trace();
  static std::optional<int64_t> _parse_can_id_token(const QString& token);
  static IdSet _parse_filter_ids(const QString& text);
  bool _is_filtered_id(const QString& id_text) const;
  bool _is_filtered_value(int64_t value) const;
  bool is_filtered_can_id(int64_t can_id) const;
  QString get_filter_text() const;
  void set_filter_text(const QString& text);
  bool get_filter_only() const;
  void set_filter_only(bool enabled);
  void _on_filter_changed();

  // Row pipeline.
  static QStringList _parse_columns(const QString& text);
  static std::optional<std::vector<int64_t>> _parse_hex_data_text(const QString& text);
  int _append_row_with_cols(QTableWidget* table, const QStringList& cols,
                            std::optional<int> trace_index = std::nullopt, bool scroll = true);
  void _update_row_with_cols(QTableWidget* table, int row, const QStringList& cols,
                             std::optional<int> trace_index = std::nullopt);
  void _append_row(QTableWidget* table, const QStringList& cols,
                   std::optional<int> trace_index = std::nullopt, bool scroll = true);
  void _append_row(QTableWidget* table, const QString& line, std::optional<int> trace_index = std::nullopt,
                   bool scroll = true);
  void append_traffic(const QStringList& cols, std::optional<int> trace_index = std::nullopt,
                      std::optional<uint16_t> channel_key = std::nullopt);
  void append_traffic(const QString& line, std::optional<int> trace_index = std::nullopt,
                      std::optional<uint16_t> channel_key = std::nullopt);
  void append_request(const QStringList& cols, std::optional<int> trace_index = std::nullopt);
  void append_request(const QString& line, std::optional<int> trace_index = std::nullopt);
  void append_uds(QStringList cols);

  // Batched flushing, the move pause and the mode switches.
  void _flush_pending();
  // Stops the running log, once, when the memory left falls below the margin.
  void _check_running_log_headroom();
  // Frees up to max_rows cleared rows of the traffic views; gives how many.
  std::size_t _release_cleared_rows(std::size_t max_rows);
  void _release_cleared_traffic();
  void _resume_ui();
  void set_ui_suspended(bool suspended);
  void _on_group_by_id_toggled(bool checked);
  void _on_uds_view_mode_changed(bool checked);

  // Trace table.
  void set_trace_rows(TraceRows rows, const std::vector<std::optional<int>>& trace_indices = {},
                      bool reset_counts = false);
  void set_trace_rows(const std::vector<QStringList>& rows,
                      const std::vector<std::optional<int>>& trace_indices = {}, bool reset_counts = false);
  // The same as set_trace_rows, the table emptied at once and filled on the
  // ticks that follow; `ended` runs once, with true when every row is in the
  // table, with false when a clear or other rows overtook them.
  void show_trace_rows_in_slices(TraceRows rows, std::function<void(bool)> ended);
  bool trace_table_filling() const { return trace_fill_next.has_value(); }
  // Rebuilds the table from the stored rows: at once, or again from the first
  // row on the ticks when a fill is under way.
  void _refresh_trace_table();
  // Puts the stored rows that pass the filter in from `next` on until the clock
  // passes `deadline`; true when the last row is in.
  bool _fill_trace_table(std::size_t& next, std::optional<int64_t> deadline);
  void _on_trace_fill_tick();
  void _end_trace_fill(bool shown);
  std::optional<int> _find_trace_table_row(int trace_index) const;
  void mark_trace_replay_event(int trace_index);

  QFont mono_font;
  QString _ui_theme;
  PgnNameMap j1939_pgn_names;
  DbcRuntime dbc_runtime;
  // A larger DBC file is refused unread (lowered by tests).
  int64_t _dbc_max_bytes = DbcRuntime::DBC_MAX_BYTES;
  QLabel* recording_label = nullptr;
  QLabel* replay_label = nullptr;
  QCheckBox* group_by_id_checkbox = nullptr;
  QPushButton* traffic_toggle_button = nullptr;
  QToolButton* columns_button = nullptr;
  QMenu* columns_menu = nullptr;
  QLineEdit* filter_edit = nullptr;
  QCheckBox* filter_only_checkbox = nullptr;
  QLabel* filter_status_label = nullptr;
  QCheckBox* uds_show_reassembled_checkbox = nullptr;
  QTabWidget* tabs = nullptr;
  TrafficTableModel* traffic_table_model = nullptr;
  TrafficTableModel* traffic_06_14_model = nullptr;
  TrafficTableModel* traffic_03_11_model = nullptr;
  QTableView* traffic_table = nullptr;
  QTableView* traffic_06_14_table = nullptr;
  QTableView* traffic_03_11_table = nullptr;
  QTableWidget* request_table = nullptr;
  QTableWidget* uds_table = nullptr;
  QTableView* trace_table = nullptr;
  QWidget* cycle_tab = nullptr;
  QTableWidget* cycle_table = nullptr;
  ViewMap<QTableView*> traffic_tables;
  ViewMap<TrafficTableModel*> traffic_models;
  QGroupBox* j1939_group = nullptr;
  QLabel* j1939_summary_label = nullptr;
  QMap<QString, QLabel*> j1939_value_labels;
  QGroupBox* dbc_group = nullptr;
  QPushButton* dbc_load_button = nullptr;
  QPushButton* dbc_clear_button = nullptr;
  QLabel* dbc_path_label = nullptr;
  QLabel* dbc_summary_label = nullptr;
  QPlainTextEdit* dbc_signals_view = nullptr;
  QWidget* details_panel = nullptr;
  QSplitter* details_splitter = nullptr;
  DataHighlightDelegate* data_highlight_delegate = nullptr;
  QPushButton* clear_all_button = nullptr;
  QPushButton* clear_req_button = nullptr;
  QPushButton* send_selected_button = nullptr;
  QPushButton* add_preset_button = nullptr;
  QToolButton* prev_button = nullptr;
  QToolButton* next_button = nullptr;
  IdSet hidden_ids;
  // The field's text (trimmed) and the mode of the filter last applied.
  QString applied_filter_text;
  bool applied_filter_only = false;
  // The stored trace rows with their trace indices and replay counts.
  TraceRows trace_rows_all;
  // The next stored row a fill puts in, while one is under way.
  std::optional<std::size_t> trace_fill_next;
  std::function<void(bool)> trace_fill_ended;
  // The flush clock's reading when the fill began or last put rows in.
  int64_t trace_fill_last_slice = 0;
  // True while a fill must leave the GUI thread to more urgent work (the
  // reception poll's backlog): the table can wait, the frames cannot.
  std::function<bool()> trace_fill_gives_way;
  QTimer* trace_fill_timer = nullptr;
  QTimer* ui_flush_timer = nullptr;
  int64_t ui_flush_budget_ms = UI_FLUSH_BUDGET_MS;
  // Monotonic milliseconds for the flush's budget.
  std::function<int64_t()> ui_flush_clock = monotonic_now_ms;
  QTimer* ui_resume_timer = nullptr;
  bool ui_suspended = false;
  // The texts each detail group showed when it was last laid out.
  QHash<const QWidget*, QString> _detail_texts;
  bool _suspend_detail_updates = false;
  // The traffic views whose rows are in ascending identifier order.
  QSet<const QTableView*> _id_ordered_views;
  std::vector<std::pair<QString, QAction*>> columns_actions;
  // After trace_rows_all, which it shows: it goes first.
  std::unique_ptr<TraceTableModel> trace_table_model;
  // The DBC file chosen in the dialog, read off the GUI thread. Last, so its thread
  // is joined before anything else of the window goes.
  std::unique_ptr<DbcLoader> dbc_loader;

 protected:
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace tarkvel
