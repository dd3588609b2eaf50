// Times one drop of a folder onto the Win32 window, from the drop to the list
// drawn with every row: drop_run FOLDER (a full Windows path, such as Z:\\tmp\\pages).
// A console program, so the time can be read.
#include <windows.h>

#include <chrono>
#include <cstdio>

#include "drop_intake.h"
#include "main_window.h"
#include "shell/win32_gui.h"
#include "toolkit_win32.h"
#include "wide_text.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: drop_run FOLDER\n");
    return 2;
  }
  Win32Toolkit toolkit;
  if (!CreateWindowAndControls(toolkit) || !toolkit.FileDropTarget()) return 1;
  toolkit.TakeEvent();  // let the window come up before the clock starts

  const auto start = std::chrono::steady_clock::now();
  TestDataObject* data = TestDataObject::Files({FromWide(argv[1])});
  const DropEffects effects = DragAndDrop(*toolkit.FileDropTarget(), *data, DROPEFFECT_COPY);
  data->Release();
  if (effects.dropped == DROPEFFECT_NONE) return std::fprintf(stderr, "drop_run: the window refused the drop\n"), 1;
  if (toolkit.WaitForEvent() != EventKind::Drop) return 1;
  AddDroppedItems(toolkit, toolkit.LastDropText());
  toolkit.TakeEvent();  // the drop's rows are all in: the list draws again
  UpdateWindow(toolkit.ControlWindow(kFileList));
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::printf("drop: %.3f s, %d rows\n", seconds.count(), toolkit.RowCount(kFileList));
  return 0;
}
