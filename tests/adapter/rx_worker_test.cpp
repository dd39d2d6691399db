#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "adapter/driver_time_mapper.h"
#include "adapter/j2534_api.h"
#include "adapter/rx_worker.h"

namespace tarkvel {
namespace {

using E = J2534Error;
using namespace std::chrono_literals;

// One record a scripted read fills.
struct Record {
  QByteArray data;  // identifier bytes and payload
  unsigned long rx_status = 0;
  std::optional<unsigned long> data_size;  // else the size of `data`
  unsigned long timestamp = 0;             // the driver's stamp, microseconds
};

// A count that the driver leaves as it was given.
constexpr uint32_t kAsGiven = std::numeric_limits<uint32_t>::max();

// One scripted driver read: what it returns and the records it fills; with
// `fill_all`, every record given is a copy of the first, stamped 10 us apart,
// and the count is the number given.
struct Step {
  uint32_t status = E::STATUS_NOERROR;
  uint32_t count = 0;
  std::vector<Record> records;
  bool fault = false;
  bool fill_all = false;
};

Step reply(uint32_t status, uint32_t count = 0) {
  return Step{status, count, {}, false, false};
}

Record frame_record(uint32_t can_id, const char* payload_hex, unsigned long rx_status = 0) {
  QByteArray data;
  for (int shift = 24; shift >= 0; shift -= 8) {
    data.append(static_cast<char>((can_id >> shift) & 0xFF));
  }
  return Record{data + QByteArray::fromHex(payload_hex), rx_status, std::nullopt, 0};
}

Step frame(uint32_t can_id, const char* payload_hex, uint32_t status = E::STATUS_NOERROR,
           unsigned long rx_status = 0) {
  return Step{status, 1, {frame_record(can_id, payload_hex, rx_status)}, false, false};
}

void fill(PASSTHRU_MSG& msg, const Record& r, unsigned long timestamp) {
  std::memcpy(msg.Data, r.data.constData(), static_cast<std::size_t>(r.data.size()));
  msg.DataSize = r.data_size.value_or(static_cast<unsigned long>(r.data.size()));
  msg.RxStatus = r.rx_status;
  msg.Timestamp = timestamp;
}

// Plays its steps in order; once they are used up it sets the stop flag, so
// run() returns on the calling thread.
class ScriptedDriver {
 public:
  explicit ScriptedDriver(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {}

  RxReadFn reader(std::mutex& lock) {
    return [this, &lock](uint32_t channel_id, PASSTHRU_MSG* msgs, uint32_t num_msgs, uint32_t timeout_ms) {
      channel_ids.push_back(channel_id);
      timeouts.push_back(timeout_ms);
      asked.push_back(num_msgs);
      lock_held.push_back(std::async(std::launch::async, [&lock] {
                            const bool free = lock.try_lock();
                            if (free) {
                              lock.unlock();
                            }
                            return !free;
                          }).get());
      if (steps_.empty()) {
        stop->store(true);
        return std::pair<uint32_t, uint32_t>(E::ERR_BUFFER_EMPTY, 0);
      }
      const Step step = steps_.front();
      steps_.pop_front();
      if (step.fault) {
        throw J2534DriverFault(QStringLiteral("PassThruReadMsgs"));
      }
      if (step.fill_all) {
        for (uint32_t i = 0; i < num_msgs; ++i) {
          fill(msgs[i], step.records.front(), step.records.front().timestamp + 10 * i);
        }
        return std::pair<uint32_t, uint32_t>(step.status, num_msgs);
      }
      for (std::size_t i = 0; i < step.records.size(); ++i) {
        fill(msgs[i], step.records[i], step.records[i].timestamp);
      }
      return std::pair<uint32_t, uint32_t>(step.status, step.count == kAsGiven ? num_msgs : step.count);
    };
  }

  std::size_t steps_left() const { return steps_.size(); }

  std::shared_ptr<RxStopFlag> stop = std::make_shared<RxStopFlag>(false);
  std::vector<uint32_t> channel_ids;
  std::vector<uint32_t> timeouts;
  std::vector<uint32_t> asked;
  std::vector<bool> lock_held;

 private:
  std::deque<Step> steps_;
};

using ReadResult = std::pair<uint32_t, uint32_t>;

// A started-by-hand worker whose reads are counted; the n-th read returns
// result(n) (kAsGiven: the count as given), with a first record of
// `data_size` zero bytes.
struct CountedReads {
  explicit CountedReads(std::function<ReadResult(int)> result, uint32_t channel_id = 1,
                        unsigned long data_size = 0)
      : worker(
            [this, result, data_size](uint32_t, PASSTHRU_MSG* msgs, uint32_t num_msgs, uint32_t) {
              msgs->DataSize = data_size;
              ReadResult r = result(++reads);
              if (r.second == kAsGiven) {
                r.second = num_msgs;
              }
              return r;
            },
            channel_id, J2534_PIN_CAN_06_14, lock, queue, stop, nullptr) {}
  std::mutex lock;
  std::shared_ptr<BoundedQueue<RxEvent>> queue = std::make_shared<BoundedQueue<RxEvent>>(10);
  std::shared_ptr<RxStopFlag> stop = std::make_shared<RxStopFlag>(false);
  std::atomic<int> reads{0};
  RxWorker worker;
};

ReadResult empty_read(int) {
  return {E::ERR_BUFFER_EMPTY, 0};
}

std::vector<RxEvent> drain(BoundedQueue<RxEvent>& queue) {
  std::vector<RxEvent> events;
  while (auto event = queue.try_get()) {
    events.push_back(std::move(*event));
  }
  return events;
}

std::string describe(const RxEvent& e) {
  if (e.kind == RxEvent::Kind::Error) {
    return "error " + std::to_string(e.channel_key) + " " + std::to_string(e.status);
  }
  return "msg " + std::to_string(e.channel_key) + " " + std::to_string(e.can_id) + " " +
         e.payload.toHex(' ').toStdString() + " " + std::to_string(e.is_29bit) + (e.own_tx ? " own" : "");
}

std::vector<std::string> describe(const std::vector<RxEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    out.push_back(describe(e));
  }
  return out;
}

// A fake clock_us that gives `readings` in order; a reading beyond them fails
// the test.
std::function<int64_t()> scripted_clock(std::deque<int64_t>& readings) {
  return [&readings] {
    EXPECT_FALSE(readings.empty()) << "the clock was read more often than scripted";
    if (readings.empty()) {
      return int64_t{0};
    }
    const int64_t t = readings.front();
    readings.pop_front();
    return t;
  };
}

TEST(RxWorker, HandlesEachReadOutcomeInOrder) {
  std::mutex lock;
  auto queue = std::make_shared<BoundedQueue<RxEvent>>(2000);
  Step too_short{
      E::STATUS_NOERROR, 1, {Record{QByteArray::fromHex("000007"), 0, std::nullopt, 0}}, false, false};
  Step too_long = frame(0x7E8, "01");
  too_long.records[0].data_size = PASSTHRU_MSG_DATA_SIZE + 1;
  Step fault;
  fault.fault = true;
  ScriptedDriver driver({
      reply(E::ERR_BUFFER_EMPTY, 0),          // empty
      reply(E::ERR_TIMEOUT, 0),               // empty
      reply(E::STATUS_NOERROR, 0),            // empty
      reply(E::ERR_DEVICE_NOT_CONNECTED, 0),  // an error, though nothing was read
      frame(0x7E8, "021001"), frame(0x100, "AA", E::ERR_BUFFER_OVERFLOW),  // reported, and the frame kept
      frame(0x7E8, "02", E::ERR_DEVICE_NOT_CONNECTED), too_short, too_long,
      frame(0x18DAF110, "03", E::STATUS_NOERROR, J2534_CAN_29BIT_ID | 0x1), fault,
      frame(0x7E8, "04"),  // never read: the fault ends the worker
  });
  RxWorker worker(driver.reader(lock), 7, J2534_PIN_CAN_03_11, lock, queue, driver.stop, nullptr);
  worker.run();

  const std::string k = std::to_string(J2534_PIN_CAN_03_11);
  EXPECT_EQ(describe(drain(*queue)), (std::vector<std::string>{
                                         "error " + k + " 8",
                                         "msg " + k + " 2024 02 10 01 0",
                                         "error " + k + " 18",
                                         "msg " + k + " 256 aa 0",
                                         "error " + k + " 8",
                                         "error " + k + " 10",  // the second, equal one is not queued
                                         "msg " + k + " 417001744 03 256 own",
                                         "error " + k + " 7",
                                     }));
  EXPECT_EQ(driver.steps_left(), 1u);
  EXPECT_FALSE(driver.stop->load()) << "the worker ended on the fault, not on the stop flag";
  EXPECT_EQ(driver.channel_ids, std::vector<uint32_t>(11, 7));
  EXPECT_EQ(driver.timeouts, std::vector<uint32_t>(11, 0));
  EXPECT_EQ(driver.asked, std::vector<uint32_t>(11, worker.read_batch));
  EXPECT_EQ(driver.lock_held, std::vector<bool>(11, true));
  EXPECT_EQ(worker.dropped->load(), 0u);
}

// Reads of several messages: each record gives its own frame or refusal, in
// order, and the read's status says what it says of the read as a whole.
TEST(RxWorker, HandlesEachMessageOfAReadInOrder) {
  const std::string k = std::to_string(J2534_PIN_CAN_06_14);
  const Record a = frame_record(0x100, "01");
  const Record b = frame_record(0x200, "02");
  Record bad = frame_record(0x300, "03");
  bad.data_size = 3;
  const std::string msg_a = "msg " + k + " 256 01 0";
  const std::string msg_b = "msg " + k + " 512 02 0";
  const std::string refused = "error " + k + " 10";
  // With loopback on, the driver marks the channel's own frames.
  const Record echo = frame_record(0x100, "01", j2534::TX_MSG_TYPE);
  const Record echo_29 = frame_record(0x18DAF110, "01", j2534::TX_MSG_TYPE | J2534_CAN_29BIT_ID);
  const struct {
    const char* what;
    std::vector<Step> reads;
    std::vector<std::string> events;
  } cases[] = {
      {"success", {{E::STATUS_NOERROR, 2, {a, b}, false, false}}, {msg_a, msg_b}},
      {"an echo the driver marks among frames",
       {{E::STATUS_NOERROR, 3, {a, echo, echo_29}, false, false}},
       {msg_a, msg_a + " own", "msg " + k + " 417001744 01 256 own"}},
      {"a bad record among good ones",
       {{E::STATUS_NOERROR, 3, {a, bad, b}, false, false}},
       {msg_a, refused, msg_b}},
      {"an overflow: the frames are valid, the loss is said first",
       {{E::ERR_BUFFER_OVERFLOW, 2, {a, b}, false, false}},
       {"error " + k + " 18", msg_a, msg_b}},
      {"a time-out with fewer than asked", {{E::ERR_TIMEOUT, 2, {a, b}, false, false}}, {msg_a, msg_b}},
      {"an empty buffer with a count", {{E::ERR_BUFFER_EMPTY, 1, {a}, false, false}}, {msg_a}},
      {"a time-out that left the count as given", {{E::ERR_TIMEOUT, kAsGiven, {a}, false, false}}, {}},
      {"a failed read keeps nothing",
       {{E::ERR_DEVICE_NOT_CONNECTED, 2, {a, b}, false, false}},
       {"error " + k + " 8"}},
      {"a count beyond the records given reads only those",
       {{E::STATUS_NOERROR, 1000, {a, b}, false, false}},
       {msg_a, msg_b, refused}},
      {"a record counted but not filled is not the frame it held before",
       {{E::STATUS_NOERROR, 2, {a, b}, false, false}, {E::STATUS_NOERROR, 1, {}, false, false}},
       {msg_a, msg_b, refused}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::mutex lock;
    auto queue = std::make_shared<BoundedQueue<RxEvent>>(200);
    ScriptedDriver driver(c.reads);
    RxWorker worker(driver.reader(lock), 1, J2534_PIN_CAN_06_14, lock, queue, driver.stop, nullptr);
    worker.run();
    EXPECT_EQ(describe(drain(*queue)), c.events);
    EXPECT_EQ(worker.dropped->load(), 0u);
  }
}

TEST(RxWorker, LastingReadErrorIsQueuedOncePerIntervalBesideTheFrames) {
  std::mutex lock;
  auto queue = std::make_shared<BoundedQueue<RxEvent>>(2000);
  std::vector<Step> steps;
  for (int i = 0; i < 300; ++i) {
    steps.push_back(i % 100 == 0 ? frame(0x100 + i / 100, "") : reply(E::ERR_DEVICE_NOT_CONNECTED, 1));
  }
  ScriptedDriver driver(steps);
  RxWorker worker(driver.reader(lock), 1, J2534_PIN_CAN_06_14, lock, queue, driver.stop, nullptr);
  const auto start = std::chrono::steady_clock::now();
  worker.run();
  const auto events = drain(*queue);
  if (std::chrono::steady_clock::now() - start < worker.error_repeat_interval) {
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].kind, RxEvent::Kind::Error);
    EXPECT_EQ(events[1].status, E::ERR_DEVICE_NOT_CONNECTED);
  }
  std::size_t frames = 0;
  for (const auto& e : events) {
    frames += e.kind == RxEvent::Kind::Msg ? 1 : 0;
  }
  EXPECT_EQ(frames, 3u);
  EXPECT_EQ(worker.dropped->load(), 0u);
}

TEST(RxWorker, PausesAfterReadsThatFoundNothing) {
  std::mutex lock;
  auto queue = std::make_shared<BoundedQueue<RxEvent>>(10);
  ScriptedDriver driver(std::vector<Step>(5, reply(E::ERR_BUFFER_EMPTY, 0)));
  RxWorker worker(driver.reader(lock), 1, J2534_PIN_CAN_06_14, lock, queue, driver.stop, nullptr);
  const auto start = std::chrono::steady_clock::now();
  worker.run();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 5ms);
  EXPECT_TRUE(queue->empty());
}

