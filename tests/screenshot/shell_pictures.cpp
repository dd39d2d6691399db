// Pictures of the window shell: the main window and its traffic panel in each
// theme at the first-start size, connected to the simulated adapter, also as
// it opens on a 1366 x 768 laptop screen (also with a long PGN name and a
// DBC file from a folder with a long name), and the help dialog, the About box
// and the wiring diagram in the picture viewer.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPixmap>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "adapter/j2534_abi.h"
#include "main_window_pictures.h"
#include "mainwindow/main_window.h"
#include "traffic/dialog_seam.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

int save(QWidget* widget, const QString& out_dir, const QString& name) {
  const QString path = QDir(out_dir).filePath(name);
  if (widget->grab().save(path)) {
    return 0;
  }
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return 1;
}

// Shows each modal dialog long enough to take its picture, then closes it.
class PictureSeam : public DialogSeam {
 public:
  PictureSeam(QString out_dir, QString name) : out_dir_(std::move(out_dir)), name_(std::move(name)) {}
  int exec_dialog(QDialog* dialog) override {
    dialog->show();
    run_events_for(400);
    failures += save(dialog, out_dir_, name_);
    dialog->close();
    return QDialog::Rejected;
  }
  QAbstractButton* exec_message_box(QMessageBox* box) override {
    exec_dialog(box);
    return nullptr;
  }
  void warning(QWidget*, const QString& title, const QString& text) override {
    std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    ++failures;
  }
  int failures = 0;

 private:
  QString out_dir_;
  QString name_;
};

}  // namespace

int picture_shell(const QString& out_dir) {
  int failures = 0;
  for (const QString theme : {"classic", "light", "dark"}) {
    MainWindow window;
    window.theme_combo->setCurrentIndex(window.theme_combo->findData(theme));
    const int both = window.j2534_pin_mode_combo->findData(QString::fromLatin1(J2534_PIN_MODE_BOTH));
    window.j2534_pin_mode_combo->setCurrentIndex(both);
    // As at a start with this theme saved: the first-start size is measured in it.
    window._apply_first_start_size();
    window.show();
    QApplication::processEvents();
    QWidget* left = window.main_splitter->widget(0);
    std::fprintf(
        stderr, "main window, %s theme: %dx%d; left panel %d (needs %d), traffic window %d (needs %d)\n",
        qPrintable(theme), window.width(), window.height(), left->width(), left->minimumSizeHint().width(),
        window.traffic_window->width(), window.traffic_window->minimumSizeHint().width());
    window.connect_j2534();
    run_events_for(1500);  // frames arrive and the tables flush
    failures += save(&window, out_dir, QStringLiteral("main_window_%1.png").arg(theme));
    failures += save(window.traffic_window, out_dir,
                     QStringLiteral("traffic_window_%1_in_main_window.png").arg(theme));
    // The widest page of the traffic panel.
    QTabWidget* tabs = window.traffic_window->tabs;
    const int shown_tab = tabs->currentIndex();
    tabs->setCurrentWidget(window.traffic_window->cycle_tab);
    run_events_for(200);
    failures +=
        save(window.traffic_window, out_dir, QStringLiteral("traffic_window_%1_cycle_page.png").arg(theme));
    tabs->setCurrentIndex(shown_tab);
    {
      const std::pair<QString, void (MainWindow::*)()> dialogs_to_show[] = {
          {QStringLiteral("help_dialog_%1.png").arg(theme), &MainWindow::_show_help_dialog},
          {QStringLiteral("about_box_%1.png").arg(theme), &MainWindow::_show_about_dialog},
          {QStringLiteral("wiring_diagram_viewer_%1.png").arg(theme),
           &MainWindow::_show_bridge_wiring_dialog},
      };
      for (const auto& [name, show] : dialogs_to_show) {
        PictureSeam seam(out_dir, name);
        ScopedDialogSeam scoped(&seam);
        (window.*show)();
        failures += seam.failures;
      }
    }
    // A laptop's 1366 x 768 screen with a 40-pixel panel: the whole window at
    // the first-start size it gets there.
    window._apply_first_start_size(QRect(0, 0, 1366, 768 - 40));
    run_events_for(500);
    std::fprintf(stderr, "main window, %s theme, on a 1366x768 screen: %dx%d\n", qPrintable(theme),
                 window.width(), window.height());
    failures += save(&window, out_dir, QStringLiteral("main_window_1366x768_%1.png").arg(theme));
    // Texts from outside that are longer than the room: the window keeps its size.
    QTemporaryDir dbc_dir;
    const QString folder =
        dbc_dir.path() + QStringLiteral("/Kalibrierdaten_Fahrzeugprojekt_2026_Motorsteuergeraet_Serienstand");
    const QString dbc = folder + QStringLiteral("/EEC1_Electronic_Engine_Controller_Signals.dbc");
    if (QDir().mkpath(folder) &&
        QFile::copy(QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc/long_names.dbc"), dbc)) {
      window.traffic_window->load_dbc_file(dbc, false);
    }
    window.traffic_window->append_traffic(
        QStringList{"1", "RX[3/11]", "18FECC00", "8", "FF FF FF FF FF FF FF FF", "........", "", "1"});
    window.traffic_window->_flush_pending();
    const int rows = window.traffic_window->traffic_table->model()->rowCount();
    for (int row = 0; row < rows; ++row) {
      if (window.traffic_window->_table_text(window.traffic_window->traffic_table, row, 2) == "18FECC00") {
        TrafficWindow::_table_set_current_row(window.traffic_window->traffic_table, row);
      }
    }
    run_events_for(300);
    std::fprintf(stderr, "main window, %s theme, on a 1366x768 screen with long names: %dx%d\n",
                 qPrintable(theme), window.width(), window.height());
    failures += save(&window, out_dir, QStringLiteral("main_window_1366x768_long_names_%1.png").arg(theme));
    window.disconnect_j2534();
    qApp->setStyleSheet(QString());
  }
  return failures;
}

}  // namespace tarkvel
