// SimControl and the scenarios: planted failures, texts, the logs, reset and what the
// nodes of a scenario put on the buses.
#include <cstdlib>
#include <fstream>

#include <QTemporaryDir>

#include "sim_client.h"

namespace tarkvel::simtest {
namespace {

using E = J2534Error;

// Adds to SimTest the cleanup of the environment variable that names a scenario file. The tests
// share the fixture's open device and drive the simulator through api.control, which takes and
// returns JSON, or through the raw api.Control where the return code or the buffer itself matters.
class ControlTest : public SimTest {
 protected:
  void TearDown() override {
    // The variable belongs to the whole process, and a reset reads it. Left set, it would point a
    // later test's reset at a file whose temporary directory is already gone.
    unsetenv("TARKVEL_SIM_SCENARIO");
    SimTest::TearDown();
  }
};

// Runs every bad command through the raw entry point, since both the return code 1 and the JSON
// error object are part of the contract. The table mixes broken JSON, missing or mistyped fields,
// unknown names and values out of range.
TEST_F(ControlTest, MalformedCommandsAnswerAnErrorText) {
  // Several entries sit one step past a limit: id 0x800 follows the largest 11-bit id 0x7FF, the
  // data string holds nine bytes where a CAN frame takes eight, and "0" is half a hex byte. The
  // misspelt key "dtaa" must be refused too, so a typing error in a test cannot pass unnoticed.
  const char* const commands[] = {
      "",
      "not json",
      "[1, 2]",
      "{}",
      R"({"cmd": 5})",
      R"({"cmd": "nope"})",
      R"({"cmd": "fail", "function": "PassThruBogus", "status": 1})",
      R"({"cmd": "fail", "function": "PassThruOpen"})",
      R"({"cmd": "fail", "function": "PassThruOpen", "status": 1, "nth": 0})",
      R"({"cmd": "inject", "bus": "9/9", "id": 1})",
      R"({"cmd": "inject", "bus": "6/14", "id": "0x800"})",
      R"({"cmd": "inject", "bus": "6/14", "id": 1, "data": "00 11 22 33 44 55 66 77 88"})",
      R"({"cmd": "inject", "bus": "6/14", "id": 1, "dtaa": "00"})",
      R"({"cmd": "texts", "firmware_hex": "GG"})",
      R"({"cmd": "texts", "dll_hex": "0"})",
      R"({"cmd": "ids", "device": -1})",
      R"({"cmd": "scenario"})",
      R"({"cmd": "scenario", "scenario": {"buses": {"6/14": {"cyclic": [{"id": "zz"}]}}}})",
      R"({"cmd": "scenario", "scenario": {"buses": {"2/4": {}}}})",
      R"({"cmd": "scenario", "scenario": {"buses": {"6/14": {"uds_ecus": [{"vin": "SHORT"}]}}}})",
      R"({"cmd": "bus", "bus": "7"})",
      R"({"cmd": "write_timeout"})",
      R"({"cmd": "write_timeout", "mode": "later"})",
      R"({"cmd": "write_timeout", "mode": "keep", "bus": "6/14"})",
      R"({"cmd": "no_ack", "bus": "6/14"})",
      R"({"cmd": "no_ack", "bus": "2/4", "ms": 10})",
      R"({"cmd": "no_ack", "bus": "6/14", "ms": -1})",
      R"({"cmd": "scenario", "scenario": {"write_timeout": "never"}})",
      R"({"cmd": "scenario", "scenario": {"buses": {"6/14": {"no_ack_ms": -5}}}})",
  };
  for (const char* text : commands) {
    SCOPED_TRACE(text);
    // Zeroed for each command, so an answer left from the previous one cannot be parsed again.
    char out[4096] = {};
    EXPECT_EQ(api.Control(text, out, sizeof out), 1);
    // With exceptions turned off, text that is not JSON gives a discarded value. That value fails
    // the is_object check under the trace of its command instead of throwing out of the loop.
    const Json answer = Json::parse(out, nullptr, false);
    ASSERT_TRUE(answer.is_object());
    EXPECT_TRUE(answer.contains("error"));
  }
  char out[64] = {};
  EXPECT_EQ(api.Control(nullptr, out, sizeof out), 1);
  // A refused scenario leaves the running one alone.
  const unsigned long ch = open_channel(CAN, 0, 500000);
  // The refused scenarios in the table would have changed the traffic on 6/14, so frames still
  // arriving within 100 ms show that none of them was applied in part.
  EXPECT_FALSE(drain(ch, 100).empty());
}

// An answer that does not fit gives code 2 and a short JSON object with the size needed, so a
// caller can retry with a larger buffer. The retry only works if the first attempt had no side
// effect, which the clear flag puts to the test.
TEST_F(ControlTest, AnAnswerTooLargeForTheBufferNamesTheSizeNeeded) {
  // Each call leaves a log entry whatever its result. Twenty of them outgrow the 100-byte buffer
  // and, with at least one call made before the loop, give the 21 entries expected at the end.
  for (int i = 0; i < 20; ++i) {
    unsigned long ch = 0;
    api.Connect(device, CAN, 0, 1, &ch);
  }
  char small[100] = {};
  EXPECT_EQ(api.Control(R"({"cmd": "calls", "clear": true})", small, sizeof small), 2);
  // The substitute answer must itself be whole JSON within 100 bytes, as this parse throws on a
  // truncated one.
  const Json answer = Json::parse(small);
  EXPECT_GT(answer["needed"].get<size_t>(), sizeof small);
  EXPECT_EQ(api.Control(R"({"cmd": "calls"})", small, 0), 2);
  // The log was not cleared, since its contents never reached the caller.
  EXPECT_GE(api.control({{"cmd", "calls"}})["calls"].size(), 21u);
}

// Covers the lifetimes of a planted failure: on the nth call, on every call until cleared, and by
// default on the next call only. The status may be a number or a hex string.
TEST_F(ControlTest, FailPlantsAStatusAndCountOnTheNthCall) {
  const unsigned long ch = open_channel(CAN, 0, 500000);
  // With nth 2 the first read below runs normally, the second returns 0x08, and the third is
  // normal again because the plant is used up.
  ASSERT_EQ(
      api.control(
          {{"cmd", "fail"}, {"function", "PassThruReadMsgs"}, {"status", "0x08"}, {"nth", 2}, {"count", 1}}),
      Json({{"ok", true}}));
  PASSTHRU_MSG m{};
  unsigned long n = 1;
  api.ReadMsgs(ch, &m, &n, 0);
  // The caller's 7 differs from the planted count of 1, so the check below can tell a written
  // count from one left alone.
  n = 7;
  EXPECT_EQ(api.ReadMsgs(ch, &m, &n, 0), static_cast<long>(E::ERR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(n, 1u);
  EXPECT_NE(api.last_error().find("PassThruReadMsgs"), std::string::npos);
  n = 1;
  EXPECT_NE(api.ReadMsgs(ch, &m, &n, 0), static_cast<long>(E::ERR_DEVICE_NOT_CONNECTED));

  // Without "every" the second round of the loop would already connect. This plant stays until the
  // clear command further down.
  api.control({{"cmd", "fail"}, {"function", "PassThruConnect"}, {"status", 7}, {"every", true}});
  for (int i = 0; i < 3; ++i) {
    // The marker 555 would be overwritten if the call touched its out parameter before failing.
    unsigned long other = 555;
    EXPECT_EQ(api.Connect(device, CAN_PS, 0, 500000, &other), static_cast<long>(E::ERR_FAILED));
    EXPECT_EQ(other, 555u) << "a planted failure writes no out value";
  }
  api.control({{"cmd", "fail"}, {"clear", true}});
  unsigned long other = 0;
  EXPECT_EQ(api.Connect(device, CAN_PS, 0, 500000, &other), 0);

  // Neither nth nor every is given, so the first Open fails with 0x1A and leaves id at 42, and the
  // second one succeeds.
  api.control({{"cmd", "fail"}, {"function", "PassThruOpen"}, {"status", "0x1A"}});
  ASSERT_EQ(api.Close(device), 0);
  unsigned long id = 42;
  EXPECT_EQ(api.Open(nullptr, &id), static_cast<long>(E::ERR_INVALID_DEVICE_ID));
  EXPECT_EQ(id, 42u);
  EXPECT_EQ(api.Open(nullptr, &id), 0);
}

// Version and error texts must reach the caller as raw bytes, including ones that are not valid
// text, with a limit of 80 bytes.
TEST_F(ControlTest, TextsAreHandedOutByteForByte) {
  // 160 hex digits make 80 bytes of 0xAA; the name counts the bytes, not the digits.
  const std::string eighty(160, 'A');
  ASSERT_EQ(api.control({{"cmd", "texts"},
                         {"firmware_hex", eighty},
                         {"dll_hex", "C3 28 FF 31"},
                         {"api", "04.04"},
                         {"last_error_hex", "20 20 45 72 72 0D 0A"}}),
            Json({{"ok", true}}));
  char firmware[100];
  char dll[100];
  char api_text[100];
  // The filler shows exactly how far ReadVersion wrote. A zeroed buffer would hide both a missing
  // and a surplus NUL.
  std::fill(std::begin(firmware), std::end(firmware), 'Z');
  std::fill(std::begin(dll), std::end(dll), 'Z');
  ASSERT_EQ(api.ReadVersion(device, firmware, dll, api_text), 0);
  EXPECT_EQ(std::string(firmware, 80), std::string(80, '\xAA'));
  EXPECT_EQ(firmware[80], 'Z') << "no NUL after 80 bytes, and nothing written past them";
  // Building the string stops at the first NUL, so this also checks that the shorter text is
  // terminated after its four bytes. C3 28 and FF are not valid UTF-8 and would not survive a
  // detour through a text conversion.
  EXPECT_EQ(std::string(dll), "\xC3\x28\xFF\x31");
  EXPECT_STREQ(api_text, "04.04");

  unsigned long ch = 0;
  // A real failure is needed first: the planted text hides its message now, and the message comes
  // to light once the plant is removed.
  ASSERT_NE(api.Connect(device, 0x77, 0, 500000, &ch), 0);
  char text[512] = {};
  ASSERT_EQ(api.GetLastError(text), 0);
  EXPECT_STREQ(text, "  Err\r\n");
  // A null takes the planted text away, and the simulator's own message about the failed Connect
  // shows again.
  api.control({{"cmd", "texts"}, {"last_error", nullptr}});
  EXPECT_NE(api.last_error().find("PassThruConnect"), std::string::npos);
  long code = 0;
  // 162 digits are 81 bytes, one more than is accepted.
  api.control({{"cmd", "texts"}, {"firmware_hex", std::string(162, 'A')}}, &code);
  EXPECT_EQ(code, 1) << "more than 80 bytes";
}

// The log must hold what the caller passed in, what came back and what was written to the out
// parameters, in call order and for failed calls as well.
TEST_F(ControlTest, TheCallLogHoldsArgumentsResultsAndOutValues) {
  // Drops the calls made during set-up, so that index 0 is the first Connect below.
  api.control({{"cmd", "calls"}, {"clear", true}});
  unsigned long ch = 0;
  ASSERT_EQ(api.Connect(device, CAN, 0x100, 500000, &ch), 0);
  // The refused baud rate must leave ch as the first Connect set it: the write below uses it, and
  // the logged ChannelID is compared with it.
  api.Connect(device, CAN, 0, 77, &ch);
  PASSTHRU_MSG m = can_msg(CAN, 0x7E0, {0x02, 0x10, 0x03}, EXT);
  unsigned long n = 1;
  api.WriteMsgs(ch, &m, &n, 0);

  const Json calls = api.control({{"cmd", "calls"}})["calls"];
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0]["fn"], "PassThruConnect");
  EXPECT_EQ(calls[0]["args"],
            Json({{"DeviceID", device}, {"ProtocolID", 5}, {"Flags", 0x100}, {"BaudRate", 500000}}));
  EXPECT_EQ(calls[0]["result"], 0);
  EXPECT_EQ(calls[0]["out"]["ChannelID"], ch);
  EXPECT_EQ(calls[1]["result"], E::ERR_INVALID_BAUDRATE);
  EXPECT_EQ(calls[2]["fn"], "PassThruWriteMsgs");
  // The id takes the first four data bytes, high byte first, so 0x7E0 reads 00 00 07 E0 ahead of
  // the three payload bytes.
  EXPECT_EQ(calls[2]["args"]["msgs"][0]["Data"], "00 00 07 E0 02 10 03");
  EXPECT_EQ(calls[2]["args"]["msgs"][0]["TxFlags"], 0x100);
  EXPECT_LT(calls[0]["seq"].get<int>(), calls[1]["seq"].get<int>());
  EXPECT_EQ(api.control({{"cmd", "calls"}, {"function", "PassThruWriteMsgs"}})["calls"].size(), 1u);
}

// For a read, the request and the outcome differ: the arguments hold the count asked for, the out
// part the records delivered.
TEST_F(ControlTest, TheCallLogShowsTheRecordsAReadFilled) {
  // The exact counts and contents below need a bus without traffic of its own.
  quiet();
  const unsigned long ch = open_channel(CAN, 0, 500000);
  api.control({{"cmd", "inject"},
               {"bus", "6/14"},
               {"frames", {{{"id", "0x10"}, {"data", "01"}}, {{"id", "0x7FF"}, {"data", "AA BB"}}}}});
  api.control({{"cmd", "calls"}, {"clear", true}});
  std::vector<PASSTHRU_MSG> got(2);
  unsigned long n = 2;
  ASSERT_EQ(api.ReadMsgs(ch, got.data(), &n, 1000), 0);
  ASSERT_EQ(n, 2u);
  // The count is 1 again because the read above used n as an out value too. Nothing is left, so
  // with a timeout of 0 the call returns at once.
  n = 1;
  ASSERT_EQ(api.ReadMsgs(ch, got.data(), &n, 0), static_cast<long>(E::ERR_BUFFER_EMPTY));

  const Json reads = api.control({{"cmd", "calls"}, {"function", "PassThruReadMsgs"}})["calls"];
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0]["args"]["NumMsgs"], 2);
  const Json out = reads[0]["out"];
  EXPECT_EQ(out["NumMsgs"], 2);
  ASSERT_EQ(out["msgs"].size(), 2u);
  // DataSize is 5 for one payload byte, as the four id bytes count. Comparing the whole object
  // also fails on any extra key in the record.
  EXPECT_EQ(out["msgs"][0], Json({{"ProtocolID", CAN},
                                  {"RxStatus", 0},
                                  {"Timestamp", got[0].Timestamp},
                                  {"DataSize", 5},
                                  {"Data", "00 00 00 10 01"}}));
  EXPECT_EQ(out["msgs"][1]["Timestamp"], got[1].Timestamp);
  EXPECT_EQ(out["msgs"][1]["Data"], "00 00 07 FF AA BB");
  // One message was asked for and none came, so the log shows a count of 0 and an empty list, not
  // the record still lying in the caller's buffer.
  EXPECT_EQ(reads[1]["out"], Json({{"NumMsgs", 0}, {"msgs", Json::array()}}));
}

