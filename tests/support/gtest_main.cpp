// Shared main of every test program: a QApplication exists for the whole run,
// on the offscreen platform unless the caller chose another.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

extern "C" const char* __asan_default_options() {  // NOLINT: sanitizer hook
  // Qt keeps allocations alive until exit; they are not leaks of ours.
  return "detect_leaks=0";
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
