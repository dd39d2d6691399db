// The UDS page's fields as the addressing record, and tester present's timer.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include "mainwindow/main_window.h"
#include "shell/status_label.h"

namespace tarkvel {

// Replaces uds_config as a whole. The identifier questions below read that stored copy and not the
// widgets, so an edited field has no effect on them until this has run again.
void MainWindow::_update_uds_config() {
  UdsFieldTexts fields;
  fields.mode = uds_mode_combo->currentData().toString();
  fields.phy_tx = uds_phy_tx_edit->text();
  fields.phy_rx = uds_phy_rx_edit->text();
  fields.fun_tx = uds_fun_tx_edit->text();
  fields.fun_rx_start = uds_fun_rx_start_edit->text();
  fields.fun_rx_end = uds_fun_rx_end_edit->text();
  fields.stmin = uds_stmin_edit->text();
  fields.bs = uds_bs_edit->text();
  fields.pad_enabled = uds_padding_checkbox->isChecked();
  fields.pad_byte = uds_padding_edit->text();
  uds_config = read_uds_config(fields);
}

bool MainWindow::_uds_is_rx_id(uint32_t can_id) const {
  return uds_is_rx_id(uds_config, can_id);
}

bool MainWindow::_uds_is_tx_id(uint32_t can_id) const {
  return uds_is_tx_id(uds_config, can_id);
}

std::optional<IdRange> MainWindow::_uds_expected_rx_ids() const {
  return uds_expected_rx_ids(uds_config);
}

std::optional<uint32_t> MainWindow::_uds_fc_tx_id(uint32_t resp_id) const {
  return uds_fc_tx_id(uds_config, resp_id);
}

// Reads the widgets directly, so flow control is padded as the page stands at that moment, while
// its block size and STmin come from uds_config. An unreadable pad byte gives 0.
std::pair<bool, int> MainWindow::_uds_padding() const {
  return {uds_padding_checkbox->isChecked(), uds_byte_literal(uds_padding_edit->text(), 0)};
}

// Not const, because a refused text is reported in the status label; an empty result means that
// has been done.
std::optional<int64_t> MainWindow::_uds_tp_interval_ms() {
  const TpInterval interval = uds_tp_interval(uds_tp_interval_edit->text());
  if (!interval.ms) {
    j2534_status_label->setText(interval.error);
  }
  return interval.ms;
}

void MainWindow::_sync_uds_tester_present_timer() {
  if (!uds_tp_checkbox->isChecked()) {
    uds_tp_timer->stop();
    return;
  }
  const std::optional<int64_t> interval = _uds_tp_interval_ms();
  if (!interval) {
    // Its toggled signal saves the settings and comes back here to stop the timer.
    uds_tp_checkbox->setChecked(false);
    return;
  }
  // Starting a running timer restarts it with the new interval. The cast cannot overflow, as
  // uds_tp_interval lets through only 1 to 2147483647.
  uds_tp_timer->start(static_cast<int>(*interval));
}

}  // namespace tarkvel
