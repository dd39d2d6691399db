/*
 * Sets up the application object, translation and icon before it builds the main window, then runs
 * the event loop and returns its result.
 */
#include <QApplication>
#include <cstdio>
#include <exception>

#include "app/app_icon.h"
#include "app/qt_translation.h"
#include "mainwindow/main_window.h"
#include "platform/taskbar_identity.h"

int main(int argc, char** argv) {
  tarkvel::set_taskbar_identity(tarkvel::TASKBAR_APP_ID);
  QApplication app(argc, argv);
  tarkvel::install_qt_translation(app);
  // Without a usable icon the program starts all the same.
  try {
    if (const auto icon = tarkvel::load_app_icon(tarkvel::MainWindow::_get_app_base_dir())) {
      QApplication::setWindowIcon(*icon);
    }
  } catch (...) {
  }
  try {
    // The window lives inside this block, so it is destroyed before the QApplication it depends
    // on, also when an exception leaves the block.
    tarkvel::MainWindow window;
    window.show();
    window.schedule_update_check();
    return QApplication::exec();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tarkvel: %s\n", error.what());
    return 1;
  }
}
