// The Linux program: the main window on Qt.
#include <QApplication>

#include "main_window.h"
#include "toolkit_qt.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QtToolkit toolkit;
  return RunMainWindow(toolkit);
}
