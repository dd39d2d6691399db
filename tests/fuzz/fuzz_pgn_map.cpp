// The J1939 PGN name map: the input is j1939_pgn_map.json, read as the
// traffic window reads it, and every name is looked up again.
#include "decode/j1939.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString path = tarkvel::fuzz::as_file(QStringLiteral("j1939_pgn_map.json"), data, size);
  const tarkvel::PgnNameMap map = tarkvel::load_j1939_pgn_map(path);
  for (const auto& [pgn, name] : map.entries()) {
    (void)name;
    map.find(pgn);
  }
  return 0;
}
