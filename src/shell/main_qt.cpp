// The Linux program: the main window on Qt.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ansi_conversion.h"
#include "main_window.h"
#include "toolkit_qt.h"

namespace {

// One message of Qt's, kept with copies of what its context points to.
struct HeldMessage {
  QtMsgType type;
  std::string file, function, category;
  int line;
  QString text;
};

std::vector<HeldMessage> heldMessages;

// A window that can't be opened ends the program quietly, with one line.
[[noreturn]] void EndForWantOfADisplay() {
  const char* display = std::getenv("DISPLAY");
  const std::string why =
      display && *display ? "can't connect to DISPLAY " + std::string(display) : "DISPLAY is not set";
  std::fprintf(stderr, "quimbly: no display to open the window on (%s)\n", why.c_str());
  std::_Exit(0);
}

// Qt ends the process with abort() when no platform of its can start, for want
// of a display or of one that can be reached, after saying so over several
// lines. What it says while it starts is therefore held back, and its fatal
// message ends the program instead.
void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) EndForWantOfADisplay();
  const auto copy = [](const char* s) { return std::string(s ? s : ""); };
  heldMessages.push_back(
      {type, copy(context.file), copy(context.function), copy(context.category), context.line, text});
}

void PassOnHeldMessages(QtMessageHandler handler) {
  for (const HeldMessage& held : heldMessages) {
    const QMessageLogContext context(held.file.c_str(), held.line, held.function.c_str(), held.category.c_str());
    handler(held.type, context, held.text);
  }
  heldMessages.clear();
}

}  // namespace

// The program reads no command line: only its name goes to Qt, which would
// otherwise act on options of its own such as -platform or -geometry.
int main(int argc, char** argv) {
  UseLocaleCodePage();
  int qtArgc = argc > 0 ? 1 : 0;
  char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  const QtMessageHandler handler = qInstallMessageHandler(HoldMessage);
  QApplication application(qtArgc, qtArgv);
  qInstallMessageHandler(handler);
  PassOnHeldMessages(handler);
  QtToolkit toolkit;
  return RunMainWindow(toolkit);
}
