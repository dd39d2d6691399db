#include "shell/status_label.h"

namespace tarkvel {

StatusLabel::StatusLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  // Driver texts, device names and template names are shown as written, never read as markup.
  setTextFormat(Qt::PlainText);
  setText(text);
}

void StatusLabel::setText(const QString& text) {
  QLabel::setText(text);
  setStyleSheet(text.isEmpty() ? QString() : QStringLiteral("color: #1E88E5;"));
}

}  // namespace tarkvel
