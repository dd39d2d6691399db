// The UDS ECUs of a scenario, seen through a tester that does its own ISO-TP.
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "sim_client.h"

namespace tarkvel::simtest {
namespace {

using Clock = std::chrono::steady_clock;

// Chooses how Tester::receive reacts to a first frame. Silent is looked at first, then overflow,
// then the waits. Block size and st_min go unchanged into the flow-control bytes. The struct
// stands outside Tester because the default argument of receive needs its member initializers
// before the class Tester is complete.
struct TesterOptions {
  uint8_t block_size = 0;
  uint8_t st_min = 0;
  int waits_first = 0;            // FC WAIT frames before the first clear-to-send
  bool overflow = false;          // answer a first frame with FC OVFL
  bool silent = false;            // never answer a first frame
  bool first_block_only = false;  // no flow control after the first block
};

// The tester's side of ISO 15765-2, kept apart from the adapter's: each checks the other.
class Tester {
 public:
  // One reassembled message. The times cover consecutive frames only, and flow_controls_sent
  // counts clear-to-send frames but not waits or overflows, so tests can check both pacing and
  // block count.
  struct Message {
    uint32_t id = 0;
    Bytes payload;
    std::vector<unsigned long> cf_times;  // time stamps of the consecutive frames, in us
    int flow_controls_sent = 0;
  };
  using Options = TesterOptions;

  // Keeps a reference to the api and the bare channel number, so both must stay valid while the
  // tester is in use. The caller also sets the filter that lets the responses through.
  Tester(SimTest& t, const SimApi& api, unsigned long ch) : api_(api), ch_(ch) { (void)t; }

  // Fills up to eight bytes with 0x55, so {0x30, 0, 0} goes out as 30 00 00 55 55 55 55 55. The
  // ECUs pad with 0xAA, which keeps the two sides apart in a log.
  void frame(uint32_t id, Bytes bytes) {
    bytes.resize(8, 0x55);
    PASSTHRU_MSG m = can_msg(CAN, id, bytes);
    unsigned long n = 1;
    check(api_.WriteMsgs(ch_, &m, &n, 1000), "tester write");
  }

  // Returns one frame or nothing. A timeout and any other error look the same to the caller.
  std::optional<PASSTHRU_MSG> next(unsigned long timeout_ms) {
    PASSTHRU_MSG m{};
    unsigned long n = 1;
    if (api_.ReadMsgs(ch_, &m, &n, timeout_ms) == 0 && n == 1) {
      return m;
    }
    return std::nullopt;
  }

  // Sends a request to `id`; a long one follows the ECU's flow control from `reply_id`.
  // Returns the flow-control frames the ECU sent.
  std::vector<Bytes> send(uint32_t id, const Bytes& payload, uint32_t reply_id) {
    std::vector<Bytes> fcs;
    // Up to seven bytes fit in one frame behind the length: 3E 00 becomes 02 3E 00. Nothing is
    // read here, so the answer stays queued for receive.
    if (payload.size() <= 7) {
      Bytes sf{static_cast<uint8_t>(payload.size())};
      sf.insert(sf.end(), payload.begin(), payload.end());
      frame(id, sf);
      return fcs;
    }
    // The 12-bit length is split over two bytes: 20 bytes is 0x014, which gives 10 14. The first
    // six payload bytes follow.
    Bytes ff{static_cast<uint8_t>(0x10 | (payload.size() >> 8)), static_cast<uint8_t>(payload.size())};
    ff.insert(ff.end(), payload.begin(), payload.begin() + 6);
    frame(id, ff);
    size_t offset = 6;
    uint8_t sn = 1;
    while (offset < payload.size()) {
      const auto fc = next(2000);
      // An ECU that stays silent for 2 s ends the request halfway. The caller sees this only from
      // the flow controls collected so far.
      if (!fc) {
        return fcs;
      }
      // Frames from other ids are dropped, not kept, so a receive afterwards will not find them.
      if (msg_id(*fc) != reply_id) {
        continue;
      }
      const Bytes p = msg_payload(*fc);
      // Stored before it is judged, so waits and overflows are in the returned list as well.
      fcs.push_back(p);
      if (p[0] == 0x31) {
        continue;  // wait
      }
      if (p[0] != 0x30) {
        return fcs;  // overflow or invalid: the request ends
      }
      const int bs = p[1];
      // A block size of 0 sends all the rest on one flow control. Otherwise the outer loop waits
      // for another after bs frames: 20 bytes at block size 1 need two, as 14 bytes follow the
      // first frame.
      for (int k = 0; (bs == 0 || k < bs) && offset < payload.size(); ++k) {
        Bytes cf{static_cast<uint8_t>(0x20 | sn)};
        const size_t take = std::min<size_t>(7, payload.size() - offset);
        cf.insert(cf.end(), payload.begin() + static_cast<long>(offset),
                  payload.begin() + static_cast<long>(offset + take));
        offset += take;
        // The number starts at 1, runs to 15 and goes on with 0.
        sn = static_cast<uint8_t>((sn + 1) & 0x0F);
        frame(id, cf);
      }
    }
    return fcs;
  }

