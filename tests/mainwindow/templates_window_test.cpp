// Request templates in the window: the built-ins, user templates saved, made
// from a trace row, applied and deleted, and the restore's template steps.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include <cerrno>

#include "app/write_trouble.h"
#include "mainwindow/settings/request_templates.h"
#include "mainwindow/settings_test_support.h"
#include "shell/status_label.h"
#include "traffic/dialog_seam.h"
#include "traffic/traffic_window.h"

namespace tarkvel {
namespace {

using test::Json;

// Drives a real main window through its composer widgets and compares three views of one state:
// the message fields, the template list and the settings file as saved() parses it. A window comes
// from start or start_with, and a change of the list's current item makes it apply that template
// to the fields. The built-in templates hold list indexes 0 to 3, so user templates begin at 4,
// which is why the tests cut the list with mid(4). Many steps build on the fields left by the step
// before, so their order matters.
class Templates : public test::SettingsWindowTest {
 protected:
  // Takes the raw text of each byte field, blank ones included, so the result lines up with the
  // eight-entry lists of the tests. A blank means no byte, which differs from "00".
  static QStringList bytes_of(const MainWindow& w) {
    QStringList texts;
    for (const QLineEdit* edit : w.msg_data_edits) {
      texts << edit->text();
    }
    return texts;
  }
  // Keeps the list order and any repeated texts, since two items may carry the same name.
  static QStringList items_of(const MainWindow& w) {
    QStringList texts;
    for (int i = 0; i < w.request_preset->count(); ++i) {
      texts << w.request_preset->itemText(i);
    }
    return texts;
  }
  // The file must hold the user_presets key, because a const JSON object may not be indexed by a
  // missing one. Tests that expect no templates ask contains() first.
  static QStringList names_in(const Json& file) {
    QStringList names;
    for (const Json& record : file["user_presets"]) {
      names << QString::fromStdString(record["name"].get<std::string>());
    }
    return names;
  }
};

// Answers the name dialog.
class NameDialog : public DialogSeam {
 public:
  // Records the question before answering, so a test can check both that the dialog was opened and
  // which name it suggested.
  std::optional<QString> get_text(QWidget*, const QString& title, const QString& label,
                                  const QString& text) override {
    asked.push_back({title, label, text});
    return answer;
  }
  struct Asked {
    QString title, label, text;
  };
  std::vector<Asked> asked;
  // No value stands for a cancelled dialog. The answer stays for later questions until the test
  // sets another.
  std::optional<QString> answer;
};

// The requested number goes low byte first: 0x00EE00 becomes 00 EE 00, and the other five bytes
// are filled with FF.
const QStringList kJ1939EeRequest = {"00", "EE", "00", "FF", "FF", "FF", "FF", "FF"};

// The three J1939 requests place the destination in the second lowest byte of the identifier and
// the source in the lowest: 0x17 and 0xF9 give 0x18EA17F9. A text without prefix is decimal, so
// "17" becomes 0x11. A text that is no number, such as "FF", or a value over one byte, such as
// 0x100, gives way to the defaults 0xFF and 0xF9. The OBD-II request at index 3 ignores both
// addresses.
TEST_F(Templates, BuiltInsComposeTheirRequestsFromTheAddressFields) {
  const auto w = start();
  EXPECT_EQ(w->msg_id_edit->text(), "0x18EAFFF9");
  EXPECT_EQ(bytes_of(*w), kJ1939EeRequest);
  const struct {
    int index;
    const char* da;
    const char* sa;
    const char* id;
    QStringList bytes;
  } cases[] = {
      {1, "0xFF", "0xF9", "0x18EAFFF9", {"EB", "FE", "00", "FF", "FF", "FF", "FF", "FF"}},
      {2, "0x17", "0xF9", "0x18EA17F9", {"F7", "FE", "00", "FF", "FF", "FF", "FF", "FF"}},
      {0, "17", "0x0", "0x18EA1100", kJ1939EeRequest},  // no prefix: decimal
      {1, "FF", "0x100", "0x18EAFFF9", {"EB", "FE", "00", "FF", "FF", "FF", "FF", "FF"}},  // defaults
      {3, "0x17", "0x21", "0x7DF", {"02", "01", "42", "00", "00", "00", "00", "00"}},
      {2, "0b101", " 0o7 ", "0x18EA0507", {"F7", "FE", "00", "FF", "FF", "FF", "FF", "FF"}},
  };
  // This text differs from the 0x00 that belongs to the selected identifier mode, so a template
  // that rewrote the flags would show.
  w->j2534_flags_edit->setText("0x300");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The addresses have to be in place before the selection below, because the identifier is
    // composed when the template is applied.
    w->request_da_edit->setText(c.da);
    w->request_sa_edit->setText(c.sa);
    // Index changes only apply; pick another item first when it is the current one.
    if (w->request_preset->currentIndex() == c.index) {
      // The modulo keeps the detour inside the list: index 3 goes by way of 0, as there is no item
      // 4 here.
      w->request_preset->setCurrentIndex((c.index + 1) % 4);
    }
    w->request_preset->setCurrentIndex(c.index);
    EXPECT_EQ(w->msg_id_edit->text(), c.id);
    EXPECT_EQ(bytes_of(*w), c.bytes);
    EXPECT_EQ(w->_selected_dlc(), 8);
    EXPECT_EQ(w->_selected_protocol_id(), 5u);
    // Neither the identifier mode nor the flags nor the address texts change.
    EXPECT_EQ(w->j2534_id_mode->currentData(), "0x00");
    EXPECT_EQ(w->j2534_flags_edit->text(), "0x300");
    EXPECT_EQ(w->request_da_edit->text(), c.da);
    // Applying a template also brings the new bytes into the settings file as texts, with no save
    // call from the test.
    EXPECT_EQ(saved()["msg_data_bytes"][0], c.bytes[0].toStdString());
  }
}

// A template changes the fields it has keys for and leaves the others, so each case starts from
// what the case before it left. "mode only" therefore still shows the identifier and bytes of
// built-in 1, and "empty" those of "odd". Values are fitted to the composer: ten bytes are cut to
// eight, 256 and -1 keep their low bytes 00 and FF, and a DLC of 12 becomes 8.
TEST_F(Templates, UserTemplatesApplyOnlyWhatTheyHold) {
  const auto w = start_with({{"user_presets", Json::parse(R"([
      {"name": "29", "id_mode": "0x100", "flags": "0x300", "msg_id": "0x18DA10F1", "data": [1, 2, 3], "dlc": 8},
      {"name": "mode only", "id_mode": "0x100", "flags": ""},
      {"name": "long", "data": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]},
      {"name": "odd", "data": [256, -1], "dlc": 12, "protocol_id": 5},
      {"name": "empty"}])")}});
  ASSERT_EQ(items_of(*w).mid(4), (QStringList{"29", "mode only", "long", "odd", "empty"}));
  const struct {
    int index;
    const char* id_mode;
    const char* flags;
    const char* msg_id;
    QStringList bytes;
    int dlc;
  } cases[] = {
      {4, "0x100", "0x300", "0x18DA10F1", {"01", "02", "03", "", "", "", "", ""}, 8},
      // The mode switch writes its flags; an empty template text leaves them.
      {1, "0x100", "0x300", "0x18EAFFF9", {"EB", "FE", "00", "FF", "FF", "FF", "FF", "FF"}, 8},
      {5, "0x100", "0x300", "0x18EAFFF9", {"EB", "FE", "00", "FF", "FF", "FF", "FF", "FF"}, 8},
      {6, "0x100", "0x300", "0x18EAFFF9", {"01", "02", "03", "04", "05", "06", "07", "08"}, 8},
      {7, "0x100", "0x300", "0x18EAFFF9", {"00", "FF", "", "", "", "", "", ""}, 8},
      {8, "0x100", "0x300", "0x18EAFFF9", {"00", "FF", "", "", "", "", "", ""}, 8},
  };
  // Starts from the 11-bit mode, so that the first case really has a mode to switch.
  w->j2534_id_mode->setCurrentIndex(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    w->request_preset->setCurrentIndex(c.index);
    EXPECT_EQ(w->j2534_id_mode->currentData(), c.id_mode);
    EXPECT_EQ(w->j2534_flags_edit->text(), c.flags);
    EXPECT_EQ(w->msg_id_edit->text(), c.msg_id);
    EXPECT_EQ(bytes_of(*w), c.bytes);
    EXPECT_EQ(w->_selected_dlc(), c.dlc);
    EXPECT_EQ(w->user_preset_delete_button->isEnabled(), c.index >= 4);
    // The name field follows the selection: a user template puts its name there, ready to be saved
    // again, and a built-in empties it.
    EXPECT_EQ(w->user_preset_name_edit->text(), c.index >= 4 ? w->request_preset->currentText() : "");
  }
  // Switching 11-bit to a 29-bit template: the template's flags win over the mode's.
  w->request_preset->setCurrentIndex(0);
  w->j2534_id_mode->setCurrentIndex(0);
  EXPECT_EQ(w->j2534_flags_edit->text(), "0x00");
  // Selecting the 29-bit mode writes 0x100 into the flags by itself. The template's own flags must
  // therefore be applied after its mode, or 0x100 would remain here in place of 0x300.
  w->request_preset->setCurrentIndex(4);
  EXPECT_EQ(w->j2534_flags_edit->text(), "0x300");
}

TEST_F(Templates, SavingReplacesByNameAndSelectsTheTemplate) {
  const auto w = start();
  w->save_user_preset();
  EXPECT_EQ(w->j2534_status_label->text(), "Введите имя шаблона.");
  // Without a name the save stops early, and not even an empty list reaches the file.
  EXPECT_FALSE(saved().contains("user_presets"));

  // Eight bytes shown, DLC 3: the record keeps three, and applying it empties the rest.
  w->msg_dlc_combo->setCurrentIndex(3);
  w->msg_id_edit->setText(" 0x7E0 ");
  w->user_preset_name_edit->setText("  A ");
  w->save_user_preset();
  EXPECT_EQ(w->j2534_status_label->text(), "Шаблон сохранен: A");
  // Name and identifier are stored without their outer blanks. The bytes become numbers, EE being
  // 238, and the DLC of 3 decides how many of the eight are kept.
  EXPECT_EQ(saved()["user_presets"], Json::parse(R"([{"name": "A", "protocol_id": 5, "id_mode": "0x00",
      "flags": "0x00", "msg_id": "0x7E0", "data": [0, 238, 0], "dlc": 3}])"));
  EXPECT_EQ(w->request_preset->currentText(), "A");
  EXPECT_EQ(bytes_of(*w), (QStringList{"00", "EE", "00", "", "", "", "", ""}));
  EXPECT_EQ(w->user_preset_name_edit->text(), "A");
  EXPECT_TRUE(w->user_preset_delete_button->isEnabled());

  // A built-in's text is a name like any other.
  w->user_preset_name_edit->setText("OBD-II Напряжение PID 0x42");
  w->save_user_preset();
  // User names are compared among user templates alone. The new record gets an item of its own at
  // index 5 and leaves the built-in with the same text at 3.
  EXPECT_EQ(items_of(*w).mid(3),
            (QStringList{"OBD-II Напряжение PID 0x42", "A", "OBD-II Напряжение PID 0x42"}));

  // The same name again replaces the record and the item in their places.
  w->request_preset->setCurrentIndex(0);
  // The byte is typed after the switch to built-in 0, as applying that template fills all the byte
  // fields again.
  w->msg_data_edits[0]->setText("7F");
  w->user_preset_name_edit->setText("A");
  w->save_user_preset();
  EXPECT_EQ(names_in(saved()), (QStringList{"A", "OBD-II Напряжение PID 0x42"}));
  EXPECT_EQ(saved()["user_presets"][0]["data"][0], 0x7F);
  EXPECT_EQ(w->request_preset->count(), 6);
  // A keeps index 4 and the count stays at 4 + 2 = 6, so the order of the list and of the file
  // still agree.
  EXPECT_EQ(w->request_preset->currentIndex(), 4);
  EXPECT_EQ(w->user_presets.size(), 2u);

  // Saving over the current item applies nothing.
  w->msg_data_edits[1]->setText("01");
  w->msg_id_edit->setText("0x123");
  w->save_user_preset();
  EXPECT_EQ(w->msg_id_edit->text(), "0x123");
  EXPECT_EQ(w->j2534_status_label->text(), "Шаблон сохранен: A");
  EXPECT_EQ(saved()["user_presets"][0]["msg_id"], "0x123");

  // A byte the composer refuses stores nothing.
  w->msg_data_edits[0]->setText("zz");
  w->user_preset_name_edit->setText("B");
  w->save_user_preset();
  // The refused byte stops the save before the file is touched, so there is no B and A keeps its
  // earlier values.
  EXPECT_EQ(names_in(saved()), (QStringList{"A", "OBD-II Напряжение PID 0x42"}));
}

// A trace row supplies the identifier and the bytes, the dialog supplies the name, and the
// identifier mode and flags come from the window. The new template is then selected, which loads
// it into the composer.
TEST_F(Templates, TraceRowsBecomeTemplatesUnderAnAskedName) {
  const auto w = start();
  NameDialog dialog;
  // The dialog is declared before the seam that points to it, so it is destroyed after the seam.
  ScopedDialogSeam seam(&dialog);

  w->add_preset_from_trace(0x7E8, QByteArray(9, '\x01'));
  EXPECT_EQ(w->j2534_status_label->text(), "Длина кадра больше 8 байт. Шаблон не создан.");
  // The length is checked before the name is asked for, so the user isn't questioned about a frame
  // that can't be kept.
  EXPECT_TRUE(dialog.asked.empty());

  w->add_preset_from_trace(0x7E8, QByteArray::fromHex("0102"));  // cancelled
  ASSERT_EQ(dialog.asked.size(), 1u);
  EXPECT_EQ(dialog.asked[0].title, "Новый шаблон");
  EXPECT_EQ(dialog.asked[0].label, "Имя шаблона:");
  // The suggested name shows an identifier up to 0x7FF with three digits in 11-bit mode.
  EXPECT_EQ(dialog.asked[0].text, "ID 7E8");
  EXPECT_FALSE(saved().contains("user_presets"));

  dialog.answer = "   ";
  w->add_preset_from_trace(0x7E8, QByteArray::fromHex("0102"));
  EXPECT_EQ(w->j2534_status_label->text(), "Введите имя шаблона.");

  // The mode and flags selected now, not those of the row.
  w->j2534_id_mode->setCurrentIndex(1);
  dialog.answer = " Ответ ";
  w->add_preset_from_trace(0x7E8, QByteArray::fromHex("0102030405060708"));
  // In 29-bit mode the suggested name is padded to eight digits. The stored identifier is not
  // padded and stays 0x7E8.
  EXPECT_EQ(dialog.asked.back().text, "ID 000007E8");
  EXPECT_EQ(saved()["user_presets"][0], Json::parse(R"({"name": "Ответ", "protocol_id": 5, "id_mode": "0x100",
      "flags": "0x100", "msg_id": "0x7E8", "data": [1, 2, 3, 4, 5, 6, 7, 8], "dlc": 8})"));
  EXPECT_EQ(w->request_preset->currentText(), "Ответ");
  EXPECT_EQ(w->msg_id_edit->text(), "0x7E8");

  dialog.answer = "Пусто";
  w->j2534_id_mode->setCurrentIndex(0);
  w->add_preset_from_trace(0x18DAF110, QByteArray());
  // An identifier above 0x7FF is shown with eight digits even in 11-bit mode.
  EXPECT_EQ(dialog.asked.back().text, "ID 18DAF110");
  EXPECT_EQ(saved()["user_presets"][1]["msg_id"], "0x18DAF110");
  EXPECT_EQ(saved()["user_presets"][1]["data"], Json::array());
  // A row without data is still a valid template: an empty byte list with a DLC of 0.
  EXPECT_EQ(saved()["user_presets"][1]["dlc"], 0);
  EXPECT_EQ(w->j2534_status_label->text(), "Шаблон сохранен: Пусто");
}

// Deletion goes by name, not by index, so one call removes both A records and leaves B. The item
// that becomes current during the removal is applied at once, and the saved selection moves along
// with it.
TEST_F(Templates, DeletingRemovesEveryItemOfTheNameAndAppliesTheNextOne) {
  const auto w = start_with({{"user_presets", Json::parse(R"([{"name": "A", "msg_id": "0x1"},
      {"name": "B", "msg_id": "0x2", "extra": {"kept": true}}, {"name": "A", "msg_id": "0x3"}])")}});
  ASSERT_EQ(items_of(*w).mid(4), (QStringList{"A", "B", "A"}));

  // A built-in is current after the start, and built-ins can't be deleted.
  w->delete_user_preset();
  EXPECT_EQ(w->j2534_status_label->text(), "Выберите пользовательский шаблон.");

  w->request_preset->setCurrentIndex(4);
  w->delete_user_preset();
  EXPECT_EQ(items_of(*w).mid(4), QStringList{"B"});
  EXPECT_EQ(w->request_preset->currentText(), "B");
  EXPECT_EQ(w->msg_id_edit->text(), "0x2");  // applied inside the removal
  EXPECT_EQ(w->user_preset_name_edit->text(), "");
  // Although B is a user template and is now current, the name stays empty and the button disabled
  // after a deletion. This differs from selecting B by hand.
  EXPECT_FALSE(w->user_preset_delete_button->isEnabled());
  EXPECT_EQ(w->j2534_status_label->text(), "Шаблон удален: A");
  // The other record keeps its own keys.
  EXPECT_EQ(saved()["user_presets"],
            Json::parse(R"([{"name": "B", "msg_id": "0x2", "extra": {"kept": true}}])"));
  EXPECT_EQ(saved()["selected_preset_user"], "B");

  // The last user item (the method works on the current item whatever the
  // button shows): the OBD-II built-in before it becomes current.
  w->delete_user_preset();
  EXPECT_EQ(w->request_preset->count(), 4);
  EXPECT_EQ(w->request_preset->currentIndex(), 3);
  EXPECT_EQ(w->msg_id_edit->text(), "0x7DF");
  EXPECT_EQ(saved()["user_presets"], Json::array());
  // A built-in is remembered by its item data and a user template by its name, under separate
  // keys.
  EXPECT_EQ(saved()["selected_preset_data"], "obd_voltage");
}

// When the file can't be written, the change still takes effect in the running window, and the
// status says that it isn't in the settings and gives the reason in brackets. The same holds for
// saving and for deleting.
TEST_F(Templates, SavingAndDeletingSayWhenTheSettingsFileWasNotWritten) {
  const struct {
    const char* what;
    std::function<std::unique_ptr<MainWindow>()> start;
    QString reason;  // empty: any
  } cases[] = {
      {"the disk is full",
       [this] {
         auto w = start();
         // The limit is set once the window has started, so the start runs without it.
         set_disk_space_for_tests(100);
         return w;
       },
       qt_error_string(ENOSPC)},
      {"no folder can hold the file",
       [this] {
         auto w = start();
         test::write_bytes(tmp.path() + "/plain", "a file where a folder should be");
         // The parent of this path is a plain file, so neither the folder nor the file in it can
         // be created.
         w->config_path = tmp.path() + "/plain/config.json";
         return w;
       },
       QString()},
      {"the unreadable file is not replaced in this run",
       [this] {
         // The text doesn't parse as JSON, and a folder with content occupies the .bad path beside
         // it. The window then leaves the unreadable file as it is for the whole run.
         test::write_bytes(settings_path(), "{\"user_presets\": [,]}");
         test::write_bytes(settings_path() + ".bad/inside", "a folder that cannot be replaced");
         return start();
       },
       "файл настроек не прочитан и в этом запуске не заменяется"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the window and so destroyed after it: the limit ends with this case and
    // doesn't reach the next one.
    const test::DiskSpaceLifted lifted;
    const auto w = c.start();
    // Read after the start, so the comparison at the end covers the save and the deletion alone.
    const QByteArray before = test::read_bytes(w->config_path);
    w->msg_id_edit->setText("0x7E0");
    w->user_preset_name_edit->setText("A");
    w->save_user_preset();
    const QString stored = w->j2534_status_label->text();
    EXPECT_TRUE(stored.startsWith("Шаблон не сохранен в настройках: A (")) << stored.toStdString();
    // With an empty reason this checks no more than the closing bracket.
    EXPECT_TRUE(stored.endsWith(c.reason + ")")) << stored.toStdString();
    // The template is in the list despite the failed write, and the deletion below needs it as the
    // current item.
    ASSERT_EQ(w->request_preset->currentText(), "A");

    w->delete_user_preset();
    const QString deleted = w->j2534_status_label->text();
    EXPECT_TRUE(deleted.startsWith("Шаблон не удален из настроек: A (")) << deleted.toStdString();
    EXPECT_TRUE(deleted.endsWith(c.reason + ")")) << deleted.toStdString();
    EXPECT_EQ(test::read_bytes(w->config_path), before);
  }
}

// A saved name that isn't empty decides alone: if no template has it, the first item stays, even
// with valid data beside it. The data count when the name is null or empty. For the J1939 requests
// the data is the requested number itself, so 65271 is 0xFEF7.
TEST_F(Templates, TheRestoreSelectsTheSavedTemplateAndAppliesIt) {
  const Json user =
      Json::parse(R"([{"name": "T"}, {"name": "U", "msg_id": "0x7E0", "data": [1], "dlc": 1}])");
  const struct {
    const char* what;
    Json settings;
    const char* current;
    const char* msg_id;
  } cases[] = {
      {"a user template by name", {{"user_presets", user}, {"selected_preset_user", "U"}}, "U", "0x7E0"},
      {"an unknown name leaves the first item, whatever the data say",
       {{"user_presets", user}, {"selected_preset_user", "V"}, {"selected_preset_data", 65259}},
       "J1939 Запрос адреса (PGN 0xEE00)",
       "0x18EAFFF9"},
      {"a built-in by its data",
       {{"selected_preset_user", nullptr}, {"selected_preset_data", "obd_voltage"}},
       "OBD-II Напряжение PID 0x42",
       "0x7DF"},
      {"an empty name counts as none",
       {{"selected_preset_user", ""}, {"selected_preset_data", 65271}},
       "J1939 Электропитание (PGN 0xFEF7)",
       "0x18EAFFF9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto w = start_with(c.settings);
    EXPECT_EQ(w->request_preset->currentText(), c.current);
    EXPECT_EQ(w->msg_id_edit->text(), c.msg_id);
    // A restored user template is applied, but it does not fill the name field or enable the
    // button as a selection by hand does.
    EXPECT_EQ(w->user_preset_name_edit->text(), "");
    EXPECT_FALSE(w->user_preset_delete_button->isEnabled());
  }
}

// Steps of the restore that a template holding nothing leaves visible.
TEST_F(Templates, RestoredMessageFieldsUnderATemplateThatHoldsNone) {
  // A template with nothing but a name overwrites no field, so what the restore put there can
  // still be seen after it is applied.
  const Json user = Json::parse(R"([{"name": "T"}])");
  // Byte texts are taken as written, so "1" stays "1", while numbers become two hex digits: 255 is
  // FF and 300, which is 0x12C, is 2C. Null leaves a blank. Without saved bytes the fields keep 02
  // 10 01, and without a saved length the DLC stays 3. A length given as the text "4" is accepted.
  const struct {
    const char* what;
    Json settings;
    QStringList bytes;
    int dlc;
    int mask;
  } cases[] = {
      {"texts, numbers and null",
       {{"msg_data_bytes", Json::parse(R"(["1A", 255, null])")}},
       {"1A", "FF", "", "", "", "", "", ""},
       3,
       0},
      {"a long number keeps its low byte",
       {{"msg_data_bytes", Json::parse("[300]")}, {"msg_dlc", 2}},
       {"2C", "", "", "", "", "", "", ""},
       2,
       0},
      {"length capped at 8",
       {{"msg_dlc", 12}, {"data_inc_mask", 5}},
       {"02", "10", "01", "", "", "", "", ""},
       8,
       5},
      {"nine entries, the ninth ignored",
       {{"msg_data_bytes", Json::parse(R"(["1", "2", "3", "4", "5", "6", "7", "8", "9"])")},
        {"msg_dlc", "4"}},
       {"1", "2", "3", "4", "5", "6", "7", "8"},
       4,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json settings = c.settings;
    settings["user_presets"] = user;
    settings["selected_preset_user"] = "T";
    const auto w = start_with(settings);
    EXPECT_EQ(bytes_of(*w), c.bytes);
    EXPECT_EQ(w->_selected_dlc(), c.dlc);
    EXPECT_EQ(w->_data_inc_mask(), c.mask);
    EXPECT_EQ(w->msg_id_edit->text(), "0x7E0");  // the template holds no identifier
  }
}

TEST_F(Templates, RestoreOfFieldsAndChecks) {
  // An empty text is handled per field: the scan delay returns to 50, the STmin field stays empty
  // and the flags take the 0x100 of the restored mode. Numbers become texts, and 0 is kept as a
  // value and not taken for a missing one. A check given as 1 counts as set.
  const auto w = start_with(Json::parse(R"({"scan_delay_ms": "", "uds_stmin": "", "cycle_interval": 250,
      "j2534_id_mode": "0x100", "j2534_flags": "", "uds_show_reassembled": true, "auto_wait": false,
      "uds_tp_interval": 0, "use_active_ids": 1})"));
  EXPECT_EQ(w->scan_delay_edit->text(), "50");
  EXPECT_EQ(w->uds_stmin_edit->text(), "");
  EXPECT_EQ(w->cycle_interval_edit->text(), "250");
  EXPECT_EQ(w->j2534_flags_edit->text(), "0x100");
  EXPECT_TRUE(w->traffic_window->uds_show_reassembled_checkbox->isChecked());
  EXPECT_FALSE(w->auto_wait_checkbox->isChecked());
  EXPECT_EQ(w->uds_tp_interval_edit->text(), "0");
  EXPECT_TRUE(w->use_active_ids_checkbox->isChecked());
}

}  // namespace
}  // namespace tarkvel
