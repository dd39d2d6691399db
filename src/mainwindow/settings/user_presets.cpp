// User request templates: loaded once at start-up, stored and deleted by the
// user, kept in the settings under `user_presets`.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/config_values.h"
#include "mainwindow/main_window.h"
#include "mainwindow/settings/control_values.h"
#include "mainwindow/settings/request_templates.h"
#include "shell/status_label.h"
#include "traffic/dialog_seam.h"

namespace tarkvel {

using Json = nlohmann::ordered_json;

// Fills the list and the selector in the same order. Only the list is cleared first, so a second
// call would add every item to the selector again. It has to run before the restore looks for the
// selected template by name.
void MainWindow::_load_user_presets() {
  user_presets.clear();
  for (const Json& record : loadable_user_templates(config_lookup(config, "user_presets"))) {
    user_presets.push_back(record);
    _add_user_preset_to_combo(record);
  }
}

bool MainWindow::_save_user_presets(QString* error) {
  Json list = Json::array();
  for (const Json& record : user_presets) {
    list.push_back(record);
  }
  // The map takes the new list before the file is written. If the write fails, the list stays in
  // `config`, and a later successful write stores it.
  config["user_presets"] = std::move(list);
  return _write_config(error);
}

int MainWindow::_add_user_preset_to_combo(const Json& preset) {
  request_preset->addItem(template_name(preset).value_or(QString()), user_template_item_data(preset));
  return request_preset->count() - 1;
}

// Names identify templates: an equal one is replaced in both the list and the selector, a new one
// is appended to both. The comparison is case-sensitive, so "Idle" and "idle" are two templates.
void MainWindow::_store_user_preset(const Json& record, const QString& name) {
  const auto named = [&name](const Json& r) { return template_name(r) == name; };
  int target = -1;
  const auto found = std::find_if(user_presets.begin(), user_presets.end(), named);
  if (found == user_presets.end()) {
    user_presets.push_back(record);
  } else {
    *found = record;
    for (int i = user_preset_index_start; i < request_preset->count(); ++i) {
      const std::optional<Json> item = user_template_of(request_preset->itemData(i));
      if (item && named(*item)) {
        request_preset->setItemData(i, user_template_item_data(record));
        request_preset->setItemText(i, name);
        target = i;
        break;
      }
    }
  }
  // Covers a new name as well as one that is in the list but has no item in the selector.
  if (target < 0) {
    target = _add_user_preset_to_combo(record);
  }
  QString error;
  const bool stored = _save_user_presets(&error);
  // Moving the selection can run _on_preset_changed, which applies the template and saves the
  // settings. The label is set afterwards, so the outcome of storing is the last message shown. If
  // the row was already current, Qt emits no change signal.
  request_preset->setCurrentIndex(target);
  // Without the file the template is gone after a restart: the label must say so.
  j2534_status_label->setText(
      stored ? QStringLiteral("Шаблон сохранен: ") + name
             : QStringLiteral("Шаблон не сохранен в настройках: %1 (%2)").arg(name, error));
}

void MainWindow::save_user_preset() {
  const QString name = user_preset_name_edit->text().trimmed();
  if (name.isEmpty()) {
    j2534_status_label->setText(QStringLiteral("Введите имя шаблона."));
    return;
  }
  const QString msg_id = msg_id_edit->text().trimmed();
  const std::optional<QByteArray> data = _collect_data_bytes();
  if (!data) {
    return;  // the composer has said why
  }
  _store_user_preset(make_template_record(name, _selected_protocol_id(), current_data_json(j2534_id_mode),
                                          j2534_flags_edit->text().trimmed(), msg_id, *data, _selected_dlc()),
                     name);
}

void MainWindow::add_preset_from_trace(quint32 can_id, const QByteArray& data) {
  // Checked before the dialog, so that nobody is asked for a name in vain.
  if (data.size() > 8) {
    j2534_status_label->setText(QStringLiteral("Длина кадра больше 8 байт. Шаблон не создан."));
    return;
  }
  const std::optional<QString> entered =
      dialogs().get_text(this, QStringLiteral("Новый шаблон"), QStringLiteral("Имя шаблона:"),
                         QStringLiteral("ID ") + _format_can_id(can_id));
  // Cancelling ends silently, while a name of blanks only gets a message below.
  if (!entered) {
    return;
  }
  const QString name = entered->trimmed();
  if (name.isEmpty()) {
    j2534_status_label->setText(QStringLiteral("Введите имя шаблона."));
    return;
  }
  // Only the ID, the data and the length come from the trace; protocol, ID mode and flags are
  // those set in the window now. toUpper covers the digits alone: 0x7e0 becomes "0x7E0", with a
  // small x.
  _store_user_preset(make_template_record(name, _selected_protocol_id(), current_data_json(j2534_id_mode),
                                          j2534_flags_edit->text().trimmed(),
                                          QStringLiteral("0x") + QString::number(can_id, 16).toUpper(), data,
                                          static_cast<int>(data.size())),
                     name);
}

void MainWindow::_on_preset_changed() {
  const std::optional<Json> record =
      request_preset->currentIndex() < 0 ? std::nullopt : user_template_of(request_preset->currentData());
  user_preset_name_edit->setText(record ? template_name(*record).value_or(QString()) : QString());
  user_preset_delete_button->setEnabled(record.has_value());
  // Applied before the save, so the settings written already hold what the template put into the
  // controls.
  apply_request_preset();
  _save_user_settings();
}

// Works by name rather than by row. The record and its name are copies taken before anything is
// removed, so they stay valid while the list and the selector shrink.
void MainWindow::delete_user_preset() {
  const std::optional<Json> record =
      request_preset->currentIndex() < 0 ? std::nullopt : user_template_of(request_preset->currentData());
  if (!record) {
    j2534_status_label->setText(QStringLiteral("Выберите пользовательский шаблон."));
    return;
  }
  const std::optional<QString> name = template_name(*record);
  // A template without a name cannot be told from others like it, so it is left in place.
  if (!name || name->isEmpty()) {
    return;
  }
  const auto named = [&name](const Json& r) { return template_name(r) == *name; };
  user_presets.erase(std::remove_if(user_presets.begin(), user_presets.end(), named), user_presets.end());
  // Every item of that name goes, so the selector stays in step with the list
  // even when the file held the name twice; the current one first, so the
  // selection moves as it would for it alone.
  request_preset->removeItem(request_preset->currentIndex());
  // Runs from the end because removing a row moves the later ones up. Going upwards with matches
  // in rows 5 and 6, removing 5 would bring the second match to row 5 and the loop would step past
  // it.
  for (int i = request_preset->count() - 1; i >= user_preset_index_start; --i) {
    const std::optional<Json> item = user_template_of(request_preset->itemData(i));
    if (item && named(*item)) {
      request_preset->removeItem(i);
    }
  }
  QString error;
  const bool stored = _save_user_presets(&error);
  user_preset_name_edit->clear();
  user_preset_delete_button->setEnabled(false);
  j2534_status_label->setText(
      stored ? QStringLiteral("Шаблон удален: ") + *name
             : QStringLiteral("Шаблон не удален из настроек: %1 (%2)").arg(*name, error));
}

}  // namespace tarkvel
