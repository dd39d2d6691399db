/*
 * Checks how the texts of the UDS settings fields become numbers and what is then decided from
 * them. A set of default texts is changed in a few fields and read into a config, and the
 * questions about receive, request and flow control identifiers are put to that config. Texts that
 * cannot be read lead to a missing identifier, not to 0, and several expectations depend on this
 * difference. The Tester Present interval is read on its own, from a single text.
 */
#include <gtest/gtest.h>

#include "mainwindow/uds/uds_addressing.h"

namespace tarkvel {
namespace {

UdsFieldTexts default_fields() {
  UdsFieldTexts f;
  f.mode = "physical";
  f.phy_tx = "0x7E0";
  f.phy_rx = "0x7E8";
  f.fun_tx = "0x7DF";
  f.fun_rx_start = "0x7E8";
  f.fun_rx_end = "0x7EF";
  f.stmin = "0";
  f.bs = "0";
  f.pad_enabled = true;
  f.pad_byte = "0x00";
  return f;
}

TEST(UdsAddressing, DefaultFieldsGiveTheDefaultRecord) {
  const UdsConfig c = read_uds_config(default_fields());
  EXPECT_EQ(c.mode, "physical");
  EXPECT_EQ(c.phy_tx, 0x7E0u);
  EXPECT_EQ(c.phy_rx, 0x7E8u);
  EXPECT_EQ(c.fun_tx, 0x7DFu);
  EXPECT_EQ(c.fun_rx_range, std::make_pair(0x7E8u, 0x7EFu));
  EXPECT_EQ(c.stmin, 0);
  EXPECT_EQ(c.bs, 0);
  EXPECT_TRUE(c.pad_enabled);
  EXPECT_EQ(c.pad_byte, 0);
}

TEST(UdsAddressing, FieldReaders) {
  struct Case {
    const char* text;
    std::optional<uint32_t> id;
    int decimal;
    int byte;
  };
  // The same text goes through three readers with different rules. An identifier needs a prefix
  // for hex, so 7E0 fails while 2016 is decimal for 0x7E0. The decimal reader gives 0 for 0x14
  // where the byte reader gives 20. Above 255 both byte readers give 0 instead of cutting the
  // number down; 2016 shows this best, as its low byte would be 0xE0.
  const Case cases[] = {
      {"0x7E0", 0x7E0u, 0, 0},
      {"7E0", std::nullopt, 0, 0},
      {"2016", 0x7E0u, 0, 0},
      {" 0o17 ", 017u, 0, 15},
      {"0b101", 5u, 0, 5},
      {"", std::nullopt, 0, 0},
      {"20", 20u, 20, 20},
      {"0x14", 0x14u, 0, 0x14},
      {"256", 256u, 0, 0},
      {"255", 255u, 255, 255},
      {"-5", std::nullopt, 0, 0},
      {"0xAA", 0xAAu, 0, 0xAA},
      {"AA", std::nullopt, 0, 0},
      {"0x100", 0x100u, 0, 0},
      {"0x1FFFFFFF", 0x1FFFFFFFu, 0, 0},
      {"0x20000000", std::nullopt, 0, 0},  // beyond a CAN identifier
      {"99999999999999999999999", std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(uds_id_literal(c.text), c.id);
    EXPECT_EQ(uds_decimal_byte(c.text), c.decimal);
    EXPECT_EQ(uds_byte_literal(c.text, 0), c.byte);
  }
}

TEST(UdsAddressing, IdentifierQuestions) {
  struct Case {
    const char* what;
    const char* mode;
    const char* start;
    const char* end;
    const char* phy_rx;
    std::vector<uint32_t> rx_true;
    std::vector<uint32_t> rx_false;
    std::optional<IdRange> expected;
  };
  // Receive identifiers are phy_rx plus the functional range in either mode, whereas the expected
  // range follows the mode. A range whose start lies above its end matches nothing: 0x7EF is
  // refused, 0x7E8 passes through phy_rx, and the expected range falls back to phy_rx. With both
  // missing, 0 must not match either.
  const Case cases[] = {
      {"defaults, physical",
       "physical",
       "0x7E8",
       "0x7EF",
       "0x7E8",
       {0x7E8, 0x7EB, 0x7EF},
       {0x7E7, 0x7F0, 0x7E0},
       IdRange{0x7E8, 0x7E8}},
      {"defaults, functional",
       "functional",
       "0x7E8",
       "0x7EF",
       "0x7E8",
       {0x7E8, 0x7EF},
       {0x7E7, 0x7F0},
       IdRange{0x7E8, 0x7EF}},
      {"reversed range",
       "functional",
       "0x7EF",
       "0x7E8",
       "0x7E8",
       {0x7E8},
       {0x7E9, 0x7EF},
       IdRange{0x7E8, 0x7E8}},
      {"range of one",
       "functional",
       "0x7EA",
       "0x7EA",
       "0x7E8",
       {0x7E8, 0x7EA},
       {0x7E9, 0x7EB},
       IdRange{0x7EA, 0x7EA}},
      {"no phy_rx, no range", "physical", "x", "0x7EF", "", {}, {0x7E8, 0}, std::nullopt},
      // The whole 29-bit space is a range of two numbers, not a list.
      {"whole space", "functional", "0", "0x1FFFFFFF", "0x7E8", {0, 0x1FFFFFFF}, {}, IdRange{0, 0x1FFFFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UdsFieldTexts f = default_fields();
    f.mode = c.mode;
    f.fun_rx_start = c.start;
    f.fun_rx_end = c.end;
    f.phy_rx = c.phy_rx;
    const UdsConfig config = read_uds_config(f);
    for (uint32_t id : c.rx_true) {
      EXPECT_TRUE(uds_is_rx_id(config, id)) << std::hex << id;
    }
    for (uint32_t id : c.rx_false) {
      EXPECT_FALSE(uds_is_rx_id(config, id)) << std::hex << id;
    }
    EXPECT_EQ(uds_expected_rx_ids(config), c.expected);
  }
}

TEST(UdsAddressing, RequestIdentifiersInEitherMode) {
  for (const char* mode : {"physical", "functional"}) {
    UdsFieldTexts f = default_fields();
    f.mode = mode;
    const UdsConfig config = read_uds_config(f);
    EXPECT_TRUE(uds_is_tx_id(config, 0x7E0));
    EXPECT_TRUE(uds_is_tx_id(config, 0x7DF));
    EXPECT_FALSE(uds_is_tx_id(config, 0x7E5));
    EXPECT_FALSE(uds_is_tx_id(config, 0x7E8));
  }
  UdsFieldTexts f = default_fields();
  f.phy_tx = "nope";
  f.fun_tx = "";
  const UdsConfig none = read_uds_config(f);
  // 0 would match here if an unreadable field were stored as identifier 0.
  EXPECT_FALSE(uds_is_tx_id(none, 0));
  EXPECT_FALSE(uds_is_tx_id(none, 0x7E0));
}

TEST(UdsAddressing, FlowControlTarget) {
  struct Case {
    const char* phy_tx;
    const char* phy_rx;
    const char* start;
    const char* end;
    uint32_t resp;
    std::optional<uint32_t> target;
  };
  // The target keeps the distance between the physical pair: 0x7E0 + (0x7EA - 0x7E8) = 0x7E2. In
  // the last row 0x1 + (0x0 - 0x700) is negative, which in uint32_t would wrap to a huge number.
  const Case cases[] = {
      {"0x7E0", "0x7E8", "0x7E8", "0x7EF", 0x7E8, 0x7E0u},
      {"0x7E0", "0x7E8", "0x7E8", "0x7EF", 0x7EA, 0x7E2u},
      {"0x7E0", "0x7E8", "0x7E8", "0x7EF", 0x7EB, 0x7E3u},
      {"0x7E0", "", "0x7E8", "0x7EF", 0x7EB, 0x7E0u},       // no phy_rx: phy_tx
      {"0x7E0", "0x7E8", "0x7E8", "0x7EF", 0x7F5, 0x7E0u},  // outside the range: phy_tx
      {"", "0x7E8", "0x7E8", "0x7EF", 0x7E8, std::nullopt},
      // An offset below identifier 0 gives no target instead of a wrapped one.
      {"0x1", "0x700", "0x0", "0x7FF", 0x0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.resp));
    UdsFieldTexts f = default_fields();
    f.phy_tx = c.phy_tx;
    f.phy_rx = c.phy_rx;
    f.fun_rx_start = c.start;
    f.fun_rx_end = c.end;
    EXPECT_EQ(uds_fc_tx_id(read_uds_config(f), c.resp), c.target);
  }
}

TEST(UdsAddressing, TesterPresentInterval) {
  struct Case {
    const char* text;
    std::optional<int64_t> ms;
    const char* error;
  };
  // An empty text gets the same message as 0 and -5, while text that is no decimal number gets the
  // other one. 2147483648 is one above the largest signed 32-bit value and counts as unreadable.
  const Case cases[] = {
      {"1000", 1000, ""},
      {" 250 ", 250, ""},
      {"0", std::nullopt, "Интервал Tester Present должен быть > 0."},
      {"", std::nullopt, "Интервал Tester Present должен быть > 0."},
      {"-5", std::nullopt, "Интервал Tester Present должен быть > 0."},
      {"abc", std::nullopt, "Неверный интервал Tester Present (мс)."},
      {"0x10", std::nullopt, "Неверный интервал Tester Present (мс)."},
      {"2147483648", std::nullopt, "Неверный интервал Tester Present (мс)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TpInterval t = uds_tp_interval(c.text);
    EXPECT_EQ(t.ms, c.ms);
    EXPECT_EQ(t.error, QString::fromUtf8(c.error));
  }
}

}  // namespace
}  // namespace tarkvel
