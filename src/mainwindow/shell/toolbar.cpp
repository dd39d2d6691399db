// The toolbar below the title bar and the collapsible left panel.
#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "mainwindow/main_window.h"

namespace tarkvel {

namespace {

// Starting from array() makes an empty list come out as [] and not as null.
nlohmann::ordered_json sizes_json(const QList<int>& sizes) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (int size : sizes) {
    out.push_back(size);
  }
  return out;
}

}  // namespace

// Builds the bar once its width memory and action list are emptied, so both describe this bar's
// buttons alone. Separators, the label and the combo box stay out of _top_toolbar_actions;
// _normalize_top_toolbar_layout sizes the last two by their own rules.
void MainWindow::_init_top_toolbar() {
  _top_toolbar = new QToolBar(QStringLiteral("Меню"), this);
  _top_toolbar->setMovable(false);
  _top_toolbar->setFloatable(false);
  _top_toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  _top_toolbar_button_widths.clear();
  _top_toolbar_actions.clear();
  addToolBar(Qt::TopToolBarArea, _top_toolbar);

  // The lambda between signal and slot drops the checked flag that triggered carries, so plain
  // slots without parameters fit. The action is returned because the panel toggle must be kept:
  // its text changes later.
  auto add_action = [this](const QString& text, const QString& tooltip, void (MainWindow::*slot)()) {
    auto* action = new QAction(text, this);
    action->setToolTip(tooltip);
    connect(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    _top_toolbar->addAction(action);
    _top_toolbar_actions.push_back(action);
    return action;
  };
  add_action(QStringLiteral("Справка"), QStringLiteral("Краткий FAQ по работе программы."),
             &MainWindow::_show_help_dialog);
  add_action(QStringLiteral("Схема подключения Bridge"),
             QStringLiteral("Показать схему подключения: диагностическое оборудование -> Moxtrel -> ECU."),
             &MainWindow::_show_bridge_wiring_dialog);
  add_action(QStringLiteral("О программе"), QStringLiteral("Информация о версии программы."),
             &MainWindow::_show_about_dialog);
  _top_toolbar->addSeparator();
  left_panel_toggle_action = add_action(QStringLiteral("◀ Панель"),
                                        QStringLiteral("Свернуть левую панель и развернуть окно трафика."),
                                        &MainWindow::_toggle_left_panel);
  _top_toolbar->addSeparator();

  theme_label = new QLabel(QStringLiteral("  Тема: "));
  theme_label->setStyleSheet(QStringLiteral("color: #888;"));
  _top_toolbar->addWidget(theme_label);

  theme_combo = new QComboBox();
  theme_combo->addItem(QStringLiteral("Классическая"), QStringLiteral("classic"));
  theme_combo->addItem(QStringLiteral("Светлая"), QStringLiteral("light"));
  theme_combo->addItem(QStringLiteral("Тёмная"), QStringLiteral("dark"));
  theme_combo->setToolTip(QStringLiteral("Переключение между классической, светлой и тёмной темой."));
  theme_combo->setFixedWidth(140);
  theme_combo->setFocusPolicy(Qt::NoFocus);
  // Connected after the items are added: the first addItem moves the current index from -1 to 0,
  // and with the connection in place that would run _on_theme_changed and write the configuration
  // during construction.
  connect(theme_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this] { _on_theme_changed(); });
  _top_toolbar->addWidget(theme_combo);

  QTimer::singleShot(0, this, [this] { _normalize_top_toolbar_layout(); });
}

// Pins each button to the widest size hint seen so far for its text, so the bar does not shift
// when a theme or font changes. It runs after the bar is built, after a theme change and after the
// toggle's text changes, each time from a zero-delay timer, once the calling code has returned.
void MainWindow::_normalize_top_toolbar_layout() {
  if (_top_toolbar == nullptr) {
    return;
  }
  for (QAction* action : _top_toolbar_actions) {
    QWidget* button = _top_toolbar->widgetForAction(action);
    if (button == nullptr) {
      continue;
    }
    int& remembered = _top_toolbar_button_widths[action->text()];
    // A text not seen before starts at 0. Hints of 80, 90 and then 85 give widths of 80, 90 and
    // 90: a width grows but does not shrink. The two texts of the panel toggle have separate
    // entries.
    remembered = std::max(remembered, button->sizeHint().width());
    button->setMinimumWidth(remembered);
    button->setMaximumWidth(remembered);
  }
  if (theme_label != nullptr) {
    theme_label->setFixedWidth(theme_label->fontMetrics().horizontalAdvance(QStringLiteral("  Тема: ")) + 8);
  }
  if (theme_combo != nullptr) {
    // 140 pixels, unless a large font needs more for "Классическая".
    theme_combo->setFixedWidth(std::max(140, theme_combo->minimumSizeHint().width()));
  }
}

