#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QStringList>

#include "mainwindow/uds/uds_sender.h"
#include "mainwindow/uds/uds_writes_in_flight.h"

namespace tarkvel {
namespace {

using namespace std::chrono;
using Clock = steady_clock;

constexpr uint16_t kKey = 0x060E;
constexpr uint32_t kEcu = 0x7E8;

QByteArray bytes(int n) {
  QByteArray out;
  for (int i = 0; i < n; ++i) {
    out.append(static_cast<char>(i));
  }
  return out;
}

UdsFcInfo fc(int status, int bs = 0, int stmin = 0) {
  return UdsFcInfo{status, bs, stmin};
}

// A receiver the sender talks to: it answers the frames that ask for flow
// control, from inside the write, so an answer reaches the sender only when
// the wait was open before the frame went out.
class SenderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.expected_ids = IdRange{kEcu, kEcu};
    settings.timeout_ms = 200;
    io.write = [this](const QByteArray& frame) -> std::optional<uint32_t> {
      std::lock_guard<std::mutex> guard(m);
      const int index = static_cast<int>(attempts.size());
      attempts.push_back(frame);
      if (write_status && index == fail_at) {
        return write_status;
      }
      times.push_back(Clock::now());
      const uint8_t type = static_cast<uint8_t>(frame[0]) >> 4;
      if (type == 1 || (type == 2 && asks_fc(index))) {
        if (answer_round < answers.size()) {
          for (const auto& [id, info] : answers[answer_round]) {
            link->offer_flow_control(kKey, id, info);
          }
        }
        ++answer_round;
      }
      return 0u;
    };
    io.frame_written = [this](const QByteArray& frame) {
      std::lock_guard<std::mutex> guard(m);
      written.push_back(frame);
    };
    io.log = [this](const QString& text) {
      std::lock_guard<std::mutex> guard(m);
      logs << text;
    };
    io.error_name = [](uint32_t status) { return QStringLiteral("E%1").arg(status); };
  }

  bool asks_fc(int index) const {
    return std::find(fc_after.begin(), fc_after.end(), index) != fc_after.end();
  }

  void send(const QByteArray& payload) { run_uds_send(kKey, payload, settings, *link, io); }

  std::vector<uint8_t> pcis() const {
    std::vector<uint8_t> out;
    for (const QByteArray& f : written) {
      out.push_back(static_cast<uint8_t>(f[0]));
    }
    return out;
  }

  std::mutex m;
  UdsSendSettings settings;
  std::shared_ptr<UdsSendLink> link = std::make_shared<UdsSendLink>();
  UdsSendIo io;
  // Per flow-control round, the frames the receiver sends back (identifier, frame).
  std::vector<std::vector<std::pair<uint32_t, UdsFcInfo>>> answers;
  std::size_t answer_round = 0;
  std::vector<int> fc_after;  // indices of consecutive frames that end a block
  std::optional<uint32_t> write_status;
  int fail_at = -1;
  std::vector<QByteArray> attempts;
  std::vector<QByteArray> written;
  std::vector<Clock::time_point> times;
  QStringList logs;
};

TEST_F(SenderFixture, SingleFrameNeedsNoFlowControl) {
  settings.pad_enabled = true;
  settings.pad_byte = 0xAA;
  send(QByteArray::fromHex("3E00"));
  EXPECT_EQ(written, std::vector<QByteArray>{QByteArray::fromHex("023E00AAAAAAAAAA")});
  EXPECT_TRUE(logs.isEmpty());
  EXPECT_FALSE(link->fc_wait_open());
}

TEST_F(SenderFixture, ClearToSendWithoutBlocks) {
  answers = {{{kEcu, fc(0)}}};
  send(bytes(20));
  EXPECT_EQ(pcis(), (std::vector<uint8_t>{0x10, 0x21, 0x22}));
  EXPECT_TRUE(logs.isEmpty());
  EXPECT_FALSE(link->fc_wait_open());
}

TEST_F(SenderFixture, BlockSizeAwaitsFlowControlAfterEveryBlock) {
  // 6 + 5 * 7 bytes: five consecutive frames, waits after the 2nd and the 4th.
  fc_after = {2, 4};
  answers = {{{kEcu, fc(0, 2)}}, {{kEcu, fc(0, 2)}}, {{kEcu, fc(0, 2)}}};
  send(bytes(41));
  EXPECT_EQ(pcis(), (std::vector<uint8_t>{0x10, 0x21, 0x22, 0x23, 0x24, 0x25}));
  EXPECT_EQ(answer_round, 3u);
  EXPECT_TRUE(logs.isEmpty());
}

