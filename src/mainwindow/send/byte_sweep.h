// The data-byte sweep's stepping, without widgets.
#pragma once

#include <QByteArray>
#include <vector>

namespace tarkvel {

// Steps the bytes at `indices` (ascending positions within `data`) by `step`.
// All at once: each chosen byte grows by the step modulo 256, and the sweep
// goes on for ever. As a counter: the chosen bytes are one number whose
// lowest digit is the first position; a byte that overflows keeps its low
// 8 bits and the next one grows by the step. False when every chosen byte
// overflowed (the counter has passed its top value) or the step is not
// positive; the payload is then not to be sent.
bool increment_selected_bytes(QByteArray& data, const std::vector<int>& indices, int step, bool all_at_once);

}  // namespace tarkvel
