/*
 * Checks how OwnEchoFilter::consume decides whether a frame just read is the echo of the frame
 * last sent. One test keeps a single filter over several calls to show that a match uses up its
 * send, and the other tries the matching conditions row by row.
 */
#include <gtest/gtest.h>

#include "adapter/j2534_abi.h"
#include "adapter/own_echo_filter.h"

namespace tarkvel {
namespace {

const QByteArray kRequest = QByteArray::fromHex("021001");

// A send with std::nullopt as channel is expected to match a read on another pin pair as well.
SentFrame sent_at(int64_t time_ms, std::optional<uint16_t> channel = J2534_PIN_CAN_06_14) {
  return SentFrame{0x7E0, kRequest, time_ms, channel};
}

// The two sends differ only in their time, and that is enough for the second to get an echo of its
// own. Its read at 1750 is exactly 250 ms after 1500, the last moment inside the window.
TEST(OwnEchoFilter, DropsTheEchoOnceWithinTheWindow) {
  OwnEchoFilter filter;
  EXPECT_EQ(filter.window_ms(), 250);
  EXPECT_TRUE(filter.consume(sent_at(1000), J2534_PIN_CAN_06_14, 0x7E0, kRequest, 1010));
  // A node that repeats the bytes afterwards is seen.
  EXPECT_FALSE(filter.consume(sent_at(1000), J2534_PIN_CAN_06_14, 0x7E0, kRequest, 1020));
  // The next send of the same frame has an echo of its own.
  EXPECT_TRUE(filter.consume(sent_at(1500), J2534_PIN_CAN_06_14, 0x7E0, kRequest, 1750));
}

// The window includes its end: 250 ms after the send is dropped, 251 is kept. A send without a
// time matches nothing.
TEST(OwnEchoFilter, MatchesOnlyTheSameFrameChannelAndTime) {
  const struct {
    SentFrame sent;
    uint16_t channel;
    uint32_t can_id;
    QByteArray payload;
    int64_t read_ms;
    bool dropped;
  } cases[] = {
      {sent_at(0), J2534_PIN_CAN_06_14, 0x7E0, kRequest, 250, true},
      {sent_at(0), J2534_PIN_CAN_06_14, 0x7E0, kRequest, 251, false},
      {sent_at(100), J2534_PIN_CAN_06_14, 0x7E0, kRequest, 99, false},  // read before the write returned
      {sent_at(0), J2534_PIN_CAN_03_11, 0x7E0, kRequest, 10, false},
      {sent_at(0, std::nullopt), J2534_PIN_CAN_03_11, 0x7E0, kRequest, 10, true},
      {sent_at(0), J2534_PIN_CAN_06_14, 0x7E0, QByteArray::fromHex("021002"), 10, false},
      {sent_at(0), J2534_PIN_CAN_06_14, 0x7E0, QByteArray::fromHex("02100100"), 10, false},
      {sent_at(0), J2534_PIN_CAN_06_14, 0x7E8, kRequest, 10, false},
      {SentFrame{}, J2534_PIN_CAN_06_14, 0x7E0, kRequest, 10, false},
      {SentFrame{0x7E0, kRequest, std::nullopt, J2534_PIN_CAN_06_14}, J2534_PIN_CAN_06_14, 0x7E0, kRequest,
       10, false},
  };
  int row = 0;
  for (const auto& c : cases) {
    // A new filter for each row keeps a send used up in one row from deciding the next, as several
    // rows share the same send.
    OwnEchoFilter filter;
    EXPECT_EQ(filter.consume(c.sent, c.channel, c.can_id, c.payload, c.read_ms), c.dropped) << "row " << row;
    ++row;
  }
}

}  // namespace
}  // namespace tarkvel