// Checks the unit of the time stamps, the two kinds of source and that the log can be emptied.
TEST_F(ControlTest, TheBusLogHasMicrosecondTimesAndSources) {
  quiet();
  const unsigned long ch = open_channel(CAN, 0, 500000);
  api.control(
      {{"cmd", "inject"},
       {"bus", "6/14"},
       {"frames", {{{"id", "0x10"}, {"data", "01"}}, {{"id", "0x11"}, {"data", "02"}, {"delay_ms", 30}}}}});
  // Draining for 200 ms covers the 30 ms delay and puts both injected frames on the bus before the
  // write, which fixes the order of the three log entries.
  ASSERT_EQ(drain(ch, 200).size(), 2u);
  ASSERT_EQ(write(ch, can_msg(CAN, 0x12, {3}), 1000), 0);
  const Json frames = api.control({{"cmd", "bus"}})["buses"]["6/14"];
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0]["source"], "inject");
  EXPECT_EQ(frames[0]["data"], "01");
  EXPECT_EQ(frames[0]["bitrate"], 500000);
  const long gap = frames[1]["t_us"].get<long>() - frames[0]["t_us"].get<long>();
  // The lower bound allows 1 ms of slack on the 30 ms delay, and the upper one leaves room for a
  // busy machine. Times in milliseconds would give a gap near 30 and fail.
  EXPECT_GE(gap, 29000);
  EXPECT_LT(gap, 500000);
  EXPECT_EQ(frames[2]["source"], "channel " + std::to_string(ch));
  EXPECT_EQ(frames[2]["id"], 0x12);
  api.control({{"cmd", "bus"}, {"clear", true}});
  EXPECT_TRUE(api.control({{"cmd", "bus"}})["buses"]["6/14"].empty());
}

