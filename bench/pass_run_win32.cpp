// The timed pass on the Win32 window; a console program, so the time can be read.
#include <windows.h>

#include "ansi_conversion.h"
#include "pass_run.h"
#include "toolkit_win32.h"
#include "wide_text.h"

int wmain(int argc, wchar_t** argv) {
  UseLocaleCodePage();
  Win32Toolkit toolkit;
  std::vector<Text> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(FromWide(argv[i]));
  return RunTimedPass(toolkit, arguments);
}
