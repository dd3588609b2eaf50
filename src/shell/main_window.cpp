#include "main_window.h"

#include "drop_intake.h"
#include "file_access.h"
#include "passes.h"
#include "toolkit.h"

namespace {

bool KeyPressed(Toolkit& toolkit, Key key) { return toolkit.PollKey(key) == kKeyPressedSinceLastPoll; }

// Removes the selected row and keeps a neighbouring row selected, so that
// Delete can be pressed again and again.
void RemoveSelectedRow(Toolkit& toolkit) {
  const int selected = toolkit.SelectedRow(kFileList);
  if (selected == -1) return;
  const int count = toolkit.RowCount(kFileList);
  toolkit.RemoveRow(kFileList, selected);
  if (selected == 0) {
    toolkit.SelectRow(kFileList, 0);
  } else if (selected == count - 1) {
    toolkit.SelectRow(kFileList, count - 2);
  } else {
    toolkit.SelectRow(kFileList, selected);
  }
}

void RunChosenPass(Toolkit& toolkit, Passes& passes) {
  if (toolkit.IsChecked(kLibraryBox)) {
    passes.RunLibrary(toolkit);
  } else {
    passes.RunManual(toolkit);
  }
  toolkit.SetWindowTitle(kProgramTitle);
}

}  // namespace

bool CreateWindowAndControls(Toolkit& toolkit) {
  if (!toolkit.OpenWindow(640, 480, kProgramTitle)) return false;
  toolkit.CreateList(kFileList, 0, 0, 640, 400);
  toolkit.CreatePushButton(kGoButton, 0, 400, 640, 20, u"Go");
  toolkit.CreateCheckBox(kLibraryBox, 0, 420, 640, 20, u"use Tessaline librariies");
  toolkit.EnableFileDrops(kFileList);
  return true;
}

int RunMainWindow(Toolkit& toolkit) {
  if (!CreateWindowAndControls(toolkit)) return 0;  // nothing to show, nothing to say
  Passes passes(PlatformFileSystem());              // what they wrote is known for as long as the program runs
  for (;;) {
    const EventKind event = toolkit.WaitForEvent();
    // The keys are polled after every message, before the message itself is acted on.
    if (KeyPressed(toolkit, Key::Escape)) break;
    if (KeyPressed(toolkit, Key::Delete)) RemoveSelectedRow(toolkit);
    if (event == EventKind::Control && toolkit.LastEventControl() == kGoButton) RunChosenPass(toolkit, passes);
    if (event == EventKind::Drop) AddDroppedItems(toolkit, toolkit.LastDropText());
    if (event == EventKind::CloseRequest) break;
  }
  return 0;
}
