// The identity under which the desktop's taskbar groups the program's windows.
#pragma once

#include <QString>

namespace tarkvel {

inline const QString TASKBAR_APP_ID = QStringLiteral("Brenholt.Tarkvel");

// Sets the process's taskbar identity where the desktop has one; quietly does
// nothing where it has none or the call is unavailable. Call it before any
// window exists.
void set_taskbar_identity(const QString& app_id);

}  // namespace tarkvel
