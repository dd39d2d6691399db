// A DBC database: messages and signals read from a DBC file, lookup by frame
// identifier and decoding of payloads with scaling and named values.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tarkvel::dbc {

// A decoded value: an exact integer where the scaling keeps it one, a double
// otherwise, or the name of a listed raw value.
using Value = std::variant<int64_t, uint64_t, double, QString>;

enum class ByteOrder { LittleEndian, BigEndian };  // @1 (Intel), @0 (Motorola)
enum class ValueType { Integer, Float32, Float64 };

struct MuxRange {
  uint64_t low = 0;
  uint64_t high = 0;
};

struct Signal {
  QString name;
  int start_bit = 0;  // as the file writes it: LSB for Intel, MSB for Motorola
  int length = 0;     // 1..64 bits
  ByteOrder byte_order = ByteOrder::LittleEndian;
  bool is_signed = false;
  ValueType value_type = ValueType::Integer;
  double factor = 1.0;
  double offset = 0.0;
  bool integral_scaling = false;  // factor and offset are 64-bit integers
  int64_t int_factor = 1;
  int64_t int_offset = 0;
  QString unit;
  bool is_multiplexer = false;               // M or mNM
  bool is_multiplexed = false;               // mN or mNM
  int multiplexer_index = -1;                // switch signal within the message
  std::vector<MuxRange> multiplexer_ranges;  // raw switch values that activate it
  std::map<int64_t, QString> choices;        // named raw values up to INT64_MAX
  std::map<uint64_t, QString> high_choices;  // named raw values above INT64_MAX
};

// The value of a signal's raw bits, as decode() gives it.
Value physical_value(const Signal& s, uint64_t raw);

// One decoded signal of a message, in the message's signal order.
struct DecodedSignal {
  const Signal* signal;
  Value value;
};

class Message {
 public:
  const QString& name() const { return name_; }
  uint32_t frame_id() const { return frame_id_; }  // without the extended-frame flag
  int length() const { return length_; }
  bool is_extended_frame() const { return is_extended_; }
  const QString& sender() const { return sender_; }
  const QString& protocol() const { return protocol_; }  // "j1939" or empty
  const std::vector<Signal>& signal_list() const { return signals_; }

  // Signals that do not fit a short payload and inactive multiplexed signals are
  // left out; bytes beyond the signals are ignored.
  std::vector<DecodedSignal> decode(const QByteArray& payload) const;

  // The first step of decode(), without a value or an allocation: for each signal,
  // in signal_list() order, whether it decodes (`active`) and its raw bits (`raw`),
  // both holding signal_list().size() entries.
  void evaluate(const QByteArray& payload, uint64_t* raw, char* active) const;

 private:
  friend class Parser;
  QString name_;
  uint32_t raw_id_ = 0;  // the BO_ number, flag bit included
  uint32_t frame_id_ = 0;
  int length_ = 0;
  bool is_extended_ = false;
  QString sender_;
  QString protocol_;
  std::vector<Signal> signals_;
  std::vector<int> eval_order_;  // every switch before the signals it selects
};

class Database;

struct LoadResult {
  std::shared_ptr<const Database> database;  // empty on failure
  QString error;                             // set on failure
  bool too_large = false;                    // the file is over LoadLimits::max_bytes
  bool cancelled = false;                    // LoadLimits::cancelled stopped the load
};

struct LoadLimits {
  int64_t max_bytes = -1;  // a larger file is refused unread; negative: no bound
  // Asked between pieces of the reading and the parsing, so a load nobody
  // waits for any longer stops soon; true ends it without a database.
  std::function<bool()> cancelled;
};

class Database {
 public:
  // Reads a DBC file: UTF-8, or Windows-1251 when the bytes are not UTF-8.
  static LoadResult load_file(const QString& path, const LoadLimits& limits = {});
  static LoadResult load_bytes(const QByteArray& bytes, const LoadLimits& limits = {});

  // Messages in file order.
  const std::vector<Message>& messages() const { return messages_; }

  // The message of exactly this frame identifier, or nullptr. Where an 11-bit and
  // a 29-bit message share a number, identifiers above 0x7FF find the 29-bit one.
  const Message* find_message(uint32_t frame_id) const;

 private:
  friend class Parser;
  std::vector<Message> messages_;
  std::unordered_map<uint32_t, size_t> standard_index_;
  std::unordered_map<uint32_t, size_t> extended_index_;
};

}  // namespace tarkvel::dbc
