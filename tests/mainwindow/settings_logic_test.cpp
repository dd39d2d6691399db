// The settings layer's plain logic: the value checks, the window rectangle
// rule over screen rectangles and the request templates.
#include <gtest/gtest.h>

#include <QDataStream>
#include <QRect>
#include <limits>

#include "app/config_values.h"
#include "mainwindow/qt_geometry_bytes.h"
#include "mainwindow/settings/data_byte_texts.h"
#include "mainwindow/settings/request_templates.h"
#include "mainwindow/settings/window_geometry.h"

namespace tarkvel {
namespace {

using Json = nlohmann::ordered_json;

TEST(SettingsValueChecks, WholeNumbersTextsAndLists) {
  // Zero in either number form, false, null, empty text and empty containers count as empty.
  for (const char* v : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"}) {
    EXPECT_FALSE(config_value_non_empty(Json::parse(v))) << v;
  }
  // A container counts as filled once it has an element, whatever that element is, so [0] passes
  // although a bare 0 does not. The last number is the largest unsigned 64-bit value, which a
  // signed reading would not hold.
  for (const char* v : {"true", "1", "-1", "0.5", "\"x\"", "[0]", "{\"a\":0}", "18446744073709551615"}) {
    EXPECT_TRUE(config_value_non_empty(Json::parse(v))) << v;
  }
  // Fractions are cut towards zero, so -0.9 gives 0. Text may have spaces around it and a sign but
  // must be a decimal whole number, so "0x100" and "12.5" are refused. A value past the signed
  // 64-bit range gives nothing instead of wrapping: 9223372036854775807 is taken, one more is not.
  const struct {
    const char* json;
    // Result of the default call, where true and false are no numbers.
    std::optional<int64_t> plain;
    // Result with the second argument true. It differs from the plain result just in the two
    // boolean rows, which become 1 and 0.
    std::optional<int64_t> with_booleans;
  } numbers[] = {
      {"500000", 500000, 500000},
      {"-7", -7, -7},
      {"125000.9", 125000, 125000},
      {"-0.9", 0, 0},
      {"\" 250000 \"", 250000, 250000},
      {"\"+12\"", 12, 12},
      {"\"0x100\"", std::nullopt, std::nullopt},
      {"\"12.5\"", std::nullopt, std::nullopt},
      {"\"\"", std::nullopt, std::nullopt},
      {"true", std::nullopt, 1},
      {"false", std::nullopt, 0},
      {"null", std::nullopt, std::nullopt},
      {"[1]", std::nullopt, std::nullopt},
      {"{\"a\": 1}", std::nullopt, std::nullopt},
      {"9223372036854775807", std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"18446744073709551615", std::nullopt, std::nullopt},
      {"9.3e18", std::nullopt, std::nullopt},
      {"1e300", std::nullopt, std::nullopt},
      {"-9.3e18", std::nullopt, std::nullopt},
      {"\"99999999999999999999\"", std::nullopt, std::nullopt},
  };
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(config_whole_number(Json::parse(c.json)), c.plain);
    EXPECT_EQ(config_whole_number(Json::parse(c.json), true), c.with_booleans);
  }
  // Both limits belong to the range: 8 is accepted for 0 to 8, while 9 and -1 give nothing and are
  // not clamped.
  EXPECT_EQ(config_int(Json(8), 0, 8), 8);
  EXPECT_EQ(config_int(Json(9), 0, 8), std::nullopt);
  EXPECT_EQ(config_int(Json(-1), 0, 8), std::nullopt);
  // The range must be checked before the value is narrowed to int: the low 32 bits of 2^40 are
  // zero, so a plain cast would pass as 0.
  EXPECT_EQ(
      config_int(Json(int64_t{1} << 40), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()),
      std::nullopt);

