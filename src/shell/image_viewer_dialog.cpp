/*
 * Shows a pixmap as a label inside a scroll area and redraws it through _update_image whenever the
 * scale or the fitted size changes. The fit checkbox decides where the size comes from: the
 * viewport while it is checked, scale_factor otherwise. Buttons and wheel steps clear the checkbox
 * and continue from scale_factor, which fitting keeps equal to the scale shown. The event filter
 * on the label and the viewport handles the wheel, and on the label also dragging, which moves the
 * scroll bars.
 */
#include "shell/image_viewer_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace tarkvel {

ImageViewerDialog::ImageViewerDialog(const QString& title, const QPixmap& pixmap, const QString& subtitle,
                                     QWidget* parent)
    : QDialog(parent), original_pixmap(pixmap) {
  setWindowTitle(title);
  setWindowFlag(Qt::WindowMinimizeButtonHint, true);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  resize(1200, 760);

  auto* layout = new QVBoxLayout(this);
  if (!subtitle.isEmpty()) {
    auto* subtitle_label = new QLabel(subtitle);
    subtitle_label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(subtitle_label);
  }

  auto* controls = new QHBoxLayout();
  fit_checkbox = new QCheckBox(QStringLiteral("По размеру окна"));
  fit_checkbox->setChecked(true);
  fit_checkbox->setToolTip(QStringLiteral("Автоматически подгонять изображение под размер окна."));
  auto* zoom_out_button = new QPushButton(QStringLiteral("-"));
  zoom_out_button->setFixedWidth(36);
  zoom_out_button->setToolTip(QStringLiteral("Уменьшить масштаб изображения."));
  auto* zoom_in_button = new QPushButton(QStringLiteral("+"));
  zoom_in_button->setFixedWidth(36);
  zoom_in_button->setToolTip(QStringLiteral("Увеличить масштаб изображения."));
  auto* actual_size_button = new QPushButton(QStringLiteral("100%"));
  actual_size_button->setToolTip(QStringLiteral("Показать изображение в реальном размере."));
  fullscreen_button = new QPushButton(QStringLiteral("Во весь экран"));
  fullscreen_button->setToolTip(QStringLiteral("Переключить полноэкранный режим. Горячая клавиша: F11."));
  scale_label = new QLabel();
  scale_label->setToolTip(QStringLiteral("Текущий масштаб изображения."));
  for (QWidget* widget :
       std::initializer_list<QWidget*>{fit_checkbox, zoom_out_button, zoom_in_button, actual_size_button,
                                       fullscreen_button, scale_label}) {
    controls->addWidget(widget);
  }
  controls->addStretch(1);
  layout->addLayout(controls);

  scroll = new QScrollArea();
  // The label keeps the size _update_image gives it; with true the scroll area would stretch it to
  // the viewport itself.
  scroll->setWidgetResizable(false);
  scroll->setAlignment(Qt::AlignCenter);
  scroll->viewport()->installEventFilter(this);
  image_label = new QLabel();
  image_label->setAlignment(Qt::AlignCenter);
  image_label->installEventFilter(this);
  image_label->setCursor(Qt::OpenHandCursor);
  image_label->setToolTip(
      QStringLiteral("Колесо мыши меняет масштаб, левая кнопка мыши позволяет перетаскивать изображение."));
  scroll->setWidget(image_label);
  layout->addWidget(scroll, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  // The Close button has the reject role, so a click arrives as rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  connect(fit_checkbox, &QCheckBox::toggled, this, [this] { _update_image(); });
  // The button steps are inverses: 0.8 times 1.25 is 1, so one click each way returns to the same
  // scale unless a limit cuts in.
  connect(zoom_out_button, &QPushButton::clicked, this, [this] { _zoom(0.8); });
  connect(zoom_in_button, &QPushButton::clicked, this, [this] { _zoom(1.25); });
  connect(actual_size_button, &QPushButton::clicked, this, [this] { _show_actual_size(); });
  connect(fullscreen_button, &QPushButton::clicked, this, [this] { _toggle_fullscreen(); });

  auto* f11 = new QShortcut(QKeySequence(QStringLiteral("F11")), this);
  connect(f11, &QShortcut::activated, this, [this] { _toggle_fullscreen(); });
  // The shortcut takes Escape before QDialog's own key handling, which would close the dialog.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] { _leave_fullscreen(); });

  // The first fit needs the laid-out viewport of the shown dialog.
  QTimer::singleShot(0, this, [this] { _update_image(); });
}

bool ImageViewerDialog::eventFilter(QObject* obj, QEvent* event) {
  const bool on_label = obj == image_label;
  // Wheel events are consumed even when dy is 0, so the scroll area does not scroll on a wheel
  // turn that zooms.
  if ((on_label || obj == scroll->viewport()) && event->type() == QEvent::Wheel) {
    const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
    if (dy > 0) {
      _zoom(1.1);
    } else if (dy < 0) {
      _zoom(0.9);
    }
    return true;
  }
  if (on_label) {
    if (event->type() == QEvent::MouseButtonPress) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        _drag_active = true;
        _drag_last_pos = mouse->globalPos();
        image_label->setCursor(Qt::ClosedHandCursor);
        return true;
      }
    } else if (event->type() == QEvent::MouseMove && _drag_active && _drag_last_pos) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Global positions are needed because scrolling moves the label under the pointer, which
      // would distort positions relative to it.
      const QPoint delta = mouse->globalPos() - *_drag_last_pos;
      _drag_last_pos = mouse->globalPos();
      // Subtracting makes the picture follow the pointer: a move 10 to the right lowers the value
      // by 10. The scroll bar keeps the value within its range.
      scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->value() - delta.x());
      scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() - delta.y());
      return true;
    } else if (event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      _drag_active = false;
      _drag_last_pos.reset();
      image_label->setCursor(Qt::OpenHandCursor);
      return true;
    }
  }
  return QDialog::eventFilter(obj, event);
}

