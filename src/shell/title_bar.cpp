/*
 * Stands in for the window frame: shows the icon, the title and three buttons, and turns mouse
 * actions on the bar into moves and maximising of the window it sits in. A left press only records
 * its position; the first move past the drag distance hands the window to the system, or outside
 * Windows starts a manual move where that is refused. Colours come from one table keyed by theme
 * name, through a style sheet that finds the parts by object name.
 */
#include "shell/title_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace tarkvel {

// The "classic" entry must stay first: theme_colors() falls back to the front entry, not to a key.
const std::vector<std::pair<QString, TitleBarColors>> TitleBar::THEME_STYLES = {
    {QStringLiteral("classic"),
     {QStringLiteral("#f0f0f0"), QStringLiteral("#c0c0c0"), QStringLiteral("#333333"),
      QStringLiteral("#555555"), QStringLiteral("rgba(0,0,0,0.08)"), QStringLiteral("#111111")}},
    {QStringLiteral("light"),
     {QStringLiteral("#ffffff"), QStringLiteral("#dde2ea"), QStringLiteral("#4a5a72"),
      QStringLiteral("#6b7a99"), QStringLiteral("#eef1f6"), QStringLiteral("#1a2332")}},
    {QStringLiteral("dark"),
     {QStringLiteral("#080c0f"), QStringLiteral("#1a2a35"), QStringLiteral("#5a7a8a"),
      QStringLiteral("#5a7a8a"), QStringLiteral("rgba(255,255,255,0.06)"), QStringLiteral("#c8dce8")}},
};

const TitleBarColors& TitleBar::theme_colors(const QString& theme) {
  for (const auto& [key, colors] : THEME_STYLES) {
    if (key == theme) {
      return colors;
    }
  }
  return THEME_STYLES.front().second;
}

QString TitleBar::style_sheet_for(const QString& theme) {
  const TitleBarColors& c = theme_colors(theme);
  // The names after # must match the objectName of each widget. %7 repeats btn_color for the close
  // button, whose hover colours are the same in each theme. The multi-argument arg() fills the
  // places in one pass.
  return QStringLiteral(
             "#TitleBar { background: %1; border-bottom: 1px solid %2; }\n"
             "#win_title, #win_icon { background: transparent; color: %3; }\n"
             "#win_min, #win_max { background: transparent; border: none; color: %4; }\n"
             "#win_min:hover, #win_max:hover { background: %5; color: %6; }\n"
             "#win_close { background: transparent; border: none; color: %7; }\n"
             "#win_close:hover { background: #c42b1c; color: white; }\n")
      .arg(c.bg, c.border, c.title_color, c.btn_color, c.btn_hover_bg, c.btn_hover_color, c.btn_color);
}

TitleBar::TitleBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TitleBar"));
  // A plain QWidget paints its style-sheet background only with this set.
  setAttribute(Qt::WA_StyledBackground, true);
  setFixedHeight(32);
  // Taken once, here: the parent must already be inside its final window, while the other two
  // buttons look up window() at each click. The QPointer turns null if the target is destroyed.
  _close_target = parent != nullptr ? parent->window() : this;

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 0, 0, 0);
  layout->setSpacing(0);

  _icon_label = new QLabel(this);
  _icon_label->setObjectName(QStringLiteral("win_icon"));
  _icon_label->setFixedSize(16, 16);
  // Presses on the icon and the title pass through to the bar, so a drag may start there too.
  _icon_label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  _title_label = new QLabel(this);
  _title_label->setObjectName(QStringLiteral("win_title"));
  _title_label->setAttribute(Qt::WA_TransparentForMouseEvents, true);

  _btn_min = new QPushButton(QStringLiteral("\u2500"), this);
  _btn_min->setObjectName(QStringLiteral("win_min"));
  _btn_min->setToolTip(QStringLiteral("Свернуть окно."));
  _btn_max = new QPushButton(QStringLiteral("\u25A1"), this);
  _btn_max->setObjectName(QStringLiteral("win_max"));
  _btn_max->setToolTip(QStringLiteral("Развернуть или восстановить окно."));
  _btn_close = new QPushButton(QStringLiteral("\u2715"), this);
  _btn_close->setObjectName(QStringLiteral("win_close"));
  _btn_close->setToolTip(QStringLiteral("Закрыть окно."));

  layout->addWidget(_icon_label);
  layout->addSpacing(8);
  layout->addWidget(_title_label);
  layout->addStretch(1);
  for (QPushButton* button : {_btn_min, _btn_max, _btn_close}) {
    button->setFixedSize(44, 32);
    button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(button);
  }

  connect(_btn_min, &QPushButton::clicked, this, [this] { window()->showMinimized(); });
  connect(_btn_max, &QPushButton::clicked, this, [this] { _toggle_maximized(); });
  connect(_btn_close, &QPushButton::clicked, this, [this] {
    if (_close_target) {
      _close_target->close();
    }
  });
  set_theme(QStringLiteral("classic"));
  sync_window_buttons();
}

