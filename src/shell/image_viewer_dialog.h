// A resizable dialog that shows one picture: fitted to the window or at a
// chosen scale, zoomed in steps, panned by dragging, optionally full screen.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace tarkvel {

class ImageViewerDialog : public QDialog {
 public:
  static constexpr double MIN_SCALE = 0.1;
  static constexpr double MAX_SCALE = 6.0;
  // The most pixels a scaled picture may hold; a larger one is shown at the
  // largest scale within this.
  static constexpr qint64 MAX_SCALED_PIXELS = 16LL * 1024 * 1024;

  ImageViewerDialog(const QString& title, const QPixmap& pixmap, const QString& subtitle = QString(),
                    QWidget* parent = nullptr);

  bool eventFilter(QObject* obj, QEvent* event) override;

  void _leave_fullscreen();
  void _toggle_fullscreen();
  void _show_actual_size();
  void _zoom(double factor);
  void _update_image();

  QPixmap original_pixmap;
  double scale_factor = 1.0;
  bool _drag_active = false;
  std::optional<QPoint> _drag_last_pos;
  QCheckBox* fit_checkbox = nullptr;
  QPushButton* fullscreen_button = nullptr;
  QLabel* scale_label = nullptr;
  QScrollArea* scroll = nullptr;
  QLabel* image_label = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace tarkvel
