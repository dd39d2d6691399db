#pragma once

#include <QString>

namespace tarkvel {

// Runs the event loop for `ms` milliseconds: frames arrive, tables flush.
void run_events_for(int ms);

// Saves the pictures of the connected main window into `out_dir`; the number
// of pictures that could not be written.
int picture_main_window(const QString& out_dir);
// The same for the window as construction leaves it: each page of the
// messages group and of the traffic window.
int picture_main_window_pages(const QString& out_dir);
// The first start of a new user in each theme, on a 1366 x 768 screen and
// maximised on a 1920 x 1080 one.
int picture_first_start(const QString& out_dir);
// The main window and its traffic panel in each theme, the help dialog, the
// About box and the wiring diagram.
int picture_shell(const QString& out_dir);

}  // namespace tarkvel
