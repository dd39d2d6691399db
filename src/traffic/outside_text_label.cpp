#include "traffic/outside_text_label.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace tarkvel {

namespace {

// Lays the layout's text out in lines of `width`, breaking between words
// where it can, and returns the height of the lines.
qreal lay_out_lines(QTextLayout& layout, qreal width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max<qreal>(1, width));
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return y;
}

}  // namespace

OutsideTextLabel::OutsideTextLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
}

bool OutsideTextLabel::words_fit(int width) const {
  // A word-wrapped label's own least width is that of its widest word.
  return QLabel::minimumSizeHint().width() <= width;
}

int OutsideTextLabel::broken_height(int text_width) const {
  QTextLayout layout(text(), font());
  return static_cast<int>(std::ceil(lay_out_lines(layout, text_width)));
}

QSize OutsideTextLabel::minimumSizeHint() const {
  const QSize own = QLabel::minimumSizeHint();
  const QMargins margins = contentsMargins();
  // A few characters: narrower, the lines would be a letter each.
  const int least = 4 * fontMetrics().averageCharWidth() + margins.left() + margins.right();
  return QSize(std::min(own.width(), least), own.height());
}

QSize OutsideTextLabel::sizeHint() const {
  // A wrapped label likes lines of about 80 characters; a longer word only
  // breaks there, so it never makes the panel ask for more.
  const QSize own = QLabel::sizeHint();
  const QMargins margins = contentsMargins();
  const int liked = 80 * fontMetrics().averageCharWidth() + margins.left() + margins.right();
  if (own.width() <= liked) {
    return own;
  }
  return QSize(liked, heightForWidth(liked));
}

int OutsideTextLabel::heightForWidth(int width) const {
  if (words_fit(width)) {
    return QLabel::heightForWidth(width);
  }
  const QMargins margins = contentsMargins();
  return broken_height(width - margins.left() - margins.right()) + margins.top() + margins.bottom();
}

void OutsideTextLabel::paintEvent(QPaintEvent* event) {
  if (words_fit(width())) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  const QRect room = contentsRect();
  QTextLayout layout(text(), font());
  const qreal height = lay_out_lines(layout, room.width());
  qreal top = room.top();
  if (alignment() & Qt::AlignVCenter) {
    top += std::max<qreal>(0, (room.height() - height) / 2);
  } else if (alignment() & Qt::AlignBottom) {
    top += std::max<qreal>(0, room.height() - height);
  }
  painter.setPen(palette().color(foregroundRole()));
  layout.draw(&painter, QPointF(room.left(), top));
}

}  // namespace tarkvel
