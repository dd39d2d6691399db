// The application-wide style sheets of the light and dark themes; the classic
// theme has none.
#pragma once

#include <QString>

namespace tarkvel {

inline const QString LIGHT_CHECK_PLACEHOLDER = QStringLiteral("__LIGHT_CHECK__");
inline const QString DARK_CHECK_PLACEHOLDER = QStringLiteral("__DARK_CHECK__");

// The constant sheets, each with its check-box placeholder.
const QString& light_stylesheet_template();
const QString& dark_stylesheet_template();

struct ThemeStyleSheet {
  QString sheet;    // empty for the classic theme
  QString error;    // the first failure to write a check-box icon, else empty
  QString warning;  // an icon written, but its folder not synced (FileResult::warning)
};

// The sheet of `theme` ("light", "dark", anything else classic), with both
// check-box icons in `app_data_dir` brought up to date first for the two
// sheeted themes. The sheet is whole even when an icon could not be written.
ThemeStyleSheet theme_stylesheet(const QString& theme, const QString& app_data_dir);

// The sheets with the icons of this run's application-data folder.
QString get_light_stylesheet();
QString get_dark_stylesheet();

}  // namespace tarkvel
