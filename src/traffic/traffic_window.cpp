// Construction of the traffic window: widget tree, models, per-view state, timers
// and every connection.
#include "traffic/traffic_window.h"
#include "traffic/slot_guard.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "app/theme_label_colors.h"
#include "traffic/button_rows.h"
#include "traffic/font_widths.h"
#include "traffic/outside_text_label.h"
#include "traffic/vertical_scroll_area.h"

namespace tarkvel {

namespace {

// (caption, key, tooltip) of the J1939 fields, four to a line; a wide field
// has a line of its own below them, so a long name wraps at its words.
struct J1939Field {
  // Read with fromUtf8, as the tooltip is, because both hold Cyrillic letters.
  const char* caption;
  // Becomes the field's key in j1939_value_labels and is read with fromLatin1, so it must be plain
  // ASCII. It must also be unique: a second field with the same key would replace the first one's
  // label in the map, leaving that label on screen with no way to reach it.
  const char* key;
  const char* tooltip;
  // Left out in the entries of narrow fields, which then take one grid column; true gives the
  // field the full width of the grid.
  bool wide = false;
};

// Array order is display order for the narrow fields, which fill the grid from left to right, four
// to a line. A wide entry may stand anywhere in the array, since it is placed below the narrow
// ones and takes no place among them.
const J1939Field kJ1939Fields[] = {
    {"PGN", "pgn", "Parameter Group Number выбранного J1939 сообщения."},
    {"Имя PGN", "name", "Название PGN из встроенного справочника.", true},
    {"Приоритет", "priority", "Приоритет кадра J1939 из старших бит идентификатора."},
    {"SA", "sa", "Source Address: адрес отправителя."},
    {"DA/GE", "target", "Destination Address или Group Extension, зависит от формата PDU."},
    {"PDU", "pdu", "Тип формата J1939: PDU1 или PDU2."},
    {"PF", "pf", "PDU Format байт идентификатора."},
    {"PS", "ps", "PDU Specific байт идентификатора."},
    {"DP/R", "dpr", "Биты Data Page и Reserved."},
};

// The button is made without a parent, so the caller must put it into a layout of some widget;
// that widget then owns and deletes it.
QPushButton* push_button(const QString& text, const QString& tooltip) {
  auto* button = new QPushButton(text);
  button->setToolTip(tooltip);
  return button;
}

// The state is set before the caller can connect to toggled, so the starting state runs no
// handler. Like push_button, it returns a box without a parent, to be placed in a layout.
QCheckBox* check_box(const QString& text, const QString& tooltip, bool checked) {
  auto* box = new QCheckBox(text);
  box->setToolTip(tooltip);
  box->setChecked(checked);
  return box;
}

// A detail group box and its layout, both groups laid out alike.
QVBoxLayout* detail_group(QGroupBox*& group, const QString& title, const QString& tooltip) {
  // The group is handed back through the reference and has no parent yet. The caller adds it to a
  // panel's layout, which gives it an owner; the returned layout already belongs to the group.
  group = new QGroupBox(title);
  group->setToolTip(tooltip);
  group->setMinimumHeight(0);
  auto* layout = new QVBoxLayout(group);
  layout->setContentsMargins(10, 8, 10, 10);
  layout->setSpacing(6);
  return layout;
}

// A wrapping label whose text the user can select. DBC and PGN names and file
// paths are shown as written, never read as markup, and never widen the panel.
QLabel* selectable_label(const QString& text, const QString& style_sheet) {
  auto* label = new OutsideTextLabel(text);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setStyleSheet(style_sheet);
  return label;
}

// Style sheets that select on the button role apply at once.
void set_button_role(QPushButton* button, const char* role) {
  button->setProperty("btn_role", QString::fromLatin1(role));
  // Qt matches property selectors when a widget is polished, so changing the property alone would
  // leave the old look. The property must be set first; then unpolish drops the old style and
  // polish matches the sheet against the new role.
  button->style()->unpolish(button);
  button->style()->polish(button);
}

}  // namespace

// The order matters. The font comes before the models that are given it, the views get their
// models before their selection signals are connected, and the widgets exist before the handlers
// that use them can run. Timers fire from the event loop, so no tick arrives while this
// constructor is still running.
TrafficWindow::TrafficWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Трафик CAN"));
  resize(640, 360);
  auto* layout = new QVBoxLayout(this);

