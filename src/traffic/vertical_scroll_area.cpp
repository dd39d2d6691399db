#include "traffic/vertical_scroll_area.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>

namespace tarkvel {

VerticalScrollArea::VerticalScrollArea(QWidget* contents) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSizePolicy(contents->sizePolicy());
  // setWidget makes this area the contents' event filter: a change of the
  // contents' hints (fonts, style sheets) reaches the layouts around.
  setWidget(contents);
  // A box under a page being scrolled would otherwise catch the wheel and
  // change a setting the user never meant to touch.
  QList<QWidget*> boxes;
  for (QComboBox* combo : contents->findChildren<QComboBox*>()) {
    boxes << combo;
  }
  for (QAbstractSpinBox* spin : contents->findChildren<QAbstractSpinBox*>()) {
    boxes << spin;
  }
  for (QWidget* box : boxes) {
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(this);
  }
}

int VerticalScrollArea::bar_width() const {
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
  return std::max(extent, verticalScrollBar()->sizeHint().width());
}

QSize VerticalScrollArea::minimumSizeHint() const {
  // The area's own least size: the contents scroll when they are wider.
  return QScrollArea::minimumSizeHint();
}

QSize VerticalScrollArea::sizeHint() const {
  const QWidget* contents = widget();
  if (contents == nullptr) {
    return QScrollArea::sizeHint();
  }
  const QMargins frame = contentsMargins();
  const QSize hint = contents->sizeHint().expandedTo(contents->minimumSizeHint());
  return QSize(hint.width() + bar_width() + frame.left() + frame.right(),
               hint.height() + frame.top() + frame.bottom());
}

bool VerticalScrollArea::eventFilter(QObject* watched, QEvent* event) {
  // The area also watches its own scroll bars: only the boxes are meant here.
  if (event->type() == QEvent::Wheel &&
      (qobject_cast<QComboBox*>(watched) != nullptr || qobject_cast<QAbstractSpinBox*>(watched) != nullptr) &&
      !static_cast<QWidget*>(watched)->hasFocus()) {
    // The page scrolls as if the wheel were over its background.
    wheelEvent(static_cast<QWheelEvent*>(event));
    return true;
  }
  // Only a change of the hints is news to the layouts around: every notice
  // makes a splitter above share its sizes out again.
  if (watched == widget() && event->type() == QEvent::LayoutRequest) {
    const std::pair<QSize, QSize> hints{widget()->minimumSizeHint(), widget()->sizeHint()};
    if (hints != contents_hints_) {
      contents_hints_ = hints;
      updateGeometry();
    }
  }
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace tarkvel
