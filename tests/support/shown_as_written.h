// Labels that show text from outside (driver and file names, DBC and PGN
// names, paths): the text must be shown as written, never read as markup.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QString>
#include <QTextDocument>

namespace tarkvel::test {

// Plain-text format, the text unchanged, and, where the label lays its text
// out in a document (a selectable or a rich-text label), that document holds
// the text itself rather than what markup would render of it.
inline ::testing::AssertionResult shown_as_written(const QLabel* label, const QString& text) {
  if (label == nullptr) {
    return ::testing::AssertionFailure() << "no label";
  }
  if (label->text() != text) {
    return ::testing::AssertionFailure() << "text \"" << label->text().toStdString() << "\"";
  }
  if (label->textFormat() != Qt::PlainText) {
    return ::testing::AssertionFailure() << "format " << label->textFormat() << ", not plain text";
  }
  label->sizeHint();  // the label fills its document lazily, when it lays the text out
  if (const auto* document = label->findChild<QTextDocument*>()) {
    if (document->toPlainText() != text) {
      return ::testing::AssertionFailure()
             << "rendered as \"" << document->toPlainText().toStdString() << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tarkvel::test
