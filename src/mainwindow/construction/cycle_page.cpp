// The cycle page of the traffic panel, its table and the identifier filter dialog.
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "mainwindow/construction/russian_edit_delegate.h"
#include "mainwindow/construction/widget_helpers.h"
#include "mainwindow/main_window.h"
#include "traffic/font_widths.h"
#include "traffic/traffic_window.h"
#include "traffic/vertical_scroll_area.h"

namespace tarkvel {

namespace {

// What the two cycle tables share: headers, selection, font, resizable columns.
void init_item_table(QTableWidget* table, const QStringList& labels, const QVector<int>& widths,
                     const QFont& font) {
  // The columns have to exist first: setHorizontalHeaderLabels() labels just the columns the table
  // already has.
  table->setColumnCount(labels.size());
  table->setHorizontalHeaderLabels(labels);
  table->verticalHeader()->setVisible(false);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setWordWrap(false);
  table->setAlternatingRowColors(false);
  table->setFont(font);
  QHeaderView* header = table->horizontalHeader();
  // The user can drag the column borders, and with the stretch turned off the last column keeps
  // its own width instead of filling the table.
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  // The widths given are the least: each column also holds its header, and
  // DIR a frame of the second of two channels, as in the traffic views.
  QVector<QStringList> samples;
  for (const QString& label : labels) {
    // One entry is added per label, an empty one where no sample is needed, so that samples,
    // labels and widths share the same index. The identifier table has no DIR column and gets
    // empty entries throughout.
    samples << (label == QLatin1String("DIR") ? QStringList{QStringLiteral("RX[3/11]")} : QStringList());
  }
  follow_font_widths(table, widths, samples);
}

}  // namespace

// Fills the layout of the cycle page and creates the identifier filter dialog. traffic_window must
// already exist, since its font, fields and slots are used here. The page is not put into the tabs
// yet; _place_cycle_page() does that afterwards, once the constructor has finished the messages
// group.
void MainWindow::_build_cycle_page(QWidget* cycle_tab, QVBoxLayout* cycle_layout) {
  auto* cycle_interval_label = new QLabel(QStringLiteral("Интервал:"));
  // The starting text is one second in milliseconds, which fits the "ms" format that
  // _build_adapter_group() selects at first.
  cycle_interval_edit =
      make_line_edit(QStringLiteral("1000"), 90,
                     QStringLiteral("Период отправки в выбранном формате времени (мс или мм:сс:мс)."),
                     {QStringLiteral("00:00:000")});
  auto* cycle_mode_label = new QLabel(QStringLiteral("Режим:"));
  cycle_mode_combo = new QComboBox();
  // The first entry added becomes current, so a new window starts in parallel mode. Code should
  // compare the item data, "parallel" or "sequence", and not the translated label.
  cycle_mode_combo->addItem(QStringLiteral("Параллельно"), QStringLiteral("parallel"));
  cycle_mode_combo->addItem(QStringLiteral("По очереди"), QStringLiteral("sequence"));
  cycle_mode_combo->setToolTip(QStringLiteral(
      "Параллельно: каждая строка живет по своему периоду. По очереди: строки идут сверху вниз с общим "
      "интервалом."));
  cycle_add_button =
      make_button(QStringLiteral("Добавить"), QStringLiteral("Добавить сообщение из текущих полей CAN."));
  cycle_remove_button = make_button(QStringLiteral("Удалить"),
                                    QStringLiteral("Удалить выбранную строку из списка цикличности."));
  cycle_clear_button =
      make_button(QStringLiteral("Очистить"), QStringLiteral("Очистить весь список сообщений цикличности."));
  cycle_import_button = make_button(QStringLiteral("Импорт TRC"),
                                    QStringLiteral("Импортировать список цикличности из файла трассы TRC."));
  cycle_export_button =
      make_button(QStringLiteral("Экспорт TRC"),
                  QStringLiteral("Экспортировать текущий список цикличности в файл трассы TRC."));
  cycle_id_button = make_button(QStringLiteral("ID фильтр"),
                                QStringLiteral("Открыть список ID и временно отключать их из цикличности."));
  cycle_layout->addLayout(
      wrapped_row({{cycle_interval_label, cycle_interval_edit, cycle_mode_label, cycle_mode_combo},
                   {cycle_add_button, cycle_remove_button, cycle_clear_button},
                   {cycle_import_button, cycle_export_button, cycle_id_button}}));

  cycle_start_button = make_button(QStringLiteral("Старт"),
                                   QStringLiteral("Запустить циклическую отправку списка сообщений."));
  cycle_pause_button =
      make_button(QStringLiteral("Пауза"), QStringLiteral("Поставить цикличность на паузу."));
  cycle_stop_button =
      make_button(QStringLiteral("Стоп"), QStringLiteral("Полностью остановить цикличность."));
  // With no run in progress only start makes sense, so the other two are disabled from the
  // beginning.
  cycle_pause_button->setEnabled(false);
  cycle_stop_button->setEnabled(false);
  cycle_layout->addLayout(row_of({cycle_start_button, cycle_pause_button, cycle_stop_button}));

  cycle_status_label = new QLabel(QStringLiteral("Строка: — / —"));
  // The fixed minimum keeps short texts such as the dashes from making the label narrower than
  // this, so the row shifts less as the numbers change.
  cycle_status_label->setMinimumWidth(140);
  cycle_status_id_label = new QLabel(QStringLiteral("ID: —"));
  cycle_status_id_label->setMinimumWidth(140);
  cycle_layout->addLayout(row_of({cycle_status_label, cycle_status_id_label}));

  cycle_table = new QTableWidget();
  cycle_table->setToolTip(
      QStringLiteral("Список сообщений для циклической отправки. Поля Time, ID и DATA можно редактировать."));
  // The columns, font and delegate are set up before the traffic window receives the table, so it
  // never sees one without columns.
  _init_cycle_table(cycle_table);
  // A provisional value: _place_cycle_page() replaces it with the scroll area that wraps this
  // page. The table pointer stays the same.
  traffic_window->cycle_tab = cycle_tab;
  traffic_window->cycle_table = cycle_table;
  // The panels follow the active table only: a run moves this table's current
  // row with every frame, which must not redo them for another tab's row.
  connect(cycle_table, &QTableWidget::itemSelectionChanged, traffic_window, [this] {
    // The active table is asked for at the moment of the signal, not when connecting, because the
    // user can switch tabs at any time.
    if (traffic_window->_get_active_table() == cycle_table) {
      traffic_window->_update_detail_panels();
    }
  });
  // The stretch factor gives the table the height left over by the rows above it.
  cycle_layout->addWidget(cycle_table, 1);

  // The dialog is created once and not shown here; as a child of the window it is deleted with it.
  // It is not modal, so the main window stays usable while the list of identifiers is open.
  cycle_id_dialog = new QDialog(this);
  cycle_id_dialog->setWindowTitle(QStringLiteral("ID фильтр"));
  cycle_id_dialog->setModal(false);
  cycle_id_dialog->resize(260, 420);
  auto* cycle_id_layout = new QVBoxLayout(cycle_id_dialog);
  cycle_id_layout->setContentsMargins(8, 8, 8, 8);
  cycle_id_table = new QTableWidget();
  cycle_id_table->setToolTip(
      QStringLiteral("Таблица включения и исключения ID из текущего списка цикличности."));
  _init_cycle_id_table(cycle_id_table);
  cycle_id_layout->addWidget(cycle_id_table, 1);

  // Both flags get their value before the constructor reaches _connect_cycle_controls(), so the
  // slots connected there do not find them unset.
  cycle_table_updating = false;
  cycle_id_table_updating = false;
}

// Inserts the cycle page in front of the active identifier page: if that one is at index 2, the
// cycle page takes 2 and the other moves to 3. active_id_widget must already be a tab. For an
// unknown widget indexOf() returns -1, which makes insertTab() append the page and leaves the
// tooltip without a tab to go to.
void MainWindow::_place_cycle_page(QWidget* cycle_tab, QWidget* active_id_widget) {
  QTabWidget* tabs = traffic_window->tabs;
  const int cycle_tab_index = tabs->indexOf(active_id_widget);
  // The page scrolls when the panel is lower than its rows and the table's
  // least height; the traffic window then knows the page by its scroll area.
  auto* page = new VerticalScrollArea(cycle_tab);
  traffic_window->cycle_tab = page;
  tabs->insertTab(cycle_tab_index, page, QStringLiteral("Цикличность"));
  tabs->setTabToolTip(cycle_tab_index, QStringLiteral("Список сообщений для циклической отправки."));
}

// Labels and widths are matched by position, so a new column needs an entry in both lists, at the
// same place. Code that addresses cells by column number depends on this order as well.
void MainWindow::_init_cycle_table(QTableWidget* table) {
  // setItemDelegate() does not take ownership, so the table is made the delegate's parent and
  // deletes it.
  cycle_edit_delegate = new RussianEditDelegate(table);
  table->setItemDelegate(cycle_edit_delegate);
  init_item_table(table, {"Time", "DIR", "ID", "DLC", "DATA", "ASCII", "COUNT"},
                  {90, 60, 90, 50, 240, 120, 70}, traffic_window->mono_font);
  // Editing starts with a double click or the platform's edit key, so a single click just selects
  // the row. Whether a given cell can be edited also depends on the flags of its item, which are
  // not set here.
  table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  // Tooltips are keyed by header text, so a renamed column has to be renamed here too. "DIR" is
  // also compared by text in init_item_table().
  TrafficWindow::_apply_header_tooltips(table, {{"Time", "Период отправки (мс или мм:сс:мс, по настройке)."},
                                                {"DIR", "Направление: TX."},
                                                {"ID", "CAN ID кадра."},
                                                {"DLC", "Длина данных (байт)."},
                                                {"DATA", "Данные кадра в hex."},
                                                {"ASCII", "Данные как ASCII (непечатаемые заменены точкой)."},
                                                {"COUNT", "Счетчик отправок."}});
}

// Sets up the table of the filter dialog, with one row meant per distinct identifier. Text editing
// is turned off; Qt still lets a click toggle an item that is checkable, so the ON column does not
// need an edit trigger.
void MainWindow::_init_cycle_id_table(QTableWidget* table) {
  init_item_table(table, {"ON", "ID", "COUNT"}, {40, 112, 56}, traffic_window->mono_font);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TrafficWindow::_apply_header_tooltips(table, {{"ON", "Включить или исключить ID из передачи."},
                                                {"ID", "Уникальный CAN ID из списка цикличности."},
                                                {"COUNT", "Сколько строк с этим ID в списке."}});
}

}  // namespace tarkvel
