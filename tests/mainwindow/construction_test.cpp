// The constructed main window against its expected widgets, timers, tabs and
// first connections, on a start without a settings file.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "app/constants.h"
#include "app/test_util.h"
#include "mainwindow/construction/russian_edit_delegate.h"
#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {
namespace {

// Builds the real main window afresh for each test and compares its live widgets, layouts, timers
// and idle flags with literal tables of expected values. Most tests share one pattern: a local
// table of cases, a loop, and a trace that names the failing case. Controls are reached through
// the window's members, while unnamed parts such as rows, pages and groups are found by walking
// parents and layouts from a member with the helpers here. The later tests also act on the window:
// they type into the byte editors, take the UDS send lock and trigger inputs that write the
// settings file. The constant is Qt's default maximum size, so a control with this width has no
// limit set.
constexpr int kNoLimit = QWIDGETSIZE_MAX;

// Fixture that owns one window per test. Member order matters: the folder comes first, then the
// two environment overrides that point into it, then the window. Destruction runs backwards, so
// the window goes first, while the overrides and the folder are still there.
class MainWindowConstruction : public ::testing::Test {
 protected:
  // The window is built here and not in a member initializer, so both environment overrides are
  // already in place when its constructor runs.
  void SetUp() override { w = std::make_unique<MainWindow>(); }

  // A new empty folder for each test, so nothing that one test writes there is found at the start
  // of the next.
  QTemporaryDir tmp;
  // LOCALAPPDATA leads into the empty folder, which keeps the settings of the person running the
  // tests out of the expected first values.
  test::ScopedEnv local{"LOCALAPPDATA", tmp.path().toUtf8()};
  // No installed drivers, so the census does not depend on the machine.
  test::ScopedEnv drivers{"TARKVEL_PASSTHRU_DIRS", (tmp.path() + "/no-drivers").toUtf8()};
  // Declared last so that it is destroyed first. It stays null until SetUp, so a derived fixture
  // has to call this SetUp before it touches the window.
  std::unique_ptr<MainWindow> w;
};

// The text a user reads on a control.
QString shown_text(QWidget* widget) {
  // The casts are tried in turn and the first match answers. The five kinds do not derive from one
  // another, so the order changes nothing; check boxes, push buttons and tool buttons are all
  // served by the QAbstractButton branch.
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    return edit->text();
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    return button->text();
  }
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    return label->text();
  }
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    return combo->currentText();
  }
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    return plain->toPlainText();
  }
  // Kinds without a single text, such as the tables, give an empty string, and the table of
  // controls expects "" for them.
  return QString();
}

// -1: not checkable; else the check state.
int checked_state(QWidget* widget) {
  // A plain push button and a widget that is no button both give -1, because a push button is not
  // checkable unless told so. An unticked check box gives 0, which keeps "off" apart from "cannot
  // be checked".
  auto* button = qobject_cast<QAbstractButton*>(widget);
  if (button == nullptr || !button->isCheckable()) {
    return -1;
  }
  return button->isChecked() ? 1 : 0;
}

// The tab text of the page that holds `widget`, in whichever tab widget.
QString page_of(QWidget* widget) {
  // QTabWidget keeps its pages in an inner QStackedWidget, so a page is a widget whose parent is a
  // stack and whose grandparent is the tab widget. For uds_mode_combo the climb passes its group
  // box, then reaches the UDS page, whose parent is that stack. With nested tabs the innermost
  // page answers, and a stack outside a tab widget is passed over.
  for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    if (stack != nullptr) {
      if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
        return tabs->tabText(tabs->indexOf(w));
      }
    }
  }
  // Reached when the climb runs past the top-level widget without meeting a tab page; the empty
  // text then differs from the expected page name.
  return QString();
}

// One expected control. The rows below fill it by position, so a new field or a changed order here
// means editing every row of the table.
struct Control {
  const char* name;
  QWidget* widget;
  // Compared with the name from the meta-object, so it is the exact class: a subclass that
  // declares Q_OBJECT would not match its base's name.
  const char* cls;
  QString text;
  QString tooltip;
  bool enabled;
  int checked;  // -1: not checkable
  // For a line edit this is the layout's wish and not the final figure, since the check lets it
  // grow to the field's minimum width. For other kinds it is exact.
  int max_width;
  // Compared only for controls that are no line edit or have no width limit; for a limited line
  // edit the minimum depends on the font and feeds the maximum instead.
  int min_width;
};

