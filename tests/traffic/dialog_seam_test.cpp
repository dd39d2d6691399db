// The real message boxes behind the dialog seam, answered by a timer that
// runs inside their modal loop.
#include "traffic/dialog_seam.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "support/shown_as_written.h"

namespace tarkvel {
namespace {

// Paths and error texts may hold markup: every box shows its text as written.
TEST(DialogSeam, MessageBoxesShowTheirTextsAsWritten) {
  const QString text = QStringLiteral("Файл «/tmp/<b>X</b> <img src=x.png>.trc» уже существует.");
  DialogSeam real;
  int answered = 0;
  // Presses `button` in the next box that opens, after checking its text.
  const auto answer_next_box = [&](QMessageBox::StandardButton button) {
    QTimer::singleShot(0, [&answered, &text, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->textFormat(), Qt::PlainText);
      EXPECT_TRUE(test::shown_as_written(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")), text));
      ASSERT_NE(box->button(button), nullptr);
      ++answered;
      box->button(button)->click();
    });
  };
  answer_next_box(QMessageBox::Ok);
  real.information(nullptr, QStringLiteral("Трафик"), text);
  answer_next_box(QMessageBox::Ok);
  real.warning(nullptr, QStringLiteral("Обновление"), text);
  for (const QMessageBox::StandardButton pressed : {QMessageBox::Yes, QMessageBox::No}) {
    answer_next_box(pressed);
    EXPECT_EQ(real.question(nullptr, QStringLiteral("Трасса"), text, QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No),
              pressed);
  }
  EXPECT_EQ(answered, 4);
}

}  // namespace
}  // namespace tarkvel
