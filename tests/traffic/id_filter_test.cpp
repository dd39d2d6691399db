/*
 * Checks how filter text becomes a set of CAN identifiers and how that set decides which rows are
 * hidden. Single tokens are tested first, then the whole grammar with its merged ranges, then the
 * two filter modes, and last the range edges. Most checks are tables of input and expected result,
 * so a new case is one more entry.
 */
#include <gtest/gtest.h>

#include "traffic/id_filter.h"

namespace tarkvel {
namespace {

using Ranges = std::vector<IdSet::Range>;

TEST(IdFilter, TokensReadAsHexUnlessSigned) {
  // A sign switches the token to decimal: "10" is 0x10, or 16, while "+10" is ten, and "+1A" fails
  // because A is no decimal digit. An empty result means unreadable, which differs from a value of
  // zero.
  const std::vector<std::pair<QString, std::optional<int64_t>>> cases = {
      {"7E8", 0x7E8},         {" 0x7e8 ", 0x7E8},    {"0X1F", 0x1F},        {"100", 0x100},
      {"10", 0x10},           {"+10", 10},           {"-12", -12},          {"abc", 0xABC},
      {"", std::nullopt},     {"  ", std::nullopt},  {"0x", std::nullopt},  {"0xG1", std::nullopt},
      {"7E0h", std::nullopt}, {"ID7", std::nullopt}, {"+1A", std::nullopt}, {"+", std::nullopt},
  };
  for (const auto& [token, value] : cases) {
    EXPECT_EQ(parse_can_id_token(token), value) << token.toStdString();
  }
}

TEST(IdFilter, GrammarNamesSetsOfRanges) {
  // Unreadable or reversed parts add nothing and do not spoil the rest. Spaces separate tokens, so
  // "7E0 - 7E8" is two single identifiers around a stray dash, not a range. In the merging case
  // 100-1FF and 180-2FF overlap to 100-2FF, and 300 touches its end, giving 100-300.
  const std::vector<std::pair<QString, Ranges>> cases = {
      {"7E0, 7E8", {{0x7E0, 0x7E0}, {0x7E8, 0x7E8}}},
      {"7e0;7E8", {{0x7E0, 0x7E0}, {0x7E8, 0x7E8}}},
      {"0x7E0 0x7e8", {{0x7E0, 0x7E0}, {0x7E8, 0x7E8}}},
      {" ,;7E8;; 7E8 ,", {{0x7E8, 0x7E8}}},
      {"700-70F", {{0x700, 0x70F}}},
      {"70F-700", {}},
      {"700-", {}},
      {"-700", {}},
      {"7E0-7E5-7EA", {}},
      {"7E0 - 7E8", {{0x7E0, 0x7E0}, {0x7E8, 0x7E8}}},
      {"+10", {{10, 10}}},
      {"10", {{0x10, 0x10}}},
      {"ZZZ", {}},
      {"", {}},
      // Overlapping and touching ranges merge; the set stays a few entries.
      {"100-1FF 180-2FF 300 7E8", {{0x100, 0x300}, {0x7E8, 0x7E8}}},
      {"0-1FFFFFFF", {{0, 0x1FFFFFFF}}},
      {"0x0-0x1FFFFFFF 5", {{0, 0x1FFFFFFF}}},
  };
  for (const auto& [text, ranges] : cases) {
    EXPECT_EQ(parse_filter_ids(text).ranges(), ranges) << text.toStdString();
  }
}

TEST(IdFilter, HideAndOnlyModes) {
  const IdSet set = parse_filter_ids("7E0-7E8 18DAF110");
  const IdSet empty;
  struct Case {
    const IdSet* ids;
    bool only;
    QString id_text;
    bool hidden;
  };
  // Text that is no identifier, such as dashes or an empty string, stays visible in both modes. An
  // empty set hides nothing in hide mode, but in only mode it hides every readable identifier.
  const std::vector<Case> cases = {
      {&set, false, "7E4", true},       {&set, false, "7E9", false}, {&set, false, "18DAF110", true},
      {&set, false, "--------", false}, {&set, true, "7E4", false},  {&set, true, "7E9", true},
      {&set, true, "--------", false},  {&set, true, "", false},     {&empty, false, "7E8", false},
      {&empty, true, "7E8", true},      {&empty, true, "", false},   {&empty, true, "xyz", false},
      {&set, true, "0x7E0", false},     {&set, false, "-5", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_filtered_id(*c.ids, c.only, c.id_text), c.hidden)
        << c.id_text.toStdString() << (c.only ? " only" : " hide");
  }
  EXPECT_TRUE(is_filtered_value(set, false, 0x7E0));
  EXPECT_FALSE(is_filtered_value(empty, false, 0x7E0));
  EXPECT_TRUE(is_filtered_value(empty, true, 0));
}

TEST(IdFilter, WideRangesAreTestedAtTheirEdges) {
  const IdSet all = parse_filter_ids("0-1FFFFFFF");
  EXPECT_TRUE(all.contains(0));
  EXPECT_TRUE(all.contains(0x1FFFFFFF));
  EXPECT_FALSE(all.contains(0x20000000));
  EXPECT_FALSE(all.contains(-1));
  const IdSet gaps = parse_filter_ids("10-1F 30-3F");
  // Both ends of a range belong to it: 10 and 1F are inside, while F and 20, one step beyond, are
  // not.
  for (const auto& [value, inside] : std::vector<std::pair<int64_t, bool>>{{0xF, false},
                                                                           {0x10, true},
                                                                           {0x1F, true},
                                                                           {0x20, false},
                                                                           {0x2F, false},
                                                                           {0x30, true},
                                                                           {0x40, false}}) {
    EXPECT_EQ(gaps.contains(value), inside) << value;
  }
  // A number beyond 64 bits stays in the set and matches no identifier.
  const IdSet huge = parse_filter_ids("FFFFFFFFFFFFFFFFFFFFFF");
  EXPECT_FALSE(huge.empty());
  EXPECT_FALSE(huge.contains(0x1FFFFFFF));
}

}  // namespace
}  // namespace tarkvel