// The expected values are those of a start without saved settings. A change of a default, a
// tooltip or the first built-in template shows up here and has to be made in the table as well.
TEST_F(MainWindowConstruction, EveryFeatureControlHasItsFirstState) {
  const QString scan_tt = "Последовательно отправлять сообщения по диапазону ID.";
  const QString inc_tt = "Автоматически увеличивать выбранные байты данных на заданный шаг.";
  const QString byte_tt = "Один байт данных в hex-формате, от 00 до FF.";
  const QString address_tt = "Это поля адресации для J1939-запросов.";
  const QString timeout_tt =
      "Максимальное время ожидания ответа от блока управления после запроса. Используется также как таймаут "
      "отправки для цикличности.";
  const QString tp_tt =
      "Периодически отправлять UDS Tester Present (3E 00), чтобы удерживать диагностическую сессию активной.";
  // Short mark for "not checkable", the value checked_state gives for such controls; it keeps the
  // table's rows narrow.
  const int N = -1;
  // A vector and not a fixed array, because the eight byte editors and their check boxes are
  // appended below in a loop.
  std::vector<Control> controls = {
      // The scan group and the active identifiers page.
      {"scan_start_edit", w->scan_start_edit, "QLineEdit", "0x700",
       "Начальный CAN ID диапазона сканирования. Пример: 0x700.", true, N, 120, 0},
      {"scan_end_edit", w->scan_end_edit, "QLineEdit", "0x7FF",
       "Конечный CAN ID диапазона сканирования. Пример: 0x7FF.", true, N, 120, 0},
      {"scan_delay_edit", w->scan_delay_edit, "QLineEdit", "50",
       "Пауза между отправками при сканировании, в миллисекундах.", true, N, 80, 0},
      {"scan_start_button", w->scan_start_button, "QPushButton", "Старт сканирования", scan_tt, true, N,
       kNoLimit, 0},
      {"scan_pause_button", w->scan_pause_button, "QPushButton", "Пауза сканирования", scan_tt, false, N,
       kNoLimit, 0},
      {"scan_stop_button", w->scan_stop_button, "QPushButton", "Стоп сканирования", scan_tt, false, N,
       kNoLimit, 0},
      {"active_id_duration_edit", w->active_id_duration_edit, "QLineEdit", "5",
       "Сколько секунд слушать шину перед формированием списка активных ID.", true, N, 60, 0},
      {"active_id_collect_button", w->active_id_collect_button, "QPushButton", "Собрать ID",
       "Собрать CAN ID, замеченные в текущем трафике.", true, N, kNoLimit, 0},
      {"use_active_ids_checkbox", w->use_active_ids_checkbox, "QCheckBox", "Скан активных ID",
       "Сканировать только ID из списка активных, а не весь диапазон.", true, 0, kNoLimit, 0},
      {"active_id_view", w->active_id_view, "QPlainTextEdit", "",
       "Список CAN ID, обнаруженных в эфире за время сбора.", true, N, kNoLimit, 0},
      // The increment row and the data-byte grid.
      {"data_inc_start_button", w->data_inc_start_button, "QPushButton", "Старт инкремента", inc_tt, true, N,
       kNoLimit, 0},
      {"data_inc_pause_button", w->data_inc_pause_button, "QPushButton", "Пауза инкремента", inc_tt, false, N,
       kNoLimit, 0},
      {"data_inc_stop_button", w->data_inc_stop_button, "QPushButton", "Стоп инкремента", inc_tt, false, N,
       kNoLimit, 0},
      {"data_inc_step_edit", w->data_inc_step_edit, "QLineEdit", "1",
       "На сколько увеличивать выбранные байты данных за один шаг.", true, N, 60, 0},
      {"data_inc_all_checkbox", w->data_inc_all_checkbox, "QCheckBox", "Все выбранные сразу",
       "Увеличивать все выбранные байты одновременно.", true, 0, kNoLimit, 0},
      // The message fields show the first built-in template, applied over them at start.
      {"msg_dlc_combo", w->msg_dlc_combo, "QComboBox", "8",
       "Сколько байтов данных реально отправлять в CAN кадре.", true, N, kNoLimit, 0},
      // Identifier, templates and send.
      {"msg_id_edit", w->msg_id_edit, "QLineEdit", "0x18EAFFF9",
       "CAN ID для ручной отправки сообщения. Пример: 0x7E0.", true, N, 120, 0},
      {"request_preset", w->request_preset, "QComboBox", "J1939 Запрос адреса (PGN 0xEE00)",
       "Быстрый выбор типового запроса или пользовательского шаблона.", true, N, kNoLimit, 0},
      {"request_da_edit", w->request_da_edit, "QLineEdit", "0xFF", address_tt, true, N, 80, 0},
      {"request_sa_edit", w->request_sa_edit, "QLineEdit", "0xF9", address_tt, true, N, 80, 0},
      {"user_preset_name_edit", w->user_preset_name_edit, "QLineEdit", "",
       "Имя пользовательского шаблона для сохранения текущего кадра.", true, N, 220, 0},
      {"user_preset_save_button", w->user_preset_save_button, "QPushButton", "Сохранить",
       "Сохранить текущие CAN настройки как пользовательский шаблон.", true, N, kNoLimit, 0},
      {"user_preset_delete_button", w->user_preset_delete_button, "QPushButton", "Удалить",
       "Удалить выбранный пользовательский шаблон.", false, N, kNoLimit, 0},
      {"msg_timeout_edit", w->msg_timeout_edit, "QLineEdit", "1000", timeout_tt, true, N, 120, 0},
      {"auto_wait_checkbox", w->auto_wait_checkbox, "QCheckBox", "Авто ожидание",
       "Автоматически управлять ожиданием ответа (иначе используется указанный таймаут).", true, 1, kNoLimit,
       0},
      {"msg_send_button", w->msg_send_button, "QPushButton", "Отправить", "Отправить текущий CAN кадр.", true,
       N, kNoLimit, 0},
      {"msg_read_button", w->msg_read_button, "QPushButton", "Получить",
       "Ожидать один входящий кадр в пределах заданного таймаута.", true, N, kNoLimit, 0},
      // Trace and replay.
      {"trace_start_button", w->trace_start_button, "QPushButton", "Начать запись CAN",
       "Начать запись CAN-трафика в файл формата TRC.", true, N, kNoLimit, 0},
      {"trace_stop_button", w->trace_stop_button, "QPushButton", "Остановить запись",
       "Остановить запись и закрыть файл трассы.", false, N, kNoLimit, 0},
      {"trace_open_button", w->trace_open_button, "QPushButton", "Открыть трассу",
       "Открыть файл трассы TRC и загрузить его в таблицу.", true, N, kNoLimit, 0},
      {"trace_replay_button", w->trace_replay_button, "QPushButton", "Воспроизвести трассу",
       "Повторно отправить кадры из трассы с исходными интервалами.", true, N, kNoLimit, 0},
      {"replay_pause_button", w->replay_pause_button, "QToolButton", "", "Пауза", false, N, kNoLimit, 0},
      {"replay_step_button", w->replay_step_button, "QToolButton", "", "Следующий шаг", false, N, kNoLimit,
       0},
      {"replay_stop_button", w->replay_stop_button, "QToolButton", "", "Стоп", false, N, kNoLimit, 0},
      {"show_tx_checkbox", w->show_tx_checkbox, "QCheckBox", "TX в трафике", "Показывать TX в трафике", true,
       1, kNoLimit, 0},
      // UDS.
      {"uds_mode_combo", w->uds_mode_combo, "QComboBox", "Физический",
       "Физический режим адресует один ECU, функциональный рассылает запрос широковещательно.", true, N,
       kNoLimit, 0},
      {"uds_phy_tx_edit", w->uds_phy_tx_edit, "QLineEdit", "0x7E0",
       "CAN ID запроса для физической диагностики UDS.", true, N, 100, 0},
      {"uds_phy_rx_edit", w->uds_phy_rx_edit, "QLineEdit", "0x7E8",
       "CAN ID ожидаемого ответа ECU в физическом режиме.", true, N, 100, 0},
      {"uds_fun_tx_edit", w->uds_fun_tx_edit, "QLineEdit", "0x7DF", "CAN ID функционального UDS запроса.",
       true, N, 100, 0},
      {"uds_fun_rx_start_edit", w->uds_fun_rx_start_edit, "QLineEdit", "0x7E8",
       "Начало диапазона CAN ID ответов в функциональном режиме.", true, N, 100, 0},
      {"uds_fun_rx_end_edit", w->uds_fun_rx_end_edit, "QLineEdit", "0x7EF",
       "Конец диапазона CAN ID ответов в функциональном режиме.", true, N, 100, 0},
      {"uds_stmin_edit", w->uds_stmin_edit, "QLineEdit", "0",
       "Minimum Separation Time между consecutive frames.", true, N, 60, 0},
      {"uds_bs_edit", w->uds_bs_edit, "QLineEdit", "0",
       "Block Size для Flow Control. 0 означает без лимита блоков.", true, N, 60, 0},
      {"uds_padding_checkbox", w->uds_padding_checkbox, "QCheckBox", "Padding",
       "Дополнять ISO-TP кадры до 8 байт указанным значением.", true, 1, kNoLimit, 0},
      {"uds_padding_edit", w->uds_padding_edit, "QLineEdit", "0x00",
       "Байт заполнения для Padding. Пример: 0x00 или 0xAA.", true, N, 60, 0},
      {"uds_payload_edit", w->uds_payload_edit, "QLineEdit", "",
       "Полезная нагрузка UDS в hex-формате без CAN ID.", true, N, kNoLimit, 0},
      {"uds_send_button", w->uds_send_button, "QPushButton", "Отправить UDS",
       "Отправить UDS/ISO-TP сообщение с текущими настройками.", true, N, kNoLimit, 0},
      {"uds_tp_checkbox", w->uds_tp_checkbox, "QCheckBox", "Tester Present (3E 00)", tp_tt, true, 0, kNoLimit,
       0},
      {"uds_tp_interval_edit", w->uds_tp_interval_edit, "QLineEdit", "1000",
       tp_tt + " Интервал задаётся в миллисекундах.", true, N, 80, 0},
      // The cycle page.
      {"cycle_interval_edit", w->cycle_interval_edit, "QLineEdit", "1000",
       "Период отправки в выбранном формате времени (мс или мм:сс:мс).", true, N, 90, 0},
      {"cycle_mode_combo", w->cycle_mode_combo, "QComboBox", "Параллельно",
       "Параллельно: каждая строка живет по своему периоду. По очереди: строки идут сверху вниз с общим "
       "интервалом.",
       true, N, kNoLimit, 0},
      {"cycle_add_button", w->cycle_add_button, "QPushButton", "Добавить",
       "Добавить сообщение из текущих полей CAN.", true, N, kNoLimit, 0},
      {"cycle_remove_button", w->cycle_remove_button, "QPushButton", "Удалить",
       "Удалить выбранную строку из списка цикличности.", true, N, kNoLimit, 0},
      {"cycle_clear_button", w->cycle_clear_button, "QPushButton", "Очистить",
       "Очистить весь список сообщений цикличности.", true, N, kNoLimit, 0},
      {"cycle_import_button", w->cycle_import_button, "QPushButton", "Импорт TRC",
       "Импортировать список цикличности из файла трассы TRC.", true, N, kNoLimit, 0},
      {"cycle_export_button", w->cycle_export_button, "QPushButton", "Экспорт TRC",
       "Экспортировать текущий список цикличности в файл трассы TRC.", true, N, kNoLimit, 0},
      {"cycle_id_button", w->cycle_id_button, "QPushButton", "ID фильтр",
       "Открыть список ID и временно отключать их из цикличности.", true, N, kNoLimit, 0},
      {"cycle_start_button", w->cycle_start_button, "QPushButton", "Старт",
       "Запустить циклическую отправку списка сообщений.", true, N, kNoLimit, 0},
      {"cycle_pause_button", w->cycle_pause_button, "QPushButton", "Пауза", "Поставить цикличность на паузу.",
       false, N, kNoLimit, 0},
      {"cycle_stop_button", w->cycle_stop_button, "QPushButton", "Стоп", "Полностью остановить цикличность.",
       false, N, kNoLimit, 0},
      {"cycle_status_label", w->cycle_status_label, "QLabel", "Строка: — / —", "", true, N, kNoLimit, 140},
      {"cycle_status_id_label", w->cycle_status_id_label, "QLabel", "ID: —", "", true, N, kNoLimit, 140},
      {"cycle_table", w->cycle_table, "QTableWidget", "",
       "Список сообщений для циклической отправки. Поля Time, ID и DATA можно редактировать.", true, N,
       kNoLimit, 0},
      {"cycle_id_table", w->cycle_id_table, "QTableWidget", "",
       "Таблица включения и исключения ID из текущего списка цикличности.", true, N, kNoLimit, 0},
  };
  // The first template's data: a J1939 request carries the wanted PGN in three bytes, lowest
  // first, so 0xEE00 becomes 00 EE 00, and the other five bytes are FF. The identifier 0x18EAFFF9
  // in the table belongs to the same template: its last two bytes are the destination FF and the
  // source F9, which the DA and SA fields show too.
  const QStringList bytes = {"00", "EE", "00", "FF", "FF", "FF", "FF", "FF"};
  // Fatal checks, since the loop indexes both containers from 0 to 7 and would read past the end
  // of a shorter one.
  ASSERT_EQ(w->msg_data_edits.size(), 8u);
  ASSERT_EQ(w->msg_data_inc_checks.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    // The pointers are read when the row is built, so the window's containers must already be
    // filled at this point.
    controls.push_back(
        {"msg_data_edits[i]", w->msg_data_edits[i], "QLineEdit", bytes[i], byte_tt, true, N, 40, 0});
    // The check boxes have the same limit of 40 as the editors, but being no line edits they go
    // through the exact branch below: maximum 40 and minimum 0.
    controls.push_back(
        {"msg_data_inc_checks[i]", w->msg_data_inc_checks[i], "QCheckBox", "", inc_tt, true, 0, 40, 0});
  }

  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    // Fatal because the lines after it dereference the widget; a null member ends the test here
    // with the control's name in the trace.
    ASSERT_NE(c.widget, nullptr);
    // Both sides are C strings, so the STREQ form is needed to compare characters and not
    // addresses.
    EXPECT_STREQ(c.widget->metaObject()->className(), c.cls);
    EXPECT_EQ(shown_text(c.widget), c.text);
    EXPECT_EQ(c.widget->toolTip(), c.tooltip);
    EXPECT_EQ(c.widget->isEnabled(), c.enabled);
    EXPECT_EQ(checked_state(c.widget), c.checked);
    // Only a line edit with a limit may exceed the layout's figure. With a figure of 40 and a
    // minimum width of 52 the maximum must be 52; with a minimum of 30 it stays 40.
    // uds_payload_edit is a line edit without a limit and so takes the exact branch.
    if (qobject_cast<QLineEdit*>(c.widget) != nullptr && c.max_width != kNoLimit) {
      // The layout's width of a field is the least: it grows only as far as
      // its widest value needs in the font.
      EXPECT_EQ(c.widget->maximumWidth(), std::max(c.max_width, c.widget->minimumWidth()));
    } else {
      EXPECT_EQ(c.widget->maximumWidth(), c.max_width);
      EXPECT_EQ(c.widget->minimumWidth(), c.min_width);
    }
    // The window is not shown in this test, so isVisible() would be false for every control.
    // isHidden() looks at the control's own state and ignores its parents, which is why the table
    // in the closed identifier filter dialog passes too.
    EXPECT_FALSE(c.widget->isHidden());
  }
  EXPECT_TRUE(w->active_id_view->isReadOnly());
  EXPECT_EQ(w->uds_payload_edit->placeholderText(), "10 01");
  for (QToolButton* button : {w->replay_pause_button, w->replay_step_button, w->replay_stop_button}) {
    EXPECT_TRUE(button->autoRaise());
    EXPECT_EQ(button->iconSize(), QSize(16, 16));
    EXPECT_FALSE(button->icon().isNull());
  }
}