// The constructor's resize reaches this handler only when the dialog is shown, so fit_checkbox
// already exists by then.
void ImageViewerDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (fit_checkbox->isChecked()) {
    _update_image();
  }
}

void ImageViewerDialog::_zoom(double factor) {
  {
    // Without the blocker, clearing the checkbox would emit toggled and redraw once at the old
    // scale before the new one is set.
    const QSignalBlocker block(fit_checkbox);
    fit_checkbox->setChecked(false);
  }
  // After a fit shown at 0.5, a step of 1.25 gives 0.625. From 5.0 it would give 6.25, which is
  // held at 6.0.
  scale_factor = std::max(MIN_SCALE, std::min(MAX_SCALE, scale_factor * factor));
  _update_image();
}

void ImageViewerDialog::_show_actual_size() {
  {
    const QSignalBlocker block(fit_checkbox);
    fit_checkbox->setChecked(false);
  }
  scale_factor = 1.0;
  _update_image();
}

void ImageViewerDialog::_toggle_fullscreen() {
  if (isFullScreen()) {
    showNormal();
    fullscreen_button->setText(QStringLiteral("Во весь экран"));
  } else {
    showFullScreen();
    fullscreen_button->setText(QStringLiteral("Обычный размер"));
  }
}

// Unlike the toggle, this does nothing in a normal window, so Escape cannot enter full screen.
void ImageViewerDialog::_leave_fullscreen() {
  if (isFullScreen()) {
    showNormal();
    fullscreen_button->setText(QStringLiteral("Во весь экран"));
  }
}

void ImageViewerDialog::_update_image() {
  // This also keeps the division by the original width below from meeting a zero.
  if (original_pixmap.isNull()) {
    return;
  }
  QSize target;
  if (fit_checkbox->isChecked()) {
    const QSize viewport = scroll->viewport()->size();
    // The 8 pixels to spare keep the label smaller than the viewport, so fitting brings up no
    // scroll bars. A tiny viewport still gives at least 1 by 1.
    target = QSize(std::max(1, viewport.width() - 8), std::max(1, viewport.height() - 8));
  } else {
    // The bound is applied while the value is still a double, so the conversion to int cannot
    // overflow.
    const auto w = static_cast<int>(std::min(1e9, original_pixmap.width() * scale_factor));
    const auto h = static_cast<int>(std::min(1e9, original_pixmap.height() * scale_factor));
    target = QSize(std::max(1, w), std::max(1, h));
  }
  // A huge scaled copy would exhaust memory: keep within the pixel cap.
  const qint64 pixels = static_cast<qint64>(target.width()) * target.height();
  const bool capped = pixels > MAX_SCALED_PIXELS;
  if (capped) {
    // Both sides shrink by the square root of the area ratio, which keeps the proportions. A
    // target of 8192 by 8192 has four times the allowed pixels, so the factor is 0.5 and the
    // result 4096 by 4096.
    const double shrink = std::sqrt(static_cast<double>(MAX_SCALED_PIXELS) / static_cast<double>(pixels));
    target = QSize(std::max(1, static_cast<int>(target.width() * shrink)),
                   std::max(1, static_cast<int>(target.height() * shrink)));
  }
  // Scaling starts from the original each time, so repeated zooming does not add up blur.
  const QPixmap scaled = original_pixmap.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // A capped picture is shown smaller than asked: the scale is the one shown,
  // so the label tells the truth and the next step starts from there.
  if (fit_checkbox->isChecked() || capped) {
    scale_factor = static_cast<double>(scaled.width()) / original_pixmap.width();
  }
  image_label->setPixmap(scaled);
  // The scroll area does not size the label, so this resize is what updates the scroll ranges.
  image_label->resize(scaled.size());
  // The cast cuts off the fraction: 0.666 is shown as 66%.
  scale_label->setText(QStringLiteral("Масштаб: %1%").arg(static_cast<qint64>(scale_factor * 100.0)));
}

}  // namespace tarkvel
