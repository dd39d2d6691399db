// Where a restored window goes: the rule that keeps a saved rectangle on the
// screens present now, as plain functions over rectangles.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <nlohmann/json.hpp>
#include <optional>

namespace tarkvel {

// A rectangle stays when this much of it shows on some screen's available area.
inline constexpr int WINDOW_MIN_VISIBLE_WIDTH = 160;
inline constexpr int WINDOW_MIN_VISIBLE_HEIGHT = 120;
// Its top strip (the title bar) must also show over WINDOW_MIN_VISIBLE_WIDTH
// of some screen, so the window can still be dragged.
inline constexpr int WINDOW_TITLE_STRIP_HEIGHT = 32;
// A window centred on the primary screen is at least this large, within that screen.
inline constexpr int WINDOW_RECENTRED_MIN_WIDTH = 720;
inline constexpr int WINDOW_RECENTRED_MIN_HEIGHT = 420;

// The rectangle unchanged when it is null or empty, or when enough of it and
// of its title strip shows on the `available` areas (in screen order);
// otherwise centred on `primary_available` at its own size clamped between
// the re-centred minimum and that area; unchanged when there is no primary screen.
QRect normalize_window_rect(const QRect& rect, const QList<QRect>& available,
                            const std::optional<QRect>& primary_available);

// A saved rectangle at its place, no wider and no higher than the largest of
// the `available` areas (by pixel count, the first of equal ones); unchanged
// without any. A window larger than every screen only costs memory, and a
// large enough one asks for a buffer that cannot be allocated.
QRect within_largest_screen(const QRect& rect, const QList<QRect>& available);

// Qt's saved geometry (QWidget::saveGeometry) with each rectangle in it reduced
// as within_largest_screen does, for restoreGeometry, which bounds no size:
// a saved size far beyond the screen crashes the first paint. Every version
// restoreGeometry takes is reduced; bytes it takes but that end inside the
// layout come back empty, and bytes of any other form as they are (both are
// refused by restoreGeometry).
QByteArray saved_geometry_within_largest_screen(const QByteArray& saved, const QList<QRect>& available);

// The saved `window_rect` object: its members x, y, width and height as whole
// numbers (true and false count as 1 and 0). Nothing when it is no object, a
// member is missing or does not convert to a 32-bit integer, the width or
// height is 0 or less, or an edge lies at or beyond the ends of 32 bits.
std::optional<QRect> window_rect_from_json(const nlohmann::ordered_json& value);

// The saved `window_geometry`: Qt's geometry bytes from a base64 text of
// ASCII characters. Nothing for anything else, for bytes Qt cannot restore or
// for bytes that end inside Qt's layout.
std::optional<QByteArray> window_geometry_from_json(const nlohmann::ordered_json& value);

// Saved splitter sizes: a list with one size per pane, each a whole number from
// 0 to the largest widget size. Nothing for anything else.
std::optional<QList<int>> splitter_sizes_from_json(const nlohmann::ordered_json& value, int pane_count);

}  // namespace tarkvel
