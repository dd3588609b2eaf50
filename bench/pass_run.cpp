#include "pass_run.h"

#include <chrono>
#include <cstdio>

#include "main_window.h"
#include "passes.h"
#include "toolkit.h"

int RunTimedPass(Toolkit& toolkit, const std::vector<Text>& arguments) {
  const bool manual = !arguments.empty() && arguments[0] == u"manual";
  const bool library = !arguments.empty() && arguments[0] == u"library";
  if ((!manual && !library) || arguments.size() < 2) {
    std::fprintf(stderr, "usage: pass_run manual|library FILE...\n");
    return 2;
  }
  if (!CreateWindowAndControls(toolkit)) return 1;
  for (std::size_t i = 1; i < arguments.size(); ++i) toolkit.AppendRow(0, arguments[i]);
  toolkit.WaitForEvent();  // let the window come up before the clock starts

  const auto start = std::chrono::steady_clock::now();
  manual ? RunManualPass(toolkit) : RunLibraryPass(toolkit);
  toolkit.SetWindowTitle(kProgramTitle);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::printf("%s pass: %.3f s\n", manual ? "manual" : "library", seconds.count());
  return 0;
}