// These labels have no member in the window, so they are found by their text. Two expected
// tooltips are taken from the field beside the label; the table of controls above already pins
// those texts, and here only the sharing is checked.
TEST_F(MainWindowConstruction, UnnamedLabelsCarryTheirSharedTooltips) {
  const QString inc_tt = "Автоматически увеличивать выбранные байты данных на заданный шаг.";
  const QString address_tt = "Это поля адресации для J1939-запросов.";
  const struct {
    QString text;
    QString tooltip;
  } labels[] = {
      {"Инкрементировать байты:", inc_tt},
      {"Получатель (DA):", address_tt},
      {"Источник (SA):", address_tt},
      {"Таймаут мс:", w->msg_timeout_edit->toolTip()},
      {"Интервал мс:", w->uds_tp_interval_edit->toolTip()},
      {"Интервал:", ""},
      {"Байты данных:", ""},
  };
  // The search is recursive and covers the whole window, with the traffic panel and the dialogs it
  // owns, so a listed text has to be unique among all of them.
  const QList<QLabel*> all = w->findChildren<QLabel*>();
  for (const auto& expected : labels) {
    SCOPED_TRACE(expected.text.toStdString());
    int found = 0;
    for (QLabel* label : all) {
      if (label->text() == expected.text) {
        ++found;
        EXPECT_EQ(label->toolTip(), expected.tooltip);
      }
    }
    // Exactly one match: with none the tooltip comparison would not have run at all. A text that
    // stands in two rows, such as "Режим:" on the UDS and cycle pages, cannot be put in this list.
    EXPECT_EQ(found, 1);
  }
}

// Checks both halves of each item: the text the user sees and the value behind it. The first three
// templates carry their PGN as a decimal number, for example 60928 for 0xEE00 and 65259 for
// 0xFEEB, while the OBD-II one carries a text.
TEST_F(MainWindowConstruction, SelectorsCarryTheirItemsAsData) {
  const struct {
    const char* name;
    QComboBox* combo;
    // QVariant takes its kind from the literal: 60928 is stored as an int and "obd_voltage" as a
    // string, and that kind is compared below. Quoting a number here would change what is
    // expected.
    std::vector<std::pair<QString, QVariant>> items;
    int current;
  } selectors[] = {
      {"request_preset",
       w->request_preset,
       {{"J1939 Запрос адреса (PGN 0xEE00)", 60928},
        {"J1939 Идентификация ЭБУ (PGN 0xFEEB)", 65259},
        {"J1939 Электропитание (PGN 0xFEF7)", 65271},
        {"OBD-II Напряжение PID 0x42", "obd_voltage"}},
       0},
      {"msg_dlc_combo",
       w->msg_dlc_combo,
       {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}},
       8},  // the first template's length
      {"uds_mode_combo",
       w->uds_mode_combo,
       {{"Физический", "physical"}, {"Функциональный", "functional"}},
       0},
      {"cycle_mode_combo", w->cycle_mode_combo, {{"Параллельно", "parallel"}, {"По очереди", "sequence"}}, 0},
  };
  for (const auto& s : selectors) {
    SCOPED_TRACE(s.name);
    // Fatal because the loop runs to the combo's count and indexes the expected items with it.
    ASSERT_EQ(s.combo->count(), static_cast<int>(s.items.size()));
    EXPECT_FALSE(s.combo->isEditable());
    for (int i = 0; i < s.combo->count(); ++i) {
      EXPECT_EQ(s.combo->itemText(i), s.items[i].first);
      // Equality of QVariants may convert between kinds, so it alone might accept the text "8" for
      // the number 8; the kind is therefore compared on its own as well.
      EXPECT_EQ(s.combo->itemData(i), s.items[i].second);
      // The data keep their kind: numbers stay numbers in the settings file.
      EXPECT_EQ(s.combo->itemData(i).userType(), s.items[i].second.userType());
    }
    EXPECT_EQ(s.combo->currentIndex(), s.current);
  }
  // The four built-in templates take the indexes 0 to 3, so the user's own begin at 4. Adding a
  // built-in template moves this number along with the list above.
  EXPECT_EQ(w->user_preset_index_start, 4);
  EXPECT_TRUE(w->user_presets.empty());
}