  // The style hint tells Qt to look for a typewriter font where this family is not installed, so
  // that bytes in the data column still line up.
  mono_font = QFont(QStringLiteral("Consolas"), 9);
  mono_font.setStyleHint(QFont::TypeWriter);
  _ui_theme = QStringLiteral("classic");
  j1939_pgn_names = load_j1939_pgn_map();
  // The worker only posts; the window, when it still exists, takes the result.
  dbc_loader = std::make_unique<DbcLoader>([this] {
    // The queued connection makes _on_dbc_file_read run later, from the event loop of the window's
    // thread. A direct call would run it on the thread that reports the result, where widgets must
    // not be touched.
    QMetaObject::invokeMethod(this, guarded([this] { _on_dbc_file_read(); }), Qt::QueuedConnection);
  });

  // The same theme name as in _ui_theme above, so the first label colours agree with the recorded
  // theme.
  const ThemeLabelColors& classic = theme_label_colors(QStringLiteral("classic"));
  recording_label = new QLabel(QStringLiteral("Запись: ВЫКЛ"));
  recording_label->setStyleSheet(classic.recording_off);
  recording_label->setToolTip(QStringLiteral("Текущее состояние записи CAN-трассы."));
  replay_label = new QLabel(QStringLiteral("Повтор: ОЖИДАНИЕ"));
  replay_label->setStyleSheet(classic.replay_idle);
  replay_label->setToolTip(QStringLiteral("Текущее состояние воспроизведения трассы."));
  // Side by side: every line above the tables is a line less of traffic.
  auto* state_labels = new QHBoxLayout();
  state_labels->addWidget(recording_label);
  state_labels->addWidget(replay_label);
  state_labels->addStretch(1);
  // Widgets added to a layout that stands alone have no parent yet. Attaching the line to the
  // window's layout makes the window their parent, so it shows and deletes them; the control lines
  // below work the same way.
  layout->addLayout(state_labels);

  auto* top_controls = new QHBoxLayout();
  group_by_id_checkbox =
      check_box(QStringLiteral("Группировать по ID"),
                QStringLiteral("Объединять одинаковые ID в одну строку и увеличивать счетчик."), true);
  traffic_toggle_button = push_button(QStringLiteral("Трафик: ВКЛ"),
                                      QStringLiteral("Включить или отключить отображение трафика."));
  columns_button = new QToolButton();
  columns_button->setText(QStringLiteral("Колонки"));
  columns_button->setToolTip(QStringLiteral("Показать или скрыть столбцы таблицы."));
  // A press opens the menu straight away, so the button needs no clicked handler.
  columns_button->setPopupMode(QToolButton::InstantPopup);
  // setMenu does not take ownership of the menu; the button deletes it because it is its parent.
  // The menu has no entries at this point, and _build_columns_menu runs at the end, when the
  // tables exist.
  columns_menu = new QMenu(columns_button);
  columns_button->setMenu(columns_menu);
  auto* filter_label = new QLabel(QStringLiteral("Скрыть ID:"));
  filter_edit = new QLineEdit();
  // The placeholder is a hint and not content: text() is still empty, so the filter starts with no
  // IDs.
  filter_edit->setPlaceholderText(QStringLiteral("7E0, 7E8"));
  filter_edit->setToolTip(QStringLiteral("Список ID через запятую или пробел (hex). Пример: 7E0,7E8"));
  filter_edit->setMaximumWidth(180);
  filter_only_checkbox =
      check_box(QStringLiteral("Только эти ID"),
                QStringLiteral("Показывать только ID из списка. Если список пустой — трафик скрыт."), false);
  filter_status_label = new QLabel();
  filter_status_label->setToolTip(
      QStringLiteral("В режиме «Только эти ID» пустой список скрывает весь трафик."));
  // The label starts without text, so the error colour shows nothing until a text is set.
  filter_status_label->setStyleSheet(classic.filter_error);
  uds_show_reassembled_checkbox =
      check_box(QStringLiteral("UDS: собранные"),
                QStringLiteral("Показывать собранные UDS-сообщения вместо отдельных кадров."), false);
  // Two lines, so the panel's minimum width stays within a laptop screen.
  for (QWidget* w :
       std::initializer_list<QWidget*>{group_by_id_checkbox, traffic_toggle_button, columns_button}) {
    top_controls->addWidget(w);
  }
  top_controls->addStretch(1);
  layout->addLayout(top_controls);
  auto* filter_controls = new QHBoxLayout();
  for (QWidget* w : std::initializer_list<QWidget*>{filter_label, filter_edit, filter_only_checkbox,
                                                    filter_status_label, uds_show_reassembled_checkbox}) {
    filter_controls->addWidget(w);
  }
  filter_controls->addStretch(1);
  layout->addLayout(filter_controls);

