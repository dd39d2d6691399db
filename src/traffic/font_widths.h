// Widths that follow the font and the style. A column is as wide as its
// header needs, and as its sample text needs in the table's font, and never
// narrower than its least width; a column still at the default it was last
// given follows every later change of font or style, while a width the user
// dragged or that was restored from the settings stays as it is. A field is
// wide enough for the widest of its values, a text view high enough for its
// least number of lines.
#pragma once

#include <QStringList>
#include <QVector>

class QLineEdit;
class QPlainTextEdit;
class QTableView;

namespace tarkvel {

// Gives `table`'s columns their defaults now and keeps them following.
// `least` and `samples` go by column; a column holds the widest of its samples.
void follow_font_widths(QTableView* table, const QVector<int>& least,
                        const QVector<QStringList>& samples = {});

// The hexadecimal values of `digits` digits after `prefix`, one per digit,
// so the widest digit of any font is among them.
QStringList hex_values(int digits, const QString& prefix = QStringLiteral("0x"));

// Keeps `edit` wide enough for the widest of `values` in its font and style,
// whenever either changes; its maximum width grows with it where the values
// need more.
void hold_whole_values(QLineEdit* edit, const QStringList& values);

// Keeps `view` at least high enough to show `lines` whole lines of its font
// in its style, whenever either changes.
void hold_whole_lines(QPlainTextEdit* view, int lines);

// The default `column` of `table` has now; 100 for a table that does not follow.
int default_column_width(const QTableView* table, int column);

}  // namespace tarkvel
