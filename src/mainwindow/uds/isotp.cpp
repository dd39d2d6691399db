/*
 * Cuts messages into CAN frames and puts them together again after ISO 15765-2. A sender takes
 * first_frame from the segmenter, then next_consecutive_frame while has_more is true, pausing by
 * isotp_stmin_delay. On the way in, parse_isotp_frame splits a frame into the values
 * IsoTpReassembly takes, which holds one session per key from the first frame until completion, a
 * wrong sequence number, a timeout or removal. Callers pass the time in; no clock is read here.
 */
#include "mainwindow/uds/isotp.h"

namespace tarkvel {

std::chrono::microseconds isotp_stmin_delay(int stmin) {
  if (stmin >= 0x00 && stmin <= 0x7F) {
    return std::chrono::milliseconds(stmin);
  }
  if (stmin >= 0xF1 && stmin <= 0xF9) {
    // The step is 100 µs: 0xF3 gives 3 * 100 = 300 µs.
    return std::chrono::microseconds((stmin - 0xF0) * 100);
  }
  return std::chrono::milliseconds(127);
}

// The upper limit is what the 12-bit length of a first frame can hold; one byte more and its top
// bit would be masked away.
IsoTpSegmenter::IsoTpSegmenter(const QByteArray& payload, bool pad_enabled, uint8_t pad_byte)
    : payload_(payload),
      valid_(!payload.isEmpty() && payload.size() <= ISOTP_MAX_LENGTH),
      pad_enabled_(pad_enabled),
      pad_byte_(pad_byte) {}

QByteArray IsoTpSegmenter::padded(QByteArray frame) const {
  if (pad_enabled_ && frame.size() < 8) {
    frame.append(8 - frame.size(), static_cast<char>(pad_byte_));
  }
  return frame;
}

QByteArray IsoTpSegmenter::first_frame() const {
  if (!valid_) {
    return QByteArray();
  }
  const int n = payload_.size();
  if (single()) {
    // A length of 1 to 7 leaves the high nibble 0, which is what marks a single frame.
    return padded(QByteArray(1, static_cast<char>(n)) + payload_);
  }
  QByteArray frame;
  // The length is split over two bytes: 300 is 0x12C and gives 0x11 0x2C. Six payload bytes
  // follow, which is why offset_ starts at 6, and the other 294 need 42 consecutive frames.
  frame.append(static_cast<char>(0x10 | ((n >> 8) & 0x0F)));
  frame.append(static_cast<char>(n & 0xFF));
  frame.append(payload_.left(6));
  return frame;
}

QByteArray IsoTpSegmenter::next_consecutive_frame() {
  if (!has_more()) {
    return QByteArray();
  }
  QByteArray frame(1, static_cast<char>(0x20 | seq_));
  frame.append(payload_.mid(offset_, 7));
  // The offset may pass the end: with 10 bytes it goes from 6 to 13 after a frame of 4 bytes, and
  // has_more then answers false.
  offset_ += 7;
  seq_ = (seq_ + 1) & 0x0F;
  return padded(frame);
}

QByteArray isotp_flow_control_frame(int status, int bs, int stmin, bool pad_enabled, uint8_t pad_byte) {
  QByteArray frame;
  frame.append(static_cast<char>(0x30 | (status & 0x0F)));
  frame.append(static_cast<char>(bs & 0xFF));
  frame.append(static_cast<char>(stmin & 0xFF));
  if (pad_enabled) {
    frame.append(5, static_cast<char>(pad_byte));
  }
  return frame;
}

std::optional<IsoTpFrame> parse_isotp_frame(const QByteArray& frame) {
  if (frame.isEmpty()) {
    return std::nullopt;
  }
  // Bytes beyond the end read as 0, so a frame cut short still parses, with zeros in the missing
  // fields.
  const auto byte = [&frame](int i) { return i < frame.size() ? static_cast<uint8_t>(frame[i]) : 0; };
  const int b0 = byte(0);
  IsoTpFrame out;
  switch (b0 >> 4) {
    case 0:
      out.type = IsoTpFrame::Type::Single;
      out.length = b0 & 0x0F;
      // The length is kept as declared, up to 15, while mid stops at the end of the frame, so data
      // can hold fewer bytes than length says.
      out.data = frame.mid(1, out.length);
      return out;
    case 1:
      out.type = IsoTpFrame::Type::First;
      out.length = ((b0 & 0x0F) << 8) | byte(1);
      out.data = frame.mid(2);
      return out;
    case 2:
      out.type = IsoTpFrame::Type::Consecutive;
      out.seq = b0 & 0x0F;
      out.data = frame.mid(1);
      return out;
    case 3:
      out.type = IsoTpFrame::Type::FlowControl;
      out.status = b0 & 0x0F;
      out.bs = byte(1);
      out.stmin = byte(2);
      out.data = frame.mid(1);
      return out;
    default:
      return std::nullopt;
  }
}

QString isotp_flow_status_text(int status) {
  switch (status) {
    case 0:
      return QStringLiteral("CTS");
    case 1:
      return QStringLiteral("WAIT");
    case 2:
      return QStringLiteral("OVFL");
    default:
      return QStringLiteral("0x") + QString::number(status, 16).toUpper();
  }
}

QString isotp_flow_control_info(int bs, int stmin) {
  return QStringLiteral("BS=") + QString::number(bs) + QStringLiteral(" STmin=") + QString::number(stmin);
}

IsoTpReassembly::FirstFrameOutcome IsoTpReassembly::first_frame(const Key& key, int total_length,
                                                                const QByteArray& data, int64_t now_ms,
                                                                int block_size) {
  // A new first frame ends what the key was collecting, whatever follows.
  sessions_.erase(key);
  if (total_length == 0) {
    return FirstFrameOutcome::Overflow;
  }
  if (total_length < 8) {
    return FirstFrameOutcome::TooShort;
  }
  Entry entry;
  entry.session.total_length = total_length;
  entry.session.buffer.assign(data.begin(), data.end());
  // The first frame's data already counts towards the total, and the sequence goes on from 1; 0
  // comes only after 15.
  entry.session.next_seq = 1;
  entry.last_frame_ms = now_ms;
  entry.block_size = block_size;
  sessions_[key] = std::move(entry);
  return FirstFrameOutcome::Opened;
}

IsoTpReassembly::ConsecutiveOutcome IsoTpReassembly::consecutive_frame(const Key& key, int seq,
                                                                       const QByteArray& data,
                                                                       int64_t now_ms) {
  ConsecutiveOutcome out;
  auto it = sessions_.find(key);
  if (it == sessions_.end()) {
    return out;
  }
  Entry& entry = it->second;
  // A received session that went quiet too long is over; its late frame starts nothing.
  if (std::get<0>(key) == QLatin1String("RX") && now_ms - entry.last_frame_ms > ISOTP_SESSION_TIMEOUT_MS) {
    sessions_.erase(it);
    out.kind = ConsecutiveOutcome::Kind::TimedOut;
    return out;
  }
  // A repeated frame fails this test too. With the session gone, the frames that follow get
  // NoSession until a new first frame arrives.
  if (seq != entry.session.next_seq) {
    sessions_.erase(it);
    out.kind = ConsecutiveOutcome::Kind::OutOfSequence;
    return out;
  }
  IsoTpSession& session = entry.session;
  session.buffer.insert(session.buffer.end(), data.begin(), data.end());
  session.next_seq = (seq + 1) % 16;
  entry.last_frame_ms = now_ms;
  if (static_cast<int>(session.buffer.size()) >= session.total_length) {
    out.kind = ConsecutiveOutcome::Kind::Complete;
    // The last frame may carry padding, so only the declared length is copied: for 10 bytes, 6 + 7
    // = 13 have come and 3 are dropped. The copy must precede the erase, which destroys the
    // buffer.
    out.message = QByteArray(reinterpret_cast<const char*>(session.buffer.data()), session.total_length);
    sessions_.erase(it);
    return out;
  }
  out.kind = ConsecutiveOutcome::Kind::Accepted;
  // Reached only while bytes are missing, so the last frame asks for no flow control. With a block
  // size of 2, every second accepted frame does; with 0, none.
  if (entry.block_size > 0 && ++entry.frames_in_block >= entry.block_size) {
    entry.frames_in_block = 0;
    out.flow_control_due = true;
  }
  return out;
}

// Catches sessions whose sender fell silent, which consecutive_frame would notice only if another
// frame came.
std::vector<IsoTpReassembly::Key> IsoTpReassembly::expire(int64_t now_ms) {
  std::vector<Key> ended;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (std::get<0>(it->first) == QLatin1String("RX") &&
        now_ms - it->second.last_frame_ms > ISOTP_SESSION_TIMEOUT_MS) {
      ended.push_back(it->first);
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  return ended;
}

void IsoTpReassembly::clear_direction(const QString& direction) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = std::get<0>(it->first) == direction ? sessions_.erase(it) : std::next(it);
  }
}

// The pointer holds until the key's session ends or is replaced; changes to other keys do not move
// it.
const IsoTpSession* IsoTpReassembly::find(const Key& key) const {
  const auto it = sessions_.find(key);
  return it == sessions_.end() ? nullptr : &it->second.session;
}

}  // namespace tarkvel
