#pragma once
// How a page is rewritten so that it is never lost, whatever cuts the rewrite
// short (a kill, a crash, a full disk, another program changing the page).
//
// Beside the page: the new content goes into a new file next to it (on its
// volume), which gets everything the file system keeps about the page and is
// moved over it in one step once the page, looked at a last time, is still as
// it was read. Until then the page is untouched.
//
// In place, where a new file could not take the page's place unnoticed: a copy
// of the original, the user's alone from its first moment, goes beside the
// page first, named only once it is whole on the disk; the page is emptied and
// written, and the copy goes once the page is on the disk. A failed write is
// undone from the bytes in memory. A copy found beside a page tells of a
// rewrite in place that was cut short: the page may be half written, and the
// copy holds the only whole original. Where the page holds what the copy
// holds (put back by hand), the page is whole again: the copy goes, and the
// page is rewritten.
//
// The new file and the copy are named `.NAME.quimbly-tmp` and
// `.NAME.quimbly-orig`, in the pass's work folder beside the page, or where
// that can't take them, beside the page itself (work_folder.h); where a name
// would be too long, NAME is cut and ends in `~` and a checksum of the whole
// name.
//
// A new file beside its page waits, with those of the pages after it, until
// one flush has put them all on the disk, and only then takes its page's name
// (MovesAfterFlush).
//
// Ending the program waits while a rewrite is under way, or new files wait
// for their move (TerminationGuard).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "file_access.h"
#include "termination_guard.h"
#include "text.h"
#include "work_folder.h"

// How a rewrite went, or the writing of its new content into a file.
enum class RewriteOutcome {
  Done,        // the page holds the new content (the file holds all of it)
  Refused,     // the page is left as it was, or as another program left it: it changed
               // since it was read, another program writes it, a copy stands beside it,
               // it is read-only, or its write failed and it was put back
  NotTried,    // the page is untouched, and may be rewritten another way (the content did
               // not all go in, a new file could not take the page's place)
  Unreadable,  // the page could not be read whole for the new content; it is untouched
};

// Puts the new content into `file`, open for writing and empty: Done when all
// of it went in, NotTried when not, Unreadable when the page's bytes it
// converts could not all be read.
using ContentWriter = std::function<RewriteOutcome(File& file)>;

// New files written beside their pages, each waiting to take its page's name
// until all of them are on the disk: one flush of the file system for the
// group costs about what one file's flush costs, a wait for the disk that
// small pages would otherwise each make. Until its new file is moved, a page
// is untouched.
class MovesAfterFlush {
 public:
  // What a page's rewrite does once its new file took the page's name (Done;
  // `holder` is the new file) or was thrown away: Refused where the page
  // changed meanwhile or others write it, NotTried where the new file could
  // not take its name or reach the disk, and the page is left to another way.
  using Then = std::function<void(RewriteOutcome outcome, const FileIdentity& holder)>;

  explicit MovesAfterFlush(FileSystem& files) : files_(files) {}
  MovesAfterFlush(const MovesAfterFlush&) = delete;
  MovesAfterFlush& operator=(const MovesAfterFlush&) = delete;
  // What still waits is thrown away, and its pages stay as they were; a
  // group whose flush and moves are under way is moved first.
  ~MovesAfterFlush();

  // Once a page's new file waits: where the group is as big as it should
  // grow, tells the group flushed and moved meanwhile, and starts the flush
  // and moves of this one aside while the next pages are written.
  void Settle();
  // Flushes what waits, moves each new file over its page in the order they
  // came, and then tells each page's Then, in the same order.
  void MoveAll();
  // Tells the Thens of the files moved meanwhile, in their order.
  void Tell();