TEST_F(MainWindowConstruction, PagesHoldTheirControls) {
  // A few controls stand for each page, so a group built on the wrong page is noticed without
  // naming every control.
  const std::pair<QWidget*, QString> placements[] = {
      {w->scan_start_edit, "CAN"},
      {w->data_inc_step_edit, "CAN"},
      {w->msg_data_edits[7], "CAN"},
      {w->msg_read_button, "CAN"},
      {w->show_tx_checkbox, "CAN"},
      {w->uds_tp_interval_edit, "UDS"},
      {w->uds_mode_combo, "UDS"},
      {w->cycle_table, "Цикличность"},
      {w->cycle_stop_button, "Цикличность"},
      {w->active_id_view, "Активные ID"},
      {w->use_active_ids_checkbox, "Активные ID"},
  };
  for (const auto& [widget, page] : placements) {
    EXPECT_EQ(page_of(widget), page);
  }
  // The identifier filter dialog is a window of its own, not a page.
  EXPECT_EQ(w->cycle_id_table->window(), w->cycle_id_dialog);
}

// The CAN page from top to bottom, the trace row last although it is built after the UDS group.
TEST_F(MainWindowConstruction, CanPageRowsStandInOrderWithoutStretch) {
  // Two steps up from the field: first the scan group box, then the page. Another container
  // between the field and the page would make this pick the wrong widget.
  QWidget* can_tab = w->scan_start_edit->parentWidget()->parentWidget();
  QLayout* can_layout = can_tab->layout();
  ASSERT_NE(can_layout, nullptr);
  // A row that is too wide is a block of lines; its controls are found in them.
  const std::function<bool(QLayoutItem*, QWidget*)> holds = [&holds](QLayoutItem* item, QWidget* widget) {
    if (item->widget() != nullptr) {
      return item->widget()->isAncestorOf(widget);
    }
    QLayout* layout = item->layout();
    if (layout == nullptr) {
      return false;
    }
    for (int i = 0; i < layout->count(); ++i) {
      if (layout->itemAt(i)->widget() == widget || holds(layout->itemAt(i), widget)) {
        return true;
      }
    }
    return false;
  };
  // One member stands for each row, in the order expected from top to bottom. Moving a row in the
  // window means moving its member here.
  const std::vector<QWidget*> rows = {w->scan_start_edit, w->data_inc_step_edit, w->msg_data_edits[0],
                                      w->msg_id_edit,     w->request_da_edit,    w->user_preset_name_edit,
                                      w->msg_send_button, w->trace_start_button};
  // The equal count also shows that no stretch or extra row follows the trace row, and it keeps
  // the index into the expected rows in range.
  ASSERT_EQ(can_layout->count(), static_cast<int>(rows.size()));
  for (int i = 0; i < can_layout->count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(holds(can_layout->itemAt(i), rows[i]));
  }
  auto* group = qobject_cast<QGroupBox*>(can_layout->itemAt(0)->widget());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title(), "Сканирование");
  // The check box stands between the time-out label and the field.
  QLayout* io_row2 = can_layout->itemAt(6)->layout();
  EXPECT_LT(io_row2->indexOf(w->auto_wait_checkbox), io_row2->indexOf(w->msg_timeout_edit));

  // The UDS page: the group at the top, the spare height below it.
  QLayout* uds_tab_layout = w->uds_mode_combo->parentWidget()->parentWidget()->layout();
  // Exactly two items: the group and the spacer. It is fatal because the next two lines read items
  // 0 and 1.
  ASSERT_EQ(uds_tab_layout->count(), 2);
  EXPECT_EQ(qobject_cast<QGroupBox*>(uds_tab_layout->itemAt(0)->widget())->title(), "UDS (ISO-TP)");
  EXPECT_NE(uds_tab_layout->itemAt(1)->spacerItem(), nullptr);
}

