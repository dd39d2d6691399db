// A scroll area for a panel that may be taller than the room it gets: it
// scrolls only while the room is lower than the contents, and up and down
// only, so it never gives them less than their minimum width. A panel whose
// minimum width is fixed by its own layout may also scroll sideways, only
// while the room is narrower than it.
#pragma once

#include <QScrollArea>
#include <utility>

namespace tarkvel {

class VerticalScrollArea : public QScrollArea {
 public:
  enum class Sideways { Never, WhenNarrower };

  // Takes `contents` as its widget.
  explicit VerticalScrollArea(QWidget* contents, Sideways sideways = Sideways::Never);

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int bar_width() const;

  Sideways sideways_;
  std::pair<QSize, QSize> contents_hints_;
};

}  // namespace tarkvel
