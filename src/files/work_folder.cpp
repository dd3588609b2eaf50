#include "work_folder.h"

#include <algorithm>
#include <utility>

#include "safe_rewrite.h"

WorkFolders::~WorkFolders() { LetGoOfAll(); }

void WorkFolders::LetGoOfAll() {
  for (Met& met : met_) LetGo(met);
  met_.clear();  // what a folder let go of was reached by is no path to it now
}

// The work folder is made where nothing has its name; whatever has it then,
// made now or left by an earlier pass, is used only once it passes the look.
WorkFolders::Met WorkFolders::Meet(const Text& folder) {
  Met met{folder, {Text(), folder, true}};
  const Text path = folder + kWorkFolderName;
  files_.MakePrivateFolder(path);
  FileIdentity identity;
  Text reach;
  if (files_.HoldOwnFolder(path, met.handle, identity, reach)) {
    met.held = true;
    met.volume = identity.volume;
    met.places.work = reach + kRealPathSeparator;
    met.places.besideToo = files_.SomeNameHolds(folder, kOurSuffixesBegin);
  }
  return met;
}

void WorkFolders::LetGo(Met& met) {
  if (std::exchange(met.held, false)) files_.ReleaseFolder(met.handle, met.folder + kWorkFolderName);
}

WorkPlaces WorkFolders::For(const Text& folder, std::uint64_t volume) {
  auto found = std::find_if(met_.begin(), met_.end(), [&](const Met& met) { return met.folder == folder; });
  if (found != met_.end()) {
    std::rotate(found, found + 1, met_.end());
  } else {
    if (met_.size() == kMostHeld) {
      moves_.MoveNow();  // whatever waits may wait in it
      LetGo(met_.front());
      met_.erase(met_.begin());
    }
    met_.push_back(Meet(folder));
  }
  const Met& met = met_.back();
  // A page of another volume than its folder's (a file mounted there) can't
  // be replaced by a rename from the work folder.
  if (met.held && met.volume != volume) return {Text(), folder, true};
  return met.places;
}
