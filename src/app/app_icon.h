// The application icon read from "app.ico" in the program folder.
#pragma once

#include <QIcon>
#include <QString>
#include <optional>

namespace tarkvel {

inline const QString APP_ICON_NAME = QStringLiteral("app.ico");

// The icon of `program_dir`/app.ico, or nothing when there is no such file or
// it is no readable image (a folder, a text, a broken file).
std::optional<QIcon> load_app_icon(const QString& program_dir);

}  // namespace tarkvel
