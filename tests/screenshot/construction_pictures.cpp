// Pictures of the main window as construction leaves it: each page of the
// messages group and the traffic window's own pages, at the window's first size.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPixmap>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

#include "main_window_pictures.h"
#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

void settle() {
  QEventLoop loop;
  QTimer::singleShot(300, &loop, &QEventLoop::quit);
  loop.exec();
}

// The tab widget whose page holds `widget`.
QTabWidget* tabs_holding(QWidget* widget) {
  for (QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
      return tabs;
    }
  }
  return nullptr;
}

int save(QWidget* widget, const QString& out_dir, const QString& name) {
  settle();
  const QString path = QDir(out_dir).filePath(name);
  if (widget->grab().save(path)) {
    return 0;
  }
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return 1;
}

}  // namespace

int picture_main_window_pages(const QString& out_dir) {
  MainWindow window;
  window.show();
  QApplication::processEvents();
  std::fprintf(stderr, "main window after construction: %dx%d\n", window.width(), window.height());
  int failures = 0;
  QTabWidget* io_tabs = tabs_holding(window.scan_start_edit);
  const QString io_names[] = {QStringLiteral("main_window_can_page.png"),
                              QStringLiteral("main_window_uds_page.png")};
  for (int i = 0; i < io_tabs->count() && i < 2; ++i) {
    io_tabs->setCurrentIndex(i);
    failures += save(&window, out_dir, io_names[i]);
  }
  io_tabs->setCurrentIndex(0);
  QTabWidget* traffic_tabs = window.traffic_window->tabs;
  for (int i = 0; i < traffic_tabs->count(); ++i) {
    traffic_tabs->setCurrentIndex(i);
    failures += save(&window, out_dir, QStringLiteral("main_window_traffic_tab_%1.png").arg(i));
  }
  // Larger, with the splitter handle dragged so the traffic panel is wide, as
  // a user works with the cycle and active identifier pages: the cycle page's
  // control row needs about 950 pixels of panel to show its interval unclipped.
  window.resize(1900, 900);
  window.main_splitter->setSizes({860, 1040});
  traffic_tabs->setCurrentWidget(window.traffic_window->cycle_tab);
  failures += save(&window, out_dir, QStringLiteral("main_window_wide_cycle.png"));
  traffic_tabs->setCurrentIndex(traffic_tabs->count() - 1);
  failures += save(&window, out_dir, QStringLiteral("main_window_wide_active_ids.png"));
  window.cycle_id_dialog->show();
  failures += save(window.cycle_id_dialog, out_dir, QStringLiteral("main_window_cycle_id_dialog.png"));
  return failures;
}

}  // namespace tarkvel
