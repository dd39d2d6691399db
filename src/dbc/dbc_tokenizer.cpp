/*
 * Splits DBC text into words, quoted texts and punctuation marks, reads numbers strictly and turns
 * a file's bytes into text with uniform line ends. The functions share no state and answer input
 * they can't accept with an empty optional. decode_text() differs: bytes that are not UTF-8 fall
 * back to an 8-bit reading, so its empty answer means only that the caller cancelled.
 */
#include "dbc/dbc_tokenizer.h"

#include <QTextCodec>
#include <algorithm>
#include <cmath>

namespace tarkvel::dbc {

namespace {

bool is_punct(QChar c) {
  return c == ':' || c == ';' || c == ',' || c == '|' || c == '@' || c == '(' || c == ')' || c == '[' ||
         c == ']';
}

}  // namespace

std::optional<std::vector<Token>> tokenize(QStringView text) {
  std::vector<Token> out;
  int i = 0;
  const int n = text.size();
  while (i < n) {
    const QChar c = text[i];
    if (c.isSpace()) {
      ++i;
    } else if (c == '"') {
      QString s;
      ++i;
      bool closed = false;
      while (i < n) {
        // \" is the one escape; any other backslash stays in the text as an ordinary character.
        if (text[i] == '\\' && i + 1 < n && text[i + 1] == '"') {
          s += '"';
          i += 2;
        } else if (text[i] == '"') {
          ++i;
          closed = true;
          break;
        } else {
          s += text[i++];
        }
      }
      if (!closed) {
        return std::nullopt;
      }
      out.push_back({Token::Str, s});
    } else if (is_punct(c)) {
      out.push_back({Token::Punct, QString(c)});
      ++i;
    } else {
      const int start = i;
      // The first character has already failed the tests above, so at least one is taken and the
      // outer loop moves on. Signs are not punctuation: 0|8@1+ ends in the word 1+.
      while (i < n && !text[i].isSpace() && text[i] != '"' && !is_punct(text[i])) {
        ++i;
      }
      out.push_back({Token::Word, text.mid(start, i - start).toString()});
    }
  }
  return out;
}

std::optional<uint64_t> to_uint(const QString& s) {
  if (s.isEmpty()) {
    return std::nullopt;
  }
  // toULongLong() alone would also take a plus sign and surrounding spaces. It still catches
  // overflow: 18446744073709551616 passes this loop but leaves ok false.
  for (const QChar c : s) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  bool ok = false;
  const qulonglong v = s.toULongLong(&ok, 10);
  return ok ? std::optional<uint64_t>(v) : std::nullopt;
}

std::optional<double> to_double(const QString& s) {
  bool ok = false;
  const double v = s.toDouble(&ok);
  return ok ? std::optional<double>(v) : std::nullopt;
}

std::optional<ChoiceKey> to_choice_key(const QString& s) {
  if (s.startsWith('-')) {
    const auto m = to_uint(s.mid(1));
    // The negative side reaches one further than the positive side of int64_t:
    // -9223372036854775808 is accepted, -9223372036854775809 is not.
    if (!m || *m > uint64_t{1} << 63) {
      return std::nullopt;
    }
    return ChoiceKey{true, *m};
  }
  const auto m = to_uint(s.startsWith('+') ? s.mid(1) : s);
  if (!m) {
    return std::nullopt;
  }
  return ChoiceKey{false, *m};
}

std::optional<int64_t> integral(double v) {
  // The upper bound is exclusive because 2^63 is a valid double but not a valid int64_t, and
  // casting it would be undefined.
  if (std::isfinite(v) && v == std::trunc(v) && v >= -9223372036854775808.0 && v < 9223372036854775808.0) {
    return static_cast<int64_t>(v);
  }
  return std::nullopt;
}

QString excerpt(QStringView line) {
  QString out;
  for (const QChar c : line.left(40)) {
    out += (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::ReplacementCharacter) ? QChar('?') : c;
  }
  if (line.size() > 40) {
    out += QStringLiteral("...");
  }
  return out;
}

std::optional<QString> decode_text(const QByteArray& bytes, const std::function<bool()>& cancelled) {
  // In pieces, so a large file is looked at on the way.
  constexpr int kPiece = 1 << 22;
  const auto stop = [&cancelled] { return cancelled && cancelled(); };
  QString text;
  text.reserve(bytes.size());
  QTextCodec::ConverterState state;
  QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
  // The state carries a character split between two pieces over to the next call. The first
  // invalid byte ends the loop, as the text is then discarded anyway.
  for (int at = 0; at < bytes.size() && state.invalidChars == 0; at += kPiece) {
    if (stop()) {
      return std::nullopt;
    }
    text += utf8->toUnicode(bytes.constData() + at, std::min(kPiece, bytes.size() - at), &state);
  }
  // Remaining characters mean that the file ends in the middle of a UTF-8 sequence, which also
  // counts as not UTF-8.
  if (state.invalidChars > 0 || state.remainingChars > 0) {
    text.clear();
    QTextCodec* cp1251 = QTextCodec::codecForName("Windows-1251");
    for (int at = 0; at < bytes.size(); at += kPiece) {
      if (stop()) {
        return std::nullopt;
      }
      const int n = std::min(kPiece, bytes.size() - at);
      text += cp1251 ? cp1251->toUnicode(bytes.constData() + at, n)
                     : QString::fromLatin1(bytes.constData() + at, n);
    }
  }
  // No byte-order mark, and every CR LF and lone CR an LF, in one pass.
  QChar* chars = text.data();
  // Compacts in place: kept never passes i, so no character is overwritten before it is read.
  // "a\r\nb\rc" becomes "a\nb\nc".
  const int n = text.size();
  int kept = 0;
  for (int i = text.startsWith(QChar(0xFEFF)) ? 1 : 0; i < n; ++i) {
    if (i % kPiece == 0 && stop()) {
      return std::nullopt;
    }
    if (chars[i] == QLatin1Char('\r')) {
      chars[kept++] = QLatin1Char('\n');
      if (i + 1 < n && chars[i + 1] == QLatin1Char('\n')) {
        ++i;
      }
    } else {
      chars[kept++] = chars[i];
    }
  }
  text.truncate(kept);
  return text;
}

}  // namespace tarkvel::dbc
