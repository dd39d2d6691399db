// Frames on the simulated buses: who receives what, how fast frames go, time-outs, the
// receive buffer's bound and calls from several threads.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "sim_client.h"

namespace tarkvel::simtest {
namespace {

using E = J2534Error;
using Clock = std::chrono::steady_clock;
constexpr unsigned long BOTH = j2534::CAN_ID_BOTH;

std::string hex_bytes_of(size_t i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X %02X", static_cast<unsigned>((i >> 8) & 0xFF),
                static_cast<unsigned>(i & 0xFF));
  return buf;
}

long elapsed_ms(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

class BusTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    quiet();
  }

  size_t frames_on(const char* bus) {
    return api.control({{"cmd", "bus"}, {"bus", bus}})["buses"][bus].size();
  }

  // Waits (generously) until `count` frames have been on the bus.
  void wait_for_bus(const char* bus, size_t count) {
    const auto start = Clock::now();
    while (frames_on(bus) < count && elapsed_ms(start) < 30000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(frames_on(bus), count);
  }
};

TEST_F(BusTest, FramesReachTheOtherChannelsOfTheirBusOnly) {
  const unsigned long plain = open_channel(CAN, 0, 500000);
  const unsigned long same_bus = open_channel(CAN_PS, 0, 500000, 0x060E);
  const unsigned long other_bus = open_channel(CAN_PS, 0, 500000, 0x030B);

  ASSERT_EQ(write(plain, can_msg(CAN, 0x321, {1, 2, 3}), 1000), 0);
  const auto got = drain(same_bus);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(msg_id(got[0]), 0x321u);
  EXPECT_EQ(msg_payload(got[0]), Bytes({1, 2, 3}));
  EXPECT_EQ(got[0].ProtocolID, CAN_PS);
  EXPECT_TRUE(drain(plain, 20).empty()) << "no echo without LOOPBACK";
  EXPECT_TRUE(drain(other_bus, 20).empty());

  ASSERT_EQ(write(other_bus, can_msg(CAN_PS, 0x111, {9}), 1000), 0);
  EXPECT_TRUE(drain(plain, 50).empty());
  EXPECT_TRUE(drain(same_bus, 20).empty());
  EXPECT_EQ(frames_on("3/11"), 1u);
  EXPECT_EQ(frames_on("6/14"), 1u);
}

TEST_F(BusTest, OnlyTheSameBitRateAndIdentifierKindReceive) {
  struct Case {
    const char* what;
    unsigned long writer_flags;
    unsigned long writer_baud;
    unsigned long reader_flags;
    unsigned long reader_baud;
    bool ext;
    bool received;
  };
  const Case cases[] = {
      {"11-bit to 11-bit", 0, 500000, 0, 500000, false, true},
      {"other bit rate", 0, 250000, 0, 500000, false, false},
      {"11-bit to 29-bit", 0, 500000, EXT, 500000, false, false},
      {"29-bit to 29-bit", EXT, 500000, EXT, 500000, true, true},
      {"29-bit to 11-bit", EXT, 500000, 0, 500000, true, false},
      {"11-bit to both", 0, 500000, BOTH, 500000, false, true},
      {"29-bit to both", EXT, 500000, BOTH, 500000, true, true},
      {"29-bit from both to 11-bit", BOTH, 125000, 0, 125000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned long writer = open_channel(CAN, c.writer_flags, c.writer_baud);
    const unsigned long reader = open_channel(CAN_PS, c.reader_flags, c.reader_baud, 0x060E);
    const uint32_t id = c.ext ? 0x18DA10F1 : 0x7E0;
    ASSERT_EQ(write(writer, can_msg(CAN, id, {0x3E, 0x00}, c.ext ? EXT : 0), 1000), 0);
    const auto got = drain(reader, 50);
    ASSERT_EQ(got.size(), c.received ? 1u : 0u);
    if (c.received) {
      EXPECT_EQ(msg_id(got[0]), id);
      EXPECT_EQ(got[0].RxStatus, c.ext ? EXT : 0u);
    }
    ASSERT_EQ(api.Disconnect(writer), 0);
    ASSERT_EQ(api.Disconnect(reader), 0);
  }
}

TEST_F(BusTest, LoopbackGivesTheWriterItsOwnFramesMarkedAsTransmitted) {
  const unsigned long writer = open_channel(CAN, 0, 500000);
  const unsigned long reader = open_channel(CAN_PS, 0, 500000, 0x060E);
  ASSERT_EQ(set_config(writer, j2534::LOOPBACK, 1), 0);
  ASSERT_EQ(write(writer, can_msg(CAN, 0x100, {7}), 1000), 0);
  const auto echo = drain(writer);
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_EQ(echo[0].RxStatus, j2534::TX_MSG_TYPE);
  EXPECT_EQ(msg_payload(echo[0]), Bytes({7}));
  const auto heard = drain(reader);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].RxStatus, 0u);
  EXPECT_EQ(echo[0].Timestamp, heard[0].Timestamp);

