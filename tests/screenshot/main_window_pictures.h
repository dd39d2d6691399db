#pragma once

#include <QString>

namespace tarkvel {

// Saves the pictures of the connected main window into `out_dir`; the number
// of pictures that could not be written.
int picture_main_window(const QString& out_dir);

}  // namespace tarkvel
