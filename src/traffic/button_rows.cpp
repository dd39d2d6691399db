#include "traffic/button_rows.h"

#include <QBoxLayout>
#include <QResizeEvent>
#include <algorithm>

namespace tarkvel {

ButtonRows::ButtonRows(QWidget* parent)
    : QWidget(parent), layout_(new QBoxLayout(QBoxLayout::TopToBottom, this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  // In one line the rows keep their width and the room beyond goes here.
  layout_->addStretch(1);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QHBoxLayout* ButtonRows::add_row() {
  auto* row = new QHBoxLayout();
  layout_->insertLayout(rows_.size(), row);
  // Packed to the left, one above the other as in one line.
  layout_->setAlignment(row, Qt::AlignLeft);
  rows_ << row;
  return row;
}

QSize ButtonRows::minimumSizeHint() const {
  // The narrowest is one row above the other, whatever the rows show now.
  int width = 0;
  for (const QHBoxLayout* row : rows_) {
    width = std::max(width, row->minimumSize().width());
  }
  const QMargins margins = contentsMargins();
  return QSize(width + margins.left() + margins.right(),
               height_of(layout_->direction() == QBoxLayout::LeftToRight));
}

bool ButtonRows::one_line_at(int width) const {
  int one_line = 0;
  for (const QHBoxLayout* row : rows_) {
    one_line += row->sizeHint().width();
  }
  const QMargins margins = contentsMargins();
  one_line +=
      layout_->spacing() * std::max(0, static_cast<int>(rows_.size()) - 1) + margins.left() + margins.right();
  return width >= one_line;
}

int ButtonRows::height_of(bool one_line) const {
  int height = 0;
  for (const QHBoxLayout* row : rows_) {
    const int each = row->sizeHint().height();
    height = one_line ? std::max(height, each) : height + each;
  }
  if (!one_line) {
    height += layout_->spacing() * std::max(0, static_cast<int>(rows_.size()) - 1);
  }
  const QMargins margins = contentsMargins();
  return height + margins.top() + margins.bottom();
}

void ButtonRows::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(event->size().width());
}

void ButtonRows::arrange(int width) {
  const QBoxLayout::Direction direction =
      one_line_at(width) ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  if (layout_->direction() != direction) {
    layout_->setDirection(direction);
    // The height changes with the lines: the layouts around take it.
    updateGeometry();
  }
}

}  // namespace tarkvel
