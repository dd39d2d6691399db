// The UDS (ISO-TP) group of the UDS page.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "mainwindow/construction/widget_helpers.h"
#include "mainwindow/main_window.h"

namespace tarkvel {

// Creates the UDS fields that `_connect_feature_controls_a` links to the settings save, the UDS
// record and the tester-present timer, so it must run before that method. The defaults set here
// come before those connections and therefore save nothing.
void MainWindow::_build_uds_controls(QVBoxLayout* uds_tab_layout) {
  auto* uds_group = new QGroupBox(QStringLiteral("UDS (ISO-TP)"));
  auto* uds_layout = new QVBoxLayout(uds_group);

  uds_mode_combo = new QComboBox();
  // The item data is a fixed key that does not depend on the Russian label, so the label can be
  // reworded without affecting code that reads the data. The first item added becomes current,
  // which makes physical addressing the default.
  uds_mode_combo->addItem(QStringLiteral("Физический"), QStringLiteral("physical"));
  uds_mode_combo->addItem(QStringLiteral("Функциональный"), QStringLiteral("functional"));
  uds_mode_combo->setToolTip(QStringLiteral(
      "Физический режим адресует один ECU, функциональный рассылает запрос широковещательно."));
  uds_layout->addLayout(row_of({new QLabel(QStringLiteral("Режим:")), uds_mode_combo}));

  uds_phy_tx_edit =
      make_line_edit(QStringLiteral("0x7E0"), 100,
                     QStringLiteral("CAN ID запроса для физической диагностики UDS."), hex_values(8));
  // The defaults follow the usual diagnostic pairing, where the reply identifier is the request
  // identifier plus 8: 0x7E0 + 8 = 0x7E8.
  uds_phy_rx_edit =
      make_line_edit(QStringLiteral("0x7E8"), 100,
                     QStringLiteral("CAN ID ожидаемого ответа ECU в физическом режиме."), hex_values(8));
  uds_layout->addLayout(row_of({new QLabel(QStringLiteral("TX (физ.):")), uds_phy_tx_edit,
                                new QLabel(QStringLiteral("RX (физ.):")), uds_phy_rx_edit}));

  // A functional request can be answered by several control units, so replies are described by a
  // range and not by one identifier. The default range 0x7E8 to 0x7EF covers eight identifiers,
  // the replies that pair with requests 0x7E0 to 0x7E7.
  uds_fun_tx_edit = make_line_edit(QStringLiteral("0x7DF"), 100,
                                   QStringLiteral("CAN ID функционального UDS запроса."), hex_values(8));
  uds_fun_rx_start_edit = make_line_edit(
      QStringLiteral("0x7E8"), 100,
      QStringLiteral("Начало диапазона CAN ID ответов в функциональном режиме."), hex_values(8));
  uds_fun_rx_end_edit = make_line_edit(
      QStringLiteral("0x7EF"), 100, QStringLiteral("Конец диапазона CAN ID ответов в функциональном режиме."),
      hex_values(8));
  uds_layout->addLayout(row_of({new QLabel(QStringLiteral("TX (функц.):")), uds_fun_tx_edit,
                                new QLabel(QStringLiteral("RX от:")), uds_fun_rx_start_edit,
                                new QLabel(QStringLiteral("до:")), uds_fun_rx_end_edit}));

  uds_stmin_edit = make_line_edit(QStringLiteral("0"), 60,
                                  QStringLiteral("Minimum Separation Time между consecutive frames."),
                                  {QStringLiteral("255")});
  // With a block size of 4, for example, ISO-TP has the sender wait for a new flow control frame
  // after every four consecutive frames.
  uds_bs_edit = make_line_edit(QStringLiteral("0"), 60,
                               QStringLiteral("Block Size для Flow Control. 0 означает без лимита блоков."),
                               {QStringLiteral("255")});
  // For the payload 10 01 a single frame is 02 10 01, three bytes long; with padding 0x00, five
  // more zero bytes fill it up to eight.
  uds_padding_checkbox = new QCheckBox(QStringLiteral("Padding"));
  uds_padding_checkbox->setChecked(true);
  uds_padding_checkbox->setToolTip(QStringLiteral("Дополнять ISO-TP кадры до 8 байт указанным значением."));
  uds_padding_edit =
      make_line_edit(QStringLiteral("0x00"), 60,
                     QStringLiteral("Байт заполнения для Padding. Пример: 0x00 или 0xAA."), hex_values(2));
  uds_layout->addLayout(
      row_of({new QLabel(QStringLiteral("STmin:")), uds_stmin_edit, new QLabel(QStringLiteral("BS:")),
              uds_bs_edit, uds_padding_checkbox, uds_padding_edit}));

  uds_payload_edit =
      make_line_edit(QString(), 0, QStringLiteral("Полезная нагрузка UDS в hex-формате без CAN ID."));
  // A placeholder is just shown while the field is empty; `text()` still returns an empty string,
  // so the example is not a default payload.
  uds_payload_edit->setPlaceholderText(QStringLiteral("10 01"));
  uds_send_button = make_button(QStringLiteral("Отправить UDS"),
                                QStringLiteral("Отправить UDS/ISO-TP сообщение с текущими настройками."));
  uds_layout->addLayout(
      row_of({new QLabel(QStringLiteral("UDS данные (hex):")), uds_payload_edit, uds_send_button}));

  const QString tp_tooltip = QStringLiteral(
      "Периодически отправлять UDS Tester Present (3E 00), чтобы удерживать диагностическую сессию "
      "активной.");
  const QString tp_interval_tooltip = tp_tooltip + QStringLiteral(" Интервал задаётся в миллисекундах.");
  // Left unchecked, so the periodic sending is off until the user or the stored settings switch it
  // on.
  uds_tp_checkbox = new QCheckBox(QStringLiteral("Tester Present (3E 00)"));
  uds_tp_checkbox->setToolTip(tp_tooltip);
  uds_tp_interval_edit =
      make_line_edit(QStringLiteral("1000"), 80, tp_interval_tooltip, {QStringLiteral("60000")});
  auto* uds_tp_interval_label = new QLabel(QStringLiteral("Интервал мс:"));
  uds_tp_interval_label->setToolTip(tp_interval_tooltip);
  uds_layout->addLayout(row_of({uds_tp_checkbox, uds_tp_interval_label, uds_tp_interval_edit}));

  uds_tab_layout->addWidget(uds_group);
  // The stretch takes the spare height and keeps the group at the top; without it the group would
  // grow to fill a tall page.
  uds_tab_layout->addStretch(1);
}

}  // namespace tarkvel
