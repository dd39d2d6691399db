/*
 * Paints a table cell through DataHighlightDelegate into an image and judges the result by
 * counting pixels of exact colours. The fixture holds one model item; a test sets its byte list
 * and change flags, calls paint() and then counts inside the columns that spans() computes. Those
 * columns repeat the delegate's own layout, so a change to its margin or token spacing has to be
 * made in spans() as well.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>

#include "traffic/data_highlight_delegate.h"

namespace tarkvel {
namespace {

// The roles only have to match between the delegate's constructor and setData; the fixture passes
// them on, so the delegate looks where the tests write.
constexpr int kBytesRole = Qt::UserRole + 2;
constexpr int kChangedRole = Qt::UserRole + 3;
const QColor kText(0, 0, 0);
const QColor kHighlightedText(255, 255, 255);
const QColor kHighlight(0, 0, 128);
const QColor kBase(240, 240, 240);

// Paints one DATA cell into an image wider than the cell, so painting past the
// cell's edge shows; the font is not antialiased, so text pixels have the pen colour.
class DelegatePixels : public ::testing::Test {
 protected:
  DelegatePixels() : delegate(nullptr, kBytesRole, kChangedRole), model(1, 1) {
    font = QFont("DejaVu Sans Mono", 12);
    font.setStyleStrategy(QFont::NoAntialias);
    // The model takes ownership of the item once it is set, so the plain pointer must not be
    // deleted here and is good for as long as the model lives.
    item = new QStandardItem("01 AB 10");
    model.setItem(0, 0, item);
  }

  QImage paint(int cell_width, bool selected) {
    QImage image(300, 28, QImage::Format_RGB32);
    // The fill equals the palette's Base colour and differs from the text, highlight and marker
    // colours, so background pixels never enter a count.
    image.fill(kBase);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, cell_width, 28);
    option.font = font;
    option.fontMetrics = QFontMetrics(font);
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    if (selected) {
      option.state |= QStyle::State_Selected;
    }
    option.palette.setColor(QPalette::Text, kText);
    option.palette.setColor(QPalette::HighlightedText, kHighlightedText);
    option.palette.setColor(QPalette::Highlight, kHighlight);
    option.palette.setColor(QPalette::Base, kBase);
    QPainter painter(&image);
    delegate.paint(&painter, option, model.index(0, 0));
    return image;
  }

  // Pixels of that colour in the columns [x0, x1).
  static int count(const QImage& image, int x0, int x1, const QColor& color) {
    int n = 0;
    // The columns are clamped to the image, so a span that reaches past the edge is counted only
    // where pixels exist.
    for (int x = std::max(0, x0); x < std::min(image.width(), x1); ++x) {
      for (int y = 0; y < image.height(); ++y) {
        n += image.pixelColor(x, y) == color ? 1 : 0;
      }
    }
    return n;
  }

  // The column span of each of the three tokens as the delegate lays them out.
  std::vector<std::pair<int, int>> spans() const {
    const QFontMetrics fm(font);
    const int space = fm.horizontalAdvance(' ');
    std::vector<std::pair<int, int>> out;
    // Text starts 4 pixels into the cell and tokens are one space apart. If a character were 10
    // wide, the spans would be 4-24, 34-54 and 64-84, with the end column excluded.
    int x = 4;
    for (const char* token : {"01", "AB", "10"}) {
      const int w = fm.horizontalAdvance(token);
      out.emplace_back(x, x + w);
      x += w + space;
    }
    return out;
  }

  void set_bytes(const QVariant& bytes, const QVariant& flags) {
    item->setData(bytes, kBytesRole);
    item->setData(flags, kChangedRole);
  }

  QVariantList flags(std::initializer_list<bool> list) {
    QVariantList out;
    for (bool b : list) {
      out << b;
    }
    return out;
  }

  DataHighlightDelegate delegate;
  QStandardItemModel model;
  QStandardItem* item;
  QFont font;
};

TEST_F(DelegatePixels, ChangedByteIsRedInARowNotSelected) {
  // This QByteArray constructor stops at the first zero byte, so the sample bytes have to be
  // non-zero.
  set_bytes(QByteArray("\x01\xAB\x10"), flags({false, true, false}));
  const QImage image = paint(200, false);
  const auto s = spans();
  const QColor red(220, 50, 47);
  EXPECT_GT(count(image, s[0].first, s[0].second, kText), 0);
  EXPECT_EQ(count(image, s[0].first, s[0].second, red), 0);
  EXPECT_GT(count(image, s[1].first, s[1].second, red), 0);
  EXPECT_EQ(count(image, s[1].first, s[1].second, kText), 0);
  EXPECT_GT(count(image, s[2].first, s[2].second, kText), 0);
  EXPECT_EQ(count(image, s[2].first, s[2].second, red), 0);
  // One space width between the tokens: nothing is drawn in the gaps.
  EXPECT_EQ(count(image, s[0].second, s[1].first, kText) + count(image, s[0].second, s[1].first, red), 0);
  EXPECT_EQ(count(image, s[1].second, s[2].first, kText) + count(image, s[1].second, s[2].first, red), 0);
}

TEST_F(DelegatePixels, ChangedByteIsYellowOverTheSelection) {
  // The bytes may also arrive as a list of numbers; 171 is 0xAB, so this is the same data as in
  // the other tests.
  item->setData(QVariantList{1, 171, 16}, kBytesRole);
  item->setData(flags({false, true, false}), kChangedRole);
  const QImage image = paint(200, true);
  const auto s = spans();
  const QColor yellow(255, 220, 120);
  // A corner pixel left of the text margin shows that the selection background was filled.
  EXPECT_EQ(image.pixelColor(1, 1), kHighlight);
  EXPECT_GT(count(image, s[1].first, s[1].second, yellow), 0);
  EXPECT_EQ(count(image, s[1].first, s[1].second, kHighlightedText), 0);
  EXPECT_GT(count(image, s[0].first, s[0].second, kHighlightedText), 0);
  EXPECT_GT(count(image, s[2].first, s[2].second, kHighlightedText), 0);
  EXPECT_EQ(count(image, s[0].first, s[2].second, kText), 0);
}

TEST_F(DelegatePixels, MissingOrShortFlagsMeanUnchanged) {
  const auto s = spans();
  const QColor red(220, 50, 47);
  // The flags are in turn absent, of the wrong type and shorter than the byte list. In each case
  // the second and third bytes must count as unchanged.
  for (const QVariant& f : {QVariant(), QVariant(QString("x")), QVariant(flags({true}))}) {
    set_bytes(QByteArray("\x01\xAB\x10"), f);
    const QImage image = paint(200, false);
    EXPECT_GT(count(image, s[1].first, s[1].second, kText), 0);
    EXPECT_EQ(count(image, s[1].first, s[2].second, red), 0);
  }
  // The short list still marks the byte it covers.
  const QImage image = paint(200, false);
  EXPECT_GT(count(image, s[0].first, s[0].second, red), 0);
}

TEST_F(DelegatePixels, NoByteListPaintsTheDisplayText) {
  // The display text is "01 AB 10" too, so the standard painting fills the same spans.
  for (const QVariant& bytes : {QVariant(), QVariant(QByteArray()), QVariant(QVariantList{})}) {
    // All flags are set on purpose: without bytes to mark they must have no effect, so no red may
    // appear.
    set_bytes(bytes, flags({true, true, true}));
    const QImage image = paint(200, false);
    EXPECT_GT(count(image, 0, 200, kText), 0);
    EXPECT_EQ(count(image, 0, 300, QColor(220, 50, 47)), 0);
  }
  // A delegate built without roles has to paint the display text even though the item holds both
  // bytes and flags.
  DataHighlightDelegate without_roles;
  item->setData(QByteArray("\x01"), kBytesRole);
  QImage image(300, 28, QImage::Format_RGB32);
  image.fill(kBase);
  QStyleOptionViewItem option;
  option.rect = QRect(0, 0, 200, 28);
  option.palette.setColor(QPalette::Text, kText);
  QPainter painter(&image);
  without_roles.paint(&painter, option, model.index(0, 0));
  painter.end();
  EXPECT_GT(count(image, 0, 200, kText), 0);
}

TEST_F(DelegatePixels, NarrowCellDrawsTheFirstTokenWholeAndStops) {
  set_bytes(QByteArray("\x01\xAB\x10"), QVariant());
  const auto s = spans();
  const int token = s[0].second - s[0].first;
  // The text rectangle ends in the middle of the first token.
  const int cell = 8 + token / 2;
  const QImage image = paint(cell, false);
  const int text_right = cell - 4 - 1;
  EXPECT_GT(count(image, text_right + 1, s[0].second, kText), 0);
  EXPECT_EQ(count(image, s[0].second, 300, kText), 0);
}

}  // namespace
}  // namespace tarkvel