// Changes ids, texts, planted failures, the scenario and the open channels, then checks after one
// reset that nothing of them is left.
TEST_F(ControlTest, ResetGoesBackToTheStateAfterLoading) {
  api.control({{"cmd", "ids"}, {"device", 9}, {"channel", 40}});
  api.control({{"cmd", "texts"}, {"firmware", "9.9"}});
  api.control({{"cmd", "fail"}, {"function", "PassThruReadVersion"}, {"status", 7}, {"every", true}});
  quiet();
  open_channel(CAN, 0, 500000);
  ASSERT_EQ(api.control({{"cmd", "reset"}}), Json({{"ok", true}}));

  EXPECT_TRUE(api.control({{"cmd", "calls"}})["calls"].empty());
  unsigned long id = 0;
  ASSERT_EQ(api.Open(nullptr, &id), 0) << "reset closed the device";
  // Numbering starts afresh: the device is 1 and the first channel 2, not the 9 and 40 set above.
  EXPECT_EQ(id, 1u);
  char firmware[80], dll[80], api_text[80];
  // Would return 7 if the failure planted on every call had outlived the reset.
  ASSERT_EQ(api.ReadVersion(id, firmware, dll, api_text), 0);
  EXPECT_STREQ(firmware, "1.0");
  unsigned long ch = 0;
  ASSERT_EQ(api.Connect(id, CAN, 0, 500000, &ch), 0);
  EXPECT_EQ(ch, 2u);
  // open_channel is given no device, so the fixture's member has to name the one opened after the
  // reset.
  device = id;
  EXPECT_FALSE(drain(open_channel(CAN_PS, 0, 500000, 0x060E), 100).empty()) << "the default scenario is back";
}

