#include "drop_intake.h"

#include "drop_text.h"
#include "file_access.h"
#include "folder_scan.h"
#include "toolkit.h"

void AddDroppedItems(Toolkit& toolkit, const Text& dropText) {
  for (const Text& item : SplitDropText(dropText)) {
    if (QueryFileSize(item) == kSizeOfFolder) {
      ScanFolder(toolkit, item);
    } else {
      toolkit.AppendRow(kFileList, item);  // taken as dropped, whatever it names
    }
  }
}
