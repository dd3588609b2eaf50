#pragma once
// Where a pass puts the files it makes for a page: a folder of its own,
// `.quimbly`, in the page's folder (so on the page's volume, and one rename
// replaces the page), the running user's alone. Under Wine every name missing
// from a folder is looked for through the whole folder, case aside: with the
// new content and the copy named beside each page, a page of 10 KB cost 3.5 ms
// at 1,000 pages in one folder and 11.3 ms at 10,000; in a small folder beside
// the pages, 3.2 and 2.6 ms. So the work folder is made or found once per
// folder a pass is at work in, held meanwhile, and removed once the pass is
// done there, where it is empty: a copy of a rewrite cut short keeps it, and
// the next pass finds the copy in it.
//
// One that is not ours (another user's, a link, no folder, open to others) is
// never used nor followed: the page's names then go beside the page, as do
// those the work folder can't take. Names of ours beside the pages of a folder
// (left there by a pass that wrote beside them) are looked for once, in one
// look through the folder, and where there are any, beside each of its pages.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "file_access.h"
#include "termination_guard.h"
#include "text.h"

// The work folder's name in a page's folder.
inline constexpr char16_t kWorkFolderName[] = u".quimbly";

// What the names of the files of a page's rewrite end in, after `.NAME`: the
// new content on its way, and a copy of the original while the page is
// rewritten in place. Such a name tells what the file is if a crash leaves it
// behind, and its extension is never one a folder scan takes for a page. Both
// begin alike, which a look through a folder goes by.
inline constexpr char16_t kTemporarySuffix[] = u".quimbly-tmp";
inline constexpr char16_t kCopySuffix[] = u".quimbly-orig";
inline constexpr char16_t kOurSuffixesBegin[] = u".quimbly-";
static_assert(TextView(kTemporarySuffix).starts_with(kOurSuffixesBegin) &&
              TextView(kCopySuffix).starts_with(kOurSuffixesBegin));

// Where the files of one page's rewrite go, each folder ending in its separator.
// The work folder's path leads there only while the pass holds it: while a
// copy of `inUse` lives (a page's rewrite, a new file waiting for its move),
// and until the pass has gone on to kMostHeld other folders or ended.
struct WorkPlaces {
  Text work;               // the work folder, as its files are reached; empty where there is none to use
  Text beside;             // the page's own folder
  bool besideToo = false;  // names of ours may stand beside the page too
  std::shared_ptr<const void> inUse;
};

// How many page folders keep their work folder held at once. A pass over a
// dropped tree goes through a folder's pages and comes back to it after each
// of its subfolders: as many as a tree is deep are met again and again. One
// let go of is made or found again when the pass comes back to it.
inline constexpr std::size_t kMostHeld = 8;

// The work folders of one pass, each let go of (and removed where empty) when
// the pass is done with it, as the pass goes on to other folders, or before a
// request to end the program takes effect.
class WorkFolders {
 public:
  explicit WorkFolders(FileSystem& files) : files_(files) {}
  ~WorkFolders();
  WorkFolders(const WorkFolders&) = delete;
  WorkFolders& operator=(const WorkFolders&) = delete;

  // The places for a page in `folder` (its real path's folder, ending in the
  // separator) on the volume `volume`.
  WorkPlaces For(const Text& folder, std::uint64_t volume);

 private:
  // One page folder met: its places, and the work folder held there.
  struct Met {
    Text folder;
    WorkPlaces places;
    FileSystem::Handle handle = 0;
    bool held = false;
    std::uint64_t volume = 0;
  };
  Met Meet(const Text& folder);
  void LetGo(Met& met);
  // Those the pass went on from, once no rewrite nor new file uses them.
  void LetGoOfTheUnused();
  void LetGoOfAll();

  FileSystem& files_;
  std::vector<Met> met_;      // the one met last at the end
  std::vector<Met> leaving_;  // gone on from, still in use
  // A request to end the program that waited for a page lets go of them first.
  TidyBeforeTheEnd tidy_{[this] { LetGoOfAll(); }};
};
