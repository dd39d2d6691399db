#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "adapter/bridge_logic.h"

namespace tarkvel {
namespace {

TEST(BridgeTargets, FollowPinModeBridgeModeAndOpenChannels) {
  const std::optional<uint16_t> k614 = J2534_PIN_CAN_06_14;
  const std::optional<uint16_t> k311 = J2534_PIN_CAN_03_11;
  using Targets = std::vector<uint16_t>;
  const struct {
    const char* pin_mode;
    const char* bridge_mode;
    std::size_t open;
    std::optional<uint16_t> source;
    Targets targets;
  } cases[] = {
      {J2534_PIN_MODE_BOTH, J2534_BRIDGE_06_TO_03, 2, k614, {J2534_PIN_CAN_03_11}},
      {J2534_PIN_MODE_BOTH, J2534_BRIDGE_06_TO_03, 2, k311, {}},
      {J2534_PIN_MODE_BOTH, J2534_BRIDGE_03_TO_06, 2, k311, {J2534_PIN_CAN_06_14}},
      {J2534_PIN_MODE_BOTH, J2534_BRIDGE_03_TO_06, 2, k614, {}},
      {J2534_PIN_MODE_BOTH, J2534_BRIDGE_BOTH, 2, k614, {J2534_PIN_CAN_03_11}},
      {J2534_PIN_MODE_BOTH, J2534_BRIDGE_BOTH, 2, k311, {J2534_PIN_CAN_06_14}},
      {J2534_PIN_MODE_BOTH, J2534_BRIDGE_OFF, 2, k614, {}},
      {J2534_PIN_MODE_BOTH, "", 2, k614, {}},
      {J2534_PIN_MODE_BOTH, J2534_BRIDGE_BOTH, 1, k614, {}},
      {J2534_PIN_MODE_06_14, J2534_BRIDGE_BOTH, 2, k614, {}},
      {J2534_PIN_MODE_BOTH, J2534_BRIDGE_BOTH, 2, J2534_PIN_SW_CAN_01, {}},
      {J2534_PIN_MODE_BOTH, J2534_BRIDGE_BOTH, 2, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        bridge_targets(QString::fromLatin1(c.pin_mode), QString::fromLatin1(c.bridge_mode), c.open, c.source),
        c.targets)
        << c.pin_mode << " " << c.bridge_mode << " open=" << c.open << " source=" << c.source.value_or(0);
  }
}

const QByteArray kData = QByteArray::fromHex("0102");

TEST(BridgeEchoMemory, EntryHidesOneEchoUpToTheWindowEdge) {
  const struct {
    int64_t age_ms;
    bool echo;
  } cases[] = {{0, true}, {249, true}, {250, true}, {251, false}, {10000, false}};
  for (const auto& c : cases) {
    std::deque<BridgeRecentTx> recent;
    remember_bridge_write(recent, 1000, 250, 0x123, kData);
    EXPECT_EQ(consume_bridge_echo(recent, 1000 + c.age_ms, 250, 0x123, kData), c.echo) << c.age_ms;
    EXPECT_TRUE(recent.empty()) << "used up or pruned at " << c.age_ms;
  }
}

TEST(BridgeEchoMemory, MatchesIdentifierAndBytesAndCountsEachWrite) {
  std::deque<BridgeRecentTx> recent;
  remember_bridge_write(recent, 0, 250, 0x123, kData);
  remember_bridge_write(recent, 10, 250, 0x123, kData);
  EXPECT_FALSE(consume_bridge_echo(recent, 20, 250, 0x123, QByteArray::fromHex("0103")));
  EXPECT_FALSE(consume_bridge_echo(recent, 20, 250, 0x123, QByteArray::fromHex("010200")));
  EXPECT_FALSE(consume_bridge_echo(recent, 20, 250, 0x124, kData));
  // Two writes hide two receptions; the third is a new frame.
  EXPECT_TRUE(consume_bridge_echo(recent, 20, 250, 0x123, kData));
  EXPECT_TRUE(consume_bridge_echo(recent, 20, 250, 0x123, kData));
  EXPECT_FALSE(consume_bridge_echo(recent, 20, 250, 0x123, kData));
}

TEST(BridgeEchoMemory, RememberPrunesOldEntriesFirst) {
  std::deque<BridgeRecentTx> recent;
  remember_bridge_write(recent, 0, 250, 0x1, kData);
  remember_bridge_write(recent, 200, 250, 0x2, kData);
  remember_bridge_write(recent, 300, 250, 0x3, kData);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent.front().can_id, 0x2u);
  EXPECT_EQ(recent.back().time_ms, 300);
  prune_bridge_recent(recent, 451, 250);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent.front().can_id, 0x3u);
}