TEST_F(SenderFixture, MissingFlowControlEndsTheSendWithALine) {
  for (const std::vector<int>& blocks : {std::vector<int>{}, std::vector<int>{2}}) {
    SCOPED_TRACE(blocks.size());
    written.clear();
    logs.clear();
    answer_round = 0;
    fc_after = blocks;
    answers = blocks.empty() ? decltype(answers){} : decltype(answers){{{kEcu, fc(0, 2)}}};
    settings.timeout_ms = 30;
    send(bytes(41));
    EXPECT_EQ(written.size(), blocks.empty() ? 1u : 3u);
    EXPECT_EQ(logs, QStringList{"UDS: FC не получен, отправка прервана."});
    EXPECT_FALSE(link->fc_wait_open());
  }
}

TEST_F(SenderFixture, FlowStatuses) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, UdsFcInfo>> first_round;
    std::size_t frames;
    QStringList logs;
  };
  const Case cases[] = {
      {"CTS", {{kEcu, fc(0)}}, 3, {}},
      {"three WAITs then CTS, in one poll",
       {{kEcu, fc(1)}, {kEcu, fc(1)}, {kEcu, fc(1)}, {kEcu, fc(0)}},
       3,
       {}},
      {"four WAITs",
       {{kEcu, fc(1)}, {kEcu, fc(1)}, {kEcu, fc(1)}, {kEcu, fc(1)}},
       1,
       {"UDS: превышен лимит FC WAIT (3)."}},
      {"WAIT, then nothing", {{kEcu, fc(1)}}, 1, {"UDS: таймаут ожидания FC после WAIT."}},
      {"OVFL", {{kEcu, fc(2)}}, 1, {"UDS: передача отклонена (OVFL)."}},
      {"undefined status", {{kEcu, fc(5)}}, 1, {"UDS: неверный статус FC (0x5), отправка прервана."}},
      {"CTS then OVFL: the first one counts", {{kEcu, fc(0)}, {kEcu, fc(2)}}, 3, {}},
      {"other identifier, then the right one", {{0x7E9, fc(2)}, {kEcu, fc(0)}}, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    written.clear();
    logs.clear();
    answer_round = 0;
    answers = {c.first_round};
    settings.timeout_ms = 50;
    send(bytes(20));
    EXPECT_EQ(written.size(), c.frames);
    EXPECT_EQ(logs, c.logs);
    EXPECT_FALSE(link->fc_wait_open());
  }
}

TEST_F(SenderFixture, FlowControlFromElsewhereIsIgnored) {
  // The send's channel and range only; nothing while no wait is open.
  EXPECT_FALSE(link->offer_flow_control(kKey, kEcu, fc(0)));
  link->open_fc_wait(kKey, IdRange{0x7E8, 0x7EF});
  EXPECT_FALSE(link->offer_flow_control(0x030B, kEcu, fc(0)));
  EXPECT_FALSE(link->offer_flow_control(kKey, 0x7F0, fc(0)));
  EXPECT_TRUE(link->offer_flow_control(kKey, 0x7EF, fc(0, 3, 4)));
  const std::optional<UdsFcInfo> got = link->wait_fc(0);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->block_size, 3);
  EXPECT_EQ(got->separation_time, 4);
  EXPECT_FALSE(link->offer_flow_control(kKey, 0x7EF, fc(0)));
  link->open_fc_wait(kKey, std::nullopt);
  EXPECT_FALSE(link->offer_flow_control(kKey, kEcu, fc(0)));
  EXPECT_FALSE(link->wait_fc(0));
}

TEST_F(SenderFixture, WriteErrorEndsTheSendAndTheNextOneWorks) {
  write_status = 9;
  fail_at = 0;
  answers = {{{kEcu, fc(0)}}};
  send(bytes(20));
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(logs, QStringList{"UDS ошибка: E9"});
  EXPECT_FALSE(link->fc_wait_open());
  write_status.reset();
  send(bytes(20));
  EXPECT_EQ(written.size(), 3u);
}

TEST_F(SenderFixture, WriteErrorInTheMiddleWritesNothingAfter) {
  write_status = 4;
  fail_at = 2;
  answers = {{{kEcu, fc(0)}}};
  send(bytes(30));
  EXPECT_EQ(written.size(), 2u);
  EXPECT_EQ(attempts.size(), 3u);
  EXPECT_EQ(logs, QStringList{"UDS ошибка: E4"});
}

