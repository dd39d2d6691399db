// The custom title bar of the frameless main window: icon, title and the
// minimise, maximise/restore and close buttons; dragging it moves the window
// and a double click maximises or restores it.
#pragma once

#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;

namespace tarkvel {

struct TitleBarColors {
  QString bg;
  QString border;
  QString title_color;
  QString btn_color;
  QString btn_hover_bg;
  QString btn_hover_color;
};

// Кастомная шапка frameless-окна.
class TitleBar : public QWidget {
  Q_OBJECT

 public:
  // Entries in the order classic, light, dark.
  static const std::vector<std::pair<QString, TitleBarColors>> THEME_STYLES;
  // The entry of `theme`; a key not in the table gives the "classic" entry.
  static const TitleBarColors& theme_colors(const QString& theme);
  // The bar's style sheet in the colours of `theme`.
  static QString style_sheet_for(const QString& theme);

  explicit TitleBar(QWidget* parent = nullptr);

  void set_title(const QString& text);
  void set_icon(const QIcon& icon);
  void set_theme(const QString& theme);
  void _toggle_maximized();
  void sync_window_buttons();
  // Hands the drag to the window system; where it refuses (no window
  // manager support), the bar moves the window itself until the release.
  void _begin_system_move();

  // The press that may become a drag; set by a left press, cleared when a
  // move starts, on every release and on a left double click.
  std::optional<QPoint> _press_global_pos;
  QLabel* _icon_label = nullptr;
  QLabel* _title_label = nullptr;
  QPushButton* _btn_min = nullptr;
  QPushButton* _btn_max = nullptr;
  QPushButton* _btn_close = nullptr;

  // The move the bar does by hand: the window's position and the cursor's
  // when it began.
  struct ManualMove {
    QPoint window_origin;
    QPoint cursor_origin;
  };
  std::optional<ManualMove> _manual_move;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QPointer<QWidget> _close_target;
  QPoint _move_cursor_pos;  // the cursor of the move that started the drag
};

}  // namespace tarkvel
