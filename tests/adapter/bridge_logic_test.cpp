/*
 * Checks the decisions made when a CAN frame from one channel is passed on to another: where it
 * goes, how it is packed for the driver, how much of a write was accepted and whether a frame read
 * back is only the echo of that write. Times are passed in as plain numbers, so the edges of the
 * echo window and of the log interval are tested exactly, without sleeping. Echo and log state
 * lives in containers owned by each test and handed to the calls, so calls within a test depend on
 * their order while the tests stay independent.
 */
#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "adapter/bridge_logic.h"

namespace tarkvel {
namespace {

// A target exists only when the pin mode is both, two channels are open and the bridge mode allows
// that direction. With 06_TO_03 a frame from 6/14 goes to 3/11, while one from 3/11 goes nowhere.
// An empty mode acts like off, and a missing source gives no target.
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

// The window includes its far edge: a write at 1000 with a window of 250 still matches at 1250 and
// no longer at 1251.
TEST(BridgeEchoMemory, EntryPairsWithOneEchoUpToTheWindowEdge) {
  const struct {
    int64_t age_ms;
    bool echo;
  } cases[] = {{0, true}, {249, true}, {250, true}, {251, false}, {5000, false}};
  for (const auto& c : cases) {
    std::deque<BridgeRecentTx> recent;
    remember_bridge_write(recent, 1000, 250, 0x123, kData, 1000);
    EXPECT_EQ(consume_bridge_echo(recent, 1000 + c.age_ms, 250, 0x123, kData, 1000 + c.age_ms), c.echo)
        << c.age_ms;
    // Empty in both outcomes: a match removes the entry it used, and a lookup past the window
    // drops the stale entry even though it returns false.
    EXPECT_TRUE(recent.empty()) << c.age_ms << ": used up or gone";
  }
}

// A changed byte, an extra trailing zero and a neighbouring identifier all miss, and a miss uses
// up nothing. Equal writes are kept as two entries rather than merged.
TEST(BridgeEchoMemory, MatchesIdentifierAndBytesAndCountsEachWrite) {
  std::deque<BridgeRecentTx> recent;
  remember_bridge_write(recent, 0, 250, 0x123, kData, 0);
  remember_bridge_write(recent, 10, 250, 0x123, kData, 10);
  EXPECT_FALSE(consume_bridge_echo(recent, 20, 250, 0x123, QByteArray::fromHex("0103"), 20));
  EXPECT_FALSE(consume_bridge_echo(recent, 20, 250, 0x123, QByteArray::fromHex("010200"), 20));
  EXPECT_FALSE(consume_bridge_echo(recent, 20, 250, 0x124, kData, 20));
  // Two writes, two echoes; the third frame is another node's.
  EXPECT_TRUE(consume_bridge_echo(recent, 20, 250, 0x123, kData, 20));
  EXPECT_TRUE(consume_bridge_echo(recent, 20, 250, 0x123, kData, 20));
  EXPECT_FALSE(consume_bridge_echo(recent, 20, 250, 0x123, kData, 20));
}

// The last argument is when the frame was read, the second when it is handled. The read time is
// what is held against the write, and an equal time counts as an echo.
TEST(BridgeEchoMemory, OnlyAFrameReadAfterTheWriteReturnedIsItsEcho) {
  std::deque<BridgeRecentTx> recent;
  // Written at 100; a frame read at 99 and handled later came from the bus before.
  remember_bridge_write(recent, 100, 250, 0x123, kData, 100);
  EXPECT_FALSE(consume_bridge_echo(recent, 120, 250, 0x123, kData, 99));
  // The early frame must leave the entry in place for the real echo that follows.
  EXPECT_EQ(recent.size(), 1u);
  EXPECT_TRUE(consume_bridge_echo(recent, 120, 250, 0x123, kData, 100));
}

TEST(BridgeEchoMemory, IsBoundedByTimeAndByCountWhateverEchoesCome) {
  std::deque<BridgeRecentTx> recent;
  remember_bridge_write(recent, 0, 250, 0x1, kData, 0);
  remember_bridge_write(recent, 200, 250, 0x2, kData, 200);
  // Remembering also prunes: at 300 the write made at 200 is only 100 old and stays.
  remember_bridge_write(recent, 300, 250, 0x3, kData, 300);
  ASSERT_EQ(recent.size(), 2u) << "the write at 0 is 300 ms old";
  // Echoes that keep coming extend no other entry's time.
  EXPECT_TRUE(consume_bridge_echo(recent, 440, 250, 0x2, kData, 440));
  // 0x3 was written at 300, so 551 is one past the last time at which it could match, 550.
  EXPECT_FALSE(consume_bridge_echo(recent, 551, 250, 0x3, kData, 551));
  EXPECT_TRUE(recent.empty());

  // All writes share one time, so only the count limit can remove entries here. Ten more than the
  // limit push out identifiers 0 to 9.
  for (std::size_t i = 0; i < BRIDGE_RECENT_MAX + 10; ++i) {
    remember_bridge_write(recent, 1000, 250, static_cast<uint32_t>(i), kData, 1000);
  }
  EXPECT_EQ(recent.size(), BRIDGE_RECENT_MAX);
  EXPECT_EQ(recent.front().can_id, 10u) << "the oldest went first";
}

TEST(BridgeWriteOutcome, TakesWhatTheDriverQueuedAndCountsTheRestAsRefused) {
  using E = J2534Error;
  const struct {
    uint32_t status;
    uint32_t count;
    std::size_t taken;
    std::size_t refused;
    bool failed;
  } cases[] = {
      {E::STATUS_NOERROR, 5, 5, 0, false},
      {E::ERR_BUFFER_FULL, 3, 3, 2, false},
      {E::ERR_BUFFER_FULL, 0, 0, 5, false},
      // Fewer taken than given without a status to say so: the rest is refused all the same.
      {E::STATUS_NOERROR, 2, 2, 3, false},
      // A count beyond what was given is no more than was given.
      {E::STATUS_NOERROR, 9, 5, 0, false},
      // A failure takes nothing, whatever the driver left in the count.
      {E::ERR_TIMEOUT, 5, 0, 0, true},
      {E::ERR_INVALID_MSG, 2, 0, 0, true},
      {E::ERR_FAILED, 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    // Each row offers 5 messages. A hard failure reports 0 refused as well as 0 taken, so the two
    // counts need not add up to 5 and failed has to be checked separately.
    const BridgeWriteOutcome out = bridge_write_outcome(c.status, c.count, 5);
    EXPECT_EQ(out.taken, c.taken) << c.status << " " << c.count;
    EXPECT_EQ(out.refused, c.refused) << c.status << " " << c.count;
    EXPECT_EQ(out.failed, c.failed) << c.status << " " << c.count;
  }
}

// The key joins both pins, in order, with the text, so another text or the reverse direction has
// its own timer.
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
  // Exactly one interval after the line allowed at 500. Had the refusal at 999 been stored, this
  // call would be refused too.
  EXPECT_TRUE(log_rate_allows(last, full, 1000, 500));
}

// The identifier takes the first four data bytes, so DataSize is the payload length plus 4: 6 for
// two bytes, 4 for an empty payload.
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
  // Seven bytes are compared although DataSize is 6, to check that the byte after the payload is
  // zero.
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(msg.Data), 7), QByteArray::fromHex("00000123010200"));

  // This identifier has a different value in each of its four bytes, so any swap in their order
  // would show.
  item.can_id = 0x18FEF100;
  item.payload.clear();
  const PASSTHRU_MSG empty = bridge_item_msg(item);
  EXPECT_EQ(empty.DataSize, 4u);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(empty.Data), 4), QByteArray::fromHex("18FEF100"));
}

TEST(BridgeErrorText, NamesBothPins) {
  EXPECT_EQ(bridge_error_text(J2534_PIN_CAN_06_14, J2534_PIN_CAN_03_11, QStringLiteral("ТАЙМАУТ")),
            QStringLiteral("Bridge 6/14 -> 3/11 ошибка: ТАЙМАУТ"));
  // A missing source pin falls back to the label CAN, so the text can still be built.
  EXPECT_EQ(bridge_error_text(std::nullopt, J2534_PIN_SW_CAN_01, QStringLiteral("x")),
            QStringLiteral("Bridge CAN -> 1 ошибка: x"));
}

}  // namespace
}  // namespace tarkvel
