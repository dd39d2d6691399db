#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_icon.h"
#include "app/constants.h"
#include "mainwindow/main_window.h"
#include "traffic/font_widths.h"
#include "traffic/traffic_window.h"
#include "traffic/vertical_scroll_area.h"

namespace tarkvel {

namespace {

// The traffic group keeps its own minimum width of 280, which is all the main
// splitter would leave it; its holder asks for what the group's controls
// need, so a drag of the handle never cuts them.
class TrafficPanelHolder : public QWidget {
 public:
  explicit TrafficPanelHolder(QWidget* group) : group_(group) {}
  QSize minimumSizeHint() const override {
    const QSize own = QWidget::minimumSizeHint();
    if (layout() == nullptr || group_->layout() == nullptr) {
      return own;
    }
    const QMargins margins = layout()->contentsMargins();
    const int need = margins.left() + margins.right() + group_->layout()->totalMinimumSize().width();
    return QSize(std::max(own.width(), need), own.height());
  }

 private:
  QWidget* group_;
};

}  // namespace

void MainWindow::_init_frame() {
  _native_snap_styles_applied = false;
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);
  const std::optional<QIcon> app_icon = load_app_icon(_get_app_base_dir());
  if (app_icon) {
    setWindowIcon(*app_icon);
  }
  setWindowTitle(QStringLiteral("Tarkvel v") + APP_VERSION);
  resize(720, 420);
  _init_title_bar(app_icon);
  _left_panel_collapsed = false;
  _left_panel_last_sizes = {320, 400};
  _init_top_toolbar();
}

MainWindow::LeftColumn MainWindow::_build_left_column() {
  auto* central = new QWidget();
  setCentralWidget(central);
  LeftColumn column;
  column.main_layout = new QHBoxLayout(central);
  column.left_widget = new QWidget();
  column.left_layout = new QVBoxLayout(column.left_widget);
  auto* info = new QLabel(QStringLiteral("Интерфейс J2534 (Windows)."));
  info->setWordWrap(true);
  column.left_layout->addWidget(info);
  return column;
}

QGroupBox* MainWindow::_build_traffic_group() {
  auto* traffic_group = new QGroupBox(QStringLiteral("Трафик CAN"));
  auto* traffic_layout = new QVBoxLayout(traffic_group);
  traffic_window = new TrafficWindow(traffic_group);
  traffic_window->set_traffic_enabled(false);
  traffic_window->set_connection_active(false);
  // Before the settings are applied: a stored DBC file is refused at start-up too.
  connect(traffic_window, &TrafficWindow::dbcFileRefused, this,
          [this](const QString& text) { _log_event(text); });
  traffic_layout->addWidget(traffic_window);
  // Inside the group the window needs no margins of its own.
  traffic_window->layout()->setContentsMargins(0, 0, 0, 0);
  traffic_group->setMinimumWidth(280);
  traffic_group->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  return traffic_group;
}

MainWindow::MessagesPages MainWindow::_build_messages_group() {
  MessagesPages pages;
  pages.io_group = new QGroupBox(QStringLiteral("Сообщения J2534"));
  pages.io_layout = new QVBoxLayout(pages.io_group);
  pages.io_tabs = new QTabWidget();
  pages.can_tab = new QWidget();
  pages.can_layout = new QVBoxLayout(pages.can_tab);
  pages.uds_tab = new QWidget();
  pages.uds_tab_layout = new QVBoxLayout(pages.uds_tab);
  pages.cycle_tab = new QWidget();
  pages.cycle_layout = new QVBoxLayout(pages.cycle_tab);
  return pages;
}

void MainWindow::_finish_messages_group(const MessagesPages& pages) {
  msg_log = new QPlainTextEdit();
  msg_log->setReadOnly(true);
  msg_log->setToolTip(QStringLiteral("Журнал операций, ошибок, ответов и состояния функций программы."));
  // The pages above would otherwise leave the log a line or two.
  hold_whole_lines(msg_log, 3);

  // The pages scroll when the window is lower or narrower than they are; the
  // log below stays in view.
  pages.io_tabs->addTab(new VerticalScrollArea(pages.can_tab), QStringLiteral("CAN"));
  pages.io_tabs->addTab(new VerticalScrollArea(pages.uds_tab), QStringLiteral("UDS"));
  pages.io_tabs->setTabToolTip(0, QStringLiteral("Ручная работа с CAN, сканированием и трассой."));
  pages.io_tabs->setTabToolTip(1, QStringLiteral("Отправка UDS и настройка ISO-TP параметров."));
  pages.io_layout->addWidget(pages.io_tabs);
  pages.io_layout->addWidget(msg_log);
}

void MainWindow::_build_splitters(const LeftColumn& column, QGroupBox* j2534_group, QGroupBox* io_group,
                                  QGroupBox* traffic_group) {
  auto* left = new QSplitter(Qt::Vertical);
  // The adapter group scrolls only when the window is lower than the group.
  left->addWidget(new VerticalScrollArea(j2534_group));
  left->addWidget(io_group);
  left->setStretchFactor(0, 1);
  left->setStretchFactor(1, 2);
  left->setChildrenCollapsible(true);
  left->setHandleWidth(8);
  column.left_layout->addWidget(left, 1);

  auto* right_widget = new TrafficPanelHolder(traffic_group);
  auto* right_layout = new QVBoxLayout(right_widget);
  // The group's own frame is the panel's edge: every pixel more goes to the table.
  right_layout->setContentsMargins(0, 0, 0, 0);
  right_layout->addWidget(traffic_group, 1);

  auto* splitter = new QSplitter(Qt::Horizontal);
  splitter->addWidget(column.left_widget);
  splitter->addWidget(right_widget);
  column.left_widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  right_widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  splitter->setChildrenCollapsible(true);
  splitter->setHandleWidth(8);
  splitter->setSizes({320, 400});
  connect(splitter, &QSplitter::splitterMoved, this, [this] { _on_main_splitter_moved(); });
  column.main_layout->addWidget(splitter);
  main_splitter = splitter;
  left_splitter = left;
}

void MainWindow::_apply_button_roles() {
  const std::pair<QPushButton*, const char*> roles[] = {
      {j2534_connect_button, "success"},  {j2534_disconnect_button, "danger"},
      {trace_start_button, "success"},    {trace_stop_button, "danger"},
      {msg_send_button, "primary"},       {uds_send_button, "primary"},
      {scan_start_button, "success"},     {scan_stop_button, "danger"},
      {data_inc_start_button, "success"}, {data_inc_stop_button, "danger"},
  };
  for (const auto& [button, role] : roles) {
    if (button == nullptr) {
      continue;
    }
    button->setProperty("btn_role", QString::fromLatin1(role));
    button->style()->unpolish(button);
    button->style()->polish(button);
  }
}

}  // namespace tarkvel
