// Reading DBC text into a Database. Statements the decoder needs are read; every
// other statement is skipped. An unreadable BO_ or SG_ line is skipped, so one bad
// line costs one message or one signal, never the rest of the file.
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>
#include <optional>

#include "dbc/dbc_database.h"
#include "dbc/dbc_tokenizer.h"

namespace tarkvel::dbc {

namespace {

// The longest text a QString holds, in characters: the largest file that can
// become one (a character per byte at most).
constexpr int64_t kLargestText = std::numeric_limits<int>::max() / 2 - 1024;

// J1939 multi-packet messages are the longest a DBC can declare.
constexpr int MAX_MESSAGE_LENGTH = 1785;
const QString INDEPENDENT_SIGNALS = QStringLiteral("VECTOR__INDEPENDENT_SIG_MSG");

// Statements that stand on one line.
const QSet<QString> LINE_KEYWORDS = {QStringLiteral("VERSION"), QStringLiteral("NS_"), QStringLiteral("BS_"),
                                     QStringLiteral("BU_"),     QStringLiteral("BO_"), QStringLiteral("SG_")};

// Statements that end with ';', possibly after quoted texts spanning lines.
const QSet<QString> SEMI_KEYWORDS = {
    QStringLiteral("CM_"),
    QStringLiteral("BA_DEF_"),
    QStringLiteral("BA_"),
    QStringLiteral("VAL_"),
    QStringLiteral("CAT_DEF_"),
    QStringLiteral("CAT_"),
    QStringLiteral("FILTER"),
    QStringLiteral("BA_DEF_DEF_"),
    QStringLiteral("EV_DATA_"),
    QStringLiteral("ENVVAR_DATA_"),
    QStringLiteral("SGTYPE_"),
    QStringLiteral("SGTYPE_VAL_"),
    QStringLiteral("BA_DEF_SGTYPE_"),
    QStringLiteral("BA_SGTYPE_"),
    QStringLiteral("SIG_TYPE_REF_"),
    QStringLiteral("VAL_TABLE_"),
    QStringLiteral("SIG_GROUP_"),
    QStringLiteral("SIG_VALTYPE_"),
    QStringLiteral("SIGTYPE_VALTYPE_"),
    QStringLiteral("BO_TX_BU_"),
    QStringLiteral("BA_DEF_REL_"),
    QStringLiteral("BA_REL_"),
    QStringLiteral("BA_DEF_DEF_REL_"),
    QStringLiteral("BU_SG_REL_"),
    QStringLiteral("BU_EV_REL_"),
    QStringLiteral("BU_BO_REL_"),
    QStringLiteral("SG_MUL_VAL_"),
    QStringLiteral("EV_"),
    QStringLiteral("NS_DESC_"),
};

// is_string records whether the value was quoted. finish() needs it to tell an enum index such as
// 1 from literal text.
struct AttrValue {
  bool is_string = false;
  QString text;
};

// The labels stay in the order they were declared, because an unquoted attribute value is used as
// an index into them.
struct AttrDef {
  bool is_enum = false;
  QStringList values;
};

}  // namespace

// Works in two phases. run() walks the text once, building messages and signals as their lines
// appear and queueing what other statements say about them. finish() then applies the queues, so a
// statement may come before or after the message it refers to. An object serves one text, since
// run() moves the messages out.
class Parser {
 public:
  // The callback is held by reference, so the caller's function object must live until run()
  // returns.
  Parser(QString text, const std::function<bool()>& cancelled)
      : text_(std::move(text)), cancelled_(cancelled) {}

  LoadResult run();

 private:
  // The pending records keep the message number as written, flag bit included, because that is how
  // statements refer to a BO_ line.
  struct PendingChoices {
    uint32_t raw_id;
    QString signal;
    std::vector<std::pair<ChoiceKey, QString>> entries;
  };
  struct PendingValType {
    uint32_t raw_id;
    QString signal;
    ValueType type;
  };
  struct PendingMux {
    uint32_t raw_id;
    QString signal;
    QString switch_name;
    std::vector<MuxRange> ranges;
  };

  int line_of(int pos) const {
    return static_cast<int>(std::upper_bound(line_starts_.begin(), line_starts_.end(), pos) -
                            line_starts_.begin());
  }
  int line_end(int pos) const {
    const int e = text_.indexOf('\n', pos);
    return e < 0 ? text_.size() : e;
  }
  // Keeps just the first bad line. It reaches the caller only when no message could be read;
  // otherwise the load succeeds without mentioning it.
  void bad(int pos) {
    if (first_bad_line_ == 0) {
      first_bad_line_ = line_of(pos);
      const int e = line_end(pos);
      first_bad_text_ = excerpt(QStringView(text_).mid(pos, e - pos).trimmed());
    }
  }
  QString first_word(int pos) const {
    int e = pos;
    while (e < text_.size() && is_ident_char(text_[e])) {
      ++e;
    }
    return text_.mid(pos, e - pos);
  }
  std::optional<int> statement_end(int start) const;
  // Asks the caller once per this many characters, or messages finished,
  // whether the result is still wanted; the answer stays once it is no.
  static constexpr int kCheckEvery = 1 << 16;
  static constexpr int kCheckEveryMessages = 1 << 10;
  bool cancelled() {
    if (!stopped_ && cancelled_) {
      stopped_ = cancelled_();
    }
    return stopped_;
  }

