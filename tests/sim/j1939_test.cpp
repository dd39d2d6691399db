// The J1939 node of a scenario answering requests (PGN 0xEA00).
#include "sim_client.h"

namespace tarkvel::simtest {
namespace {

// The channel stays in ch, so request() can be called repeatedly in a test without reopening it.
class J1939Test : public SimTest {
 protected:
  // The base set-up comes first because it resets the simulator and opens the device that
  // open_channel connects to. The pins value 0x030B holds 0x03 and 0x0B, pins 3 and 11, the same
  // bus the scenario puts the node on.
  void SetUp() override {
    SimTest::SetUp();
    scenario({{"buses",
               {{"3/11",
                 {{"j1939_nodes",
                   {{{"name", "engine"},
                     {"address", "0x00"},
                     {"bam_interval_ms", 20},
                     {"pgns",
                      {{"0xFEEB", {{"ascii", "TRK*SIM-ENGINE*0000001*UNIT1*"}}},
                       {"0xEE00", "01 00 20 00 00 00 00 10"}}}}}}}}}}});
    ch = open_channel(CAN_PS, EXT, 250000, 0x030B);
  }

  // Returns once quiet_ms pass without a frame, so the wait has to be longer than the gap between
  // packets of one answer (20 ms here). A case that expects no answer costs the whole wait.
  std::vector<PASSTHRU_MSG> request(uint32_t id, const Bytes& data, unsigned long quiet_ms = 150) {
    check(write(ch, can_msg(CAN_PS, id, data, EXT), 1000), "request");
    return drain(ch, quiet_ms);
  }

  unsigned long ch = 0;
};

TEST_F(J1939Test, RequestsForHeldGroupsAreAnswered) {
  struct Case {
    const char* what;
    uint32_t id;
    const char* data;
    uint32_t answer_id;  // 0: no answer
    const char* answer;
  };
  // The third byte of a request identifier is its destination: FF is global, 00 the node, 17
  // another address. The data is the wanted group, low byte first, so "F1 FE 00" is 0xFEF1. A
  // negative acknowledgement (first byte 01) repeats the requester's address F9 and the group, and
  // is expected only when the node itself was addressed.
  const Case cases[] = {
      {"address claimed, global", 0x18EAFFF9, "00 EE 00", 0x18EEFF00, "01 00 20 00 00 00 00 10"},
      {"address claimed, to the node", 0x18EA00F9, "00 EE 00", 0x18EEFF00, "01 00 20 00 00 00 00 10"},
      {"unknown group to the node", 0x18EA00F9, "F1 FE 00", 0x18E8FF00, "01 FF FF FF F9 F1 FE 00"},
      {"unknown group, global", 0x18EAFFF9, "F1 FE 00", 0, ""},
      {"another node's request", 0x18EA17F9, "00 EE 00", 0, ""},
      {"too short", 0x18EA00F9, "00 EE", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = request(c.id, hex(c.data));
    if (c.answer_id == 0) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(msg_id(got[0]), c.answer_id);
    EXPECT_EQ(got[0].RxStatus, EXT);
    EXPECT_EQ(msg_payload(got[0]), hex(c.answer));
  }
}

// The text has 29 bytes, too many for one 8-byte frame. At 7 bytes a packet it needs 5 packets, so
// with the announcement 6 frames arrive, and 5 * 7 - 29 = 6 bytes of the last one are FF padding.
TEST_F(J1939Test, ALongGroupComesAsABroadcastTransfer) {
  const auto got = request(0x18EA00F9, hex("EB FE 00"), 300);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(msg_id(got[0]), 0x1CECFF00u);
  // 20 marks the broadcast announcement, 1D 00 is the length 29 with its low byte first, 05 the
  // packet count, and EB FE 00 the group 0xFEEB.
  EXPECT_EQ(msg_payload(got[0]), hex("20 1D 00 05 FF EB FE 00"));
  Bytes text;
  for (size_t i = 1; i < got.size(); ++i) {
    EXPECT_EQ(msg_id(got[i]), 0x1CEBFF00u);
    const Bytes p = msg_payload(got[i]);
    EXPECT_EQ(p[0], i);
    text.insert(text.end(), p.begin() + 1, p.end());
    // Time stamps are in microseconds: the scenario's 20 ms interval less 1 ms of tolerance.
    EXPECT_GE(static_cast<long>(got[i].Timestamp - got[i - 1].Timestamp), 19000);
  }
  const std::string expected = "TRK*SIM-ENGINE*0000001*UNIT1*";
  EXPECT_EQ(std::string(text.begin(), text.begin() + static_cast<long>(expected.size())), expected);
  EXPECT_EQ(Bytes(text.begin() + static_cast<long>(expected.size()), text.end()), Bytes(6, 0xFF));
}

TEST_F(J1939Test, TheDefaultEngineNodeAnswersOnPins3And11) {
  api.control({{"cmd", "reset"}});
  ASSERT_EQ(api.Open(nullptr, &device), 0);
  ch = 0;
  check(api.Connect(device, CAN_PS, EXT, 500000, &ch), "PassThruConnect");
  check(set_config(ch, j2534::J1962_PINS, 0x030B), "J1962_PINS");
  // The mask compares only the second identifier byte, so 0x18EEFF00 passes whatever its priority
  // and addresses. This channel has no pass-all filter, which keeps other groups out of the count
  // below.
  pass_filter(ch, CAN_PS, 0x00FF0000, 0x00EE0000, EXT);
  const auto got = request(0x18EAFFF9, hex("00 EE 00"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(msg_id(got[0]), 0x18EEFF00u);
}

}  // namespace
}  // namespace tarkvel::simtest
