// Qt's own dialog texts in Russian once the start-up step has run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>

#include "app/qt_translation.h"

namespace tarkvel {
namespace {

// Builds a new box on each call, so the text reflects the translators installed at that moment.
// The '&' that marks the shortcut key is dropped.
QString button_text(QDialogButtonBox::StandardButton which) {
  QDialogButtonBox box(which);
  return box.button(which)->text().remove('&');
}

TEST(QtTranslation, StandardButtonsAndFileDialogsSpeakRussian) {
  // Russian Qt writes "OK" in Latin letters too.
  const struct {
    QDialogButtonBox::StandardButton button;
    QString english;
    QString russian;
  } cases[] = {
      {QDialogButtonBox::Ok, "OK", "OK"},
      {QDialogButtonBox::Cancel, "Cancel", "Отмена"},
      {QDialogButtonBox::Yes, "Yes", "Да"},
      {QDialogButtonBox::No, "No", "Нет"},
      {QDialogButtonBox::Close, "Close", "Закрыть"},
      {QDialogButtonBox::Save, "Save", "Сохранить"},
  };
  // Confirms the English start; otherwise the Russian texts after the install would not prove that
  // the install brought them.
  for (const auto& c : cases) {
    ASSERT_EQ(button_text(c.button).toStdString(), c.english.toStdString());
  }
  // The translator acts on the whole application, so the test removes and deletes it at the end to
  // leave English for later tests.
  QTranslator* translator = install_qt_translation(*qApp);
  ASSERT_NE(translator, nullptr);
  for (const auto& c : cases) {
    EXPECT_EQ(button_text(c.button).toStdString(), c.russian.toStdString());
  }
  QFileDialog dialog;
  // A native dialog would bring the platform's own labels; this keeps to the ones Qt translates.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  EXPECT_EQ(dialog.labelText(QFileDialog::LookIn).toStdString(), "Перейти к:");
  EXPECT_EQ(dialog.labelText(QFileDialog::FileName).remove('&').toStdString(), "Имя файла:");
  EXPECT_EQ(dialog.labelText(QFileDialog::Accept).remove('&').toStdString(), "Открыть");
  QCoreApplication::removeTranslator(translator);
  delete translator;
  // English is back once the translator is gone.
  EXPECT_EQ(button_text(QDialogButtonBox::Cancel).toStdString(), "Cancel");
}

TEST(QtTranslation, AFolderWithoutTheCatalogueLeavesQtEnglish) {
  QTemporaryDir empty;
  // Without a catalogue to load, the result is null and button texts stay as they were.
  EXPECT_EQ(install_qt_translation(*qApp, empty.path()), nullptr);
  EXPECT_EQ(button_text(QDialogButtonBox::Cancel), "Cancel");
}

}  // namespace
}  // namespace tarkvel
