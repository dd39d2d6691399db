/*
 * Builds the box holding the J2534 adapter, channel and bridge choices, the interface font and the
 * time format, and ties those widgets to the window's slots. Building and connecting are separate
 * steps: the first fills the member pointers, the second dereferences them, so the builder has to
 * run first. Selections made while building reach none of the slots connected here, because those
 * connections do not exist yet. Combo entries pair a Russian label with a machine value as item
 * data, so code can find an entry by value while the label stays free to change. Once connected, a
 * changed choice passes through the sync slots and then to the settings save.
 */
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "adapter/j2534_abi.h"
#include "mainwindow/construction/widget_helpers.h"
#include "mainwindow/main_window.h"
#include "shell/status_label.h"
#include "traffic/outside_text_label.h"

namespace tarkvel {

namespace {

// The combo is returned without a parent. Qt gives it one, and with it an owner, when it is placed
// in a layout that belongs to a widget.
QComboBox* combo_with_tooltip(const QString& tooltip) {
  auto* combo = new QComboBox();
  combo->setToolTip(tooltip);
  return combo;
}

// findData() returns -1 for a value the list does not hold, and the first entry is taken then.
// With the six rates below, 250000 selects index 3, while 300000 would fall back to index 0, which
// is 95200. An empty combo stays without a selection. Fill the list before calling this.
void select_data_or_first(QComboBox* combo, const QVariant& data) {
  const int index = combo->findData(data);
  combo->setCurrentIndex(index >= 0 ? index : 0);
}

}  // namespace

// The group box is returned without a parent, and the caller has to place it; the constructor
// hands it to _build_splitters(). The layout is created on the group box, so widgets added through
// it become the box's children and are deleted with it.
QGroupBox* MainWindow::_build_adapter_group() {
  auto* j2534_group = new QGroupBox(QStringLiteral("J2534 устройства"));
  auto* j2534_layout = new QVBoxLayout(j2534_group);

  j2534_combo = combo_with_tooltip(QStringLiteral("Выбор DLL или адаптера J2534 PassThru для работы."));
  j2534_combo->setMinimumWidth(240);
  j2534_layout->addWidget(j2534_combo);

  auto* j2534_flags_label = new QLabel(QStringLiteral("Флаги (hex):"));
  const QString flags_tooltip = QStringLiteral("TxFlags 0x00 для 11-bit и 0x100 для 29-bit");
  // The starting text equals the data of the first j2534_id_mode entry, which Qt makes current
  // when it is added to the empty combo, so field and mode agree from the start.
  j2534_flags_edit = new QLineEdit(QStringLiteral("0x00"));
  j2534_flags_edit->setMaximumWidth(120);
  j2534_flags_edit->setToolTip(flags_tooltip);
  hold_whole_values(j2534_flags_edit, hex_values(3));
  j2534_id_mode = new QComboBox();
  j2534_id_mode->addItem(QStringLiteral("11-бит"), QStringLiteral("0x00"));
  j2534_id_mode->addItem(QStringLiteral("29-бит"), QStringLiteral("0x100"));
  j2534_id_mode->setToolTip(flags_tooltip);
  j2534_protocol_combo = new QComboBox();
  // The cast makes the stored QVariant hold an int, so code that reads or searches the item data
  // should use an int as well.
  j2534_protocol_combo->addItem(QStringLiteral("CAN (RAW)"), static_cast<int>(J2534_PROTOCOL_CAN_RAW));
  j2534_protocol_combo->setToolTip(QStringLiteral("Протокол, который будет открыт в драйвере J2534."));
  j2534_baud_06_14_label = new QLabel(QStringLiteral("Скорость 6/14:"));
  j2534_baud_06_14_combo =
      combo_with_tooltip(QStringLiteral("Скорость канала на диагностических пинах 6/14."));
  j2534_baud_03_11_label = new QLabel(QStringLiteral("Скорость 3/11:"));
  j2534_baud_03_11_combo = combo_with_tooltip(QStringLiteral("Скорость второго CAN-канала на пинах 3/11."));
  j2534_baud_sw_can_label = new QLabel(QStringLiteral("Скорость SW-CAN:"));
  j2534_baud_sw_can_combo = combo_with_tooltip(QStringLiteral("Скорость однопроводной шины SW-CAN / GMLAN."));

  // Values are in bits per second: "95.2 кбит" is stored as 95200. The labels are narrow strings
  // with Cyrillic letters, so the loop below has to decode them with fromUtf8(); fromLatin1()
  // would garble them.
  const std::pair<const char*, int> baud_options[] = {{"95.2 кбит", 95200}, {"100 кбит", 100000},
                                                      {"125 кбит", 125000}, {"250 кбит", 250000},
                                                      {"500 кбит", 500000}, {"1 Мбит", 1000000}};
  for (QComboBox* combo : {j2534_baud_06_14_combo, j2534_baud_03_11_combo}) {
    for (const auto& [label, value] : baud_options) {
      combo->addItem(QString::fromUtf8(label), value);
    }
    // Runs after the inner loop, when the list is complete. Searching by value keeps the 250 kbit
    // default right even if rates are added or reordered.
    select_data_or_first(combo, 250000);
  }
  j2534_baud_sw_can_combo->addItem(QStringLiteral("33.333 кбит"), 33333);
  // The label is rounded, the data is not: code must take 83333 from the item data and never
  // derive the rate from the text.
  j2534_baud_sw_can_combo->addItem(QStringLiteral("83.3 кбит"), 83333);
  select_data_or_first(j2534_baud_sw_can_combo, 33333);

  j2534_layout->addLayout(wrapped_row(
      {{j2534_flags_label, j2534_flags_edit, j2534_id_mode, new QLabel(QStringLiteral("Протокол:")),
        j2534_protocol_combo},
       {j2534_baud_06_14_label, j2534_baud_06_14_combo, j2534_baud_03_11_label, j2534_baud_03_11_combo}}));

  // This choice drives several others: _connect_adapter_group() ties its change to the TX bus,
  // baud rate and bridge syncs. The 6/14 entry is added first and is therefore current until
  // something selects another one.
  j2534_pin_mode_combo = new QComboBox();
  // The mode constants are narrow strings and are stored as QString, so a findData() lookup should
  // pass a QString too.
  j2534_pin_mode_combo->addItem(QStringLiteral("Пины 6/14"), QString::fromLatin1(J2534_PIN_MODE_06_14));
  j2534_pin_mode_combo->addItem(QStringLiteral("Пины 3/11"), QString::fromLatin1(J2534_PIN_MODE_03_11));
  j2534_pin_mode_combo->addItem(QStringLiteral("Пин 1 (SW-CAN / GMLAN)"),
                                QString::fromLatin1(J2534_PIN_MODE_SW_CAN));
  j2534_pin_mode_combo->addItem(QStringLiteral("Оба канала"), QString::fromLatin1(J2534_PIN_MODE_BOTH));
  j2534_pin_mode_combo->setToolTip(QStringLiteral("Какие физические линии адаптера открыть для работы."));
  // No entries are added here. The constructor calls _sync_j2534_tx_bus_combo() once the widgets
  // are connected, and a change of pin mode calls it again.
  j2534_tx_bus_combo =
      combo_with_tooltip(QStringLiteral("Через какой канал отправлять кадры, если активны две шины."));
  j2534_tx_bus_combo->setMinimumWidth(110);
  j2534_layout->addLayout(wrapped_row({{new QLabel(QStringLiteral("CAN пины:")), j2534_pin_mode_combo},
                                       {j2534_baud_sw_can_label, j2534_baud_sw_can_combo,
                                        new QLabel(QStringLiteral("TX шина:")), j2534_tx_bus_combo}}));

  j2534_bridge_mode_combo = new QComboBox();
  // Being the first entry, "off" is what a new combo shows, so forwarding between the buses has to
  // be chosen, by the user or by a restored setting.
  j2534_bridge_mode_combo->addItem(QStringLiteral("Bridge выкл"), QString::fromLatin1(J2534_BRIDGE_OFF));
  j2534_bridge_mode_combo->addItem(QStringLiteral("6/14 -> 3/11"),
                                   QString::fromLatin1(J2534_BRIDGE_06_TO_03));
  j2534_bridge_mode_combo->addItem(QStringLiteral("3/11 -> 6/14"),
                                   QString::fromLatin1(J2534_BRIDGE_03_TO_06));
  j2534_bridge_mode_combo->addItem(QStringLiteral("6/14 <-> 3/11"), QString::fromLatin1(J2534_BRIDGE_BOTH));
  j2534_bridge_mode_combo->setToolTip(
      QStringLiteral("Автоматически пересылать кадры между двумя CAN-шинами."));
  j2534_layout->addLayout(row_of({new QLabel(QStringLiteral("Bridge:")), j2534_bridge_mode_combo}));

  j2534_refresh_button =
      make_button(QStringLiteral("Обновить J2534"),
                  QStringLiteral("Пересканировать систему и обновить список J2534 устройств."));
  j2534_save_button = make_button(QStringLiteral("Сохранить J2534"),
                                  QStringLiteral("Сохранить выбранный адаптер J2534 в настройках."));
  j2534_connect_button =
      make_button(QStringLiteral("Подключиться"),
                  QStringLiteral("Открыть устройство и активировать выбранные CAN-каналы."));
  j2534_disconnect_button =
      make_button(QStringLiteral("Отключиться"),
                  QStringLiteral("Закрыть все активные каналы и отключить устройство J2534."));
  j2534_version_button = make_button(QStringLiteral("Прочитать версии"),
                                     QStringLiteral("Считать версии прошивки, DLL и API драйвера."));
  j2534_layout->addLayout(wrapped_row({{j2534_refresh_button, j2534_save_button, j2534_connect_button},
                                       {j2534_disconnect_button, j2534_version_button}}));

  j2534_status_label = new StatusLabel(QString());
  // Lets the user select and copy the status, for example to pass on a driver's error text.
  j2534_status_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A long message (a driver's error text) wraps instead of widening the window.
  j2534_status_label->setWordWrap(true);
  j2534_layout->addWidget(j2534_status_label);

  auto* font_caption = new QLabel(QStringLiteral("Шрифт:"));
  font_value_label = new OutsideTextLabel();  // a family name from the settings file
  font_value_label->setMinimumWidth(160);
  font_value_label->setToolTip(QStringLiteral("Текущий шрифт интерфейса программы."));
  font_select_button =
      make_button(QStringLiteral("Выбрать"), QStringLiteral("Выбрать шрифт для всего интерфейса."));
  time_format_combo = new QComboBox();
  time_format_combo->addItem(QStringLiteral("мм:сс:мс"), QStringLiteral("hms"));
  time_format_combo->addItem(QStringLiteral("мс"), QStringLiteral("ms"));
  time_format_combo->setToolTip(QStringLiteral("Формат времени для трассы и цикличности."));
  time_format_combo->setMaximumWidth(120);
  // "hms" was added first and is current at this point, so "ms" has to be selected explicitly; it
  // is found at index 1. The change signal is not connected yet, so _on_time_format_changed() does
  // not run for this.
  const int default_time_index = time_format_combo->findData(QStringLiteral("ms"));
  if (default_time_index >= 0) {
    time_format_combo->setCurrentIndex(default_time_index);
  }
  j2534_layout->addLayout(wrapped_row({{font_caption, font_value_label, font_select_button},
                                       {new QLabel(QStringLiteral("Формат времени:")), time_format_combo}}));
  return j2534_group;
}

// Call this once, after the widgets exist: a second call would connect the lambdas again and run
// each slot twice per signal. The constructor calls it after _apply_saved_settings(), so changes
// made by that call do not come back through these slots as new saves. Passing the window as
// context ties the connections to its lifetime.
void MainWindow::_connect_adapter_group() {
  // The lambdas take no arguments, so the bool carried by clicked() is dropped and cannot end up
  // in a parameter of the called method.
  connect(j2534_refresh_button, &QPushButton::clicked, this, [this] { refresh_j2534(); });
  connect(j2534_save_button, &QPushButton::clicked, this, [this] { save_j2534_selection(); });
  connect(j2534_connect_button, &QPushButton::clicked, this, [this] { connect_j2534(); });
  connect(j2534_disconnect_button, &QPushButton::clicked, this, [this] { disconnect_j2534(); });
  connect(j2534_version_button, &QPushButton::clicked, this, [this] { read_j2534_version(); });
  connect(font_select_button, &QPushButton::clicked, this, [this] { select_app_font(); });
  // qOverload picks the int signal; where Qt also offers a QString overload, the bare name would
  // be ambiguous.
  const auto index_changed = qOverload<int>(&QComboBox::currentIndexChanged);
  connect(time_format_combo, index_changed, this, [this] { _on_time_format_changed(); });
  // Connected before the save further down. Qt runs the slots of one signal in the order of
  // connection, so whatever this sync writes to the flags is in place when the settings are saved.
  connect(j2534_id_mode, index_changed, this, [this] { _sync_flags_from_mode(); });
  connect(j2534_protocol_combo, index_changed, this, [this] { _sync_flags_from_mode(); });
  // For a pin mode change the order is TX bus, baud rates, bridge, dropping of unbridged frames,
  // then the save. Moving the save ahead of the syncs would store the state from before they ran.
  connect(j2534_pin_mode_combo, index_changed, this, [this] { _sync_j2534_tx_bus_combo(); });
  connect(j2534_pin_mode_combo, index_changed, this, [this] { _sync_j2534_baud_controls(); });
  connect(j2534_pin_mode_combo, index_changed, this, [this] { _sync_j2534_bridge_controls(); });
  // Nothing queued for a direction that is no longer bridged is written.
  for (QComboBox* combo : {j2534_pin_mode_combo, j2534_bridge_mode_combo}) {
    // Both combos are needed here, since a direction can stop being bridged through the bridge
    // mode as well as through the pins.
    connect(combo, index_changed, this, [this] { _bridge_drop_unbridged(); });
  }
  for (QComboBox* combo : {j2534_id_mode, j2534_protocol_combo, j2534_pin_mode_combo, j2534_bridge_mode_combo,
                           j2534_tx_bus_combo}) {
    // j2534_combo is not in this list: the adapter choice is tied to its own save button above,
    // not to a change of index.
    connect(combo, index_changed, this, [this] { _save_user_settings(); });
  }
  connect(j2534_tx_bus_combo, index_changed, this, [this] { _refresh_primary_channel(); });
  for (QComboBox* combo : {j2534_baud_06_14_combo, j2534_baud_03_11_combo, j2534_baud_sw_can_combo}) {
    connect(combo, index_changed, this, [this] { _save_user_settings(); });
  }
  // editingFinished comes on Enter or loss of focus, so a half-typed value does not cause a save
  // at each key. Text set from code does not emit it.
  connect(j2534_flags_edit, &QLineEdit::editingFinished, this, [this] { _save_user_settings(); });
}

}  // namespace tarkvel
