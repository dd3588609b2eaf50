// The Windows program: the main window on the Win32 toolkit.
#include <windows.h>

#include "main_window.h"
#include "toolkit_win32.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  Win32Toolkit toolkit;
  return RunMainWindow(toolkit);
}
