// Rows of buttons that stand side by side in one line where the width allows
// it, and one above the other where it does not: a line less above or below
// a table is a line more of it, and the narrowest width stays that of the
// widest row.
#pragma once

#include <QWidget>

class QBoxLayout;
class QHBoxLayout;

namespace tarkvel {

class ButtonRows : public QWidget {
 public:
  explicit ButtonRows(QWidget* parent = nullptr);

  // A row of its own: the buttons are added to it, left to right.
  QHBoxLayout* add_row();

  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Whether `width` holds every row at its liked width in one line.
  bool one_line_at(int width) const;
  // The height of the rows side by side, or one above the other.
  int height_of(bool one_line) const;
  void arrange(int width);

  QBoxLayout* layout_;
  QList<QHBoxLayout*> rows_;
};

}  // namespace tarkvel
