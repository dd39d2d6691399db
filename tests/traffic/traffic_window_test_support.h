// A traffic window for tests, with a dialog seam that records what would have
// been shown and answers file choosers and menus from a script.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <memory>

#include "traffic/dialog_seam.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

class ScriptedDialogs : public DialogSeam {
 public:
  QString get_open_file_name(QWidget*, const QString& title, const QString& dir,
                             const QString& filter) override {
    opened.push_back({title, dir, filter});
    return open_answer;
  }
  void information(QWidget*, const QString& title, const QString& text) override {
    messages.push_back({title, text});
  }
  QAction* exec_menu(QMenu* menu, const QPoint& global_pos) override {
    menu_pos = global_pos;
    menu_texts.clear();
    for (QAction* action : menu->actions()) {
      menu_texts.push_back({action->text(), action->isEnabled()});
    }
    QAction* chosen = choose_first_action && !menu->actions().isEmpty() ? menu->actions().front() : nullptr;
    if (chosen != nullptr && chosen->isEnabled()) {
      chosen->trigger();
    }
    return chosen;
  }

  QString open_answer;
  bool choose_first_action = false;
  std::vector<std::vector<QString>> opened;
  std::vector<std::pair<QString, QString>> messages;
  std::vector<std::pair<QString, bool>> menu_texts;
  QPoint menu_pos;
};

inline QStringList can_cols(const QString& id, const QString& data, const QString& time = "1",
                            const QString& dir = "RX") {
  return {time, dir, id, QString::number(data.isEmpty() ? 0 : (data.size() + 1) / 3), data, "", "", ""};
}

inline QStringList uds_cols(const QString& id, const QString& pci, const QString& len, const QString& data,
                            const QString& dir = "RX") {
  return {"1", dir, id, pci, len, data, "", "", ""};
}

class TrafficWindowTest : public ::testing::Test {
 protected:
  TrafficWindowTest() : seam_guard(&seam) {
    window = std::make_unique<TrafficWindow>();
    window->resize(900, 700);
  }

  // A refresh of the detail panels rewrites the DBC signal list: counting that
  // counts refreshes.
  std::unique_ptr<QSignalSpy> refresh_spy() {
    return std::make_unique<QSignalSpy>(window->dbc_signals_view, &QPlainTextEdit::textChanged);
  }

  QStringList column(QWidget* table, int col) const {
    QStringList out;
    for (int r = 0; r < TrafficWindow::_table_row_count(table); ++r) {
      out << TrafficWindow::_table_text(table, r, col);
    }
    return out;
  }

  // A flush clock that moves `step_ms` on every reading, so each batch of a
  // tick spends that much of its budget; 0 keeps every tick within it.
  void flush_clock_steps(int64_t step_ms) {
    window->ui_flush_clock = [now = int64_t{0}, step_ms]() mutable { return now += step_ms; };
  }
  void one_batch_per_tick() { flush_clock_steps(window->ui_flush_budget_ms); }

  ScriptedDialogs seam;
  ScopedDialogSeam seam_guard;
  std::unique_ptr<TrafficWindow> window;
};

}  // namespace tarkvel