TEST(BridgeBackoff, LastsItsDurationAndOnlyForKnownTargets) {
  InsertionOrderedMap<uint16_t, int64_t> until;
  until.insert_or_assign(J2534_PIN_CAN_06_14, 0);
  until.insert_or_assign(J2534_PIN_CAN_03_11, 0);
  // Both start at 0: a clock reading 0 or more is never backed off.
  EXPECT_FALSE(bridge_backoff_active(until, J2534_PIN_CAN_03_11, 0));

  set_bridge_backoff(until, J2534_PIN_CAN_03_11, 1000, 250);
  EXPECT_TRUE(bridge_backoff_active(until, J2534_PIN_CAN_03_11, 1000));
  EXPECT_TRUE(bridge_backoff_active(until, J2534_PIN_CAN_03_11, 1249));
  EXPECT_FALSE(bridge_backoff_active(until, J2534_PIN_CAN_03_11, 1250));
  EXPECT_FALSE(bridge_backoff_active(until, J2534_PIN_CAN_06_14, 1000));

  // A later back-off replaces the end; a negative duration counts as 0.
  set_bridge_backoff(until, J2534_PIN_CAN_03_11, 1100, -5);
  EXPECT_FALSE(bridge_backoff_active(until, J2534_PIN_CAN_03_11, 1100));

  set_bridge_backoff(until, J2534_PIN_SW_CAN_01, 0, 250);
  set_bridge_backoff(until, std::nullopt, 0, 250);
  EXPECT_EQ(until.size(), 2u);
  EXPECT_FALSE(bridge_backoff_active(until, J2534_PIN_SW_CAN_01, 10));
  EXPECT_FALSE(bridge_backoff_active(until, std::nullopt, 10));
}

TEST(BridgeTickBudget, WholeMillisecondsLeftUntilTheLeastTimeOut) {
  struct Case {
    int64_t used_us;
    std::optional<int64_t> left_ms;
  };
  // A budget of 4 ms and a least time-out of 2 ms.
  for (const Case& c : {Case{0, 4}, Case{999, 3}, Case{1000, 3}, Case{2000, 2}, Case{2001, std::nullopt},
                        Case{4000, std::nullopt}, Case{90000, std::nullopt}, Case{-500, 4}}) {
    EXPECT_EQ(bridge_tick_time_left_ms(c.used_us, 4, 2), c.left_ms) << c.used_us;
  }
}

TEST(LogRateLimit, FirstLineAlwaysThenOncePerInterval) {
  using Key = std::tuple<uint16_t, uint16_t, QString>;
  std::map<Key, int64_t> last;
  const Key full{J2534_PIN_CAN_06_14, J2534_PIN_CAN_03_11, QStringLiteral("очередь переполнена")};
  const Key timeout{J2534_PIN_CAN_06_14, J2534_PIN_CAN_03_11, QStringLiteral("ТАЙМАУТ")};
  const Key other_pair{J2534_PIN_CAN_03_11, J2534_PIN_CAN_06_14, QStringLiteral("очередь переполнена")};
  // A clock that reads 0 still logs a key never logged before.
  EXPECT_TRUE(log_rate_allows(last, full, 0, 500));
  EXPECT_FALSE(log_rate_allows(last, full, 499, 500));
  EXPECT_TRUE(log_rate_allows(last, timeout, 499, 500));
  EXPECT_TRUE(log_rate_allows(last, other_pair, 499, 500));
  EXPECT_TRUE(log_rate_allows(last, full, 500, 500));
  // Suppressed lines do not move the time of the last one.
  EXPECT_FALSE(log_rate_allows(last, full, 999, 500));
  EXPECT_TRUE(log_rate_allows(last, full, 1000, 500));
}

TEST(BridgeItemMsg, CarriesIdentifierBigEndianThenPayload) {
  BridgeItem item;
  item.protocol_id = J2534_PROTOCOL_MOXTREL_CAN_PS;
  item.flags = J2534_CAN_29BIT_ID;
  item.can_id = 0x123;
  item.payload = kData;
  const PASSTHRU_MSG msg = bridge_item_msg(item);
  EXPECT_EQ(msg.ProtocolID, J2534_PROTOCOL_MOXTREL_CAN_PS);
  EXPECT_EQ(msg.TxFlags, J2534_CAN_29BIT_ID);
  EXPECT_EQ(msg.RxStatus, 0u);
  EXPECT_EQ(msg.Timestamp, 0u);
  EXPECT_EQ(msg.ExtraDataIndex, 0u);
  ASSERT_EQ(msg.DataSize, 6u);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(msg.Data), 7), QByteArray::fromHex("00000123010200"));

  item.can_id = 0x18FEF100;
  item.payload.clear();
  const PASSTHRU_MSG empty = bridge_item_msg(item);
  EXPECT_EQ(empty.DataSize, 4u);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(empty.Data), 4), QByteArray::fromHex("18FEF100"));
}

TEST(BridgeErrorText, NamesBothPins) {
  EXPECT_EQ(bridge_error_text(J2534_PIN_CAN_06_14, J2534_PIN_CAN_03_11, QStringLiteral("ТАЙМАУТ")),
            QStringLiteral("Bridge 6/14 -> 3/11 ошибка: ТАЙМАУТ"));
  EXPECT_EQ(bridge_error_text(std::nullopt, J2534_PIN_SW_CAN_01, QStringLiteral("x")),
            QStringLiteral("Bridge CAN -> 1 ошибка: x"));
}

}  // namespace
}  // namespace tarkvel
