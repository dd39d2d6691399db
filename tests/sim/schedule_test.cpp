// The nodes in time when there are many of them: periods kept with thousands of nodes on
// both buses while both are read, frames of nodes due at once in arbitration order, and
// nodes that come and go with a new scenario while frames are planned and on the wire.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "sim_client.h"

namespace tarkvel::simtest {
namespace {

using E = J2534Error;

// The bus log's frames of one bus, and per identifier the end times of its frames.
struct BusLog {
  Json frames;
  std::map<uint32_t, std::vector<long>> times;
};

class ScheduleTest : public SimTest {
 protected:
  // Channels are opened on quiet buses before each test's scenario starts its nodes, so
  // they hear every frame from the first.
  void SetUp() override {
    SimTest::SetUp();
    quiet();
  }

  BusLog bus_log(const char* bus) {
    BusLog log;
    log.frames = api.control({{"cmd", "bus"}, {"bus", bus}})["buses"][bus];
    for (const Json& f : log.frames) {
      log.times[f["id"].get<uint32_t>()].push_back(f["t_us"].get<long>());
    }
    return log;
  }
};

Json cyclic(const std::string& name, uint32_t id, bool ext, double period_ms, double offset_ms) {
  return {{"name", name},
          {"id", id},
          {"ext", ext},
          {"period_ms", period_ms},
          {"offset_ms", offset_ms},
          {"data", "00 11 22 33 44 55 66 77"},
          {"counters", {{{"byte", 0}}}}};
}

TEST_F(ScheduleTest, ThousandsOfNodesKeepTheirPeriodsWhileBothBusesAreRead) {
  // 2,000 29-bit nodes every 2 s on each 500 kbit/s bus, a millisecond apart: each frame
  // (262 us, 268 with the gap) has the bus to itself, so it ends exactly 262 us after its
  // node's due time. 1,000 frames a second leave the readers ten seconds of receive buffer
  // however loaded the machine is.
  constexpr int NODES = 2000;
  constexpr long PERIOD_US = 2000000;
  constexpr uint32_t FIRST_ID = 0x18F00000;
  Json list = Json::array();
  for (int i = 0; i < NODES; ++i) {
    list.push_back(cyclic("n" + std::to_string(i), FIRST_ID + static_cast<uint32_t>(i), true, 2000, i));
  }
  const unsigned long ch[2] = {open_channel(CAN, EXT, 500000), open_channel(CAN_PS, EXT, 500000, 0x030B)};

  // Both buses are read all the time, in batches.
  std::atomic<bool> stop{false};
  std::atomic<int> overflows{0};
  std::set<std::pair<uint32_t, unsigned long>> received[2];  // identifier, time stamp
  const auto read_all = [&](int i, bool until_empty) {
    std::vector<PASSTHRU_MSG> got(256);
    while (until_empty || !stop) {
      unsigned long n = got.size();
      const long status = api.ReadMsgs(ch[i], got.data(), &n, until_empty ? 0 : 10);
      if (status == static_cast<long>(E::ERR_BUFFER_OVERFLOW)) {
        ++overflows;
      }
      for (unsigned long k = 0; k < n; ++k) {
        received[i].insert({msg_id(got[k]), got[k].Timestamp});
      }
      if (until_empty && n == 0) {
        return;
      }
    }
  };
  std::thread readers[2] = {std::thread(read_all, 0, false), std::thread(read_all, 1, false)};
  const Json bus = {{"bitrate", 500000}, {"cyclic", list}};
  scenario({{"buses", {{"6/14", bus}, {"3/11", bus}}}});
  // Long enough for every node to send twice however late the test's threads run: the
  // times checked are the simulation's own.
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  // The nodes stop, so that no frame waits for the readers while the logs are taken.
  api.control({{"cmd", "scenario"}, {"scenario", Json::object()}});
  const BusLog logs[2] = {bus_log("6/14"), bus_log("3/11")};
  stop = true;
  for (auto& r : readers) {
    r.join();
  }
  // The reads see at least what the logs had.
  read_all(0, true);
  read_all(1, true);

  EXPECT_EQ(overflows, 0);
  for (int b = 0; b < 2; ++b) {
    SCOPED_TRACE(b == 0 ? "6/14" : "3/11");
    const BusLog& log = logs[b];
    ASSERT_EQ(log.times.size(), static_cast<size_t>(NODES)) << "every node was heard";
    size_t missing = 0;
    for (const Json& f : log.frames) {
      missing += received[b].count({f["id"].get<uint32_t>(), f["t_us"].get<unsigned long>()}) == 0 ? 1 : 0;
    }
    EXPECT_EQ(missing, 0u) << "of " << log.frames.size() << " frames on the bus, read by the channel";
    const long first = log.times.at(FIRST_ID).front();
    int wrong_period = 0;
    int wrong_offset = 0;
    size_t fewest = 100;
    for (const auto& [id, times] : log.times) {
      fewest = std::min(fewest, times.size());
      // Microsecond stamps of nanosecond times: one microsecond of rounding either way. The
      // log begins somewhere in the first period, so a node's first frame there may be of
      // the next cycle than the first node's.
      const long offset = static_cast<long>(id - FIRST_ID) * 1000;
      const long late =
          (times.front() - first - offset + 10 * PERIOD_US + PERIOD_US / 2) % PERIOD_US - PERIOD_US / 2;
      wrong_offset += std::abs(late) > 1 ? 1 : 0;
      for (size_t k = 1; k < times.size(); ++k) {
        wrong_period += std::abs(times[k] - times[k - 1] - PERIOD_US) > 1 ? 1 : 0;
      }
    }
    EXPECT_GE(fewest, 2u);
    EXPECT_EQ(wrong_period, 0);
    EXPECT_EQ(wrong_offset, 0);
  }
}

TEST_F(ScheduleTest, NodesDueAtOnceTakeTheBusLowestIdentifierFirst) {
  // 400 nodes, all from time 0, every other one at 50 ms and the rest at 100 ms; identifiers
  // in no order in the scenario, so only arbitration can sort them. 11-bit frames of 8
  // bytes take 114 us with the gap at 1 Mbit/s: a burst of 400 lasts 45.6 ms.
  constexpr int NODES = 400;
  Json list = Json::array();
  std::vector<uint32_t> ids;
  for (int i = 0; i < NODES; ++i) {
    ids.push_back(0x100 + static_cast<uint32_t>(i * 37 % NODES));
    list.push_back(cyclic("n" + std::to_string(i), ids.back(), false, i % 2 == 0 ? 50 : 100, 0));
  }
  const unsigned long ch = open_channel(CAN, 0, 1000000);
  scenario({{"buses", {{"6/14", {{"bitrate", 1000000}, {"cyclic", list}}}}}});
  // Three bursts: all nodes at 0, the 50 ms ones at 50, all at 100.
  std::vector<PASSTHRU_MSG> got(NODES + NODES / 2 + NODES);
  unsigned long n = got.size();
  // 6,000 frames a second fill the receive buffer in 1.7 s; a reader held up
  // that long on a loaded machine still gets the oldest frames, with the overflow said.
  const long status = api.ReadMsgs(ch, got.data(), &n, 10000);
  ASSERT_TRUE(status == 0 || status == static_cast<long>(E::ERR_BUFFER_OVERFLOW)) << status;
  ASSERT_EQ(n, got.size());

  std::vector<uint32_t> expected;
  for (int burst = 0; burst < 3; ++burst) {
    std::vector<uint32_t> due;
    for (int i = 0; i < NODES; ++i) {
      if (burst != 1 || i % 2 == 0) {
        due.push_back(ids[static_cast<size_t>(i)]);
      }
    }
    std::sort(due.begin(), due.end());
    expected.insert(expected.end(), due.begin(), due.end());
  }
  std::vector<uint32_t> order;
  for (const PASSTHRU_MSG& m : got) {
    order.push_back(msg_id(m));
  }
  EXPECT_EQ(order, expected);
  // Within a burst the frames follow each other without a gap; each burst starts on time.
  const auto t = [&](size_t i) { return static_cast<long>(got[i].Timestamp - got[0].Timestamp); };
  for (size_t i = 1; i < n; ++i) {
    if (i != NODES && i != NODES + NODES / 2) {
      EXPECT_NEAR(t(i) - t(i - 1), 114, 1) << "frame " << i;
    }
  }
  EXPECT_NEAR(t(NODES), 50000, 1);
  EXPECT_NEAR(t(NODES + NODES / 2), 100000, 1);
}

TEST_F(ScheduleTest, NodesComeAndGoWithTheScenarioWhileFramesArePlanned) {
  const auto nodes = [](const std::string& prefix) {
    Json list = Json::array();
    for (int i = 0; i < 50; ++i) {
      list.push_back(
          cyclic(prefix + std::to_string(i), 0x200 + static_cast<uint32_t>(i), false, 20, i * 0.3));
    }
    return list;
  };
  const unsigned long ch = open_channel(CAN, 0, 500000);
  scenario({{"buses", {{"6/14", {{"bitrate", 500000}, {"cyclic", nodes("old")}}}}}});
  // Planned before the scenario changes, sent after: the injected frames outlive it.
  api.control({{"cmd", "inject"}, {"bus", "6/14"}, {"id", "0x7AA"}, {"data", "AA"}, {"delay_ms", 300}});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const Json ecu = {
      {"name", "ecu"}, {"request_id", "0x7E0"}, {"response_id", "0x7E8"}, {"functional_id", nullptr}};
  api.control(
      {{"cmd", "scenario"},
       {"scenario",
        {{"buses", {{"6/14", {{"bitrate", 500000}, {"cyclic", nodes("new")}, {"uds_ecus", {ecu}}}}}}}}});
  // The new scenario's ECU hears its bus among its 50 talking nodes.
  ASSERT_EQ(write(ch, can_msg(CAN, 0x7E0, hex("02 10 03 00 00 00 00 00")), 1000), 0);
  const auto start = std::chrono::steady_clock::now();
  BusLog log;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    log = bus_log("6/14");
    if (log.times.count(0x7AA) != 0 && log.times.count(0x7E8) != 0) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(log.times.count(0x7AA), 1u) << "the injected frame went out once";
  ASSERT_EQ(log.times.count(0x7E8), 1u) << "the ECU answered";

  long switched = -1;
  std::map<std::string, std::vector<long>> by_source;
  for (const Json& f : log.frames) {
    const std::string source = f["source"];
    const long t = f["t_us"];
    if (switched < 0 && source.rfind("cyclic:new", 0) == 0) {
      switched = t;
    }
    if (source.rfind("cyclic:old", 0) == 0) {
      EXPECT_LT(switched, 0) << source << " at " << t << " us, after the new scenario started";
    }
    by_source[source].push_back(t);
  }
  ASSERT_GT(switched, 0);
  const auto& injected = by_source["inject"];
  ASSERT_EQ(injected.size(), 1u);
  EXPECT_GT(injected[0], switched);
  for (int i = 0; i < 50; ++i) {
    const std::string old_name = "cyclic:old" + std::to_string(i);
    const auto& old_times = by_source[old_name];
    EXPECT_GE(old_times.size(), 2u) << old_name;
    const auto& times = by_source["cyclic:new" + std::to_string(i)];
    ASSERT_GE(times.size(), 2u) << i;
    // The new nodes keep their 20 ms; frames of the ECU and the injection push one frame
    // back by a few frame times at most.
    for (size_t k = 1; k < times.size(); ++k) {
      EXPECT_NEAR(times[k] - times[k - 1], 20000, 1000) << "new" << i << " frame " << k;
    }
  }
}

}  // namespace
}  // namespace tarkvel::simtest
