#include "work_folder.h"

#include <algorithm>
#include <utility>

#include "safe_rewrite.h"

WorkFolders::~WorkFolders() { LetGoOfAll(); }

void WorkFolders::LetGoOfAll() {
  for (std::vector<Met>* mets : {&met_, &leaving_}) {
    for (Met& met : *mets) LetGo(met);
    mets->clear();  // what a folder let go of was reached by is no path to it now
  }
}

void WorkFolders::LetGoOfTheUnused() {
  const auto unused = [&](Met& met) { return met.places.inUse.use_count() == 1 && (LetGo(met), true); };
  leaving_.erase(std::remove_if(leaving_.begin(), leaving_.end(), unused), leaving_.end());
}

// The work folder is made where nothing has its name; whatever has it then,
// made now or left by an earlier pass, is used only once it passes the look.
WorkFolders::Met WorkFolders::Meet(const Text& folder) {
  Met met{folder, {Text(), folder, true, std::make_shared<char>()}};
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

// A folder the pass has gone on from is let go of only once the new files
// that may wait in it are moved: letting go at once cost a flush of the disk
// then and there, one per folder of a tree of small folders.
WorkPlaces WorkFolders::For(const Text& folder, std::uint64_t volume) {
  const auto isIt = [&](const Met& met) { return met.folder == folder; };
  auto found = std::find_if(met_.begin(), met_.end(), isIt);
  if (found != met_.end()) {
    std::rotate(found, found + 1, met_.end());
  } else {
    if (met_.size() == kMostHeld) {
      leaving_.push_back(std::move(met_.front()));
      met_.erase(met_.begin());
      LetGoOfTheUnused();
    }
    const auto left = std::find_if(leaving_.begin(), leaving_.end(), isIt);
    if (left != leaving_.end()) {
      met_.push_back(std::move(*left));
      leaving_.erase(left);
    } else {
      met_.push_back(Meet(folder));
    }
  }
  const Met& met = met_.back();
  // A page of another volume than its folder's (a file mounted there) can't
  // be replaced by a rename from the work folder.
  if (met.held && met.volume != volume) return {Text(), folder, true, nullptr};
  return met.places;
}
