#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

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
    EXPECT_TRUE(recent.empty()) << c.age_ms << ": used up or gone";
  }
}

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

TEST(BridgeEchoMemory, OnlyAFrameReadAfterTheWriteReturnedIsItsEcho) {
  std::deque<BridgeRecentTx> recent;
  // Written at 100; a frame read at 99 and handled later came from the bus before.
  remember_bridge_write(recent, 100, 250, 0x123, kData, 100);
  EXPECT_FALSE(consume_bridge_echo(recent, 120, 250, 0x123, kData, 99));
  EXPECT_EQ(recent.size(), 1u);
  EXPECT_TRUE(consume_bridge_echo(recent, 120, 250, 0x123, kData, 100));
}

TEST(BridgeEchoMemory, IsBoundedByTimeAndByCountWhateverEchoesCome) {
  std::deque<BridgeRecentTx> recent;
  remember_bridge_write(recent, 0, 250, 0x1, kData, 0);
  remember_bridge_write(recent, 200, 250, 0x2, kData, 200);
  remember_bridge_write(recent, 300, 250, 0x3, kData, 300);
  ASSERT_EQ(recent.size(), 2u) << "the write at 0 is 300 ms old";
  // Echoes that keep coming extend no other entry's time.
  EXPECT_TRUE(consume_bridge_echo(recent, 440, 250, 0x2, kData, 440));
  EXPECT_FALSE(consume_bridge_echo(recent, 551, 250, 0x3, kData, 551));
  EXPECT_TRUE(recent.empty());

  for (std::size_t i = 0; i < BRIDGE_RECENT_MAX + 10; ++i) {
    remember_bridge_write(recent, 1000, 250, static_cast<uint32_t>(i), kData, 1000);
  }
  EXPECT_EQ(recent.size(), BRIDGE_RECENT_MAX);
  EXPECT_EQ(recent.front().can_id, 10u) << "the oldest went first";
}

TEST(BridgeWriteOutcome, BelievesTheCountOnlyWhereTheDriverSetIt) {
  using E = J2534Error;
  const struct {
    uint32_t status;
    uint32_t count;  // of 5 given
    std::size_t taken;
    bool refused;
    bool may_hold;
    bool failed;
  } cases[] = {
      {E::STATUS_NOERROR, 5, 5, false, false, false},
      // Fewer taken than given without a status to say so: the rest is not written.
      {E::STATUS_NOERROR, 2, 2, false, false, false},
      // A count beyond what was given is no more than was given.
      {E::STATUS_NOERROR, 9, 5, false, false, false},
      {E::ERR_BUFFER_FULL, 3, 3, false, false, false},
      {E::ERR_BUFFER_FULL, 0, 0, false, false, false},
      // Full, with the count as it was given: nothing is known to be taken,
      // and the driver may hold some.
      {E::ERR_BUFFER_FULL, 5, 0, false, true, false},
      {E::ERR_BUFFER_FULL, 7, 0, false, true, false},
      // A time-out may leave them queued in the driver; the count says nothing.
      {E::ERR_TIMEOUT, 5, 0, false, true, true},
      {E::ERR_TIMEOUT, 2, 0, false, true, true},
      // A refused write may be a record's; the count says nothing.
      {E::ERR_INVALID_MSG, 2, 0, true, false, true},
      {E::ERR_MSG_PROTOCOL_ID, 5, 0, true, false, true},
      {E::ERR_FAILED, 0, 0, true, false, true},
      // The channel or the device itself: no record is to blame.
      {E::ERR_INVALID_CHANNEL_ID, 5, 0, false, false, true},
      {E::ERR_DEVICE_NOT_CONNECTED, 0, 0, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + std::to_string(c.count));
    const BridgeWriteOutcome out = bridge_write_outcome(c.status, c.count, 5);
    EXPECT_EQ(out.taken, c.taken);
    EXPECT_EQ(out.refused, c.refused);
    EXPECT_EQ(out.may_hold, c.may_hold);
    EXPECT_EQ(out.failed, c.failed);
  }
}

// A driver as the simulated one: every record of a write is checked before
// any is queued, so one record it refuses fails the whole write; it has room
// for `room` frames.
struct CheckingDriver {
  std::set<std::size_t> refused;
  std::size_t room = 1000;
  uint32_t status_when_full = J2534Error::ERR_BUFFER_FULL;
  std::vector<std::pair<std::size_t, std::size_t>> calls;

