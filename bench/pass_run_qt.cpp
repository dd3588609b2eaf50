// The timed pass on the Qt window.
#include <QApplication>

#include "ansi_conversion.h"
#include "native_path_posix.h"
#include "pass_run.h"
#include "toolkit_qt.h"

int main(int argc, char** argv) {
  UseLocaleCodePage();
  QApplication application(argc, argv);
  QtToolkit toolkit;
  std::vector<Text> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(TextOfNativePath(argv[i]));
  return RunTimedPass(toolkit, arguments);
}
