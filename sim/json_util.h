// Reading numbers, flags and byte strings out of the JSON of scenarios and commands.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkvel::sim {

using Json = nlohmann::ordered_json;

// A malformed scenario or command; the text says where and what.
class SpecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Arrays and objects nested deeper than this are refused: copying, writing or
// comparing a value recurses once per level.
constexpr int MAX_JSON_DEPTH = 256;

// The value of a JSON text; throws SpecError "<what> is not valid JSON" or
// "<what> is nested deeper than 256 levels".
Json parse_json(const std::string& text, const std::string& what);

// A number, or a text "0x..", "0b.." or decimal; at most `max`.
uint64_t to_uint(const Json& v, uint64_t max, const std::string& where);
uint64_t get_uint(const Json& obj, const char* key, uint64_t fallback, uint64_t max,
                  const std::string& where);
double get_double(const Json& obj, const char* key, double fallback, double min, double max,
                  const std::string& where);
bool get_bool(const Json& obj, const char* key, bool fallback, const std::string& where);
std::string get_string(const Json& obj, const char* key, const std::string& fallback,
                       const std::string& where);

// Hex digits with optional blanks ("02 10 03", "021003"), or {"ascii": "text"}.
std::vector<uint8_t> to_bytes(const Json& v, const std::string& where);
std::vector<uint8_t> parse_hex(const std::string& text, const std::string& where);

// Fails on keys outside `allowed`, so that a misspelt key is not silently ignored.
void check_keys(const Json& obj, std::initializer_list<const char*> allowed, const std::string& where);
const Json& require_object(const Json& v, const std::string& where);
const Json& require_array(const Json& v, const std::string& where);

}  // namespace tarkvel::sim
