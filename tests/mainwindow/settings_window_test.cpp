// The settings of the main window: the writer's keys, the restore at start-up,
// a full round trip and every key with a value of the wrong kind.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <functional>

#include "adapter/j2534_abi.h"
#include "mainwindow/settings/request_templates.h"
#include "mainwindow/settings_test_support.h"
#include "traffic/traffic_window.h"

namespace tarkvel {
namespace {

using test::Json;

// The keys of the main writer, in the order it writes them.
const std::vector<std::string> kWriterKeys = {
    "j2534_id_mode",
    "j2534_protocol_id",
    "j2534_baud",
    "j2534_baud_6_14",
    "j2534_baud_3_11",
    "j2534_baud_sw_can",
    "j2534_flags",
    "j2534_pin_mode",
    "j2534_tx_bus",
    "j2534_bridge_mode",
    "request_da",
    "request_sa",
    "msg_dlc",
    "msg_data_bytes",
    "auto_wait",
    "data_inc_mask",
    "data_inc_all",
    "scan_start_id",
    "scan_end_id",
    "scan_delay_ms",
    "cycle_interval",
    "cycle_mode",
    "data_inc_step",
    "active_id_duration",
    "use_active_ids",
    "traffic_filter_ids",
    "traffic_filter_only",
    "hidden_columns",
    "column_widths",
    "traffic_details_splitter_sizes",
    "dbc_file_path",
    "selected_preset_user",
    "selected_preset_data",
    "uds_mode",
    "uds_phy_tx",
    "uds_phy_rx",
    "uds_fun_tx",
    "uds_fun_rx_start",
    "uds_fun_rx_end",
    "uds_stmin",
    "uds_bs",
    "uds_pad_enabled",
    "uds_pad_byte",
    "uds_payload",
    "uds_tp_interval",
    "uds_tp_enabled",
    "uds_show_reassembled",
    "trace_time_format",
};

// ordered_json iterates in insertion order, so the result is the key order of the file itself; the
// order checks rest on that. A sorted JSON type would make them compare alphabetical lists
// instead.
std::vector<std::string> keys_of(const Json& map) {
  std::vector<std::string> keys;
  for (const auto& item : map.items()) {
    keys.push_back(item.key());
  }
  return keys;
}

// Adds nothing to the base and only names the suite. Google Test builds a new fixture object for
// each test, so each one begins with its own empty temporary folder and its own environment
// values.
class SettingsWindow : public test::SettingsWindowTest {};

TEST_F(SettingsWindow, FirstStartWritesTheWritersKeysInOrder) {
  // The folder has to exist before the counter is built: inotify cannot watch a missing path, and
  // take() would then report 0 writes whatever the window does.
  QDir().mkpath(data_dir());
  test::ConfigWriteCounter writes(data_dir());
  const auto w = start();
  // The selected template and then the theme each write the file.
  EXPECT_EQ(writes.take(), 2);
  // The theme's write comes after the first write of the main keys, so on a file that began empty
  // its key lands at the very end.
  std::vector<std::string> expected = kWriterKeys;
  expected.push_back("ui_theme");
  EXPECT_EQ(keys_of(saved()), expected);
  // Comparing two ordered_json objects also compares the order of their keys, so the configuration
  // in memory must match the file in order as well as in content.
  EXPECT_EQ(saved(), w->config);
  // What the construction and the first template give.
  const Json file = saved();
  EXPECT_EQ(file["msg_dlc"], 8);
  // The first three bytes are the selected template's 60928 with the low byte first: 60928 is
  // 0xEE00, which gives 00, EE, 00. The other five are FF.
  EXPECT_EQ(file["msg_data_bytes"], Json::parse(R"(["00", "EE", "00", "FF", "FF", "FF", "FF", "FF"])"));
  EXPECT_EQ(file["selected_preset_user"], nullptr);
  EXPECT_EQ(file["selected_preset_data"], 60928);
  // 1550 is 0x060E, that is 6 in the high byte and 14 in the low byte.
  EXPECT_EQ(file["j2534_tx_bus"], 1550);
  EXPECT_EQ(file["trace_time_format"], "ms");
  EXPECT_EQ(file["ui_theme"], "classic");
  EXPECT_EQ(w->msg_id_edit->text(), "0x18EAFFF9");

  // Every save assigns all keys and writes, changed or not.
  w->_save_user_settings();
  // The take() above drained the two start-up events, so this counts the explicit save alone.
  EXPECT_EQ(writes.take(), 1);
  EXPECT_EQ(keys_of(saved()), expected);
}

TEST_F(SettingsWindow, LoadedKeysKeepTheirPlaceAndUnknownKeysSurviveEveryWrite) {
  // Nested on purpose, with a list, a null, a fraction and an inner object, so that a writer which
  // flattens, drops or converts parts of an unknown value is noticed.
  const Json unknown = Json::parse(R"({"deep": {"list": [1, "two", null, {"x": 1.5}]}, "flag": false})");
  // One of the writer's own keys sits between two foreign ones. Assigning an existing key of an
  // ordered_json keeps its position, while a new key is appended, so all three must stay in front
  // in this order.
  const auto w = start_with({{"zz_unknown", unknown}, {"msg_dlc", 3}, {"other_tool", "keep me"}});
  const std::vector<std::string> keys = keys_of(saved());
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3),
            (std::vector<std::string>{"zz_unknown", "msg_dlc", "other_tool"}));
  std::vector<std::string> rest(keys.begin() + 3, keys.end());
  std::vector<std::string> expected_rest = kWriterKeys;
  // msg_dlc was loaded from the file and is already among the first three keys, so it must not
  // turn up again in the appended part. The remaining writer keys follow in their usual order.
  expected_rest.erase(std::find(expected_rest.begin(), expected_rest.end(), "msg_dlc"));
  expected_rest.push_back("ui_theme");
  EXPECT_EQ(rest, expected_rest);

