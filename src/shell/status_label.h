// The window's status line: a label whose non-empty text shows in blue.
#pragma once

#include <QLabel>
#include <QString>

namespace tarkvel {

class StatusLabel : public QLabel {
  Q_OBJECT

 public:
  explicit StatusLabel(const QString& text = QString(), QWidget* parent = nullptr);

  // Hides QLabel::setText: callers hold a StatusLabel, so the colour always
  // follows the text.
  void setText(const QString& text);
};

}  // namespace tarkvel
