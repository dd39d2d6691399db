// The texts of a traffic row: a formatted line split into columns, and the DATA
// text read back as byte values.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarkvel {

// Indices of the CAN row columns (Time, DIR, ID, DLC, DATA, ASCII, INFO, COUNT).
constexpr int COL_DIR = 1;
constexpr int COL_ID = 2;
constexpr int COL_DATA = 4;

// A text line made into the eight CAN columns. A line of fewer than four words is
// no frame and becomes the INFO row that carries the whole line as DATA.
QStringList parse_columns(const QString& text);

// The pieces of a DATA text (commas count as blanks) read as hexadecimal numbers:
// an empty list for no pieces, nothing when a piece is no number. No range check.
std::optional<std::vector<int64_t>> parse_hex_data_text(QStringView text);

// The same reading, kept only when every value is a byte (00..FF): the payload of a
// row, nothing for unreadable data or a value outside a byte.
std::optional<QByteArray> parse_data_bytes(QStringView text);

}  // namespace tarkvel
