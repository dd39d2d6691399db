// Small builders shared by the page builders of the main window.
#pragma once

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>
#include <initializer_list>

#include "traffic/font_widths.h"

namespace tarkvel {

inline QPushButton* make_button(const QString& text, const QString& tooltip) {
  auto* button = new QPushButton(text);
  button->setToolTip(tooltip);
  return button;
}

// A free-text field; a `max_width` of 0 leaves the width unlimited. It holds
// the widest of `widest` (its own text when none is given) whole.
inline QLineEdit* make_line_edit(const QString& text, int max_width, const QString& tooltip,
                                 const QStringList& widest = {}) {
  auto* edit = new QLineEdit(text);
  if (max_width > 0) {
    edit->setMaximumWidth(max_width);
  }
  edit->setToolTip(tooltip);
  if (!widest.isEmpty() || !text.isEmpty()) {
    hold_whole_values(edit, widest.isEmpty() ? QStringList{text} : widest);
  }
  return edit;
}

// A row filled left to right and closed with a stretch, so its widgets keep to the left.
inline QHBoxLayout* row_of(std::initializer_list<QWidget*> widgets) {
  auto* row = new QHBoxLayout();
  for (QWidget* widget : widgets) {
    row->addWidget(widget);
  }
  row->addStretch(1);
  return row;
}

// A row too wide for a laptop screen with Linux fonts, broken into lines one
// above the other; the controls keep their order.
inline QVBoxLayout* wrapped_row(std::initializer_list<std::initializer_list<QWidget*>> lines) {
  auto* block = new QVBoxLayout();
  block->setContentsMargins(0, 0, 0, 0);
  for (const auto& line : lines) {
    block->addLayout(row_of(line));
  }
  return block;
}

}  // namespace tarkvel
