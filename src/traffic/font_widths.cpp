#include "traffic/font_widths.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace tarkvel {

namespace {

constexpr char kFollowerName[] = "tarkvel_column_widths";

// What a shown grid takes from every section: QTableView's cells are its
// sections less the grid line. Measured once on a view of one cell.
int grid_line_width() {
  static const int width = [] {
    QStandardItemModel model(1, 1);
    QTableView view;
    view.setModel(&model);
    view.setShowGrid(true);
    constexpr int section = 100;
    view.setColumnWidth(0, section);
    return section - view.visualRect(model.index(0, 0)).width();
  }();
  return width;
}

class WidthFollower : public QObject {
 public:
  WidthFollower(QTableView* table, const QVector<int>& least, const QVector<QStringList>& samples)
      : QObject(table), table_(table), least_(least), samples_(samples), given_(least.size(), -1) {
    setObjectName(QLatin1String(kFollowerName));
    table->installEventFilter(this);
    table->horizontalHeader()->installEventFilter(this);
    apply();
  }

  int default_width(int column) const {
    const QHeaderView* header = table_->horizontalHeader();
    int width = least_.value(column, 100);
    if (column < header->count()) {
      width = std::max(width, header->sectionSizeHint(column));
    }
    for (const QString& sample : samples_.value(column)) {
      QStyleOptionViewItem option;
      option.initFrom(table_);
      option.font = table_->font();
      option.fontMetrics = QFontMetrics(option.font);
      option.text = sample;
      option.features = QStyleOptionViewItem::HasDisplay;
      option.widget = table_;
      // The size holds the style's margins around the text; the cell the view
      // gives the item is the section less its grid line.
      const int cell =
          table_->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), table_).width();
      width = std::max(width, cell + (table_->showGrid() ? grid_line_width() : 0));
    }
    return width;
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::FontChange || type == QEvent::StyleChange || type == QEvent::Polish) {
      apply();
    }
    return false;
  }

 private:
  void apply() {
    for (int column = 0; column < given_.size(); ++column) {
      // A hidden column shows width 0 and keeps what it had.
      if (given_[column] >= 0 && table_->columnWidth(column) != given_[column]) {
        continue;
      }
      const int width = default_width(column);
      given_[column] = width;
      if (table_->columnWidth(column) != width) {
        table_->setColumnWidth(column, width);
      }
    }
  }

  QTableView* table_;
  QVector<int> least_;
  QVector<QStringList> samples_;
  // The default each column was last given, -1 before the first.
  QVector<int> given_;
};

// Applies a size of `widget` now and again at every change of its font or style.
class FollowsFontAndStyle : public QObject {
 public:
  explicit FollowsFontAndStyle(QWidget* widget) : QObject(widget), widget_(widget) {
    widget->installEventFilter(this);
  }

 protected:
  virtual void apply() = 0;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
                               event->type() == QEvent::Polish)) {
      apply();
    }
    return false;
  }

 private:
  QWidget* widget_;
};

// The field's width from its values.
class WholeValues : public FollowsFontAndStyle {
 public:
  WholeValues(QLineEdit* edit, const QStringList& values)
      : FollowsFontAndStyle(edit), edit_(edit), values_(values), least_max_(edit->maximumWidth()) {
    apply();
  }

 private:
  void apply() override {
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

// The view's least height from its font and frame.
class WholeLines : public FollowsFontAndStyle {
 public:
  WholeLines(QPlainTextEdit* view, int lines) : FollowsFontAndStyle(view), view_(view), lines_(lines) {
    apply();
  }

 private:
  void apply() override {
    // Lines laid out as the view lays out its own: such a line is taller than
    // the font's line spacing. Latin, Cyrillic and digits, so that a fallback
    // font's taller line counts too.
    QTextDocument sample;
    sample.setDefaultFont(view_->font());  // the view's document follows after this event
    sample.setDocumentMargin(view_->document()->documentMargin());
    sample.setDocumentLayout(new QPlainTextDocumentLayout(&sample));
    QStringList texts;
    for (int i = 0; i < lines_; ++i) {
      texts << QStringLiteral("[2000-01-01 00:00:00] Xg Жщ");
    }
    sample.setPlainText(texts.join(QLatin1Char('\n')));
    // The last block holds the margin below the lines; the one above comes first.
    qreal height = sample.documentMargin();
    for (QTextBlock block = sample.begin(); block.isValid(); block = block.next()) {
      height += sample.documentLayout()->blockBoundingRect(block).height();
    }
    // The frame and what the style sheet puts around the viewport.
    const QMargins around = view_->contentsMargins();
    view_->setMinimumHeight(static_cast<int>(std::ceil(height)) + around.top() + around.bottom());
  }

  QPlainTextEdit* view_;
  int lines_;
};

}  // namespace

void follow_font_widths(QTableView* table, const QVector<int>& least, const QVector<QStringList>& samples) {
  new WidthFollower(table, least, samples);
}

QStringList hex_values(int digits, const QString& prefix) {
  QStringList values;
  for (const QChar digit : QStringLiteral("0123456789ABCDEF")) {
    values << prefix + QString(digits, digit);
  }
  return values;
}

int default_column_width(const QTableView* table, int column) {
  const auto* follower =
      table->findChild<WidthFollower*>(QLatin1String(kFollowerName), Qt::FindDirectChildrenOnly);
  return follower != nullptr ? follower->default_width(column) : 100;
}

void hold_whole_values(QLineEdit* edit, const QStringList& values) {
  new WholeValues(edit, values);
}

void hold_whole_lines(QPlainTextEdit* view, int lines) {
  new WholeLines(view, lines);
}

}  // namespace tarkvel