  // Receives whole messages until `count` have come or the bus stays quiet; flow control
  // for each responder goes to fc_ids[its id].
  std::vector<Message> receive(const std::map<uint32_t, uint32_t>& fc_ids, size_t count,
                               const Options& o = {}, unsigned long quiet_ms = 1500) {
    // State for one responder. It is kept per id, since two ECUs answering a functional request
    // may interleave their consecutive frames.
    struct Session {
      Message msg;
      size_t total = 0;
      uint8_t sn = 1;
      int in_block = 0;
    };
    std::map<uint32_t, Session> sessions;
    std::vector<Message> done;
    while (done.size() < count) {
      // The quiet time starts anew with every frame, including ones ignored below, so it limits
      // the silence and not the whole duration.
      const auto m = next(quiet_ms);
      if (!m) {
        break;
      }
      const uint32_t id = msg_id(*m);
      if (fc_ids.count(id) == 0) {
        continue;
      }
      const Bytes p = msg_payload(*m);
      EXPECT_EQ(p.size(), 8u) << "ECU frames are padded";
      const uint8_t type = p[0] >> 4;
      if (type == 0) {
        Message msg;
        msg.id = id;
        // The low nibble gives the length and cuts off the padding: 03 7F 22 31 AA and so on
        // yields 7F 22 31.
        msg.payload.assign(p.begin() + 1, p.begin() + 1 + (p[0] & 0x0F));
        done.push_back(msg);
      } else if (type == 1) {
        Session& s = sessions[id];
        // A new first frame from the same id discards a message left unfinished.
        s = Session{};
        s.msg.id = id;
        // The length includes the six bytes already in this frame; 10 3F announces 63.
        s.total = static_cast<size_t>(p[0] & 0x0F) << 8 | p[1];
        s.msg.payload.assign(p.begin() + 2, p.end());
        if (o.silent) {
          continue;
        }
        if (o.overflow) {
          frame(fc_ids.at(id), {0x32, 0, 0});
          continue;
        }
        // Each wait tells the ECU to hold on without allowing data yet. The clear-to-send frame
        // follows after the last one.
        for (int w = 0; w < o.waits_first; ++w) {
          frame(fc_ids.at(id), {0x31, 0, 0});
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        frame(fc_ids.at(id), {0x30, o.block_size, o.st_min});
        ++s.msg.flow_controls_sent;
      } else if (type == 2 && sessions.count(id) != 0) {
        Session& s = sessions[id];
        EXPECT_EQ(p[0] & 0x0F, s.sn) << "sequence number";
        s.sn = static_cast<uint8_t>((s.sn + 1) & 0x0F);
        s.msg.cf_times.push_back(m->Timestamp);
        // The last frame is cut to what is missing: of 63 bytes, six come in the first frame and
        // 56 in eight full ones, so the ninth adds a single byte.
        const size_t take = std::min<size_t>(7, s.total - s.msg.payload.size());
        s.msg.payload.insert(s.msg.payload.end(), p.begin() + 1, p.begin() + 1 + static_cast<long>(take));
        // Tested ahead of the block count, so a message that ends exactly on a full block gets no
        // further flow control.
        if (s.msg.payload.size() >= s.total) {
          done.push_back(s.msg);
          sessions.erase(id);
        } else if (o.block_size > 0 && ++s.in_block == o.block_size && !o.first_block_only) {
          // Reached after a full block with data still to come. Under first_block_only the branch
          // is not taken, so the count runs past the block size and no further flow control
          // follows.
          s.in_block = 0;
          frame(fc_ids.at(id), {0x30, o.block_size, o.st_min});
          ++s.msg.flow_controls_sent;
        }
      }
    }
    return done;
  }

 private:
  const SimApi& api_;
  unsigned long ch_;
};

// The bytes count up from 0 to 59, so a lost, repeated or swapped consecutive frame changes the
// result. A block of equal bytes would hide that.
const Bytes LONG_DID_VALUE = [] {
  Bytes b;
  for (int i = 0; i < 60; ++i) {
    b.push_back(static_cast<uint8_t>(i));
  }
  return b;
}();

// Builds the scenario and the channel in with_ecus and runs one exchange with the first ECU in
// ask. A test has to call with_ecus first, because it supplies the channel that its Tester needs.
class EcuTest : public SimTest {
 protected:
  // One ECU at 0x7E0/0x7E8 with `extra` settings, and a second one at 0x7E1/0x7E9.
  unsigned long with_ecus(const Json& extra = Json::object()) {
    Json first = {
        {"name", "one"},
        {"request_id", "0x7E0"},
        {"response_id", "0x7E8"},
        {"vin", "TKVSM000000000001"},
        {"dids", {{"0101", hex_bytes(LONG_DID_VALUE)}}},
        {"dtcs", {{{"code", "0x012300"}, {"status", "0x09"}}, {{"code", "0xC07300"}, {"status", "0x08"}}}},
        {"response_delay_ms", 1}};
    // Replaces whole top-level keys, so a test that passes its own "dids" loses the long value and
    // does not add to it.
    first.update(extra);
    Json second = {
        {"name", "two"}, {"request_id", "0x7E1"}, {"response_id", "0x7E9"}, {"vin", "TKVSM000000000002"}};
    scenario({{"buses", {{"6/14", {{"uds_ecus", {first, second}}}}}}});
    unsigned long ch = 0;
    check(api.Connect(device, CAN, 0, 500000, &ch), "PassThruConnect");
    // Mask 0x7F8 ignores the low three bits, so 0x7E8 to 0x7EF pass. That covers both response ids
    // and keeps out the rest of the traffic.
    pass_filter(ch, CAN, 0x7F8, 0x7E8);
    return ch;
  }

