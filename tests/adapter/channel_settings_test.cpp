/*
 * Checks the rules and texts that stand between the channel settings and the J2534 driver calls.
 * Flag text is parsed into a number, the pin mode decides which pins are opened, in which order
 * and with which protocol, and failures become readable messages. Pin labels, error names and
 * stage texts are checked on their own and appear again inside the longer connect errors, so
 * changing one wording breaks several tests. The last tests cover a bounded queue that hands items
 * between threads and refuses an item when full instead of blocking.
 */
#include "adapter/channel_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <set>
#include <thread>

#include "adapter/bounded_queue.h"
#include "adapter/j2534_abi.h"
#include "adapter/j2534_error_name.h"

namespace tarkvel {
namespace {

// The whole 32-bit code is looked up: 0x105 does not fall back to the name of 5, nor 0x100 to that
// of 0. Unknown codes are shown in upper-case hex without padding, so 27 reads 0x1B. The named
// codes have a gap between 26 and 32.
TEST(J2534ErrorName, NamedAndUnknownCodes) {
  const struct {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0, "ОК"},
      {7, "ОШИБКА ВЫПОЛНЕНИЯ"},
      {15, "НЕВЕРНЫЙ ID IOCTL"},
      {26, "НЕВЕРНЫЙ ID УСТРОЙСТВА"},
      {32, "ПИНЫ УЖЕ ИСПОЛЬЗУЮТСЯ"},
      {27, "Неизвестная ошибка 0x1B"},
      {31, "Неизвестная ошибка 0x1F"},
      {33, "Неизвестная ошибка 0x21"},
      {5 + 0x100, "Неизвестная ошибка 0x105"},
      {0x100, "Неизвестная ошибка 0x100"},
      {0xFFFFFFFFu, "Неизвестная ошибка 0xFFFFFFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(j2534_error_name(c.code), QString::fromUtf8(c.text)) << c.code;
  }
  // Every code from 0 to 26 has a name of its own.
  for (uint32_t code = 0; code <= 26; ++code) {
    // Tests for the prefix of the fallback text, so a code that loses its name fails here whatever
    // the exact names are.
    EXPECT_FALSE(j2534_error_name(code).startsWith(QStringLiteral("Неизвестная"))) << code;
  }
}

// Outer spaces and one sign are accepted, but no space between sign and digits. A single
// underscore may stand between digits or right after a base prefix, as in 0x_1F, but not at either
// end or doubled. A leading zero without a prefix is allowed only if the value is zero: 000 reads
// as 0, while 010 is rejected rather than taken as 8 or 10.
TEST(ParseIntLiteral, ReadsPythonStyleIntegerTexts) {
  const struct {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {
      {"0", 0},
      {"000", 0},
      {"0_0", 0},
      {"256", 256},
      {"0x100", 0x100},
      {"0X100", 0x100},
      {"0x_1F", 0x1F},
      {"0o17", 15},
      {"0B101", 5},
      {"1_000", 1000},
      {"  +42 ", 42},
      {"-0x10", -16},
      {"0xabcDEF", 0xABCDEF},
      {"0100", std::nullopt},
      {"010", std::nullopt},
      {"0_7", std::nullopt},
      {"abc", std::nullopt},
      {"0x", std::nullopt},
      {"0x__1", std::nullopt},
      {"1__0", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"0b2", std::nullopt},
      {"0o8", std::nullopt},
      {"- 5", std::nullopt},
      {"1 2", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"0x1_0000_0000", 0x100000000LL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_int_literal(QString::fromUtf8(c.text)), c.value) << c.text;
  }
}

// The limits are not symmetric: the magnitude 2^63 reads only with a minus sign, as the lowest
// int64_t. Anything outside the range gives no value instead of a clamped or wrapped one.
TEST(ParseIntLiteral, ValuesBeyondSixtyFourBitsDoNotRead) {
  const struct {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {
      {"0x7FFF_FFFF_FFFF_FFFF", std::numeric_limits<int64_t>::max()},
      {"-0x8000_0000_0000_0000", std::numeric_limits<int64_t>::min()},
      {"0x8000_0000_0000_0000", std::nullopt},
      {"-0x8000_0000_0000_0001", std::nullopt},
      // Clamped to INT64_MAX this would carry bit 0x100, which 2^64 has not.
      {"0x1_0000_0000_0000_0000", std::nullopt},
      {"0xFFFFFFFFFFFFFFFFFFFF", std::nullopt},
      {"-99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_int_literal(QString::fromUtf8(c.text)), c.value) << c.text;
  }
}

// A blank field means no flags and gives 0, although parse_int_literal rejects an empty text.
// Other texts follow its rules and must also fit 32 bits without a sign: 0xFFFFFFFF is the last
// value accepted, and 0x1_0000_0000, one more, is rejected.
TEST(ParseFlagsText, RangeAndEmptyField) {
  const struct {
    const char* text;
    std::optional<uint32_t> flags;
  } cases[] = {
      {"", 0u},
      {"   ", 0u},
      {"0x00", 0u},
      {"0x100", 0x100u},
      {"256", 0x100u},
      {"0X100", 0x100u},
      {"0xFFFFFFFF", 0xFFFFFFFFu},
      {"0100", std::nullopt},
      {"abc", std::nullopt},
      {"-1", std::nullopt},
      {"0x1_0000_0000", std::nullopt},
      {"0x1_0000_0000_0000_0000", std::nullopt},
      {"-0x1_0000_0000_0000_0000", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_flags_text(QString::fromUtf8(c.text)), c.flags) << c.text;
  }
}

TEST(ChannelSettings, PinLabelsAndModeTexts) {
  EXPECT_EQ(pin_label(0x060E), "6/14");
  EXPECT_EQ(pin_label(0x030B), "3/11");
  EXPECT_EQ(pin_label(0x0100), "1");
  EXPECT_EQ(pin_label(0x1234), "CAN");
  // The low 16 bits equal the 6/14 key, so this fails if the pin is cut to 16 bits before the
  // lookup.
  EXPECT_EQ(pin_label(0x1060E), "CAN");
  EXPECT_EQ(pin_label(std::nullopt), "CAN");
  EXPECT_EQ(flags_id_mode_text(0x100), "29-bit");
  // Only bit 0x100 decides: 0x300 contains it, 0x200 does not.
  EXPECT_EQ(flags_id_mode_text(0x300), "29-bit");
  EXPECT_EQ(flags_id_mode_text(0x200), "11-bit");
}

// A single-pin mode fixes the key and ignores the selected one, so 6/14 mode wins over a selected
// 0x030B. The selection counts only in both mode, where a missing one falls back to 6/14. An
// unknown mode also gives 6/14.
TEST(ChannelSettings, SelectedTxChannelKey) {
  EXPECT_EQ(selected_tx_channel_key(J2534_PIN_MODE_06_14, 0x030B), J2534_PIN_CAN_06_14);
  EXPECT_EQ(selected_tx_channel_key(J2534_PIN_MODE_03_11, std::nullopt), J2534_PIN_CAN_03_11);
  EXPECT_EQ(selected_tx_channel_key(J2534_PIN_MODE_SW_CAN, std::nullopt), J2534_PIN_SW_CAN_01);
  EXPECT_EQ(selected_tx_channel_key(J2534_PIN_MODE_BOTH, 0x030B), J2534_PIN_CAN_03_11);
  EXPECT_EQ(selected_tx_channel_key(J2534_PIN_MODE_BOTH, std::nullopt), J2534_PIN_CAN_06_14);
  EXPECT_EQ(selected_tx_channel_key(QStringLiteral("junk"), 0x030B), J2534_PIN_CAN_06_14);
}

// Only the raw CAN base is replaced. Pin 3/11 becomes 0x8004 and pin 1 becomes 0x8008 in each mode
// listed, while 6/14 changes to 0x8004 only when both pairs are in use and otherwise stays 5. An
// unknown or missing pin keeps the base.
TEST(ChannelSettings, ProtocolPerPin) {
  const QString both = J2534_PIN_MODE_BOTH;
  const struct {
    uint32_t pin;
    const char* mode;
    uint32_t protocol;
  } cases[] = {
      {0x060E, J2534_PIN_MODE_BOTH, 0x8004},   {0x060E, J2534_PIN_MODE_06_14, 5},
      {0x060E, J2534_PIN_MODE_03_11, 5},       {0x030B, J2534_PIN_MODE_BOTH, 0x8004},
      {0x030B, J2534_PIN_MODE_03_11, 0x8004},  {0x030B, J2534_PIN_MODE_06_14, 0x8004},
      {0x0100, J2534_PIN_MODE_SW_CAN, 0x8008}, {0x0100, J2534_PIN_MODE_BOTH, 0x8008},
      {0x1234, J2534_PIN_MODE_BOTH, 5},        {0x1234, J2534_PIN_MODE_06_14, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(protocol_id_for_pin(c.pin, J2534_PROTOCOL_CAN_RAW, c.mode), c.protocol)
        << c.pin << " " << c.mode;
    // Any other base is returned unchanged.
    EXPECT_EQ(protocol_id_for_pin(c.pin, 0x8004, c.mode), 0x8004u);
    EXPECT_EQ(protocol_id_for_pin(c.pin, 6, c.mode), 6u);
  }
  EXPECT_EQ(protocol_id_for_pin(std::nullopt, 5, both), 5u);
}

// The vectors are compared in order: in both mode 3/11 has to be opened before 6/14. An unknown
// mode opens 6/14 alone.
TEST(ChannelSettings, ConnectPlan) {
  using V = std::vector<uint16_t>;
  EXPECT_EQ(connect_order(J2534_PIN_MODE_BOTH), (V{0x030B, 0x060E}));
  EXPECT_EQ(connect_order(J2534_PIN_MODE_03_11), (V{0x030B}));
  EXPECT_EQ(connect_order(J2534_PIN_MODE_SW_CAN), (V{0x0100}));
  EXPECT_EQ(connect_order(J2534_PIN_MODE_06_14), (V{0x060E}));
  EXPECT_EQ(connect_order(QStringLiteral("other")), (V{0x060E}));
  // The protocol used to connect follows the same mapping as protocol_id_for_pin, including
  // leaving a base of 6 alone.
  EXPECT_EQ(connect_protocol_for_pin(0x030B, 5, J2534_PIN_MODE_BOTH), 0x8004u);
  EXPECT_EQ(connect_protocol_for_pin(0x060E, 5, J2534_PIN_MODE_BOTH), 0x8004u);
  EXPECT_EQ(connect_protocol_for_pin(0x060E, 5, J2534_PIN_MODE_06_14), 5u);
  EXPECT_EQ(connect_protocol_for_pin(0x030B, 5, J2534_PIN_MODE_03_11), 0x8004u);
  EXPECT_EQ(connect_protocol_for_pin(0x0100, 5, J2534_PIN_MODE_SW_CAN), 0x8008u);
  EXPECT_EQ(connect_protocol_for_pin(0x060E, 6, J2534_PIN_MODE_BOTH), 6u);
}

// A mismatch between the selected and the connected mode is reported even for an identifier that
// would fit, such as 0x7E0. Without a connected mode that comparison is skipped and only the size
// check remains: in 11-bit mode 0x7FF is the last identifier that passes and 0x800 the first that
// fails.
TEST(ChannelSettings, ElevenTwentyNineBitCheck) {
  const struct {
    uint32_t can_id;
    uint32_t selected;
    std::optional<uint32_t> connected;
    std::optional<QString> error;
  } cases[] = {
      {0x7E0, 0x100, 0x000,
       QStringLiteral(
           "Нельзя отправить 29-bit сообщение 0x7E0: канал подключен как 11-bit. Переподключитесь в "
           "режиме 29-bit.")},
      {0x7E0, 0x000, 0x100,
       QStringLiteral(
           "Нельзя отправить 11-bit сообщение 0x7E0: канал подключен как 29-bit. Переподключитесь в "
           "режиме 11-bit.")},
      {0x7FF, 0x000, std::nullopt, std::nullopt},
      {0x800, 0x000, std::nullopt,
       QStringLiteral("ID 0x800 не помещается в 11-bit. Выберите 29-bit и переподключитесь.")},
      {0x18DAF110, 0x000, 0x000,
       QStringLiteral("ID 0x18DAF110 не помещается в 11-bit. Выберите 29-bit и переподключитесь.")},
      // Only bit 0x100 is compared.
      {0x7E0, 0x300, 0x100, std::nullopt},
      {0x7E0, 0x200, 0x000, std::nullopt},
      // A 29-bit identifier is not bounded here.
      {0xFFFFFFFF, 0x100, 0x100, std::nullopt},
      {0x18DAF110, 0x100, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tx_can_id_mode_error(c.can_id, c.selected, c.connected), c.error) << std::hex << c.can_id;
  }
}

// The pin is added only when the last argument is 2 and the pin is known; with 1 the plain
// direction is enough.
TEST(ChannelSettings, DirectionText) {
  EXPECT_EQ(display_direction("RX", 0x030B, 2), "RX[3/11]");
  EXPECT_EQ(display_direction("TX", 0x060E, 2), "TX[6/14]");
  EXPECT_EQ(display_direction("RX", 0x0100, 2), "RX[1]");
  EXPECT_EQ(display_direction("RX", 0x030B, 1), "RX");
  EXPECT_EQ(display_direction("RX", std::nullopt, 2), "RX");
}

// Protocol, flags and pin are printed in hex without leading zeros, so pin 0x030B reads 0x30B,
// while the baud rate is decimal.
TEST(ChannelOpenTexts, Stages) {
  EXPECT_EQ(connect_stage_text(5, 0, 500000), "PassThruConnect(protocol=0x5, flags=0x0, baud=500000)");
  EXPECT_EQ(connect_stage_text(0x8004, 0x100, 33333),
            "PassThruConnect(protocol=0x8004, flags=0x100, baud=33333)");
  EXPECT_EQ(pin_select_stage_text(0x030B), "SET_CONFIG PIN_SELECT(pin=0x30B)");
  EXPECT_EQ(pin_select_stage_text(0x0100), "SET_CONFIG PIN_SELECT(pin=0x100)");
  EXPECT_EQ(filter_stage_text(0x8008, 0xABC), "PassThruStartMsgFilter(protocol=0x8008, flags=0xABC)");
}

// The parts come in a fixed order: pin label and error name, the remark about opening both pairs,
// details, then stage. Empty details or an empty stage drop out together with their label, leaving
// no stray space at the end.
TEST(ChannelOpenTexts, ConnectError) {
  const QString stage = pin_select_stage_text(0x030B);
  EXPECT_EQ(format_j2534_connect_error(19, J2534_PIN_MODE_03_11, 0x030B, "bad pins", stage),
            "Ошибка подключения 3/11: НЕВЕРНЫЙ ПИН. Детали: bad pins Этап: SET_CONFIG PIN_SELECT(pin=0x30B)");
  EXPECT_EQ(
      format_j2534_connect_error(32, J2534_PIN_MODE_BOTH, 0x060E, "", ""),
      "Ошибка подключения 6/14: ПИНЫ УЖЕ ИСПОЛЬЗУЮТСЯ. Драйвер не дал открыть 6/14 и 3/11 одновременно. На "
      "MX3 это работает, на MX2 без PRO обычно нет.");
  EXPECT_EQ(
      format_j2534_connect_error(32, J2534_PIN_MODE_BOTH, 0x060E, "x", "y"),
      "Ошибка подключения 6/14: ПИНЫ УЖЕ ИСПОЛЬЗУЮТСЯ. Драйвер не дал открыть 6/14 и 3/11 одновременно. На "
      "MX3 это работает, на MX2 без PRO обычно нет. Детали: x Этап: y");
  // The remark belongs to pins_both only.
  EXPECT_EQ(format_j2534_connect_error(32, J2534_PIN_MODE_06_14, 0x060E, "", ""),
            "Ошибка подключения 6/14: ПИНЫ УЖЕ ИСПОЛЬЗУЮТСЯ.");
  // Both mode alone does not bring the remark; the code must be 32 as well. The unknown pin is
  // shown as CAN.
  EXPECT_EQ(format_j2534_connect_error(7, J2534_PIN_MODE_BOTH, 0x1234, "", "stage"),
            "Ошибка подключения CAN: ОШИБКА ВЫПОЛНЕНИЯ. Этап: stage");
}

// The codes 7, 8 and 26 share one text saying the device is not reachable, and 14 says it is in
// use by another program. These name the device, trimmed of outer spaces, or use a general phrase
// if the name is blank. Other codes give only the error name, without the device.
TEST(ChannelOpenTexts, OpenError) {
  const QString dev = QStringLiteral("  Sim | Tarkvel | 1.0 ");
  for (uint32_t code : {7u, 8u, 26u}) {
    EXPECT_EQ(format_j2534_open_error(code, dev),
              "Ошибка PassThruOpen: Sim | Tarkvel | 1.0 не подключен или недоступен.");
  }
  EXPECT_EQ(format_j2534_open_error(8, "   "),
            "Ошибка PassThruOpen: Выбранный прибор не подключен или недоступен.");
  EXPECT_EQ(format_j2534_open_error(14, dev),
            "Ошибка PassThruOpen: Sim | Tarkvel | 1.0 уже используется другой программой.");
  EXPECT_EQ(format_j2534_open_error(12, dev), "Ошибка PassThruOpen: ПРЕВЫШЕН ЛИМИТ.");
  EXPECT_EQ(format_j2534_open_error(0x99, dev), "Ошибка PassThruOpen: Неизвестная ошибка 0x99.");
}

// Items leave in the order they came. The refused 4 never shows up later, so 5 follows 3 once a
// slot has been freed.
TEST(BoundedQueue, NeverWaitsAndDropsWhenFull) {
  BoundedQueue<int> queue(3);
  EXPECT_FALSE(queue.try_get().has_value());
  EXPECT_TRUE(queue.try_put(1));
  EXPECT_TRUE(queue.try_put(2));
  EXPECT_TRUE(queue.try_put(3));
  EXPECT_FALSE(queue.try_put(4));  // dropped, not waited for
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.try_get(), 1);
  EXPECT_TRUE(queue.try_put(5));
  EXPECT_EQ(queue.try_get(), 2);
  EXPECT_EQ(queue.try_get(), 3);
  EXPECT_EQ(queue.try_get(), 5);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.capacity(), 3u);
}

// Four producers push 5000 distinct numbers each through 16 slots, so a full queue is to be
// expected and refused puts are retried. Producer p sends p * 5000 to p * 5000 + 4999, which makes
// every value unique and lets a set reveal duplicates.
TEST(BoundedQueue, ManyProducersLoseNothingThatWasAccepted) {
  BoundedQueue<int> queue(16);
  constexpr int kPerProducer = 5000;
  std::atomic<int> accepted{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    // p is captured by value because the loop changes it while threads already run. The queue and
    // the counter are captured by reference and must outlive the threads, which the joins below
    // ensure.
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        while (!queue.try_put(p * kPerProducer + i)) {
          std::this_thread::yield();
        }
        accepted.fetch_add(1);
      }
    });
  }
  std::set<int> seen;
  // Draining has to happen before the joins: with only 16 slots the producers cannot finish unless
  // someone takes items out. An empty result just means trying again, and the loop ends once all
  // 20000 distinct values have arrived.
  while (static_cast<int>(seen.size()) < 4 * kPerProducer) {
    if (auto item = queue.try_get()) {
      EXPECT_TRUE(seen.insert(*item).second) << "delivered twice: " << *item;
    }
  }
  for (auto& t : producers) {
    t.join();
  }
  // Read only after the joins, since the last item can be taken out before its producer has
  // counted it.
  EXPECT_EQ(accepted.load(), 4 * kPerProducer);
  EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace tarkvel
