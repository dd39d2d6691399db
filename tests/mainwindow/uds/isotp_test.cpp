/*
 * Checks both directions of ISO-TP: cutting a payload into CAN frames, and parsing frames and
 * joining them back into a message. On the sending side a helper drains a segmenter into a list
 * that is compared with literal bytes. On the receiving side first and consecutive frames go to a
 * session store, whose returned outcomes are checked. Time is passed in as plain numbers, so
 * timeouts need no waiting, and calls within a test build on sessions left by earlier ones.
 */
#include <gtest/gtest.h>

#include "mainwindow/uds/isotp.h"

namespace tarkvel {
namespace {

using namespace std::chrono;

// Counting bytes make a lost or swapped frame visible. `first` moves the start, so bytes(6)
// followed by bytes(7, 6) equals bytes(13); values wrap to 0 after 0xFF.
QByteArray bytes(int n, int first = 0) {
  QByteArray out;
  for (int i = 0; i < n; ++i) {
    out.append(static_cast<char>((first + i) & 0xFF));
  }
  return out;
}

QByteArray hex(const char* text) {
  return QByteArray::fromHex(text);
}

std::vector<QByteArray> all_frames(const QByteArray& payload, bool pad, uint8_t pad_byte = 0xAA) {
  IsoTpSegmenter s(payload, pad, pad_byte);
  std::vector<QByteArray> frames{s.first_frame()};
  while (s.has_more()) {
    frames.push_back(s.next_consecutive_frame());
  }
  return frames;
}

TEST(IsoTp, StminPauses) {
  const std::pair<int, microseconds> cases[] = {
      {0x00, microseconds(0)},
      {0x01, milliseconds(1)},
      {0x7F, milliseconds(127)},
      {0xF1, microseconds(100)},
      {0xF9, microseconds(900)},
      // Reserved values: the longest pause, never none.
      {0x80, milliseconds(127)},
      {0xF0, milliseconds(127)},
      {0xFA, milliseconds(127)},
      {0xFF, milliseconds(127)},
  };
  for (const auto& [stmin, pause] : cases) {
    EXPECT_EQ(isotp_stmin_delay(stmin), pause) << std::hex << stmin;
  }
}

TEST(IsoTp, SegmentationLengths) {
  struct Case {
    int n;
    bool pad;
    std::vector<QByteArray> frames;
  };
  // The sizes sit at the edges. 7 bytes still fit one frame behind the length byte; 8 need a first
  // frame with a 12-bit length (1008) and 6 data bytes, then 21 with the other 2. 13 is 6 + 7 and
  // fills its last frame exactly, while 14 spills one byte, 0D, into a third. Padding tops a short
  // frame up to 8 bytes and leaves full ones alone.
  const Case cases[] = {
      {2, false, {hex("020001")}},
      {2, true, {hex("020001AAAAAAAAAA")}},
      {6, false, {hex("06000102030405")}},
      {7, false, {hex("0700010203040506")}},
      {7, true, {hex("0700010203040506")}},
      {8, false, {hex("1008000102030405"), hex("210607")}},
      {8, true, {hex("1008000102030405"), hex("210607AAAAAAAAAA")}},
      {13, false, {hex("100D000102030405"), hex("2106070809 0A0B0C")}},
      {14, false, {hex("100E000102030405"), hex("2106070809 0A0B0C"), hex("220D")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + (c.pad ? " padded" : ""));
    EXPECT_EQ(all_frames(bytes(c.n), c.pad), c.frames);
  }
}

TEST(IsoTp, SequenceNumbersWrapAtFifteen) {
  // 118 is 6 + 16 * 7, so 16 full consecutive frames follow the first one, and the last is the one
  // whose number wraps to 0.
  const std::vector<QByteArray> frames = all_frames(bytes(118), true);
  ASSERT_EQ(frames.size(), 17u);
  EXPECT_EQ(frames[0].left(2), hex("1076"));
  for (std::size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(static_cast<uint8_t>(frames[i][0]), 0x20 | (i & 0x0F)) << i;
    EXPECT_EQ(frames[i].size(), 8);
  }
  EXPECT_EQ(frames[15][0], '\x2F');
  EXPECT_EQ(frames[16][0], '\x20');
}

TEST(IsoTp, LongestPayloadAndBeyond) {
  const QByteArray payload = bytes(4095);
  const std::vector<QByteArray> frames = all_frames(payload, false);
  EXPECT_EQ(frames[0].left(2), hex("1FFF"));
  ASSERT_EQ(frames.size(), 1u + 585u);  // 6 + 584 * 7 + 1
  QByteArray joined = frames[0].mid(2);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    joined += frames[i].mid(1);
  }
  EXPECT_EQ(joined, payload);
  EXPECT_EQ(frames.back().size(), 2);

  // One byte too many and no bytes at all are both refused. A refused segmenter gives an empty
  // first frame and has nothing more, so a loop like the one in all_frames ends at once.
  for (const QByteArray& refused : {bytes(4096), QByteArray()}) {
    IsoTpSegmenter s(refused, true, 0);
    EXPECT_FALSE(s.valid());
    EXPECT_TRUE(s.first_frame().isEmpty());
    EXPECT_FALSE(s.has_more());
  }
}

TEST(IsoTp, FlowControlFrames) {
  EXPECT_EQ(isotp_flow_control_frame(0, 0, 0, true, 0), hex("3000000000000000"));
  EXPECT_EQ(isotp_flow_control_frame(0, 2, 0xF1, false, 0), hex("3002F1"));
  EXPECT_EQ(isotp_flow_control_frame(2, 0, 0, true, 0xAA), hex("320000AAAAAAAAAA"));
  EXPECT_EQ(isotp_flow_status_text(0), "CTS");
  EXPECT_EQ(isotp_flow_status_text(1), "WAIT");
  EXPECT_EQ(isotp_flow_status_text(2), "OVFL");
  EXPECT_EQ(isotp_flow_status_text(5), "0x5");
  EXPECT_EQ(isotp_flow_status_text(15), "0xF");
  EXPECT_EQ(isotp_flow_control_info(2, 241), "BS=2 STmin=241");
}

TEST(IsoTp, ReadingFrames) {
  using T = IsoTpFrame::Type;
  struct Case {
    const char* frame;
    std::optional<T> type;
    int length, seq, status, bs, stmin;
    const char* data;
  };
  // The low digit of the first byte means a length, the high part of a length, a sequence number
  // or a status, depending on the type. 1012 gives 0x012 = 18; a lone 1F gives 0xF00, the absent
  // low byte counting as 0. Single frame data is cut to its length, so padding is gone, but flow
  // control data keeps everything after the first byte, block size and STmin included.
  const Case cases[] = {
      {"0210 01AAAAAAAAAA", T::Single, 2, 0, 0, 0, 0, "1001"},
      {"070102", T::Single, 7, 0, 0, 0, 0, "0102"},  // shorter than it says
      {"00", T::Single, 0, 0, 0, 0, 0, ""},
      {"101262F190010203", T::First, 18, 0, 0, 0, 0, "62F190010203"},
      {"1F", T::First, 0xF00, 0, 0, 0, 0, ""},
      {"2F0102", T::Consecutive, 0, 15, 0, 0, 0, "0102"},
      {"310000", T::FlowControl, 0, 0, 1, 0, 0, "0000"},
      {"3F", T::FlowControl, 0, 0, 15, 0, 0, ""},
      {"3002F1AA", T::FlowControl, 0, 0, 0, 2, 0xF1, "02F1AA"},
      {"40", std::nullopt, 0, 0, 0, 0, 0, ""},
      {"F0", std::nullopt, 0, 0, 0, 0, 0, ""},
      {"", std::nullopt, 0, 0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    const std::optional<IsoTpFrame> f = parse_isotp_frame(hex(c.frame));
    // Must end the test on a mismatch, because the code below dereferences both optionals.
    ASSERT_EQ(f.has_value(), c.type.has_value());
    if (!f) {
      continue;
    }
    EXPECT_EQ(f->type, *c.type);
    EXPECT_EQ(f->length, c.length);
    EXPECT_EQ(f->seq, c.seq);
    EXPECT_EQ(f->status, c.status);
    EXPECT_EQ(f->bs, c.bs);
    EXPECT_EQ(f->stmin, c.stmin);
    EXPECT_EQ(f->data, hex(c.data));
  }
}

// GoogleTest builds a new fixture object for each test, so a test starts with no open sessions.
class Reassembly : public ::testing::Test {
 protected:
  using Kind = IsoTpReassembly::ConsecutiveOutcome::Kind;
  IsoTpReassembly r;
  const IsoTpReassembly::Key rx{"RX", 0x060E, 0x7E8};
  const IsoTpReassembly::Key tx{"TX", 0x060E, 0x7E8};
};

TEST_F(Reassembly, CompletesAndCutsPadding) {
  ASSERT_EQ(r.first_frame(rx, 18, hex("62F190010203"), 0), IsoTpReassembly::FirstFrameOutcome::Opened);
  EXPECT_EQ(*r.find(rx), (IsoTpSession{18, {0x62, 0xF1, 0x90, 1, 2, 3}, 1}));
  EXPECT_EQ(r.consecutive_frame(rx, 1, hex("04050607080910"), 10).kind, Kind::Accepted);
  // 13 of the 18 bytes are in by now, so 5 of these 7 are used and 16 17 fall away.
  const auto done = r.consecutive_frame(rx, 2, hex("11121314151617"), 20);
  EXPECT_EQ(done.kind, Kind::Complete);
  EXPECT_EQ(done.message, hex("62F19001020304050607080910111213 1415"));
  EXPECT_TRUE(r.empty());
}

TEST_F(Reassembly, OutOfSequenceEndsTheSession) {
  r.first_frame(rx, 20, bytes(6), 0);
  // Number 1 is due after a first frame, so 2 is a gap. The session is dropped rather than kept
  // waiting, and even the right number finds none afterwards.
  EXPECT_EQ(r.consecutive_frame(rx, 2, bytes(7), 1).kind, Kind::OutOfSequence);
  EXPECT_TRUE(r.empty());
  // The rest of the message builds nothing: no frames of two sessions in one message.
  EXPECT_EQ(r.consecutive_frame(rx, 1, bytes(7), 2).kind, Kind::NoSession);
  EXPECT_EQ(r.consecutive_frame(rx, 2, bytes(7), 3).kind, Kind::NoSession);
}

TEST_F(Reassembly, SeventeenFramesWrapTheSequence) {
  // 125 bytes need 17 consecutive frames, numbered 1 to 15, then 0, then 1 again.
  const int total = 6 + 17 * 7;
  r.first_frame(rx, total, bytes(6), 0);
  for (int i = 1; i <= 17; ++i) {
    const auto out = r.consecutive_frame(rx, i % 16, bytes(7, 6 + (i - 1) * 7), i);
    EXPECT_EQ(out.kind, i < 17 ? Kind::Accepted : Kind::Complete) << i;
    if (i == 17) {
      EXPECT_EQ(out.message, bytes(total));
    }
  }
}

TEST_F(Reassembly, NewFirstFrameReplacesAndDirectionsAreApart) {
  r.first_frame(rx, 20, bytes(6), 0);
  r.first_frame(tx, 9, bytes(6, 100), 0);
  // rx still has an open session of 20 bytes; this one takes its place, so the count stays at 2.
  r.first_frame(rx, 30, bytes(6, 50), 1);
  EXPECT_EQ(r.find(rx)->total_length, 30);
  EXPECT_EQ(r.size(), 2u);
  const auto done = r.consecutive_frame(tx, 1, bytes(7, 106), 2);
  EXPECT_EQ(done.kind, Kind::Complete);
  EXPECT_EQ(done.message, bytes(9, 100));
  EXPECT_NE(r.find(rx), nullptr);
}

TEST_F(Reassembly, FirstFramesThatOpenNothing) {
  r.first_frame(rx, 20, bytes(6), 0);
  // Length 0 is reported as Overflow, unlike 1 to 7 below, which would have fitted a single frame.
  // 8 is the smallest length that opens a session.
  EXPECT_EQ(r.first_frame(rx, 0, bytes(6), 1), IsoTpReassembly::FirstFrameOutcome::Overflow);
  EXPECT_TRUE(r.empty()) << "the earlier session of the key ends too";
  for (int n = 1; n <= 7; ++n) {
    EXPECT_EQ(r.first_frame(rx, n, bytes(6), 1), IsoTpReassembly::FirstFrameOutcome::TooShort) << n;
  }
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(r.first_frame(rx, 8, bytes(6), 1), IsoTpReassembly::FirstFrameOutcome::Opened);
}

TEST_F(Reassembly, ReceivedSessionsTimeOutSentOnesDoNot) {
  r.first_frame(rx, 30, bytes(6), 0);
  r.first_frame(tx, 30, bytes(6), 0);
  EXPECT_EQ(r.consecutive_frame(rx, 1, bytes(7), 1000).kind, Kind::Accepted);
  EXPECT_TRUE(r.expire(2000).empty()) << "1000 ms since the last frame is still in time";
  const std::vector<IsoTpReassembly::Key> ended = r.expire(2001);
  EXPECT_EQ(ended, std::vector<IsoTpReassembly::Key>{rx});
  EXPECT_NE(r.find(tx), nullptr);
  // A late frame of a quiet session that no expiry has seen yet ends it and builds nothing.
  r.first_frame(rx, 30, bytes(6), 5000);
  // 6001 - 5000 is 1001 ms, one too many. The frame itself is checked against the limit, without
  // expire() having run.
  EXPECT_EQ(r.consecutive_frame(rx, 1, bytes(7), 6001).kind, Kind::TimedOut);
  EXPECT_TRUE(r.find(rx) == nullptr);
  EXPECT_EQ(r.consecutive_frame(rx, 2, bytes(7), 6002).kind, Kind::NoSession);
  // The limit holds for the gap between frames, not for the whole message.
  r.first_frame(rx, 27, bytes(6), 7000);
  EXPECT_EQ(r.consecutive_frame(rx, 1, bytes(7), 8000).kind, Kind::Accepted);
  EXPECT_EQ(r.consecutive_frame(rx, 2, bytes(7), 9000).kind, Kind::Accepted);
  EXPECT_EQ(r.consecutive_frame(rx, 3, bytes(7), 10000).kind, Kind::Complete);
  // A sent session has no limit.
  r.first_frame(tx, 13, bytes(6), 0);
  EXPECT_EQ(r.consecutive_frame(tx, 1, bytes(7), 60000).kind, Kind::Complete);
}

TEST_F(Reassembly, OwnFlowControlIsDueAfterEveryBlock) {
  // 40 bytes: 6 in the first frame, then 5 frames of 7 (34 bytes).
  r.first_frame(rx, 40, bytes(6), 0, 2);
  std::vector<bool> due;
  for (int seq = 1; seq <= 5; ++seq) {
    const auto out = r.consecutive_frame(rx, seq, bytes(7), seq);
    due.push_back(out.flow_control_due);
  }
  // After the 2nd and the 4th; the 5th completes the message and needs none.
  EXPECT_EQ(due, (std::vector<bool>{false, true, false, true, false}));
  // Block size 0 asks for no flow control. Four frames bring 34 of the 40 bytes, so the session is
  // still open and completion cannot be what keeps the flag false.
  r.first_frame(rx, 40, bytes(6), 0, 0);
  for (int seq = 1; seq <= 4; ++seq) {
    EXPECT_FALSE(r.consecutive_frame(rx, seq, bytes(7), seq).flow_control_due);
  }
}

TEST_F(Reassembly, ClearingADirection) {
  r.first_frame(rx, 30, bytes(6), 0);
  r.first_frame(tx, 30, bytes(6), 0);
  r.clear_direction("RX");
  EXPECT_EQ(r.find(rx), nullptr);
  EXPECT_NE(r.find(tx), nullptr);
}

}  // namespace
}  // namespace tarkvel
