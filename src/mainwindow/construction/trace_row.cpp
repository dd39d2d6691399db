// The trace and replay row, the last row of the CAN page.
#include <QCheckBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "mainwindow/construction/widget_helpers.h"
#include "mainwindow/main_window.h"

namespace tarkvel {

// The trace buttons made here are connected in `_connect_feature_controls_a` and the three replay
// buttons in `_connect_traffic_signals`, so this must run before both.
void MainWindow::_build_trace_row(QVBoxLayout* can_layout) {
  trace_start_button = make_button(QStringLiteral("Начать запись CAN"),
                                   QStringLiteral("Начать запись CAN-трафика в файл формата TRC."));
  trace_stop_button = make_button(QStringLiteral("Остановить запись"),
                                  QStringLiteral("Остановить запись и закрыть файл трассы."));
  trace_open_button = make_button(QStringLiteral("Открыть трассу"),
                                  QStringLiteral("Открыть файл трассы TRC и загрузить его в таблицу."));
  trace_replay_button =
      make_button(QStringLiteral("Воспроизвести трассу"),
                  QStringLiteral("Повторно отправить кадры из трассы с исходными интервалами."));

  QStyle* window_style = style();
  // The icon is taken from the window's style at the moment of the call, so a later style change
  // does not replace it. The button is created without a parent and gets one when its row joins
  // the page's layout.
  const auto tool_button = [window_style](QStyle::StandardPixmap icon, const QString& tooltip) {
    auto* button = new QToolButton();
    button->setIcon(window_style->standardIcon(icon));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    return button;
  };
  replay_pause_button = tool_button(QStyle::SP_MediaPause, QStringLiteral("Пауза"));
  replay_step_button = tool_button(QStyle::SP_ArrowRight, QStringLiteral("Следующий шаг"));
  replay_stop_button = tool_button(QStyle::SP_MediaStop, QStringLiteral("Стоп"));

  show_tx_checkbox = new QCheckBox(QStringLiteral("TX в трафике"));
  show_tx_checkbox->setToolTip(QStringLiteral("Показывать TX в трафике"));
  show_tx_checkbox->setChecked(true);

  // Stop and the three replay controls start disabled because `_init_trace_replay_state` begins
  // with no recording and no replay. Start, open and replay stay enabled, as each can begin
  // something from the idle state.
  trace_stop_button->setEnabled(false);
  replay_pause_button->setEnabled(false);
  replay_step_button->setEnabled(false);
  replay_stop_button->setEnabled(false);

  can_layout->addLayout(wrapped_row({{trace_start_button, trace_stop_button, trace_open_button},
                                     {trace_replay_button, replay_pause_button, replay_step_button,
                                      replay_stop_button, show_tx_checkbox}}));
}

}  // namespace tarkvel