TEST(RxWorker, EmptyOrTimedOutReadIsEmptyWhateverCountTheDriverLeft) {
  // The count starts at the number asked and these statuses leave it there.
  CountedReads r([](int n) { return ReadResult(n % 2 ? E::ERR_BUFFER_EMPTY : E::ERR_TIMEOUT, kAsGiven); });
  r.worker.start();
  std::this_thread::sleep_for(100ms);
  r.stop->store(true);
  ASSERT_TRUE(r.worker.join(5s));
  EXPECT_TRUE(r.queue->empty()) << describe(drain(*r.queue)).front();
  // A pause of 1 ms after each: about 100 reads, never thousands.
  EXPECT_LE(r.reads.load(), 150);
  EXPECT_GE(r.reads.load(), 5);
}

TEST(RxWorker, LastingFailedOrInvalidReadsArePausedLikeEmptyOnes) {
  const std::string k = std::to_string(J2534_PIN_CAN_06_14);
  const struct {
    const char* what;
    ReadResult result;
    unsigned long data_size;
    std::vector<std::string> first_events;
  } cases[] = {
      {"a failed read that leaves the count as given",
       {E::ERR_DEVICE_NOT_CONNECTED, kAsGiven},
       12,
       {"error " + k + " 8"}},
      {"a record too short for an identifier", {E::STATUS_NOERROR, 1}, 3, {"error " + k + " 10"}},
      {"a record beyond the data area",
       {E::STATUS_NOERROR, 1},
       PASSTHRU_MSG_DATA_SIZE + 1,
       {"error " + k + " 10"}},
      {"an overflow on every read",
       {E::ERR_BUFFER_OVERFLOW, 1},
       4,
       {"error " + k + " 18", "msg " + k + " 0  0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CountedReads r([&c](int) { return c.result; }, 1, c.data_size);
    r.worker.start();
    std::this_thread::sleep_for(100ms);
    r.stop->store(true);
    ASSERT_TRUE(r.worker.join(5s));
    // About 100 reads in 100 ms, never the thousands of a busy loop, each
    // with the lock free during its pause.
    EXPECT_LE(r.reads.load(), 150);
    EXPECT_GE(r.reads.load(), 5);
    std::vector<std::string> events = describe(drain(*r.queue));
    events.resize(std::min(events.size(), c.first_events.size()));
    EXPECT_EQ(events, c.first_events);
  }
}

TEST(RxWorker, NoReadAfterAStopThatCameWhileWaitingForTheLock) {
  CountedReads r(empty_read);
  {
    std::lock_guard<std::mutex> held(r.lock);
    r.worker.start();
    std::this_thread::sleep_for(20ms);  // the worker is past its loop test, at the lock
    r.stop->store(true);
  }
  ASSERT_TRUE(r.worker.join(5s));
  EXPECT_EQ(r.reads.load(), 0);
}

TEST(RxWorker, TheLastEventOfAWorkerThatEndsIsQueuedEvenIntoAFullQueue) {
  std::mutex lock;
  auto queue = std::make_shared<BoundedQueue<RxEvent>>(1);
  auto dropped = std::make_shared<RxDropCounter>(0);
  Step fault;
  fault.fault = true;
  ScriptedDriver driver({frame(0x1, "", E::ERR_FAILED), frame(0x2, ""), fault});
  RxWorker worker(driver.reader(lock), 1, J2534_PIN_CAN_06_14, lock, queue, driver.stop, dropped);
  worker.run();
  const auto events = drain(*queue);
  const std::string k = std::to_string(J2534_PIN_CAN_06_14);
  EXPECT_EQ(describe(events), (std::vector<std::string>{"error " + k + " 7", "error " + k + " 7"}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FALSE(events[0].final);
  EXPECT_TRUE(events[1].final);
  EXPECT_EQ(dropped->load(), 1u);  // the frame, not the last event
}

TEST(RxWorker, FullQueueDropsNewEventsCountsThemAndReadsOn) {
  std::mutex lock;
  auto queue = std::make_shared<BoundedQueue<RxEvent>>(2);
  auto dropped = std::make_shared<RxDropCounter>(0);
  ScriptedDriver driver({frame(0x1, ""), frame(0x2, ""), frame(0x3, ""), frame(0x4, "", E::ERR_FAILED)});
  RxWorker worker(driver.reader(lock), 1, J2534_PIN_CAN_06_14, lock, queue, driver.stop, dropped);
  worker.run();
  const auto events = drain(*queue);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].can_id, 0x1u);
  EXPECT_EQ(events[1].can_id, 0x2u);
  EXPECT_EQ(dropped->load(), 2u);
  EXPECT_EQ(driver.steps_left(), 0u);
}

PASSTHRU_MSG record(const char* data_hex, unsigned long data_size, unsigned long rx_status = 0) {
  PASSTHRU_MSG msg{};
  const QByteArray data = QByteArray::fromHex(data_hex);
  std::memcpy(msg.Data, data.constData(), static_cast<std::size_t>(data.size()));
  msg.DataSize = data_size;
  msg.RxStatus = rx_status;
  return msg;
}

// Each frame carries the time it was read, so a late poll can still time it.
TEST(RxWorker, StampsEachFrameWithTheTimeOfItsRead) {
  std::mutex lock;
  auto queue = std::make_shared<BoundedQueue<RxEvent>>(10);
  ScriptedDriver driver({frame(0x7E8, "10"), reply(E::ERR_BUFFER_EMPTY, 0), frame(0x7E8, "21")});
  RxWorker worker(driver.reader(lock), 7, J2534_PIN_CAN_06_14, lock, queue, driver.stop, nullptr);
  // Each read looks at the clock as it starts and, when it got a frame, as it returned.
  int64_t now_us = 5'000'000;
  worker.clock_us = [&now_us] { return now_us += 10'000; };
  worker.run();
  const std::vector<RxEvent> events = drain(*queue);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].read_ms, 5020);
  EXPECT_EQ(events[1].read_ms, 5050);
  EXPECT_FALSE(events[0].driver_ms) << "a driver without stamps";
  EXPECT_EQ(events[1].frame_ms(), 5050);
  // By default the clock of the window's reception poll.
  RxWorker plain(driver.reader(lock), 7, J2534_PIN_CAN_06_14, lock, queue, driver.stop, nullptr);
  const int64_t before = monotonic_now_ms();
  const int64_t stamped = plain.clock_us() / 1000;
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, monotonic_now_ms());
}