TEST_F(ControlTest, TheScenarioFileOfTheEnvironmentIsLoadedAtReset) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath("scenario.json").toStdString();
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the reset reads it. The rewrite further down relies on the same.
  std::ofstream(path) << R"({"buses": {"1": {"cyclic": [{"id": "0x5AA", "period_ms": 10, "data": "AB"}]}}})";
  setenv("TARKVEL_SIM_SCENARIO", path.c_str(), 1);
  ASSERT_EQ(api.control({{"cmd", "reset"}}), Json({{"ok", true}}));
  ASSERT_EQ(api.Open(nullptr, &device), 0);
  // The pin value 0x0100 selects pin 1, the bus "1" of the file. A period of 10 ms leaves room for
  // several frames in the 100 ms of draining.
  const auto got = drain(open_channel(SW_CAN_PS, 0, 83333, 0x0100), 100);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(msg_id(got[0]), 0x5AAu);
  EXPECT_EQ(msg_payload(got[0]), Bytes({0xAB}));

  // The cyclic entry now lacks its id, which makes the file valid JSON but not a valid scenario.
  std::ofstream(path) << R"({"buses": {"1": {"cyclic": [{"period_ms": 10}]}}})";
  const Json answer = api.control({{"cmd", "reset"}});
  ASSERT_TRUE(answer.contains("scenario_error"));
  unsigned long id = 0;
  // The error outlasts the reset command: a client that never looks at the control answer still
  // finds out, because Open fails and its error text mentions the scenario.
  EXPECT_EQ(api.Open(nullptr, &id), static_cast<long>(E::ERR_FAILED));
  EXPECT_NE(api.last_error().find("scenario"), std::string::npos);
  // An inline scenario replaces the broken one.
  ASSERT_EQ(api.control({{"cmd", "scenario"}, {"scenario", Json::object()}}), Json({{"ok", true}}));
  EXPECT_EQ(api.Open(nullptr, &id), 0);
}

