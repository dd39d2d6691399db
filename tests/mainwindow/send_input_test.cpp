/*
 * Checks how the text of the send form's fields turns into numbers or refusals, and how a byte
 * sweep moves from frame to frame. Tables pair a text with its expected result and print the text
 * on failure, so a broken row names itself. Fields that refuse with a message share expect_reads,
 * which compares value and message together. The sweep helper collects frames from repeated
 * increments, so the sweep tests can compare whole sequences. The functions under test are called
 * directly, without a window or an adapter.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <limits>
#include <optional>
#include <vector>

#include "mainwindow/send/byte_sweep.h"
#include "mainwindow/send/input_parsers.h"

namespace tarkvel {
namespace {

// Readers clamp numbers that don't fit 64 bits to these two ends, which keeps the sign and lets a
// later range check refuse them.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
const std::optional<int64_t> kNone;

// The prefix picks the base: 0x, 0b or 0o, else decimal. That is why "7E0" is refused and not
// taken as hex. A decimal may not start with 0 unless it is zero throughout, so "00" reads and
// "017" doesn't. An underscore may stand between digits or right after the prefix, but not doubled
// or at an end.
TEST(SendInput, IdentifierStyle) {
  const struct {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {
      {"0x7E0", 2016},
      {"0X7e0", 2016},
      {"+0x7E0", 2016},
      {" \t0x7E0\r\n\v\f", 2016},
      {"7E0", kNone},
      {"2016", 2016},
      {"0xFF", 255},
      {"255", 255},
      {"FF", kNone},
      {"0x100", 256},
      {"-0x10", -16},
      {"0b111", 7},
      {"0B111", 7},
      {"0o7", 7},
      {"0O7", 7},
      {"017", kNone},
      {"07E0", kNone},
      {"0_7", kNone},
      {"00", 0},
      {"0_0", 0},
      {"0", 0},
      {"0x1_F", 31},
      {"0x_1F", 31},
      {"1_000", 1000},
      {"0x1F_", kNone},
      {"0x1__F", kNone},
      {"_0x1F", kNone},
      {"0x_", kNone},
      {"0x", kNone},
      {"", kNone},
      {"   ", kNone},
      {"-", kNone},
      {"- 0x10", kNone},
      {"+-1", kNone},
      {"0x7E0 1", kNone},
      {"0x7E0h", kNone},
      {"1.0", kNone},
      {"1e3", kNone},
      {"0b2", kNone},
      {"0o8", kNone},
      // Beyond 64 bits the value saturates, so a range check refuses it.
      {"0x7FFF_FFFF_FFFF_FFFF", kMax},
      {"0x1_0000_0000_0000_0000", kMax},
      {"99999999999999999999999999", kMax},
      {"-0x8000_0000_0000_0000", kMin},
      {"-99999999999999999999999999", kMin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_id_text(QString::fromUtf8(c.text)), c.value) << c.text;
  }
}

// The limit is the 29-bit maximum 0x1FFFFFFF. The check must see the 64-bit value: 0x1000007E0 cut
// to 32 bits would pass as 0x7E0.
TEST(SendInput, IdentifierRangeOfAFrame) {
  const struct {
    int64_t value;
    std::optional<uint32_t> can_id;
  } cases[] = {
      {0, 0u},
      {0x7FF, 0x7FFu},
      {0x1FFFFFFF, 0x1FFFFFFFu},
      {0x20000000, std::nullopt},
      {-1, std::nullopt},
      {0x1000007E0LL, std::nullopt},
      {kMax, std::nullopt},
      {kMin, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(can_id_in_range(c.value), c.can_id) << c.value;
  }
}

// Uses the identifier style, so "F9" without a prefix is unreadable and yields the default 7.
// Numbers outside 0 to 255 also yield the default; they are neither clamped nor masked, so "0x100"
// doesn't become 0 by losing its high bit.
TEST(SendInput, ByteFieldFallsBackToItsDefault) {
  const struct {
    const char* text;
    int64_t default_value;
    int64_t value;
  } cases[] = {
      {"0xF9", 0, 249},
      {"249", 0, 249},
      {"F9", 7, 7},
      {"0xFF", 0, 255},
      {"0x100", 0, 0},
      {"256", 3, 3},
      {"-1", 3, 3},
      {"0b111", 0, 7},
      {"", 255, 255},
      {"0x", 9, 9},
      {"017", 9, 9},
      {" 0x0A ", 0, 10},
      {"0x1_0000_0000_0000_0000", 5, 5},
  };
  // The default is passed per row, so a fallback can be told from a value that was read.
  for (const auto& c : cases) {
    EXPECT_EQ(read_byte_text(QString::fromUtf8(c.text), c.default_value), c.value) << c.text;
  }
}

// Tokens are hex with or without 0x, split at blanks and commas, and repeated separators add no
// values. A token is one number and not a run of bytes: "0210" gives 528. "0b1" is therefore the
// hex number 0xB1, 177, while "0o1" has a letter that isn't a hex digit. Values aren't limited to
// a byte here, so callers have to check the range.
TEST(SendInput, DataStyleList) {
  using V = std::vector<int64_t>;
  const struct {
    const char* text;
    // An empty list is a successful read of no values; nullopt means that one bad token refused
    // the whole text.
    std::optional<V> values;
  } cases[] = {
      {"", V{}},
      {"  \t ", V{}},
      {"02 10 01", V{2, 16, 1}},
      {"02,10,01", V{2, 16, 1}},
      {"02, 10 ,01", V{2, 16, 1}},
      {",,02,,", V{2}},
      {"0x02 0X10", V{2, 16}},
      {"1FF", V{511}},
      {"-1", V{-1}},
      {"+0A", V{10}},
      {"0210", V{528}},
      {"00FF", V{255}},
      {"0b1", V{177}},
      {"0x_1F 1_0", V{31, 16}},
      {"02;10", std::nullopt},
      {"0x", std::nullopt},
      {"0o1", std::nullopt},
      {"02 zz", std::nullopt},
      {"1__0", std::nullopt},
      {"- 1", std::nullopt},
      {"FFFFFFFFFFFFFFFFFFFF", V{kMax}},
      {"-FFFFFFFFFFFFFFFFFFFF", V{kMin}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_data_text(QString::fromUtf8(c.text)), c.values) << c.text;
  }
}

// Plain decimal, where leading zeros are fine: "007" gives 7, though the identifier style would
// refuse it. A number outside the inclusive bounds is refused, not clamped.
TEST(SendInput, DecimalFieldWithBoundsAndDefault) {
  const struct {
    const char* text;
    int64_t default_value, min_value, max_value;
    std::optional<int64_t> value;
  } cases[] = {
      {"", 0, 0, 255, 0},
      {"   ", 0, 0, 255, 0},
      {" 12 ", 0, 0, 255, 12},
      {"007", 0, 0, 255, 7},
      {"255", 0, 0, 255, 255},
      {"256", 0, 0, 255, kNone},
      {"-1", 0, 0, 255, kNone},
      {"+5", 0, 0, 255, 5},
      {"1_0", 0, 0, 255, 10},
      {"0x10", 0, 0, 255, kNone},
      {"5.0", 0, 0, 255, kNone},
      {"abc", 0, 0, 255, kNone},
      {"_1", 0, 0, 255, kNone},
      {"", 300, 0, 255, kNone},  // the default passes the same bounds
      {"", -4, -10, 10, -4},
      {"99999999999999999999999", 0, 0, kMax, kMax},
      {"99999999999999999999999", 0, 0, 255, kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_int_field(QString::fromUtf8(c.text), c.default_value, c.min_value, c.max_value), c.value)
        << c.text;
  }
}

// Unreadable text gives 1000 and readable numbers are clamped to 100 to 30000, so the caller needs
// no error path. Oversized numbers keep their sign on the way: 24 nines end at 30000, the same
// with a minus at 100.
TEST(SendInput, SendTimeOutIsClampedAndNeverFails) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"", 1000},
      {"abc", 1000},
      {"1.5", 1000},
      {"0x3E8", 1000},
      {" 2500 ", 2500},
      {"50", 100},
      {"-5", 100},
      {"99", 100},
      {"100", 100},
      {"99999", 30000},
      {"30000", 30000},
      {"30001", 30000},
      {"0150", 150},
      {"1_500", 1500},
      {"999999999999999999999999", 30000},
      {"-999999999999999999999999", 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timeout_from_text(QString::fromUtf8(c.text)), c.value) << c.text;
  }
}

// A field read: the value, or the refusal text.
struct Expect {
  const char* text;
  std::optional<int64_t> value;
  // Stays empty for a successful read; QString treats null and empty as equal, so {} in the tables
  // matches.
  QString error;
};

// Takes the reader as a function pointer, so fields with the same signature share one loop. Value
// and message are both compared, which catches a refusal that still carries a number or a success
// that carries a text.
void expect_reads(FieldRead (*read)(const QString&), const std::vector<Expect>& cases) {
  for (const auto& c : cases) {
    const FieldRead r = read(QString::fromUtf8(c.text));
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
  }
}

// Empty and 0 both become 1, the shortest delay. The sign is judged before the size: a huge
// negative number gets the negative text and a huge positive one the invalid text. The upper end
// is the largest 32-bit int.
TEST(SendInput, ScanDelay) {
  expect_reads(scan_delay_from_text, {
                                         {"", 1, {}},
                                         {"0", 1, {}},
                                         {" 50 ", 50, {}},
                                         {"007", 7, {}},
                                         {"2147483647", 2147483647, {}},
                                         {"2147483648", kNone, INVALID_SCAN_DELAY_TEXT},
                                         {"99999999999999999999999", kNone, INVALID_SCAN_DELAY_TEXT},
                                         {"-1", kNone, NEGATIVE_SCAN_DELAY_TEXT},
                                         {"-99999999999999999999999", kNone, NEGATIVE_SCAN_DELAY_TEXT},
                                         {"abc", kNone, INVALID_SCAN_DELAY_TEXT},
                                         {"0x10", kNone, INVALID_SCAN_DELAY_TEXT},
                                         {"1.5", kNone, INVALID_SCAN_DELAY_TEXT},
                                     });
}

// Zero is refused here, while the scan delay raises it to 1. The upper limit follows from the
// conversion to milliseconds: 2147483 * 1000 = 2147483000 fits a 32-bit int, 2147484000 doesn't.
TEST(SendInput, CollectionDuration) {
  expect_reads(collect_seconds_from_text,
               {
                   {"", 5, {}},
                   {" 3 ", 3, {}},
                   {"0", kNone, NONPOSITIVE_DURATION_TEXT},
                   {"-3", kNone, NONPOSITIVE_DURATION_TEXT},
                   {"2.5", kNone, INVALID_DURATION_TEXT},
                   {"abc", kNone, INVALID_DURATION_TEXT},
                   // Its milliseconds must fit a timer: 2147483 s does, one more not.
                   {"2147483", 2147483, {}},
                   {"2147484", kNone, INVALID_DURATION_TEXT},
                   {"99999999999999999999999", kNone, INVALID_DURATION_TEXT},
               });
}

// Two refusals are kept apart: a decimal number outside 1 to 255 is out of range, and text that
// isn't decimal is invalid. Twenty-three nines still count as a number and get the range text.
TEST(SendInput, IncrementStep) {
  expect_reads(data_inc_step_from_text, {
                                            {"", 1, {}},
                                            {"16", 16, {}},
                                            {"255", 255, {}},
                                            {"0", kNone, STEP_OUT_OF_RANGE_TEXT},
                                            {"256", kNone, STEP_OUT_OF_RANGE_TEXT},
                                            {"-1", kNone, STEP_OUT_OF_RANGE_TEXT},
                                            {"99999999999999999999999", kNone, STEP_OUT_OF_RANGE_TEXT},
                                            {"0x10", kNone, INVALID_STEP_TEXT},
                                            {"abc", kNone, INVALID_STEP_TEXT},
                                        });
}

// Hex without a prefix, so "100" is 256 and out of range. Blanks around the digits are dropped, a
// blank between them is invalid, and an empty editor counts as 0.
TEST(SendInput, DataByteEditor) {
  expect_reads(editor_byte_from_text, {
                                          {"", 0, {}},
                                          {"  ", 0, {}},
                                          {"A", 10, {}},
                                          {" A", 10, {}},
                                          {"0A", 10, {}},
                                          {"ff", 255, {}},
                                          {"0xFF", 255, {}},
                                          {"100", kNone, BYTE_OUT_OF_RANGE_TEXT},
                                          {"-1", kNone, BYTE_OUT_OF_RANGE_TEXT},
                                          {"FFFFFFFFFFFFFFFFFFFFFF", kNone, BYTE_OUT_OF_RANGE_TEXT},
                                          {"ZZ", kNone, INVALID_BYTE_TEXT},
                                          {"0x", kNone, INVALID_BYTE_TEXT},
                                          {"0 A", kNone, INVALID_BYTE_TEXT},
                                      });
}

// An unreadable cell counts as 0 and so becomes 1. At the 64-bit maximum the result stays there,
// since adding one would overflow.
TEST(SendInput, CountCellPlusOne) {
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {
      {"7", 8}, {"", 1}, {"abc", 1}, {"0x10", 1}, {" 3 ", 4}, {"-2", -1}, {"99999999999999999999999", kMax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_count_from_text(QString::fromUtf8(c.text)), c.value) << c.text;
  }
}

// The frames a sweep sends from `first`, until it finishes or `limit` frames.
QStringList sweep(const char* first, std::vector<int> indices, int step, bool all_at_once, int limit) {
  QByteArray data = QByteArray::fromHex(first);
  QStringList frames;
  // The start bytes are recorded before the first increment, so the list holds what a sender would
  // put on the bus, first frame included.
  do {
    frames << QString::fromLatin1(data.toHex(' ').toUpper());
  } while (frames.size() < limit && increment_selected_bytes(data, indices, step, all_at_once));
  return frames;
}

TEST(ByteSweep, CounterEndsAfterItsTopValue) {
  const QStringList from_00 = sweep("00", {0}, 1, false, 1000);
  EXPECT_EQ(from_00.size(), 256);
  EXPECT_EQ(from_00.last(), "FF");
  const QStringList from_80 = sweep("80", {0}, 1, false, 1000);
  EXPECT_EQ(from_80.size(), 128);
  EXPECT_EQ(from_80.first(), "80");
  // A false result doesn't mean untouched bytes: the counter has already wrapped to 00 when it
  // reports the end, so a caller must not send the data after false.
  QByteArray left = QByteArray::fromHex("FF");
  EXPECT_FALSE(increment_selected_bytes(left, {0}, 1, false));
  EXPECT_EQ(left, QByteArray::fromHex("00")) << "left wrapped, never sent";
  const QStringList by_16 = sweep("00", {0}, 16, false, 1000);
  EXPECT_EQ(by_16.size(), 16);
  EXPECT_EQ(by_16.last(), "F0");
  // 0xFF is 85 * 3, so the start value and 85 steps make 86 frames.
  const QStringList by_3 = sweep("00", {0}, 3, false, 1000);
  EXPECT_EQ(by_3.size(), 86);
  EXPECT_EQ(by_3.last(), "FF");
}

// The chosen bytes form a counter with the first index as the lowest place. On overflow a byte
// keeps its low eight bits and the step itself, not 1, is added to the next: F0 + 10 leaves 00 and
// puts 10 into the second byte.
TEST(ByteSweep, CounterCarriesTheStepIntoTheNextChosenByte) {
  EXPECT_EQ(sweep("FE00", {0, 1}, 1, false, 4), (QStringList{"FE 00", "FF 00", "00 01", "01 01"}));
  const QStringList two = sweep("FE00", {0, 1}, 1, false, 100000);
  EXPECT_EQ(two.last(), "FF FF");
  // Two frames finish the first byte from FE, then the second byte takes 255 further values with
  // 256 frames apiece.
  EXPECT_EQ(two.size(), 2 + 255 * 256);
  EXPECT_EQ(sweep("F000", {0, 1}, 16, false, 3), (QStringList{"F0 00", "00 10", "10 10"}));
  EXPECT_EQ(sweep("F000", {0, 1}, 16, false, 1000).last(), "F0 F0");
  // FF + 3 is 0x102, so 02 stays and 3 goes into the next byte.
  EXPECT_EQ(sweep("FF00", {0, 1}, 3, false, 2), (QStringList{"FF 00", "02 03"}));
  // Bytes between chosen ones stay.
  EXPECT_EQ(sweep("FF7700", {0, 2}, 1, false, 2), (QStringList{"FF 77 00", "00 77 01"}));
}

// Here the chosen bytes advance side by side with no carry between them: FE + 5 wraps to 03 while
// the other goes from 00 to 05. Byte 1 isn't chosen and stays 11.
TEST(ByteSweep, AllAtOnceWrapsAndNeverEnds) {
  EXPECT_EQ(sweep("FE1100", {0, 2}, 5, true, 4),
            (QStringList{"FE 11 00", "03 11 05", "08 11 0A", "0D 11 0F"}));
  // 600 frames are more than the 256 values of a byte, so it was the limit that ended the list.
  EXPECT_EQ(sweep("FF", {0}, 1, true, 600).size(), 600);
  QByteArray data = QByteArray::fromHex("01");
  // A step of 0 would repeat one frame forever, so it reports the end and leaves the bytes as they
  // are.
  EXPECT_FALSE(increment_selected_bytes(data, {0}, 0, true));
  EXPECT_EQ(data, QByteArray::fromHex("01"));
}

}  // namespace
}  // namespace tarkvel