TEST_F(SenderFixture, SeparationTimeAndBlocksFromTheReceiver) {
  // BS 2 and STmin 10 ms; the pause runs after each consecutive frame.
  fc_after = {2, 4};
  answers = {{{kEcu, fc(0, 2, 10)}}, {{kEcu, fc(0, 2, 10)}}, {{kEcu, fc(0, 2, 10)}}};
  send(bytes(41));
  ASSERT_EQ(times.size(), 6u);
  for (std::size_t i = 2; i < times.size(); ++i) {
    EXPECT_GE(duration_cast<microseconds>(times[i] - times[i - 1]).count(), 10000) << i;
  }
  // No pause between the first frame and the first consecutive frame beyond the wait.
  EXPECT_LT(duration_cast<milliseconds>(times[1] - times[0]).count(), 500);
}

TEST_F(SenderFixture, SubMillisecondSeparationIsKept) {
  answers = {{{kEcu, fc(0, 0, 0xF5)}}};
  send(bytes(6 + 7 * 10));
  ASSERT_EQ(times.size(), 11u);
  for (std::size_t i = 2; i < times.size(); ++i) {
    EXPECT_GE(duration_cast<microseconds>(times[i] - times[i - 1]).count(), 500) << i;
  }
}

TEST_F(SenderFixture, PayloadsThatCannotBeSentWriteNothing) {
  send(QByteArray());
  send(bytes(4096));
  EXPECT_TRUE(attempts.empty());
}

