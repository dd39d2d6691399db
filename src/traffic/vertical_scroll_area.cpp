#include "traffic/vertical_scroll_area.h"

#include <QEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace tarkvel {

VerticalScrollArea::VerticalScrollArea(QWidget* contents, Sideways sideways) : sideways_(sideways) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(sideways == Sideways::Never ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSizePolicy(contents->sizePolicy());
  // setWidget makes this area the contents' event filter: a change of the
  // contents' minimum width (fonts, style sheets) reaches the layouts around.
  setWidget(contents);
}

int VerticalScrollArea::bar_width() const {
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
  return std::max(extent, verticalScrollBar()->sizeHint().width());
}

QSize VerticalScrollArea::minimumSizeHint() const {
  const QSize own = QScrollArea::minimumSizeHint();
  const QWidget* contents = widget();
  if (contents == nullptr || sideways_ == Sideways::WhenNarrower) {
    return own;
  }
  const QMargins frame = contentsMargins();
  const int contents_min = contents->minimumSizeHint().expandedTo(contents->minimumSize()).width();
  // Room for the bar, which appears whenever the height is short.
  return QSize(contents_min + bar_width() + frame.left() + frame.right(), own.height());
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