  BridgeWriteOutcome operator()(std::size_t from, std::size_t to) {
    calls.emplace_back(from, to);
    for (std::size_t i = from; i < to; ++i) {
      if (refused.count(i) > 0) {
        return bridge_write_outcome(J2534Error::ERR_INVALID_MSG, static_cast<uint32_t>(to - from), to - from);
      }
    }
    const std::size_t take = std::min(room, to - from);
    room -= take;
    return bridge_write_outcome(take < to - from ? status_when_full : J2534Error::STATUS_NOERROR,
                                static_cast<uint32_t>(take), to - from);
  }
};

std::vector<std::size_t> indices(std::size_t from, std::size_t to, std::set<std::size_t> without = {}) {
  std::vector<std::size_t> out;
  for (std::size_t i = from; i < to; ++i) {
    if (without.count(i) == 0) {
      out.push_back(i);
    }
  }
  return out;
}

TEST(BridgeBatch, OneCallNormallyAndARefusedRecordCostsOnlyItself) {
  CheckingDriver all_good;
  BridgeBatchResult r = write_bridge_batch(40, 32, std::ref(all_good));
  EXPECT_EQ(r.taken, indices(0, 40));
  EXPECT_EQ(r.not_written, 0u);
  EXPECT_EQ(all_good.calls.size(), 1u) << "one write per target and tick";

  // Refused records anywhere, alone or side by side: every other frame is
  // written, in its order, in a few calls.
  for (const std::set<std::size_t>& refused :
       std::vector<std::set<std::size_t>>{{0}, {39}, {17}, {3, 4}, {0, 20, 39}}) {
    CheckingDriver driver;
    driver.refused = refused;
    r = write_bridge_batch(40, 32, std::ref(driver));
    EXPECT_EQ(r.taken, indices(0, 40, refused));
    EXPECT_EQ(r.not_written, refused.size());
    EXPECT_LE(driver.calls.size(), 1 + 2 * 6 * refused.size());
  }
}

TEST(BridgeBatch, ATargetThatTakesNoMoreEndsTheTicksWriting) {
  // Room for 25: those are written, the rest is not, and no more calls go to it.
  CheckingDriver full;
  full.room = 25;
  BridgeBatchResult r = write_bridge_batch(40, 32, std::ref(full));
  EXPECT_EQ(r.taken, indices(0, 25));
  EXPECT_EQ(r.not_written, 15u);
  EXPECT_EQ(full.calls.size(), 1u);

  // The same behind a refused record: what came before it is written.
  CheckingDriver refused_then_full;
  refused_then_full.refused = {5};
  refused_then_full.room = 10;
  r = write_bridge_batch(40, 32, std::ref(refused_then_full));
  EXPECT_EQ(r.taken, indices(0, 11, {5}));
  EXPECT_EQ(r.not_written, 30u) << "the refused one and the 29 after the full write";

  // A time-out, or a fault, ends it too, though the driver may keep the frames.
  int calls = 0;
  r = write_bridge_batch(40, 32, [&calls](std::size_t from, std::size_t to) {
    ++calls;
    return bridge_write_outcome(J2534Error::ERR_TIMEOUT, static_cast<uint32_t>(to - from), to - from);
  });
  EXPECT_TRUE(r.taken.empty());
  EXPECT_EQ(r.not_written, 40u);
  EXPECT_EQ(calls, 1);
  // A failed channel is not tried frame by frame.
  calls = 0;
  r = write_bridge_batch(40, 32, [&calls](std::size_t, std::size_t) {
    ++calls;
    return bridge_write_outcome(J2534Error::ERR_DEVICE_NOT_CONNECTED, 0, 1);
  });
  EXPECT_EQ(r.not_written, 40u);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(write_bridge_batch(0, 32, std::ref(full)).taken.empty());
}

TEST(BridgeBatch, HalvingStopsAtItsLimitOfCallsAndCountsWhatItDidNotReach) {
  // A target that refuses every record: at most the limit of calls, and every
  // frame counted as not written.
  CheckingDriver refuses_all;
  refuses_all.refused = std::set<std::size_t>();
  for (std::size_t i = 0; i < 400; ++i) {
    refuses_all.refused.insert(i);
  }
  BridgeBatchResult r = write_bridge_batch(400, 32, std::ref(refuses_all));
  EXPECT_EQ(refuses_all.calls.size(), 32u);
  EXPECT_TRUE(r.taken.empty());
  EXPECT_EQ(r.not_written, 400u);

  // Many refused among good ones: what the calls reached is exact, the rest
  // is counted, never written out of order.
  CheckingDriver every_other;
  for (std::size_t i = 0; i < 64; i += 2) {
    every_other.refused.insert(i);
  }
  r = write_bridge_batch(64, 32, std::ref(every_other));
  EXPECT_EQ(every_other.calls.size(), 32u);
  EXPECT_EQ(r.taken.size() + r.not_written, 64u);
  EXPECT_TRUE(std::is_sorted(r.taken.begin(), r.taken.end()));
  for (const std::size_t i : r.taken) {
    EXPECT_EQ(i % 2, 1u);
  }
}

