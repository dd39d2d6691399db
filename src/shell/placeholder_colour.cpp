/*
 * Gives line edits a placeholder colour of half the opacity of their text. One pass treats the
 * fields that already exist, and an application-wide event filter repeats the work whenever a
 * field is polished or its palette changes.
 */
#include "shell/placeholder_colour.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPalette>

namespace tarkvel {

namespace {

constexpr char kWatcherName[] = "tarkvel_placeholder_colour";

void dim_placeholder(QLineEdit* edit) {
  QPalette palette = edit->palette();
  bool changed = false;
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    QColor hint = palette.color(group, QPalette::Text);
    // The hint derives from the text colour, not from the old placeholder colour, so repeated
    // calls do not fade it further; alpha 255 gives 127.
    hint.setAlpha(hint.alpha() / 2);
    if (palette.color(group, QPalette::PlaceholderText) != hint) {
      palette.setColor(group, QPalette::PlaceholderText, hint);
      changed = true;
    }
  }
  // The palette change this makes comes back here and changes nothing.
  if (changed) {
    edit->setPalette(palette);
  }
}

class PlaceholderWatcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A style sheet sets a field's palette when it polishes it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::Polish) {
      if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
        dim_placeholder(edit);
      }
    }
    // The event always goes on, so the field still handles it itself.
    return false;
  }
};

}  // namespace

void dim_placeholders(QApplication* app) {
  // The name marks the installed watcher, so a second call adds no second filter.
  if (app == nullptr || app->findChild<PlaceholderWatcher*>(QLatin1String(kWatcherName)) != nullptr) {
    return;
  }
  auto* watcher = new PlaceholderWatcher(app);
  watcher->setObjectName(QLatin1String(kWatcherName));
  app->installEventFilter(watcher);
  for (QWidget* widget : QApplication::allWidgets()) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      dim_placeholder(edit);
    }
  }
}

}  // namespace tarkvel
