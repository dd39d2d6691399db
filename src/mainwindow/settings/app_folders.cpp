/*
 * Forwards two folder queries to the application's folder functions, keeping just the path of the
 * data folder's result.
 */
#include "app/folders.h"
#include "mainwindow/main_window.h"

namespace tarkvel {

QString MainWindow::_get_app_base_dir() {
  return get_app_install_dir();
}

QString MainWindow::_get_app_data_dir() {
  return get_app_data_dir().path;
}

}  // namespace tarkvel
