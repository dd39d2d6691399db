// A view that shows its newest row keeps showing it when its room changes (a
// theme, a font, a moved splitter, a resize): while its vertical bar is at the
// end, a longer range takes the bar to the new end. Scrolling away from the end
// stops the following; coming back to the end starts it again.
#pragma once

class QAbstractScrollArea;

namespace tarkvel {

void follow_newest_row(QAbstractScrollArea* view);

// Whether `view` is at its end and follows; a view without a follower is
// judged by its bar alone.
bool follows_newest_row(const QAbstractScrollArea* view);

}  // namespace tarkvel