  ASSERT_EQ(set_config(writer, j2534::LOOPBACK, 0), 0);
  ASSERT_EQ(write(writer, can_msg(CAN, 0x100, {8}), 1000), 0);
  EXPECT_TRUE(drain(writer, 50).empty());
}

TEST_F(BusTest, FramesArePacedByTheirBitCount) {
  struct Case {
    bool ext;
    size_t payload;
    unsigned long baud;
    long bits;  // frame plus the gap after it
  };
  const Case cases[] = {
      {false, 8, 500000, 47 + 64 + 3},
      {false, 0, 500000, 47 + 3},
      {true, 8, 500000, 67 + 64 + 3},
      {false, 8, 125000, 47 + 64 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.ext ? "29-bit, " : "11-bit, ") << c.payload << " bytes at "
                                    << c.baud);
    const unsigned long ch = open_channel(CAN, c.ext ? EXT : 0, c.baud);
    ASSERT_EQ(set_config(ch, j2534::LOOPBACK, 1), 0);
    constexpr unsigned long COUNT = 50;
    std::vector<PASSTHRU_MSG> burst(
        COUNT, can_msg(CAN, c.ext ? 0x1ABCDEF : 0x123, Bytes(c.payload, 0xA5), c.ext ? EXT : 0));
    unsigned long n = COUNT;
    ASSERT_EQ(api.WriteMsgs(ch, burst.data(), &n, 0), 0);
    EXPECT_EQ(n, COUNT);
    std::vector<PASSTHRU_MSG> echo(COUNT);
    n = COUNT;
    ASSERT_EQ(api.ReadMsgs(ch, echo.data(), &n, 10000), 0);
    ASSERT_EQ(n, COUNT);
    const long expected_us = c.bits * 1000000 / static_cast<long>(c.baud);
    for (size_t i = 1; i < COUNT; ++i) {
      const long gap = static_cast<long>(echo[i].Timestamp - echo[i - 1].Timestamp);
      EXPECT_NEAR(gap, expected_us, 1) << "frame " << i;
    }
    ASSERT_EQ(api.Disconnect(ch), 0);
  }
}

TEST_F(BusTest, ABlockingBurstTakesTheTimeItsBitsNeed) {
  const unsigned long ch = open_channel(CAN, 0, 500000);
  constexpr unsigned long COUNT = 400;  // 400 x 228 us = 91.2 ms
  std::vector<PASSTHRU_MSG> burst(COUNT, can_msg(CAN, 0x7DF, Bytes(8, 0x11)));
  unsigned long n = COUNT;
  const auto start = Clock::now();
  ASSERT_EQ(api.WriteMsgs(ch, burst.data(), &n, 20000), 0);
  const long took = elapsed_ms(start);
  EXPECT_EQ(n, COUNT);
  EXPECT_GE(took, 91);
  EXPECT_LT(took, 15000);
  EXPECT_EQ(frames_on("6/14"), COUNT);
}

