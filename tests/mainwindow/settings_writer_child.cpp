// Helper of the durability test: a window that rewrites its settings file
// without end, each time with other contents, until it is killed. The
// counter and the filler always agree, so a file mixed of two writes shows.
#include <QApplication>
#include <cstdio>
#include <string>

#include "mainwindow/main_window.h"

extern "C" const char* __asan_default_options() {  // NOLINT: sanitizer hook
  return "detect_leaks=0";
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tarkvel::MainWindow window;
  for (long i = 0;; ++i) {
    window.config["kill_counter"] = i;
    window.config["kill_filler"] =
        std::string(static_cast<std::size_t>(1000 + (i % 97) * 517), static_cast<char>('a' + i % 26));
    window._write_config();
    if (i == 0) {
      std::puts("writing");
      std::fflush(stdout);
    }
  }
}
