// Default column widths that follow the font and the style: a column is as
// wide as its header needs, and as its sample text needs in the table's font,
// and never narrower than its least width. A column still at the default it
// was last given follows every later change of font or style; a width the
// user dragged or that was restored from the settings stays as it is.
#pragma once

#include <QStringList>
#include <QVector>

class QTableView;

namespace tarkvel {

// Gives `table`'s columns their defaults now and keeps them following.
// `least` and `samples` go by column; a column holds the widest of its samples.
void follow_font_widths(QTableView* table, const QVector<int>& least,
                        const QVector<QStringList>& samples = {});

// The hexadecimal values of `digits` digits after `prefix`, one per digit,
// so the widest digit of any font is among them.
QStringList hex_values(int digits, const QString& prefix = QStringLiteral("0x"));

// The default `column` of `table` has now; 100 for a table that does not follow.
int default_column_width(const QTableView* table, int column);

}  // namespace tarkvel