// Cancel from another thread wakes a flow-control wait and a pause at once;
// a write that the cancel beat writes nothing.
TEST_F(SenderFixture, CancelEndsEveryWait) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::pair<uint32_t, UdsFcInfo>>> answers;
  };
  const Case cases[] = {
      {"waiting for flow control", {}},
      {"waiting after WAIT", {{{kEcu, fc(1)}}}},
      {"pausing for STmin", {{{kEcu, fc(0, 0, 127)}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    link = std::make_shared<UdsSendLink>();
    written.clear();
    logs.clear();
    answer_round = 0;
    answers = c.answers;
    settings.timeout_ms = 30000;
    const auto started = Clock::now();
    std::thread sender([&] { send(bytes(200)); });
    std::this_thread::sleep_for(milliseconds(50));
    link->cancel();
    sender.join();
    EXPECT_LT(duration_cast<milliseconds>(Clock::now() - started).count(), 5000);
    EXPECT_TRUE(logs.isEmpty()) << logs.join("|").toStdString();
    EXPECT_LE(written.size(), 2u);
  }
  // A cancelled link writes nothing more.
  const std::size_t before = attempts.size();
  send(bytes(3));
  EXPECT_EQ(attempts.size(), before);
}

// The GUI thread hands flow control over while the sender waits; run under
// ThreadSanitizer this shows the hand-over is race-free.
TEST_F(SenderFixture, HandOverFromAnotherThread) {
  io.write = [this](const QByteArray& frame) -> std::optional<uint32_t> {
    std::lock_guard<std::mutex> guard(m);
    attempts.push_back(frame);
    return 0u;
  };
  settings.timeout_ms = 2000;
  std::atomic<bool> done{false};
  std::thread gui([&] {
    while (!done.load()) {
      link->offer_flow_control(kKey, kEcu, fc(0, 1, 0));
      std::this_thread::sleep_for(microseconds(200));
    }
  });
  send(bytes(6 + 7 * 20));
  done = true;
  gui.join();
  EXPECT_EQ(written.size(), 21u);
  EXPECT_TRUE(logs.isEmpty());
}

// A frame write in tries: the lock is held for one bounded try at a time,
// a try is made again only when it timed out with nothing sent and its frame
// was taken back, and the tries together keep the send's time-out.
TEST(UdsWriteInTries, RetriesOnlyATimedOutTryThatSentNothingAndWasTakenBack) {
  using Result = std::optional<DriverWrite>;
  constexpr uint32_t kTimeout = J2534Error::ERR_TIMEOUT;
  constexpr uint32_t kRefused = J2534Error::ERR_FAILED;
  const Result timed_out = DriverWrite{kTimeout, 0, 0u};
  const Result not_taken_back = DriverWrite{kTimeout, 0, kRefused};
  const Result sent = DriverWrite{0, 1, std::nullopt};
  const struct {
    const char* what;
    int timeout_ms;
    std::vector<Result> results;  // the last one repeats
    std::optional<uint32_t> status;
    std::size_t tries;
    bool last_write_takes_the_rest;
  } cases[] = {
      {"sent at once", 1000, {sent}, 0u, 1, false},
      {"sent on the third try", 1000, {timed_out, timed_out, sent}, 0u, 3, false},
      {"a refusal is not tried again", 1000, {DriverWrite{0x0A, 0, std::nullopt}}, 0x0Au, 1, false},
      {"a time-out after the frame went out is not tried again",
       1000,
       {DriverWrite{kTimeout, 1, std::nullopt}},
       kTimeout,
       1,
       false},
      {"cancelled between tries", 1000, {timed_out, std::nullopt}, std::nullopt, 2, false},
      {"no time-out: one try that queues", 0, {timed_out}, kTimeout, 1, false},
      {"a refused clear leaves one write for the rest", 1000, {timed_out, not_taken_back, sent}, 0u, 3, true},
      {"and that write is the last", 1000, {not_taken_back}, kTimeout, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> asked;
    const std::optional<uint32_t> status = write_frame_in_tries(
        [&](uint32_t timeout_ms) {
          asked.push_back(timeout_ms);
          return c.results[std::min(asked.size(), c.results.size()) - 1];
        },
        c.timeout_ms);
    EXPECT_EQ(status, c.status);
    ASSERT_EQ(asked.size(), c.tries);
    for (std::size_t i = 0; i < asked.size(); ++i) {
      EXPECT_EQ(asked[i] == 0, c.timeout_ms == 0);
      if (c.last_write_takes_the_rest && i + 1 == asked.size()) {
        // What the tries before it left of the second, generously.
        EXPECT_GT(asked[i], static_cast<uint32_t>(UDS_WRITE_TRY_MS));
        EXPECT_LE(asked[i], static_cast<uint32_t>(c.timeout_ms));
      } else {
        EXPECT_LE(asked[i], static_cast<uint32_t>(UDS_WRITE_TRY_MS));
      }
    }
  }
}

TEST(UdsWriteInTries, ATryThatKeepsTimingOutEndsWithTheSendTimeOut) {
  std::vector<uint32_t> asked;
  const auto start = Clock::now();
  const std::optional<uint32_t> status = write_frame_in_tries(
      [&](uint32_t timeout_ms) -> std::optional<DriverWrite> {
        asked.push_back(timeout_ms);
        std::this_thread::sleep_for(milliseconds(timeout_ms));
        return DriverWrite{9, 0, 0u};
      },
      300);
  const auto took = duration_cast<milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(status, std::optional<uint32_t>(9u));
  EXPECT_GE(took, 300);
  EXPECT_LT(took, 2000);
  ASSERT_GE(asked.size(), 6u);
  for (const uint32_t t : asked) {
    EXPECT_GE(t, 1u);
    EXPECT_LE(t, static_cast<uint32_t>(UDS_WRITE_TRY_MS));
  }
}

TEST(UdsWritesInFlight, HoldsLinesFromAWriteUnderWayAndFramesReadAfterOneNotTakenIn) {
  UdsWritesInFlight writes;
  EXPECT_FALSE(writes.lines_from_ms());
  EXPECT_TRUE(writes.may_handle_read_at(1000));

  // Under way: its line may carry any time from its start on; frames read
  // meanwhile may be handled, they come before it returned.
  writes.begin(100);
  EXPECT_EQ(writes.lines_from_ms(), 100);
  EXPECT_TRUE(writes.may_handle_read_at(150));
  // Written at 120 and posted: frames read from then on wait for it.
  int64_t now = 120;
  EXPECT_EQ(writes.posted([&] { return now; }), 120);
  EXPECT_EQ(writes.lines_from_ms(), 120);
  EXPECT_TRUE(writes.may_handle_read_at(119));
  EXPECT_FALSE(writes.may_handle_read_at(120));
  // The next write starts before the window took the first in.
  writes.begin(130);
  EXPECT_EQ(writes.lines_from_ms(), 120);
  writes.abandoned();  // it wrote nothing
  writes.handled();
  EXPECT_FALSE(writes.lines_from_ms());
  EXPECT_TRUE(writes.may_handle_read_at(200));
  // A frame taken in that no write posted changes nothing.
  writes.handled();
  EXPECT_FALSE(writes.lines_from_ms());
}

}  // namespace
}  // namespace tarkvel