  tabs = new QTabWidget();
  const QStringList labels = _traffic_table_labels(true);
  const QMap<QString, QString> tooltips = _traffic_table_tooltips(true);
  // Each traffic view has a model of its own, with the same labels and roles. A view does not own
  // the model it shows, so the window is passed as the parent that deletes these three.
  traffic_table_model = new TrafficTableModel(labels, tooltips, mono_font, TRACE_INDEX_ROLE, DATA_BYTES_ROLE,
                                              CHANGED_BYTES_ROLE, this);
  traffic_06_14_model = new TrafficTableModel(labels, tooltips, mono_font, TRACE_INDEX_ROLE, DATA_BYTES_ROLE,
                                              CHANGED_BYTES_ROLE, this);
  traffic_03_11_model = new TrafficTableModel(labels, tooltips, mono_font, TRACE_INDEX_ROLE, DATA_BYTES_ROLE,
                                              CHANGED_BYTES_ROLE, this);
  traffic_table = new QTableView();
  traffic_06_14_table = new QTableView();
  traffic_03_11_table = new QTableView();
  request_table = new QTableWidget();
  uds_table = new QTableWidget();
  trace_table = new QTableView();
  // Held by a unique_ptr and given no parent here, unlike the traffic models, so it must not get a
  // second owner. As a member it is destroyed before the QWidget base deletes the child views.
  trace_table_model =
      std::make_unique<TraceTableModel>(trace_rows_all, _traffic_table_labels(false),
                                        _traffic_table_tooltips(false), mono_font, TRACE_INDEX_ROLE);
  _init_traffic_view(traffic_table, traffic_table_model);
  _init_traffic_view(traffic_06_14_table, traffic_06_14_model);
  _init_traffic_view(traffic_03_11_table, traffic_03_11_model);
  _init_table(request_table, true);
  _init_uds_table(uds_table);
  _init_trace_view(trace_table, trace_table_model.get());
  // No cycle page is built here, so code that uses these two pointers must expect null.
  cycle_tab = nullptr;
  cycle_table = nullptr;
  // Tables and models are stored under the same three keys, so one key finds both the view and its
  // model. A further traffic view needs an entry in each, as well as a page in the list below.
  traffic_tables[TRAFFIC_VIEW_ALL] = traffic_table;
  traffic_tables[J2534_PIN_CAN_06_14] = traffic_06_14_table;
  traffic_tables[J2534_PIN_CAN_03_11] = traffic_03_11_table;
  traffic_models[TRAFFIC_VIEW_ALL] = traffic_table_model;
  traffic_models[J2534_PIN_CAN_06_14] = traffic_06_14_model;
  traffic_models[J2534_PIN_CAN_03_11] = traffic_03_11_model;

