/*
 * Checks the app's constant tables and small records: UDS name lookups, the shape of the update
 * address, the records' defaults and read-only members, and the label colour themes. The tests
 * share no state. Table sizes are pinned, so adding or removing an entry needs a matching edit
 * here.
 */
#include "app/constants.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "app/records.h"
#include "app/theme_label_colors.h"

namespace tarkvel {
namespace {

TEST(Constants, UdsTablesFindTheirCodesOnly) {
  EXPECT_EQ(lookup_code_name(UDS_SERVICE_NAMES, 0x3E), QString("Tester Present"));
  EXPECT_EQ(lookup_code_name(UDS_SERVICE_NAMES, 0x10), QString("Диагностическая сессия"));
  EXPECT_EQ(lookup_code_name(UDS_NRC_NAMES, 0x78), QString("Ответ ожидается"));
  // A code without an entry gives nullopt, not an empty name.
  EXPECT_EQ(lookup_code_name(UDS_SERVICE_NAMES, 0x23), std::nullopt);
  EXPECT_EQ(lookup_code_name(UDS_NRC_NAMES, 0x22), std::nullopt);
  EXPECT_EQ(UDS_SERVICE_NAMES.size(), 9u);
  EXPECT_EQ(UDS_NRC_NAMES.size(), 10u);
}

TEST(Constants, UpdateAddressIsEmptyWithoutABuildHost) {
  // The default build names no host, so the update check fetches nothing.
  EXPECT_TRUE(UPDATE_INFO_URL.isEmpty() || UPDATE_INFO_URL.startsWith("https://"));
  EXPECT_TRUE(UPDATE_INFO_URL.isEmpty() || UPDATE_INFO_URL.endsWith("/Tarkv2.json"));
}

TEST(Records, DefaultsAndImmutability) {
  // next_seq is left out of the initialiser, so the check below reads its default.
  const IsoTpSession session{12, {0x62, 0xF1}};
  EXPECT_EQ(session.next_seq, 1);

  // Priority is 0x18 >> 2 = 6; PF 0xFE is at least 240, hence PDU2, with PS 0xF1 as the low byte
  // of PGN 0xFEF1.
  const J1939CanIdInfo info{0x18FEF100, 6, 0, 0, 0xFE, 0xF1, 0x00, 0xFEF1, "PDU2"};
  EXPECT_FALSE(info.da.has_value());
  EXPECT_FALSE(info.ge.has_value());
  static_assert(!std::is_assignable_v<decltype((info.can_id))&, uint32_t>);
  static_assert(!std::is_assignable_v<J1939CanIdInfo&, const J1939CanIdInfo&>);
}

TEST(ThemeLabelColors, UnknownKeysFallBackToClassic) {
  ASSERT_EQ(THEME_LABEL_COLORS.size(), 3u);
  EXPECT_EQ(THEME_LABEL_COLORS[0].first, "classic");
  EXPECT_EQ(THEME_LABEL_COLORS[1].first, "dark");
  EXPECT_EQ(THEME_LABEL_COLORS[2].first, "light");
  EXPECT_EQ(theme_label_colors("dark").replay_paused, "color: #ff8c00; font-weight: 700;");
  EXPECT_EQ(theme_label_colors("light").recording_on, "color: #cc1a2e; font-weight: 700;");
  for (const QString key : {"", "Dark", "solarized"}) {
    // Comparing addresses proves that the fallback returns the table's own classic entry, not an
    // equal copy. "Dark" shows that keys are case-sensitive.
    EXPECT_EQ(&theme_label_colors(key), &THEME_LABEL_COLORS[0].second) << key.toStdString();
  }
  EXPECT_EQ(theme_label_colors("nope").recording_off, "color: #666; font-weight: bold;");
}

}  // namespace
}  // namespace tarkvel
