// Check-box icons of the light and dark style sheets, kept as SVG files in
// the "theme_assets" subfolder of the application-data folder.
#pragma once

#include <QString>

#include "app/file_util.h"

namespace tarkvel {

inline const QString THEME_ASSET_DIR_NAME = QStringLiteral("theme_assets");
inline const QString CHECKBOX_LIGHT_ICON_NAME = QStringLiteral("checkbox_light_checked.svg");
inline const QString CHECKBOX_DARK_ICON_NAME = QStringLiteral("checkbox_dark_checked.svg");

// The SVG text of a check-box tick drawn in `stroke_color`.
QString checkbox_icon_svg(const QString& stroke_color);

// Makes the asset `name` under `app_data_dir` hold `content`, leaving a file
// that already holds it untouched. `path` uses forward slashes only and is
// set even when the write failed.
FileResult ensure_theme_asset(const QString& app_data_dir, const QString& name, const QString& content);

struct CheckboxIconPaths {
  QString light;
  QString dark;
  QString error;    // the first failure, empty when both icons are in place
  QString warning;  // the first FileResult::warning of the icons written
};

// Writes both icons when needed and returns their paths.
CheckboxIconPaths get_checkbox_icon_paths(const QString& app_data_dir);
// The same in the application-data folder of this run.
CheckboxIconPaths get_checkbox_icon_paths();

}  // namespace tarkvel