// How far the channel has been read: the latest frame time queued, or 1 ms
// before a read that emptied the driver began, and once the driver's stamps
// are mapped, the most a driver may hold a frame before that too; a failed
// read says nothing, and frames timed earlier than the mark never move it back.
TEST(RxWorker, SaysHowFarItHasReadThroughTheChannel) {
  std::mutex lock;
  auto queue = std::make_shared<BoundedQueue<RxEvent>>(200);
  Step two{E::STATUS_NOERROR, 2, {frame_record(0x100, "02"), frame_record(0x100, "03")}, false, false};
  two.records[0].timestamp = 1000;
  two.records[1].timestamp = 1500;
  // A backlog: every record given, stamped 2,000 us on, so timed 10,004 to
  // 10,005 ms on the offset the two above set.
  Step backlog = frame(0x100, "04");
  backlog.fill_all = true;
  backlog.records[0].timestamp = 2000;
  ScriptedDriver driver({frame(0x100, "01"), reply(E::ERR_BUFFER_EMPTY, 0), two, reply(E::STATUS_NOERROR, 0),
                         backlog, reply(E::ERR_DEVICE_NOT_CONNECTED, 0)});
  const RxReadFn scripted = driver.reader(lock);
  RxWorker* seen = nullptr;
  std::vector<int64_t> before_each_read;
  RxWorker worker(
      [&](uint32_t channel, PASSTHRU_MSG* msgs, uint32_t num_msgs, uint32_t timeout_ms) {
        before_each_read.push_back(seen->read_through_ms());
        return scripted(channel, msgs, num_msgs, timeout_ms);
      },
      1, J2534_PIN_CAN_06_14, lock, queue, driver.stop, nullptr);
  seen = &worker;
  // Each read's start, and its return when it got a frame.
  std::deque<int64_t> clock{10'000'000, 10'000'400, 10'003'000, 10'003'600, 10'004'000,
                            10'010'000, 10'019'000, 10'020'000, 10'080'000, 10'100'000};
  worker.clock_us = scripted_clock(clock);
  EXPECT_EQ(worker.read_through_ms(), std::numeric_limits<int64_t>::min());
  worker.run();
  EXPECT_TRUE(clock.empty());

  std::vector<int64_t> frame_times;
  for (const RxEvent& e : drain(*queue)) {
    if (e.kind == RxEvent::Kind::Msg) {
      frame_times.push_back(e.frame_ms());
    }
  }
  ASSERT_EQ(frame_times.size(), 3 + worker.read_batch);
  EXPECT_EQ(frame_times.back(), 10'005);
  frame_times.resize(4);
  EXPECT_EQ(frame_times, (std::vector<int64_t>{10'000, 10'004, 10'004, 10'004}));
  constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
  // From the third read on the stamps are mapped: the empty read at 10,010 ms
  // vouches only for 50 ms before it, less than the frames queued. The failed
  // read counts too, so that a channel that cannot be read holds no line.
  EXPECT_EQ(before_each_read, (std::vector<int64_t>{kNone, 10'000, 10'002, 10'004, 10'004, 10'005, 10'029}));
  EXPECT_EQ(worker.read_through_ms(), 10'049) << "the last read found the driver empty";
}

TEST(RxWorker, DecodesRecords) {
  const struct {
    PASSTHRU_MSG msg;
    uint32_t can_id;
    const char* payload_hex;
    uint32_t flag;
  } cases[] = {
      {record("000007E80210010000000000", 12), 0x7E8, "0210010000000000", 0},
      {record("000007E8", 4), 0x7E8, "", 0},
      {record("0102030405", 3), 0, "010203", 0},
      {record("01020304", 0), 0, "", 0},
      {record("000007FF", 4), 0x7FF, "", 0},
      {record("00000800", 4), 0x800, "", J2534_CAN_29BIT_ID},
      {record("00000123", 4, J2534_CAN_29BIT_ID), 0x123, "", J2534_CAN_29BIT_ID},
      {record("00000123", 4, 0xFFFFFEFF), 0x123, "", 0},
  };
  for (const auto& c : cases) {
    const auto [can_id, payload, flag] = RxWorker::_decode_msg(c.msg);
    EXPECT_EQ(can_id, c.can_id) << c.payload_hex;
    EXPECT_EQ(payload, QByteArray::fromHex(c.payload_hex)) << c.payload_hex;
    EXPECT_EQ(flag, c.flag) << c.payload_hex;
  }
  // A length beyond the record is bounded to it.
  const auto [can_id, payload, flag] = RxWorker::_decode_msg(record("00000001", 100000));
  EXPECT_EQ(can_id, 1u);
  EXPECT_EQ(payload.size(), static_cast<int>(PASSTHRU_MSG_DATA_SIZE - 4));
  (void)flag;
}

TEST(RxWorker, IsIdleUntilStartedAndEndsAtItsStopFlag) {
  CountedReads r(empty_read, 3);
  RxWorker& worker = r.worker;
  const auto& reads = r.reads;
  const auto& queue = r.queue;
  const auto& stop = r.stop;
  EXPECT_EQ(worker.read_timeout_ms, 0u);
  EXPECT_EQ(worker.idle_sleep, std::chrono::microseconds(1000));
  EXPECT_FALSE(worker.is_alive());
  EXPECT_TRUE(worker.join(0ms));
  EXPECT_EQ(reads.load(), 0);

  worker.start();
  EXPECT_TRUE(worker.is_alive());
  stop->store(true);
  EXPECT_TRUE(worker.join(5s));
  EXPECT_FALSE(worker.is_alive());
  EXPECT_TRUE(queue->empty());
}

TEST(RxWorker, LateWorkerStillEndsAtItsOwnStopFlag) {
  std::mutex lock;
  auto queue = std::make_shared<BoundedQueue<RxEvent>>(10);
  auto stop = std::make_shared<RxStopFlag>(false);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  RxWorker worker(
      [&](uint32_t, PASSTHRU_MSG*, uint32_t, uint32_t) {
        entered.set_value();
        released.wait();
        return std::pair<uint32_t, uint32_t>(E::ERR_BUFFER_EMPTY, 0);
      },
      3, J2534_PIN_CAN_06_14, lock, queue, stop, nullptr);
  worker.start();
  entered.get_future().wait();
  stop->store(true);
  EXPECT_FALSE(worker.join(20ms)) << "a read that does not return keeps the worker alive";
  EXPECT_TRUE(worker.is_alive());
  release.set_value();
  EXPECT_TRUE(worker.join(5s));
}

// The simulated adapter, reached through the program's own driver wrapper.
class RxWorkerOnSim : public ::testing::Test {
 protected:
  using Json = nlohmann::ordered_json;

  void SetUp() override {
    void* handle = dlopen(TARKVEL_SIM_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    control_fn_ = reinterpret_cast<long (*)(const char*, char*, unsigned long)>(dlsym(handle, "SimControl"));
    ASSERT_NE(control_fn_, nullptr);
    control({{"cmd", "reset"}});
    control({{"cmd", "scenario"}, {"scenario", Json::object()}});
    api = create_j2534_api(QStringLiteral(TARKVEL_SIM_LIB));
    const auto [open_status, device] = api->open();
    ASSERT_EQ(open_status, E::STATUS_NOERROR);
    device_id = device;
    const auto [connect_status, channel] =
        api->connect(device_id, J2534_PROTOCOL_CAN_RAW, j2534::CAN_ID_BOTH, 500000);
    ASSERT_EQ(connect_status, E::STATUS_NOERROR);
    channel_id = channel;
    PASSTHRU_MSG mask{};
    mask.ProtocolID = J2534_PROTOCOL_CAN_RAW;
    mask.DataSize = 4;
    PASSTHRU_MSG pattern = mask;
    ASSERT_EQ(api->start_msg_filter(channel_id, j2534::PASS_FILTER, &mask, &pattern, nullptr).first,
              E::STATUS_NOERROR);
  }

  void TearDown() override {
    if (api) {
      api->set_fault_seam(nullptr);
      api->close(device_id);
    }
    control({{"cmd", "reset"}});
  }

  Json control(const Json& cmd) {
    std::vector<char> out(1 << 20);
    const long code = control_fn_(cmd.dump().c_str(), out.data(), static_cast<unsigned long>(out.size()));
    EXPECT_EQ(code, 0) << cmd.dump() << " -> " << out.data();
    return Json::parse(out.data());
  }

  // Waits, with a generous bound, until `n` events are queued.
  std::vector<RxEvent> wait_for(BoundedQueue<RxEvent>& queue, std::size_t n) {
    std::vector<RxEvent> events;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (events.size() < n && std::chrono::steady_clock::now() < deadline) {
      if (auto e = queue.try_get()) {
        events.push_back(std::move(*e));
      } else {
        std::this_thread::sleep_for(1ms);
      }
    }
    return events;
  }

  std::shared_ptr<J2534Api> api;
  uint32_t device_id = 0;
  uint32_t channel_id = 0;
  std::mutex lock;

 private:
  long (*control_fn_)(const char*, char*, unsigned long) = nullptr;
};

TEST_F(RxWorkerOnSim, QueuesInjectedFramesInBusOrderAfterAReadError) {
  control({{"cmd", "fail"}, {"function", "PassThruReadMsgs"}, {"status", 8}, {"nth", 1}, {"count", 1}});
  Json frames = Json::array();
  for (int i = 0; i < 20; ++i) {
    frames.push_back({{"id", 0x100 + i}, {"data", "01 02"}});
  }
  frames.push_back({{"id", 0x18FEF100}, {"ext", true}, {"data", "FF"}});
  control({{"cmd", "inject"}, {"bus", "6/14"}, {"frames", frames}});

  auto queue = std::make_shared<BoundedQueue<RxEvent>>(2000);
  auto stop = std::make_shared<RxStopFlag>(false);
  RxWorker worker(api, channel_id, J2534_PIN_CAN_06_14, lock, queue, stop, nullptr);
  worker.start();
  const auto events = wait_for(*queue, 22);
  stop->store(true);
  ASSERT_TRUE(worker.join(5s));

  ASSERT_EQ(events.size(), 22u);
  EXPECT_EQ(describe(events[0]), "error " + std::to_string(J2534_PIN_CAN_06_14) + " 8");
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(events[1 + i].kind, RxEvent::Kind::Msg);
    EXPECT_EQ(events[1 + i].can_id, 0x100u + i);
    EXPECT_EQ(events[1 + i].payload, QByteArray::fromHex("0102"));
    EXPECT_EQ(events[1 + i].is_29bit, 0u);
  }
  EXPECT_EQ(events[21].can_id, 0x18FEF100u);
  EXPECT_EQ(events[21].is_29bit, J2534_CAN_29BIT_ID);
}

TEST_F(RxWorkerOnSim, ReadThatFailsEveryTimeIsRepeatedAboutOncePerMillisecond) {
  control({{"cmd", "fail"}, {"function", "PassThruReadMsgs"}, {"status", 8}, {"every", true}, {"count", 1}});
  control({{"cmd", "calls"}, {"clear", true}});
  auto queue = std::make_shared<BoundedQueue<RxEvent>>(2000);
  auto stop = std::make_shared<RxStopFlag>(false);
  RxWorker worker(api, channel_id, J2534_PIN_CAN_06_14, lock, queue, stop, nullptr);
  worker.start();
  std::this_thread::sleep_for(200ms);
  stop->store(true);
  ASSERT_TRUE(worker.join(5s));
  const Json answer = control({{"cmd", "calls"}, {"function", "PassThruReadMsgs"}, {"clear", true}});
  const std::size_t reads = answer["calls"].size() + answer["dropped"].get<std::size_t>();
  EXPECT_LE(reads, 300u) << "a busy loop reads tens of thousands of times";
  EXPECT_GE(reads, 10u);
  const auto events = drain(*queue);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(describe(events[0]), "error " + std::to_string(J2534_PIN_CAN_06_14) + " 8");
}

TEST_F(RxWorkerOnSim, DriverFaultEndsOnlyThatWorker) {
  auto queue = std::make_shared<BoundedQueue<RxEvent>>(2000);
  auto stop = std::make_shared<RxStopFlag>(false);
  api->set_fault_seam([](const char* name) { return std::strcmp(name, "PassThruReadMsgs") == 0; });
  RxWorker worker(api, channel_id, J2534_PIN_CAN_03_11, lock, queue, stop, nullptr);
  worker.start();
  ASSERT_TRUE(worker.join(5s)) << "the worker ends by itself";
  EXPECT_FALSE(stop->load());
  const auto events = drain(*queue);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(describe(events[0]), "error " + std::to_string(J2534_PIN_CAN_03_11) + " 7");
}

}  // namespace
}  // namespace tarkvel

