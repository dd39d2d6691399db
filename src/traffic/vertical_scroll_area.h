// A scroll area for a panel that may be taller or wider than the room it
// gets: it scrolls only while the room is smaller than the contents, and it
// never hands the contents' least width up, so nothing inside it can widen
// the window. Combo and spin boxes inside take the mouse wheel only when they
// have the focus; otherwise the wheel scrolls the panel.
#pragma once

#include <QScrollArea>
#include <utility>

namespace tarkvel {

class VerticalScrollArea : public QScrollArea {
 public:
  // Takes `contents` as its widget.
  explicit VerticalScrollArea(QWidget* contents);

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int bar_width() const;

  std::pair<QSize, QSize> contents_hints_;
};

}  // namespace tarkvel
