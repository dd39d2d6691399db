/*
 * Checks how the adapter settings of the main window start up, depend on each other and reach the
 * settings file. Each test builds a real MainWindow over a temporary data folder, changes its
 * combo boxes and fields as a user would, and compares the widgets with the JSON read back from
 * disk. No driver is installed, so nothing here opens a device; the one test that needs an open
 * channel writes the window's channel maps directly. The settings file has to exist before the
 * window is built, because that is when it is read.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "adapter/input_error.h"
#include "adapter/j2534_abi.h"
#include "app/test_util.h"
#include "mainwindow/main_window.h"
#include "shell/status_label.h"
#include "traffic/traffic_window.h"

namespace tarkvel {
namespace {

using Json = nlohmann::ordered_json;

// A window started from a given settings file, with no drivers installed.
class AdapterSettings : public ::testing::Test {
 protected:
  // Passing nullptr writes no file, which gives the window its defaults. The text is written as it
  // stands, so a case can hold values of the wrong type.
  std::unique_ptr<MainWindow> start_with(const char* settings) {
    if (settings != nullptr) {
      test::write_bytes(tmp.path() + "/TARKVEL_APP/config.json", settings);
    }
    return std::make_unique<MainWindow>();
  }
  // Parses the file on disk rather than the window's memory, so a value shows up here only once it
  // has really been written.
  static Json saved(const MainWindow& w) {
    return Json::parse(test::read_bytes(w.config_path).toStdString());
  }
  // findData gives -1 for a value the box does not offer, and that would clear the selection
  // without failing the test. Pick the pin mode before a bus that depends on it.
  static void select(QComboBox* combo, const QVariant& data) {
    combo->setCurrentIndex(combo->findData(data));
  }

  // The order of these members matters: both environment overrides are built from tmp.path(), and
  // members are destroyed in reverse, so the folder outlives the overrides.
  QTemporaryDir tmp;
  test::ScopedEnv local{"LOCALAPPDATA", tmp.path().toUtf8()};
  // Nothing creates this folder, so the driver search comes back empty.
  test::ScopedEnv drivers{"TARKVEL_PASSTHRU_DIRS", (tmp.path() + "/none").toUtf8()};
};

TEST_F(AdapterSettings, DefaultsOfTheAdapterGroup) {
  const auto w = start_with(nullptr);
  EXPECT_EQ(w->windowTitle(), "Tarkvel v1.36");
  EXPECT_EQ(w->windowFlags(), Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint |
                                  Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);
  EXPECT_EQ(w->j2534_flags_edit->text(), "0x00");
  EXPECT_EQ(w->j2534_baud_06_14_combo->currentData(), 250000);
  EXPECT_EQ(w->j2534_baud_03_11_combo->currentData(), 250000);
  EXPECT_EQ(w->j2534_baud_sw_can_combo->currentData(), 33333);
  EXPECT_EQ(w->time_format_combo->currentData(), "ms");
  // The default pin mode offers a single bus, so the box has one entry and is disabled. The rate
  // boxes follow the same rule: only the one for the pins in use is enabled.
  EXPECT_EQ(w->j2534_tx_bus_combo->count(), 1);
  EXPECT_EQ(w->j2534_tx_bus_combo->currentText(), "6/14");
  EXPECT_FALSE(w->j2534_tx_bus_combo->isEnabled());
  EXPECT_FALSE(w->j2534_bridge_mode_combo->isEnabled());
  EXPECT_TRUE(w->j2534_baud_06_14_combo->isEnabled());
  EXPECT_FALSE(w->j2534_baud_03_11_label->isEnabled());
  EXPECT_FALSE(w->j2534_baud_sw_can_combo->isEnabled());
  EXPECT_EQ(w->j2534_connect_button->property("btn_role"), "success");
  EXPECT_EQ(w->j2534_disconnect_button->property("btn_role"), "danger");
  EXPECT_FALSE(w->j2534_version_button->property("btn_role").isValid());
  EXPECT_EQ(w->j2534_status_label->text(), "J2534 устройства не найдены. Проверьте установку драйверов.");
  EXPECT_EQ(w->j2534_status_label->styleSheet(), "color: #1E88E5;");
  // No bus clock exists and the traffic timer is idle until a connect.
  EXPECT_FALSE(w->bus_timer.has_value());
  EXPECT_EQ(w->bridge_recent_tx.size(), 2u);
  EXPECT_EQ(w->rx_queue->capacity(), 2000u);
  EXPECT_EQ(w->traffic_timer->interval(), 50);
  EXPECT_FALSE(w->traffic_timer->isActive());
  const auto* traffic_group = qobject_cast<QGroupBox*>(w->traffic_window->parentWidget());
  ASSERT_NE(traffic_group, nullptr);
  EXPECT_EQ(traffic_group->title(), "Трафик CAN");
  EXPECT_EQ(traffic_group->minimumWidth(), 280);
  EXPECT_EQ(w->traffic_window->traffic_toggle_button->text(), "Трафик: ВЫКЛ");
  EXPECT_FALSE(w->traffic_window->send_selected_button->isEnabled());
  EXPECT_EQ(w->main_splitter->sizes().size(), 2);
  EXPECT_EQ(w->left_splitter->count(), 2);
}

TEST_F(AdapterSettings, SavesTheTenAdapterKeysInOrder) {
  const auto w = start_with(R"({"other": 1})");
  // This has to come first: 0x030B is offered as a transmit bus only when the pin mode includes
  // 3/11.
  select(w->j2534_pin_mode_combo, QString(J2534_PIN_MODE_BOTH));
  select(w->j2534_tx_bus_combo, 0x030B);
  // The transmit bus is now 3/11, so this rate is also expected under the single-rate key:
  // j2534_baud becomes 125000 while j2534_baud_6_14 stays at 250000.
  select(w->j2534_baud_03_11_combo, 125000);
  select(w->j2534_id_mode, QString("0x100"));  // also rewrites the flags field
  // The unknown key first, then the adapter keys at the head of the writer's keys.
  const Json whole = saved(*w);
  Json file = Json::object();
  for (const auto& [key, value] : whole.items()) {
    // Eleven entries are the unknown key plus the ten adapter keys; whatever the writer puts after
    // them is ignored. In the expected text, 779 is 0x030B in decimal (3 * 256 + 11).
    if (file.size() < 11) {
      file[key] = value;
    }
  }
  const Json expected = Json::parse(R"({"other": 1, "j2534_id_mode": "0x100", "j2534_protocol_id": 5,
    "j2534_baud": 125000, "j2534_baud_6_14": 250000, "j2534_baud_3_11": 125000, "j2534_baud_sw_can": 33333,
    "j2534_flags": "0x100", "j2534_pin_mode": "pins_both", "j2534_tx_bus": 779,
    "j2534_bridge_mode": "bridge_off"})");
  EXPECT_EQ(file, expected);
  EXPECT_EQ(file.dump(), expected.dump());  // key order too

  // Typing writes nothing until editing finishes.
  w->j2534_flags_edit->setText("  0x300 ");
  EXPECT_EQ(saved(*w)["j2534_flags"], "0x100");
  // setText does not raise this signal, so the test raises it by hand. The stored text has lost
  // its surrounding spaces.
  Q_EMIT w->j2534_flags_edit->editingFinished();
  EXPECT_EQ(saved(*w)["j2534_flags"], "0x300");
}

TEST_F(AdapterSettings, RestoresTheAdapterKeys) {
  // Each row pairs a settings text with the state it must produce. A null per-pin rate counts as
  // present, so it takes the default 250000 and not the single-rate 125000. A rate given as the
  // string "1000000" is accepted, while 115200, which is not offered, falls back to 250000.
  const struct {
    const char* settings;
    const char* pin_mode;
    int baud_06_14;
    int baud_03_11;
    int tx_bus;
    const char* bridge;
    const char* flags;
  } cases[] = {
      {R"({"j2534_pin_mode": "pins_both", "j2534_tx_bus": 779, "j2534_bridge_mode": "bridge_both"})",
       "pins_both", 250000, 250000, 0x030B, "bridge_both", "0x00"},
      // A bridge mode outside pins_both stays off.
      {R"({"j2534_pin_mode": "pins_3_11", "j2534_bridge_mode": "bridge_both", "j2534_tx_bus": 1550})",
       "pins_3_11", 250000, 250000, 0x030B, "bridge_off", "0x00"},
      // The single-rate key stands in only for missing per-pin keys.
      {R"({"j2534_baud": 500000})", "pins_6_14", 500000, 500000, 0x060E, "bridge_off", "0x00"},
      {R"({"j2534_baud": 125000, "j2534_baud_6_14": null})", "pins_6_14", 250000, 125000, 0x060E,
       "bridge_off", "0x00"},
      {R"({"j2534_baud_6_14": "1000000", "j2534_baud_3_11": 115200})", "pins_6_14", 1000000, 250000, 0x060E,
       "bridge_off", "0x00"},
      // Empty flags take the identifier mode's text; a stored text wins.
      {R"({"j2534_id_mode": "0x100", "j2534_flags": ""})", "pins_6_14", 250000, 250000, 0x060E, "bridge_off",
       "0x100"},
      {R"({"j2534_id_mode": "0x100", "j2534_flags": "0x300"})", "pins_6_14", 250000, 250000, 0x060E,
       "bridge_off", "0x300"},
      {R"({"j2534_pin_mode": "nonsense", "j2534_id_mode": 256})", "pins_6_14", 250000, 250000, 0x060E,
       "bridge_off", "0x00"},
  };
  // Every pass overwrites the settings file and starts a new window. In the pins_3_11 row the
  // stored bus 1550 (0x060E) is not offered, so 0x030B is expected instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    const auto w = start_with(c.settings);
    EXPECT_EQ(w->_selected_pin_mode(), c.pin_mode);
    EXPECT_EQ(w->_selected_baud_for_pin(J2534_PIN_CAN_06_14), static_cast<uint32_t>(c.baud_06_14));
    EXPECT_EQ(w->_selected_baud_for_pin(J2534_PIN_CAN_03_11), static_cast<uint32_t>(c.baud_03_11));
    EXPECT_EQ(w->_selected_tx_channel_key(), c.tx_bus);
    EXPECT_EQ(w->_selected_bridge_mode(), c.bridge);
    EXPECT_EQ(w->j2534_flags_edit->text(), c.flags);
    EXPECT_EQ(w->j2534_bridge_mode_combo->isEnabled(), QString(c.pin_mode) == "pins_both");
  }
}

TEST_F(AdapterSettings, TxBusFollowsThePinModeAndBridgeResetIsStored) {
  const auto w = start_with(nullptr);
  select(w->j2534_pin_mode_combo, QString(J2534_PIN_MODE_03_11));
  EXPECT_EQ(w->j2534_tx_bus_combo->currentText(), "3/11");
  select(w->j2534_pin_mode_combo, QString(J2534_PIN_MODE_BOTH));
  EXPECT_EQ(w->j2534_tx_bus_combo->count(), 2);
  EXPECT_EQ(w->j2534_tx_bus_combo->currentText(), "3/11");  // the previous bus stays
  EXPECT_TRUE(w->j2534_tx_bus_combo->isEnabled());
  EXPECT_TRUE(w->j2534_baud_06_14_combo->isEnabled());
  EXPECT_TRUE(w->j2534_baud_03_11_combo->isEnabled());
  select(w->j2534_bridge_mode_combo, QString(J2534_BRIDGE_BOTH));
  EXPECT_EQ(saved(*w)["j2534_bridge_mode"], "bridge_both");
  // Leaving the two-pin mode forces the bridge off, and the reset must reach the file without any
  // further action by the user. The bus becomes 256, which is 0x0100.
  select(w->j2534_pin_mode_combo, QString(J2534_PIN_MODE_SW_CAN));
  EXPECT_EQ(w->j2534_tx_bus_combo->currentText(), "1");
  EXPECT_EQ(w->_selected_bridge_mode(), "bridge_off");
  EXPECT_FALSE(w->j2534_bridge_mode_combo->isEnabled());
  EXPECT_EQ(saved(*w)["j2534_bridge_mode"], "bridge_off");
  EXPECT_EQ(saved(*w)["j2534_tx_bus"], 256);
  EXPECT_TRUE(w->j2534_baud_sw_can_label->isEnabled());
  EXPECT_FALSE(w->j2534_baud_06_14_label->isEnabled());
  // Going back enables the bridge box but does not bring the old choice back. Bus 1 is not offered
  // in this mode, so the selection lands on 6/14.
  select(w->j2534_pin_mode_combo, QString(J2534_PIN_MODE_BOTH));
  EXPECT_EQ(w->_selected_bridge_mode(), "bridge_off");
  EXPECT_TRUE(w->j2534_bridge_mode_combo->isEnabled());
  EXPECT_EQ(w->j2534_tx_bus_combo->currentText(), "6/14");
}

TEST_F(AdapterSettings, FlagsAndTheElevenTwentyNineBitCheckOfTheWindow) {
  const auto w = start_with(nullptr);
  // Turns the check into text: an empty string means the identifier was accepted.
  const auto message_of = [&](uint32_t can_id) -> QString {
    try {
      w->_validate_tx_can_id_mode(can_id);
    } catch (const InputError& e) {
      return e.message();
    }
    return QString();
  };
  w->j2534_flags_edit->setText("abc");
  // 0x100 would fit in 11 bits, so this message shows that the flags are parsed before the
  // identifier is judged.
  EXPECT_EQ(message_of(0x100), "Неверные флаги отправки. Пример: 0x100");
  EXPECT_THROW(w->_effective_tx_flags(), InputError);
  w->j2534_flags_edit->setText("");
  EXPECT_EQ(w->_selected_tx_flags(), 0u);
  // 0x7FF (2047) is the largest 11-bit identifier, so 0x800 is the first one refused.
  EXPECT_EQ(message_of(0x800), "ID 0x800 не помещается в 11-bit. Выберите 29-bit и переподключитесь.");
  EXPECT_EQ(message_of(0x7FF), "");
  w->j2534_flags_edit->setText("256");
  EXPECT_EQ(w->_effective_tx_flags(), 0x100u);
  // An open channel answers with its own connect flags.
  w->j2534_channels.insert_or_assign(J2534_PIN_CAN_06_14, 7);
  // The field still says 256, which is 0x100, but the channel was opened with flags 0, and the
  // channel wins.
  w->j2534_channel_flags.insert_or_assign(J2534_PIN_CAN_06_14, 0);
  w->j2534_channel_protocols.insert_or_assign(J2534_PIN_CAN_06_14, 5);
  EXPECT_EQ(w->_effective_tx_flags(), 0u);
  EXPECT_EQ(w->_effective_tx_flags(std::nullopt, 7), 0u);
  EXPECT_EQ(w->_channel_key_for_id(7), J2534_PIN_CAN_06_14);
  EXPECT_EQ(w->_channel_key_for_id(8), std::nullopt);
  // 0x7E0 is small enough for 11 bits. It is refused because the field asks for 29-bit while the
  // open channel is 11-bit; once the field is back at 0x00 the two agree and the same identifier
  // passes.
  EXPECT_EQ(message_of(0x7E0),
            "Нельзя отправить 29-bit сообщение 0x7E0: канал подключен как 11-bit. "
            "Переподключитесь в режиме 29-bit.");
  w->_set_flag_mode(false);
  EXPECT_EQ(w->j2534_flags_edit->text(), "0x00");
  EXPECT_EQ(message_of(0x7E0), "");
}

}  // namespace
}  // namespace tarkvel