namespace tarkvel {
namespace {

// Frames read late keep the spacing of the driver's stamps; a read that
// came soonest after its frame sets where the stamps lie on the clock.
TEST(RxWorker, FramesWithSoundDriverStampsKeepTheirBusTimesWhenReadLate) {
  std::mutex lock;
  auto queue = std::make_shared<BoundedQueue<RxEvent>>(10);
  std::vector<Step> steps;
  for (unsigned long stamp : {1000ul, 2000ul, 3000ul}) {
    steps.push_back(frame(0x100, "01"));
    steps.back().records[0].timestamp = stamp;
  }
  ScriptedDriver driver(steps);
  RxWorker worker(driver.reader(lock), 7, J2534_PIN_CAN_06_14, lock, queue, driver.stop, nullptr);
  // Read at once, then 0.5 ms and 7 ms after the frame; each read also looks
  // at the clock as it starts, the last one too, which finds nothing.
  std::deque<int64_t> clock{100'900, 101'000, 102'400, 102'500, 109'900, 110'000, 110'100};
  worker.clock_us = scripted_clock(clock);
  worker.run();
  EXPECT_TRUE(clock.empty());
  const std::vector<RxEvent> events = drain(*queue);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].read_ms, 110);
  std::vector<int64_t> times;
  for (const RxEvent& e : events) {
    times.push_back(e.frame_ms());
  }
  EXPECT_EQ(times, (std::vector<int64_t>{101, 102, 103}));
}

// A driver that hands each frame over some time after it ended on the bus, as
// adapters that batch their USB transfers do; it stamps each frame with its
// end, 100 ms behind the host's clock. The worker reads every 0.5 ms on a test
// clock, and each frame keeps what the worker vouched for (read_through_ms)
// before the read that brought it.
struct LateDriver {
  struct Frame {
    uint32_t can_id;
    int64_t ends_us;
    int64_t handed_over_us;
  };