  // Every writer keeps them.
  const auto check = [&] {
    EXPECT_EQ(saved()["zz_unknown"], unknown);
    EXPECT_EQ(saved()["other_tool"], "keep me");
  };
  check();
  w->_save_user_settings();
  check();
  // Saving comes before deleting so that there is a user template to delete, and both writers meet
  // a file holding the unknown keys.
  w->user_preset_name_edit->setText("Т");
  w->save_user_preset();
  check();
  w->delete_user_preset();
  check();
  w->_save_window_state();
  check();
  w->close();
  check();
}

TEST_F(SettingsWindow, DataBytesTemplateSelectionAndTransmitBusAsSaved) {
  const auto w = start();
  for (int i = 0; i < 8; ++i) {
    // Bytes 3 to 6 are left empty and the last one has a single digit. Empty fields must be saved
    // as empty strings, which keeps every byte at its index, and "a" must be saved as "0A".
    w->msg_data_edits[i]->setText(QStringList{"02", "10", "01", "", "", "", "", "a"}[i]);
  }
  w->_save_user_settings();
  EXPECT_EQ(saved()["msg_data_bytes"], Json::parse(R"(["02", "10", "01", "", "", "", "", "0A"])"));

  w->user_preset_name_edit->setText("Мой");
  w->save_user_preset();
  // The two selection keys exclude each other: a user template is stored by name with the data key
  // null, and a built-in one by its data with the user key null. Both have to change together, or
  // the next start would find two selections.
  EXPECT_EQ(saved()["selected_preset_user"], "Мой");
  EXPECT_EQ(saved()["selected_preset_data"], nullptr);
  w->request_preset->setCurrentIndex(0);
  EXPECT_EQ(saved()["selected_preset_user"], nullptr);
  EXPECT_EQ(saved()["selected_preset_data"], 60928);
  // The first four entries are the built-in templates, so index 3 is still one of them after the
  // user template was added. Its data is a text where that of index 0 is a number, so the key can
  // hold either kind.
  w->request_preset->setCurrentIndex(3);
  EXPECT_EQ(saved()["selected_preset_data"], "obd_voltage");

  // No save is called here. Changing the pin mode has to move the transmit bus and write the file
  // by itself; 256 is 0x0100, so 1 in the high byte and 0 in the low byte.
  w->j2534_pin_mode_combo->setCurrentIndex(w->j2534_pin_mode_combo->findData(QString(J2534_PIN_MODE_SW_CAN)));
  EXPECT_EQ(saved()["j2534_tx_bus"], 256);

  // The reassembled view saves the box's state, whatever the signal carries.
  w->traffic_window->uds_show_reassembled_checkbox->setChecked(true);
  EXPECT_EQ(saved()["uds_show_reassembled"], true);
  // The box is still checked at this point, so a writer that stored the argument would put false
  // in the file.
  w->_on_uds_view_mode_changed(false);
  EXPECT_EQ(saved()["uds_show_reassembled"], true);
}

