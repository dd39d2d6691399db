// The scan group of the CAN page and the "Активные ID" page of the traffic panel.
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "mainwindow/construction/widget_helpers.h"
#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

// Places the scan group in the given layout, but puts the active-ID page into the tabs of
// `traffic_window`, so the traffic window must be built before this runs. The controls made here
// are connected later by `_connect_feature_controls_a` and `_connect_feature_controls_b`; a
// connection made while these pointers are null would fail with a mere warning and leave the
// control dead.
QWidget* MainWindow::_build_scan_controls(QVBoxLayout* can_layout) {
  auto* scan_group = new QGroupBox(QStringLiteral("Сканирование"));
  auto* scan_layout = new QVBoxLayout(scan_group);

  scan_start_edit = make_line_edit(QStringLiteral("0x700"), 120,
                                   QStringLiteral("Начальный CAN ID диапазона сканирования. Пример: 0x700."),
                                   hex_values(8));
  scan_end_edit =
      make_line_edit(QStringLiteral("0x7FF"), 120,
                     QStringLiteral("Конечный CAN ID диапазона сканирования. Пример: 0x7FF."), hex_values(8));
  scan_delay_edit = make_line_edit(
      QStringLiteral("50"), 80, QStringLiteral("Пауза между отправками при сканировании, в миллисекундах."),
      {QStringLiteral("1000")});
  scan_layout->addLayout(
      row_of({new QLabel(QStringLiteral("ID от:")), scan_start_edit, new QLabel(QStringLiteral("до:")),
              scan_end_edit, new QLabel(QStringLiteral("Задержка мс:")), scan_delay_edit}));

  const QString scan_tooltip = QStringLiteral("Последовательно отправлять сообщения по диапазону ID.");
  scan_start_button = make_button(QStringLiteral("Старт сканирования"), scan_tooltip);
  scan_pause_button = make_button(QStringLiteral("Пауза сканирования"), scan_tooltip);
  scan_stop_button = make_button(QStringLiteral("Стоп сканирования"), scan_tooltip);
  // Pause and stop start disabled to match the idle state that `_init_feature_state` sets, where
  // no scan is active or paused. Start stays enabled.
  scan_pause_button->setEnabled(false);
  scan_stop_button->setEnabled(false);
  scan_layout->addLayout(row_of({scan_start_button, scan_pause_button, scan_stop_button}));

  // The group was created without a parent; adding it hands it to the widget that owns the layout.
  can_layout->addWidget(scan_group);

  // The page has no parent until `addTab` below takes it over, and the returned pointer does not
  // pass ownership to the caller.
  auto* active_id_widget = new QWidget();
  auto* active_id_layout = new QVBoxLayout(active_id_widget);
  active_id_duration_edit =
      make_line_edit(QStringLiteral("5"), 60,
                     QStringLiteral("Сколько секунд слушать шину перед формированием списка активных ID."),
                     {QStringLiteral("60")});
  active_id_collect_button = make_button(QStringLiteral("Собрать ID"),
                                         QStringLiteral("Собрать CAN ID, замеченные в текущем трафике."));
  use_active_ids_checkbox = new QCheckBox(QStringLiteral("Скан активных ID"));
  use_active_ids_checkbox->setToolTip(
      QStringLiteral("Сканировать только ID из списка активных, а не весь диапазон."));
  active_id_layout->addLayout(wrapped_row({{new QLabel(QStringLiteral("Сбор активных ID (сек):")),
                                            active_id_duration_edit, active_id_collect_button},
                                           {use_active_ids_checkbox}}));

  active_id_view = new QPlainTextEdit();
  // Read-only stops typing, but the program can still set the text.
  active_id_view->setReadOnly(true);
  active_id_view->setToolTip(QStringLiteral("Список CAN ID, обнаруженных в эфире за время сбора."));
  active_id_layout->addWidget(active_id_view);

  QTabWidget* tabs = traffic_window->tabs;
  tabs->addTab(active_id_widget, QStringLiteral("Активные ID"));
  // The index is looked up because the page's position depends on how many tabs the traffic window
  // already has; a fixed number would put the tooltip on another tab once that count changes.
  tabs->setTabToolTip(tabs->indexOf(active_id_widget),
                      QStringLiteral("Список активных ID, собранных из трафика."));
  return active_id_widget;
}

}  // namespace tarkvel
