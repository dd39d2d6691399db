// The J2534 calls one by one: what each accepts and how each refuses.
#include <functional>

#include "sim_client.h"

namespace tarkvel::simtest {
namespace {

using E = J2534Error;
constexpr unsigned long BOTH = j2534::CAN_ID_BOTH;

// Adds nothing to SimTest but a suite name. gtest builds a new fixture object for every test, so
// members such as device are not carried from one test to the next.
class ApiTest : public SimTest {};

// The null check comes before the in-use check: Open without an id pointer gives
// ERR_NULL_PARAMETER though the device is open. A refused Open leaves the caller's variable alone,
// which the 77 shows. Closing twice is an error, not a no-op.
TEST_F(ApiTest, OpenHandsOutTheFirstDeviceIdOnceUntilClosed) {
  unsigned long second = 77;
  EXPECT_EQ(device, 1u);
  EXPECT_EQ(api.Open(nullptr, &second), static_cast<long>(E::ERR_DEVICE_IN_USE));
  EXPECT_EQ(second, 77u);
  EXPECT_EQ(api.Open(nullptr, nullptr), static_cast<long>(E::ERR_NULL_PARAMETER));
  EXPECT_EQ(api.Close(device + 1), static_cast<long>(E::ERR_INVALID_DEVICE_ID));
  ASSERT_EQ(api.Close(device), 0);
  EXPECT_EQ(api.Close(device), static_cast<long>(E::ERR_INVALID_DEVICE_ID));

  // Sets the next ids to zero, because 0 is a valid device or channel id and must not be taken for
  // "none". The variables below start at 99 so that a written 0 differs from an untouched one.
  api.control({{"cmd", "ids"}, {"device", 0}, {"channel", 0}});
  ASSERT_EQ(api.Open(nullptr, &device), 0);
  EXPECT_EQ(device, 0u);
  unsigned long first = 99;
  unsigned long next = 99;
  ASSERT_EQ(api.Connect(device, CAN_PS, 0, 500000, &first), 0);
  ASSERT_EQ(api.Connect(device, CAN_PS, 0, 500000, &next), 0);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(next, 1u);
}

TEST_F(ApiTest, ChannelIdsStayThirtyTwoBitAndNeverNameTwoOpenChannels) {
  unsigned long last = 0;
  unsigned long wrapped = 99;
  // unsigned long may be 64 bits wide, so an id counted past 0xFFFFFFFF could become 0x100000000.
  // It has to wrap to 0 instead.
  api.control({{"cmd", "ids"}, {"channel", 0xFFFFFFFF}});
  ASSERT_EQ(api.Connect(device, CAN_PS, 0, 500000, &last), 0);
  ASSERT_EQ(api.Connect(device, CAN_PS, 0, 500000, &wrapped), 0);
  EXPECT_EQ(last, 0xFFFFFFFFu);
  EXPECT_EQ(wrapped, 0u) << "a J2534 id is 32 bits wide";

  // Counting again from an id that an open channel holds skips it.
  api.control({{"cmd", "ids"}, {"channel", 0}});
  // Id 0 is still held by wrapped, so the count moves on to 1.
  unsigned long third = 0;
  ASSERT_EQ(api.Connect(device, CAN_PS, 0, 500000, &third), 0);
  EXPECT_EQ(third, 1u);
  ASSERT_EQ(api.Disconnect(wrapped), 0);
  EXPECT_EQ(api.Disconnect(wrapped), static_cast<long>(E::ERR_INVALID_CHANNEL_ID));
  EXPECT_EQ(api.Disconnect(third), 0);
  EXPECT_EQ(api.Disconnect(last), 0);
}

// Every protocol has its own set of bit rates: 33333 suits SW_CAN_PS but not CAN, and 500000 the
// reverse. The identifier flags EXT and BOTH may be combined, while another bit spoils the whole
// value, as in EXT | 0x1.
TEST_F(ApiTest, ConnectChecksProtocolFlagsAndBitRate) {
  struct Case {
    unsigned long protocol;
    unsigned long flags;
    unsigned long baud;
    uint32_t expected;
  };
  const Case cases[] = {
      {CAN, 0, 500000, E::STATUS_NOERROR},
      {CAN, EXT, 250000, E::STATUS_NOERROR},
      {CAN, BOTH, 1000000, E::STATUS_NOERROR},
      {CAN, EXT | BOTH, 95200, E::STATUS_NOERROR},
      {CAN, 0, 100000, E::STATUS_NOERROR},
      {CAN, 0, 125000, E::STATUS_NOERROR},
      {CAN, 0, 33333, E::ERR_INVALID_BAUDRATE},
      {CAN, 0, 200000, E::ERR_INVALID_BAUDRATE},
      {CAN_PS, 0, 125000, E::STATUS_NOERROR},
      {CAN_PS, 0, 83333, E::ERR_INVALID_BAUDRATE},
      {SW_CAN_PS, 0, 33333, E::STATUS_NOERROR},
      {SW_CAN_PS, EXT, 83333, E::STATUS_NOERROR},
      {SW_CAN_PS, 0, 500000, E::ERR_INVALID_BAUDRATE},
      {j2534::PROTOCOL_ISO15765, 0, 500000, E::ERR_INVALID_PROTOCOL_ID},
      {0x8005, 0, 500000, E::ERR_INVALID_PROTOCOL_ID},
      {CAN, 0x200, 500000, E::ERR_INVALID_FLAGS},
      {CAN, EXT | 0x1, 500000, E::ERR_INVALID_FLAGS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "protocol 0x" << c.protocol << " flags 0x" << c.flags
                                    << std::dec << " baud " << c.baud);
    // An arbitrary start value that shows whether a refused Connect wrote to the id.
    unsigned long ch = 12345;
    EXPECT_EQ(api.Connect(device, c.protocol, c.flags, c.baud, &ch), static_cast<long>(c.expected));
    if (c.expected == E::STATUS_NOERROR) {
      // The channel must be closed before the next row: a plain CAN channel left open would turn
      // the next CAN row into ERR_CHANNEL_IN_USE.
      EXPECT_EQ(api.Disconnect(ch), 0);
    } else {
      EXPECT_EQ(ch, 12345u);
      // A refusal has to leave an error text as well as a code.
      EXPECT_FALSE(api.last_error().empty());
    }
  }
}

// The limit is on the protocol, not on the flags: a second CAN channel is refused even with EXT,
// while a CAN_PS channel opens beside it. Closing the first channel makes room for a new one,
// which gets a fresh id so that an old id cannot reach it.
TEST_F(ApiTest, OnlyOnePlainCanChannelAtATime) {
  unsigned long first = 0;
  unsigned long second = 0;
  ASSERT_EQ(api.Connect(device, CAN, 0, 500000, &first), 0);
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(api.Connect(device, CAN, EXT, 500000, &second), static_cast<long>(E::ERR_CHANNEL_IN_USE));
  EXPECT_EQ(api.Connect(device, CAN_PS, 0, 500000, &second), 0);
  ASSERT_EQ(api.Disconnect(first), 0);
  EXPECT_EQ(api.Disconnect(first), static_cast<long>(E::ERR_INVALID_CHANNEL_ID));
  EXPECT_EQ(api.Connect(device, CAN, 0, 500000, &second), 0);
  EXPECT_NE(second, first) << "channel ids are not used twice while the device is open";
}

// The high byte is one pin and the low byte the other: 0x060E is 6 and 14, 0x030B is 3 and 11. The
// order counts, so 0x0E06 is refused. Single-wire CAN takes one pin, 0x0100 being pin 1 alone, and
// a plain CAN channel does not support choosing pins at all.
TEST_F(ApiTest, PinSelectionFitsTheProtocol) {
  struct Case {
    unsigned long protocol;
    unsigned long pins;
    uint32_t expected;
  };
  const Case cases[] = {
      {CAN_PS, 0x060E, E::STATUS_NOERROR},     {CAN_PS, 0x030B, E::STATUS_NOERROR},
      {CAN_PS, 0x0100, E::ERR_PIN_INVALID},    {CAN_PS, 0x0000, E::ERR_PIN_INVALID},
      {CAN_PS, 0x0E06, E::ERR_PIN_INVALID},    {SW_CAN_PS, 0x0100, E::STATUS_NOERROR},
      {SW_CAN_PS, 0x060E, E::ERR_PIN_INVALID}, {CAN, 0x060E, E::ERR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "protocol 0x" << c.protocol << " pins 0x" << c.pins);
    unsigned long ch = 0;
    // The bit rate follows the protocol, since SW_CAN_PS refuses 500000 and Connect would fail
    // before the pins are tried.
    ASSERT_EQ(api.Connect(device, c.protocol, 0, c.protocol == SW_CAN_PS ? 33333 : 500000, &ch), 0);
    EXPECT_EQ(set_config(ch, j2534::J1962_PINS, c.pins), static_cast<long>(c.expected));
    ASSERT_EQ(api.Disconnect(ch), 0);
  }
}

// Pins belong to a channel from the successful SET_CONFIG until its Disconnect. A channel that was
// refused stays open and usable: b goes on to take 6/14, and sw2 gets pin 1 on its second try,
// after sw1 has closed.
TEST_F(ApiTest, PinsHeldByAnotherChannelAreInUseUntilItCloses) {
  unsigned long a = 0;
  unsigned long b = 0;
  unsigned long sw1 = 0;
  unsigned long sw2 = 0;
  unsigned long plain = 0;
  ASSERT_EQ(api.Connect(device, CAN_PS, 0, 500000, &a), 0);
  ASSERT_EQ(api.Connect(device, CAN_PS, 0, 500000, &b), 0);
  ASSERT_EQ(set_config(a, j2534::J1962_PINS, 0x030B), 0);
  EXPECT_EQ(set_config(b, j2534::J1962_PINS, 0x030B), 0x20);
  // The plain CAN channel is wired to 6/14 without holding them.
  ASSERT_EQ(api.Connect(device, CAN, 0, 500000, &plain), 0);
  EXPECT_EQ(set_config(b, j2534::J1962_PINS, 0x060E), 0);
  ASSERT_EQ(api.Connect(device, SW_CAN_PS, 0, 33333, &sw1), 0);
  ASSERT_EQ(api.Connect(device, SW_CAN_PS, 0, 33333, &sw2), 0);
  ASSERT_EQ(set_config(sw1, j2534::J1962_PINS, 0x0100), 0);
  EXPECT_EQ(set_config(sw2, j2534::J1962_PINS, 0x0100), static_cast<long>(E::ERR_PIN_IN_USE));
  ASSERT_EQ(api.Disconnect(a), 0);
  ASSERT_EQ(api.Disconnect(sw1), 0);
  unsigned long c = 0;
  ASSERT_EQ(api.Connect(device, CAN_PS, 0, 500000, &c), 0);
  // 3/11 was held by a, so this succeeds only if Disconnect gave the pins back.
  EXPECT_EQ(set_config(c, j2534::J1962_PINS, 0x030B), 0);
  EXPECT_EQ(set_config(sw2, j2534::J1962_PINS, 0x0100), 0);
}

TEST_F(ApiTest, IoctlConfigurationAndItsRefusals) {
  const unsigned long ch = open_channel(CAN_PS, 0, 250000, 0x030B);
  EXPECT_EQ(set_config(ch, j2534::LOOPBACK, 1), 0);
  // The refused value must not be stored; the GET_CONFIG below still reads 1.
  EXPECT_EQ(set_config(ch, j2534::LOOPBACK, 2), static_cast<long>(E::ERR_INVALID_IOCTL_VALUE));
  // All values start at 9, which none of the settings has, so each expected number must come from
  // GET_CONFIG.
  SCONFIG params[] = {{j2534::LOOPBACK, 9}, {j2534::J1962_PINS, 9}, {j2534::DATA_RATE, 9}};
  SCONFIG_LIST list{3, params};
  ASSERT_EQ(api.Ioctl(ch, j2534::GET_CONFIG, &list, nullptr), 0);
  EXPECT_EQ(params[0].Value, 1u);
  EXPECT_EQ(params[1].Value, 0x030Bu);
  EXPECT_EQ(params[2].Value, 250000u);
  EXPECT_EQ(set_config(ch, j2534::LOOPBACK, 0), 0);
  ASSERT_EQ(api.Ioctl(ch, j2534::GET_CONFIG, &list, nullptr), 0);
  EXPECT_EQ(params[0].Value, 0u);

  EXPECT_EQ(api.Ioctl(ch, j2534::SET_CONFIG, nullptr, nullptr), static_cast<long>(E::ERR_NULL_PARAMETER));
  // The list itself is valid here, but it claims one entry and has no array.
  SCONFIG_LIST no_array{1, nullptr};
  EXPECT_EQ(api.Ioctl(ch, j2534::SET_CONFIG, &no_array, nullptr), static_cast<long>(E::ERR_NULL_PARAMETER));
  EXPECT_EQ(api.Ioctl(ch, 0x99, nullptr, nullptr), static_cast<long>(E::ERR_INVALID_IOCTL_ID));
  // READ_VBATT is refused by its id, not for the null output pointer, so the id is checked first.
  EXPECT_EQ(api.Ioctl(ch, j2534::READ_VBATT, nullptr, nullptr), static_cast<long>(E::ERR_INVALID_IOCTL_ID));
  // The list is valid and holds readable values, which leaves the channel id as the reason for the
  // refusal.
  EXPECT_EQ(api.Ioctl(ch + 100, j2534::SET_CONFIG, &list, nullptr),
            static_cast<long>(E::ERR_INVALID_CHANNEL_ID));
}

// A frame that arrives while no filter exists is dropped, not kept: once the pass-all filter is
// set, the first record read is 0x124, not the earlier 0x123.
TEST_F(ApiTest, AChannelReceivesNothingBeforeAPassFilter) {
  quiet();
  unsigned long ch = 0;
  ASSERT_EQ(api.Connect(device, CAN, 0, 500000, &ch), 0);
  api.control({{"cmd", "inject"}, {"bus", "6/14"}, {"id", "0x123"}, {"data", "01"}});
  PASSTHRU_MSG m{};
  unsigned long n = 1;
  // With a wait of 50 ms an empty channel gives ERR_TIMEOUT; without a wait it gives
  // ERR_BUFFER_EMPTY, as in ReadOfAnEmptyBufferAnswersAtOnce. Either way the count is set to 0.
  EXPECT_EQ(api.ReadMsgs(ch, &m, &n, 50), static_cast<long>(E::ERR_TIMEOUT));
  EXPECT_EQ(n, 0u);

  // Mask 0 compares no bits, so every identifier matches pattern 0.
  const unsigned long filter = pass_filter(ch, CAN, 0, 0);
  EXPECT_NE(filter, 0u);
  api.control({{"cmd", "inject"}, {"bus", "6/14"}, {"id", "0x124"}, {"data", "02"}});
  const auto got = read_one(ch, 2000);
  ASSERT_TRUE(got);
  EXPECT_EQ(msg_id(*got), 0x124u);
}

// A frame passes when its identifier, ANDed with the mask, equals the pattern. 0x7EF & 0x7F0 is
// 0x7E0 and passes, 0x7F0 & 0x7F0 is 0x7F0 and does not. With mask 0x00FF0000 only one byte
// counts, so 0x18EA00F9 passes whatever its other bytes are.
TEST_F(ApiTest, FiltersUseMaskAndPatternOnTheIdentifierBytes) {
  quiet();
  struct Case {
    uint32_t mask;
    uint32_t pattern;
    uint32_t id;
    bool ext;
    bool passes;
  };
  const Case cases[] = {
      {0x7F0, 0x7E0, 0x7E0, false, true},
      {0x7F0, 0x7E0, 0x7EF, false, true},
      {0x7F0, 0x7E0, 0x7F0, false, false},
      {0x7FF, 0x7DF, 0x7DF, false, true},
      {0x7FF, 0x7DF, 0x7DE, false, false},
      {0xFFFFFFFF, 0x18DAF110, 0x18DAF110, true, true},
      {0x00FF0000, 0x00EA0000, 0x18EA00F9, true, true},
      {0x00FF0000, 0x00EA0000, 0x18EB00F9, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "mask 0x" << c.mask << " pattern 0x" << c.pattern
                                    << " id 0x" << c.id);
    unsigned long ch = 0;
    // BOTH lets the channel take 11-bit and 29-bit frames, so the filter alone decides each row. A
    // new channel per row keeps earlier filters and records out of it.
    ASSERT_EQ(api.Connect(device, CAN, BOTH, 500000, &ch), 0);
    const unsigned long filter = pass_filter(ch, CAN, c.mask, c.pattern);
    api.control({{"cmd", "inject"}, {"bus", "6/14"}, {"id", c.id}, {"ext", c.ext}, {"data", "AA"}});
    // A frame that must arrive gets up to two seconds, while one that must not costs the test 50
    // ms.
    const auto got = read_one(ch, c.passes ? 2000 : 50);
    EXPECT_EQ(got.has_value(), c.passes);
    EXPECT_EQ(api.StopMsgFilter(ch, filter), 0);
    ASSERT_EQ(api.Disconnect(ch), 0);
  }
}

// Filter ids differ across channels, yet a filter can be stopped only through the channel that
// owns it: foreign exists but is refused on ch. Id 0 names no filter.
TEST_F(ApiTest, StoppedFiltersPassNothingAndUnknownIdsAreRefused) {
  quiet();
  const unsigned long ch = open_channel(CAN, 0, 500000);
  unsigned long other = 0;
  ASSERT_EQ(api.Connect(device, CAN_PS, 0, 500000, &other), 0);
  const unsigned long narrow = pass_filter(ch, CAN, 0x7FF, 0x100);
  const unsigned long foreign = pass_filter(other, CAN_PS, 0, 0);
  EXPECT_NE(narrow, 0u);
  EXPECT_NE(narrow, foreign);
  EXPECT_EQ(api.StopMsgFilter(ch, foreign), static_cast<long>(E::ERR_INVALID_FILTER_ID));
  EXPECT_EQ(api.StopMsgFilter(ch, 0), static_cast<long>(E::ERR_INVALID_FILTER_ID));
  EXPECT_EQ(api.StopMsgFilter(ch + 100, narrow), static_cast<long>(E::ERR_INVALID_CHANNEL_ID));

  // Stop the pass-all filter (the first one): only 0x100 still passes.
  const Json calls = api.control({{"cmd", "calls"}, {"function", "PassThruStartMsgFilter"}});
  // open_channel returns only the channel, so the id of its pass-all filter is taken from the
  // recorded calls, where it is the first.
  const unsigned long pass_all = calls["calls"][0]["out"]["FilterID"].get<unsigned long>();
  ASSERT_EQ(api.StopMsgFilter(ch, pass_all), 0);
  EXPECT_EQ(api.StopMsgFilter(ch, pass_all), static_cast<long>(E::ERR_INVALID_FILTER_ID));
  // 0x101 is sent first, so it would come out ahead of 0x100 if the stopped filter still passed
  // it.
  api.control({{"cmd", "inject"}, {"bus", "6/14"}, {"frames", {{{"id", 0x101}}, {{"id", 0x100}}}}});
  // Collects whatever arrives within the time, so that a frame too many shows up in the size.
  const auto got = drain(ch, 200);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(msg_id(got[0]), 0x100u);
}

// Mask and pattern must carry the channel's protocol and be equally long: longer has one payload
// byte more than mask. A flow control filter is refused even with all three records given. The
// refusals at the start must not use up places, or the nine filters that follow would not all fit.
TEST_F(ApiTest, FilterRecordsAreChecked) {
  const unsigned long ch = open_channel(CAN, 0, 500000);
  PASSTHRU_MSG mask = can_msg(CAN, 0, {});
  PASSTHRU_MSG pattern = can_msg(CAN, 0, {});
  PASSTHRU_MSG wrong_protocol = can_msg(CAN_PS, 0, {});
  PASSTHRU_MSG longer = can_msg(CAN, 0, {0});
  unsigned long id = 0;
  EXPECT_EQ(api.StartMsgFilter(ch, j2534::PASS_FILTER, nullptr, &pattern, nullptr, &id),
            static_cast<long>(E::ERR_NULL_PARAMETER));
  EXPECT_EQ(api.StartMsgFilter(ch, j2534::PASS_FILTER, &mask, &pattern, nullptr, nullptr),
            static_cast<long>(E::ERR_NULL_PARAMETER));
  EXPECT_EQ(api.StartMsgFilter(ch, j2534::PASS_FILTER, &mask, &wrong_protocol, nullptr, &id),
            static_cast<long>(E::ERR_MSG_PROTOCOL_ID));
  EXPECT_EQ(api.StartMsgFilter(ch, j2534::PASS_FILTER, &mask, &longer, nullptr, &id),
            static_cast<long>(E::ERR_INVALID_MSG));
  EXPECT_EQ(api.StartMsgFilter(ch, j2534::FLOW_CONTROL_FILTER, &mask, &pattern, &pattern, &id),
            static_cast<long>(E::ERR_FAILED));
  // One pass-all filter is there already; ten in all are allowed.
  for (int i = 0; i < 9; ++i) {
    // The same mask and pattern are used each time: equal filters are not merged, and each takes a
    // place.
    EXPECT_EQ(api.StartMsgFilter(ch, j2534::PASS_FILTER, &mask, &pattern, nullptr, &id), 0);
  }
  EXPECT_EQ(api.StartMsgFilter(ch, j2534::PASS_FILTER, &mask, &pattern, nullptr, &id),
            static_cast<long>(E::ERR_EXCEEDED_LIMIT));
}

// DataSize counts the four identifier bytes and up to eight of payload, so 4 to 12 is valid and 3
// and 13 are not. An 11-bit identifier ends at 0x7FF and a 29-bit one at 0x1FFFFFFF. The record's
// own flag decides which limit applies: on the channel open to both kinds, 0x800 without EXT is
// still refused.
TEST_F(ApiTest, WriteChecksEveryRecordBeforeSendingAny) {
  quiet();
  const unsigned long std_ch = open_channel(CAN, 0, 500000);
  const unsigned long ext_ch = open_channel(CAN_PS, EXT, 500000, 0x030B);
  const unsigned long both_ch = open_channel(SW_CAN_PS, BOTH, 33333, 0x0100);
  struct Case {
    const char* what;
    unsigned long ch;
    PASSTHRU_MSG msg;
    uint32_t expected;
  };
  PASSTHRU_MSG short_msg = can_msg(CAN, 0x100, {});
  // Set by hand after building the record, because the size would otherwise follow from the
  // payload.
  short_msg.DataSize = 3;
  PASSTHRU_MSG long_msg = can_msg(CAN, 0x100, Bytes(8, 0));
  long_msg.DataSize = 13;
  const Case cases[] = {
      {"no payload", std_ch, can_msg(CAN, 0x100, {}), E::STATUS_NOERROR},
      {"eight bytes", std_ch, can_msg(CAN, 0x7FF, Bytes(8, 0x55)), E::STATUS_NOERROR},
      {"other protocol", std_ch, can_msg(CAN_PS, 0x100, {1}), E::ERR_MSG_PROTOCOL_ID},
      {"DataSize 3", std_ch, short_msg, E::ERR_INVALID_MSG},
      {"DataSize 13", std_ch, long_msg, E::ERR_INVALID_MSG},
      {"29-bit on 11-bit", std_ch, can_msg(CAN, 0x100, {1}, EXT), E::ERR_INVALID_MSG},
      {"identifier 0x800 on 11-bit", std_ch, can_msg(CAN, 0x800, {1}), E::ERR_INVALID_MSG},
      {"11-bit on 29-bit", ext_ch, can_msg(CAN_PS, 0x100, {1}), E::ERR_INVALID_MSG},
      {"largest 29-bit", ext_ch, can_msg(CAN_PS, 0x1FFFFFFF, {1}, EXT), E::STATUS_NOERROR},
      {"beyond 29 bits", ext_ch, can_msg(CAN_PS, 0x20000000, {1}, EXT), E::ERR_INVALID_MSG},
      {"11-bit on both", both_ch, can_msg(SW_CAN_PS, 0x7FF, {1}), E::STATUS_NOERROR},
      {"29-bit on both", both_ch, can_msg(SW_CAN_PS, 0x18DAF110, {1}, EXT), E::STATUS_NOERROR},
      {"0x800 as 11-bit on both", both_ch, can_msg(SW_CAN_PS, 0x800, {1}), E::ERR_INVALID_MSG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, because the table is const and WriteMsgs is given a pointer to a record it could
    // change.
    PASSTHRU_MSG m = c.msg;
    unsigned long n = 1;
    EXPECT_EQ(api.WriteMsgs(c.ch, &m, &n, 0), static_cast<long>(c.expected));
    // On return the count is the number of records accepted, so a refusal turns the 1 into 0.
    EXPECT_EQ(n, c.expected == E::STATUS_NOERROR ? 1u : 0u);
  }

  // The accepted rows above have put frames on the bus; they must go before its record can show
  // that the batch added none.
  api.control({{"cmd", "bus"}, {"clear", true}});
  // The first record is valid and the second is not, as 0x900 is beyond 0x7FF. If records were
  // sent as they are checked, 0x100 would appear on the bus.
  PASSTHRU_MSG batch[2] = {can_msg(CAN, 0x100, {1}), can_msg(CAN, 0x900, {2})};
  unsigned long n = 2;
  EXPECT_EQ(api.WriteMsgs(std_ch, batch, &n, 200), static_cast<long>(E::ERR_INVALID_MSG));
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(api.control({{"cmd", "bus"}, {"bus", "6/14"}})["buses"]["6/14"].empty());
}

// A timeout of 0 asks without waiting and has its own code, ERR_BUFFER_EMPTY. The error text names
// the J2534 function that failed.
TEST_F(ApiTest, ReadOfAnEmptyBufferAnswersAtOnce) {
  quiet();
  const unsigned long ch = open_channel(CAN, 0, 500000);
  PASSTHRU_MSG m{};
  unsigned long n = 1;
  EXPECT_EQ(api.ReadMsgs(ch, &m, &n, 0), static_cast<long>(E::ERR_BUFFER_EMPTY));
  EXPECT_EQ(n, 0u);
  EXPECT_NE(api.last_error().find("PassThruReadMsgs"), std::string::npos);
}

// RxStatus tells the identifier kinds apart: 0 for 11 bits, EXT for 29. DataSize includes the four
// identifier bytes, so 3 payload bytes give 7 and 8 give 12.
TEST_F(ApiTest, ReceivedRecordsCarryKindTimeAndProtocol) {
  quiet();
  const unsigned long ch = open_channel(CAN_PS, BOTH, 500000, 0x030B);
  api.control(
      {{"cmd", "inject"},
       {"bus", "3/11"},
       {"frames",
        {{{"id", "0x7E8"}, {"data", "02 50 01"}},
         {{"id", "0x18FEEB00"}, {"ext", true}, {"data", "01 02 03 04 05 06 07 08"}, {"delay_ms", 20}}}}});
  PASSTHRU_MSG m[4] = {};
  // Two records are asked for though the array holds four; the wait is long enough for the delayed
  // second frame.
  unsigned long n = 2;
  ASSERT_EQ(api.ReadMsgs(ch, m, &n, 3000), 0);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(m[0].ProtocolID, CAN_PS);
  EXPECT_EQ(m[0].RxStatus, 0u);
  EXPECT_EQ(m[0].DataSize, 7u);
  EXPECT_EQ(msg_id(m[0]), 0x7E8u);
  EXPECT_EQ(msg_payload(m[0]), hex("02 50 01"));
  EXPECT_EQ(m[1].RxStatus, EXT);
  EXPECT_EQ(m[1].DataSize, 12u);
  EXPECT_EQ(msg_id(m[1]), 0x18FEEB00u);
  // Microseconds: the second frame was put on the bus 20 ms after the first.
  const long gap = static_cast<long>(m[1].Timestamp) - static_cast<long>(m[0].Timestamp);
  // Leaves 1 ms of slack below the 20 ms and plenty above it for a slow host. The timestamps are
  // made signed before subtracting, so a wrong order gives a negative gap instead of a huge one.
  EXPECT_GE(gap, 19000);
  EXPECT_LT(gap, 200000);
}

// ReadVersion needs all three buffers: one null pointer refuses the whole call.
TEST_F(ApiTest, VersionTextsAndLastErrorDefaults) {
  char firmware[80] = {};
  char dll[80] = {};
  char api_version[80] = {};
  ASSERT_EQ(api.ReadVersion(device, firmware, dll, api_version), 0);
  EXPECT_STREQ(firmware, "1.0");
  EXPECT_STREQ(dll, "1.0");
  EXPECT_STREQ(api_version, "04.04");
  EXPECT_EQ(api.ReadVersion(device + 1, firmware, dll, api_version),
            static_cast<long>(E::ERR_INVALID_DEVICE_ID));
  EXPECT_EQ(api.ReadVersion(device, firmware, nullptr, api_version),
            static_cast<long>(E::ERR_NULL_PARAMETER));
  EXPECT_EQ(api.GetLastError(nullptr), static_cast<long>(E::ERR_NULL_PARAMETER));

  unsigned long ch = 0;
  // 12345 is a rate no channel accepts and is easy to find in the error text, which must name both
  // the function and the refused value.
  ASSERT_EQ(api.Connect(device, CAN, 0, 12345, &ch), static_cast<long>(E::ERR_INVALID_BAUDRATE));
  const std::string text = api.last_error();
  EXPECT_NE(text.find("PassThruConnect"), std::string::npos) << text;
  EXPECT_NE(text.find("12345"), std::string::npos) << text;
}

// Each row takes a call that would otherwise be in order and spoils one argument, so the code it
// gets can only come from that argument. The refusals must leave ch open, because later rows still
// use it.
TEST_F(ApiTest, EveryCallRefusesUnknownIdsAndNullPointers) {
  const unsigned long ch = open_channel(CAN, 0, 500000);
  const unsigned long bad_ch = ch + 50;
  PASSTHRU_MSG m = can_msg(CAN, 0x100, {1});
  PASSTHRU_MSG mask = can_msg(CAN, 0, {});
  unsigned long n = 1;
  unsigned long id = 0;
  char text[80] = {};
  SCONFIG p{j2534::LOOPBACK, 0};
  SCONFIG_LIST list{1, &p};
  struct Case {
    const char* what;
    // The lambdas capture by reference and run in the loop, not while the table is built, so each
    // sees the variables as the rows before it left them.
    std::function<long()> call;
    uint32_t expected;
  };
  const Case cases[] = {
      {"Close", [&] { return api.Close(device + 9); }, E::ERR_INVALID_DEVICE_ID},
      {"Connect", [&] { return api.Connect(device + 9, CAN_PS, 0, 500000, &id); }, E::ERR_INVALID_DEVICE_ID},
      {"Connect null", [&] { return api.Connect(device, CAN_PS, 0, 500000, nullptr); },
       E::ERR_NULL_PARAMETER},
      {"Disconnect", [&] { return api.Disconnect(bad_ch); }, E::ERR_INVALID_CHANNEL_ID},
      {"ReadMsgs", [&] { return api.ReadMsgs(bad_ch, &m, &n, 0); }, E::ERR_INVALID_CHANNEL_ID},
      {"ReadMsgs null msg", [&] { return api.ReadMsgs(ch, nullptr, &n, 0); }, E::ERR_NULL_PARAMETER},
      {"ReadMsgs null count", [&] { return api.ReadMsgs(ch, &m, nullptr, 0); }, E::ERR_NULL_PARAMETER},
      {"WriteMsgs", [&] { return api.WriteMsgs(bad_ch, &m, &n, 0); }, E::ERR_INVALID_CHANNEL_ID},
      {"WriteMsgs null msg", [&] { return api.WriteMsgs(ch, nullptr, &n, 0); }, E::ERR_NULL_PARAMETER},
      {"WriteMsgs null count", [&] { return api.WriteMsgs(ch, &m, nullptr, 0); }, E::ERR_NULL_PARAMETER},
      {"StartMsgFilter",
       [&] { return api.StartMsgFilter(bad_ch, j2534::PASS_FILTER, &mask, &mask, nullptr, &id); },
       E::ERR_INVALID_CHANNEL_ID},
      {"StopMsgFilter", [&] { return api.StopMsgFilter(bad_ch, 1); }, E::ERR_INVALID_CHANNEL_ID},
      {"Ioctl", [&] { return api.Ioctl(bad_ch, j2534::SET_CONFIG, &list, nullptr); },
       E::ERR_INVALID_CHANNEL_ID},
      {"ReadVersion", [&] { return api.ReadVersion(device + 9, text, text, text); },
       E::ERR_INVALID_DEVICE_ID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), static_cast<long>(c.expected));
  }
  // After Close, the old channel is gone too.
  ASSERT_EQ(api.Close(device), 0);
  // Close takes the device's channels with it, so the id is refused as an unknown channel without
  // a Disconnect of its own.
  EXPECT_EQ(api.ReadMsgs(ch, &m, &n, 0), static_cast<long>(E::ERR_INVALID_CHANNEL_ID));
  // The arguments are valid but for the device id, which stopped being valid with Close.
  EXPECT_EQ(api.Connect(device, CAN, 0, 500000, &id), static_cast<long>(E::ERR_INVALID_DEVICE_ID));
}

}  // namespace
}  // namespace tarkvel::simtest
