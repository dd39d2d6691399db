/*
 * Parses JSON text and turns its values into C++ ones, throwing SpecError where a value has the
 * wrong form. parse_json() gives the document; require_object(), require_array() and check_keys()
 * test its shape, and the get_ functions read single fields. For those a missing key and a null
 * are the same, and both give the fallback as it stands, without a range check. `where` is the
 * path to the value and grows by the key, so that the message names the exact place.
 */
#include "json_util.h"

#include <cctype>
#include <cmath>

namespace tarkvel::sim {

namespace {

// A type of its own, so that parse_json() can tell the depth stop from other exceptions.
struct TooDeep {};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

uint64_t parse_uint_text(const std::string& text, uint64_t max, const std::string& where) {
  size_t i = 0;
  int base = 10;
  // A bare "0x" or "0b" has no digits after the prefix, so it is read as decimal and refused at
  // its letter.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
    base = 2;
    i = 2;
  }
  // Only an empty text gets here, as a prefix is skipped only when something follows it.
  if (i >= text.size()) {
    throw SpecError(where + ": \"" + text + "\" is not a number");
  }
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    // One digit function serves all bases, so the base check has to refuse a 2 in a binary number.
    // Signs and blanks fail as well.
    const int d = hex_digit(text[i]);
    if (d < 0 || d >= base) {
      throw SpecError(where + ": \"" + text + "\" is not a number");
    }
    if (value > (max - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      throw SpecError(where + ": " + text + " is above " + std::to_string(max));
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  return value;
}

}  // namespace

uint64_t to_uint(const Json& v, uint64_t max, const std::string& where) {
  if (v.is_number_unsigned()) {
    const uint64_t value = v.get<uint64_t>();
    if (value > max) {
      throw SpecError(where + ": " + std::to_string(value) + " is above " + std::to_string(max));
    }
    return value;
  }
  // Must come after the unsigned test, because the library counts unsigned values as integers too.
  // Its parser stores numbers without a minus sign as unsigned.
  if (v.is_number_integer()) {
    throw SpecError(where + ": negative number");
  }
  if (v.is_string()) {
    return parse_uint_text(v.get<std::string>(), max, where);
  }
  // Fractions end here too, even 1.0, since the library keeps them as floating point.
  throw SpecError(where + ": a number is needed");
}

uint64_t get_uint(const Json& obj, const char* key, uint64_t fallback, uint64_t max,
                  const std::string& where) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    return fallback;
  }
  return to_uint(*it, max, where + "." + key);
}

double get_double(const Json& obj, const char* key, double fallback, double min, double max,
                  const std::string& where) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    return fallback;
  }
  if (!it->is_number()) {
    throw SpecError(where + "." + key + ": a number is needed");
  }
  const double value = it->get<double>();
  // Both limits are allowed values. The finite test is needed because NaN would pass both
  // comparisons.
  if (!std::isfinite(value) || value < min || value > max) {
    throw SpecError(where + "." + key + ": out of range");
  }
  return value;
}

bool get_bool(const Json& obj, const char* key, bool fallback, const std::string& where) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    return fallback;
  }
  if (!it->is_boolean()) {
    throw SpecError(where + "." + key + ": true or false is needed");
  }
  return it->get<bool>();
}

std::string get_string(const Json& obj, const char* key, const std::string& fallback,
                       const std::string& where) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    return fallback;
  }
  if (!it->is_string()) {
    throw SpecError(where + "." + key + ": a text is needed");
  }
  return it->get<std::string>();
}

std::vector<uint8_t> parse_hex(const std::string& text, const std::string& where) {
  std::vector<uint8_t> out;
  // Holds the first digit of a pair, or -1 between pairs. Blanks are accepted only between pairs,
  // so "02 10" gives two bytes and "0 2" is refused. An empty text gives no bytes.
  int high = -1;
  for (const char c : text) {
    // The cast is needed because isspace is undefined for negative char values.
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (high >= 0) {
        throw SpecError(where + ": odd number of hex digits in \"" + text + "\"");
      }
      continue;
    }
    const int d = hex_digit(c);
    if (d < 0) {
      throw SpecError(where + ": \"" + text + "\" is not hex");
    }
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  if (high >= 0) {
    throw SpecError(where + ": odd number of hex digits in \"" + text + "\"");
  }
  return out;
}

std::vector<uint8_t> to_bytes(const Json& v, const std::string& where) {
  if (v.is_string()) {
    return parse_hex(v.get<std::string>(), where);
  }
  if (v.is_object() && v.size() == 1 && v.contains("ascii") && v["ascii"].is_string()) {
    const std::string text = v["ascii"].get<std::string>();
    return std::vector<uint8_t>(text.begin(), text.end());
  }
  throw SpecError(where + ": hex text or {\"ascii\": text} is needed");
}

void check_keys(const Json& obj, std::initializer_list<const char*> allowed, const std::string& where) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool known = false;
    for (const char* key : allowed) {
      if (it.key() == key) {
        known = true;
        break;
      }
    }
    if (!known) {
      throw SpecError(where + ": unknown key \"" + it.key() + "\"");
    }
  }
}

// Returns its own argument, so the reference is valid only as long as the value passed in.
const Json& require_object(const Json& v, const std::string& where) {
  if (!v.is_object()) {
    throw SpecError(where + ": an object is needed");
  }
  return v;
}

const Json& require_array(const Json& v, const std::string& where) {
  if (!v.is_array()) {
    throw SpecError(where + ": a list is needed");
  }
  return v;
}

Json parse_json(const std::string& text, const std::string& what) {
  // Stopped at the first level too many, before a deep value exists.
  const Json::parser_callback_t refuse_deep = [](int depth, Json::parse_event_t event, Json&) {
    // The depth counts the enclosing levels and is 0 for the outermost value, so 256 levels pass
    // and the 257th is refused.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= MAX_JSON_DEPTH) {
      // Returning false would only discard this value and parse on; the exception stops the parser
      // at once.
      throw TooDeep{};
    }
    return true;
  };
  Json doc;
  try {
    // Syntax errors come back as a discarded value, while TooDeep still passes through the parser.
    doc = Json::parse(text, refuse_deep, /*allow_exceptions=*/false);
  } catch (const TooDeep&) {
    throw SpecError(what + " is nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
  }
  if (doc.is_discarded()) {
    throw SpecError(what + " is not valid JSON");
  }
  return doc;
}

}  // namespace tarkvel::sim
