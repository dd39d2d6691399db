// dbc_decode FILE.dbc < lines of "ID HEXBYTES"
//
// Writes for each input line one line of JSON: {"message": ..., "signals": [{"name":
// ..., "value": ...}]} with the value texts the traffic window shows, or {"error": ...}.
#include <QString>
#include <QStringList>
#include <cctype>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "decode/dbc_runtime.h"

namespace tarkvel {
namespace {

struct Frame {
  uint32_t id = 0;
  QByteArray payload;
};

// "18FEF700 00 11 22" (the identifier may carry 0x); nothing for any other text.
std::optional<Frame> parse_line(const QString& line) {
  // Runs of spaces count as one separator; an identifier without bytes gives a frame with an empty
  // payload.
  const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (parts.isEmpty()) {
    return std::nullopt;
  }
  QString id_text = parts[0];
  if (id_text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    id_text = id_text.mid(2);
  }
  bool ok = false;
  const qulonglong id = id_text.toULongLong(&ok, 16);
  // Parsing into 64 bits lets 1FFFFFFFF be refused here instead of being cut to 32 bits. Signs are
  // tested on the text because the conversion accepts them.
  if (!ok || id_text.startsWith('+') || id_text.startsWith('-') || id > 0xFFFFFFFFull) {
    return std::nullopt;
  }
  Frame frame{static_cast<uint32_t>(id), QByteArray()};
  for (int i = 1; i < parts.size(); ++i) {
    // Exactly two hex digits: toUInt alone would also take "+1" as 01.
    const QByteArray pair = parts[i].toLatin1();
    // The size is tested first, so pair[1] exists when it is read. The digits are tested because
    // fromHex skips characters that are not hex instead of failing.
    if (pair.size() != 2 || !std::isxdigit(static_cast<unsigned char>(pair[0])) ||
        !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
      return std::nullopt;
    }
    frame.payload.append(QByteArray::fromHex(pair));
  }
  return frame;
}

// Indent -1 keeps the object on one line. Invalid UTF-8 is replaced, where the default handler
// would throw and end the run.
std::string json_line(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Returns 2 for wrong usage and 1 for a file that doesn't load. Bad input lines are answered in
// the output and leave the result at 0.
int run(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: dbc_decode FILE.dbc < lines of \"ID HEXBYTES\"\n";
    return 2;
  }
  DbcRuntime runtime;
  const auto [ok, message] = runtime.load_file(QString::fromLocal8Bit(argv[1]));
  if (!ok) {
    std::cerr << message.toStdString() << '\n';
    return 1;
  }
  std::string raw;
  while (std::getline(std::cin, raw)) {
    // Trimming also removes the carriage return of CRLF input. A blank line still gets an error
    // answer, so output lines match input lines one to one.
    const QString line = QString::fromStdString(raw).trimmed();
    nlohmann::ordered_json out;
    const auto frame = parse_line(line);
    if (!frame) {
      out["error"] = "unreadable input line: " + line.toStdString();
      std::cout << json_line(out) << '\n';
      continue;
    }
    const DbcDecodePair answer = runtime.decode_frame(frame->id, frame->payload);
    if (!answer.first) {
      // The reason is optional; without one the error is an empty text, but the key is still
      // there.
      out["error"] = answer.second.value_or(QString()).toStdString();
    } else {
      out["message"] = answer.first->message_name.toStdString();
      // Set before the loop so that a message without signals gives [] and not a missing key.
      out["signals"] = nlohmann::ordered_json::array();
      for (const DbcSignalValue& s : answer.first->decoded_signals) {
        out["signals"].push_back({{"name", s.name.toStdString()}, {"value", s.value.toStdString()}});
      }
    }
    std::cout << json_line(out) << '\n';
  }
  return 0;
}

}  // namespace
}  // namespace tarkvel

// An exception ends with 1, like a file that doesn't load, and its text goes to stderr, apart from
// the JSON lines.
int main(int argc, char** argv) {
  try {
    return tarkvel::run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