  // Elements are converted as single whole numbers are, so 2.5 becomes 2 and "3" becomes 3.
  EXPECT_EQ(config_int_list(Json::parse("[1, 2.5, \"3\"]"), 0, 10), (QList<int>{1, 2, 3}));
  // An empty list is a valid value and must stay distinct from the empty optional that marks a
  // refused one.
  EXPECT_EQ(config_int_list(Json::parse("[]"), 0, 10), QList<int>{});
  // One element that is unreadable or out of range refuses the whole list; dropping it alone would
  // shift the later elements to other positions.
  EXPECT_EQ(config_int_list(Json::parse("[1, \"x\"]"), 0, 10), std::nullopt);
  EXPECT_EQ(config_int_list(Json::parse("[1, 11]"), 0, 10), std::nullopt);
  EXPECT_EQ(config_int_list(Json::parse("{\"a\": 1}"), 0, 10), std::nullopt);

  EXPECT_EQ(config_text(Json("0x300")), "0x300");
  EXPECT_EQ(config_text(Json(20)), std::nullopt);
  // The looser reader turns whole numbers into decimal text, up to the unsigned 64-bit maximum.
  // Empty text is returned as a value, not as a refusal.
  EXPECT_EQ(config_text_or_integer(Json(20)), "20");
  EXPECT_EQ(config_text_or_integer(Json(uint64_t{18446744073709551615u})), "18446744073709551615");
  EXPECT_EQ(config_text_or_integer(Json("")), "");
  // A fraction is refused here, unlike in config_whole_number, which would cut 20.5 to 20.
  for (const char* other : {"20.5", "true", "null", "[\"a\"]", "{}"}) {
    EXPECT_EQ(config_text_or_integer(Json::parse(other)), std::nullopt) << other;
  }
}

TEST(SettingsValueChecks, DataByteTextsBothWays) {
  // Text that reads as hexadecimal is reduced to its low eight bits and stored as two capital
  // digits: "0x1fF" is 0x1FF, which leaves FF, and "-1" gives FF as well. Text that does not parse
  // as a whole, such as "1g" or a bare "0x", is kept in capitals, so an unfinished entry is not
  // lost. Blank input is stored as empty text.
  const struct {
    const char* editor;
    const char* stored;
  } saved[] = {
      {"02", "02"}, {"a", "0A"},  {" ff ", "FF"}, {"", ""},   {"  ", ""},   {"-1", "FF"},
      {"+a", "0A"}, {"0x", "0X"}, {"zz", "ZZ"},   {"-", "-"}, {"1g", "1G"}, {"0x1fF", "FF"},
  };
  for (const auto& c : saved) {
    EXPECT_EQ(data_byte_setting(c.editor), c.stored) << c.editor;
  }
  // Stored whole numbers are shown by their low byte: 300 is 0x12C and appears as 2C. Fractions,
  // booleans, null and containers give an empty editor instead of a made-up byte.
  const struct {
    const char* entry;
    const char* text;
  } restored[] = {
      {"\"1A\"", "1A"}, {"255", "FF"}, {"300", "2C"}, {"-1", "FF"}, {"null", ""},
      {"1.5", ""},      {"true", ""},  {"[1]", ""},   {"{}", ""},   {"18446744073709551615", "FF"},
  };
  for (const auto& c : restored) {
    EXPECT_EQ(data_byte_editor_text(Json::parse(c.entry)), c.text) << c.entry;
  }
}

// Available areas of up to three screens: the primary one, one to its left,
// one above it.
const QRect kPrimary(0, 0, 1920, 1040);
const QRect kLeft(-1920, 0, 1920, 1040);
// Covers rows -1080 to -41, so 40 rows, -40 to -1, lie between it and the primary screen. The gap
// case below depends on them.
const QRect kAbove(0, -1080, 1920, 1040);

// A window stays untouched, even if larger than the screen, while a usable part of it and its
// title strip can be reached. Otherwise it is centred on the primary screen, with its size raised
// to at least 720 by 420 and then capped at that screen's size.
TEST(WindowRectRule, KeepsOrCentresOverOneTwoAndThreeScreens) {
  // Visible parts are counted from the rectangle: x 1760 on a 1920 wide screen shows 160 columns
  // and stays, 1800 shows 120 and is centred. Likewise y 920 of 1040 leaves 120 rows, and 921
  // leaves 119. A centred 800 by 600 window lands at (1920 - 800) / 2 = 560 and (1040 - 600) / 2 =
  // 220.
  const struct {
    const char* what;
    // Widths on neighbouring screens are not added up: 100 columns on each of two fail, while 100
    // and 200 pass because one screen alone shows 160. The title and the body may be on different
    // screens, as with y -100, where the upper screen shows 60 rows and the primary 500.
    QList<QRect> screens;
    // Given apart from the list because its place there is not fixed. Without a primary screen, or
    // with one of zero size, there is nothing to centre on and the rectangle is returned
    // unchanged.
    std::optional<QRect> primary;
    QRect rect;
    // On a 640 by 400 screen the cap wins over the 720 by 420 minimum, so the result fills the
    // screen.
    QRect expected;
  } cases[] = {
      {"120 wide on screen: centred", {kPrimary}, kPrimary, {1800, 100, 800, 600}, {560, 220, 800, 600}},
      {"exactly 160 wide: stays", {kPrimary}, kPrimary, {1760, 100, 800, 600}, {1760, 100, 800, 600}},
      {"exactly 120 high: stays", {kPrimary}, kPrimary, {100, 920, 800, 600}, {100, 920, 800, 600}},
      {"119 high: centred", {kPrimary}, kPrimary, {100, 921, 800, 600}, {560, 220, 800, 600}},
      {"larger than the screen but on it", {kPrimary}, kPrimary, {0, 0, 3000, 2000}, {0, 0, 3000, 2000}},
      {"far away and small: grows", {kPrimary}, kPrimary, {5000, 5000, 400, 300}, {600, 310, 720, 420}},
      {"off a small screen: shrinks",
       {QRect(0, 0, 640, 400)},
       QRect(0, 0, 640, 400),
       {5000, 0, 800, 600},
       {0, 0, 640, 400}},
      {"halves round down",
       {QRect(0, 0, 1921, 1041)},
       QRect(0, 0, 1921, 1041),
       {-5000, 0, 720, 420},
       {600, 310, 720, 420}},
      {"title strip above the screen", {kPrimary}, kPrimary, {100, -400, 800, 600}, {560, 220, 800, 600}},
      {"title strip cut by one pixel", {kPrimary}, kPrimary, {100, -1, 800, 600}, {560, 220, 800, 600}},
      {"title strip 159 wide", {kPrimary}, kPrimary, {-641, 100, 800, 600}, {560, 220, 800, 600}},
      {"null stays", {kPrimary}, kPrimary, QRect(), QRect()},
      {"no primary screen: stays", {}, std::nullopt, {5000, 5000, 400, 300}, {5000, 5000, 400, 300}},
      {"primary of zero size: stays", {QRect()}, QRect(), {5000, 5000, 400, 300}, {5000, 5000, 400, 300}},
      {"left screen present", {kPrimary, kLeft}, kPrimary, {-1500, 200, 800, 600}, {-1500, 200, 800, 600}},
      {"left screen gone", {kPrimary}, kPrimary, {-1500, 200, 800, 600}, {560, 220, 800, 600}},
      {"half on each of two screens is not enough",
       {kLeft, kPrimary},
       kPrimary,
       {-100, 100, 200, 600},
       {600, 220, 720, 600}},
      {"across two screens, enough on one",
       {kLeft, kPrimary},
       kPrimary,
       {-100, 100, 300, 600},
       {-100, 100, 300, 600}},
      {"on the screen above",
       {kPrimary, kLeft, kAbove},
       kPrimary,
       {300, -900, 800, 600},
       {300, -900, 800, 600}},
      {"title on the screen above, body below",
       {kPrimary, kLeft, kAbove},
       kPrimary,
       {300, -100, 800, 600},
       {300, -100, 800, 600}},
      {"in the gap between screens", {kPrimary, kAbove}, kPrimary, {300, -40, 800, 32}, {560, 310, 800, 420}},
      {"primary not first in the list",
       {kLeft, kAbove, kPrimary},
       kPrimary,
       {9000, 0, 800, 600},
       {560, 220, 800, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(normalize_window_rect(c.rect, c.screens, c.primary), c.expected);
  }
}

// Width and height limits come from one and the same screen. For 1080 by 1920 beside 2560 by 1080
// the result is 2560 by 1080, not the mix of the greatest width and the greatest height, 2560 by
// 1920.
TEST(WindowRectRule, ASavedRectangleIsFirstReducedToTheLargestScreen) {
  const struct {
    const char* what;
    QList<QRect> screens;
    QRect rect;
    QRect expected;
  } cases[] = {
      {"larger than the screen: reduced to it", {kPrimary}, {0, 0, 3000, 2000}, {0, 0, 1920, 1040}},
      {"as large as the screen: kept", {kPrimary}, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}},
      {"larger than two screens: reduced to the larger one",
       {kPrimary, QRect(1920, 0, 2560, 1440)},
       {0, 0, 24000, 24000},
       {0, 0, 2560, 1440}},
      {"wider than one screen, higher than the other: the larger one's limits",
       {QRect(0, 0, 1080, 1920), QRect(1080, 0, 2560, 1080)},
       {0, 0, 3000, 3000},
       {0, 0, 2560, 1080}},
      {"far away and huge: reduced, then centred",
       {kPrimary},
       {5000, 5000, 24000, 24000},
       {0, 0, 1920, 1040}},
      {"only one side too large", {kPrimary}, {100, 50, 800, 5000}, {100, 50, 800, 1040}},
      {"no screen: kept", {}, {0, 0, 24000, 24000}, {0, 0, 24000, 24000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first screen listed stands for the primary one; an empty list has none, and then both
    // steps leave the rectangle alone.
    const std::optional<QRect> primary =
        c.screens.isEmpty() ? std::nullopt : std::optional<QRect>(c.screens.first());
    // The reduction has to come first, because the placement rule by itself keeps an oversized
    // window that is on screen: 3000 by 2000 at the origin would stay so. The reduction does not
    // move the window, so the one at 5000, 5000 still needs the second step to be centred.
    EXPECT_EQ(normalize_window_rect(within_largest_screen(c.rect, c.screens), c.screens, primary),
              c.expected);
  }
}

TEST(WindowRectRule, QtsSavedGeometryIsReducedRectangleByRectangle) {
  using test::qt_geometry;
  // Its left edge is off the screen on purpose: the expected rectangle has the same corner, which
  // shows that this step changes sizes and not positions.
  const QRect huge(-50, 10, 32000, 32000);
  const QRect reduced(-50, 10, 1920, 1040);
  const QRect fits(10, 20, 800, 600);
  // Edges at both ends of 32 bits: its width does not fit in an int.
  const QRect whole_range(QPoint(std::numeric_limits<int>::min(), 0),
                          QPoint(std::numeric_limits<int>::max(), 99));
  // The rectangles inside the bytes are limited one by one, and the rest of the bytes must
  // survive. The whole_range width is 4294967296 and becomes 1920, while its height of 100 already
  // fits. Bytes with another magic number or a later version pass through unread, even when cut
  // short; a known layout that ends too early gives an empty array.
  const struct {
    const char* what;
    QByteArray saved;
    QByteArray expected;
  } cases[] = {
      {"every rectangle too large", qt_geometry(3, huge, huge, huge),
       qt_geometry(3, reduced, reduced, reduced)},
      {"maximised over a huge normal rectangle", qt_geometry(3, fits, huge, fits, 2),
       qt_geometry(3, fits, reduced, fits, 2)},
      {"version 2, without the last rectangle", qt_geometry(2, huge, huge, {}),
       qt_geometry(2, reduced, reduced, {})},
      {"version 1, without the screen width", qt_geometry(1, huge, fits, {}),
       qt_geometry(1, reduced, fits, {})},
      {"version 0, the layout of version 1", qt_geometry(0, huge, huge, {}),
       qt_geometry(0, reduced, reduced, {})},
      {"version 0, maximised over a huge normal rectangle", qt_geometry(0, fits, huge, {}, 2),
       qt_geometry(0, fits, reduced, {}, 2)},
      {"edges at the ends of 32 bits", qt_geometry(3, whole_range, whole_range, fits),
       qt_geometry(3, QRect(std::numeric_limits<int>::min(), 0, 1920, 100),
                   QRect(std::numeric_limits<int>::min(), 0, 1920, 100), fits)},
      {"bytes after the layout are kept", qt_geometry(3, huge, fits, fits) + "tail",
       qt_geometry(3, reduced, fits, fits) + "tail"},
      {"within the screen: the same bytes", qt_geometry(3, fits, fits, fits),
       qt_geometry(3, fits, fits, fits)},
      {"another magic number: as it is", qt_geometry(3, huge, huge, huge, 0, 1),
       qt_geometry(3, huge, huge, huge, 0, 1)},
      {"a later version: as it is", qt_geometry(4, huge, huge, huge), qt_geometry(4, huge, huge, huge)},
      {"cut short: refused", qt_geometry(3, huge, huge, huge).left(30), QByteArray()},
      {"version 0 cut short: refused", qt_geometry(0, huge, huge, {}).left(40), QByteArray()},
      {"cut short of another magic number: as it is", qt_geometry(3, huge, huge, huge, 0, 1).left(30),
       qt_geometry(3, huge, huge, huge, 0, 1).left(30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Compared as hexadecimal text so that a failed case prints readable bytes.
    EXPECT_EQ(saved_geometry_within_largest_screen(c.saved, {kPrimary}).toHex().toStdString(),
              c.expected.toHex().toStdString());
  }
  // With no screens there is no size to reduce to, so the bytes come back as they were.
  EXPECT_EQ(saved_geometry_within_largest_screen(qt_geometry(3, huge, huge, huge), {}),
            qt_geometry(3, huge, huge, huge));
  // A saved text whose bytes end inside the layout is no saved geometry.
  const auto from_json = [](const QByteArray& bytes) {
    // The settings file holds these bytes as base64 text, so the cut bytes below still arrive as
    // well-formed text and must be refused by their layout.
    return window_geometry_from_json(Json(bytes.toBase64().toStdString()));
  };
  EXPECT_TRUE(from_json(qt_geometry(0, fits, fits, {}, 2)).has_value());
  EXPECT_EQ(from_json(qt_geometry(0, fits, fits, {}, 2).left(40)), std::nullopt);
}

TEST(WindowRectRule, SavedRectangleAndSplitterForms) {
  // Members are read as whole numbers with booleans allowed, so "120" is 120, -5.7 is -5 and true
  // is 1. Width and height must be positive. Position plus size must stay within int: 2147482847 +
  // 800 is exactly 2147483647 and passes, 2147483000 + 800 does not. The lowest int is refused as
  // a position, the next one up is accepted.
  const struct {
    const char* json;
    std::optional<QRect> rect;
  } rects[] = {
      {R"({"x": 10, "y": 20, "width": 800, "height": 600})", QRect(10, 20, 800, 600)},
      {R"({"x": "120", "y": -5.7, "width": 800.9, "height": true})", QRect(120, -5, 800, 1)},
      {R"({"x": 10, "y": 20, "width": 0, "height": 600})", std::nullopt},
      {R"({"x": 10, "y": 20, "width": -800, "height": 600})", std::nullopt},
      {R"({"x": 10, "y": 20, "width": 800})", std::nullopt},
      {R"({"x": "a", "y": 20, "width": 800, "height": 600})", std::nullopt},
      {R"({"x": null, "y": 20, "width": 800, "height": 600})", std::nullopt},
      {R"({"x": [1], "y": 20, "width": 800, "height": 600})", std::nullopt},
      {R"({"x": 2147483000, "y": 0, "width": 800, "height": 600})", std::nullopt},
      {R"({"x": 2147482847, "y": 0, "width": 800, "height": 600})", QRect(2147482847, 0, 800, 600)},
      {R"({"x": -2147483648, "y": 0, "width": 2147483647, "height": 600})", std::nullopt},
      {R"({"x": 0, "y": -2147483648, "width": 800, "height": 600})", std::nullopt},
      {R"({"x": -2147483647, "y": -2147483647, "width": 800, "height": 600})",
       QRect(-2147483647, -2147483647, 800, 600)},
      {R"({"x": 0, "y": 0, "width": 4294967296, "height": 600})", std::nullopt},
      {R"({"x": 1e300, "y": 0, "width": 800, "height": 600})", std::nullopt},
      {R"([10, 20, 800, 600])", std::nullopt},
      {R"("10,20,800,600")", std::nullopt},
  };
  for (const auto& c : rects) {
    EXPECT_EQ(window_rect_from_json(Json::parse(c.json)), c.rect) << c.json;
  }
  // The list must have exactly as many entries as the second argument of the call asks for, here
  // 2. Zero is a valid size, while a negative, unreadable or too large entry refuses the whole
  // list.
  const struct {
    const char* json;
    std::optional<QList<int>> sizes;
  } splitters[] = {
      {"[320, 400]", QList<int>{320, 400}},
      {"[0, 700]", QList<int>{0, 700}},
      {"[\"320\", 400.5]", QList<int>{320, 400}},
      {"[]", std::nullopt},
      {"[320]", std::nullopt},
      {"[320, 400, 10]", std::nullopt},
      {"[-1, 400]", std::nullopt},
      {"[320, \"x\"]", std::nullopt},
      {"[320, 99999999999]", std::nullopt},
      {"{\"a\": 1}", std::nullopt},
      {"\"320,400\"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : splitters) {
    EXPECT_EQ(splitter_sizes_from_json(Json::parse(c.json), 2), c.sizes) << c.json;
  }
}

TEST(RequestTemplates, BuiltInsAndIdentifiers) {
  // The destination takes the third byte of the identifier and the source the last one.
  EXPECT_EQ(j1939_request_id(0xFF, 0xF9), 0x18EAFFF9u);
  // Addresses are masked to one byte, so 0x117 becomes 17 and -1 becomes FF, and neither spills
  // into the bits beside it.
  EXPECT_EQ(j1939_request_id(0x117, -1), 0x18EA17FFu);
  // The requested number goes lowest byte first into three bytes, and FF fills the rest: 65259 is
  // 0xFEEB and is sent as EB FE 00.
  EXPECT_EQ(j1939_request_data(0xEE00), QByteArray::fromHex("00EE00FFFFFFFFFF"));
  EXPECT_EQ(j1939_request_data(65259), QByteArray::fromHex("EBFE00FFFFFFFFFF"));
  EXPECT_EQ(j1939_request_data(65271), QByteArray::fromHex("F7FE00FFFFFFFFFF"));
  EXPECT_EQ(obd_voltage_request_data(), QByteArray::fromHex("0201420000000000"));
}

TEST(RequestTemplates, RecordsItemsAndSelection) {
  const Json record =
      make_template_record("Мой", 5, "0x100", "0x100", "0x18DA10F1", QByteArray::fromHex("010203"), 3);
  // Comparing the dumped text fixes the order of the keys as well as their values; an ordered Json
  // keeps the order of insertion.
  EXPECT_EQ(record.dump(), R"({"name":"Мой","protocol_id":5,"id_mode":"0x100","flags":"0x100",)"
                           R"("msg_id":"0x18DA10F1","data":[1,2,3],"dlc":3})");

  // Just objects with a non-empty text as name are loaded. The two records named A both stay, in
  // their stored order, and unknown keys such as "extra" are kept so that a later save does not
  // lose them.
  const Json stored = Json::parse(R"([5, "x", {"id": 1}, {"name": ""}, {"name": 7}, {"name": null},
      {"name": "A", "extra": [1]}, {"name": "B"}, {"name": "A"}])");
  const std::vector<Json> loaded = loadable_user_templates(&stored);
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[0].dump(), R"({"name":"A","extra":[1]})");
  EXPECT_EQ(loaded[2].dump(), R"({"name":"A"})");
  // A single record outside a list is not taken as a list of one, and a null pointer gives an
  // empty result too.
  const Json not_a_list = Json::parse(R"({"name": "A"})");
  EXPECT_TRUE(loadable_user_templates(&not_a_list).empty());
  EXPECT_TRUE(loadable_user_templates(nullptr).empty());

  const QVariant item = user_template_item_data(loaded[0]);
  ASSERT_TRUE(user_template_of(item));
  // The item's copy carries an added user_preset mark, which tells a user template from a built-in
  // one. The mark must be true: a record with false is not accepted.
  EXPECT_EQ(user_template_of(item)->dump(), R"({"name":"A","extra":[1],"user_preset":true})");
  EXPECT_FALSE(user_template_of(QVariant(60928)));
  EXPECT_FALSE(user_template_of(QVariant::fromValue(Json::parse(R"({"name": "A", "user_preset": false})"))));
  EXPECT_FALSE(user_template_of(QVariant::fromValue(Json::parse("[1]"))));

  // The pair holds the user template's name first and the built-in's value second. At most one of
  // them is set here, the other being JSON null, so a reader can tell which kind was selected.
  EXPECT_EQ(template_selection_keys(item), (std::pair<Json, Json>{"A", nullptr}));
  // A marked record without a name still counts as a user template, yet it leaves both keys null.
  EXPECT_EQ(template_selection_keys(QVariant::fromValue(Json::parse(R"({"user_preset": true})"))),
            (std::pair<Json, Json>{nullptr, nullptr}));
  EXPECT_EQ(template_selection_keys(QVariant(60928)), (std::pair<Json, Json>{nullptr, 60928}));
  EXPECT_EQ(template_selection_keys(QVariant(QString("obd_voltage"))),
            (std::pair<Json, Json>{nullptr, "obd_voltage"}));
  EXPECT_EQ(template_selection_keys(QVariant()), (std::pair<Json, Json>{nullptr, nullptr}));

  // The way back from a stored key to item data keeps the type, number or text. Values are not
  // converted: 65259.0 is refused although it equals a whole number, and 4294967296 does not fit
  // in an int.
  EXPECT_EQ(builtin_item_data_of(Json(65259)), QVariant(65259));
  EXPECT_EQ(builtin_item_data_of(Json("obd_voltage")), QVariant(QString("obd_voltage")));
  for (const char* other : {"65259.0", "true", "[65259]", "null", "4294967296"}) {
    EXPECT_EQ(builtin_item_data_of(Json::parse(other)), std::nullopt) << other;
  }
}

TEST(RequestTemplates, StoredFieldsAreCheckedBeforeTheyReachAControl) {
  // Each field is judged alone, so one bad value does not discard the others. An empty optional
  // means that the record offers no usable value for that field.
  const struct {
    const char* record;
    // A missing key gives 5, but a key that is present with null or unreadable text gives nothing,
    // so the default does not hide a bad value.
    std::optional<uint32_t> protocol_id;
    std::optional<QString> id_mode;
    // Text only: the number 256 is refused, not turned into "0x100".
    std::optional<QString> flags;
    std::optional<QString> msg_id;
    // Numbers are cut to their low byte: 256 gives 00, -1 gives FF and 2.9 gives 02. One
    // unreadable element refuses the whole list, while an empty list gives an empty array, which
    // is not the same as no value.
    std::optional<QByteArray> data;
    // Too large a length is lowered to 8, as 12 is, but a negative one is refused.
    std::optional<int> dlc;
  } cases[] = {
      {R"({"name": "A"})", 5, {}, {}, {}, {}, {}},
      {R"({"name": "A", "protocol_id": 6, "id_mode": "0x100", "flags": "0x300", "msg_id": "0x7E0",
          "data": [1, 256, -1, "7", 2.9], "dlc": 12})",
       6, "0x100", "0x300", "0x7E0", QByteArray::fromHex("0100FF0702"), 8},
      {R"({"protocol_id": "x", "id_mode": "", "flags": 256, "msg_id": ["0x7E0"], "data": [1, "a"], "dlc": -1})",
       {},
       {},
       {},
       {},
       {},
       {}},
      {R"({"protocol_id": null, "data": "01 02", "dlc": null})", {}, {}, {}, {}, {}, {}},
      {R"({"data": [], "dlc": "3"})", 5, {}, {}, {}, QByteArray(), 3},
      {R"({"protocol_id": 1e300, "dlc": 1e300, "data": [1e300]})", {}, {}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const UserTemplateFields f = user_template_fields(Json::parse(c.record));
    EXPECT_EQ(f.protocol_id, c.protocol_id);
    EXPECT_EQ(f.id_mode, c.id_mode);
    EXPECT_EQ(f.flags, c.flags);
    EXPECT_EQ(f.msg_id, c.msg_id);
    EXPECT_EQ(f.data, c.data);
    EXPECT_EQ(f.dlc, c.dlc);
  }
}

}  // namespace
}  // namespace tarkvel