  // Writes two digits per byte without separators, so 0, 1, 2 becomes 000102.
  static std::string hex_bytes(const Bytes& b) {
    std::string s;
    char buf[4];
    for (uint8_t v : b) {
      std::snprintf(buf, sizeof buf, "%02X", v);
      s += buf;
    }
    return s;
  }

  // Addresses the first ECU only: the request goes to 0x7E0, and flow control for its answer on
  // 0x7E8 goes back to the same id.
  std::vector<Tester::Message> ask(Tester& t, const Bytes& request, const Tester::Options& o = {},
                                   size_t expected = 1) {
    t.send(0x7E0, request, 0x7E8);
    return t.receive({{0x7E8, 0x7E0}}, expected, o, expected == 0 ? 300 : 1500);
  }
};

TEST_F(EcuTest, SingleFrameRequestsGetTheirAnswers) {
  const unsigned long ch = with_ecus();
  Tester t(*this, api, ch);
  struct Case {
    const char* request;
    const char* response;  // empty: no answer
  };
  // A refusal reads 7F, the service, then a code: 11 unknown service, 12 unknown sub-function, 13
  // wrong length, 31 unknown identifier. Bit 0x80 of the sub-function suppresses a positive
  // answer, hence the silence after 3E 80 and 10 83. The trouble codes have status 09 and 08: mask
  // 01 matches only the first, so 19 01 01 counts 1, while mask 08 matches both and 19 02 08 lists
  // them.
  const Case cases[] = {
      {"3E 00", "7E 00"},
      {"3E 80", ""},
      {"3E 01", "7F 3E 12"},
      {"10 03", "50 03 00 32 01 F4"},
      {"10 83", ""},
      {"10 05", "7F 10 12"},
      {"10", "7F 10 13"},
      {"11 01", "51 01"},
      {"22 12 34", "7F 22 31"},
      {"22 F1", "7F 22 13"},
      {"31 01 02 03", "7F 31 11"},
      {"19 01 01", "59 01 FF 01 00 01"},
      {"19 02 08", "59 02 FF 01 23 00 09 C0 73 00 08"},
      {"19 42 FF", "7F 19 12"},
      {"2E 12 34 00", "7F 2E 31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const bool answered = *c.response != '\0';
    const auto got = ask(t, hex(c.request), {}, answered ? 1 : 0);
    if (answered) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].payload, hex(c.response));
    } else {
      EXPECT_TRUE(got.empty());
      // For an expected count of 0 receive returns without reading anything, so this read is what
      // shows that the ECU kept silent.
      EXPECT_FALSE(t.next(100).has_value());
    }
  }
}

// Requests the long value under different block sizes and separation times, then checks content,
// number of flow controls and spacing.
TEST_F(EcuTest, ALongResponseFollowsTheTestersFlowControl) {
  // min_gap_us is st_min in microseconds. Values up to 0x7F are milliseconds, so 10 is 10000; 0xF1
  // to 0xF9 are steps of 100 us, so 0xF5 is 500. 0xFA is reserved and counts as the longest time,
  // 127 ms.
  struct Case {
    uint8_t block_size;
    uint8_t st_min;
    long min_gap_us;
  };
  // 9 consecutive frames carry the 63 bytes of 62 01 01 and the 60-byte value.
  const Case cases[] = {{0, 0, 0},      {1, 0, 0},      {2, 10, 10000},
                        {4, 0xF5, 500}, {0, 0xF9, 900}, {3, 0xFA, 127000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "BS " << int(c.block_size) << " STmin 0x" << std::hex
                                    << int(c.st_min));
    const unsigned long ch = with_ecus();
    Tester t(*this, api, ch);
    Tester::Options o;
    o.block_size = c.block_size;
    o.st_min = c.st_min;
    const auto got = ask(t, hex("22 01 01"), o);
    ASSERT_EQ(got.size(), 1u);
    Bytes expected = hex("62 01 01");
    expected.insert(expected.end(), LONG_DID_VALUE.begin(), LONG_DID_VALUE.end());
    EXPECT_EQ(got[0].payload, expected);
    ASSERT_EQ(got[0].cf_times.size(), 9u);
    // One after the first frame, then one after every full block that is not the last.
    EXPECT_EQ(got[0].flow_controls_sent, c.block_size == 0 ? 1 : 1 + 8 / c.block_size);
    // Each gap between the ends of two frames holds one frame time plus STmin.
    for (size_t i = 1; i < got[0].cf_times.size(); ++i) {
      // 222 us is 111 bits at 500 kbit/s, an 8-byte frame with its gap and without stuff bits.
      // Stuffing only makes it longer, so this is a true lower bound; st_min 10 asks for at least
      // 10222 us.
      EXPECT_GE(static_cast<long>(got[0].cf_times[i] - got[0].cf_times[i - 1]), c.min_gap_us + 222);
    }
    ASSERT_EQ(api.Disconnect(ch), 0);
  }
}

// Takes one ECU through delayed, refused, abandoned and missing flow control in turn. The order
// matters, because the bus log counted midway holds the frames of the earlier steps too.
TEST_F(EcuTest, TheEcuWaitsOutWaitFramesAndStopsAtOverflowOrSilence) {
  const unsigned long ch = with_ecus();
  Tester t(*this, api, ch);
  Tester::Options wait;
  wait.waits_first = 2;
  auto got = ask(t, hex("22 F1 90"), wait);
  ASSERT_EQ(got.size(), 1u);
  // The three header bytes and 17 characters make 20 bytes, a first frame and two consecutive
  // ones. The count from the log below relies on those two.
  EXPECT_EQ(got[0].payload, hex("62 F1 90 54 4B 56 53 4D 30 30 30 30 30 30 30 30 30 30 30 31"));

  Tester::Options overflow;
  overflow.overflow = true;
  EXPECT_TRUE(ask(t, hex("22 F1 90"), overflow).empty());
  EXPECT_FALSE(t.next(200).has_value()) << "no consecutive frame after an overflow";

  Tester::Options one_block;
  one_block.block_size = 2;
  one_block.first_block_only = true;
  // Uses send and receive directly for the shorter quiet time: the ECU stops after two frames, and
  // 300 ms of silence are enough to see it.
  t.send(0x7E0, hex("22 01 01"), 0x7E8);
  EXPECT_TRUE(t.receive({{0x7E8, 0x7E0}}, 1, one_block, 300).empty());
  // receive hands back no unfinished message, so the frames of the broken-off answer can only be
  // counted in the bus log.
  const Json frames = api.control({{"cmd", "bus"}, {"bus", "6/14"}})["buses"]["6/14"];
  int consecutive = 0;
  for (const Json& f : frames) {
    // The whole comparison is the condition of the ternary. A data text starting with "2" marks a
    // consecutive frame; single and first frames start with "0" and "1".
    consecutive += f["id"] == 0x7E8 && f["data"].get<std::string>().rfind("2", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(consecutive, 2 + 2) << "the VIN's two, then one block of two";
  // Lets the ECU's wait for the missing flow control run out, so the next request does not meet a
  // transfer still in progress.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));

  Tester::Options silent;
  silent.silent = true;
  EXPECT_TRUE(ask(t, hex("22 F1 90"), silent).empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  got = ask(t, hex("3E 00"));
  ASSERT_EQ(got.size(), 1u) << "after its wait for flow control the ECU answers again";
  EXPECT_EQ(got[0].payload, hex("7E 00"));
}

// Swaps the roles: the ECU now sets the pace with its configured flow control, and the tester
// sends the segments.
TEST_F(EcuTest, ALongRequestIsReceivedUnderTheEcusOwnFlowControl) {
  // The first three fields go into the ECU's settings, and fcs lists the complete frames expected
  // back, padding included. With block size 1 a second flow control follows the first consecutive
  // frame but none the last. Two wait frames come before the clear-to-send and carry the same
  // block size and time.
  struct Case {
    int block_size;
    int st_min;
    int wait_frames;
    std::vector<const char*> fcs;
  };
  // 20 bytes: a first frame and two consecutive frames.
  const Case cases[] = {
      {0, 0, 0, {"30 00 00 AA AA AA AA AA"}},
      {1, 5, 0, {"30 01 05 AA AA AA AA AA", "30 01 05 AA AA AA AA AA"}},
      {2, 0xF3, 2, {"31 02 F3 AA AA AA AA AA", "31 02 F3 AA AA AA AA AA", "30 02 F3 AA AA AA AA AA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "BS " << c.block_size << " waits " << c.wait_frames);
    const unsigned long ch =
        with_ecus({{"block_size", c.block_size}, {"st_min", c.st_min}, {"wait_frames", c.wait_frames}});
    Tester t(*this, api, ch);
    const Bytes vin = hex("2E F1 90 57 30 4C 30 30 30 30 34 33 4D 42 35 34 31 33 32 36");
    const auto fcs = t.send(0x7E0, vin, 0x7E8);
    ASSERT_EQ(fcs.size(), c.fcs.size());
    for (size_t i = 0; i < fcs.size(); ++i) {
      EXPECT_EQ(fcs[i], hex(c.fcs[i]));
    }
    auto got = t.receive({{0x7E8, 0x7E0}}, 1);
    ASSERT_EQ(got.size(), 1u);
    // The answer repeats only the identifier, so the stored value has to be read back separately
    // below.
    EXPECT_EQ(got[0].payload, hex("6E F1 90"));
    got = ask(t, hex("22 F1 90"));
    ASSERT_EQ(got.size(), 1u);
    // Both messages start with three bytes of service and identifier, which differ only in the
    // service. Without them the value read must equal the value written.
    EXPECT_EQ(Bytes(got[0].payload.begin() + 3, got[0].payload.end()), Bytes(vin.begin() + 3, vin.end()));
    // Two bytes where the identifier takes 17 are refused for their length.
    EXPECT_EQ(ask(t, hex("2E F1 90 01 02"))[0].payload, hex("7F 2E 13"));
    ASSERT_EQ(api.Disconnect(ch), 0);
  }
}

// An ECU can refuse a long request from its first frame alone, since that already announces the
// full length.
TEST_F(EcuTest, AFirstFrameBeyondTheEcusBufferGetsOverflow) {
  // The two settings reach the same result by different ways: the first forces the overflow, the
  // second limits requests to 10 bytes while this one announces 20.
  for (const Json& settings : {Json{{"overflow", true}}, Json{{"max_request", 10}}}) {
    SCOPED_TRACE(settings.dump());
    const unsigned long ch = with_ecus(settings);
    Tester t(*this, api, ch);
    const auto fcs = t.send(0x7E0, hex("2E F1 90 57 30 4C 30 30 30 30 34 33 4D 42 35 34 31 33 32 36"), 0x7E8);
    // send stops at the overflow, so exactly one flow control is returned and no consecutive frame
    // goes out.
    ASSERT_EQ(fcs.size(), 1u);
    EXPECT_EQ(fcs[0][0], 0x32);
    EXPECT_TRUE(t.receive({{0x7E8, 0x7E0}}, 1, {}, 300).empty());
    ASSERT_EQ(api.Disconnect(ch), 0);
  }
}

// Code 78 tells the tester to keep waiting. The ECU has to send it twice at the set interval and
// then still deliver the real answer.
TEST_F(EcuTest, ResponsePendingComesBeforeTheFinalAnswer) {
  const unsigned long ch =
      with_ecus({{"pending", {{{"service", "0x22"}, {"count", 2}, {"interval_ms", 40}}}}});
  Tester t(*this, api, ch);
  t.send(0x7E0, hex("22 F1 90"), 0x7E8);
  std::vector<std::pair<Bytes, unsigned long>> frames;
  // Reads raw frames, because receive would take each pending answer for a finished message. The
  // final answer is left at its first frame, which needs no flow control to appear.
  while (frames.size() < 3) {
    const auto m = t.next(2000);
    ASSERT_TRUE(m);
    frames.emplace_back(msg_payload(*m), m->Timestamp);
  }
  EXPECT_EQ(frames[0].first, hex("03 7F 22 78 AA AA AA AA"));
  EXPECT_EQ(frames[1].first, hex("03 7F 22 78 AA AA AA AA"));
  // The VIN answer is 20 bytes long, so it opens with 10 14 and its service byte 62 stands third.
  EXPECT_EQ(frames[2].first[0], 0x10);
  EXPECT_EQ(frames[2].first[2], 0x62);
  // One millisecond of slack on the 40 ms interval. The same interval also separates the last
  // pending answer from the final one.
  EXPECT_GE(static_cast<long>(frames[1].second - frames[0].second), 39000);
  EXPECT_GE(static_cast<long>(frames[2].second - frames[1].second), 39000);
}

// The functional id 0x7DF reaches both ECUs at once, while each answers on its own id.
TEST_F(EcuTest, AFunctionalRequestIsAnsweredByEveryEcu) {
  const unsigned long ch = with_ecus();
  Tester t(*this, api, ch);
  // Flow control goes to each ECU's own request id, because on 0x7DF it would address both.
  const std::map<uint32_t, uint32_t> fc_ids = {{0x7E8, 0x7E0}, {0x7E9, 0x7E1}};

  // A single frame needs no flow control, so the reply id of 0 is never looked at.
  t.send(0x7DF, hex("3E 00"), 0);
  auto got = t.receive(fc_ids, 2);
  ASSERT_EQ(got.size(), 2u);
  // Either ECU may be first, so the ids are compared as a set.
  std::set<uint32_t> ids;
  for (const auto& m : got) {
    ids.insert(m.id);
    EXPECT_EQ(m.payload, hex("7E 00"));
  }
  EXPECT_EQ(ids, (std::set<uint32_t>{0x7E8, 0x7E9}));

  // Both answers take several frames and may overlap on the bus, which puts the separate sessions
  // in receive to use.
  t.send(0x7DF, hex("22 F1 90"), 0);
  got = t.receive(fc_ids, 2);
  ASSERT_EQ(got.size(), 2u);
  std::map<uint32_t, Bytes> vins;
  for (const auto& m : got) {
    vins[m.id] = Bytes(m.payload.begin() + 3, m.payload.end());
  }
  EXPECT_EQ(vins[0x7E8], hex("54 4B 56 53 4D 30 30 30 30 30 30 30 30 30 30 30 31"));
  EXPECT_EQ(vins[0x7E9], hex("54 4B 56 53 4D 30 30 30 30 30 30 30 30 30 30 30 32"));

  // "Not supported here" stays silent on a functional request.
  t.send(0x7DF, hex("31 01"), 0);
  // The same service sent to 0x7E0 draws 7F 31 11, as the single-frame test shows. With many ECUs
  // listening, such refusals would drown the one useful answer.
  EXPECT_TRUE(t.receive(fc_ids, 1, {}, 300).empty());
  // A segmented request may not be functional: the first frame is ignored.
  t.frame(0x7DF, hex("10 14 2E F1 90 57 30 4C"));
  // The frame was written on its own because send would wait up to 2 s for a flow control after
  // it.
  EXPECT_TRUE(t.receive(fc_ids, 1, {}, 300).empty());
}

TEST_F(EcuTest, TheDefaultScenarioHasTwoEcusOnTheFunctionalAddress) {
  unsigned long ch = 0;
  // Connects by hand, since with_ecus would replace the default scenario under test.
  check(api.Connect(device, CAN, 0, 500000, &ch), "PassThruConnect");
  pass_filter(ch, CAN, 0x7F8, 0x7E8);
  Tester t(*this, api, ch);
  t.send(0x7DF, hex("10 01"), 0);
  const auto got = t.receive({{0x7E8, 0x7E0}, {0x7E9, 0x7E1}}, 2);
  ASSERT_EQ(got.size(), 2u);
  // Both ECUs give the same payload, so the order of arrival does not matter. After 50 01 come the
  // two response times, 50 ms and 500 units of 10 ms.
  EXPECT_EQ(got[0].payload, hex("50 01 00 32 01 F4"));
  EXPECT_EQ(got[1].payload, hex("50 01 00 32 01 F4"));
}

}  // namespace
}  // namespace tarkvel::simtest
