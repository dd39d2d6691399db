/*
 * Runs the window's connect, disconnect, version query and driver selection against a simulated
 * PassThru library. The fixture registers that library in a temporary folder and then builds a
 * real MainWindow, so calls travel from the window through its API wrapper into the simulator.
 * Tests judge the result from three sides: the status label, the window's device and channel
 * state, and the list of driver calls the simulator recorded. Reading that list also empties it,
 * so a test often calls sim.calls() just to drop earlier entries before the step it measures.
 * Failures are planted in two ways: the simulator can be told to refuse a function with a status,
 * or the wrapper's seam can fake a crash before the driver is reached.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <future>
#include <memory>

#include "adapter/j2534_abi.h"
#include "adapter/j2534_api.h"
#include "app/test_util.h"
#include "mainwindow/main_window.h"
#include "shell/status_label.h"
#include "sim_driver.h"
#include "support/shown_as_written.h"
#include "traffic/traffic_window.h"

namespace tarkvel {
namespace {

using test::Json;
using test::SimDriver;
using Names = std::vector<std::string>;

// The label joins name, vendor and version in that order, as given in the registry file.
const QString kSimLabel = QStringLiteral("Симулятор PassThru | Tarkvel | 1.0");

// One window in a private data folder, with the simulated adapter as the only
// installed driver.
class AdapterWindow : public ::testing::Test {
 protected:
  // The driver has to be registered before the window is built, since the window lists the
  // installed drivers while starting.
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    register_driver(sim.library());
    sim.reset();
    w = std::make_unique<MainWindow>();
    sim.calls();  // start every test with an empty log
  }

  // The file name is fixed, so registering again replaces the first driver instead of adding
  // another. The path is pasted into the JSON unescaped and must hold no quotes or backslashes.
  void register_driver(const char* library) {
    QDir().mkpath(drivers_dir());
    test::write_bytes(drivers_dir() + "/sim.json",
                      QByteArray(R"({"Name": "Симулятор PassThru", "FunctionLibrary": ")") + library +
                          R"(", "Vendor": "Tarkvel", "Version": "1.0"})");
  }

  QString drivers_dir() const { return tmp.path() + "/passthru"; }
  QString status() const { return w->j2534_status_label->text(); }

  // The assertion stops only this helper: if the value is not offered, the test is marked failed
  // but its body goes on with the old selection.
  void select(QComboBox* combo, const QVariant& data) {
    const int index = combo->findData(data);
    ASSERT_GE(index, 0) << data.toString().toStdString();
    combo->setCurrentIndex(index);
  }
  void set_pin_mode(const char* mode) { select(w->j2534_pin_mode_combo, QString::fromLatin1(mode)); }

  // The window is declared last so that it is destroyed first, while the simulator, the
  // environment overrides and the folder still exist. The overrides need tmp to be built before
  // them.
  QTemporaryDir tmp;
  test::ScopedEnv local{"LOCALAPPDATA", tmp.path().toUtf8()};
  test::ScopedEnv drivers{"TARKVEL_PASSTHRU_DIRS", (tmp.path() + "/passthru").toUtf8()};
  SimDriver sim;
  std::unique_ptr<MainWindow> w;
};

// What a connect asks of the driver for one channel, in order.
struct ChannelSteps {
  unsigned long protocol;
  unsigned long baud;
  // Empty when the connect is expected to select no pins, in which case no PassThruIoctl call may
  // appear for the channel.
  std::optional<unsigned long> pins;
};

// Checks one channel's calls starting at position i and leaves i just past them, so the caller can
// chain channels and finally compare i with the length of the log. A failed ASSERT returns early
// with i not fully advanced.
void expect_channel_calls(const Json& calls, size_t& i, const ChannelSteps& steps, unsigned long flags) {
  ASSERT_LT(i, calls.size());
  EXPECT_EQ(calls[i]["fn"], "PassThruConnect");
  EXPECT_EQ(calls[i]["args"]["ProtocolID"], steps.protocol);
  EXPECT_EQ(calls[i]["args"]["Flags"], flags);
  EXPECT_EQ(calls[i]["args"]["BaudRate"], steps.baud);
  ++i;
  if (steps.pins) {
    ASSERT_LT(i, calls.size());
    EXPECT_EQ(calls[i]["fn"], "PassThruIoctl");
    EXPECT_EQ(calls[i]["args"]["IoctlID"], 2u);
    EXPECT_EQ(calls[i]["args"]["pInput"],
              Json::parse(R"([{"Parameter": 32769, "Value": )" + std::to_string(*steps.pins) + "}]"));
    ++i;
  }
  ASSERT_LT(i, calls.size());
  EXPECT_EQ(calls[i]["fn"], "PassThruStartMsgFilter");
  EXPECT_EQ(calls[i]["args"]["FilterType"], 1u);
  // Mask and pattern are both four zero bytes: a zero mask compares no bits, so the filter lets
  // every message through. Both records must carry the same protocol and flags as the channel.
  for (const char* record : {"pMaskMsg", "pPatternMsg"}) {
    const Json& m = calls[i]["args"][record];
    EXPECT_EQ(m["ProtocolID"], steps.protocol);
    EXPECT_EQ(m["TxFlags"], flags);
    EXPECT_EQ(m["DataSize"], 4u);
    EXPECT_EQ(m["Data"], "00 00 00 00");
  }
  EXPECT_TRUE(calls[i]["args"]["pFlowControlMsg"].is_null());
  ++i;
}

TEST_F(AdapterWindow, ConnectOpensTheChannelsOfEachPinMode) {
  const struct {
    const char* pin_mode;
    const char* flags;
    std::vector<ChannelSteps> steps;
    const char* label;
  } cases[] = {
      {J2534_PIN_MODE_06_14,
       "0x00",
       {{5, 250000, std::nullopt}},
       "J2534 подключен: 11-bit. ID устройства=1 каналы: 6/14=2 @250000"},
      {J2534_PIN_MODE_03_11,
       "0x100",
       {{0x8004, 250000, 0x030B}},
       "J2534 подключен: 29-bit. ID устройства=1 каналы: 3/11=2 @250000"},
      {J2534_PIN_MODE_SW_CAN,
       "",
       {{0x8008, 33333, 0x0100}},
       "J2534 подключен: 11-bit. ID устройства=1 каналы: 1=2 @33333"},
      {J2534_PIN_MODE_BOTH,
       "0x00",
       {{0x8004, 250000, 0x030B}, {0x8004, 250000, 0x060E}},
       "J2534 подключен: 11-bit. ID устройства=1 каналы: 3/11=2 @250000, 6/14=3 @250000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pin_mode);
    set_pin_mode(c.pin_mode);
    w->j2534_flags_edit->setText(c.flags);
    // Drops anything logged while the pin mode was changed, so that the open is call 0 below.
    sim.calls();
    w->connect_j2534();
    EXPECT_EQ(status(), QString::fromUtf8(c.label));
    const Json calls = sim.calls();
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0]["fn"], "PassThruOpen");
    EXPECT_TRUE(calls[0]["args"]["pName"].is_null());
    // Call 0 was the open, so the channels start at 1. With both pin pairs, 3/11 takes calls 1 to
    // 3 and 6/14 takes calls 4 to 6.
    size_t i = 1;
    // An empty flags field is expected to mean 0, the same as "0x00".
    const unsigned long flags = QString(c.flags) == "0x100" ? 0x100 : 0;
    for (const auto& steps : c.steps) {
      expect_channel_calls(calls, i, steps, flags);
    }
    // Equality shows that the connect made no further driver calls after the last filter.
    EXPECT_EQ(i, calls.size()) << calls.dump();
    EXPECT_EQ(w->j2534_device_id, 1u);
    EXPECT_EQ(w->_connected_channel_count(), static_cast<int>(c.steps.size()));
    EXPECT_TRUE(w->traffic_enabled);
    EXPECT_EQ(w->traffic_window->traffic_toggle_button->text(), "Трафик: ВКЛ");
    EXPECT_TRUE(w->traffic_window->send_selected_button->isEnabled());
    ASSERT_TRUE(w->bus_timer.has_value());
    EXPECT_LT(w->bus_timer->elapsed(), 5000);

    // Needed before the next case, because a connect is refused while a device is open.
    // Identifiers start again as well: every case expects device 1 and channels from 2.
    w->disconnect_j2534();
    EXPECT_EQ(status(), "J2534 отключен.");
    EXPECT_EQ(w->traffic_window->traffic_toggle_button->text(), "Трафик: ВЫКЛ");
    EXPECT_FALSE(w->traffic_window->send_selected_button->isEnabled());
  }
}

TEST_F(AdapterWindow, BothChannelsWithBridgeTextAndPrimaryChannelFromTheTxBus) {
  set_pin_mode(J2534_PIN_MODE_BOTH);
  select(w->j2534_baud_06_14_combo, 500000);
  select(w->j2534_baud_03_11_combo, 500000);
  select(w->j2534_bridge_mode_combo, QString::fromLatin1(J2534_BRIDGE_BOTH));
  // The 3/11 channel is opened first and gets identifier 2, while 6/14 gets 3. Choosing 3/11 as
  // the transmit bus therefore makes 2 the primary channel.
  select(w->j2534_tx_bus_combo, static_cast<int>(J2534_PIN_CAN_03_11));
  w->connect_j2534();
  EXPECT_EQ(
      status(),
      "J2534 подключен: 11-bit. ID устройства=1 каналы: 3/11=2 @500000, 6/14=3 @500000 bridge=6/14 <-> 3/11");
  EXPECT_EQ(w->j2534_channel_id, 2u);
  EXPECT_EQ(w->_require_j2534_channel(), 2u);
  EXPECT_EQ(w->_display_direction("RX", J2534_PIN_CAN_03_11), "RX[3/11]");
  EXPECT_EQ(w->_protocol_id_for_pin(J2534_PIN_CAN_06_14), 0x8004u);

  // Moving the transmit bus moves the primary channel at once.
  select(w->j2534_tx_bus_combo, static_cast<int>(J2534_PIN_CAN_06_14));
  EXPECT_EQ(w->j2534_channel_id, 3u);
  EXPECT_EQ(w->_require_j2534_channel(), 3u);

  // A pin mode whose pin is not open falls back to the first channel opened.
  set_pin_mode(J2534_PIN_MODE_SW_CAN);
  EXPECT_EQ(w->_selected_tx_channel_key(), J2534_PIN_SW_CAN_01);
  EXPECT_EQ(w->j2534_channel_id, 2u);
  // The bridge was turned off and that was stored.
  EXPECT_EQ(w->_selected_bridge_mode(), J2534_BRIDGE_OFF);
  EXPECT_FALSE(w->j2534_bridge_mode_combo->isEnabled());
  EXPECT_EQ(w->config["j2534_bridge_mode"], "bridge_off");

  sim.calls();
  w->disconnect_j2534();
  const Json calls = sim.calls();
  // The order is fixed: the filters of both channels are stopped first, then both channels are
  // disconnected, and only then is the device closed.
  EXPECT_EQ(SimDriver::names(calls), (Names{"PassThruStopMsgFilter", "PassThruStopMsgFilter",
                                            "PassThruDisconnect", "PassThruDisconnect", "PassThruClose"}));
  EXPECT_EQ(calls[0]["args"]["ChannelID"], 2u);
  EXPECT_EQ(calls[1]["args"]["ChannelID"], 3u);
  EXPECT_EQ(calls[2]["args"]["ChannelID"], 2u);
  EXPECT_EQ(calls[3]["args"]["ChannelID"], 3u);
  EXPECT_EQ(status(), "J2534 отключен.");
  EXPECT_FALSE(w->j2534_channel_id);
  EXPECT_FALSE(w->j2534_device_id);
  EXPECT_FALSE(w->traffic_enabled);
  // With nothing open this call returns no channel and also puts the reason in the status label,
  // which the next line checks.
  EXPECT_EQ(w->_require_j2534_channel(), std::nullopt);
  EXPECT_EQ(status(), "Сначала подключитесь к J2534.");

  // A second disconnect calls no driver function; the wrapper stays loaded.
  w->disconnect_j2534();
  EXPECT_EQ(status(), "J2534 отключен.");
  EXPECT_TRUE(sim.calls().empty());
  EXPECT_TRUE(w->j2534_api);
}

TEST_F(AdapterWindow, RefusedStepsCloseWhatWasOpenedAndKeepTheDriversText) {
  const struct {
    const char* pin_mode;
    const char* function;
    int nth;
    unsigned long status;
    Names calls;
    const char* head;
    const char* stage;
  } cases[] = {
      {J2534_PIN_MODE_06_14,
       "PassThruConnect",
       1,
       8,
       {"PassThruOpen", "PassThruConnect", "PassThruClose"},
       "Ошибка подключения 6/14: УСТРОЙСТВО НЕ ПОДКЛЮЧЕНО.",
       "PassThruConnect(protocol=0x5, flags=0x0, baud=250000)"},
      {J2534_PIN_MODE_03_11,
       "PassThruIoctl",
       1,
       19,
       {"PassThruOpen", "PassThruConnect", "PassThruIoctl", "PassThruDisconnect", "PassThruClose"},
       "Ошибка подключения 3/11: НЕВЕРНЫЙ ПИН.",
       "SET_CONFIG PIN_SELECT(pin=0x30B)"},
      {J2534_PIN_MODE_SW_CAN,
       "PassThruStartMsgFilter",
       1,
       12,
       {"PassThruOpen", "PassThruConnect", "PassThruIoctl", "PassThruStartMsgFilter", "PassThruDisconnect",
        "PassThruClose"},
       "Ошибка подключения 1: ПРЕВЫШЕН ЛИМИТ.",
       "PassThruStartMsgFilter(protocol=0x8008, flags=0x0)"},
      {J2534_PIN_MODE_BOTH,
       "PassThruIoctl",
       2,
       32,
       {"PassThruOpen", "PassThruConnect", "PassThruIoctl", "PassThruStartMsgFilter", "PassThruConnect",
        "PassThruIoctl", "PassThruDisconnect", "PassThruStopMsgFilter", "PassThruDisconnect",
        "PassThruClose"},
       "Ошибка подключения 6/14: ПИНЫ УЖЕ ИСПОЛЬЗУЮТСЯ. Драйвер не дал открыть 6/14 и 3/11 одновременно. На "
       "MX3 "
       "это работает, на MX2 без PRO обычно нет.",
       "SET_CONFIG PIN_SELECT(pin=0x60E)"},
      {J2534_PIN_MODE_BOTH,
       "PassThruConnect",
       2,
       0x99,
       {"PassThruOpen", "PassThruConnect", "PassThruIoctl", "PassThruStartMsgFilter", "PassThruConnect",
        "PassThruStopMsgFilter", "PassThruDisconnect", "PassThruClose"},
       "Ошибка подключения 6/14: Неизвестная ошибка 0x99.",
       "PassThruConnect(protocol=0x8004, flags=0x0, baud=250000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pin_mode) + " " + c.function);
    set_pin_mode(c.pin_mode);
    // The previous case's failure is cleared first, or it could fire again here. nth picks which
    // call of the function is refused: 2 lets the first channel open normally and fails on the
    // second.
    sim.control({{"cmd", "fail"}, {"clear", true}});
    sim.control({{"cmd", "fail"}, {"function", c.function}, {"status", c.status}, {"nth", c.nth}});
    sim.calls();
    w->connect_j2534();
    // The list shows the unwinding. When the second PassThruIoctl is refused, the half-opened 6/14
    // channel is disconnected at once with no filter to stop; then the filter and channel of 3/11
    // go, and the device is closed last.
    EXPECT_EQ(SimDriver::names(sim.calls()), c.calls);
    // Read after the clean-up calls have run, and it must still name the refused function rather
    // than a later call that succeeded. The label is then the message, this text and the stage, in
    // that order.
    const QString driver_text = w->j2534_api->last_error_text();
    EXPECT_TRUE(driver_text.startsWith(QString(c.function) + ": failure planted"))
        << driver_text.toStdString();
    EXPECT_EQ(status(), QString::fromUtf8(c.head) + " Детали: " + driver_text + " Этап: " + c.stage);
    EXPECT_FALSE(w->j2534_device_id);
    EXPECT_EQ(w->_connected_channel_count(), 0);
    EXPECT_FALSE(w->j2534_channel_id);
    EXPECT_FALSE(w->traffic_enabled);
    EXPECT_FALSE(w->bus_timer.has_value());
  }
  // After all that the adapter still connects.
  sim.control({{"cmd", "fail"}, {"clear", true}});
  set_pin_mode(J2534_PIN_MODE_06_14);
  w->connect_j2534();
  EXPECT_TRUE(status().startsWith("J2534 подключен: ")) << status().toStdString();
}

TEST_F(AdapterWindow, RefusedOpenAndBadFlags) {
  const struct {
    unsigned long status;
    const char* label;
  } opens[] = {
      {8, "Ошибка PassThruOpen: Симулятор PassThru | Tarkvel | 1.0 не подключен или недоступен."},
      {14, "Ошибка PassThruOpen: Симулятор PassThru | Tarkvel | 1.0 уже используется другой программой."},
      {1, "Ошибка PassThruOpen: НЕ ПОДДЕРЖИВАЕТСЯ."},
  };
  // A refused open leaves nothing to undo, so the log holds that single call. Statuses 8 and 14
  // get messages naming the adapter, while 1 gets the general text for its code.
  for (const auto& c : opens) {
    sim.control({{"cmd", "fail"}, {"clear", true}});
    sim.control({{"cmd", "fail"}, {"function", "PassThruOpen"}, {"status", c.status}});
    w->connect_j2534();
    EXPECT_EQ(status(), QString::fromUtf8(c.label));
    EXPECT_EQ(SimDriver::names(sim.calls()), (Names{"PassThruOpen"}));
    EXPECT_FALSE(w->j2534_device_id);
    EXPECT_TRUE(w->j2534_api);  // the new wrapper is kept
  }
  sim.control({{"cmd", "fail"}, {"clear", true}});
  // The flags are read only after the device has been opened, so each bad text costs an open and a
  // close. Refused forms include a leading zero as in "010", a negative number and a bare "0x".
  for (const char* flags : {"0100", "abc", "-1", "0x1_0000_0000", "0x1_0000_0000_0000_0000", "0x", "010"}) {
    w->j2534_flags_edit->setText(flags);
    w->connect_j2534();
    EXPECT_EQ(status(), "Неверные флаги. Пример: 0x100") << flags;
    EXPECT_EQ(SimDriver::names(sim.calls()), (Names{"PassThruOpen", "PassThruClose"})) << flags;
    EXPECT_FALSE(w->j2534_device_id);
  }
}

// Texts of the device and of its registry file may hold markup and place
// markers; the status label shows them as written.
TEST_F(AdapterWindow, DeviceAndRegistryTextsAreShownAsWritten) {
  sim.control({{"cmd", "texts"}, {"firmware", "<b>X</b>%1"}, {"dll", "<img src=x.png>"}, {"api", "%2"}});
  w->read_j2534_version();
  EXPECT_TRUE(
      test::shown_as_written(w->j2534_status_label, "Прошивка: <b>X</b>%1 | DLL: <img src=x.png> | API: %2"));

  // The old window goes before the registry file is rewritten; the new one then reads the changed
  // texts while starting.
  w.reset();
  test::write_bytes(drivers_dir() + "/sim.json",
                    QByteArray(R"({"Name": "<b>Sim</b>", "FunctionLibrary": ")") + sim.library() +
                        R"(", "Vendor": "<i>V</i>%1", "Version": "%2"})");
  w = std::make_unique<MainWindow>();
  sim.control({{"cmd", "fail"}, {"function", "PassThruOpen"}, {"status", 8}});
  w->connect_j2534();
  EXPECT_TRUE(test::shown_as_written(
      w->j2534_status_label,
      "Ошибка PassThruOpen: <b>Sim</b> | <i>V</i>%1 | %2 не подключен или недоступен."));
}

TEST_F(AdapterWindow, SecondConnectIsRefusedAndChangesNothing) {
  w->connect_j2534();
  // A copy, so the comparison below can detect a change made by the refused connect.
  const auto channels = w->j2534_channels;
  sim.calls();
  w->connect_j2534();
  EXPECT_EQ(status(), "J2534 уже подключен. Нажмите «Отключиться».");
  EXPECT_TRUE(sim.calls().empty());
  EXPECT_TRUE(w->j2534_channels == channels);
  // With no adapter selected the path check speaks first.
  w->j2534_combo->clear();
  // The device is still open here, yet the message is about the selection, which shows that the
  // path is checked before the connection state.
  w->connect_j2534();
  EXPECT_EQ(status(), "Не выбрано устройство J2534.");
}

TEST_F(AdapterWindow, VersionQueryOpensOnlyWhenNoDeviceIsOpenAndHoldsTheAdapterLock) {
  // With no device open, the query opens one for itself and closes it again, leaving no device
  // identifier behind.
  w->read_j2534_version();
  EXPECT_EQ(status(), "Прошивка: 1.0 | DLL: 1.0 | API: 04.04");
  EXPECT_EQ(SimDriver::names(sim.calls()), (Names{"PassThruOpen", "PassThruReadVersion", "PassThruClose"}));
  EXPECT_FALSE(w->j2534_device_id);

  // A refused read still closes the device it opened.
  sim.control({{"cmd", "fail"}, {"function", "PassThruReadVersion"}, {"status", 7}});
  w->read_j2534_version();
  EXPECT_EQ(status(), "Ошибка PassThruReadVersion: ОШИБКА ВЫПОЛНЕНИЯ");
  EXPECT_EQ(SimDriver::names(sim.calls()), (Names{"PassThruOpen", "PassThruReadVersion", "PassThruClose"}));
  EXPECT_FALSE(w->j2534_device_id);
  sim.control({{"cmd", "fail"}, {"clear", true}});

  // Odd texts: a firmware text filling its buffer without a zero byte, and a
  // DLL text in a single-byte code page.
  std::string full_hex;
  // Eighty times the byte 41 gives the eighty letters A expected in the label, with no terminator
  // to stop the reader.
  for (int i = 0; i < 80; ++i) {
    full_hex += "41 ";
  }
  sim.control({{"cmd", "texts"},
               {"firmware_hex", full_hex},
               {"dll_hex", "CF F0 E8 20 32 2E 30"},
               {"api", " 04.04 "}});
  // Of the DLL bytes only the last four, " 2.0", reach the label: the three above 0x7F are
  // dropped. The spaces around the API text are kept, so nothing is trimmed.
  w->read_j2534_version();
  EXPECT_EQ(status(), "Прошивка: " + QString(80, QLatin1Char('A')) + " | DLL:  2.0 | API:  04.04 ");
  sim.calls();

  // Connected: the open device is queried in place, under the adapter lock.
  w->connect_j2534();
  const auto channels = w->j2534_channels;
  sim.calls();
  bool lock_was_held = false;
  // The seam is called with the function's name before the driver is entered. Returning false lets
  // the call go ahead, so it serves here purely as a place to look at the lock.
  w->j2534_api->set_fault_seam([&](const char* name) {
    if (std::string(name) == "PassThruReadVersion") {
      // The lock is tried from another thread, because the thread that may own it cannot tell by
      // trying again. get() waits for the answer, so the probe is over before the driver call, and
      // a lock it did obtain is given back.
      lock_was_held = !std::async(std::launch::async, [&] {
                         const bool got = w->j2534_lock.try_lock();
                         if (got) {
                           w->j2534_lock.unlock();
                         }
                         return got;
                       }).get();
    }
    return false;
  });
  w->read_j2534_version();
  EXPECT_TRUE(lock_was_held);
  // No open or close may appear: either would disturb the connection whose channels are compared
  // below.
  EXPECT_EQ(SimDriver::names(sim.calls()), (Names{"PassThruReadVersion"}));
  EXPECT_EQ(w->j2534_device_id, 1u);
  EXPECT_TRUE(w->j2534_channels == channels);
}

TEST_F(AdapterWindow, FaultInsideTheDriverDuringAVersionQueryLeavesTheDeviceHeld) {
  w->read_j2534_version();  // loads the wrapper
  ASSERT_TRUE(w->j2534_api);
  // Returning true stands for a crash inside the driver, unlike a status the driver returns. After
  // a refused read the device is closed; after a crash it is left open and its identifier kept.
  w->j2534_api->set_fault_seam([](const char* name) { return std::string(name) == "PassThruReadVersion"; });
  sim.calls();
  w->read_j2534_version();
  EXPECT_EQ(status(), "Ошибка чтения версий: Сбой внутри драйвера в PassThruReadVersion");
  // Only the open is logged, because the faked crash happens before the call reaches the
  // simulator.
  EXPECT_EQ(SimDriver::names(sim.calls()), (Names{"PassThruOpen"}));
  EXPECT_EQ(w->j2534_device_id, 1u);  // until a disconnect closes it
  w->j2534_api->set_fault_seam(nullptr);
  // The kept identifier counts as a connection even though no channel was opened, so a connect is
  // refused until a disconnect closes the device.
  w->connect_j2534();
  EXPECT_EQ(status(), "J2534 уже подключен. Нажмите «Отключиться».");
  w->disconnect_j2534();
  EXPECT_EQ(SimDriver::names(sim.calls()), (Names{"PassThruClose"}));
  EXPECT_FALSE(w->j2534_device_id);
}

TEST_F(AdapterWindow, FaultAfterPassThruConnectDisconnectsTheHalfOpenedChannel) {
  w->read_j2534_version();  // loads the wrapper
  ASSERT_TRUE(w->j2534_api);
  // Opened directly through the wrapper, so the window holds no identifier for it and the test has
  // to close it itself at the end.
  const auto [open_status, device_id] = w->j2534_api->open();
  ASSERT_EQ(open_status, 0u);
  const struct {
    std::string faulting;
    Names calls;  // a faulting call never reaches the driver
  } cases[] = {
      {"PassThruIoctl", {"PassThruConnect", "PassThruDisconnect"}},
      {"PassThruStartMsgFilter", {"PassThruConnect", "PassThruIoctl", "PassThruDisconnect"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faulting);
    // The seam refers to the loop variable c, so it is removed before the case ends.
    w->j2534_api->set_fault_seam([&](const char* name) { return name == c.faulting; });
    sim.calls();
    EXPECT_THROW(
        w->_open_j2534_channel(device_id, J2534_PROTOCOL_MOXTREL_CAN_PS, 0, 500000, J2534_PIN_CAN_03_11),
        J2534DriverFault);
    w->j2534_api->set_fault_seam(nullptr);
    // The channel is disconnected even though the exception leaves the function. With the crash in
    // PassThruStartMsgFilter, PassThruIoctl has already gone through and is logged; the filter
    // call itself is not.
    EXPECT_EQ(SimDriver::names(sim.calls()), c.calls);
  }
  w->j2534_api->close(device_id);
}

// Before any connect the text says "не подключен"; a repeated disconnect after a connect says
// "отключен" instead.
TEST_F(AdapterWindow, DisconnectBeforeAnyConnect) {
  w->disconnect_j2534();
  EXPECT_EQ(status(), "J2534 не подключен.");
  EXPECT_TRUE(sim.calls().empty());
  EXPECT_FALSE(w->traffic_enabled);
}

TEST_F(AdapterWindow, LibrariesThatCannotServe) {
  // A library without PassThruIoctl fails while binding; nothing is opened.
  register_driver(TARKVEL_SIM_NOIOCTL_LIB);
  // The window keeps its earlier list until refreshed, so this is what makes the next connect use
  // the newly registered path.
  w->refresh_j2534();
  w->connect_j2534();
  EXPECT_TRUE(status().startsWith("Ошибка J2534: ")) << status().toStdString();
  EXPECT_TRUE(status().contains("PassThruIoctl")) << status().toStdString();
  EXPECT_FALSE(w->j2534_device_id);

  // A file that is no shared library.
  register_driver(TARKVEL_FIXTURES_DIR "/adapter/not_a_library.so");
  w->refresh_j2534();
  w->connect_j2534();
  EXPECT_TRUE(status().startsWith("Ошибка J2534: ")) << status().toStdString();
  w->read_j2534_version();
  EXPECT_TRUE(status().startsWith("Ошибка чтения версий: ")) << status().toStdString();

  // A folder in place of the library.
  register_driver(TARKVEL_FIXTURES_DIR "/adapter");
  w->refresh_j2534();
  w->connect_j2534();
  // The folder does exist, so this message shows that the check requires a file and not just an
  // existing path. It comes before any attempt to load.
  EXPECT_EQ(status(), "DLL J2534 не найдена по пути: " TARKVEL_FIXTURES_DIR "/adapter");
}

TEST_F(AdapterWindow, LibraryWithoutGetLastErrorWorksWithEmptyDriverTexts) {
  // A second simulator object is needed because commands and logs belong to the library it was
  // built with, and the fixture's sim drives another one.
  SimDriver plain(TARKVEL_SIM_NOLASTERROR_LIB);
  plain.reset();
  register_driver(plain.library());
  w->refresh_j2534();
  plain.control({{"cmd", "fail"}, {"function", "PassThruConnect"}, {"status", 7}});
  w->connect_j2534();
  // With no driver text to show, the "Детали:" part is left out altogether and the stage follows
  // the message directly.
  EXPECT_EQ(status(),
            "Ошибка подключения 6/14: ОШИБКА ВЫПОЛНЕНИЯ. Этап: PassThruConnect(protocol=0x5, "
            "flags=0x0, baud=250000)");
  EXPECT_FALSE(w->j2534_api->has_get_last_error());
  plain.control({{"cmd", "fail"}, {"clear", true}});
  w->connect_j2534();
  EXPECT_TRUE(status().startsWith("J2534 подключен: ")) << status().toStdString();
  w->disconnect_j2534();
}

TEST_F(AdapterWindow, DriverListSelectionAndSave) {
  EXPECT_EQ(w->j2534_combo->count(), 1);
  EXPECT_EQ(w->j2534_combo->currentText(), kSimLabel);
  EXPECT_EQ(status(), "Найдено J2534: 1");

  // A second driver; the saved choice is selected again by its exact path.
  test::write_bytes(drivers_dir() + "/zz.json", R"({"Name": "Other", "FunctionLibrary": "/opt/other.so"})");
  w->config["selected_j2534_dll"] = "/opt/other.so";
  w->refresh_j2534();
  // This driver's file gives no vendor or version, so those parts stay empty while the separators
  // remain.
  EXPECT_EQ(w->j2534_combo->currentText(), "Other |  | ");
  // Differs only in letter case, so it is not an exact match and the first entry is selected. The
  // stored choice must survive the refresh unchanged, which keeps it for a driver that may come
  // back.
  w->config["selected_j2534_dll"] = "/OPT/other.so";
  w->refresh_j2534();
  EXPECT_EQ(w->j2534_combo->currentIndex(), 0);
  EXPECT_EQ(status(), "Найдено J2534: 2");
  EXPECT_EQ(w->config["selected_j2534_dll"], "/OPT/other.so");

  w->j2534_combo->setCurrentIndex(1);
  w->save_j2534_selection();
  EXPECT_EQ(status(), "Выбор J2534 сохранен.");
  EXPECT_EQ(Json::parse(test::read_bytes(w->config_path).toStdString())["selected_j2534_dll"],
            "/opt/other.so");

  QDir(drivers_dir()).removeRecursively();
  w->refresh_j2534();
  EXPECT_EQ(w->j2534_combo->count(), 0);
  EXPECT_EQ(status(), "J2534 устройства не найдены. Проверьте установку драйверов.");
  // The file is removed so that its absence afterwards proves that saving without a selection
  // writes nothing.
  QFile::remove(w->config_path);
  w->save_j2534_selection();
  EXPECT_EQ(status(), "Нет выбранного J2534 устройства.");
  EXPECT_FALSE(QFileInfo::exists(w->config_path));
}

}  // namespace
}  // namespace tarkvel
