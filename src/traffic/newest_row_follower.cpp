#include "traffic/newest_row_follower.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace tarkvel {

namespace {

constexpr char kFollowerName[] = "tarkvel_newest_row_follower";

class NewestRowFollower : public QObject {
 public:
  explicit NewestRowFollower(QAbstractScrollArea* view) : QObject(view) {
    setObjectName(QLatin1String(kFollowerName));
    QScrollBar* bar = view->verticalScrollBar();
    following_ = bar->value() >= bar->maximum();
    // The bar announces a new range before it bounds its value to it: a bar
    // that follows goes to the new end here, and one past the end of a shorter
    // range is bounded to that end afterwards, so it still follows.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int /*min*/, int max) {
      if (following_ && bar->value() != max) {
        bar->setValue(max);
      }
    });
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { following_ = value >= bar->maximum(); });
  }

  bool following() const { return following_; }

 private:
  bool following_ = true;
};

}  // namespace

void follow_newest_row(QAbstractScrollArea* view) {
  new NewestRowFollower(view);
}

bool follows_newest_row(const QAbstractScrollArea* view) {
  const auto* follower =
      view->findChild<NewestRowFollower*>(QLatin1String(kFollowerName), Qt::FindDirectChildrenOnly);
  if (follower != nullptr) {
    return follower->following();
  }
  const QScrollBar* bar = view->verticalScrollBar();
  return bar == nullptr || bar->value() >= bar->maximum();
}

}  // namespace tarkvel