TEST(CanFrameBusBits, CountsStuffBitsAndTheGap) {
  // Identifier 0 without data: 34 zero bits up to the end of the CRC (the
  // CRC of zeros is zero), stuffed after every fifth, then 13 fixed bits of
  // the frame's end and the intermission, and the margin of 3.
  EXPECT_EQ(can_frame_bus_bits(0, false, QByteArray()), 34 + 6 + 13 + 3);
  // Bounds: no fewer than the unstuffed frame, no more than a stuff bit per
  // four bits after the first; an extended frame is 20 bits longer unstuffed.
  for (uint32_t id : {0x000u, 0x123u, 0x7FFu, 0x555u}) {
    for (const QByteArray& data :
         {QByteArray(), QByteArray::fromHex("00"), QByteArray::fromHex("0000000000000000"),
          QByteArray::fromHex("FFFFFFFFFFFFFFFF"), QByteArray::fromHex("0123456789ABCDEF")}) {
      const int n = static_cast<int>(data.size());
      const int standard = can_frame_bus_bits(id, false, data);
      EXPECT_GE(standard, 50 + 8 * n);
      EXPECT_LE(standard, 50 + 8 * n + (34 + 8 * n - 1) / 4);
      const int extended = can_frame_bus_bits(0x18DA0000u | id, true, data);
      EXPECT_GE(extended, 70 + 8 * n);
      EXPECT_LE(extended, 70 + 8 * n + (54 + 8 * n - 1) / 4);
    }
  }
  // A classic frame carries 8 bytes at most.
  EXPECT_EQ(can_frame_bus_bits(0x123, false, QByteArray(12, '\x55')),
            can_frame_bus_bits(0x123, false, QByteArray(8, '\x55')));
}

TEST(BridgeDriverQueue, DrainsAtTheBitRateAndLimitsWhatIsHanded) {
  // 125 kbit/s, frames of 1 ms: 125 bits each.
  BridgeDriverQueue q(125000);
  constexpr int64_t kFrame = 1000000;
  const std::vector<int64_t> frames(300, kFrame);
  int64_t now = 5000;
  EXPECT_EQ(q.waiting_ns(now), 0);
  // An empty driver takes frames until 100 ms of them wait.
  ASSERT_EQ(q.fitting(now, 100, frames), 100u);
  for (int i = 0; i < 100; ++i) {
    q.handed(now, kFrame);
  }
  EXPECT_EQ(q.waiting_ns(now), 100 * kFrame);
  EXPECT_EQ(q.waiting_frames(now), 100u);
  EXPECT_EQ(q.fitting(now, 100, frames), 0u);
  // 30 ms later the bus has sent 30 of them: room for 30 more.
  now += 30;
  EXPECT_EQ(q.waiting_ns(now), 70 * kFrame);
  EXPECT_EQ(q.waiting_frames(now), 70u);
  EXPECT_EQ(q.fitting(now, 100, frames), 30u);
  // A frame more than fits is never handed: the limit is reached, not passed
  // by more than the last frame.
  EXPECT_EQ(q.fitting(now, 100, std::vector<int64_t>(5, 40 * kFrame)), 1u);
  // Long after, all is sent; a clear empties it at once.
  now += 500;
  EXPECT_EQ(q.waiting_ns(now), 0);
  EXPECT_EQ(q.waiting_frames(now), 0u);
  // Frames the driver only may hold take their room but are not counted as
  // taken.
  q.handed(now, kFrame);
  q.handed(now, kFrame, false);
  EXPECT_EQ(q.waiting_ns(now), 2 * kFrame);
  EXPECT_EQ(q.waiting_frames(now), 1u);
  q.clear();
  EXPECT_EQ(q.waiting_ns(now), 0);
  EXPECT_EQ(q.waiting_frames(now), 0u);

  // Without a bit rate nothing is known, and nothing limited.
  BridgeDriverQueue unknown;
  EXPECT_EQ(unknown.frame_ns(0x123, false, QByteArray(8, 0)), 0);
  EXPECT_EQ(unknown.fitting(now, 100, frames), 300u);
  // A frame's bus time follows its bits.
  EXPECT_EQ(q.frame_ns(0, false, QByteArray()), 56 * 8000);
}