void TitleBar::set_title(const QString& text) {
  _title_label->setText(text);
}

void TitleBar::set_icon(const QIcon& icon) {
  _icon_label->setPixmap(icon.pixmap(16, 16));
}

void TitleBar::set_theme(const QString& theme) {
  setStyleSheet(style_sheet_for(theme));
}

// Nothing in this class watches the window's state, so a change made elsewhere needs a call to
// this method afterwards.
void TitleBar::sync_window_buttons() {
  if (window()->isMaximized()) {
    _btn_max->setText(QStringLiteral("\u2750"));
    _btn_max->setToolTip(QStringLiteral("Восстановить размер окна."));
  } else {
    _btn_max->setText(QStringLiteral("\u25A1"));
    _btn_max->setToolTip(QStringLiteral("Развернуть окно."));
  }
}

void TitleBar::_toggle_maximized() {
  QWidget* win = window();
  if (win->isMaximized()) {
    win->showNormal();
  } else {
    win->showMaximized();
  }
  sync_window_buttons();
}

void TitleBar::_begin_system_move() {
  QWidget* win = window();
  // The handle is null until the window has a native window; that case goes to the fallback below
  // as well.
  if (QWindow* handle = win->windowHandle()) {
    if (handle->startSystemMove()) {
      return;
    }
  }
#ifdef Q_OS_WIN
  const auto hwnd = reinterpret_cast<HWND>(win->winId());
  // Qt holds the mouse since the press; it must let go before Windows can run the move as a drag
  // by the caption.
  ReleaseCapture();
  SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
#else
  // No window manager move: follow the mouse until the button is released.
  _manual_move = ManualMove{win->pos(), _move_cursor_pos};
#endif
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    _press_global_pos = event->globalPos();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
  if (_manual_move && (event->buttons() & Qt::LeftButton)) {
    // Window at (100,100), cursor from (500,110) to (530,90): the window goes to (130,80).
    // Measuring from the start keeps errors from adding up.
    window()->move(_manual_move->window_origin + event->globalPos() - _manual_move->cursor_origin);
    event->accept();
    return;
  }
  if ((event->buttons() & Qt::LeftButton) && _press_global_pos) {
    // Sum of both axes: 6 across and 4 down make 10, enough when the start distance is 10.
    const int distance = (event->globalPos() - *_press_global_pos).manhattanLength();
    if (distance >= QApplication::startDragDistance()) {
      // Stored before _begin_system_move(), which copies it as the manual move's origin. The press
      // is cleared so that later moves do not start a second drag.
      _move_cursor_pos = event->globalPos();
      _press_global_pos.reset();
      _begin_system_move();
      event->accept();
      return;
    }
  }
  QWidget::mouseMoveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event) {
  _press_global_pos.reset();
  _manual_move.reset();
  QWidget::mouseReleaseEvent(event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Without a recorded press, moving on with the button held cannot drag the window just
    // resized.
    _press_global_pos.reset();
    _manual_move.reset();
    _toggle_maximized();
    event->accept();
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

}  // namespace tarkvel
