/*
 * Checks how a received frame is tied to the last frame sent. A record of that send is compared
 * with the frame's channel, identifier and time, and the result says what kind of answer the frame
 * is, if any. The send's time can first be converted to how it looked when the frame was read, so
 * that queueing does not distort the window. The rule table runs its frames in order against
 * shared candidate state, so earlier frames affect later results.
 */
#include <gtest/gtest.h>

#include "mainwindow/uds/response_matching.h"
#include "mainwindow/uds/uds_addressing.h"

namespace tarkvel {
namespace {

// The names give the two bytes of the key in decimal: 0x06 and 0x0E are 6 and 14, 0x03 and 0x0B
// are 3 and 11.
constexpr uint16_t k614 = 0x060E;
constexpr uint16_t k311 = 0x030B;

UdsConfig defaults() {
  UdsFieldTexts f{"physical", "0x7E0", "0x7E8", "0x7DF", "0x7E8", "0x7EF", "0", "0", true, "0"};
  return read_uds_config(f);
}

// window_ms keeps its default, which the tests below rely on being 2000: a send at 1000 is still
// answered at 3000 but not at 3001.
LastTxRecord raw_send(uint32_t id, int64_t time, std::optional<uint16_t> key = k614) {
  LastTxRecord tx;
  tx.id = id;
  tx.time = time;
  tx.channel_key = key;
  tx.source = QStringLiteral("raw");
  return tx;
}

LastTxRecord uds_send(uint32_t id, int64_t time) {
  LastTxRecord tx = raw_send(id, time);
  tx.source = QStringLiteral("uds");
  return tx;
}

// The source stays raw, so a J1939 request is told apart by its request fields. These carry their
// own time and channel key beside those of the send.
LastTxRecord j1939_request(uint32_t pgn, int64_t time) {
  LastTxRecord tx = raw_send(0x18EA00F9, time);
  tx.request_pgn = pgn;
  tx.request_time = time;
  tx.request_channel_key = k614;
  return tx;
}

TEST(ResponseWindow, EndsAreInsideAndTimesBeforeAReconnectOutside) {
  EXPECT_TRUE(within_response_window(3000, 1000, 2000));
  EXPECT_FALSE(within_response_window(3001, 1000, 2000));
  EXPECT_TRUE(within_response_window(1000, 1000, 2000));
  // The time base restarted at a connect: a later recorded time is from before it.
  EXPECT_FALSE(within_response_window(10, 5000, 2000));
}

TEST(ResponseWindow, ASendCountsFromItsWriteSoOnlyFramesReadAfterItAnswer) {
  struct Case {
    const char* what;
    int64_t written;   // the write's end, reception clock
    int64_t recorded;  // when the window recorded it, time base
    int64_t expected;  // the send's time as the frame sees it
    bool answers;
  };
  // The frame was read at 5000 on the reception clock, which is 3000 on the
  // time base, and is handled at 3500.
  const Case cases[] = {
      {"written long before the read", 3600, 1600, 1600, true},
      {"written 2000 ms before the read", 3000, 1000, 1000, true},
      {"written just over the window before", 2999, 999, 999, false},
      {"written before the read, recorded while the frame was queued", 4990, 3200, 2990, true},
      {"written as the frame was read", 5000, 3000, 3000, true},
      {"written 1 ms after the read", 5001, 3001, 3001, false},
      {"written 40 ms after the read", 5040, 3040, 3040, false},
      {"written 1500 ms after the read, recorded as the frame is handled", 6500, 3500, 4500, false},
      {"recorded before a reconnect, later than now", 1000, 9000, 9000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LastTxRecord tx = j1939_request(0xFEEB, c.recorded);
    tx.written_ms = c.written;
    // The frame sees the send at 3000 - (5000 - written): written at 3600 gives 1600, written at
    // 6500 gives 4500. A write after the read lands later than 3000 and so outside the window. In
    // the last row the recorded time, 9000, lies beyond the present 3500, so it is kept as it is
    // instead of becoming -1000.
    const LastTxRecord seen = last_tx_seen_at_read(tx, 5000, 3000, 3500);
    EXPECT_EQ(seen.time, c.expected);
    EXPECT_EQ(seen.request_time, c.expected);
    EXPECT_EQ(seen.id, 0x18EA00F9u);
    EXPECT_EQ(within_response_window(3000, *seen.time, tx.window_ms), c.answers);
  }
  EXPECT_FALSE(last_tx_seen_at_read(LastTxRecord{}, 5000, 3000, 3500).time.has_value());
}

TEST(ResponseMatching, Rules) {
  using M = ResponseMatch;
  struct Frame {
    uint16_t key;
    uint32_t id;
    const char* data;
    int64_t now;
    M expected;
  };
  struct Case {
    const char* what;
    LastTxRecord tx;
    bool cycle_running;
    std::vector<Frame> frames;
  };
  // In the raw rows 0x7EC answers although the mode is physical, since the functional range counts
  // too. Where two rules could apply, UDS goes first: 0x7E8 after a raw send to 0x321 is RawUds,
  // not a first sighting. For J1939 the middle bytes of the identifier decide: 0x18FEEB00 carries
  // 0xFEEB, 0x18FEF100 does not.
  const Case cases[] = {
      {"nothing sent",
       LastTxRecord{},
       false,
       {{k614, 0x7E8, "0250", 10, M::None}, {k614, 0x123, "01", 10, M::None}}},
      {"raw send to the UDS request identifier",
       raw_send(0x7E0, 1000),
       false,
       {{k614, 0x7E8, "025001", 1100, M::RawUds},
        {k614, 0x7E8, "025001", 1200, M::RawUds},  // every time
        {k614, 0x7EC, "01", 1200, M::RawUds},      // functional range
        {k614, 0x7E0, "0210", 1200, M::SameId},
        {k614, 0x123, "01", 1200, M::None},  // no first sighting after a UDS request identifier
        {k311, 0x7E8, "025001", 1200, M::None},
        {k614, 0x7E8, "025001", 3000, M::RawUds},
        {k614, 0x7E8, "025001", 3001, M::None}}},
      {"raw send elsewhere: first sightings once per channel, identifier and data",
       raw_send(0x321, 1000),
       false,
       {{k614, 0x123, "01", 1001, M::FirstSighting},
        {k614, 0x123, "01", 1002, M::None},
        {k614, 0x123, "02", 1003, M::FirstSighting},
        {k614, 0x124, "01", 1004, M::FirstSighting},
        {k614, 0x321, "AA", 1005, M::SameId},
        {k614, 0x321, "AA", 1006, M::SameId},
        {k614, 0x7E8, "01", 1007, M::RawUds}}},
      {"raw send without a channel: every channel",
       raw_send(0x321, 0, std::nullopt),
       false,
       {{k311, 0x123, "01", 5, M::FirstSighting}}},
      {"after a UDS send only J1939 answers",
       uds_send(0x7E0, 1000),
       false,
       {{k614, 0x7E8, "025001", 1001, M::None}, {k614, 0x7E0, "01", 1001, M::None}}},
      {"J1939 request for 0xFEEB",
       j1939_request(0xFEEB, 1000),
       false,
       {{k614, 0x18FEEB00, "01", 1001, M::J1939Request},
        {k614, 0x18FEEB00, "01", 1002, M::J1939Request},  // repeats too
        {k614, 0x18FEF100, "01", 1003, M::None},          // a pending request: no first sighting
        {k311, 0x18FEEB00, "01", 1004, M::None},
        {k614, 0x18FEEB00, "01", 3001, M::None}}},
      {"cyclic sending runs",
       raw_send(0x7E0, 1000),
       true,
       {{k614, 0x7E8, "01", 1001, M::None}, {k614, 0x7E0, "01", 1001, M::None}}},
      {"send before a reconnect", raw_send(0x7E0, 5000), false, {{k614, 0x7E8, "01", 100, M::None}}},
  };
  const UdsConfig config = defaults();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One object per case, outside the frame loop, because it remembers first sightings. Created
    // per frame, it would let the repeated 0x123 with data 01 count as new again.
    ResponseCandidates candidates;
    for (const Frame& f : c.frames) {
      SCOPED_TRACE(std::to_string(f.id) + " at " + std::to_string(f.now));
      EXPECT_EQ(match_response(c.tx, candidates, config, f.now, c.cycle_running, f.key, f.id,
                               QByteArray::fromHex(f.data)),
                f.expected);
    }
  }
}

TEST(ResponseMatching, UdsAnswerTests) {
  const UdsConfig config = defaults();
  const LastTxRecord raw = raw_send(0x7E0, 1000);
  const LastTxRecord uds = uds_send(0x7E0, 1000);
  // The two sends differ just in their source, and that decides which of the two tests accepts the
  // answer.
  EXPECT_TRUE(is_raw_uds_response(raw, config, 1500, k614, 0x7E8));
  EXPECT_FALSE(is_uds_response(raw, config, 1500, k614, 0x7E8));
  EXPECT_TRUE(is_uds_response(uds, config, 1500, k614, 0x7EF));
  EXPECT_FALSE(is_raw_uds_response(uds, config, 1500, k614, 0x7E8));
  EXPECT_FALSE(is_uds_response(uds, config, 1500, k311, 0x7E8));
  EXPECT_FALSE(is_uds_response(uds, config, 1500, k614, 0x7F0));
  EXPECT_FALSE(is_uds_response(uds, config, 3001, k614, 0x7E8));
  EXPECT_FALSE(is_uds_response(uds, config, 999, k614, 0x7E8));
  LastTxRecord wide = uds;
  // 6000 is 5000 ms after the send, so the default window would refuse it; the window stored in
  // the record is what counts.
  wide.window_ms = 5000;
  EXPECT_TRUE(is_uds_response(wide, config, 6000, k614, 0x7E8));
}

}  // namespace
}  // namespace tarkvel
