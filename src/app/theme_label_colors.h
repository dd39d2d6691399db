// Style sheets of the traffic window's record, replay and filter state labels
// per theme key.
#pragma once

#include <QString>
#include <utility>
#include <vector>

namespace tarkvel {

struct ThemeLabelColors {
  QString recording_on;
  QString recording_off;
  QString replay_running;
  QString replay_paused;
  QString replay_idle;
  QString filter_error;
};

// Entries in the order classic, dark, light.
extern const std::vector<std::pair<QString, ThemeLabelColors>> THEME_LABEL_COLORS;

// The entry of `theme_key`; a key not in the table gives the "classic" entry.
const ThemeLabelColors& theme_label_colors(const QString& theme_key);

}  // namespace tarkvel