// The left column over the traffic panel; a size policy set after a stretch
// factor would wipe the factor, so both are read back from the widgets.
TEST_F(MainWindowConstruction, PanelsSplittersAndMessageLogStandAsLaidOut) {
  // The inner tab widget has no member, so it is reached from the message log: the log's parent is
  // the group, and the tabs are the first item of that group's layout.
  auto* io_tabs = qobject_cast<QTabWidget*>(w->msg_log->parentWidget()->layout()->itemAt(0)->widget());
  ASSERT_NE(io_tabs, nullptr);
  ASSERT_EQ(io_tabs->count(), 2);
  EXPECT_EQ(io_tabs->tabText(0), "CAN");
  EXPECT_EQ(io_tabs->tabText(1), "UDS");
  EXPECT_EQ(io_tabs->tabToolTip(0), "Ручная работа с CAN, сканированием и трассой.");
  EXPECT_EQ(io_tabs->tabToolTip(1), "Отправка UDS и настройка ISO-TP параметров.");
  EXPECT_EQ(io_tabs->currentIndex(), 0);
  EXPECT_TRUE(io_tabs->widget(0)->isAncestorOf(w->scan_start_edit));

  // The message log below the two pages, in the same group, keeping its last lines.
  auto* io_group = qobject_cast<QGroupBox*>(w->msg_log->parentWidget());
  ASSERT_NE(io_group, nullptr);
  EXPECT_EQ(io_group->title(), "Сообщения J2534");
  auto* io_layout = qobject_cast<QBoxLayout*>(io_group->layout());
  ASSERT_EQ(io_layout->count(), 2);
  EXPECT_EQ(io_layout->itemAt(1)->widget(), w->msg_log);
  // Neither the tabs nor the log has a stretch factor of its own, so setting one for either
  // changes how the two share the group's height and fails here.
  EXPECT_EQ(io_layout->stretch(0), 0);
  EXPECT_EQ(io_layout->stretch(1), 0);
  EXPECT_TRUE(w->msg_log->isReadOnly());
  EXPECT_EQ(w->msg_log->toolTip(), "Журнал операций, ошибок, ответов и состояния функций программы.");
  // With this limit QPlainTextEdit drops blocks from the top once there are more than 10000, so a
  // long session cannot grow the log without end.
  EXPECT_EQ(w->msg_log->maximumBlockCount(), 10000);

  auto* traffic_group = qobject_cast<QGroupBox*>(w->traffic_window->parentWidget());
  ASSERT_NE(traffic_group, nullptr);
  EXPECT_EQ(traffic_group->minimumWidth(), 280);
  EXPECT_EQ(traffic_group->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(traffic_group->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

  // One row per splitter. The third column names a widget that the second pane must be or contain,
  // which fixes the order of the two panes without a member for either pane.
  const struct {
    const char* name;
    QSplitter* splitter;
    Qt::Orientation orientation;
    QWidget* second_holds;
    int stretch0;
    int stretch1;
  } splitters[] = {
      {"main_splitter", w->main_splitter, Qt::Horizontal, traffic_group, 3, 2},
      {"left_splitter", w->left_splitter, Qt::Vertical, io_group, 1, 2},
  };
  for (const auto& s : splitters) {
    SCOPED_TRACE(s.name);
    ASSERT_NE(s.splitter, nullptr);
    ASSERT_EQ(s.splitter->count(), 2);
    EXPECT_EQ(s.splitter->orientation(), s.orientation);
    // Both forms are accepted because isAncestorOf() is false for the widget itself, and a pane
    // may be the group directly or a container around it.
    EXPECT_TRUE(s.splitter->widget(1) == s.second_holds ||
                s.splitter->widget(1)->isAncestorOf(s.second_holds));
    EXPECT_EQ(s.splitter->handleWidth(), 8);
    EXPECT_TRUE(s.splitter->childrenCollapsible());
    // QSplitter keeps a stretch factor in the pane's own size policy, so it is read from there,
    // along the splitter's direction: the horizontal value for the main splitter (3 to 2), the
    // vertical one for the left splitter (1 to 2).
    const auto stretch = [&s](int i) {
      const QSizePolicy policy = s.splitter->widget(i)->sizePolicy();
      return s.orientation == Qt::Horizontal ? policy.horizontalStretch() : policy.verticalStretch();
    };
    EXPECT_EQ(stretch(0), s.stretch0);
    EXPECT_EQ(stretch(1), s.stretch1);
  }

  // Pane 0 only prefers its width while pane 1 is expanding. The policies are checked together
  // with the factors above, because both live in the same QSizePolicy and setting one anew can
  // lose the other.
  QWidget* left_widget = w->main_splitter->widget(0);
  EXPECT_EQ(left_widget->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
  EXPECT_EQ(left_widget->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
  QWidget* right_widget = w->main_splitter->widget(1);
  EXPECT_EQ(right_widget->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(right_widget->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(qobject_cast<QBoxLayout*>(right_widget->layout())->stretch(0), 1);

  // The information label above the left splitter, which takes the spare height.
  auto* left_layout = qobject_cast<QBoxLayout*>(left_widget->layout());
  // Exactly the label and the splitter; the factors 0 and 1 below leave the label at its own
  // height.
  ASSERT_EQ(left_layout->count(), 2);
  auto* info = qobject_cast<QLabel*>(left_layout->itemAt(0)->widget());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->text(), "Интерфейс J2534 (Windows).");
  EXPECT_TRUE(info->wordWrap());
  EXPECT_EQ(left_layout->stretch(0), 0);
  EXPECT_EQ(left_layout->itemAt(1)->widget(), w->left_splitter);
  EXPECT_EQ(left_layout->stretch(1), 1);
  EXPECT_EQ(w->centralWidget()->layout()->itemAt(0)->widget(), w->main_splitter);
}

// The box layout, below `layout`, that holds `widget` directly.
QBoxLayout* row_holding(QLayout* layout, QWidget* widget) {
  // Lets the recursion pass on itemAt(i)->layout() unchecked, since that is null for items that
  // are widgets or spacers.
  if (layout == nullptr) {
    return nullptr;
  }
  // indexOf() sees direct items only, so the layout that answers is the innermost one. If that
  // layout is a grid the cast gives null, which the callers see as "no row".
  if (layout->indexOf(widget) >= 0) {
    return qobject_cast<QBoxLayout*>(layout);
  }
  // Goes down through nested layouts but not into the layouts of child widgets. Callers therefore
  // start at the layout of the member's own parent widget and not at the page.
  for (int i = 0; i < layout->count(); ++i) {
    if (QBoxLayout* row = row_holding(layout->itemAt(i)->layout(), widget)) {
      return row;
    }
  }
  return nullptr;
}

// Every row of the feature pages, left to right: members by name, labels by
// their text, the closing stretch as "~".
TEST_F(MainWindowConstruction, RowsHoldTheirControlsLeftToRightThenAStretch) {
  // Used in both directions: from a widget to its name when a row is turned into tokens, and from
  // a name back to the widget when an expected row is looked up. A control missing here shows as
  // "?" in its row, or as its text if it is a label.
  const std::map<QWidget*, std::string> names = {
      {w->scan_start_edit, "scan_start_edit"},
      {w->scan_end_edit, "scan_end_edit"},
      {w->scan_delay_edit, "scan_delay_edit"},
      {w->scan_start_button, "scan_start_button"},
      {w->scan_pause_button, "scan_pause_button"},
      {w->scan_stop_button, "scan_stop_button"},
      {w->active_id_duration_edit, "active_id_duration_edit"},
      {w->active_id_collect_button, "active_id_collect_button"},
      {w->use_active_ids_checkbox, "use_active_ids_checkbox"},
      {w->data_inc_step_edit, "data_inc_step_edit"},
      {w->data_inc_start_button, "data_inc_start_button"},
      {w->data_inc_pause_button, "data_inc_pause_button"},
      {w->data_inc_stop_button, "data_inc_stop_button"},
      {w->msg_id_edit, "msg_id_edit"},
      {w->request_preset, "request_preset"},
      {w->request_da_edit, "request_da_edit"},
      {w->request_sa_edit, "request_sa_edit"},
      {w->user_preset_name_edit, "user_preset_name_edit"},
      {w->user_preset_save_button, "user_preset_save_button"},
      {w->user_preset_delete_button, "user_preset_delete_button"},
      {w->msg_timeout_edit, "msg_timeout_edit"},
      {w->auto_wait_checkbox, "auto_wait_checkbox"},
      {w->msg_send_button, "msg_send_button"},
      {w->msg_read_button, "msg_read_button"},
      {w->trace_start_button, "trace_start_button"},
      {w->trace_stop_button, "trace_stop_button"},
      {w->trace_open_button, "trace_open_button"},
      {w->trace_replay_button, "trace_replay_button"},
      {w->replay_pause_button, "replay_pause_button"},
      {w->replay_step_button, "replay_step_button"},
      {w->replay_stop_button, "replay_stop_button"},
      {w->show_tx_checkbox, "show_tx_checkbox"},
      {w->uds_mode_combo, "uds_mode_combo"},
      {w->uds_phy_tx_edit, "uds_phy_tx_edit"},
      {w->uds_phy_rx_edit, "uds_phy_rx_edit"},
      {w->uds_fun_tx_edit, "uds_fun_tx_edit"},
      {w->uds_fun_rx_start_edit, "uds_fun_rx_start_edit"},
      {w->uds_fun_rx_end_edit, "uds_fun_rx_end_edit"},
      {w->uds_stmin_edit, "uds_stmin_edit"},
      {w->uds_bs_edit, "uds_bs_edit"},
      {w->uds_padding_checkbox, "uds_padding_checkbox"},
      {w->uds_padding_edit, "uds_padding_edit"},
      {w->uds_payload_edit, "uds_payload_edit"},
      {w->uds_send_button, "uds_send_button"},
      {w->uds_tp_checkbox, "uds_tp_checkbox"},
      {w->uds_tp_interval_edit, "uds_tp_interval_edit"},
      {w->cycle_interval_edit, "cycle_interval_edit"},
      {w->cycle_mode_combo, "cycle_mode_combo"},
      {w->cycle_add_button, "cycle_add_button"},
      {w->cycle_remove_button, "cycle_remove_button"},
      {w->cycle_clear_button, "cycle_clear_button"},
      {w->cycle_import_button, "cycle_import_button"},
      {w->cycle_export_button, "cycle_export_button"},
      {w->cycle_id_button, "cycle_id_button"},
      {w->cycle_start_button, "cycle_start_button"},
      {w->cycle_pause_button, "cycle_pause_button"},
      {w->cycle_stop_button, "cycle_stop_button"},
      {w->cycle_status_label, "cycle_status_label"},
      {w->cycle_status_id_label, "cycle_status_id_label"},
  };
  // Turns a row into words that can be compared as a whole, for example "ID (hex):",
  // "msg_id_edit", "~". A null row gives an empty list, so a row that was not found fails as a
  // difference and does not crash.
  const auto tokens = [&names](QBoxLayout* row) {
    std::vector<std::string> out;
    for (int i = 0; row != nullptr && i < row->count(); ++i) {
      QLayoutItem* item = row->itemAt(i);
      // Spacers are tested first, as their item has no widget. Only a stretch of exactly 1 becomes
      // "~"; a fixed gap or another factor reads "spacer" and fails the comparison.
      if (item->spacerItem() != nullptr) {
        out.push_back(row->stretch(i) == 1 ? "~" : "spacer");
      } else if (names.count(item->widget()) != 0) {
        out.push_back(names.at(item->widget()));
      } else if (auto* label = qobject_cast<QLabel*>(item->widget())) {
        out.push_back(label->text().toStdString());
      } else {
        // Something that is neither a spacer, a named member nor a label, such as a nested layout
        // or a control new to the row, so that it cannot go unnoticed.
        out.push_back("?");
      }
    }
    return out;
  };
  using Row = std::vector<std::string>;
  // Each list is one complete line, closing stretch included. A row needs at least one member
  // name, because labels alone give the lookup below nothing to start from.
  const Row rows[] = {
      {"ID от:", "scan_start_edit", "до:", "scan_end_edit", "Задержка мс:", "scan_delay_edit", "~"},
      {"scan_start_button", "scan_pause_button", "scan_stop_button", "~"},
      {"Сбор активных ID (сек):", "active_id_duration_edit", "active_id_collect_button", "~"},
      {"use_active_ids_checkbox", "~"},
      {"Шаг байта:", "data_inc_step_edit", "~"},
      {"data_inc_start_button", "data_inc_pause_button", "data_inc_stop_button", "~"},
      {"ID (hex):", "msg_id_edit", "~"},
      {"Шаблон:", "request_preset", "~"},
      {"Получатель (DA):", "request_da_edit", "Источник (SA):", "request_sa_edit", "~"},
      {"Имя шаблона:", "user_preset_name_edit", "user_preset_save_button", "user_preset_delete_button", "~"},
      {"Таймаут мс:", "auto_wait_checkbox", "msg_timeout_edit", "msg_send_button", "msg_read_button", "~"},
      {"trace_start_button", "trace_stop_button", "trace_open_button", "~"},
      {"trace_replay_button", "replay_pause_button", "replay_step_button", "replay_stop_button",
       "show_tx_checkbox", "~"},
      {"Режим:", "uds_mode_combo", "~"},
      {"TX (физ.):", "uds_phy_tx_edit", "RX (физ.):", "uds_phy_rx_edit", "~"},
      {"TX (функц.):", "uds_fun_tx_edit", "RX от:", "uds_fun_rx_start_edit", "до:", "uds_fun_rx_end_edit",
       "~"},
      {"STmin:", "uds_stmin_edit", "BS:", "uds_bs_edit", "uds_padding_checkbox", "uds_padding_edit", "~"},
      {"UDS данные (hex):", "uds_payload_edit", "uds_send_button", "~"},
      {"uds_tp_checkbox", "Интервал мс:", "uds_tp_interval_edit", "~"},
      {"Интервал:", "cycle_interval_edit", "Режим:", "cycle_mode_combo", "~"},
      {"cycle_add_button", "cycle_remove_button", "cycle_clear_button", "~"},
      {"cycle_import_button", "cycle_export_button", "cycle_id_button", "~"},
      {"cycle_start_button", "cycle_pause_button", "cycle_stop_button", "~"},
      {"cycle_status_label", "cycle_status_id_label", "~"},
  };
  for (const Row& expected : rows) {
    // The row is found through the first member it names.
    QWidget* member = nullptr;
    for (const std::string& token : expected) {
      for (const auto& [widget, name] : names) {
        // The null test keeps the first hit, so the leftmost member of the row decides: the row
        // that begins with "Таймаут мс:" is found through auto_wait_checkbox.
        if (member == nullptr && name == token) {
          member = widget;
        }
      }
    }
    ASSERT_NE(member, nullptr);
    SCOPED_TRACE(names.at(member));
    // The row is compared as a whole, so a missing, additional or swapped control fails, and the
    // message prints both lists.
    EXPECT_EQ(tokens(row_holding(member->parentWidget()->layout(), member)), expected);
  }
  // The lines of a wrapped row stand one below the other in one block, in order.
  const std::vector<std::vector<QWidget*>> wrapped = {
      {w->active_id_duration_edit, w->use_active_ids_checkbox},
      {w->data_inc_step_edit, w->data_inc_start_button},
      {w->request_preset, w->request_da_edit},
      {w->trace_start_button, w->trace_replay_button},
      {w->cycle_interval_edit, w->cycle_add_button, w->cycle_import_button},
  };
  // Each inner list names one member per line of the block, from top to bottom; its first member
  // must also be in the names map, because the trace reads it with at().
  for (const auto& lines : wrapped) {
    SCOPED_TRACE(names.at(lines.front()));
    QBoxLayout* first = row_holding(lines.front()->parentWidget()->layout(), lines.front());
    ASSERT_NE(first, nullptr);
    // A nested layout has the layout around it as its QObject parent, so one step up from the
    // first line gives the block. The cast demands a vertical box: lines placed straight in a
    // page's grid or a horizontal row would fail.
    auto* block = qobject_cast<QVBoxLayout*>(first->parent());
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->count(), static_cast<int>(lines.size()));
    for (int i = 0; i < block->count(); ++i) {
      // Compared by address: item i of the block must be the very row that holds member i, which
      // proves the order of the lines as well as their membership.
      EXPECT_EQ(block->itemAt(i)->layout(), row_holding(lines[i]->parentWidget()->layout(), lines[i]));
    }
  }
}

TEST_F(MainWindowConstruction, DataGridPlacesChecksOverEditorsAndTheLength) {
  // Item 2 of the page's layout is the data-byte row, the same place it has in the list of page
  // rows. A row added above it shifts this index.
  auto* grid =
      qobject_cast<QGridLayout*>(w->msg_data_edits[0]->parentWidget()->layout()->itemAt(2)->layout());
  ASSERT_NE(grid, nullptr);
  // Gives row, column, row span and column span as one list, so that a single comparison covers
  // the place and the size of a cell.
  const auto cell = [grid](QWidget* widget) {
    int row = 0, column = 0, row_span = 0, column_span = 0;
    grid->getItemPosition(grid->indexOf(widget), &row, &column, &row_span, &column_span);
    return std::vector<int>{row, column, row_span, column_span};
  };
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    // Byte i stands in column i + 1, the check box in row 0 and its editor in row 1: byte 0 is in
    // column 1 and byte 7 in column 8.
    EXPECT_EQ(cell(w->msg_data_inc_checks[i]), (std::vector<int>{0, i + 1, 1, 1}));
    EXPECT_EQ(cell(w->msg_data_edits[i]), (std::vector<int>{1, i + 1, 1, 1}));
    EXPECT_EQ(grid->itemAt(grid->indexOf(w->msg_data_inc_checks[i]))->alignment(), Qt::AlignHCenter);
    EXPECT_EQ(grid->itemAt(grid->indexOf(w->msg_data_edits[i]))->alignment(), Qt::AlignHCenter);
  }
  // Starts right after the last byte and spans two columns, 9 and 10, so it reaches over the
  // length selector that stands in column 10 one row below.
  EXPECT_EQ(cell(w->data_inc_all_checkbox), (std::vector<int>{0, 9, 1, 2}));
  EXPECT_EQ(cell(w->msg_dlc_combo), (std::vector<int>{1, 10, 1, 1}));
  // Column 11 lies beyond the last control and takes the spare width, which keeps the byte columns
  // together at the left.
  EXPECT_EQ(grid->columnStretch(11), 1);
  EXPECT_EQ(grid->columnStretch(10), 0);
}

// A text and the verdict the validator must give for it.
struct ValidatorCase {
  QString text;
  QValidator::State state;
};

TEST_F(MainWindowConstruction, ByteEditorsShareAHexValidatorOfTwoDigits) {
  const QValidator* validator = w->msg_data_edits[0]->validator();
  ASSERT_NE(validator, nullptr);
  // The window owns the validator, so it does not depend on the life of one editor although all
  // eight point to it.
  EXPECT_EQ(validator->parent(), w.get());
  for (QLineEdit* edit : w->msg_data_edits) {
    EXPECT_EQ(edit->validator(), validator);
    EXPECT_EQ(edit->maxLength(), 2);
    EXPECT_EQ(edit->placeholderText(), "00");
    EXPECT_EQ(edit->alignment(), Qt::AlignCenter);
  }
  // Empty and one-digit texts must be Acceptable and not Intermediate, since QLineEdit does not
  // emit editingFinished for input that is not acceptable. The prefix "0x", leading spaces and a
  // third digit are refused.
  const ValidatorCase cases[] = {
      {"", QValidator::Acceptable},   {"0", QValidator::Acceptable},  {"f", QValidator::Acceptable},
      {"FF", QValidator::Acceptable}, {"a9", QValidator::Acceptable}, {"G", QValidator::Invalid},
      {"1g", QValidator::Invalid},    {"123", QValidator::Invalid},   {" 1", QValidator::Invalid},
      {"0x", QValidator::Invalid},
  };
  for (const ValidatorCase& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // validate() takes both arguments by non-const reference and may change them, so it gets
    // copies and the table stays as written.
    QString text = c.text;
    int pos = text.size();
    EXPECT_EQ(validator->validate(text, pos), c.state);
  }
  // Typed input: refused characters never reach the editor.
  QLineEdit* edit = w->msg_data_edits[5];
  edit->clear();
  QTest::keyClicks(edit, "zA");
  EXPECT_EQ(edit->text(), "A");
}

// The window is shown with an editor focused and deleted so: under the
// sanitizers a slot run on the half-destroyed window (the focused editor's
// editingFinished) fails the teardown.
class ByteFocus : public MainWindowConstruction {
 protected:
  // The base SetUp comes first because it creates the window. The window then has to be shown and
  // active, since hasFocus() is not true for a widget in an inactive window; if it does not become
  // active, the fatal failure keeps the test body from running.
  void SetUp() override {
    MainWindowConstruction::SetUp();
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  }
  QLineEdit* edit(int i) const { return w->msg_data_edits[i]; }
  // Processes the pending events before checking, so the focus change and what follows from it are
  // done when typing begins. A failed check leaves only this helper; the test body goes on with
  // the failure recorded.
  void focus(int i) {
    edit(i)->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(edit(i)->hasFocus());
  }
};

TEST_F(ByteFocus, SecondDigitMovesOnAndSelectsTheNextByte) {
  focus(0);
  // The template has filled the byte with 00, and the editor holds two characters at most, so it
  // is emptied before typing. Emptying it must not move the focus.
  edit(0)->clear();
  QTest::keyClicks(edit(0), "A");
  EXPECT_TRUE(edit(0)->hasFocus());  // one digit: stays
  QTest::keyClicks(edit(0), "b");
  EXPECT_EQ(edit(0)->text(), "Ab");
  EXPECT_TRUE(edit(1)->hasFocus());
  // EE is byte 1 of the first template. The whole byte is selected on arrival, so the next digit
  // replaces it and does not run into the length limit.
  EXPECT_EQ(edit(1)->selectedText(), "EE");
  QTest::keyClicks(edit(1), "3");  // replaces the selected byte
  EXPECT_EQ(edit(1)->text(), "3");
  // After the replacement the text has one digit, so the focus waits here for the second.
  EXPECT_TRUE(edit(1)->hasFocus());
}

TEST_F(ByteFocus, LastByteKeepsTheFocus) {
  // Byte 7 has no editor after it: two digits must neither wrap round to byte 0 nor leave the
  // field.
  focus(7);
  edit(7)->clear();
  QTest::keyClicks(edit(7), "12");
  EXPECT_EQ(edit(7)->text(), "12");
  EXPECT_TRUE(edit(7)->hasFocus());
}

TEST_F(ByteFocus, TextsSetByTheProgramMoveOnlyTheFocusedEditor) {
  focus(4);
  // A complete byte set in an editor without the focus must not pull the focus to its neighbour;
  // otherwise filling the fields from a template would drag the cursor along.
  edit(2)->setText("FF");  // not the focused editor
  EXPECT_TRUE(edit(4)->hasFocus());
  EXPECT_FALSE(edit(3)->hasFocus());
  // Emptied before the move, so that arriving in a byte without text is covered as well.
  edit(5)->clear();
  edit(4)->setText("EE");  // the focused one: moves on like typing
  EXPECT_TRUE(edit(5)->hasFocus());
  EXPECT_EQ(edit(5)->selectedText(), "");  // an empty byte: nothing to select
}

TEST_F(MainWindowConstruction, WindowIsFramelessWithItsTitleAndSize) {
  // The flags are compared as a whole, so an additional flag fails just like a missing one.
  EXPECT_EQ(w->windowFlags(), Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint |
                                  Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);
  EXPECT_EQ(w->windowTitle(), "Tarkvel v" + APP_VERSION);
  // Without a saved geometry the first 720 x 420 grows to what the contents need.
  EXPECT_GE(w->width(), std::max(720, w->minimumSizeHint().width()));
  EXPECT_GE(w->height(), std::min(420, w->minimumSizeHint().height()));
  // Constructing the window does not show it; that is left to the caller, as the byte focus
  // fixture does.
  EXPECT_FALSE(w->isVisible());
}

// Lists each timer with its settings before its feature has run. A timer that were active here
// would tick without the user having started anything.
TEST_F(MainWindowConstruction, TimersExistIdleWithTheirKinds) {
  const struct {
    const char* name;
    QTimer* timer;
    int interval;
    // A single-shot timer fires once and has to be started again for each further step; the others
    // repeat until they are stopped.
    bool single_shot;
    // Qt allows a coarse timer to be off by about five percent, some 50 ms on a period of 1000 ms.
    // cycle_timer is the one listed as precise, so its sending periods are held to about a
    // millisecond.
    Qt::TimerType type;
  } timers[] = {
      {"bridge_timer", w->bridge_timer, 10, false, Qt::CoarseTimer},
      {"traffic_timer", w->traffic_timer, 50, false, Qt::CoarseTimer},
      {"response_wait_timer", w->response_wait_timer, 20, false, Qt::CoarseTimer},
      {"trace_timer", w->trace_timer, 50, false, Qt::CoarseTimer},
      {"trace_replay_timer", w->trace_replay_timer, 0, true, Qt::CoarseTimer},
      {"uds_tp_timer", w->uds_tp_timer, 0, false, Qt::CoarseTimer},
      {"scan_timer", w->scan_timer, 0, true, Qt::CoarseTimer},
      {"data_inc_timer", w->data_inc_timer, 0, true, Qt::CoarseTimer},
      {"cycle_timer", w->cycle_timer, 0, true, Qt::PreciseTimer},
      {"active_id_collect_timer", w->active_id_collect_timer, 0, true, Qt::CoarseTimer},
  };
  for (const auto& t : timers) {
    SCOPED_TRACE(t.name);
    ASSERT_NE(t.timer, nullptr);
    // As children of the window the timers are deleted with it.
    EXPECT_EQ(t.timer->parent(), w.get());
    EXPECT_EQ(t.timer->interval(), t.interval);
    EXPECT_EQ(t.timer->isSingleShot(), t.single_shot);
    EXPECT_EQ(t.timer->timerType(), t.type);
    EXPECT_FALSE(t.timer->isActive());
  }
}

TEST_F(MainWindowConstruction, FeatureStateStartsIdle) {
  // The flags are joined with "or", so one set flag is enough to fail the line, though the message
  // does not say which one it was.
  EXPECT_FALSE(w->scan_active || w->scan_paused || w->scan_in_tick || w->scan_stop_requested);
  EXPECT_FALSE(w->data_inc_active || w->data_inc_paused || w->data_inc_in_tick || w->data_inc_stop_requested);
  EXPECT_EQ(w->data_inc_step, 1);
  EXPECT_FALSE(w->cycle_active || w->cycle_paused || w->cycle_in_tick);
  EXPECT_FALSE(w->cycle_table_updating || w->cycle_id_table_updating);
  EXPECT_FALSE(w->replay_active || w->replay_paused);
  EXPECT_EQ(w->trace_file, nullptr);
  EXPECT_TRUE(w->loaded_trace_path.isEmpty());
  EXPECT_FALSE(w->active_id_collecting);
  EXPECT_TRUE(w->active_ids.empty() && w->scan_active_id_list.empty());
  EXPECT_TRUE(w->uds_sessions.empty());
  // Fatal because the next line calls methods through it.
  ASSERT_NE(w->uds_link, nullptr);
  EXPECT_FALSE(w->uds_link->fc_wait_open() || w->uds_link->cancelled());
  // The first UDS send finds the send lock free, and a worker thread may release it.
  ASSERT_TRUE(w->uds_send_lock.tryAcquire());
  // The second try must fail: the lock holds a single permit, so two UDS sends cannot both have
  // it.
  EXPECT_FALSE(w->uds_send_lock.tryAcquire());
  // The release comes from another thread, which a semaphore permits, while a mutex has to be
  // unlocked by the thread that locked it. The join makes sure the release has happened before the
  // count is read.
  std::thread([&] { w->uds_send_lock.release(); }).join();
  EXPECT_EQ(w->uds_send_lock.available(), 1);
}

TEST_F(MainWindowConstruction, TrafficTabsEndWithCycleThenActiveIds) {
  QTabWidget* tabs = w->traffic_window->tabs;
  QStringList texts;
  for (int i = 0; i < tabs->count(); ++i) {
    texts << tabs->tabText(i);
  }
  // The complete list in order. With these eight tabs the cycle page has index 6, which is count -
  // 2, and the active identifiers page index 7.
  EXPECT_EQ(texts, (QStringList{"Весь трафик", "Трафик 6/14", "Трафик 3/11", "Запросы", "UDS", "Трасса",
                                "Цикличность", "Активные ID"}));
  const int cycle = tabs->indexOf(w->traffic_window->cycle_tab);
  EXPECT_EQ(cycle, tabs->count() - 2);
  EXPECT_EQ(tabs->tabToolTip(cycle), "Список сообщений для циклической отправки.");
  EXPECT_EQ(tabs->tabToolTip(tabs->count() - 1), "Список активных ID, собранных из трафика.");
  EXPECT_EQ(tabs->currentIndex(), 0);
  // Both windows must point to the same table; a second table would let the traffic panel and the
  // cycle code work on different rows.
  EXPECT_EQ(w->traffic_window->cycle_table, w->cycle_table);
  EXPECT_TRUE(w->traffic_window->cycle_tab->isAncestorOf(w->cycle_table));
}

TEST_F(MainWindowConstruction, CycleTablesAreSetUpEmpty) {
  const struct {
    const char* name;
    QTableWidget* table;
    QStringList labels;
    // Least widths and not exact ones: the final width may be larger, depending on the font of the
    // header.
    std::vector<int> widths;
    QStringList tooltips;
    QAbstractItemView::EditTriggers triggers;
  } tables[] = {
      {"cycle_table",
       w->cycle_table,
       {"Time", "DIR", "ID", "DLC", "DATA", "ASCII", "COUNT"},
       {90, 60, 90, 50, 240, 120, 70},
       {"Период отправки (мс или мм:сс:мс, по настройке).", "Направление: TX.", "CAN ID кадра.",
        "Длина данных (байт).", "Данные кадра в hex.", "Данные как ASCII (непечатаемые заменены точкой).",
        "Счетчик отправок."},
       QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed},
      {"cycle_id_table",
       w->cycle_id_table,
       {"ON", "ID", "COUNT"},
       {40, 112, 56},
       {"Включить или исключить ID из передачи.", "Уникальный CAN ID из списка цикличности.",
        "Сколько строк с этим ID в списке."},
       QAbstractItemView::NoEditTriggers},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.name);
    // Fatal because the loop uses the column number as an index into labels, widths and tooltips,
    // which therefore have to be of equal length.
    ASSERT_EQ(t.table->columnCount(), t.labels.size());
    EXPECT_EQ(t.table->rowCount(), 0);
    for (int c = 0; c < t.table->columnCount(); ++c) {
      EXPECT_EQ(t.table->horizontalHeaderItem(c)->text(), t.labels[c]);
      EXPECT_EQ(t.table->horizontalHeaderItem(c)->toolTip(), t.tooltips[c]);
      // The layout's widths are the least; a column also holds its header,
      // DIR a frame of the second channel (as the traffic views).
      const int least = std::max(t.widths[c], t.table->horizontalHeader()->sectionSizeHint(c));
      if (t.labels[c] == "DIR") {
        EXPECT_GT(t.table->columnWidth(c), least);
      } else {
        EXPECT_EQ(t.table->columnWidth(c), least);
      }
      EXPECT_EQ(t.table->horizontalHeader()->sectionResizeMode(c), QHeaderView::Interactive);
    }
    EXPECT_EQ(t.table->editTriggers(), t.triggers);
    EXPECT_FALSE(t.table->verticalHeader()->isVisible());
    EXPECT_EQ(t.table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(t.table->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(t.table->wordWrap());
    EXPECT_FALSE(t.table->alternatingRowColors());
    EXPECT_FALSE(t.table->horizontalHeader()->stretchLastSection());
    // Only family and point size have to agree with the traffic window's fixed-pitch font; its
    // other attributes are not compared.
    EXPECT_EQ(t.table->font().family(), w->traffic_window->mono_font.family());
    EXPECT_EQ(t.table->font().pointSizeF(), w->traffic_window->mono_font.pointSizeF());
  }
  ASSERT_NE(w->cycle_edit_delegate, nullptr);
  EXPECT_EQ(w->cycle_table->itemDelegate(), w->cycle_edit_delegate);
  // A view does not take ownership of its delegate, so the parent is what gets the delegate
  // deleted together with the table.
  EXPECT_EQ(w->cycle_edit_delegate->parent(), w->cycle_table);

  QDialog* dialog = w->cycle_id_dialog;
  EXPECT_EQ(dialog->parent(), w.get());
  EXPECT_EQ(dialog->windowTitle(), "ID фильтр");
  // Not modal, so the main window stays usable while the filter is open.
  EXPECT_FALSE(dialog->isModal());
  EXPECT_TRUE(dialog->isHidden());
  EXPECT_EQ(dialog->size(), QSize(260, 420));
  EXPECT_EQ(dialog->layout()->contentsMargins(), QMargins(8, 8, 8, 8));
}

TEST_F(MainWindowConstruction, TenButtonsCarryTheirStyleRole) {
  // Maps each button to the role it must carry. Giving a role to one more button outside the
  // traffic window needs an entry here and a higher count below.
  const std::map<QAbstractButton*, QString> roles = {
      {w->j2534_connect_button, "success"},  {w->j2534_disconnect_button, "danger"},
      {w->trace_start_button, "success"},    {w->trace_stop_button, "danger"},
      {w->msg_send_button, "primary"},       {w->uds_send_button, "primary"},
      {w->scan_start_button, "success"},     {w->scan_stop_button, "danger"},
      {w->data_inc_start_button, "success"}, {w->data_inc_stop_button, "danger"},
  };
  int with_role = 0;
  for (QAbstractButton* button : w->findChildren<QAbstractButton*>()) {
    const QVariant role = button->property("btn_role");
    // A property that was not set gives an invalid QVariant, which marks the buttons without a
    // role.
    if (!role.isValid() || w->traffic_window->isAncestorOf(button)) {  // the traffic window sets its own
      continue;
    }
    ++with_role;
    // Checked before at(), which throws for a key that is missing; the button's text is added so
    // that the unexpected one can be recognised.
    ASSERT_EQ(roles.count(button), 1u) << button->text().toStdString();
    EXPECT_EQ(role.toString(), roles.at(button));
  }
  // The loop looks only at buttons that do have a role. The count closes the other side: if a
  // listed button had lost its role, fewer than ten would be found.
  EXPECT_EQ(with_role, 10);
}

TEST_F(MainWindowConstruction, MessageLogHoldsOnlyTheStartLine) {
  // The pattern is anchored at both ends and covers a single line, so a warning logged before or
  // after the start message fails the test. The log's text is printed then.
  EXPECT_TRUE(QRegularExpression(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] Приложение запущено$)")
                  .match(w->msg_log->toPlainText())
                  .hasMatch())
      << w->msg_log->toPlainText().toStdString();
}

// Persisted inputs write the settings file when the user leaves or toggles
// them; fields without a settings key do not.
TEST_F(MainWindowConstruction, PersistedInputsSaveTheSettings) {
  // These three helpers return an action to be run later and copy the widget pointer into it. Here
  // the signal is emitted directly, so the case needs neither focus nor a shown window, and the
  // text itself stays as it was.
  const auto finished = [](QLineEdit* edit) { return [edit] { emit edit->editingFinished(); }; };
  const auto toggle = [](QAbstractButton* box) { return [box] { box->toggle(); }; };
  // Item 1 is not the current one in the combos used here: the length starts at 8 and the two
  // modes at 0. Selecting the current item again would emit no change signal, and nothing would be
  // saved.
  const auto next_item = [](QComboBox* combo) { return [combo] { combo->setCurrentIndex(1); }; };
  const struct {
    const char* name;
    std::function<void()> act;
    bool saves;
  } cases[] = {
      {"request_da_edit", finished(w->request_da_edit), true},
      {"request_sa_edit", finished(w->request_sa_edit), true},
      {"msg_dlc_combo", next_item(w->msg_dlc_combo), true},
      {"auto_wait_checkbox", toggle(w->auto_wait_checkbox), true},
      {"msg_data_inc_checks[7]", toggle(w->msg_data_inc_checks[7]), true},
      {"data_inc_all_checkbox", toggle(w->data_inc_all_checkbox), true},
      {"msg_data_edits[3]", finished(w->msg_data_edits[3]), true},
      {"uds_mode_combo", next_item(w->uds_mode_combo), true},
      {"uds_payload_edit", finished(w->uds_payload_edit), true},
      {"uds_padding_checkbox", toggle(w->uds_padding_checkbox), true},
      {"uds_tp_interval_edit", finished(w->uds_tp_interval_edit), true},
      {"scan_delay_edit", finished(w->scan_delay_edit), true},
      {"cycle_interval_edit", finished(w->cycle_interval_edit), true},
      {"cycle_mode_combo", next_item(w->cycle_mode_combo), true},
      {"data_inc_step_edit", finished(w->data_inc_step_edit), true},
      {"active_id_duration_edit", finished(w->active_id_duration_edit), true},
      {"use_active_ids_checkbox", toggle(w->use_active_ids_checkbox), true},
      {"msg_id_edit", finished(w->msg_id_edit), false},
      {"msg_timeout_edit", finished(w->msg_timeout_edit), false},
      {"user_preset_name_edit", finished(w->user_preset_name_edit), false},
      {"show_tx_checkbox", toggle(w->show_tx_checkbox), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before each action, so a file left by the window's construction or by the case
    // before cannot pass for the result of this one.
    QFile::remove(w->config_path);
    c.act();
    // Looked up straight after the action without running the event loop, so the settings must be
    // written within the signal itself; a delayed save would fail the cases marked true.
    EXPECT_EQ(QFile::exists(w->config_path), c.saves);
  }
}

}  // namespace
}  // namespace tarkvel