// Every control changed, the window closed and a new window built from the
// file: each control as it was left, and the file unchanged by the new start.
TEST_F(SettingsWindow, FullRoundTrip) {
  const QString dbc = QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc/signals.dbc");
  // These three outlive the block of the first window, because the second window is compared with
  // them after the first is gone.
  QByteArray closed_file;
  Json column_widths;
  QRect placed;
  {
    const auto w = start();
    w->show();
    const auto pick = [](QComboBox* combo, const QVariant& data) {
      // findData gives -1 for data that no item has. The assertion then leaves only this lambda,
      // so the test is marked failed but runs on with that combo box unchanged.
      const int index = combo->findData(data);
      ASSERT_GE(index, 0) << data.toString().toStdString();
      combo->setCurrentIndex(index);
    };
    pick(w->time_format_combo, QString("hms"));
    // The pin mode is picked before the transmit bus because a change of mode can move the bus, as
    // the SW CAN mode does in the test above. The bus 0x030B (779) also depends on it: under the
    // default mode that value is refused, as the wrong-kind cases for j2534_tx_bus show.
    pick(w->j2534_pin_mode_combo, QString(J2534_PIN_MODE_BOTH));
    pick(w->j2534_tx_bus_combo, 0x030B);
    pick(w->j2534_baud_06_14_combo, 125000);
    pick(w->j2534_baud_03_11_combo, 500000);
    pick(w->j2534_baud_sw_can_combo, 83333);
    pick(w->j2534_bridge_mode_combo, QString(J2534_BRIDGE_BOTH));
    pick(w->j2534_id_mode, QString("0x100"));
    w->j2534_flags_edit->setText("0x300");
    w->request_da_edit->setText("0x17");
    w->request_sa_edit->setText("0x21");
    w->auto_wait_checkbox->setChecked(false);
    // 0xA5 is binary 10100101, so bits 0, 2, 5 and 7 are set. The box for all bytes is checked
    // right after it, and the mask must still come back as 0xA5 and not as a full one.
    w->_set_data_inc_mask(0xA5);
    w->data_inc_all_checkbox->setChecked(true);
    w->scan_start_edit->setText("0x100");
    w->scan_end_edit->setText("0x1FF");
    w->scan_delay_edit->setText("20");
    w->cycle_interval_edit->setText("250");
    pick(w->cycle_mode_combo, QString("sequence"));
    w->data_inc_step_edit->setText("3");
    w->active_id_duration_edit->setText("7");
    w->use_active_ids_checkbox->setChecked(true);
    w->traffic_window->set_filter_text("7E8, 7E0");
    w->traffic_window->set_filter_only(true);
    w->traffic_window->apply_hidden_columns(Json::parse(R"(["ASCII", "INFO"])"));
    // Starts from the current widths and changes one column in each of two tables, so the later
    // comparison covers the untouched columns as well.
    column_widths = w->traffic_window->get_column_widths();
    column_widths["traffic"][2] = 155;
    column_widths["trace"][0] = 133;
    w->traffic_window->apply_column_widths(column_widths);
    ASSERT_TRUE(w->traffic_window->load_dbc_file(dbc));
    pick(w->uds_mode_combo, QString("functional"));
    w->uds_phy_tx_edit->setText("0x7E1");
    w->uds_phy_rx_edit->setText("0x7E9");
    w->uds_fun_tx_edit->setText("0x7DE");
    w->uds_fun_rx_start_edit->setText("0x7E0");
    w->uds_fun_rx_end_edit->setText("0x7E7");
    w->uds_stmin_edit->setText("5");
    w->uds_bs_edit->setText("8");
    w->uds_padding_checkbox->setChecked(false);
    w->uds_padding_edit->setText("0xAA");
    w->uds_payload_edit->setText("22 F1 90");
    w->uds_tp_interval_edit->setText("1500");
    w->traffic_window->uds_show_reassembled_checkbox->setChecked(true);
    // The message fields come from the selected template at the next start.
    w->msg_id_edit->setText("0x18DA10F1");
    // Only the first three bytes are filled, to match the DLC of 3 chosen below; the others are
    // cleared so that empty bytes take the round trip too.
    for (int i = 0; i < 8; ++i) {
      w->msg_data_edits[i]->setText(i < 3 ? QStringList{"11", "22", "33"}[i] : QString());
    }
    w->msg_dlc_combo->setCurrentIndex(3);
    w->user_preset_name_edit->setText("Диагностика");
    // Has to follow the ID, data and DLC assignments, since the template takes their values as
    // they are now, and the checks at the end expect these values back from it.
    w->save_user_preset();
    // At a size the window's contents allow, within the screen where they allow that
    // (a restored rectangle larger than every screen is reduced to the largest one).
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // The added 12 by 8 makes the size differ from the starting one where the screen has room. The
    // minimum is applied last and so wins over the screen: with a window of 1000x700 on a large
    // screen the result is 1012x708, but with a screen of 800x600 and a minimum of 900x650 it is
    // 900x650.
    placed = QRect(QPoint(40, 50), (w->size() + QSize(12, 8)).boundedTo(screen).expandedTo(w->minimumSize()));
    w->setGeometry(placed);
    // Lets the resize reach the layouts before the next save reads the sizes of the detail split.
    QApplication::processEvents();
    // A save after the resize, so the detail split is stored at this size.
    Q_EMIT w->request_da_edit->editingFinished();
    // Set after that save, so it is the close that has to store these sizes.
    w->main_splitter->setSizes({300, 400});
    w->close();
    // Read only after close(), which adds the window rectangle and the splitter sizes. These bytes
    // are the reference for everything the second window writes.
    closed_file = test::read_bytes(settings_path());
  }
  const Json file = Json::parse(closed_file.toStdString());
  // The order of the four members counts here too, because ordered_json objects are equal only
  // with their keys in the same order.
  EXPECT_EQ(file["window_rect"],
            (Json{{"x", 40}, {"y", 50}, {"width", placed.width()}, {"height", placed.height()}}));
  EXPECT_EQ(file["window_maximized"], false);

  QDir().mkpath(data_dir());
  test::ConfigWriteCounter writes(data_dir());
  const auto w = start();
  EXPECT_EQ(writes.take(), 2);
  // Called directly so that the stored rectangle and splitter sizes are applied before the window
  // is shown and measured.
  w->_apply_pending_window_restore();
  w->show();
  QApplication::processEvents();
  EXPECT_EQ(w->geometry(), placed);
  const auto sizes_of = [](const QSplitter* splitter) {
    const QList<int> sizes = splitter->sizes();
    return Json(std::vector<int>(sizes.begin(), sizes.end()));
  };
  EXPECT_EQ(sizes_of(w->main_splitter), file["splitter_sizes"]);
  EXPECT_EQ(sizes_of(w->left_splitter), file["left_splitter_sizes"]);
  // Shown as it was left, a save changes nothing the first window wrote.
  w->_save_user_settings();
  const Json restarted = saved();
  // Goes key by key first so that a failure names the setting that differs. It walks the new file
  // only; a lost key, a changed order or a different format shows in the byte comparison below.
  for (const auto& [key, value] : restarted.items()) {
    EXPECT_EQ(value, file[key]) << key;
  }
  EXPECT_EQ(test::read_bytes(settings_path()), closed_file);
  // The window-state writer is tried separately, since _save_user_settings does not prove that the
  // rectangle and splitter sizes are written back unchanged.
  w->_save_window_state();
  EXPECT_EQ(test::read_bytes(settings_path()), closed_file);

  EXPECT_EQ(w->time_format_combo->currentData(), "hms");
  EXPECT_EQ(w->j2534_pin_mode_combo->currentData(), J2534_PIN_MODE_BOTH);
  EXPECT_EQ(w->j2534_tx_bus_combo->currentData(), 0x030B);
  EXPECT_EQ(w->j2534_baud_06_14_combo->currentData(), 125000);
  EXPECT_EQ(w->j2534_baud_03_11_combo->currentData(), 500000);
  EXPECT_EQ(w->j2534_baud_sw_can_combo->currentData(), 83333);
  EXPECT_EQ(w->j2534_bridge_mode_combo->currentData(), J2534_BRIDGE_BOTH);
  EXPECT_EQ(w->j2534_id_mode->currentData(), "0x100");
  EXPECT_EQ(w->j2534_flags_edit->text(), "0x300");
  EXPECT_EQ(w->request_da_edit->text(), "0x17");
  EXPECT_EQ(w->request_sa_edit->text(), "0x21");
  EXPECT_FALSE(w->auto_wait_checkbox->isChecked());
  EXPECT_EQ(w->_data_inc_mask(), 0xA5);
  EXPECT_TRUE(w->data_inc_all_checkbox->isChecked());
  EXPECT_EQ(w->scan_start_edit->text(), "0x100");
  EXPECT_EQ(w->scan_end_edit->text(), "0x1FF");
  EXPECT_EQ(w->scan_delay_edit->text(), "20");
  EXPECT_EQ(w->cycle_interval_edit->text(), "250");
  EXPECT_EQ(w->cycle_mode_combo->currentData(), "sequence");
  EXPECT_EQ(w->data_inc_step_edit->text(), "3");
  EXPECT_EQ(w->active_id_duration_edit->text(), "7");
  EXPECT_TRUE(w->use_active_ids_checkbox->isChecked());
  EXPECT_EQ(w->traffic_window->get_filter_text(), "7E8, 7E0");
  EXPECT_TRUE(w->traffic_window->get_filter_only());
  EXPECT_EQ(w->traffic_window->get_hidden_columns(), (QStringList{"ASCII", "INFO"}));
  EXPECT_EQ(w->traffic_window->get_column_widths(), column_widths);
  EXPECT_EQ(w->traffic_window->get_dbc_path(), dbc);
  EXPECT_EQ(w->uds_mode_combo->currentData(), "functional");
  EXPECT_EQ(w->uds_phy_tx_edit->text(), "0x7E1");
  EXPECT_EQ(w->uds_phy_rx_edit->text(), "0x7E9");
  EXPECT_EQ(w->uds_fun_tx_edit->text(), "0x7DE");
  EXPECT_EQ(w->uds_fun_rx_start_edit->text(), "0x7E0");
  EXPECT_EQ(w->uds_fun_rx_end_edit->text(), "0x7E7");
  EXPECT_EQ(w->uds_stmin_edit->text(), "5");
  EXPECT_EQ(w->uds_bs_edit->text(), "8");
  EXPECT_FALSE(w->uds_padding_checkbox->isChecked());
  EXPECT_EQ(w->uds_padding_edit->text(), "0xAA");
  EXPECT_EQ(w->uds_payload_edit->text(), "22 F1 90");
  EXPECT_EQ(w->uds_tp_interval_edit->text(), "1500");
  EXPECT_TRUE(w->traffic_window->is_uds_show_reassembled());
  EXPECT_EQ(w->request_preset->currentText(), "Диагностика");
  EXPECT_EQ(w->msg_id_edit->text(), "0x18DA10F1");
  // Indices 2 and 3 are the last filled byte and the first empty one, so a shift by one place or a
  // filled-in default would show at this border.
  EXPECT_EQ(w->msg_data_edits[2]->text(), "33");
  EXPECT_EQ(w->msg_data_edits[3]->text(), "");
  EXPECT_EQ(w->_selected_dlc(), 3);
  // The name field and the delete button follow the selection from its first change on.
  EXPECT_EQ(w->user_preset_name_edit->text(), "");
  EXPECT_FALSE(w->user_preset_delete_button->isEnabled());
}

