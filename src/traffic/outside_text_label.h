// A label for text that comes from outside the program (PGN and DBC names,
// file paths, font names): it breaks its lines between words and, where a
// word is wider than the room, inside the word, so no such text ever raises
// the least width of the window around it.
#pragma once

#include <QLabel>

namespace tarkvel {

class OutsideTextLabel : public QLabel {
 public:
  explicit OutsideTextLabel(const QString& text = QString(), QWidget* parent = nullptr);

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Whether every word fits in `width`, so the label's own word wrap shows
  // the text whole (and keeps it selectable).
  bool words_fit(int width) const;
  // The height of the text broken anywhere into lines of `text_width`.
  int broken_height(int text_width) const;
};

}  // namespace tarkvel
