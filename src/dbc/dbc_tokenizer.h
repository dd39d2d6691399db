// The pieces DBC statements are read with: the tokenizer, the number readers and
// the file's text. Used by the statement parser (dbc_parser.cpp) alone.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tarkvel::dbc {

struct Token {
  enum Kind { Word, Str, Punct } kind;
  QString text;
  bool is(QChar c) const { return kind == Punct && text.size() == 1 && text[0] == c; }
};

inline bool is_ident_char(QChar c) {
  return c.isLetterOrNumber() || c == '_';
}

// Words, quoted texts (with \" kept as a quote) and single punctuation marks.
std::optional<std::vector<Token>> tokenize(QStringView text);

// Decimal digits only, no sign; nothing beyond 64 bits.
std::optional<uint64_t> to_uint(const QString& s);
std::optional<double> to_double(const QString& s);

// A VAL_ value: a whole number, possibly negative.
struct ChoiceKey {
  bool negative = false;
  uint64_t magnitude = 0;
};

std::optional<ChoiceKey> to_choice_key(const QString& s);
// The value as a 64-bit whole number, when it is one.
std::optional<int64_t> integral(double v);

// The start of a line as an error text quotes it, control characters as '?'.
QString excerpt(QStringView line);
// A file's bytes as text: UTF-8, else Windows-1251; no byte-order mark, every line end LF.
// Nothing once `cancelled`, asked on the way, answers true.
std::optional<QString> decode_text(const QByteArray& bytes, const std::function<bool()>& cancelled = {});

}  // namespace tarkvel::dbc
