// The settings file reader: the input is config.json, read as at start; every
// value is then read back through the checks the window's settings use, and
// the map is written out as every change writes it.
#include "app/config_file.h"
#include "app/config_values.h"
#include "fuzz_util.h"
#include "mainwindow/settings/data_byte_texts.h"

namespace {

void read_every_value(const nlohmann::ordered_json& value) {
  using namespace tarkvel;
  config_value_non_empty(value);
  config_whole_number(value, true);
  config_int(value, -1000, 1000);
  config_int_list(value, 0, 100000, true);
  config_text(value);
  config_text_or_integer(value);
  data_byte_editor_text(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString path = tarkvel::fuzz::as_file(QStringLiteral("config.json"), data, size);
  const tarkvel::ConfigLoadResult loaded = tarkvel::load_config(path);
  const nlohmann::ordered_json config = loaded.config;  // the window keeps its own copy
  for (const auto& [key, value] : config.items()) {
    tarkvel::config_lookup(config, key.c_str());
    read_every_value(value);
    if (value.is_array() || value.is_object()) {
      for (const auto& entry : value) {
        read_every_value(entry);
      }
    }
  }
  tarkvel::serialize_config(config);
  tarkvel::config_problem_message(loaded);
  return 0;
}