  // The order of this list is the tab order, with the common traffic view at index 0. The texts
  // are UTF-8 and are decoded when the tab is added; addTab also makes the tab widget the owner of
  // the page.
  const std::pair<QWidget*, std::pair<const char*, const char*>> pages[] = {
      {traffic_table, {"Весь трафик", "Общий поток кадров со всех активных шин."}},
      {traffic_06_14_table, {"Трафик 6/14", "Трафик канала на пинах 6/14."}},
      {traffic_03_11_table, {"Трафик 3/11", "Трафик канала на пинах 3/11."}},
      {request_table, {"Запросы", "Отправленные запросы и связанные ответы."}},
      {uds_table, {"UDS", "UDS/ISO-TP кадры или собранные UDS сообщения."}},
      {trace_table, {"Трасса", "Загруженная или записанная CAN-трасса."}},
  };
  for (const auto& [page, texts] : pages) {
    const int index = tabs->addTab(page, QString::fromUtf8(texts.first));
    tabs->setTabToolTip(index, QString::fromUtf8(texts.second));
  }

  for (QTableView* table : _all_tables()) {
    _install_table_menu(table);
  }

  auto* j1939_layout = detail_group(j1939_group, QStringLiteral("J1939 разбор"),
                                    QStringLiteral("Разбор 29-бит CAN ID по полям протокола J1939."));
  j1939_summary_label = selectable_label(QStringLiteral("Выберите строку с 29-бит CAN ID."),
                                         QStringLiteral("font-weight: 600;"));
  j1939_summary_label->setToolTip(QStringLiteral("Краткая сводка по выбранному J1939 кадру."));
  j1939_layout->addWidget(j1939_summary_label);
  auto* j1939_grid = new QGridLayout();
  j1939_grid->setContentsMargins(0, 0, 0, 0);
  j1939_grid->setHorizontalSpacing(18);
  j1939_grid->setVerticalSpacing(6);
  constexpr int kColumns = 4;
  // Counted before the loop because a wide field can come early in the array, as the PGN name does
  // in second place, and its row depends on how many narrow fields there are in all.
  const int narrow_fields = static_cast<int>(std::count_if(
      std::begin(kJ1939Fields), std::end(kJ1939Fields), [](const J1939Field& field) { return !field.wide; }));
  // The first row below the narrow fields. Each line of fields takes two grid rows, caption above
  // value, and the division rounds up to whole lines: 8 narrow fields give 11 / 4 = 2 lines, so
  // row 4; a ninth would give 12 / 4 = 3 lines, so row 6.
  int next_wide_row = (narrow_fields + kColumns - 1) / kColumns * 2;
  int index = 0;
  for (const J1939Field& field : kJ1939Fields) {
    // index counts narrow fields alone. PGN has index 0 and goes to row 0, column 0; the wide name
    // goes to row 4 across all four columns; the priority then has index 1 and goes to row 0,
    // column 1. PDU, with index 4, starts the second line at row 2, column 0.
    const int row = field.wide ? next_wide_row : (index / kColumns) * 2;
    const int col = field.wide ? 0 : index % kColumns;
    const int span = field.wide ? kColumns : 1;
    auto* caption = new QLabel(QString::fromUtf8(field.caption));
    caption->setStyleSheet(QStringLiteral("font-size: 10px; font-weight: 700;"));
    auto* value = new OutsideTextLabel(QStringLiteral("—"));
    value->setFont(mono_font);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setStyleSheet(QStringLiteral("font-weight: 600;"));
    caption->setToolTip(QString::fromUtf8(field.tooltip));
    value->setToolTip(QString::fromUtf8(field.tooltip));
    j1939_grid->addWidget(caption, row, col, 1, span);
    j1939_grid->addWidget(value, row + 1, col, 1, span);
    // The map is the way to a value label by its field key; the caption never changes, so no
    // pointer to it is kept.
    j1939_value_labels.insert(QString::fromLatin1(field.key), value);
    // A wide field moves on by two rows, its caption and its value, so a second one would land
    // below the first. It leaves index alone, or the narrow fields would have a gap where it
    // stands in the array.
    if (field.wide) {
      next_wide_row += 2;
    } else {
      // Equal stretch keeps the columns sharing spare width evenly. Fields of the second line set
      // the same value again, which changes nothing.
      j1939_grid->setColumnStretch(col, 1);
      ++index;
    }
  }
  j1939_layout->addLayout(j1939_grid);