TEST_F(BusTest, AWriteThatTimesOutSaysHowManyFramesWentOut) {
  // Single-wire CAN at 33333 bit/s: 114 bits take 3.4 ms, so 200 frames need 684 ms.
  const unsigned long ch = open_channel(SW_CAN_PS, 0, 33333, 0x0100);
  constexpr unsigned long COUNT = 200;
  std::vector<PASSTHRU_MSG> burst(COUNT, can_msg(SW_CAN_PS, 0x621, Bytes(8, 0x22)));
  unsigned long n = COUNT;
  const auto start = Clock::now();
  EXPECT_EQ(api.WriteMsgs(ch, burst.data(), &n, 60), static_cast<long>(E::ERR_TIMEOUT));
  EXPECT_GE(elapsed_ms(start), 59);
  EXPECT_GE(n, 1u);
  EXPECT_LT(n, COUNT);
  // Frames not sent by then are withdrawn: the bus never carries more than reported.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(frames_on("1"), n);

  unsigned long none = 0;
  EXPECT_EQ(api.WriteMsgs(ch, burst.data(), &none, 0), 0);
  n = 3;
  EXPECT_EQ(api.WriteMsgs(ch, burst.data(), &n, 0), 0) << "a time-out of 0 queues and returns";
  EXPECT_EQ(n, 3u);
}

// The driver behaviours SAE J2534-1 allows for a write whose time is up before its
// frames went out, on a bus where no node acknowledges the channel's frames for a while
// (frames wait, as on a bench without an ECU), read from the bus log once the bus is back.
TEST_F(BusTest, AWriteOnABusThatTakesNoFrameDoesWhatTheDriverBehaviourSays) {
  const struct {
    const char* mode;
    long hold_ms;  // no acknowledgement for this long from the write on
    unsigned long timeout_ms;
    bool clear_after;  // CLEAR_TX_BUFFER right after the write
    long status;
    unsigned long sent;
    long min_ms;  // the write took at least this, and less than its time-out plus margin
    size_t on_bus_later;
  } cases[] = {
      {"take_back", 400, 100, false, E::ERR_TIMEOUT, 0, 99, 0},
      {"keep", 400, 100, false, E::ERR_TIMEOUT, 0, 99, 1},
      {"keep", 400, 100, true, E::ERR_TIMEOUT, 0, 99, 0},
      {"at_once", 400, 3000, false, E::ERR_TIMEOUT, 0, 0, 1},
      {"at_once", 400, 3000, true, E::ERR_TIMEOUT, 0, 0, 0},
      // Also without a time-out: the frames it keeps go out once the bus is back.
      {"at_once", 400, 0, false, E::ERR_TIMEOUT, 0, 0, 1},
      // A hold shorter than the time-out: the frame waits and goes, the write succeeds.
      {"take_back", 150, 3000, false, 0, 1, 149, 1},
      {"keep", 150, 3000, false, 0, 1, 149, 1},
      // A bus that takes the frame: even this driver waits for it.
      {"at_once", 0, 3000, false, 0, 1, 0, 1},
  };
  const unsigned long ch = open_channel(CAN, 0, 500000);
  const PASSTHRU_MSG msg = can_msg(CAN, 0x7E0, hex("02 10 01"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " hold " + std::to_string(c.hold_ms) +
                 (c.clear_after ? " clear" : ""));
    api.control({{"cmd", "write_timeout"}, {"mode", c.mode}});
    api.control({{"cmd", "bus"}, {"clear", true}});
    const auto start = Clock::now();
    api.control({{"cmd", "no_ack"}, {"bus", "6/14"}, {"ms", c.hold_ms}});
    PASSTHRU_MSG m = msg;
    unsigned long n = 1;
    EXPECT_EQ(api.WriteMsgs(ch, &m, &n, c.timeout_ms), c.status);
    const long took = elapsed_ms(start);
    EXPECT_EQ(n, c.sent);
    EXPECT_GE(took, c.min_ms);
    EXPECT_LT(took, static_cast<long>(c.timeout_ms) + 2000);
    if (c.clear_after) {
      EXPECT_EQ(api.Ioctl(ch, j2534::CLEAR_TX_BUFFER, nullptr, nullptr), 0);
    }
    if (c.status == E::ERR_TIMEOUT) {
      EXPECT_EQ(frames_on("6/14"), 0u) << "nothing went out while the bus was held";
    }
    while (elapsed_ms(start) < c.hold_ms + 100) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (c.on_bus_later > 0) {
      wait_for_bus("6/14", c.on_bus_later);
    }
    EXPECT_EQ(frames_on("6/14"), c.on_bus_later);
  }
}

