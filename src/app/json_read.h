// Reading JSON from outside the program: files and answers whose nesting is
// bounded before anything copies, writes or compares the value, all of which
// recurse once per level.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>

namespace tarkvel {

// Arrays and objects nested deeper than this make a text unreadable.
constexpr int JSON_MAX_DEPTH = 256;

// The value of `size` bytes of JSON text; a discarded value (is_discarded())
// when the text is malformed or nested deeper than JSON_MAX_DEPTH. Never throws
// for what the text holds.
nlohmann::ordered_json parse_json_limited(const char* data, std::size_t size);

}  // namespace tarkvel