  auto* dbc_layout = detail_group(dbc_group, QStringLiteral("DBC разбор"),
                                  QStringLiteral("Расшифровка CAN кадров по загруженному DBC-файлу."));
  dbc_load_button = push_button(QStringLiteral("Открыть DBC"),
                                QStringLiteral("Загрузить DBC-файл для расшифровки выбранных кадров."));
  dbc_clear_button =
      push_button(QStringLiteral("Сбросить DBC"), QStringLiteral("Убрать текущий DBC-файл из этой сессии."));
  // Disabled from the start because no DBC is loaded yet, as the path label says too.
  dbc_clear_button->setEnabled(false);
  // One above the other: side by side with the J1939 group, two buttons
  // in a line would set the panel's least width. The file and the summary
  // come first, so they show without scrolling in a low panel.
  auto* dbc_buttons = new QHBoxLayout();
  auto* dbc_clear_line = new QHBoxLayout();
  dbc_buttons->addWidget(dbc_load_button);
  dbc_buttons->addStretch(1);
  dbc_clear_line->addWidget(dbc_clear_button);
  dbc_clear_line->addStretch(1);
  dbc_path_label = selectable_label(QStringLiteral("DBC не загружен."), QStringLiteral("font-weight: 600;"));
  dbc_layout->addWidget(dbc_path_label);
  dbc_summary_label =
      selectable_label(QStringLiteral("Загрузите DBC и выберите строку с CAN-кадром."), QString());
  dbc_summary_label->setToolTip(QStringLiteral("Имя сообщения, ID, DLC и тип кадра из DBC."));
  dbc_layout->addWidget(dbc_summary_label);
  dbc_layout->addLayout(dbc_buttons);
  dbc_layout->addLayout(dbc_clear_line);
  dbc_signals_view = new QPlainTextEdit();
  dbc_signals_view->setReadOnly(true);
  // Its lines scroll inside it: it asks for no height of its own beyond a few
  // lines, so the panel around it scrolls only where its labels need it.
  dbc_signals_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  hold_whole_lines(dbc_signals_view, 3);
  dbc_signals_view->setFrameShape(QFrame::NoFrame);
  dbc_signals_view->setFont(mono_font);
  dbc_signals_view->setToolTip(QStringLiteral("Список декодированных сигналов для выбранного кадра."));
  // The one item in this group with a stretch, so spare height goes to the signal list and not to
  // the labels or buttons.
  dbc_layout->addWidget(dbc_signals_view, 1);

  details_panel = new QWidget();
  details_panel->setMinimumHeight(0);
  auto* details_layout = new QHBoxLayout(details_panel);
  details_layout->setContentsMargins(0, 0, 0, 0);
  details_layout->addWidget(j1939_group, 1);
  details_layout->addWidget(dbc_group, 1);

  details_splitter = new QSplitter(Qt::Vertical);
  // The order of adding fixes the indexes used below: 0 is the tabs, 1 is the details. Swapping
  // the two would swap their stretch factors and starting sizes as well.
  details_splitter->addWidget(tabs);
  // The detail groups scroll when the handle leaves them less than their height.
  details_splitter->addWidget(new VerticalScrollArea(details_panel));
  // Lets the user drag the handle until either part is hidden altogether.
  details_splitter->setChildrenCollapsible(true);
  details_splitter->setHandleWidth(8);
  details_splitter->setStretchFactor(0, 3);
  details_splitter->setStretchFactor(1, 1);
  // These act as proportions when the splitter's real height differs from their sum of 400. With
  // 300 pixels to share, the parts get about 195 and 105, as far as their minimum heights allow.
  details_splitter->setSizes({260, 140});
  // The signal comes from moving the handle and not from setSizes, so the starting sizes do not
  // count as a move by the user.
  connect(details_splitter, &QSplitter::splitterMoved, this,
          guarded([this] { _on_details_splitter_moved(); }));
  layout->addWidget(details_splitter, 1);