 private:
  friend class SafeRewrite;
  struct Waiting {
    std::unique_ptr<File> file;  // the new file, open for the flush
    Text temporary;
    Text page;  // its real path
    FileFacts read;
    FileIdentity made;
    Then then;
    RewriteOutcome outcome;             // once the group's flush and moves are done
    std::shared_ptr<const void> inUse;  // of its work folder
  };
  // New files flushed and moved together, and the end of the program held off meanwhile.
  struct Group {
    std::vector<Waiting> files;
    std::int64_t bytes = 0;  // their new content, in all
    std::unique_ptr<TerminationGuard> guard;
  };
  void Add(Waiting waiting, std::int64_t bytes);
  // Whether the group in hand is as big as it should grow: the files it holds
  // open stay few, and no page waits long for its name.
  bool Full() const;
  // Starts the flush and moves of the group in hand: aside, where `aside` and
  // the file system lets them go on meanwhile.
  void StartFlush(bool aside);
  void FlushAndMove(Group& group);
  // Waits for the flush and moves under way, and gives their group to be told.
  void FinishFlush();

  // A file moved, and how, for its Then.
  struct Moved {
    Then then;
    RewriteOutcome outcome;
    FileIdentity made;
  };

  FileSystem& files_;
  std::vector<Moved> moved_;  // not yet told
  Group filling_;             // the group new files join
  Group flushing_;            // the group whose flush and moves are under way
  std::jthread flusher_;      // where they go on, when aside
};

// One page's rewrite, on the file system it was opened on.
class SafeRewrite {
 public:
  // `page` is the page open at `path`, read as `read` tells; `folders` are
  // the pass's, where the files beside the page go.
  SafeRewrite(FileSystem& files, WorkFolders& folders, File& page, const Text& path, const FileFacts& read)
      : files_(files), folders_(folders), page_(page), path_(path), read_(read), holder_(read.identity) {}

  // Whether a copy of the original stands beside the page: a rewrite in place
  // was cut short, or its copy was put back and stands there still.
  bool HasCopyBeside();
  // Whether a new file beside the page may take in its content as it is read:
  // nothing that can be known before stands in the way of one taking its place.
  // Where nobody can tell whether others write the page, it may not: read
  // whole, it is written beside all the same (Whole), and that new file is
  // thrown away at the last look before it would take the page's place, which
  // is then written in place.
  bool MayStream();
  // The content `write` makes as it reads the page goes into a new file beside
  // it, which then waits in `moves` to take its place: Done, and `then` tells
  // how the move went. NotTried leaves the page to another way.
  RewriteOutcome Beside(const ContentWriter& write, MovesAfterFlush& moves, MovesAfterFlush::Then then);
  // The page, held whole as `content`, rewritten by `write`: beside it first
  // where `beside`, else or where that is not tried, in place. Refused where a
  // copy stands beside it that does not hold `content`.
  RewriteOutcome Whole(std::span<const std::uint8_t> content, const ContentWriter& write, bool beside);
  // Once Done: the file that now holds the page's content, the new one or the page itself.
  const FileIdentity& Holder() const { return holder_; }

 private:
  const Text& RealPath();
  bool WritersCanBeTold();
  const WorkPlaces& Places();
  Text Named(const Text& place, const char16_t* suffix);
  std::vector<Text> CopyPaths();
  bool MayReplace();
  Text CreateTemporary(File& file, bool userAlone);
  bool StillAsRead();
  RewriteOutcome NewFileBeside(const ContentWriter& write, MovesAfterFlush& moves, MovesAfterFlush::Then then);
  Text CopyBeside(std::span<const std::uint8_t> content);
  bool DropCopyPutBack(std::span<const std::uint8_t> content);
  bool PutBack(std::span<const std::uint8_t> content, bool copied);
  bool InPlace(std::span<const std::uint8_t> content, const ContentWriter& write);

  FileSystem& files_;
  WorkFolders& folders_;
  File& page_;
  const Text& path_;
  const FileFacts& read_;
  FileIdentity holder_;
  bool located_ = false;  // the page was looked for
  Text realPath_;         // where it was found; empty where it can't be
  std::optional<bool> writersCanBeTold_;
  // Where the files beside it go, once asked.
  std::optional<WorkPlaces> places_;
};