TEST_F(SettingsWindow, ThemeFontAndLeftPanelComeBack) {
  // The application font belongs to the whole process and the last block changes it, so it is kept
  // here to be put back at the end.
  const QFont original = QApplication::font();
  const struct {
    const char* what;
    Json settings;
    const char* theme;
    // The first two entries of left_panel_last_sizes are used if both are numbers and the first is
    // not 0; otherwise the pair is 320 and 400. So [250, 600, 10] gives 250 and 600, while [0,
    // 700], [250] and [250, "x"] all give the default.
    QList<int> last_sizes;
    bool collapsed;
  } cases[] = {
      {"nothing saved", Json::object(), "classic", {320, 400}, false},
      {"dark theme", {{"ui_theme", "dark"}}, "dark", {320, 400}, false},
      {"no such theme", {{"ui_theme", "purple"}}, "classic", {320, 400}, false},
      {"null theme", {{"ui_theme", nullptr}}, "classic", {320, 400}, false},
      {"three sizes",
       {{"left_panel_last_sizes", Json::parse("[250, 600, 10]")}},
       "classic",
       {250, 600},
       false},
      {"a first size of 0",
       {{"left_panel_last_sizes", Json::parse("[0, 700]")}},
       "classic",
       {320, 400},
       false},
      {"one size", {{"left_panel_last_sizes", Json::parse("[250]")}}, "classic", {320, 400}, false},
      {"a size that is no number",
       {{"left_panel_last_sizes", Json::parse("[250, \"x\"]")}},
       "classic",
       {320, 400},
       false},
      // As a close with the panel collapsed leaves them.
      {"collapsed",
       {{"splitter_sizes", Json::parse("[0, 700]")},
        {"left_panel_collapsed", true},
        {"left_panel_last_sizes", Json::parse("[300, 500]")}},
       "classic",
       {300, 500},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto w = start_with(c.settings);
    EXPECT_EQ(w->theme_combo->currentData(), c.theme);
    // An unusable theme does not stay in the file: a start with "purple" or null writes "classic"
    // over it.
    EXPECT_EQ(saved()["ui_theme"], c.theme);
    EXPECT_EQ(w->_left_panel_last_sizes, c.last_sizes);
    EXPECT_EQ(w->_left_panel_collapsed, c.collapsed);
    w->show();
    QApplication::processEvents();
    // Tested in both directions: a collapsed panel must have width 0 and an open one must not. The
    // window is shown first because the splitter has its real sizes only then.
    EXPECT_EQ(w->main_splitter->sizes()[0] == 0, c.collapsed);
  }

  // Closing collapsed keeps the sizes to go back to.
  {
    const auto w = start_with({{"splitter_sizes", Json::parse("[0, 700]")},
                               {"left_panel_collapsed", true},
                               {"left_panel_last_sizes", Json::parse("[300, 500]")}});
    w->show();
    QApplication::processEvents();
    w->close();
    EXPECT_EQ(saved()["left_panel_collapsed"], true);
    // The remembered pair must not be replaced by the current sizes, whose first entry is 0;
    // otherwise opening the panel again would have no width to return to.
    EXPECT_EQ(saved()["left_panel_last_sizes"], Json::parse("[300, 500]"));
    // Only the first size is compared, as the second depends on the width the window gets.
    EXPECT_EQ(saved()["splitter_sizes"][0], 0);
  }

  // A font text Qt cannot read changes nothing; a readable one is applied and not written.
  {
    const auto w = start_with({{"app_font", "Sans,12,x"}});
    EXPECT_EQ(QApplication::font().toString(), original.toString());
    // The unreadable text also stays in the file, although the start writes it: the main writer
    // does not assign this key.
    EXPECT_EQ(saved()["app_font"], "Sans,12,x");
  }
  QFont chosen = original;
  // Three points larger than the current font, so that the applied font can be told from the one
  // already in use. With a 9-point font, the label has to end in "12pt".
  chosen.setPointSize(original.pointSize() + 3);
  {
    const auto w = start_with({{"app_font", chosen.toString().toStdString()}});
    EXPECT_EQ(QApplication::font().pointSize(), chosen.pointSize());
    EXPECT_TRUE(w->font_value_label->text().endsWith(QString::number(chosen.pointSize()) + "pt"))
        << w->font_value_label->text().toStdString();
  }
  // The checks above are all EXPECT, which do not leave the test, so the font is put back even
  // when one fails. Later tests in the same process would otherwise run with the larger font.
  QApplication::setFont(original);
}

TEST_F(SettingsWindow, AStoredDbcPathThatDoesNotLoadStaysUntilTheUserLoadsOrClears) {
  // The folder "share" is never created, so loading this path fails on every start.
  const std::string missing = (tmp.path() + "/share/car.dbc").toStdString();
  const QString dbc = QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc/signals.dbc");
  const QString broken = QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc/binary.dbc");
  const struct {
    const char* what;
    // Stands for what the user does after the start. A failed load must leave the stored path as
    // it was, a successful one replaces it, and clearing stores an empty text.
    std::function<void(TrafficWindow&)> user;
    std::string stored;
  } cases[] = {
      {"nothing chosen", [](TrafficWindow&) {}, missing},
      {"a file that does not load chosen", [&](TrafficWindow& t) { t.load_dbc_file(tmp.path() + "/x.dbc"); },
       missing},
      {"a file loaded", [&](TrafficWindow& t) { ASSERT_TRUE(t.load_dbc_file(dbc)); }, dbc.toStdString()},
      {"the file cleared",
       [&](TrafficWindow& t) {
         // An assertion inside the lambda leaves only the lambda; the checks in the loop still run
         // afterwards.
         ASSERT_TRUE(t.load_dbc_file(dbc));
         t.clear_dbc_file();
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto w = start_with({{"dbc_file_path", missing}});
    // The start itself writes the file with no DBC loaded, so the path has to survive that write
    // before the user has done anything.
    EXPECT_EQ(saved()["dbc_file_path"], missing);
    c.user(*w->traffic_window);
    w->_save_user_settings();
    EXPECT_EQ(saved()["dbc_file_path"], c.stored);
  }
  // A file that is there but does not parse counts as not loaded too.
  const auto w = start_with({{"dbc_file_path", broken.toStdString()}});
  // The window reports no loaded file while the settings keep the path. The two are separate, and
  // a save that took only the reported path would erase the stored one.
  ASSERT_TRUE(w->traffic_window->get_dbc_path().isEmpty());
  w->_save_user_settings();
  EXPECT_EQ(saved()["dbc_file_path"], broken.toStdString());
}

// Each key of the main writer with values of kinds it cannot take: the start
// keeps the control's default, writes that default, and changes nothing else.
class WrongKinds : public test::SettingsWindowTest {
 protected:
  // One settings key with the values to try on it. The values are JSON source, so a text carries
  // its own quotes: "\"text\"" is a string and "5" is a number.
  struct Case {
    const char* key;
    std::vector<const char*> values;
  };
  // Takes the file of a first start as the baseline, then starts a new window for each value with
  // only that one key changed. It needs an empty settings folder for the baseline, so it is called
  // once per test, before anything else has written the file.
  void check(const std::vector<Case>& cases) {
    Json baseline;
    {
      const auto w = start();
      baseline = saved();
    }
    const Json unknown = Json::parse(R"({"nested": {"a": [1, {"b": null}]}, "n": -3})");
    for (const Case& c : cases) {
      for (const char* text : c.values) {
        SCOPED_TRACE(std::string(c.key) + " = " + text);
        // A fresh copy each time, so a wrong value cannot carry over into the next case and any
        // difference comes from this key alone.
        Json settings = baseline;
        settings[c.key] = Json::parse(text);
        settings["zz_unknown"] = unknown;
        const auto w = start_with(settings);
        const Json after = saved();
        // The changed key is part of the baseline, so this loop checks both halves of the rule:
        // the wrong value is replaced by the default, and no other setting moves.
        for (const auto& [key, value] : baseline.items()) {
          EXPECT_EQ(after[key], value) << key;
        }
        EXPECT_EQ(after["zz_unknown"], unknown);
      }
    }
  }
};

// For keys that take text only. Numbers are not converted to text, and a usable text inside a list
// is not unwrapped.
const char* const kNotText[] = {"5", "-5", "1e300", "[\"0x7E0\"]", "{\"a\": {\"b\": 1}}", "true", "null"};
// For number fields that may be stored as text or as an integer. Plain integers are therefore
// absent, while a fraction such as 2.5 is refused.
const char* const kNotTextOrInteger[] = {"2.5", "[20]", "{\"a\": 1}", "true", "null"};
// For combo boxes with text data. The right kind is not enough: "nonsense" is a text but matches
// no item, so the default selection stays.
const char* const kNotAnItemText[] = {"5", "\"nonsense\"", "[\"ms\"]", "{\"a\": 1}", "true", "null"};
// For combo boxes with numeric data. 115200 is a proper integer but no item of these boxes, and
// 18446744073709551615 is the largest unsigned 64-bit value, which does not fit a signed one.
const char* const kNotAnItemNumber[] = {"\"text\"", "115200",     "1e300", "-5",  "18446744073709551615",
                                        "[500000]", "{\"a\": 1}", "true",  "null"};
// For check boxes. Integers such as 0 and 1 are not in the list, so these cases say nothing about
// how they are read.
const char* const kNotACheck[] = {"\"text\"", "[true]", "{\"a\": true}", "1.5", "null"};

// Joins a shared list with values that are wrong for one key only. The array is taken by reference
// so that its length N is deduced; only pointers are copied, and they stay valid because they
// point to string literals.
template <std::size_t N>
std::vector<const char*> with(const char* const (&list)[N], std::vector<const char*> more = {}) {
  std::vector<const char*> out(list, list + N);
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

TEST_F(WrongKinds, AdapterAndMessageKeys) {
  // The limits are tried as well as the kinds. The mask 256 is one above the largest value of
  // eight bits, 255, and the last msg_data_bytes list has five entries that are all of a wrong
  // kind, so no byte of the default may change.
  check({
      {"j2534_id_mode", with(kNotAnItemText)},
      {"j2534_protocol_id", with(kNotAnItemNumber)},
      {"j2534_baud", with(kNotAnItemNumber)},
      {"j2534_baud_6_14", with(kNotAnItemNumber)},
      {"j2534_baud_3_11", with(kNotAnItemNumber)},
      {"j2534_baud_sw_can", with(kNotAnItemNumber)},
      {"j2534_flags", with(kNotText)},
      {"j2534_pin_mode", with(kNotAnItemText)},
      {"j2534_tx_bus", with(kNotAnItemNumber, {"779"})},
      {"j2534_bridge_mode", with(kNotAnItemText, {"\"bridge_both\""})},
      {"request_da", with(kNotText)},
      {"request_sa", with(kNotText)},
      {"msg_dlc", {"\"text\"", "-5", "1e300", "[3]", "{\"a\": 3}", "true"}},
      {"msg_data_bytes", {"\"02 10\"", "5", "{\"a\": 1}", "true", "[[1], {\"a\": 1}, true, 1.5, 1e300]"}},
      {"auto_wait", with(kNotACheck)},
      {"data_inc_mask", {"\"text\"", "-5", "256", "1e300", "[5]", "{\"a\": 5}", "true"}},
      {"data_inc_all", with(kNotACheck)},
  });
}

TEST_F(WrongKinds, ScanCycleAndTrafficKeys) {
  // The empty text is added only for the scan delay and the cycle interval, which refuse it. The
  // mixed column_widths object gives each table a different kind of wrong content plus a table
  // name that does not exist, and all widths must stay at their defaults.
  check({
      {"scan_start_id", with(kNotText)},
      {"scan_end_id", with(kNotText)},
      {"scan_delay_ms", with(kNotTextOrInteger, {"\"\""})},
      {"cycle_interval", with(kNotTextOrInteger, {"\"\""})},
      {"cycle_mode", with(kNotAnItemText)},
      {"data_inc_step", with(kNotTextOrInteger)},
      {"active_id_duration", with(kNotTextOrInteger)},
      {"use_active_ids", with(kNotACheck)},
      {"traffic_filter_ids", with(kNotText)},
      {"traffic_filter_only", with(kNotACheck)},
      {"hidden_columns", {"\"INFO\"", "5", "{\"INFO\": true}", "[5, {\"a\": 1}, null, \"NoSuchColumn\"]"}},
      {"column_widths",
       {"[90, 60]", "\"wide\"", "5",
        "{\"traffic\": \"x\", \"uds\": [1e300, \"a\", null, {}], \"trace\": {\"a\": 1}, \"other\": [1]}"}},
      {"traffic_details_splitter_sizes", {"\"263,209\"", "5", "{\"a\": 1}", "[\"x\", 209]", "[1e300, 209]"}},
      {"dbc_file_path", {"5", "[\"a.dbc\"]", "{\"a\": 1}", "true"}},
      {"trace_time_format", with(kNotAnItemText)},
  });
}

TEST_F(WrongKinds, TemplateSelectionAndUdsKeys) {
  // The baseline holds null for the user template and 60928 for the built-in one, so a wrong value
  // in either key has to end with the first built-in template selected.
  check({
      {"selected_preset_user", {"5", "[\"Мой\"]", "{\"name\": \"Мой\"}", "true", "\"no such template\""}},
      {"selected_preset_data",
       {"\"nonsense\"", "60928.0", "[60928]", "{\"a\": 1}", "true", "99999", "\"60928\"", "1e300"}},
      {"uds_mode", with(kNotAnItemText)},
      {"uds_phy_tx", with(kNotText)},
      {"uds_phy_rx", with(kNotText)},
      {"uds_fun_tx", with(kNotText)},
      {"uds_fun_rx_start", with(kNotText)},
      {"uds_fun_rx_end", with(kNotText)},
      {"uds_stmin", with(kNotTextOrInteger)},
      {"uds_bs", with(kNotTextOrInteger)},
      {"uds_pad_enabled", with(kNotACheck)},
      {"uds_pad_byte", with(kNotText)},
      {"uds_payload", with(kNotText)},
      {"uds_tp_interval", with(kNotTextOrInteger)},
      {"uds_tp_enabled", with(kNotACheck)},
      {"uds_show_reassembled", with(kNotACheck)},
  });
}

// The keys of the other writers that the start reads: a value of the wrong
// kind leaves the window as a start without it, and the key stays in the file
// as it was until its own writer assigns it.
TEST_F(WrongKinds, WindowKeysAndUserTemplates) {
  // Splitter sizes are compared shown: an unshown splitter reports its own layout.
  const auto show = [](MainWindow& w) {
    // The pending restore runs before show(), in the same order for the reference window and for
    // each case, so that the measured sizes are comparable.
    w._apply_pending_window_restore();
    w.show();
    QApplication::processEvents();
  };
  // Measured from a start without a settings file; every wrong value below has to give the same
  // layout.
  QList<int> main_sizes;
  QList<int> left_sizes;
  QRect first_geometry;
  {
    const auto w = start();
    show(*w);
    main_sizes = w->main_splitter->sizes();
    left_sizes = w->left_splitter->sizes();
    first_geometry = w->geometry();
  }
  // Some values are wrong only by range. Two sizes of 2147483647 each fit an int but their sum
  // does not, and x = 2147483600 with a width of 800 puts the right edge at 2147484400, above the
  // largest int. Unlike left_panel_last_sizes, a list of three splitter sizes is refused as a
  // whole.
  const Case cases[] = {
      {"splitter_sizes",
       {"\"300,400\"", "[]", "[300]", "[300, 400, 10]", "[-5, 400]", "[1e300, 400]", "[300, \"x\"]",
        "[{\"a\": 1}, 400]", "[2147483647, 2147483647]", "{\"a\": [300, 400]}"}},
      {"left_splitter_sizes", {"\"x\"", "[]", "[-1, -1]", "[99999999999, 1]", "[1, 2, 3]"}},
      {"window_rect",
       {"[40, 50, 800, 600]", "\"40,50,800,600\"", R"({"x": 40, "y": 50, "width": 0, "height": 600})",
        R"({"x": 40, "y": 50, "width": 800})", R"({"x": "a", "y": 50, "width": 800, "height": 600})",
        R"({"x": 2147483600, "y": 50, "width": 800, "height": 600})",
        R"({"x": 1e300, "y": 50, "width": 800, "height": 600})"}},
      {"window_geometry",
       {"5", "[\"AdnQywAD\"]", "{\"a\": 1}", "\"!!! not base64 !!!\"", "\"ÄÖÜ\"", "\"AA==\""}},
      {"window_maximized", {"\"yes\"", "[true]", "{\"a\": true}", "2.5"}},
      {"user_presets",
       {"\"x\"", "5", "{\"name\": \"A\"}",
        R"([5, "x", null, {"id": 1}, {"name": ""}, {"name": 7}, {"name": ["A"]}, {"name": null}])"}},
  };
  for (const Case& c : cases) {
    for (const char* text : c.values) {
      SCOPED_TRACE(std::string(c.key) + " = " + text);
      const Json value = Json::parse(text);
      // The file holds this one key and no baseline, so everything else takes its start-up default
      // and any change in the layout comes from the value.
      const auto w = start_with({{c.key, value}});
      // Four is the number of built-in templates. List entries without a usable name, such as an
      // empty one or a 7, must add no item.
      EXPECT_EQ(w->request_preset->count(), 4);
      EXPECT_TRUE(w->user_presets.empty());
      show(*w);
      EXPECT_EQ(w->main_splitter->sizes(), main_sizes);
      EXPECT_EQ(w->left_splitter->sizes(), left_sizes);
      EXPECT_EQ(w->geometry(), first_geometry);
      EXPECT_FALSE(w->isMaximized());
      // Read while the window is still open, because a close writes the window rectangle and
      // splitter sizes and would replace the value under test.
      EXPECT_EQ(saved()[c.key], value);
    }
  }
}

}  // namespace
}  // namespace tarkvel
