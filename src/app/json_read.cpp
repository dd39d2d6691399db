#include "app/json_read.h"

namespace tarkvel {

namespace {

struct TooDeep {};

}  // namespace

nlohmann::ordered_json parse_json_limited(const char* data, std::size_t size) {
  using Json = nlohmann::ordered_json;
  // The parser itself keeps its levels on the heap; it is stopped at the first
  // level too many, so no deep value is ever built.
  const Json::parser_callback_t refuse_deep = [](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= JSON_MAX_DEPTH) {
      throw TooDeep{};
    }
    return true;
  };
  try {
    return Json::parse(data, data + size, refuse_deep, /*allow_exceptions=*/false);
  } catch (const TooDeep&) {
    return Json(Json::value_t::discarded);
  }
}

}  // namespace tarkvel
