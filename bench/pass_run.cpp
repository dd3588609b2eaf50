#include "pass_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "main_window.h"
#include "passes.h"
#include "support/ascii_text.h"
#include "toolkit.h"

namespace {

// "@LIST" stands for the files named in LIST, one a line (ASCII): a Windows
// command line has room for a few thousand short names only.
void ListFiles(Toolkit& toolkit, const Text& argument) {
  if (argument.empty() || argument[0] != u'@') return toolkit.AppendRow(0, argument);
  std::FILE* list = std::fopen(std::string(argument.begin() + 1, argument.end()).c_str(), "r");
  if (!list) return;
  char line[4096];
  while (std::fgets(line, sizeof line, list)) {
    std::string name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (!name.empty()) toolkit.AppendRow(0, TextFromLatin1(name));
  }
  std::fclose(list);
}

// With PASS_RUN_START_DELAY_MS set, the window stays up, served, that long
// before the pass begins: a watcher of the window's title can attach meanwhile.
void WaitBeforeStarting(Toolkit& toolkit) {
  const char* delay = std::getenv("PASS_RUN_START_DELAY_MS");
  if (!delay) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(delay));
  while (std::chrono::steady_clock::now() < until) {
    toolkit.TakeEvent();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

int RunTimedPass(Toolkit& toolkit, const std::vector<Text>& arguments) {
  const bool manual = !arguments.empty() && arguments[0] == u"manual";
  const bool library = !arguments.empty() && arguments[0] == u"library";
  if ((!manual && !library) || arguments.size() < 2) {
    std::fprintf(stderr, "usage: pass_run manual|library FILE|@LIST...\n");
    return 2;
  }
  if (!CreateWindowAndControls(toolkit)) return 1;
  for (std::size_t i = 1; i < arguments.size(); ++i) ListFiles(toolkit, arguments[i]);
  toolkit.WaitForEvent();  // let the window come up before the clock starts
  WaitBeforeStarting(toolkit);

  Passes passes(PlatformFileSystem());
  const auto start = std::chrono::steady_clock::now();
  manual ? passes.RunManual(toolkit) : passes.RunLibrary(toolkit);
  toolkit.SetWindowTitle(kProgramTitle);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::printf("%s pass: %.3f s\n", manual ? "manual" : "library", seconds.count());
  return 0;
}