void MainWindow::_update_left_panel_toggle_action() {
  if (left_panel_toggle_action == nullptr) {
    return;
  }
  if (_left_panel_collapsed) {
    left_panel_toggle_action->setText(QStringLiteral("▶ Панель"));
    left_panel_toggle_action->setToolTip(QStringLiteral("Показать левую панель управления."));
  } else {
    left_panel_toggle_action->setText(QStringLiteral("◀ Панель"));
    left_panel_toggle_action->setToolTip(QStringLiteral("Свернуть левую панель и развернуть окно трафика."));
  }
  QTimer::singleShot(0, this, [this] { _normalize_top_toolbar_layout(); });
}

// Collapses or reopens the left pane by setting the splitter sizes, then brings the flag and the
// toggle's text in line. With save false, or without a settings path, the configuration is left
// alone.
void MainWindow::_set_left_panel_collapsed(bool collapsed, bool save) {
  if (main_splitter == nullptr) {
    return;
  }
  QList<int> sizes = main_splitter->sizes();
  if (sizes.size() < 2) {
    sizes = {320, 400};
  }
  if (collapsed) {
    // Collapsing a panel that is already shut must not replace the remembered widths with a zero.
    if (sizes[0] > 0) {
      _left_panel_last_sizes = sizes;
    }
    int total = 0;
    for (int size : sizes) {
      total += size;
    }
    // The right pane takes the whole width: {320, 680} becomes {0, 1000}. The floor of 1 keeps its
    // size above zero when the sizes add up to nothing.
    main_splitter->setSizes({0, std::max(1, total)});
    _left_panel_collapsed = true;
  } else {
    QList<int> target = _left_panel_last_sizes;
    // Without usable remembered widths the window's width is split one to two: 1200 gives {400,
    // 800}. At 600 the left minimum applies and gives {280, 400}; the splitter scales a sum that
    // does not fit.
    if (target.size() < 2 || target[0] <= 0) {
      const int total = std::max(600, width());
      target = {std::max(280, total / 3), std::max(320, total * 2 / 3)};
    }
    main_splitter->setSizes(target);
    _left_panel_collapsed = false;
  }
  _update_left_panel_toggle_action();
  if (save && !config_path.isEmpty()) {
    config["left_panel_collapsed"] = _left_panel_collapsed;
    config["left_panel_last_sizes"] = sizes_json(_left_panel_last_sizes);
    // Written only while the panel is open, so the zero of a collapsed panel does not end up in
    // splitter_sizes. The widths are read back because the splitter may have adjusted the ones
    // requested.
    if (!_left_panel_collapsed) {
      config["splitter_sizes"] = sizes_json(main_splitter->sizes());
    }
    _write_config();
  }
}

void MainWindow::_toggle_left_panel() {
  _set_left_panel_collapsed(!_left_panel_collapsed, true);
}

// Follows the splitter's present widths. A left width of 0 counts as collapsed and leaves the
// remembered widths alone, so reopening returns to the last visible layout. Nothing is saved here.
void MainWindow::_on_main_splitter_moved() {
  if (main_splitter == nullptr) {
    return;
  }
  const QList<int> sizes = main_splitter->sizes();
  if (sizes.size() < 2) {
    return;
  }
  const bool collapsed = sizes[0] == 0;
  if (!collapsed && sizes[0] > 0) {
    _left_panel_last_sizes = sizes;
  }
  if (collapsed != _left_panel_collapsed) {
    _left_panel_collapsed = collapsed;
    _update_left_panel_toggle_action();
  }
}

}  // namespace tarkvel
