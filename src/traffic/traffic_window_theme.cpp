// The display font of the tables and the theme colours of the state labels.
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>

#include "app/theme_label_colors.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

// The font goes to both the views and their models, and mono_font keeps it for later use.
void TrafficWindow::set_display_font(const QFont& font) {
  mono_font = font;
  for (QTableView* table : _all_tables()) {
    table->setFont(mono_font);
  }
  for (const auto& entry : traffic_models) {
    entry.second->set_display_font(mono_font);
  }
  for (QLabel* label : j1939_value_labels) {
    label->setFont(mono_font);
  }
  dbc_signals_view->setFont(mono_font);
  trace_table_model->set_display_font(mono_font);
  // A font set on an item overrides the table's, so existing items are rewritten one by one.
  // Updates are off meanwhile, so a large table repaints once rather than per cell.
  for (QTableWidget* table : {request_table, uds_table}) {
    table->setUpdatesEnabled(false);
    for (int r = 0; r < table->rowCount(); ++r) {
      for (int c = 0; c < table->columnCount(); ++c) {
        if (QTableWidgetItem* item = table->item(r, c)) {
          item->setFont(mono_font);
        }
      }
    }
    table->setUpdatesEnabled(true);
  }
}

// The label text doubles as the stored state: set_ui_theme reads it back by its ending, so the two
// wordings must change together.
void TrafficWindow::set_recording(bool recording) {
  const ThemeLabelColors& colors = theme_label_colors(_ui_theme);
  recording_label->setText(recording ? QStringLiteral("Запись: ВКЛ") : QStringLiteral("Запись: ВЫКЛ"));
  recording_label->setStyleSheet(recording ? colors.recording_on : colors.recording_off);
}

// Any status other than RUNNING or PAUSED shows as idle. The words chosen here are what
// set_ui_theme searches for.
void TrafficWindow::set_replay_status(const QString& status) {
  const ThemeLabelColors& colors = theme_label_colors(_ui_theme);
  if (status == QLatin1String("RUNNING")) {
    replay_label->setText(QStringLiteral("Повтор: ИДЕТ"));
    replay_label->setStyleSheet(colors.replay_running);
  } else if (status == QLatin1String("PAUSED")) {
    replay_label->setText(QStringLiteral("Повтор: ПАУЗА"));
    replay_label->setStyleSheet(colors.replay_paused);
  } else {
    replay_label->setText(QStringLiteral("Повтор: ОЖИДАНИЕ"));
    replay_label->setStyleSheet(colors.replay_idle);
  }
}

// Recolours without being told the states, by reading them from the labels. "ВЫКЛ" ends in "ЫКЛ",
// so it does not pass the "ВКЛ" test, and "ОЖИДАНИЕ" contains neither replay word and falls to
// idle. _ui_theme is kept so that later state changes use the same colours.
void TrafficWindow::set_ui_theme(const QString& theme) {
  _ui_theme = theme;
  const ThemeLabelColors& colors = theme_label_colors(theme);
  recording_label->setStyleSheet(
      recording_label->text().endsWith(QStringLiteral("ВКЛ")) ? colors.recording_on : colors.recording_off);
  const QString replay = replay_label->text();
  if (replay.contains(QStringLiteral("ИДЕТ"))) {
    replay_label->setStyleSheet(colors.replay_running);
  } else if (replay.contains(QStringLiteral("ПАУЗА"))) {
    replay_label->setStyleSheet(colors.replay_paused);
  } else {
    replay_label->setStyleSheet(colors.replay_idle);
  }
  filter_status_label->setStyleSheet(colors.filter_error);
}

}  // namespace tarkvel
