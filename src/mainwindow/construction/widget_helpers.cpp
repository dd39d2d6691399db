#include "mainwindow/construction/widget_helpers.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>

namespace tarkvel {

namespace {

// Sets the field's width from its values again at every font or style change.
class WholeValues : public QObject {
 public:
  WholeValues(QLineEdit* edit, const QStringList& values)
      : QObject(edit), edit_(edit), values_(values), least_max_(edit->maximumWidth()) {
    edit->installEventFilter(this);
    apply();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == edit_ && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
                             event->type() == QEvent::Polish)) {
      apply();
    }
    return false;
  }

 private:
  void apply() {
    const QFontMetrics metrics = edit_->fontMetrics();
    int widest = 0;
    for (const QString& value : values_) {
      widest = std::max(widest, metrics.horizontalAdvance(value));
    }
    // The size hint is the frame, padding and margins of the style around
    // seventeen 'x'; one pixel more is the cursor.
    const int need =
        edit_->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x')) + widest + 2;
    edit_->setMinimumWidth(need);
    edit_->setMaximumWidth(std::max(least_max_, need));
  }

  QLineEdit* edit_;
  QStringList values_;
  int least_max_;
};

}  // namespace

void hold_whole_values(QLineEdit* edit, const QStringList& values) {
  new WholeValues(edit, values);
}

}  // namespace tarkvel