  void parse_message(int pos, const std::vector<Token>& t);
  void parse_signal(int pos, const std::vector<Token>& t);
  void parse_semi(const QString& keyword, const std::vector<Token>& t);
  // False when cancelled on the way.
  bool finish();
  void finish_message(Message& m, const std::vector<const PendingMux*>& muxes);

  QString text_;
  const std::function<bool()>& cancelled_;
  bool stopped_ = false;
  std::vector<int> line_starts_;
  std::vector<int> quotes_;  // positions of '"' not written as \"
  int first_bad_line_ = 0;
  QString first_bad_text_;
  std::vector<Message> messages_;
  // Per message, in step with messages_: its signals by name, so duplicate
  // checks and lookups stay constant-time however many signals it has.
  std::vector<QHash<QString, size_t>> signal_index_;
  // Decides what an SG_ line belongs to: None before the first BO_ line, Message while the last
  // BO_ was accepted, and Skipped after one that was not, so its signals do not land in the
  // message before it.
  enum class Context { None, Message, Skipped } context_ = Context::None;

  std::vector<PendingChoices> choices_;
  std::vector<PendingValType> valtypes_;
  std::vector<PendingMux> muxes_;
  std::map<QString, AttrDef> attr_defs_;
  std::map<QString, AttrValue> attr_defaults_;
  std::map<QString, AttrValue> network_attrs_;
  std::map<uint32_t, AttrValue> frame_formats_;  // VFrameFormat by BO_ number
  // Names beyond the 32 characters some editors allow, by BO_ number (and short
  // signal name); shown in place of the short names once every reference by
  // short name has been resolved.
  std::map<uint32_t, QString> message_long_names_;
  std::map<std::pair<uint32_t, QString>, QString> signal_long_names_;
};

// Position of the closing ';', or nothing when a new statement or the end of the
// text comes first (outside quoted texts).
std::optional<int> Parser::statement_end(int start) const {
  for (int i = start; i < text_.size(); ++i) {
    const QChar c = text_[i];
    if (c == '"') {
      // Jump to the closing quote, so a file full of open quotes stays linear.
      const auto close = std::upper_bound(quotes_.begin(), quotes_.end(), i);
      if (close == quotes_.end()) {
        return std::nullopt;
      }
      // The loop goes on after the closing quote, so a semicolon or a keyword at the start of a
      // line inside quoted text does not end the statement.
      i = *close;
    } else if (c == ';') {
      return i;
    } else if (c == '\n') {
      // Looks at the first word of the next line, past blanks. A keyword there means the ';' was
      // left out, and stopping keeps this statement from swallowing the next one.
      int j = i + 1;
      while (j < text_.size() && (text_[j] == ' ' || text_[j] == '\t')) {
        ++j;
      }
      const QString w = first_word(j);
      if (LINE_KEYWORDS.contains(w) || SEMI_KEYWORDS.contains(w)) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

namespace {

LoadResult cancelled_result() {
  LoadResult out;
  out.error = QStringLiteral("the load was cancelled");
  out.cancelled = true;
  return out;
}

}  // namespace

LoadResult Parser::run() {
  // This first pass must be complete before the main loop: line_of() searches line_starts_ and
  // statement_end() searches quotes_, and both rely on ascending positions.
  line_starts_.push_back(0);
  for (int i = 0; i < text_.size(); ++i) {
    if (i % kCheckEvery == 0 && cancelled()) {
      return cancelled_result();
    }
    if (text_[i] == '\n') {
      line_starts_.push_back(i + 1);
    } else if (text_[i] == '"' && (i == 0 || text_[i - 1] != '\\')) {
      quotes_.push_back(i);
    }
  }
  bool in_namespace_list = false;
  int pos = 0;
  int next_check = 0;
  const int n = text_.size();
  while (pos < n) {
    if (pos >= next_check) {
      if (cancelled()) {
        return cancelled_result();
      }
      next_check = pos + kCheckEvery;
    }
    if (text_[pos].isSpace()) {
      ++pos;
      continue;
    }
    const int eol = line_end(pos);
    const QString word = first_word(pos);
    if (in_namespace_list) {
      // NS_ lists one keyword per line.
      if (!word.isEmpty() && QStringView(text_).mid(pos, eol - pos).trimmed().size() == word.size()) {
        pos = eol;
        continue;
      }
      // The line is not a lone word, so the list is over and the same line is handled below as a
      // normal statement. For example, "BS_:" has the word "BS_" of 3 characters but 4 characters
      // in all.
      in_namespace_list = false;
    }
    if (LINE_KEYWORDS.contains(word)) {
      if (word == QLatin1String("BO_") || word == QLatin1String("SG_")) {
        const auto tokens = tokenize(QStringView(text_).mid(pos, eol - pos));
        if (!tokens) {
          bad(pos);
          // Without this change of context, the SG_ lines below an unreadable BO_ would be added
          // to the previous message.
          if (word == QLatin1String("BO_")) {
            context_ = Context::Skipped;
          }
        } else if (word == QLatin1String("BO_")) {
          parse_message(pos, *tokens);
        } else {
          parse_signal(pos, *tokens);
        }
      } else if (word == QLatin1String("NS_")) {
        in_namespace_list = true;
      }
      pos = eol;
    } else if (SEMI_KEYWORDS.contains(word)) {
      const auto end = statement_end(pos);
      if (!end) {
        bad(pos);
        // Gives up just this line, not the rest of the text, so the statements after the
        // unfinished one are still read.
        pos = eol;
        continue;
      }
      const auto tokens = tokenize(QStringView(text_).mid(pos, *end - pos));
      if (tokens) {
        parse_semi(word, *tokens);
      } else {
        bad(pos);
      }
      pos = *end + 1;
    } else {
      // An unknown word costs one line. The further lines of an abandoned statement also end up
      // here unless they start with a keyword.
      bad(pos);
      pos = eol;
    }
  }
  // Must run before the messages are moved into the database, since it resolves the queued
  // statements against messages_ and can still be cancelled.
  if (!finish()) {
    return cancelled_result();
  }
  if (messages_.empty()) {
    if (first_bad_line_ > 0) {
      return {nullptr, QStringLiteral("no readable message; line %1 cannot be read: %2")
                           .arg(first_bad_line_)
                           .arg(first_bad_text_)};
    }
    return {nullptr, text_.trimmed().isEmpty() ? QStringLiteral("the file is empty")
                                               : QStringLiteral("the file holds no message")};
  }
  auto db = std::make_shared<Database>();
  db->messages_ = std::move(messages_);
  for (size_t i = 0; i < db->messages_.size(); ++i) {
    const Message& m = db->messages_[i];
    // The indexes hold positions in messages_, not pointers, and are split by frame format so that
    // an 11-bit and a 29-bit message with the same number can both be found.
    auto& index = m.is_extended_ ? db->extended_index_ : db->standard_index_;
    index.emplace(m.frame_id_, i);  // the first of duplicate messages wins
  }
  return {db, QString()};
}

void Parser::parse_message(int pos, const std::vector<Token>& t) {
  // BO_ <id> <name>: <length> [<sender>]
  context_ = Context::Skipped;
  // t[0] is the keyword itself. The context is already Skipped, so each early return below also
  // drops the SG_ lines that follow.
  if (t.size() < 5 || t[1].kind != Token::Word || t[2].kind != Token::Word || !t[3].is(':') ||
      t[4].kind != Token::Word) {
    bad(pos);
    return;
  }
  const auto raw = to_uint(t[1].text);
  const auto length = to_uint(t[4].text);
  if (!raw || *raw > 0xFFFFFFFFu || !length || *length > MAX_MESSAGE_LENGTH) {
    bad(pos);
    return;
  }
  if (t[2].text == INDEPENDENT_SIGNALS) {
    return;  // holds signals of no message
  }
  const auto raw_id = static_cast<uint32_t>(*raw);
  // Bit 31 marks an extended frame and is not part of the identifier: 0x98FEF100 becomes
  // 0x18FEF100. What remains must fit in 29 bits, so a number with bit 29 or 30 set is refused.
  const uint32_t id = raw_id & 0x7FFFFFFFu;
  if (id > 0x1FFFFFFFu) {
    bad(pos);
    return;
  }
  Message m;
  m.name_ = t[2].text;
  m.raw_id_ = raw_id;
  m.frame_id_ = id;
  // An identifier above 0x7FF can only travel in a 29-bit frame, flag or not.
  m.is_extended_ = (raw_id & 0x80000000u) != 0 || id > 0x7FF;
  m.length_ = static_cast<int>(*length);
  if (t.size() > 5 && t[5].kind == Token::Word) {
    m.sender_ = t[5].text;
  }
  // Both vectors must grow together, because finish() uses a message's position to find its names
  // in signal_index_. The context turns to Message only once both entries exist.
  messages_.push_back(std::move(m));
  signal_index_.emplace_back();
  context_ = Context::Message;
}

void Parser::parse_signal(int pos, const std::vector<Token>& t) {
  // SG_ <name> [M|mN|mNM] : <start>|<length>@<order><sign> (<factor>,<offset>)
  //     [<min>|<max>] "<unit>" <receivers>
  if (context_ != Context::Message) {
    // After a skipped message its signals are dropped quietly; an SG_ line is reported as bad here
    // only when no BO_ came before it.
    if (context_ == Context::None) {
      bad(pos);
    }
    return;
  }
  Message& m = messages_.back();
  size_t i = 1;
  // word and punct move i forward only on a match, so the && chains below read the line from left
  // to right and stop at the first token that does not fit.
  auto word = [&](QString& out) {
    if (i < t.size() && t[i].kind == Token::Word) {
      out = t[i++].text;
      return true;
    }
    return false;
  };
  auto punct = [&](char c) {
    if (i < t.size() && t[i].is(QChar(c))) {
      ++i;
      return true;
    }
    return false;
  };
  Signal s;
  QString mux, start, length, order, factor, offset, minimum, maximum;
  if (!word(s.name)) {
    bad(pos);
    return;
  }
  if (i < t.size() && t[i].kind == Token::Word) {
    mux = t[i++].text;
  }
  bool ok = punct(':') && word(start) && punct('|') && word(length) && punct('@') && word(order);
  if (ok && order.size() == 1 && i < t.size() && t[i].kind == Token::Word) {
    order += t[i++].text;  // "@1 +"
  }
  // The limits and the unit must be present, though the unit may be an empty text. Tokens after
  // the unit, the receivers, are not looked at.
  ok = ok && punct('(') && word(factor) && punct(',') && word(offset) && punct(')') && punct('[') &&
       word(minimum) && punct('|') && word(maximum) && punct(']') && i < t.size() && t[i].kind == Token::Str;
  if (!ok) {
    bad(pos);
    return;
  }
  s.unit = t[i].text;
  if (!mux.isEmpty()) {
    // "M" is a plain switch, "m3" is active when its switch holds 3, and "m3M" is both: selected
    // by 3 and itself a switch for others.
    if (mux == QLatin1String("M")) {
      s.is_multiplexer = true;
    } else if (mux.startsWith('m')) {
      QString digits = mux.mid(1);
      if (digits.endsWith('M')) {
        s.is_multiplexer = true;
        digits.chop(1);
      }
      const auto id = to_uint(digits);
      if (!id) {
        bad(pos);
        return;
      }
      s.is_multiplexed = true;
      // The number becomes a range of one value, {3, 3} for m3. finish() replaces it when an
      // SG_MUL_VAL_ statement lists ranges for this signal.
      s.multiplexer_ranges = {{*id, *id}};
    } else {
      bad(pos);
      return;
    }
  }
  const auto start_bit = to_uint(start);
  const auto bits = to_uint(length);
  const auto f = to_double(factor);
  const auto o = to_double(offset);
  // Minimum and maximum must be numbers for the line to count as readable, but they are not stored
  // and do not limit decoded values.
  if (!start_bit || !bits || *bits < 1 || *bits > 64 || order.size() != 2 ||
      (order[0] != '0' && order[0] != '1') || (order[1] != '+' && order[1] != '-') || !f || !o ||
      !to_double(minimum) || !to_double(maximum)) {
    bad(pos);
    return;
  }
  s.length = static_cast<int>(*bits);
  s.byte_order = order[0] == '1' ? ByteOrder::LittleEndian : ByteOrder::BigEndian;
  s.is_signed = order[1] == '-';
  s.factor = *f;
  s.offset = *o;
  // The signal must lie inside the message as declared.
  const uint64_t message_bits = static_cast<uint64_t>(m.length_) * 8;
  // Tested before the cast to int and the sum below. With at most 1785 bytes the start bit is
  // under 14280, so neither can overflow.
  if (*start_bit >= message_bits) {
    bad(pos);
    return;
  }
  s.start_bit = static_cast<int>(*start_bit);
  // Uses the same bit positions as extract_raw(). A Motorola signal with start 7 and length 16 has
  // first = 0 and needs 16 bits, so it fits a 2-byte message but not a 1-byte one.
  const uint64_t first =
      s.byte_order == ByteOrder::LittleEndian ? *start_bit : (*start_bit / 8) * 8 + (7 - *start_bit % 8);
  if (first + *bits > message_bits) {
    bad(pos);
    return;
  }
  // The first signal of a name stays and later ones are refused, since statements refer to signals
  // by name and could not tell them apart.
  QHash<QString, size_t>& names = signal_index_.back();
  if (names.contains(s.name)) {
    bad(pos);
    return;
  }
  // The size before the push is the position the signal is about to take. The name must be copied
  // here, before s is moved from.
  names.insert(s.name, m.signals_.size());
  m.signals_.push_back(std::move(s));
}

// t[0] is the keyword, and the closing ';' is not among the tokens. Statements of the wrong shape
// are dropped without being recorded by bad(), and whether the message or signal exists is not
// tested until finish().
void Parser::parse_semi(const QString& keyword, const std::vector<Token>& t) {
  auto attr_value = [](const Token& tok) { return AttrValue{tok.kind == Token::Str, tok.text}; };
  if (keyword == QLatin1String("VAL_")) {
    // VAL_ <message id> <signal> (<value> "<text>")* ; environment variables have no id.
    if (t.size() < 3 || t[2].kind != Token::Word) {
      return;
    }
    const auto raw = to_uint(t[1].text);
    if (!raw || *raw > 0xFFFFFFFFu) {
      return;
    }
    PendingChoices pc{static_cast<uint32_t>(*raw), t[2].text, {}};
    // Walks value and text in pairs. A pair that cannot be read is left out while the others are
    // kept, and an odd token at the end is ignored.
    for (size_t i = 3; i + 1 < t.size(); i += 2) {
      const auto key = to_choice_key(t[i].text);
      if (t[i].kind == Token::Word && key && t[i + 1].kind == Token::Str) {
        pc.entries.emplace_back(*key, t[i + 1].text);
      }
    }
    choices_.push_back(std::move(pc));
  } else if (keyword == QLatin1String("SIG_VALTYPE_")) {
    // SIG_VALTYPE_ <message id> <signal> : <0|1|2> ;
    if (t.size() < 4) {
      return;
    }
    const auto raw = to_uint(t[1].text);
    // Taking the last token works with or without the colon: "SIG_VALTYPE_ 100 Temp : 1" and the
    // same line without ':' both give type 1, Float32.
    const auto type = to_uint(t.back().text);
    if (!raw || *raw > 0xFFFFFFFFu || !type || *type > 2) {
      return;
    }
    const ValueType types[] = {ValueType::Integer, ValueType::Float32, ValueType::Float64};
    valtypes_.push_back({static_cast<uint32_t>(*raw), t[2].text, types[*type]});
  } else if (keyword == QLatin1String("SG_MUL_VAL_")) {
    // SG_MUL_VAL_ <message id> <signal> <switch> <low>-<high>, ... ;
    if (t.size() < 5) {
      return;
    }
    const auto raw = to_uint(t[1].text);
    if (!raw || *raw > 0xFFFFFFFFu) {
      return;
    }
    PendingMux pm{static_cast<uint32_t>(*raw), t[2].text, t[3].text, {}};
    for (size_t i = 4; i < t.size(); ++i) {
      if (t[i].is(',')) {
        continue;
      }
      // "3-5" becomes the range {3, 5}, both ends included. One range that is unreadable or
      // reversed discards the whole statement, so a signal never gets only part of its list.
      const QStringList ends = t[i].text.split('-');
      const auto low = ends.size() == 2 ? to_uint(ends[0]) : std::nullopt;
      const auto high = ends.size() == 2 ? to_uint(ends[1]) : std::nullopt;
      if (!low || !high || *low > *high) {
        return;
      }
      pm.ranges.push_back({*low, *high});
    }
    if (!pm.ranges.empty()) {
      muxes_.push_back(std::move(pm));
    }
  } else if (keyword == QLatin1String("BA_DEF_")) {
    // BA_DEF_ [BU_|BO_|SG_|EV_] "<name>" <type> <params> ;
    size_t i = 1;
    // The object kind is optional: an attribute of the whole network has its quoted name right
    // after the keyword.
    if (i < t.size() && t[i].kind == Token::Word) {
      ++i;
    }
    if (i + 1 >= t.size() || t[i].kind != Token::Str) {
      return;
    }
    AttrDef def;
    def.is_enum = t[i + 1].text == QLatin1String("ENUM");
    for (size_t j = i + 2; def.is_enum && j < t.size(); ++j) {
      if (t[j].kind == Token::Str) {
        def.values << t[j].text;
      }
    }
    attr_defs_[t[i].text] = def;
  } else if (keyword == QLatin1String("BA_DEF_DEF_")) {
    // BA_DEF_DEF_ "<name>" <value> ;
    if (t.size() == 3 && t[1].kind == Token::Str) {
      attr_defaults_[t[1].text] = attr_value(t[2]);
    }
  } else if (keyword == QLatin1String("BA_")) {
    // BA_ "<name>" [BU_ <node> | BO_ <id> | SG_ <id> <signal> | EV_ <var>] <value> ;
    if (t.size() < 3 || t[1].kind != Token::Str) {
      return;
    }
    const QString& name = t[1].text;
    // Three tokens means no object was named, so the value belongs to the whole database. Of the
    // values set on objects, just the frame format and the long names below are kept.
    if (t.size() == 3) {
      network_attrs_[name] = attr_value(t[2]);
    } else if (t.size() == 5 && t[2].text == QLatin1String("BO_") && name == QLatin1String("VFrameFormat")) {
      const auto raw = to_uint(t[3].text);
      if (raw && *raw <= 0xFFFFFFFFu) {
        frame_formats_[static_cast<uint32_t>(*raw)] = attr_value(t[4]);
      }
    } else if (t.size() == 5 && t[2].text == QLatin1String("BO_") &&
               name == QLatin1String("SystemMessageLongSymbol")) {
      // BA_ "SystemMessageLongSymbol" BO_ <id> "<long name>" ;
      const auto raw = to_uint(t[3].text);
      // A blank long name is ignored, which leaves the short name in place instead of an empty
      // one.
      if (raw && *raw <= 0xFFFFFFFFu && t[4].kind == Token::Str && !t[4].text.trimmed().isEmpty()) {
        message_long_names_[static_cast<uint32_t>(*raw)] = t[4].text;
      }
    } else if (t.size() == 6 && t[2].text == QLatin1String("SG_") &&
               name == QLatin1String("SystemSignalLongSymbol")) {
      // BA_ "SystemSignalLongSymbol" SG_ <id> <short name> "<long name>" ;
      const auto raw = to_uint(t[3].text);
      if (raw && *raw <= 0xFFFFFFFFu && t[4].kind == Token::Word && t[5].kind == Token::Str &&
          !t[5].text.trimmed().isEmpty()) {
        signal_long_names_[{static_cast<uint32_t>(*raw), t[4].text}] = t[5].text;
      }
    }
  }
}

bool Parser::finish() {
  // emplace keeps the first message of a repeated number, so value types and named values go to
  // that one, the same message that run() puts in the index.
  std::map<uint32_t, size_t> by_raw;
  for (size_t i = 0; i < messages_.size(); ++i) {
    by_raw.emplace(messages_[i].raw_id_, i);
  }
  // Relies on the positions stored by parse_signal(), which hold until finish_message() drops or
  // moves signals. Lookups through it therefore have to come before the message loop.
  auto find_signal = [&](uint32_t raw_id, const QString& name) -> Signal* {
    const auto it = by_raw.find(raw_id);
    if (it == by_raw.end()) {
      return nullptr;
    }
    const QHash<QString, size_t>& names = signal_index_[it->second];
    const auto found = names.constFind(name);
    return found == names.constEnd() ? nullptr : &messages_[it->second].signals_[*found];
  };
  // Has to be done before finish_message(), which checks each float type against the signal's
  // length.
  for (const PendingValType& v : valtypes_) {
    if (Signal* s = find_signal(v.raw_id, v.signal)) {
      s->value_type = v.type;
    }
  }
  for (const PendingChoices& c : choices_) {
    if (Signal* s = find_signal(c.raw_id, c.signal)) {
      // A later VAL_ statement for the same signal replaces the earlier list as a whole rather
      // than adding to it.
      s->choices.clear();
      s->high_choices.clear();
      for (const auto& [key, text] : c.entries) {
        if (key.negative) {
          // Negates in unsigned arithmetic, so even magnitude 2^63 gives INT64_MIN without signed
          // overflow. Magnitude 1 wraps to all ones, which is -1.
          s->choices[static_cast<int64_t>(0 - key.magnitude)] = text;
        } else if (key.magnitude <= static_cast<uint64_t>(INT64_MAX)) {
          s->choices[static_cast<int64_t>(key.magnitude)] = text;
        } else {
          s->high_choices[key.magnitude] = text;
        }
      }
    }
  }
  // Grouped by message once: each message then sees only its own entries.
  std::map<uint32_t, std::vector<const PendingMux*>> muxes_by_raw;
  std::map<std::pair<uint32_t, QString>, const PendingMux*> mux_of;
  for (const PendingMux& pm : muxes_) {
    // The last statement for a signal wins. finish_message() picks the switch name by the same
    // rule, so ranges and switch come from the same statement. The pointers stay valid because
    // muxes_ no longer grows.
    mux_of[{pm.raw_id, pm.signal}] = &pm;
    muxes_by_raw[pm.raw_id].push_back(&pm);
  }
  const std::vector<const PendingMux*> no_muxes;

  // Protocol: J1939 by the message's VFrameFormat, its default, or the database's ProtocolType.
  auto attr_text = [&](const QString& name, const AttrValue& v) {
    const auto def = attr_defs_.find(name);
    // An unquoted value of an enum attribute is an index from 0: with labels "A" and "B", 1 gives
    // "B". Quoted values, and indexes past the end, are returned as written.
    if (!v.is_string && def != attr_defs_.end() && def->second.is_enum) {
      const auto index = to_uint(v.text);
      if (index && *index < static_cast<uint64_t>(def->second.values.size())) {
        return def->second.values[static_cast<int>(*index)];
      }
    }
    return v.text;
  };
  const QString frame_format = QStringLiteral("VFrameFormat");
  const QString protocol_type = QStringLiteral("ProtocolType");
  QString db_protocol;
  // A value set for the network takes priority; the default counts only when there is none.
  if (const auto it = network_attrs_.find(protocol_type); it != network_attrs_.end()) {
    db_protocol = attr_text(protocol_type, it->second);
  } else if (const auto d = attr_defaults_.find(protocol_type); d != attr_defaults_.end()) {
    db_protocol = attr_text(protocol_type, d->second);
  }
  QString default_format;
  if (const auto d = attr_defaults_.find(frame_format); d != attr_defaults_.end()) {
    default_format = attr_text(frame_format, d->second);
  }
  const bool j1939_database = db_protocol.trimmed().compare(QLatin1String("J1939"), Qt::CaseInsensitive) == 0;

  for (size_t i = 0; i < messages_.size(); ++i) {
    if (i % kCheckEveryMessages == 0 && cancelled()) {
      return false;
    }
    Message& m = messages_[i];
    const auto f = frame_formats_.find(m.raw_id_);
    // The message's own frame format replaces the default one. A J1939 database, however, marks
    // every message as j1939 whatever its format says.
    const QString format = f != frame_formats_.end() ? attr_text(frame_format, f->second) : default_format;
    if (j1939_database || format.trimmed().compare(QLatin1String("J1939PG"), Qt::CaseInsensitive) == 0) {
      m.protocol_ = QStringLiteral("j1939");
    }
    for (Signal& s : m.signals_) {
      // Ranges are applied just to signals marked mN on their SG_ line. An SG_MUL_VAL_ entry for
      // an unmarked signal does not make it multiplexed.
      if (s.is_multiplexed) {
        if (const auto it = mux_of.find({m.raw_id_, s.name}); it != mux_of.end()) {
          s.multiplexer_ranges = it->second->ranges;
        }
      }
    }
    const auto own = muxes_by_raw.find(m.raw_id_);
    // Runs while the signals still have their short names, which the switch names refer to.
    // Renaming first would break those matches and drop the multiplexed signals concerned.
    finish_message(m, own != muxes_by_raw.end() ? own->second : no_muxes);
    if (const auto long_name = message_long_names_.find(m.raw_id_); long_name != message_long_names_.end()) {
      m.name_ = long_name->second;
    }
    for (Signal& s : m.signals_) {
      if (const auto long_name = signal_long_names_.find({m.raw_id_, s.name});
          long_name != signal_long_names_.end()) {
        s.name = long_name->second;
      }
    }
  }
  return true;
}

// Drops signals that cannot be decoded faithfully (a float of the wrong width, a
// multiplexed signal without a usable switch) and orders switches first.
void Parser::finish_message(Message& m, const std::vector<const PendingMux*>& muxes) {
  std::vector<Signal> kept;
  std::vector<QString> switch_names;
  QString plain_switch;
  for (const Signal& s : m.signals_) {
    // The first switch that is not itself multiplexed serves the mN signals for which no
    // SG_MUL_VAL_ statement names a switch.
    if (s.is_multiplexer && !s.is_multiplexed && plain_switch.isEmpty()) {
      plain_switch = s.name;
    }
  }
  std::map<QString, QString> explicit_switch;
  for (const PendingMux* pm : muxes) {
    explicit_switch[pm->signal] = pm->switch_name;
  }
  for (Signal& s : m.signals_) {
    // A dropped signal never enters the name index below, so if it was a switch, the signals it
    // selects are dropped as well.
    if ((s.value_type == ValueType::Float32 && s.length != 32) ||
        (s.value_type == ValueType::Float64 && s.length != 64)) {
      continue;
    }
    QString sw;
    if (s.is_multiplexed) {
      const auto it = explicit_switch.find(s.name);
      // The named switch goes before the plain one. A signal that would select itself is refused
      // at once, as it could never become active.
      sw = it != explicit_switch.end() ? it->second : plain_switch;
      if (sw.isEmpty() || sw == s.name) {
        continue;
      }
    }
    const auto f = integral(s.factor);
    const auto o = integral(s.offset);
    // Exact integer scaling needs both numbers to be integers: factor 2 with offset 0.5 is
    // computed as a double. The 1 and 0 stored as fallbacks are then not used by physical_value().
    s.integral_scaling = f.has_value() && o.has_value();
    s.int_factor = f.value_or(1);
    s.int_offset = o.value_or(0);
    // kept and switch_names are filled together, so one index refers to the same signal in both.
    kept.push_back(std::move(s));
    switch_names.push_back(sw);
  }
  // Kahn's order over switch -> selected signal; signals whose switch is missing,
  // or that lie on a cycle of switches, never get a place and are dropped.
  const size_t n = kept.size();
  std::map<QString, size_t> index;
  for (size_t i = 0; i < n; ++i) {
    index.emplace(kept[i].name, i);
  }
  std::vector<int> parent(n, -1);
  std::vector<std::vector<size_t>> children(n);
  std::vector<size_t> order;
  for (size_t i = 0; i < n; ++i) {
    // Signals without a switch are the starting points; the others wait until their switch has
    // been placed.
    if (switch_names[i].isEmpty()) {
      order.push_back(i);
      continue;
    }
    const auto it = index.find(switch_names[i]);
    if (it != index.end()) {
      parent[i] = static_cast<int>(it->second);
      children[it->second].push_back(i);
    }
  }
  // order grows while it is walked, hence the index instead of iterators. Each signal has at most
  // one switch, so it is added once, after that switch: if M selects A and A selects B, the order
  // is M, A, B.
  for (size_t k = 0; k < order.size(); ++k) {
    for (const size_t child : children[order[k]]) {
      order.push_back(child);
    }
  }
  std::vector<int> new_index(n, -1);
  std::vector<size_t> placed = order;
  std::sort(placed.begin(), placed.end());  // keep file order
  m.signals_.clear();
  for (const size_t i : placed) {
    // Maps positions in kept to final ones. If the middle one of three signals is dropped,
    // new_index is {0, -1, 1}.
    new_index[i] = static_cast<int>(m.signals_.size());
    m.signals_.push_back(std::move(kept[i]));
  }
  m.eval_order_.clear();
  for (const size_t i : order) {
    Signal& s = m.signals_[new_index[i]];
    // A signal with a parent got into order through that parent, so the parent has a final
    // position too and the stored index is never -1.
    if (parent[i] >= 0) {
      s.multiplexer_index = new_index[parent[i]];
    }
    m.eval_order_.push_back(new_index[i]);
  }
}

LoadResult Database::load_bytes(const QByteArray& bytes, const LoadLimits& limits) {
  // An empty result here means the load was cancelled, not that the bytes were unreadable.
  std::optional<QString> text = decode_text(bytes, limits.cancelled);
  if (!text) {
    return cancelled_result();
  }
  return Parser(std::move(*text), limits.cancelled).run();
}

LoadResult Database::load_file(const QString& path, const LoadLimits& limits) {
  if (QFileInfo(path).isDir()) {
    return {nullptr, QStringLiteral("%1 is a folder, not a file").arg(path)};
  }
  // A pipe or a device could block or never end.
  if (QFileInfo::exists(path) && !QFileInfo(path).isFile()) {
    return {nullptr, QStringLiteral("%1 is not a regular file").arg(path)};
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {nullptr, QStringLiteral("cannot open %1: %2").arg(path, file.errorString())};
  }
  // Without a bound of the caller's, what a text can hold.
  const int64_t bound = limits.max_bytes >= 0 ? limits.max_bytes : kLargestText;
  // Prepared once for two uses: a size that is too large from the start, and a file that turns out
  // longer while it is being read.
  LoadResult too_large{nullptr, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(bound)};
  too_large.too_large = true;
  if (file.size() > bound) {
    return too_large;  // unread
  }
  // Read in pieces, so a cancel is seen on the way, and never more than the
  // bound: a file may grow after its size was read.
  constexpr int64_t kPiece = int64_t{4} << 20;
  QByteArray bytes;
  bytes.reserve(static_cast<int>(file.size()));
  for (;;) {
    if (limits.cancelled && limits.cancelled()) {
      return cancelled_result();
    }
    // Asks for up to one byte beyond the bound, which shows whether the file goes on. With a bound
    // of 100 and 100 bytes read, the next request is for 1 byte: nothing back means the file fits,
    // one byte means it is too large.
    const QByteArray piece = file.read(std::min(kPiece, bound + 1 - bytes.size()));
    if (file.error() != QFileDevice::NoError) {
      return {nullptr, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    }
    if (piece.isEmpty()) {
      break;
    }
    bytes += piece;
    if (bytes.size() > bound) {
      return too_large;
    }
  }
  std::optional<QString> text = decode_text(bytes, limits.cancelled);
  bytes = QByteArray();  // the text holds it now; the parse needs room of its own
  if (!text) {
    return cancelled_result();
  }
  return Parser(std::move(*text), limits.cancelled).run();
}

const Message* Database::find_message(uint32_t frame_id) const {
  // The number picks which index is tried first, and the other is the fallback: 0x100 finds an
  // 11-bit message if there is one, otherwise a 29-bit message with that number. The returned
  // pointer is valid as long as the database is.
  const auto& first = frame_id > 0x7FF ? extended_index_ : standard_index_;
  const auto& second = frame_id > 0x7FF ? standard_index_ : extended_index_;
  if (const auto it = first.find(frame_id); it != first.end()) {
    return &messages_[it->second];
  }
  if (const auto it = second.find(frame_id); it != second.end()) {
    return &messages_[it->second];
  }
  return nullptr;
}

}  // namespace tarkvel::dbc
