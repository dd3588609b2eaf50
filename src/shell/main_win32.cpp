// The Windows program: the main window on the Win32 toolkit.
#include <windows.h>

#include "ansi_conversion.h"
#include "main_window.h"
#include "toolkit_win32.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  UseLocaleCodePage();
  Win32Toolkit toolkit;
  return RunMainWindow(toolkit);
}