TEST(BridgeDriverQueue, OtherNodesTrafficWhileOursWaitsHoldsItBack) {
  BridgeDriverQueue q(125000);
  constexpr int64_t kFrame = 1000000;  // 1 ms
  const int64_t start = 5000;
  // Read while the driver held nothing of ours, and long enough ago to give no
  // share of the bus now: no delay.
  q.other_traffic(start - 300, 5 * kFrame);
  for (int i = 0; i < 50; ++i) {
    q.handed(start, kFrame);
  }
  q.other_traffic(start - 250, 5 * kFrame);
  EXPECT_EQ(q.waiting_ns(start), 50 * kFrame);
  // Frames of other nodes on the bus while ours waited, each told as it
  // ended: the bus sent that much less of ours, 35 ms are left; and with
  // their 5 ms in the last 200 ms, ours wait that much longer again.
  q.other_traffic(start + 10, kFrame);
  q.other_traffic(start + 20, 4 * kFrame);
  const double stretch = 1.0 / (1.0 - 5.0 / 200.0);
  EXPECT_NEAR(static_cast<double>(q.waiting_ns(start + 20)), 35 * kFrame * stretch, 1000.0);
  // Room for (100 - 35.9) / 1.026 ms of frames, the last one reaching past.
  EXPECT_EQ(q.fitting(start + 20, 100, std::vector<int64_t>(200, kFrame)), 63u);
  // Traffic after ours has all gone holds nothing back.
  q.other_traffic(start + 200, 5 * kFrame);
  EXPECT_EQ(q.waiting_ns(start + 260), 0);
  // A new run of frames starts afresh: what came between does not count.
  q.other_traffic(start + 450, kFrame);
  q.handed(start + 700, kFrame);
  EXPECT_EQ(q.waiting_ns(start + 700), kFrame);

  // A full bus of other nodes: nothing of ours goes, so nothing more is
  // handed; the 100 ms held count as ten times that, the most the estimate
  // stretches them.
  BridgeDriverQueue busy(125000);
  for (int i = 0; i < 100; ++i) {
    busy.handed(start, kFrame);
  }
  for (int64_t t = start + 1; t <= start + 1000; ++t) {
    busy.other_traffic(t, kFrame);
  }
  EXPECT_EQ(busy.waiting_ns(start + 1000), 1000 * kFrame);
  EXPECT_EQ(busy.waiting_frames(start + 1000), 100u);
  EXPECT_EQ(busy.fitting(start + 1000, 100, std::vector<int64_t>(10, kFrame)), 0u);
}

TEST(BridgeDriverQueue, OtherNodesGoOnWithTheirShareUntilTheirFramesAreReported) {
  // Other nodes take half the bus: a 1 ms frame every 2 ms.
  BridgeDriverQueue q(125000);
  constexpr int64_t kFrame = 1000000;
  const int64_t start = 5000;
  for (int64_t t = start - 200; t <= start; t += 2) {
    q.other_traffic(t, kFrame);
  }
  for (int i = 0; i < 50; ++i) {
    q.handed(start, kFrame);
  }
  for (int64_t t = start + 2; t <= start + 20; t += 2) {
    q.other_traffic(t, kFrame);
  }
  // Reported through 20 ms: 10 of theirs, and for the 20 ms since, taken to
  // have gone on at half the bus, 10 ms more; 30 ms of ours are left, and as
  // the others go on taking half the bus, they wait 60 ms.
  EXPECT_EQ(q.waiting_ns(start + 40), 2 * (50 + 10 + 10 - 40) * kFrame);
  // Once those frames are reported the figure stands: nothing counted twice.
  for (int64_t t = start + 22; t <= start + 40; t += 2) {
    q.other_traffic(t, kFrame);
  }
  EXPECT_EQ(q.waiting_ns(start + 40), 2 * (50 + 20 - 40) * kFrame);
  EXPECT_EQ(q.waiting_frames(start + 40), 30u);
  // 40 ms of room: 20 frames of 1 ms, each waiting 2.
  EXPECT_EQ(q.fitting(start + 40, 100, std::vector<int64_t>(100, kFrame)), 20u);

  // Other nodes that have gone quiet hold nothing back for long: once the
  // share window has passed their last frame, ours drains at the full rate.
  BridgeDriverQueue quiet(125000);
  for (int64_t t = start - 200; t <= start; t += 2) {
    quiet.other_traffic(t, kFrame);
  }
  for (int i = 0; i < 100; ++i) {
    quiet.handed(start + 300, kFrame);
  }
  EXPECT_EQ(quiet.waiting_ns(start + 350), 50 * kFrame);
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
