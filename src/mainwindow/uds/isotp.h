// ISO 15765-2 on classic CAN (normal addressing, frames of at most 8 bytes):
// frame building and reading, separation times, and the reassembly of
// received and sent messages. No widgets, no adapter.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "app/records.h"

namespace tarkvel {

constexpr int ISOTP_MAX_LENGTH = 4095;
constexpr int ISOTP_SESSION_TIMEOUT_MS = 1000;

// The pause after each consecutive frame for an STmin byte: 0x00-0x7F
// milliseconds, 0xF1-0xF9 100-900 µs; the reserved values count as the
// longest pause, 127 ms, as ISO 15765-2 asks of a sender.
std::chrono::microseconds isotp_stmin_delay(int stmin);

// Cuts a payload into its frames: a single frame for up to 7 bytes, else a
// first frame and the consecutive frames (sequence 1, 2, ... 15, 0, 1 ...).
// Padding fills every frame but the first to 8 bytes. Nothing for an empty
// payload or one longer than ISOTP_MAX_LENGTH.
class IsoTpSegmenter {
 public:
  IsoTpSegmenter(const QByteArray& payload, bool pad_enabled, uint8_t pad_byte);
  bool valid() const { return valid_; }
  bool single() const { return payload_.size() <= 7; }
  // The single frame or the first frame.
  QByteArray first_frame() const;
  bool has_more() const { return valid_ && !single() && offset_ < payload_.size(); }
  // The next consecutive frame; advances.
  QByteArray next_consecutive_frame();

 private:
  QByteArray padded(QByteArray frame) const;
  QByteArray payload_;
  bool valid_ = false;
  bool pad_enabled_ = false;
  uint8_t pad_byte_ = 0;
  int offset_ = 6;
  int seq_ = 1;
};

// This program's flow-control frame: status, BS, STmin, padded to 8 bytes.
QByteArray isotp_flow_control_frame(int status, int bs, int stmin, bool pad_enabled, uint8_t pad_byte);

// One received or sent frame read by its protocol control byte.
struct IsoTpFrame {
  enum class Type { Single, First, Consecutive, FlowControl };
  Type type = Type::Single;
  int length = 0;  // single: the length nibble; first: the declared length
  int seq = 0;     // consecutive
  int status = 0;  // flow control
  int bs = 0;
  int stmin = 0;
  QByteArray data;  // single: bytes 1..length; first: from 2; consecutive and flow control: from 1
};
// Nothing for an empty frame and for frame types 4 to 15.
std::optional<IsoTpFrame> parse_isotp_frame(const QByteArray& frame);

// The LEN text of a flow-control row, and its INFO text.
QString isotp_flow_status_text(int status);
QString isotp_flow_control_info(int bs, int stmin);

// Messages being reassembled, per (direction, channel key, identifier).
class IsoTpReassembly {
 public:
  using Key = std::tuple<QString, uint16_t, uint32_t>;

  enum class FirstFrameOutcome {
    Opened,
    Overflow,  // length 0: the escape for longer messages, which do not fit here
    TooShort,  // 1 to 7 bytes belong in a single frame
  };
  // Replaces any session of the key. `block_size` is the BS this program
  // announces for the message (received sessions), 0 for none.
  FirstFrameOutcome first_frame(const Key& key, int total_length, const QByteArray& data, int64_t now_ms,
                                int block_size = 0);

  struct ConsecutiveOutcome {
    // TimedOut: a received session whose previous frame came more than
    // ISOTP_SESSION_TIMEOUT_MS before this one; it is ended.
    enum class Kind { NoSession, OutOfSequence, Accepted, Complete, TimedOut };
    Kind kind = Kind::NoSession;
    QByteArray message;             // Complete: exactly the declared length
    bool flow_control_due = false;  // Accepted: a block of BS frames has come and bytes remain
  };
  ConsecutiveOutcome consecutive_frame(const Key& key, int seq, const QByteArray& data, int64_t now_ms);

  // Ends the received sessions that saw no frame for ISOTP_SESSION_TIMEOUT_MS;
  // gives their keys.
  std::vector<Key> expire(int64_t now_ms);
  void erase(const Key& key) { sessions_.erase(key); }
  // Ends every session of a direction ("RX" or "TX").
  void clear_direction(const QString& direction);
  void clear() { sessions_.clear(); }

  bool empty() const { return sessions_.empty(); }
  std::size_t size() const { return sessions_.size(); }
  const IsoTpSession* find(const Key& key) const;

 private:
  struct Entry {
    IsoTpSession session;
    int64_t last_frame_ms = 0;
    int block_size = 0;
    int frames_in_block = 0;
  };
  std::map<Key, Entry> sessions_;
};

}  // namespace tarkvel
