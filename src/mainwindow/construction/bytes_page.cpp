// The increment row and the data-byte grid of the CAN page.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "mainwindow/construction/widget_helpers.h"
#include "mainwindow/main_window.h"

namespace tarkvel {

// Lays out the grid so that byte i sits in column i + 1 of both rows, its increment box above its
// value. Column 0 holds the captions, columns 9 and 10 the shared controls. A change in the number
// of bytes has to move those columns too.
void MainWindow::_build_data_byte_controls(QVBoxLayout* can_layout) {
  const QString inc_tooltip =
      QStringLiteral("Автоматически увеличивать выбранные байты данных на заданный шаг.");

  data_inc_start_button = make_button(QStringLiteral("Старт инкремента"), inc_tooltip);
  data_inc_pause_button = make_button(QStringLiteral("Пауза инкремента"), inc_tooltip);
  data_inc_stop_button = make_button(QStringLiteral("Стоп инкремента"), inc_tooltip);
  // Pause and stop start disabled, as there is no running increment for them to act on.
  data_inc_pause_button->setEnabled(false);
  data_inc_stop_button->setEnabled(false);
  data_inc_step_edit = make_line_edit(
      QStringLiteral("1"), 60, QStringLiteral("На сколько увеличивать выбранные байты данных за один шаг."),
      {QStringLiteral("255")});
  can_layout->addLayout(wrapped_row({{new QLabel(QStringLiteral("Шаг байта:")), data_inc_step_edit},
                                     {data_inc_start_button, data_inc_pause_button, data_inc_stop_button}}));

  auto* data_grid = new QGridLayout();
  auto* inc_label = new QLabel(QStringLiteral("Инкрементировать байты:"));
  data_grid->addWidget(inc_label, 0, 0);

  // Cleared before filling so that the position in the vector equals the byte number; the same
  // holds for msg_data_edits below.
  msg_data_inc_checks.clear();
  for (int i = 0; i < 8; ++i) {
    auto* check = new QCheckBox();
    check->setMaximumWidth(40);
    msg_data_inc_checks.push_back(check);
    data_grid->addWidget(check, 0, i + 1, Qt::AlignHCenter);
  }
  data_inc_all_checkbox = new QCheckBox(QStringLiteral("Все выбранные сразу"));
  data_grid->addWidget(data_inc_all_checkbox, 0, 9, 1, 2);

  data_grid->addWidget(new QLabel(QStringLiteral("Байты данных:")), 1, 0);
  msg_data_edits.clear();
  // One validator serves all eight fields and belongs to the window, as setValidator() does not
  // take ownership. The pattern also accepts an empty field.
  auto* hex_validator =
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,2}")), this);
  for (int i = 0; i < 8; ++i) {
    auto* edit = new QLineEdit();
    edit->setMaximumWidth(40);
    hold_whole_values(edit, hex_values(2, QString()));
    edit->setPlaceholderText(QStringLiteral("00"));
    edit->setAlignment(Qt::AlignCenter);
    edit->setMaxLength(2);
    edit->setValidator(hex_validator);
    edit->setToolTip(QStringLiteral("Один байт данных в hex-формате, от 00 до FF."));
    // byte_edit_relay: each relay keeps its own copy of the position.
    connect(edit, &QLineEdit::textChanged, this,
            [this, i](const QString& text) { _on_byte_edit_changed(i, text); });
    msg_data_edits.push_back(edit);
    data_grid->addWidget(edit, 1, i + 1, Qt::AlignHCenter);
  }
  // The relays are already connected, so each setText() calls _on_byte_edit_changed(). It returns
  // early because the fields have no focus while the window is being built.
  msg_data_edits[0]->setText(QStringLiteral("02"));
  msg_data_edits[1]->setText(QStringLiteral("10"));
  msg_data_edits[2]->setText(QStringLiteral("01"));

  data_grid->addWidget(new QLabel(QStringLiteral("Длина (байт):")), 1, 9);
  msg_dlc_combo = new QComboBox();
  for (int d = 0; d <= 8; ++d) {
    msg_dlc_combo->addItem(QString::number(d), d);
  }
  // The list starts at 0, so index and length are equal. Length 3 matches the three bytes filled
  // in above, 02 10 01.
  msg_dlc_combo->setCurrentIndex(3);
  msg_dlc_combo->setToolTip(QStringLiteral("Сколько байтов данных реально отправлять в CAN кадре."));
  data_grid->addWidget(msg_dlc_combo, 1, 10);
  // An unused column past the last control takes the spare width, which keeps the byte fields
  // together on the left.
  data_grid->setColumnStretch(11, 1);

  inc_label->setToolTip(inc_tooltip);
  for (QCheckBox* check : msg_data_inc_checks) {
    check->setToolTip(inc_tooltip);
  }
  data_inc_all_checkbox->setToolTip(QStringLiteral("Увеличивать все выбранные байты одновременно."));
  can_layout->addLayout(data_grid);
}

// Moves the cursor on once a byte is complete. Typing "1F" into field 2 leads to field 3; after
// field 7 there is no next one, and the focus stays. The focus check separates typing from text
// set by code: without it, filling the fields from elsewhere would pull the focus along.
void MainWindow::_on_byte_edit_changed(int index, const QString& text) {
  const int count = static_cast<int>(msg_data_edits.size());
  if (text.size() < 2 || index < 0 || index >= count || !msg_data_edits[index]->hasFocus()) {
    return;
  }
  if (index + 1 < count) {
    QLineEdit* next = msg_data_edits[index + 1];
    next->setFocus();
    // Selecting the old value lets the next digit replace it. Without this, a field that already
    // holds two digits would refuse input because of its maximum length. The first new digit
    // leaves one character, so the focus moves on only after the second.
    next->selectAll();
  }
}

}  // namespace tarkvel
