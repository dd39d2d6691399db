// The program's folders: the program folder, the application-data folder and
// the folders of earlier releases. Every folder is looked up again per call.
#pragma once

#include <QString>
#include <QStringList>

#include "app/file_util.h"

namespace tarkvel {

// The folder of the running executable.
QString get_app_install_dir();

// The base of local application data: LOCALAPPDATA when set and not empty,
// else XDG_DATA_HOME, else ~/.local/share.
QString get_local_app_data_base();

// The application-data folder (APP_DATA_DIR_NAME under the base), created
// with its parents. `path` is set even when creating it failed.
FileResult get_app_data_dir();

// The legacy application-data folders, in search order, existing or not.
QStringList get_legacy_app_data_dirs();

}  // namespace tarkvel