TEST_F(BusTest, AScenarioSetsTheDriverBehaviourAndABusWithoutAcknowledgementFromItsStart) {
  const auto start = Clock::now();
  scenario({{"write_timeout", "keep"},
            {"buses",
             {{"6/14",
               {{"no_ack_ms", 300},
                {"cyclic", Json::array({{{"name", "node"}, {"id", "0x100"}, {"period_ms", 20}}})}}}}}});
  const unsigned long ch = open_channel(CAN, 0, 500000);
  PASSTHRU_MSG m = can_msg(CAN, 0x7E0, hex("02 3E 00"));
  unsigned long n = 1;
  EXPECT_EQ(api.WriteMsgs(ch, &m, &n, 50), static_cast<long>(E::ERR_TIMEOUT));
  EXPECT_EQ(n, 0u);
  // The nodes go on meanwhile; only the channel's frames wait.
  const Json during = api.control({{"cmd", "bus"}, {"bus", "6/14"}})["buses"]["6/14"];
  if (elapsed_ms(start) < 290) {
    EXPECT_FALSE(during.empty());
    for (const auto& f : during) {
      EXPECT_EQ(f["source"], "cyclic:node");
    }
  }
  size_t ours = 0;
  for (const auto wait_start = Clock::now(); ours == 0 && elapsed_ms(wait_start) < 30000;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Json frames = api.control({{"cmd", "bus"}, {"bus", "6/14"}})["buses"]["6/14"];
    ours = 0;
    for (const auto& f : frames) {
      ours += f["id"] == 0x7E0 ? 1 : 0;
    }
  }
  EXPECT_EQ(ours, 1u) << "the kept frame went out once the bus was back";
  EXPECT_GE(elapsed_ms(start), 299);
}

