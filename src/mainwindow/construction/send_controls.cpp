// The identifier, template, template-name and send rows of the CAN page.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include "mainwindow/construction/widget_helpers.h"
#include "mainwindow/main_window.h"

namespace tarkvel {

// Appends its rows to the layout in the order of the code, so moving a block moves its row on the
// page. The pointers filled here are used by `_connect_feature_controls_a`, which therefore has to
// run afterwards.
void MainWindow::_build_send_controls(QVBoxLayout* can_layout) {
  msg_id_edit =
      make_line_edit(QStringLiteral("0x7E0"), 120,
                     QStringLiteral("CAN ID для ручной отправки сообщения. Пример: 0x7E0."), hex_values(8));
  can_layout->addLayout(row_of({new QLabel(QStringLiteral("ID (hex):")), msg_id_edit}));

  request_preset = new QComboBox();
  // The item data are part of the stored settings (`selected_preset_data`).
  request_preset->addItem(QStringLiteral("J1939 Запрос адреса (PGN 0xEE00)"), 60928);
  // The J1939 items carry the PGN as a number, here 65259, which is 0xFEEB, while the OBD-II item
  // carries a string. Code that reads the item data has to tell the two types apart before using
  // the value.
  request_preset->addItem(QStringLiteral("J1939 Идентификация ЭБУ (PGN 0xFEEB)"), 65259);
  request_preset->addItem(QStringLiteral("J1939 Электропитание (PGN 0xFEF7)"), 65271);
  request_preset->addItem(QStringLiteral("OBD-II Напряжение PID 0x42"), QStringLiteral("obd_voltage"));
  request_preset->setToolTip(QStringLiteral("Быстрый выбор типового запроса или пользовательского шаблона."));
  user_presets.clear();
  // Taken after the last built-in item, this is the index the next added item gets. The four
  // built-in items hold 0 to 3, so the value is 4. A built-in item added below this line would
  // fall into the range that starts here.
  user_preset_index_start = request_preset->count();
  const QString address_tooltip = QStringLiteral("Это поля адресации для J1939-запросов.");
  auto* da_label = new QLabel(QStringLiteral("Получатель (DA):"));
  // PDU addresses in J1939 are one byte; 0xFF as destination is the global address, so the default
  // request goes to every node on the bus.
  request_da_edit = make_line_edit(QStringLiteral("0xFF"), 80, address_tooltip, hex_values(2));
  auto* sa_label = new QLabel(QStringLiteral("Источник (SA):"));
  request_sa_edit = make_line_edit(QStringLiteral("0xF9"), 80, address_tooltip, hex_values(2));
  // The labels share the fields' tooltip, so the hint appears over either one.
  da_label->setToolTip(address_tooltip);
  sa_label->setToolTip(address_tooltip);
  can_layout->addLayout(wrapped_row({{new QLabel(QStringLiteral("Шаблон:")), request_preset},
                                     {da_label, request_da_edit, sa_label, request_sa_edit}}));

  user_preset_name_edit = make_line_edit(
      QString(), 220, QStringLiteral("Имя пользовательского шаблона для сохранения текущего кадра."));
  user_preset_save_button =
      make_button(QStringLiteral("Сохранить"),
                  QStringLiteral("Сохранить текущие CAN настройки как пользовательский шаблон."));
  user_preset_delete_button =
      make_button(QStringLiteral("Удалить"), QStringLiteral("Удалить выбранный пользовательский шаблон."));
  // Nothing can be deleted yet: the list holds just built-in items, and the first of them became
  // current when it was added to the empty combo box.
  user_preset_delete_button->setEnabled(false);
  can_layout->addLayout(row_of({new QLabel(QStringLiteral("Имя шаблона:")), user_preset_name_edit,
                                user_preset_save_button, user_preset_delete_button}));

  const QString timeout_tooltip = QStringLiteral(
      "Максимальное время ожидания ответа от блока управления после запроса. Используется также как таймаут "
      "отправки для цикличности.");
  auto* timeout_label = new QLabel(QStringLiteral("Таймаут мс:"));
  timeout_label->setToolTip(timeout_tooltip);
  msg_timeout_edit = make_line_edit(QStringLiteral("1000"), 120, timeout_tooltip, {QStringLiteral("30000")});
  auto_wait_checkbox = new QCheckBox(QStringLiteral("Авто ожидание"));
  // Set while the box is not yet connected, so this default does not trigger a save of the
  // settings. After `_connect_feature_controls_a` the same call would write them whenever it
  // changed the state.
  auto_wait_checkbox->setChecked(true);
  auto_wait_checkbox->setToolTip(
      QStringLiteral("Автоматически управлять ожиданием ответа (иначе используется указанный таймаут)."));
  msg_send_button = make_button(QStringLiteral("Отправить"), QStringLiteral("Отправить текущий CAN кадр."));
  msg_read_button = make_button(QStringLiteral("Получить"),
                                QStringLiteral("Ожидать один входящий кадр в пределах заданного таймаута."));
  // The check box stands between the label and the field it qualifies.
  can_layout->addLayout(
      row_of({timeout_label, auto_wait_checkbox, msg_timeout_edit, msg_send_button, msg_read_button}));
}

}  // namespace tarkvel