  // One delegate serves the data column of the traffic, request and trace tables, so COL_DATA must
  // mean the same column in all of them. It gets the same role numbers as the traffic models;
  // changing them on one side would break the lookup. Views do not own a delegate, so the window
  // is its parent.
  data_highlight_delegate = new DataHighlightDelegate(this, DATA_BYTES_ROLE, CHANGED_BYTES_ROLE);
  for (QTableView* table : _traffic_tables()) {
    table->setItemDelegateForColumn(COL_DATA, data_highlight_delegate);
  }
  request_table->setItemDelegateForColumn(COL_DATA, data_highlight_delegate);
  trace_table->setItemDelegateForColumn(COL_DATA, data_highlight_delegate);

  for (QTableView* table : _traffic_tables()) {
    QHeaderView* header = table->horizontalHeader();
    header->setSortIndicatorShown(true);
    _show_traffic_sort_order(table);
    // The header moves its arrow to every section clicked; only ID sorts.
    connect(header, &QHeaderView::sectionClicked, this, [this, table](int section) {
      _on_traffic_header_clicked(section);
      // Called after the click is handled, so the arrow shows the order now in force, even when
      // the clicked column does not sort. Called first, it would show the order from before the
      // click.
      _show_traffic_sort_order(table);
    });
    // Qt emits this for widths set by code as well as by dragging, and once for each section, so
    // the handler can run many times in a row.
    connect(header, &QHeaderView::sectionResized, this, guarded([this] { _on_columns_resized(); }));
  }
  for (QTableView* table : std::initializer_list<QTableView*>{request_table, uds_table, trace_table}) {
    connect(table->horizontalHeader(), &QHeaderView::sectionResized, this,
            guarded([this] { _on_columns_resized(); }));
  }

  clear_all_button =
      push_button(QStringLiteral("Очистить все"), QStringLiteral("Очистить все вкладки трафика."));
  clear_req_button =
      push_button(QStringLiteral("Очистить запросы"), QStringLiteral("Очистить вкладку запросов."));
  send_selected_button = push_button(QStringLiteral("Отправить выбранное"),
                                     QStringLiteral("Повторно отправить выбранную строку из «Весь трафик»."));
  prev_button = new QToolButton();
  prev_button->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  prev_button->setToolTip(QStringLiteral("Предыдущий"));
  next_button = new QToolButton();
  next_button->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
  next_button->setToolTip(QStringLiteral("Следующий"));
  add_preset_button = push_button(QStringLiteral("В шаблон"),
                                  QStringLiteral("Добавить выбранный кадр из вкладки «Трасса» в шаблоны."));
  // One line where the panel is wide enough, else two, so the panel's least
  // width stays within a laptop screen.
  auto* button_rows = new ButtonRows();
  QHBoxLayout* buttons = button_rows->add_row();
  for (QWidget* w : std::initializer_list<QWidget*>{clear_all_button, clear_req_button}) {
    buttons->addWidget(w);
  }
  QHBoxLayout* send_buttons = button_rows->add_row();
  for (QWidget* w :
       std::initializer_list<QWidget*>{send_selected_button, prev_button, next_button, add_preset_button}) {
    send_buttons->addWidget(w);
  }
  layout->addWidget(button_rows);
  set_button_role(send_selected_button, "primary");
  set_button_role(clear_all_button, "danger");