// The bus gives a free moment to the lowest identifier among the ready frames, as CAN
// arbitration does, whatever order they were offered in; each source keeps its own order.
TEST_F(BusTest, ReadyFramesTakeTheBusLowestIdentifierFirst) {
  // Nodes due at the same moment (late enough that the bus log is cleared before), listed
  // against the order they must go in: 11-bit and 29-bit compared on the base identifier, a
  // standard frame before an extended one of the same base.
  const std::vector<std::pair<uint32_t, bool>> listed = {{0x7FF, false},     {0x1FFFFFFF, true},
                                                         {0x048C0000, true}, {0x123, false},
                                                         {0x048BFFFF, true}, {0x001, false}};
  const std::vector<std::pair<uint32_t, bool>> expected = {{0x001, false}, {0x048BFFFF, true},
                                                           {0x123, false}, {0x048C0000, true},
                                                           {0x7FF, false}, {0x1FFFFFFF, true}};
  Json nodes = Json::array();
  for (const auto& [id, ext] : listed) {
    nodes.push_back(
        {{"name", std::to_string(id)}, {"id", id}, {"ext", ext}, {"period_ms", 60000}, {"offset_ms", 300}});
  }
  scenario({{"buses", {{"6/14", {{"bitrate", 500000}, {"cyclic", nodes}}}}}});
  wait_for_bus("6/14", expected.size());
  std::vector<std::pair<uint32_t, bool>> order;
  const Json first = api.control({{"cmd", "bus"}, {"bus", "6/14"}});
  for (const auto& f : first["buses"]["6/14"]) {
    order.emplace_back(f["id"].get<uint32_t>(), f["ext"].get<bool>());
  }
  EXPECT_EQ(order, expected);

  // A channel's frames against a full bus: each wins over the load node's 0x7F0 when it is
  // lower, in the order written, and 0x7F5 waits until the load stops.
  const Json load = {{"percent", 100}, {"id", "0x7F0"}, {"dlc", 8}};
  scenario({{"buses", {{"6/14", {{"bitrate", 500000}, {"load", load}}}}}});
  const unsigned long ch = open_channel(CAN, 0, 500000);
  std::vector<PASSTHRU_MSG> msgs = {can_msg(CAN, 0x300, {1}), can_msg(CAN, 0x050, {2}),
                                    can_msg(CAN, 0x7F5, {3})};
  unsigned long n = msgs.size();
  ASSERT_EQ(api.WriteMsgs(ch, msgs.data(), &n, 0), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  api.control({{"cmd", "scenario"}, {"scenario", Json::object()}});
  Json frames;
  std::vector<uint32_t> ours;
  std::vector<size_t> at;
  for (const auto wait_start = Clock::now(); ours.size() < 3 && elapsed_ms(wait_start) < 30000;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    frames = api.control({{"cmd", "bus"}, {"bus", "6/14"}})["buses"]["6/14"];
    ours.clear();
    at.clear();
    for (size_t i = 0; i < frames.size(); ++i) {
      if (frames[i]["source"].get<std::string>().rfind("channel", 0) == 0) {
        ours.push_back(frames[i]["id"].get<uint32_t>());
        at.push_back(i);
      }
    }
  }
  ASSERT_EQ(ours, (std::vector<uint32_t>{0x300, 0x050, 0x7F5}));
  EXPECT_EQ(at[1], at[0] + 1) << "0x050 went as soon as 0x300 had ended";
  EXPECT_GT(at[2] - at[1], 100u) << "0x7F5 waited behind the load node";
  for (size_t i = at[2]; i < frames.size(); ++i) {
    EXPECT_NE(frames[i]["source"], "load") << "frame " << i;
  }
}

// A node of high priority on a bus asked for more than it carries still gets the bus
// within one frame of its due time: 300 nodes of 8 bytes every 50 ms (6,000 frames/s
// against the 4,386 that fit at 500 kbit/s) and a load node, beside 0x010 every 10 ms.
TEST_F(BusTest, AHighPriorityNodeKeepsItsPeriodOnAFullBus) {
  Json nodes = Json::array();
  for (int i = 0; i < 300; ++i) {
    nodes.push_back({{"name", "n" + std::to_string(i)},
                     {"id", 0x200 + i},
                     {"period_ms", 50},
                     {"offset_ms", i % 50},
                     {"data", "00 11 22 33 44 55 66 77"}});
  }
  nodes.push_back({{"name", "brake"}, {"id", 0x010}, {"period_ms", 10}, {"offset_ms", 5}, {"data", "01 02"}});
  scenario({{"buses",
             {{"6/14",
               {{"bitrate", 500000},
                {"cyclic", nodes},
                {"load", {{"percent", 100}, {"id", "0x7F0"}, {"dlc", 8}}}}}}}});
  std::vector<long> ends;
  for (const auto start = Clock::now(); ends.size() < 60 && elapsed_ms(start) < 30000;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ends.clear();
    const Json log = api.control({{"cmd", "bus"}, {"bus", "6/14"}});
    for (const auto& f : log["buses"]["6/14"]) {
      if (f["id"] == 0x010) {
        ends.push_back(f["t_us"].get<long>());
      }
    }
  }
  ASSERT_GE(ends.size(), 60u);
  // A frame of 8 bytes with its gap lasts 228 us: the longest that 0x010 can wait for the
  // frame already on the wire.
  for (size_t i = 1; i < ends.size(); ++i) {
    EXPECT_NEAR(ends[i] - ends[i - 1], 10000, 230) << "frame " << i;
  }
}

TEST_F(BusTest, AWaitingReadReturnsWhenAFrameArrives) {
  const unsigned long ch = open_channel(CAN, 0, 500000);
  auto start = Clock::now();
  api.control({{"cmd", "inject"}, {"bus", "6/14"}, {"id", "0x7E8"}, {"data", "01"}, {"delay_ms", 80}});
  PASSTHRU_MSG m{};
  unsigned long n = 1;
  ASSERT_EQ(api.ReadMsgs(ch, &m, &n, 5000), 0);
  EXPECT_GE(elapsed_ms(start), 75);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(msg_id(m), 0x7E8u);

  n = 1;
  start = Clock::now();
  EXPECT_EQ(api.ReadMsgs(ch, &m, &n, 100), static_cast<long>(E::ERR_TIMEOUT));
  EXPECT_GE(elapsed_ms(start), 99);
  EXPECT_EQ(n, 0u);

  // Asking for more than arrives: what came is returned with ERR_TIMEOUT.
  api.control({{"cmd", "inject"}, {"bus", "6/14"}, {"frames", {{{"id", 1}}, {{"id", 2}}}}});
  PASSTHRU_MSG three[3] = {};
  n = 3;
  EXPECT_EQ(api.ReadMsgs(ch, three, &n, 150), static_cast<long>(E::ERR_TIMEOUT));
  EXPECT_EQ(n, 2u);
}

TEST_F(BusTest, AFullReceiveBufferKeepsTheOldestFramesAndSaysSoOnce) {
  const unsigned long ch = open_channel(CAN, 0, 1000000);
  constexpr size_t SENT = 10005;
  Json frames = Json::array();
  for (size_t i = 0; i < SENT; ++i) {
    frames.push_back({{"id", 0x100}, {"data", hex_bytes_of(i)}});
  }
  api.control({{"cmd", "inject"}, {"bus", "6/14"}, {"frames", frames}});
  wait_for_bus("6/14", SENT);

  std::vector<PASSTHRU_MSG> got(2000);
  unsigned long n = 1;
  ASSERT_EQ(api.ReadMsgs(ch, got.data(), &n, 0), static_cast<long>(E::ERR_BUFFER_OVERFLOW));
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(msg_payload(got[0]), Bytes({0, 0})) << "the oldest kept frame";
  size_t total = 1;
  size_t last = 0;
  for (;;) {
    n = got.size();
    const long status = api.ReadMsgs(ch, got.data(), &n, 0);
    if (status == static_cast<long>(E::ERR_BUFFER_EMPTY)) {
      break;
    }
    ASSERT_EQ(status, 0);
    total += n;
    const Bytes p = msg_payload(got[n - 1]);
    last = static_cast<size_t>(p[0]) << 8 | p[1];
  }
  EXPECT_EQ(total, 10000u);
  EXPECT_EQ(last, 9999u);
}

TEST_F(BusTest, CallsFromSeveralThreadsLoseNoFrame) {
  const unsigned long a = open_channel(CAN, 0, 500000);
  const unsigned long b = open_channel(CAN_PS, 0, 500000, 0x060E);
  constexpr int COUNT = 300;
  std::atomic<bool> done{false};
  const auto writer = [&](unsigned long ch, unsigned long protocol, uint32_t id) {
    for (int i = 0; i < COUNT; ++i) {
      const long status =
          write(ch, can_msg(protocol, id, {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)}),
                i % 2 == 0 ? 0 : 200);
      EXPECT_EQ(status, 0);
    }
  };
  const auto reader = [&](unsigned long ch, uint32_t id, std::vector<int>* seen) {
    const auto start = Clock::now();
    while (static_cast<int>(seen->size()) < COUNT && elapsed_ms(start) < 30000) {
      PASSTHRU_MSG m[8] = {};
      unsigned long n = 8;
      api.ReadMsgs(ch, m, &n, 5);
      for (unsigned long i = 0; i < n; ++i) {
        EXPECT_EQ(msg_id(m[i]), id);
        const Bytes p = msg_payload(m[i]);
        seen->push_back(p[0] << 8 | p[1]);
      }
    }
  };
  std::vector<int> seen_a;
  std::vector<int> seen_b;
  std::thread version_reader([&] {
    char t1[80], t2[80], t3[80];
    while (!done) {
      EXPECT_EQ(api.ReadVersion(device, t1, t2, t3), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread read_a(reader, a, 0x200u, &seen_a);
  std::thread read_b(reader, b, 0x100u, &seen_b);
  std::thread write_a(writer, a, CAN, 0x100u);
  std::thread write_b(writer, b, CAN_PS, 0x200u);
  write_a.join();
  write_b.join();
  read_a.join();
  read_b.join();
  done = true;
  version_reader.join();
  ASSERT_EQ(seen_a.size(), static_cast<size_t>(COUNT));
  ASSERT_EQ(seen_b.size(), static_cast<size_t>(COUNT));
  for (int i = 0; i < COUNT; ++i) {
    EXPECT_EQ(seen_a[static_cast<size_t>(i)], i);
    EXPECT_EQ(seen_b[static_cast<size_t>(i)], i);
  }
}

TEST_F(BusTest, ClosingWakesCallsThatWait) {
  const unsigned long ch = open_channel(CAN, 0, 500000);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(api.Close(device), 0);
  });
  PASSTHRU_MSG m{};
  unsigned long n = 1;
  const auto start = Clock::now();
  EXPECT_EQ(api.ReadMsgs(ch, &m, &n, 20000), static_cast<long>(E::ERR_INVALID_CHANNEL_ID));
  EXPECT_LT(elapsed_ms(start), 15000);
  closer.join();
}

}  // namespace
}  // namespace tarkvel::simtest