TEST_F(ControlTest, JsonNestedTooDeepIsRefusedAsACommandAndAsAScenarioFile) {
  // Equal numbers of opening and closing brackets keep the text well-formed, so a refusal cannot
  // come from the syntax.
  const auto deep = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // Inside an ignored-by-nobody key, so only the depth can refuse it.
  const std::string command = R"({"cmd": "calls", "clear": )" + deep(100000) + "}";
  char out[4096] = {};
  EXPECT_EQ(api.Control(command.c_str(), out, sizeof out), 1);
  EXPECT_NE(std::string(out).find("nested deeper than 256 levels"), std::string::npos) << out;

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath("scenario.json").toStdString();
  // The additions bind tighter than the stream operator, so the whole text is joined first and
  // then written. The three closing braces match the three opened before the nested part.
  std::ofstream(path) << R"({"buses": {"6/14": {"cyclic": )" + deep(100000) + "}}}";
  setenv("TARKVEL_SIM_SCENARIO", path.c_str(), 1);
  const Json answer = api.control({{"cmd", "reset"}});
  ASSERT_TRUE(answer.contains("scenario_error"));
  EXPECT_NE(answer["scenario_error"].get<std::string>().find("nested deeper"), std::string::npos);
  unsigned long id = 0;
  EXPECT_EQ(api.Open(nullptr, &id), static_cast<long>(E::ERR_FAILED));
}

