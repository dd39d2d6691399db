#include "mainwindow/settings/window_geometry.h"

#include <QDataStream>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "app/config_values.h"

namespace tarkvel {

namespace {

// Width and height of the overlap of two rectangles, 0 when they do not meet;
// in 64 bits, so no edge can overflow.
struct Overlap {
  int64_t width = 0;
  int64_t height = 0;
};

Overlap overlap_of(const QRect& a, int64_t x, int64_t y, int64_t width, int64_t height) {
  const int64_t left = std::max<int64_t>(a.x(), x);
  const int64_t top = std::max<int64_t>(a.y(), y);
  const int64_t right = std::min<int64_t>(int64_t{a.x()} + a.width(), x + width);
  const int64_t bottom = std::min<int64_t>(int64_t{a.y()} + a.height(), y + height);
  if (right <= left || bottom <= top) {
    return {};
  }
  return {right - left, bottom - top};
}

bool shows_enough(const QRect& rect, const QList<QRect>& available) {
  bool body = false;
  bool title = false;
  const int64_t strip_height = std::min(rect.height(), WINDOW_TITLE_STRIP_HEIGHT);
  for (const QRect& area : available) {
    const Overlap o = overlap_of(area, rect.x(), rect.y(), rect.width(), rect.height());
    body = body || (o.width >= WINDOW_MIN_VISIBLE_WIDTH && o.height >= WINDOW_MIN_VISIBLE_HEIGHT);
    const Overlap strip = overlap_of(area, rect.x(), rect.y(), rect.width(), strip_height);
    title = title || (strip.width >= WINDOW_MIN_VISIBLE_WIDTH && strip.height >= strip_height);
  }
  return body && title;
}

}  // namespace

QRect normalize_window_rect(const QRect& rect, const QList<QRect>& available,
                            const std::optional<QRect>& primary_available) {
  // Without a primary screen of some size there is nowhere better to go.
  if (rect.isNull() || rect.isEmpty() || shows_enough(rect, available) || !primary_available ||
      primary_available->isEmpty()) {
    return rect;
  }
  const QRect& a = *primary_available;
  const int width = std::min(a.width(), std::max(rect.width(), WINDOW_RECENTRED_MIN_WIDTH));
  const int height = std::min(a.height(), std::max(rect.height(), WINDOW_RECENTRED_MIN_HEIGHT));
  const int x = a.x() + std::max(0, (a.width() - width) / 2);
  const int y = a.y() + std::max(0, (a.height() - height) / 2);
  return QRect(x, y, width, height);
}

namespace {

// The largest of the areas by pixel count (the first of equal ones); none
// without a non-empty one.
const QRect* largest_area(const QList<QRect>& available) {
  const QRect* largest = nullptr;
  for (const QRect& area : available) {
    if (!area.isEmpty() && (largest == nullptr || int64_t{area.width()} * area.height() >
                                                      int64_t{largest->width()} * largest->height())) {
      largest = &area;
    }
  }
  return largest;
}

// A rectangle of any edges (as read from outside) no larger than `largest`, at
// its place; empty and inverted ones as they are. Its right and bottom edges
// only move inwards, so none can overflow.
QRect reduced_to(const QRect& rect, const QRect& largest) {
  // In 64 bits: QRect::width() overflows for edges at the ends of 32 bits.
  const int64_t width = int64_t{rect.right()} - rect.left() + 1;
  const int64_t height = int64_t{rect.bottom()} - rect.top() + 1;
  if (width <= 0 || height <= 0) {
    return rect;
  }
  return QRect(rect.left(), rect.top(), static_cast<int>(std::min<int64_t>(width, largest.width())),
               static_cast<int>(std::min<int64_t>(height, largest.height())));
}

}  // namespace

QRect within_largest_screen(const QRect& rect, const QList<QRect>& available) {
  const QRect* largest = largest_area(available);
  return largest == nullptr ? rect : reduced_to(rect, *largest);
}

namespace {

// The layout QWidget::saveGeometry writes, as restoreGeometry reads it: every
// version it takes (0 to 3; 0 and 1 share one layout).
struct QtGeometry {
  quint32 magic = 0;
  quint16 major = 0;
  quint16 minor = 0;
  QRect frame;
  QRect normal;
  qint32 screen = 0;
  quint8 maximized = 0;
  quint8 full_screen = 0;
  qint32 screen_width = 0;
  QRect geometry;
  qint64 end = 0;  // where the layout ends in the bytes
};

constexpr quint32 QT_GEOMETRY_MAGIC = 0x1D9D0CB;
constexpr quint16 QT_GEOMETRY_LAST_MAJOR = 3;

bool qt_takes_header(const QByteArray& saved) {
  QDataStream in(saved);
  in.setVersion(QDataStream::Qt_4_0);
  quint32 magic = 0;
  quint16 major = 0;
  in >> magic >> major;
  return in.status() == QDataStream::Ok && magic == QT_GEOMETRY_MAGIC && major <= QT_GEOMETRY_LAST_MAJOR;
}

// Nothing for bytes restoreGeometry refuses or that end inside the layout
// (Qt reads the missing fields as zeros and would still apply them).
std::optional<QtGeometry> read_qt_geometry(const QByteArray& saved) {
  if (!qt_takes_header(saved)) {
    return std::nullopt;
  }
  QDataStream in(saved);
  in.setVersion(QDataStream::Qt_4_0);
  QtGeometry g;
  in >> g.magic >> g.major >> g.minor >> g.frame >> g.normal >> g.screen >> g.maximized >> g.full_screen;
  if (g.major > 1) {
    in >> g.screen_width;
  }
  if (g.major > 2) {
    in >> g.geometry;
  }
  if (in.status() != QDataStream::Ok) {
    return std::nullopt;
  }
  g.end = in.device()->pos();
  return g;
}

}  // namespace

QByteArray saved_geometry_within_largest_screen(const QByteArray& saved, const QList<QRect>& available) {
  const QRect* largest = largest_area(available);
  if (largest == nullptr) {
    return saved;
  }
  const std::optional<QtGeometry> g = read_qt_geometry(saved);
  if (!g) {
    return qt_takes_header(saved) ? QByteArray() : saved;
  }
  QByteArray out;
  QDataStream stream(&out, QIODevice::WriteOnly);
  stream.setVersion(QDataStream::Qt_4_0);
  stream << g->magic << g->major << g->minor << reduced_to(g->frame, *largest)
         << reduced_to(g->normal, *largest) << g->screen << g->maximized << g->full_screen;
  if (g->major > 1) {
    stream << g->screen_width;
  }
  if (g->major > 2) {
    stream << reduced_to(g->geometry, *largest);
  }
  return out + saved.mid(static_cast<int>(g->end));
}

std::optional<QByteArray> window_geometry_from_json(const nlohmann::ordered_json& value) {
  if (!value.is_string() || !config_value_non_empty(value)) {
    return std::nullopt;
  }
  const QString text = QString::fromStdString(value.get<std::string>());
  for (const QChar c : text) {
    if (c.unicode() >= 0x80) {
      return std::nullopt;
    }
  }
  const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
  // Qt checks the bytes only as it restores them: a widget never shown tries.
  QWidget probe;
  if (bytes.isEmpty() || !read_qt_geometry(bytes) || !probe.restoreGeometry(bytes)) {
    return std::nullopt;
  }
  return bytes;
}

std::optional<QRect> window_rect_from_json(const nlohmann::ordered_json& value) {
  if (!value.is_object()) {
    return std::nullopt;
  }
  int member[4] = {};
  const char* names[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    const nlohmann::ordered_json* entry = config_lookup(value, names[i]);
    const std::optional<int> number = entry == nullptr ? std::nullopt
                                                       : config_int(*entry, std::numeric_limits<int>::min(),
                                                                    std::numeric_limits<int>::max(),
                                                                    /*booleans=*/true);
    if (!number) {
      return std::nullopt;
    }
    member[i] = *number;
  }
  const auto [x, y, width, height] = member;
  if (width <= 0 || height <= 0) {
    return std::nullopt;
  }
  // QRect computes its right and bottom edges as x + width - 1 and tests
  // emptiness with x - 1, all in ints.
  constexpr int64_t kMax = std::numeric_limits<int>::max();
  constexpr int64_t kMin = std::numeric_limits<int>::min();
  if (int64_t{x} + width > kMax || int64_t{y} + height > kMax || int64_t{x} - 1 < kMin ||
      int64_t{y} - 1 < kMin) {
    return std::nullopt;
  }
  return QRect(x, y, width, height);
}

std::optional<QList<int>> splitter_sizes_from_json(const nlohmann::ordered_json& value, int pane_count) {
  std::optional<QList<int>> sizes = config_int_list(value, 0, QWIDGETSIZE_MAX, /*booleans=*/true);
  if (!sizes || sizes->isEmpty() || sizes->size() != pane_count) {
    return std::nullopt;
  }
  return sizes;
}

}  // namespace tarkvel
