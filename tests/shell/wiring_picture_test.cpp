// Finding and loading the bridge wiring picture.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "shell/wiring_picture.h"

namespace tarkvel {
namespace {

// An ASSERT needs a function that returns void, and it ends this helper only, not the test that
// called it.
void write_png(const QString& path, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  ASSERT_TRUE(image.save(path, "PNG"));
}

// WriteOnly truncates an existing file, so a second call on the same path replaces its content.
// The QFile closes, and so flushes, when it goes out of scope.
void write_raw(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(WiringPicture, TheFirstNameWinsAndTheSecondStandsIn) {
  QTemporaryDir dir;
  const QString first = dir.filePath(WIRING_PICTURE_NAMES[0]);
  const QString second = dir.filePath(WIRING_PICTURE_NAMES[1]);
  EXPECT_TRUE(find_wiring_picture(dir.path()).isEmpty());
  // The second name is written first, to show that it is found alone and then gives way once the
  // first exists.
  write_png(second, 30, 20);
  EXPECT_EQ(find_wiring_picture(dir.path()), second);
  write_png(first, 40, 20);
  EXPECT_EQ(find_wiring_picture(dir.path()), first);
  EXPECT_EQ(load_wiring_picture(first).size(), QSize(40, 20));
}

TEST(WiringPicture, MissingEmptyOrNoImageGivesANullPicture) {
  QTemporaryDir dir;
  const QString first = dir.filePath(WIRING_PICTURE_NAMES[0]);
  // A valid picture under the second name makes falling back possible, so the test can tell that
  // it does not happen.
  write_png(dir.filePath(WIRING_PICTURE_NAMES[1]), 30, 20);
  write_raw(first, "not a picture at all");
  // The first name is found, though it holds no image; the second is not tried.
  EXPECT_EQ(find_wiring_picture(dir.path()), first);
  EXPECT_TRUE(load_wiring_picture(first).isNull());
  write_raw(first, QByteArray());
  EXPECT_TRUE(load_wiring_picture(first).isNull());
  EXPECT_TRUE(load_wiring_picture(QString()).isNull());
  EXPECT_TRUE(load_wiring_picture(dir.filePath("absent.png")).isNull());
  EXPECT_TRUE(load_wiring_picture(dir.path()).isNull());  // a folder
}

// At four bytes a pixel, 20000 x 20000 would need 1.6 GB, so the claimed size has to be enough to
// refuse the file.
TEST(WiringPicture, HugeDimensionsAreRefusedBeforeDecoding) {
  QTemporaryDir dir;
  // A PNG header claiming 20000 x 20000 pixels, with no image data behind it.
  const QByteArray header = QByteArray::fromHex(
      "89504e470d0a1a0a0000000d49484452"
      "00004e2000004e200806000000");
  const QString path = dir.filePath("huge.png");
  write_raw(path, header + QByteArray(4, '\0'));
  EXPECT_TRUE(load_wiring_picture(path).isNull());
}

TEST(WiringPicture, TheShippedPicturesLoad) {
  const QString resources = QStringLiteral(TARKVEL_FIXTURES_DIR "/../../resources");
  for (const QString& name : WIRING_PICTURE_NAMES) {
    const QPixmap picture = load_wiring_picture(resources + "/" + name);
    EXPECT_FALSE(picture.isNull()) << name.toStdString();
    // A null pixmap has width 0 and fails here as well.
    EXPECT_GE(picture.width(), 800);
  }
}

}  // namespace
}  // namespace tarkvel
