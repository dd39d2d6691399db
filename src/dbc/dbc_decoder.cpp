// Payload decoding of one message.
#include <algorithm>
#include <cstring>

#include "dbc/dbc_database.h"

namespace tarkvel::dbc {

namespace {

// Raw bits of the signal, or false when the payload is too short for it.
bool extract_raw(const Signal& s, const uint8_t* data, int size, uint64_t& raw) {
  raw = 0;
  if (s.byte_order == ByteOrder::LittleEndian) {
    // The last bit decides whether the payload is long enough: start 12 and length 8 end at bit
    // 19, in byte 2, so at least 3 bytes are needed.
    const int last_bit = s.start_bit + s.length - 1;
    if (last_bit / 8 >= size) {
      return false;
    }
    for (int i = 0; i < s.length; ++i) {
      const int bit = s.start_bit + i;
      raw |= static_cast<uint64_t>((data[bit / 8] >> (bit % 8)) & 1) << i;
    }
    return true;
  }
  // Motorola: the start bit is the MSB; count on in big-endian bit order
  // (byte 0 bit 7 is position 0, byte 0 bit 0 is position 7, byte 1 bit 7 is 8).
  const int msb = (s.start_bit / 8) * 8 + (7 - s.start_bit % 8);
  // Start bit 7 with length 16 gives msb 0 and a last position of 15, which lies in byte 1, so a
  // one-byte payload is refused.
  if ((msb + s.length - 1) / 8 >= size) {
    return false;
  }
  for (int i = 0; i < s.length; ++i) {
    const int pos = msb + i;
    raw = (raw << 1) | ((data[pos / 8] >> (7 - pos % 8)) & 1);
  }
  return true;
}

// Copies the sign bit into the bits above the signal: length 8 and raw 0xFF become -1, while 0x7F
// stays 127. A 64-bit value skips the step, since shifting by 64 is undefined.
int64_t sign_extend(uint64_t raw, int length) {
  if (length < 64 && (raw >> (length - 1)) & 1) {
    raw |= ~((uint64_t{1} << length) - 1);
  }
  return static_cast<int64_t>(raw);
}

// a + b as a signed or, above INT64_MAX, unsigned 64-bit value.
template <typename A>
bool exact_sum(A a, int64_t b, Value& out) {
  int64_t result = 0;
  uint64_t uresult = 0;
  // The signed result is tried first, so a sum up to INT64_MAX comes out as int64_t even when a is
  // unsigned: 2^63 + (-1) gives a signed INT64_MAX.
  if (!__builtin_add_overflow(a, b, &result)) {
    out = result;
    return true;
  }
  if (!__builtin_add_overflow(a, b, &uresult)) {
    out = uresult;
    return true;
  }
  return false;
}

// raw * factor + offset without rounding, or false when it leaves 64 bits.
template <typename T>
bool exact_scale(T raw, int64_t factor, int64_t offset, Value& out) {
  int64_t product = 0;
  if (!__builtin_mul_overflow(raw, factor, &product)) {
    return exact_sum(product, offset, out);
  }
  uint64_t uproduct = 0;
  return !__builtin_mul_overflow(raw, factor, &uproduct) && exact_sum(uproduct, offset, out);
}

}  // namespace

Value physical_value(const Signal& s, uint64_t raw) {
  if (s.value_type == ValueType::Float32) {
    const auto bits = static_cast<uint32_t>(raw);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return static_cast<double>(f) * s.factor + s.offset;
  }
  if (s.value_type == ValueType::Float64) {
    double d = 0;
    std::memcpy(&d, &raw, sizeof d);
    return d * s.factor + s.offset;
  }
  Value out;
  if (s.is_signed) {
    const int64_t v = sign_extend(raw, s.length);
    // Names are looked up by the raw value before any scaling, so a named value is returned as
    // text and its factor and offset play no part.
    if (auto it = s.choices.find(v); it != s.choices.end()) {
      return it->second;
    }
    if (s.integral_scaling && exact_scale(v, s.int_factor, s.int_offset, out)) {
      return out;
    }
    return static_cast<double>(v) * s.factor + s.offset;
  }
  // The cast is done only in this range; a larger raw value would turn into a negative key and
  // could match the name of a negative value.
  if (raw <= static_cast<uint64_t>(INT64_MAX)) {
    if (auto it = s.choices.find(static_cast<int64_t>(raw)); it != s.choices.end()) {
      return it->second;
    }
  } else if (auto it = s.high_choices.find(raw); it != s.high_choices.end()) {
    return it->second;
  }
  if (s.integral_scaling && exact_scale(raw, s.int_factor, s.int_offset, out)) {
    return out;
  }
  return static_cast<double>(raw) * s.factor + s.offset;
}

namespace {

// Compares the switch's raw bits, not its scaled value. A negative switch selects nothing; without
// that test an 8-bit -1, raw 0xFF, would match a range holding 255.
bool selects(const Signal& sw, uint64_t raw, const std::vector<MuxRange>& ranges) {
  if (sw.value_type != ValueType::Integer) {
    return false;
  }
  if (sw.is_signed && sign_extend(raw, sw.length) < 0) {
    return false;
  }
  for (const MuxRange& r : ranges) {
    if (raw >= r.low && raw <= r.high) {
      return true;
    }
  }
  return false;
}

}  // namespace

void Message::evaluate(const QByteArray& payload, uint64_t* raw, char* active) const {
  const auto* data = reinterpret_cast<const uint8_t*>(payload.constData());
  const int size = payload.size();
  std::fill(raw, raw + signals_.size(), 0);
  std::fill(active, active + signals_.size(), 0);
  for (const int idx : eval_order_) {
    const Signal& s = signals_[idx];
    if (s.is_multiplexed) {
      const int sw = s.multiplexer_index;
      // eval_order_ puts the switch earlier, so its entries are final here. An inactive switch
      // also turns off whatever it selects, which carries down through nested switches.
      if (!active[sw] || !selects(signals_[sw], raw[sw], s.multiplexer_ranges)) {
        continue;
      }
    }
    if (extract_raw(s, data, size, raw[idx])) {
      active[idx] = 1;
    }
  }
}

std::vector<DecodedSignal> Message::decode(const QByteArray& payload) const {
  const size_t n = signals_.size();
  std::vector<uint64_t> raw(n, 0);
  std::vector<char> active(n, 0);
  evaluate(payload, raw.data(), active.data());
  std::vector<DecodedSignal> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (active[i]) {
      // The result points into signals_, so it must not outlive this message.
      out.push_back({&signals_[i], physical_value(signals_[i], raw[i])});
    }
  }
  return out;
}

}  // namespace tarkvel::dbc
