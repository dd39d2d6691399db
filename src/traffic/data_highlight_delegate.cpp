/*
 * Draws cells that hold bytes as spaced hexadecimal tokens, colouring each by its changed flag.
 * For every cell, paint reads the bytes and flags from the model through the two optional roles,
 * lets the style draw the item without its text, then draws the tokens on top. Cells without
 * usable bytes go to the standard delegate.
 */
#include "traffic/data_highlight_delegate.h"

#include <QApplication>
#include <QBitArray>
#include <QByteArray>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QVariantList>
#include <vector>

namespace tarkvel {

namespace {

// The byte values of a cell: a byte array or a list of integers; nothing otherwise.
std::optional<std::vector<int>> byte_values(const QVariant& value) {
  if (value.userType() == QMetaType::QByteArray) {
    const QByteArray bytes = value.toByteArray();
    std::vector<int> out;
    out.reserve(static_cast<std::size_t>(bytes.size()));
    for (char c : bytes) {
      // Plain char may be signed; without the cast the byte 0xFF would become -1 instead of 255.
      out.push_back(static_cast<unsigned char>(c));
    }
    return out;
  }
  if (value.userType() == QMetaType::QVariantList) {
    std::vector<int> out;
    for (const QVariant& v : value.toList()) {
      out.push_back(v.toInt());
    }
    return out;
  }
  return std::nullopt;
}

// The changed flags of a cell: a bit array or a list of booleans; none otherwise.
std::vector<bool> changed_flags(const QVariant& value) {
  std::vector<bool> out;
  if (value.userType() == QMetaType::QBitArray) {
    const QBitArray bits = value.toBitArray();
    for (int i = 0; i < bits.size(); ++i) {
      out.push_back(bits.testBit(i));
    }
  } else if (value.userType() == QMetaType::QVariantList) {
    for (const QVariant& v : value.toList()) {
      out.push_back(v.toBool());
    }
  }
  return out;
}

// Half of v, rounded down also for a negative v (a cell lower than its font).
int floor_half(int v) {
  // Integer division truncates towards zero, so -3 / 2 would give -1; here -3 becomes -((1 + 3) /
  // 2) = -2.
  return v >= 0 ? v / 2 : -((1 - v) / 2);
}

}  // namespace

DataHighlightDelegate::DataHighlightDelegate(QObject* parent, std::optional<int> bytes_role,
                                             std::optional<int> changed_role)
    : QStyledItemDelegate(parent),
      bytes_role(bytes_role),
      changed_role(changed_role),
      changed_color(220, 50, 47),
      changed_color_selected(255, 220, 120) {}

void DataHighlightDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const auto bytes = bytes_role ? byte_values(index.data(*bytes_role)) : std::nullopt;
  // An empty byte list takes the standard path too, so such a cell still shows its display text.
  if (!bytes || bytes->empty()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const std::vector<bool> flags =
      changed_role ? changed_flags(index.data(*changed_role)) : std::vector<bool>();

  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  // Must follow initStyleOption, which fills in the display text. Emptied, the style still draws
  // the background and selection, but no text beneath the tokens.
  opt.text = QString();
  QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, option.widget);

  const QRect rect = option.rect.adjusted(4, 0, -4, 0);
  painter->save();
  painter->setFont(opt.font);
  const QFontMetrics fm(opt.font);
  const bool selected = opt.state & QStyle::State_Selected;
  const QColor normal = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
  const QColor changed = selected ? changed_color_selected : changed_color;

  int x = rect.left();
  // drawText takes a baseline, not a top edge. For height 20, ascent 12 and descent 4 it is 14
  // below the top, so the glyph box runs from 2 to 18 and is centred.
  const int y = rect.top() + floor_half(rect.height() + fm.ascent() - fm.descent());
  const int space = fm.horizontalAdvance(QLatin1Char(' '));
  const std::size_t count = bytes->size();
  // No clipping of its own: a token that starts inside the rectangle is drawn whole.
  for (std::size_t i = 0; i < count; ++i) {
    // Pads to at least two digits, so 10 becomes "0A"; a list value above 255 gives a longer
    // token.
    const QString token = QStringLiteral("%1").arg((*bytes)[i], 2, 16, QLatin1Char('0')).toUpper();
    const int w = fm.horizontalAdvance(token);
    // Flags pair with bytes by index, and a flag list shorter than the bytes leaves the remainder
    // in the normal colour.
    painter->setPen(i < flags.size() && flags[i] ? changed : normal);
    painter->drawText(QPoint(x, y), token);
    x += w;
    if (i + 1 < count) {
      x += space;
    }
    if (x > rect.right()) {
      break;
    }
  }
  painter->restore();
}

}  // namespace tarkvel
