#include "mainwindow/send/byte_sweep.h"

#include <cstdint>

namespace tarkvel {

bool increment_selected_bytes(QByteArray& data, const std::vector<int>& indices, int step, bool all_at_once) {
  if (step <= 0) {
    return false;
  }
  const auto byte_at = [&data](int i) { return static_cast<int>(static_cast<uint8_t>(data.at(i))); };
  if (all_at_once) {
    for (const int i : indices) {
      data[i] = static_cast<char>((byte_at(i) + step) & 0xFF);
    }
    return true;
  }
  for (const int i : indices) {
    const int value = byte_at(i) + step;
    data[i] = static_cast<char>(value & 0xFF);
    if (value <= 0xFF) {
      return true;
    }
  }
  return false;
}

}  // namespace tarkvel
