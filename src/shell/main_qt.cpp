// The Linux program: the main window on Qt.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "main_window.h"
#include "toolkit_qt.h"

namespace {

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// Qt ends the process with abort() when its platform finds no display; a window
// that can't be opened ends the program quietly, so the lack is caught first.
// Only the X11 and Wayland platforms need one; QT_QPA_PLATFORM may name another.
bool DisplayAtHand() {
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  const std::string_view platform = chosen ? chosen : "";
  if (platform.empty()) return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
  if (platform.starts_with("xcb")) return IsSet("DISPLAY");
  if (platform.starts_with("wayland")) return IsSet("WAYLAND_DISPLAY");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!DisplayAtHand()) {
    std::fputs("quimbly: no display to open the window on (DISPLAY is not set)\n", stderr);
    return 0;
  }
  QApplication application(argc, argv);
  QtToolkit toolkit;
  return RunMainWindow(toolkit);
}
