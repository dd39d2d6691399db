// Cell texts of the cyclic table for values read from a DATA cell, which are
// not limited to bytes: the cell keeps what the user typed until a run or an
// export refuses it.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace tarkvel {

// Each value in upper-case hexadecimal of at least two digits, separated by
// single blanks; a negative value keeps its sign.
QString cycle_data_text(const std::vector<int64_t>& values);

// One character per value: its own for 32..126, "." for any other value.
QString cycle_ascii_text(const std::vector<int64_t>& values);

}  // namespace tarkvel