// Listens on each pin pair of the default scenario and expects its typical id with changing data,
// or silence where the channel's id length does not match.
TEST_F(ControlTest, TheDefaultScenarioFillsEachBusWithItsOwnKind) {
  struct Case {
    unsigned long protocol;
    unsigned long flags;
    unsigned long baud;
    unsigned long pins;
    uint32_t expected_id;  // 0: nothing is heard
  };
  // Each byte of a pin value is a pin: 0x060E is 6 and 14, 0x030B is 3 and 11, 0x0100 is pin 1
  // alone. The two 0x030B rows differ only in EXT: the 29-bit id is heard with it and nothing
  // without it.
  const Case cases[] = {
      {CAN, 0, 500000, 0, 0x0C9},
      {CAN_PS, 0, 250000, 0x060E, 0x0C9},
      {CAN_PS, EXT, 500000, 0x030B, 0x0CF00400},
      {CAN_PS, 0, 500000, 0x030B, 0},
      {SW_CAN_PS, 0, 33333, 0x0100, 0x100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "pins 0x" << c.pins << " flags 0x" << c.flags);
    const unsigned long ch = open_channel(c.protocol, c.flags, c.baud, c.pins);
    const auto got = drain(ch, 300);
    if (c.expected_id == 0) {
      EXPECT_TRUE(got.empty());
    } else {
      // Other ids may share the bus, so only payloads of the expected one are kept for the
      // comparison.
      std::vector<Bytes> payloads;
      for (const auto& m : got) {
        if (msg_id(m) == c.expected_id) {
          payloads.push_back(msg_payload(m));
        }
      }
      ASSERT_GE(payloads.size(), 2u);
      EXPECT_NE(payloads[0], payloads[1]) << "a counter moves from frame to frame";
    }
    // The next case may want the same pins at another rate, as the first two do, so this channel
    // has to go first.
    ASSERT_EQ(api.Disconnect(ch), 0);
  }
}

TEST_F(ControlTest, BusLoadFillsTheGivenShareOfTheBus) {
  // The expected distance between frame starts is the 228 us of one frame divided by the share:
  // 228 / 0.5 = 456 and 228 / 0.25 = 912.
  struct Case {
    double percent;
    long gap_us;
  };
  // 11-bit frames of 8 bytes at 500 kbit/s occupy 228 us with the gap after them.
  const Case cases[] = {{100, 228}, {50, 456}, {25, 912}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    scenario(
        {{"buses", {{"6/14", {{"bitrate", 500000}, {"load", {{"percent", c.percent}, {"id", "0x7F0"}}}}}}}});
    const unsigned long ch = open_channel(CAN, 0, 500000);
    std::vector<PASSTHRU_MSG> got(40);
    unsigned long n = 40;
    // Asks for all 40 at once. Even at 25 percent they take only about 37 ms, so the 5 s timeout
    // matters only when the load fails to run.
    ASSERT_EQ(api.ReadMsgs(ch, got.data(), &n, 5000), 0);
    ASSERT_EQ(n, 40u);
    for (size_t i = 1; i < n; ++i) {
      // A tolerance of 2 us leaves no room for the jitter of thread wake-ups, so the time stamps
      // have to follow the bus timing itself.
      EXPECT_NEAR(static_cast<long>(got[i].Timestamp - got[i - 1].Timestamp), c.gap_us, 2);
    }
    ASSERT_EQ(api.Disconnect(ch), 0);
  }
}

}  // namespace
}  // namespace tarkvel::simtest