  explicit LateDriver(std::vector<Frame> frames_) : frames(std::move(frames_)) {
    worker.clock_us = [this] { return now_us; };
  }

  ReadResult read(PASSTHRU_MSG* msgs, uint32_t num_msgs) {
    uint32_t n = 0;
    for (; next < frames.size() && frames[next].handed_over_us <= now_us && n < num_msgs; ++next, ++n) {
      fill(msgs[n], frame_record(frames[next].can_id, "01"),
           static_cast<unsigned long>(frames[next].ends_us - 100'000));
      vouched.push_back(worker.read_through_ms());
    }
    now_us += 500;  // the read's return, and the next one's start
    if (next == frames.size()) {
      stop->store(true);
    }
    return {n > 0 ? E::STATUS_NOERROR : E::ERR_BUFFER_EMPTY, n};
  }

  std::vector<Frame> frames;
  std::size_t next = 0;
  int64_t now_us = 990'000;
  std::vector<int64_t> vouched;
  std::mutex lock;
  std::shared_ptr<BoundedQueue<RxEvent>> queue = std::make_shared<BoundedQueue<RxEvent>>(10);
  std::shared_ptr<RxStopFlag> stop = std::make_shared<RxStopFlag>(false);
  RxWorker worker{
      [this](uint32_t, PASSTHRU_MSG* msgs, uint32_t num_msgs, uint32_t) { return read(msgs, num_msgs); },
      1,
      J2534_PIN_CAN_06_14,
      lock,
      queue,
      stop,
      nullptr};
};

// A frame handed over late is timed by its stamp, and the reads that found
// the driver empty before it never vouched for its time; one handed over
// later than a driver may hold a frame is timed by its read.
TEST(RxWorker, NeverVouchesForATimeAFrameHandedOverLateStillHas) {
  const struct {
    int64_t late_us;
    int64_t late_frame_ms;
  } cases[] = {{0, 1010}, {1500, 1010}, {50'000, 1010}, {60'000, 1070}};
  for (const auto& c : cases) {
    // A frame handed over at once, the late one, and one 5 ms after that at once.
    const int64_t handed_over_us = 1'010'000 + c.late_us;
    LateDriver driver({{0x100, 1'000'000, 1'000'000},
                       {0x101, 1'010'000, handed_over_us},
                       {0x102, handed_over_us + 5000, handed_over_us + 5000}});
    driver.worker.run();
    std::vector<int64_t> times;
    for (const RxEvent& e : drain(*driver.queue)) {
      times.push_back(e.frame_ms());
    }
    EXPECT_EQ(times, (std::vector<int64_t>{1000, c.late_frame_ms, (handed_over_us + 5500) / 1000}))
        << "handed over " << c.late_us << " us late";
    ASSERT_EQ(driver.vouched.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
      EXPECT_LT(driver.vouched[i], times[i]) << "handed over " << c.late_us << " us late, frame " << i;
    }
  }
}

TEST(DriverTimeMapper, MapsSoundStampsAndFallsBackOnUnsoundOnes) {
  struct Read {
    uint32_t stamp_us;
    int64_t read_us;
    std::optional<int64_t> mapped_us;
  };
  struct Case {
    const char* name;
    std::vector<Read> reads;
  };
  const Case cases[] = {
      {"late reads keep the stamps' spacing, the offset rising by 0.5 us per ms of reads",
       {{1000, 101'000, 101'000}, {2000, 102'500, 102'000}, {3000, 110'000, 103'004}}},
      {"a read sooner after its frame than any before moves the mapping, never past the read",
       {{1000, 105'000, 105'000}, {2000, 105'100, 105'100}, {3000, 106'100, 106'100}}},
      {"a driver that stamps nothing", {{0, 101'000, std::nullopt}, {0, 102'000, std::nullopt}}},
      {"a stamp that stands still, then moves on afresh",
       {{1000, 101'000, 101'000},
        {1000, 102'000, std::nullopt},
        {1500, 105'000, 105'000},
        {2500, 106'000, 106'000}}},
      {"a clock that went back",
       {{50'000, 101'000, 101'000},
        {40'000, 102'000, std::nullopt},
        {41'000, 103'500, 103'500},
        {42'000, 104'500, 104'500}}},
      {"the 32-bit stamp wraps",
       {{0xFFFF'FF00u, 101'000, 101'000},
        {0x0000'0100u, 101'512, 101'512},
        {0x0000'0200u, 109'000, 101'772}}},
      {"a reader 100 ms behind for seconds moves the times by 0.5 ms a second, and one soon after "
       "its frame takes over at once",
       {{1000, 101'000, 101'000},
        {2000, 202'000, 102'050},
        {3'001'000, 3'201'000, 3'102'550},
        {5'001'000, 5'201'000, 5'103'550},
        {5'101'000, 5'201'100, 5'201'100},
        {5'102'000, 5'202'200, 5'202'100}}},
      // The driver's clock 100 ppm slow, then fast, against the host's: reads at
      // once map onto themselves, and one 50 ms late lies within 1 ms of when
      // its frame ended (11 s on the host).
      {"a driver clock that runs slow",
       {{999'900, 1'000'000, 1'000'000},
        {1'999'800, 2'000'000, 2'000'000},
        {9'999'000, 10'000'000, 10'000'000},
        {10'998'900, 11'050'000, 11'000'425}}},
      {"a driver clock that runs fast",
       {{1'000'100, 1'000'000, 1'000'000},
        {2'000'200, 2'000'000, 2'000'000},
        {10'001'000, 10'000'000, 10'000'000},
        {11'001'100, 11'050'000, 11'000'625}}},
  };
  for (const Case& c : cases) {
    DriverTimeMapper mapper;
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      const Read& r = c.reads[i];
      EXPECT_EQ(mapper.map(r.stamp_us, r.read_us), r.mapped_us) << c.name << ", read " << i;
    }
  }
}

// A driver clock 100 ppm slow: the mapping follows it, so after half a minute
// a frame read at once still maps within a fraction of a millisecond.
TEST(DriverTimeMapper, FollowsADriverClockThatDrifts) {
  DriverTimeMapper mapper;
  int64_t worst_us = 0;
  for (int64_t read_us = 1'000'000; read_us <= 31'000'000; read_us += 1000) {
    const auto stamp = static_cast<uint32_t>(read_us - read_us / 10'000);
    const std::optional<int64_t> mapped = mapper.map(stamp, read_us);
    ASSERT_TRUE(mapped);
    ASSERT_LE(*mapped, read_us);
    worst_us = std::max(worst_us, read_us - *mapped);
  }
  EXPECT_LT(worst_us, 500);
}

// A channel that carries a frame every 10 ms, falls quiet, and carries frames
// again; each frame is read 0.2 ms after it ended, and a read found the driver
// empty 1 ms before that, when the worker passes it on. However long the quiet
// (the 32-bit stamp wraps every 71.6 min) and however slow the driver's clock,
// no frame is mapped later than its read, nor further before it than a driver
// may hold a frame.
TEST(DriverTimeMapper, AQuietChannelOrASlowDriverClockMapsNoFrameFarFromItsRead) {
  constexpr int64_t kMinute = 60'000'000;
  constexpr int64_t kReadAfterEnd = 200;
  constexpr int64_t kEmptyBeforeRead = 1000;
  const struct {
    const char* name;
    int64_t quiet_us;
    int64_t slow_ppm;  // how much slower the driver's clock runs than the host's
    bool told_empty;
    int64_t early_us;  // how far before its bus time a frame may be mapped
  } cases[] = {
      {"40 min quiet", 40 * kMinute, 0, true, 0},
      {"80 min quiet", 80 * kMinute, 0, true, 0},
      {"150 min quiet", 150 * kMinute, 0, true, 0},
      {"40 min quiet, no empty read known", 40 * kMinute, 0, false, 0},
      {"80 min quiet, no empty read known", 80 * kMinute, 0, false, 0},
      {"150 min quiet, no empty read known", 150 * kMinute, 0, false, 0},
      // Mapped at most the bound before the empty read, 0.8 ms before the bus time.
      {"a driver clock 1 % slow", 0, 10'000, true,
       DriverTimeMapper::LATE_DELIVERY_US + kEmptyBeforeRead - kReadAfterEnd},
  };
  for (const auto& c : cases) {
    DriverTimeMapper mapper;
    std::vector<int64_t> ends;
    for (int64_t t = 1'000'000; t < 31'000'000; t += 10'000) {
      ends.push_back(t);
    }
    for (int64_t t = 31'000'000 + c.quiet_us; t < 61'000'000 + c.quiet_us; t += 10'000) {
      ends.push_back(t);
    }
    int64_t worst_early_us = std::numeric_limits<int64_t>::min();
    for (std::size_t i = 0; i < ends.size(); ++i) {
      const int64_t read_us = ends[i] + kReadAfterEnd;
      const auto stamp = static_cast<uint32_t>(ends[i] - ends[i] * c.slow_ppm / 1'000'000 + 123);
      const std::optional<int64_t> empty_at =
          c.told_empty && i > 0 ? std::optional<int64_t>(read_us - kEmptyBeforeRead) : std::nullopt;
      const std::optional<int64_t> mapped = mapper.map(stamp == 0 ? 1 : stamp, read_us, empty_at);
      if (!mapped || *mapped > read_us) {
        ADD_FAILURE() << c.name << ": frame " << i << " read at " << read_us << " mapped to "
                      << (mapped ? std::to_string(*mapped) : "none");
        break;
      }
      worst_early_us = std::max(worst_early_us, ends[i] - *mapped);
    }
    EXPECT_LE(worst_early_us, c.early_us) << c.name;
  }
}

// The bounds at their limits: stamps read 2^31 us apart start the mapping
// afresh, and so does a frame that would be mapped more than
// LATE_DELIVERY_US before the driver was last found empty; one that far back
// exactly keeps its time, and a reader that came late without finding the
// driver empty meanwhile keeps its frames' bus times.
TEST(DriverTimeMapper, StartsAfreshAtTheLimitsOfTheWrapAndOfLateDelivery) {
  struct Read {
    uint32_t stamp_us;
    int64_t read_us;
    std::optional<int64_t> empty_at_us;
    std::optional<int64_t> mapped_us;
  };
  struct Case {
    const char* name;
    std::vector<Read> reads;
  };
  constexpr int64_t kSpan = DriverTimeMapper::UNWRAP_SPAN_US;
  constexpr int64_t kLate = DriverTimeMapper::LATE_DELIVERY_US;
  const auto stamp = [](int64_t us) { return static_cast<uint32_t>(us); };
  // Read 59 ms after the first, the offset risen by 29 us: mapped at 102,029.
  const int64_t empty_at_limit = 102'029 + kLate;
  const Case cases[] = {
      {"reads 2^31 - 1 us apart unwrap the stamps",
       {{1000, 101'000, std::nullopt, 101'000},
        {stamp(1000 + kSpan - 1), 101'000 + kSpan - 1, std::nullopt, 101'000 + kSpan - 1},
        {stamp(2000 + kSpan - 1), 107'000 + kSpan - 1, 101'500 + kSpan - 1, 102'003 + kSpan - 1}}},
      {"reads 2^31 us apart start afresh",
       {{1000, 101'000, std::nullopt, 101'000},
        {stamp(1000 + kSpan), 101'000 + kSpan, std::nullopt, 101'000 + kSpan},
        {stamp(2000 + kSpan), 107'000 + kSpan, 101'500 + kSpan, 102'003 + kSpan}}},
      {"mapped the bound before the driver was last found empty",
       {{1000, 101'000, std::nullopt, 101'000}, {2000, 160'000, empty_at_limit, 102'029}}},
      {"a microsecond beyond it starts afresh, and the next read at once takes over",
       {{1000, 101'000, std::nullopt, 101'000},
        {2000, 160'000, empty_at_limit + 1, 160'000},
        {61'000, 160'500, 160'000, 160'500}}},
      {"a reader 200 ms late that found nothing empty meanwhile",
       {{1000, 101'000, std::nullopt, 101'000}, {2000, 302'000, 101'500, 102'100}}},
  };
  for (const Case& c : cases) {
    DriverTimeMapper mapper;
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      const Read& r = c.reads[i];
      EXPECT_EQ(mapper.map(r.stamp_us, r.read_us, r.empty_at_us), r.mapped_us) << c.name << ", read " << i;
    }
  }
}

}  // namespace
}  // namespace tarkvel

namespace tarkvel {
namespace {

// Two channels with frames always waiting: after a turn's messages each
// worker lets the other read, so the queue holds both channels' frames in
// short runs, not long runs of one while the other's frames wait in the driver.
TEST(RxWorker, WorkersSharingTheLockTakeTurnsWhileBothHaveFrames) {
  constexpr uint32_t kEvents = 40000;
  std::mutex lock;
  auto queue = std::make_shared<BoundedQueue<RxEvent>>(kEvents * 2);
  auto stop = std::make_shared<RxStopFlag>(false);
  std::atomic<uint32_t> read{0};
  const RxReadFn always_full = [&](uint32_t, PASSTHRU_MSG* msgs, uint32_t num_msgs, uint32_t) {
    // A driver call takes its time, as a real one does.
    const auto busy_until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (std::chrono::steady_clock::now() < busy_until) {
    }
    if (read.fetch_add(num_msgs) >= kEvents) {
      stop->store(true);
      return std::pair<uint32_t, uint32_t>(E::ERR_BUFFER_EMPTY, 0);
    }
    const uint8_t bytes[] = {0, 0, 1, 0x23, 1};
    for (uint32_t i = 0; i < num_msgs; ++i) {
      std::memcpy(msgs[i].Data, bytes, sizeof bytes);
      msgs[i].DataSize = sizeof bytes;
    }
    return std::pair<uint32_t, uint32_t>(E::STATUS_NOERROR, num_msgs);
  };
  auto waiters = std::make_shared<std::atomic<int>>(0);
  RxWorker a(always_full, 1, J2534_PIN_CAN_06_14, lock, queue, stop, nullptr);
  RxWorker b(always_full, 2, J2534_PIN_CAN_03_11, lock, queue, stop, nullptr);
  a.lock_waiters = waiters;
  b.lock_waiters = waiters;
  a.start();
  b.start();
  ASSERT_TRUE(a.join(std::chrono::seconds(60)));
  ASSERT_TRUE(b.join(std::chrono::seconds(60)));

  std::vector<int> runs;  // lengths of the runs of one channel in the queue
  std::optional<uint16_t> last;
  for (const RxEvent& e : drain(*queue)) {
    if (last == e.channel_key) {
      ++runs.back();
    } else {
      runs.push_back(1);
      last = e.channel_key;
    }
  }
  ASSERT_GT(runs.size(), 1u) << "one worker read everything";
  std::sort(runs.begin(), runs.end());
  // A turn is one full read here: runs of one read's messages, not thousands.
  EXPECT_LE(runs[runs.size() / 2], static_cast<int>(b.msgs_per_turn))
      << "median run; longest " << runs.back();
}

}  // namespace
}  // namespace tarkvel
