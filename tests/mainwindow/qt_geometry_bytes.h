// Qt's saved geometry as QWidget::saveGeometry writes it, in the versions 0 to 3
// that restoreGeometry takes (0 and 1 share one layout).
#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QRect>

namespace tarkvel::test {

inline QByteArray qt_geometry(quint16 major, const QRect& frame, const QRect& normal, const QRect& geometry,
                              quint8 maximized = 0, quint32 magic = 0x1D9D0CB, qint32 screen_width = 1920) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_4_0);
  out << magic << major << quint16(0) << frame << normal << qint32(0) << maximized << quint8(0);
  if (major > 1) {
    out << screen_width;
  }
  if (major > 2) {
    out << geometry;
  }
  return bytes;
}

}  // namespace tarkvel::test