  connect(clear_all_button, &QPushButton::clicked, this, guarded([this] { clear_all(); }));
  connect(clear_req_button, &QPushButton::clicked, this, guarded([this] { clear_requests(); }));
  connect(send_selected_button, &QPushButton::clicked, this, guarded([this] { _on_send_selected(); }));
  connect(add_preset_button, &QPushButton::clicked, this, guarded([this] { _on_add_preset(); }));
  // Both arrows share one handler, and the sign gives the direction: -1 for the previous row, +1
  // for the next.
  connect(prev_button, &QToolButton::clicked, this, guarded([this] { _send_adjacent(-1); }));
  connect(next_button, &QToolButton::clicked, this, guarded([this] { _send_adjacent(+1); }));
  connect(group_by_id_checkbox, &QCheckBox::toggled, this,
          [this](bool checked) { _on_group_by_id_toggled(checked); });
  // The click only emits a request; neither the traffic state nor the button's caption is changed
  // here.
  connect(traffic_toggle_button, &QPushButton::clicked, this,
          guarded([this] { emit toggleTrafficRequested(); }));
  connect(uds_show_reassembled_checkbox, &QCheckBox::toggled, this,
          [this](bool checked) { _on_uds_view_mode_changed(checked); });
  connect(dbc_load_button, &QPushButton::clicked, this, guarded([this] { _choose_dbc_file(); }));
  connect(dbc_clear_button, &QPushButton::clicked, this, guarded([this] { clear_dbc_file(); }));
  // Typing alone does not apply the filter; leaving the field or pressing Enter does. Enter emits
  // both returnPressed and editingFinished, so _on_filter_changed runs twice with the same text
  // and must give the same result the second time.
  connect(filter_edit, &QLineEdit::editingFinished, this, guarded([this] { _on_filter_changed(); }));
  connect(filter_edit, &QLineEdit::returnPressed, this, guarded([this] { _on_filter_changed(); }));
  connect(filter_only_checkbox, &QCheckBox::toggled, this, guarded([this] { _on_filter_changed(); }));
  // Connected after the pages are added, because the first addTab already emits currentChanged.
  // Connected earlier, that would call _update_detail_panels before the detail labels exist.
  connect(tabs, &QTabWidget::currentChanged, this, guarded([this] { _update_detail_panels(); }));
  for (QTableView* table : _traffic_tables()) {
    // A view has no selection model until it has a model, so this must follow the _init calls
    // above. Giving a view another model later also gives it a new selection model, and these
    // connections would stay with the old one.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { _update_detail_panels(); });
  }
  for (QTableWidget* table : {request_table, uds_table}) {
    connect(table, &QTableWidget::itemSelectionChanged, this, guarded([this] { _update_detail_panels(); }));
  }
  connect(trace_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          guarded([this] { _update_detail_panels(); }));

  // The resets run once the tables, models and their lookups are in place, so they can rely on all
  // of them.
  reset_traffic_states();
  reset_request_queue();
  reset_uds_state();
  // An empty set agrees with the empty filter field.
  hidden_ids = IdSet();

  ui_flush_timer = new QTimer(this);
  // Ticks missed while the thread is busy are not made up one by one, so _flush_pending must go by
  // what is waiting and not by how many ticks have passed.
  ui_flush_timer->setInterval(UI_FLUSH_MS);
  connect(ui_flush_timer, &QTimer::timeout, this, guarded([this] { _flush_pending(); }));
  ui_flush_timer->start();
  trace_fill_timer = new QTimer(this);
  // A zero interval fires each time the event loop has handled its waiting events, so long work
  // can be split into ticks while the window stays responsive. It is not started here, and whoever
  // starts it must stop it when the work is done, or it keeps the thread busy.
  trace_fill_timer->setInterval(0);
  connect(trace_fill_timer, &QTimer::timeout, this, guarded([this] { _on_trace_fill_tick(); }));
  ui_suspended = false;
  ui_resume_timer = new QTimer(this);
  // One start gives one _resume_ui call, and starting it again while it runs begins the wait anew.
  // No interval is set here, so the start must give one; the default of 0 would resume at once.
  ui_resume_timer->setSingleShot(true);
  connect(ui_resume_timer, &QTimer::timeout, this, guarded([this] { _resume_ui(); }));
  _suspend_detail_updates = false;

  _build_columns_menu();
  // No selection signal has come yet, so the panels are brought up to date once by hand.
  _update_detail_panels();
  set_connection_active(false);
}

}  // namespace tarkvel
