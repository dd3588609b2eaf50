#include "safe_rewrite.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "room.h"
#include "termination_guard.h"

namespace {

// The most a name may take: 255 bytes on Linux's file systems, 255 units on
// NTFS. A unit is counted here as the most bytes it takes in UTF-8, which is
// never less than either counts.
constexpr std::size_t kNameLimit = 255;
std::size_t LongestBytes(char16_t unit) { return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3; }

// What stands in a cut name for the whole of it: FNV-1a over its units, as
// eight hexadecimal digits.
Text Checksum(TextView name) {
  std::uint32_t hash = 2166136261u;
  for (const char16_t unit : name) {
    hash = (hash ^ (unit & 0xFFu)) * 16777619u;
    hash = (hash ^ (unit >> 8u)) * 16777619u;
  }
  Text digits(8, u'0');
  for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit, hash >>= 4)
    *digit = u"0123456789abcdef"[hash & 15];
  return digits;
}

// `.NAME` and the suffix. Where that would not fit a name, NAME is cut, whole
// characters only, and ends in `~` and the checksum of the whole of it, which
// tells apart the pages cut alike; a later pass finds the same name again.
Text NameBeside(TextView name, TextView suffix) {
  std::size_t bytes = 1 + suffix.size();  // the dot, and the suffix's ASCII
  for (const char16_t unit : name) bytes += LongestBytes(unit);
  if (bytes <= kNameLimit) return Text(u".").append(name).append(suffix);
  const std::size_t room = kNameLimit - 1 - suffix.size() - 9;  // the dot, the suffix, `~` and the checksum
  std::size_t kept = 0;
  for (std::size_t used = 0; kept < name.size() && used + LongestBytes(name[kept]) <= room; ++kept) {
    used += LongestBytes(name[kept]);
  }
  if (kept > 0 && IsHighSurrogate(name[kept - 1])) --kept;  // a pair stays whole
  return Text(u".").append(name.substr(0, kept)).append(u"~").append(Checksum(name)).append(suffix);
}

// Whether `file`, open and read from its start, holds exactly `content`.
bool Holds(File& file, std::span<const std::uint8_t> content) {
  constexpr std::size_t kBlock = 1 << 16;
  std::vector<std::uint8_t> buffer(kBlock);
  for (std::size_t offset = 0; offset < content.size(); offset += kBlock) {
    const std::span<const std::uint8_t> part = content.subspan(offset, std::min(kBlock, content.size() - offset));
    if (file.ReadBlock(buffer.data(), static_cast<std::int64_t>(part.size())) !=
            static_cast<std::int64_t>(part.size()) ||
        !std::equal(part.begin(), part.end(), buffer.begin())) {
      return false;
    }
  }
  std::uint8_t more;
  return file.ReadBlock(&more, 1) == 0;  // it ends there too
}

// Everything the file system keeps about `page` is on `made`: given, and read back the same.
bool CarriesKeepings(const File& page, File& made) {
  Keepings wanted, has;
  return made.CarryKeepingsOf(page, wanted) && made.ReadKeepings(has) && has == wanted;
}

// The last look before the new file at `temporary` takes the name `page` (the
// page's real path), read as `read`: the file the name leads to now is opened
// again, to be looked at and asked of its writers (not whether we may write
// it). Windows replaces no file that is open, so it is let go of again before
// the move.
RewriteOutcome MoveOverThePage(FileSystem& files, const Text& temporary, const Text& page, const FileFacts& read) {
  File again(files);
  FileFacts now;
  if (!(again.OpenToLook(page, now) && LooksTheSame(now, read))) return RewriteOutcome::Refused;
  switch (again.Writers()) {
    case OtherWriters::Some:
      return RewriteOutcome::Refused;
    case OtherWriters::Unknown:
      return RewriteOutcome::NotTried;  // in place, what they write later still lands in the page
    case OtherWriters::None:
      break;
  }
  again.CloseFile();
  return files.MoveOver(temporary, page) ? RewriteOutcome::Done : RewriteOutcome::NotTried;  // a mount point
}

}  // namespace

// Measured on a tree of 48,625 small pages: a group of 128 costs one flush
// where each page cost one, and holds 128 files open at most.
constexpr std::size_t kMostWaiting = 128;
constexpr std::int64_t kMostWaitingBytes = 32 << 20;

MovesAfterFlush::~MovesAfterFlush() {
  if (flusher_.joinable()) flusher_.join();  // the group aside is moved by then
  for (Waiting& waiting : filling_.files) {
    waiting.file->CloseFile();
    files_.RemoveTemporary(waiting.temporary);
  }
}

bool MovesAfterFlush::Full() const {
  return filling_.files.size() >= kMostWaiting || filling_.bytes >= kMostWaitingBytes;
}

void MovesAfterFlush::Add(Waiting waiting, std::int64_t bytes) {
  if (!filling_.guard) filling_.guard = std::make_unique<TerminationGuard>();
  filling_.files.push_back(std::move(waiting));
  filling_.bytes += bytes;
}

void MovesAfterFlush::Settle() {
  Tell();
  if (!Full()) return;
  FinishFlush();
  Tell();
  if (Full()) StartFlush(true);  // unless a Then moved it meanwhile
}

void MovesAfterFlush::MoveAll() {
  FinishFlush();
  if (!filling_.files.empty()) {
    StartFlush(false);
    FinishFlush();
  }
  Tell();
}

void MovesAfterFlush::Tell() {
  for (Moved& moved : std::exchange(moved_, {})) moved.then(moved.outcome, moved.made);
}

void MovesAfterFlush::StartFlush(bool aside) {
  flushing_ = std::exchange(filling_, {});
  const auto flushAndMove = [this] { FlushAndMove(flushing_); };
  if (aside && files_.FlushesAside()) {
    try {
      flusher_ = std::jthread(flushAndMove);
      return;
    } catch (const std::system_error&) {
      // no thread to be had: in line
    }
  }
  flushAndMove();
}

// Each new file takes its page's name only once all of its group are on the
// disk, which a file system may otherwise write after the name (XFS, NTFS): a
// power cut then would leave the page empty. The moves go on aside with the
// flush: a rename over a page frees the page's old blocks, and on a volume
// mounted with online discard that waits for the disk, 0.15 ms a page on the
// tree of 48,625 pages.
void MovesAfterFlush::FlushAndMove(Group& group) {
  std::vector<File*> files;
  for (const Waiting& waiting : group.files) files.push_back(waiting.file.get());
  const bool flushed = File::FlushAll(files);
  for (Waiting& waiting : group.files) {
    const bool closed = waiting.file->CloseFile();
    waiting.outcome = flushed && closed ? MoveOverThePage(files_, waiting.temporary, waiting.page, waiting.read)
                                        : RewriteOutcome::NotTried;
    if (waiting.outcome != RewriteOutcome::Done) files_.RemoveTemporary(waiting.temporary);
  }
}

// The group's guard goes once its files are moved, before any Then, which may
// show a message.
void MovesAfterFlush::FinishFlush() {
  if (flusher_.joinable()) flusher_.join();
  for (Waiting& waiting : std::exchange(flushing_, {}).files) {
    moved_.push_back({std::move(waiting.then), waiting.outcome, waiting.made});
  }
}

const Text& SafeRewrite::RealPath() {
  if (!std::exchange(located_, true) && !page_.RealPath(realPath_)) realPath_.clear();
  return realPath_;
}

// Where the files beside a located page go.
const WorkPlaces& SafeRewrite::Places() {
  if (!places_) {
    const Text& real = RealPath();
    const std::size_t name = real.rfind(kRealPathSeparator) + 1;  // 0 when there is no separator
    places_ = folders_.For(real.substr(0, name), read_.identity.volume);
  }
  return *places_;
}

// The page's file of `suffix` in the folder `place`.
Text SafeRewrite::Named(const Text& place, const char16_t* suffix) {
  const Text& real = RealPath();
  return place + NameBeside(TextView(real).substr(real.rfind(kRealPathSeparator) + 1), suffix);
}

// Where a copy of the page may stand, the work folder first; none where the page can't be located.
std::vector<Text> SafeRewrite::CopyPaths() {
  std::vector<Text> paths;
  if (RealPath().empty()) return paths;
  const WorkPlaces& places = Places();
  if (!places.work.empty()) paths.push_back(Named(places.work, kCopySuffix));
  if (places.besideToo) paths.push_back(Named(places.beside, kCopySuffix));
  return paths;
}

bool SafeRewrite::HasCopyBeside() {
  const std::vector<Text> copies = CopyPaths();
  return std::any_of(copies.begin(), copies.end(), [&](const Text& copy) { return files_.NameTaken(copy); });
}

// Whether others' writing the page can be told of at all, which hangs on its
// owner and its file system: asked once, as the last look before the move asks
// again what they do, and changes of owner show there too.
bool SafeRewrite::WritersCanBeTold() {
  if (!writersCanBeTold_) writersCanBeTold_ = page_.Writers() != OtherWriters::Unknown;
  return *writersCanBeTold_;
}

// A new file could take the page's place unnoticed, as far as can be told before
// one is written: the page has one link, is located, its writers can be told
// of, and the new file would show it to nobody the page keeps out.
bool SafeRewrite::MayReplace() {
  return read_.replaceable && !RealPath().empty() && WritersCanBeTold() && page_.NewFileNoMoreOpen();
}

bool SafeRewrite::MayStream() { return page_.Writable() && MayReplace() && !HasCopyBeside(); }

// A new file for the page, the user's alone where `userAlone`: in the work
// folder, or beside the page where that takes none (gone, not ours); its path,
// empty where none could be made. A leftover of ours of its name is cleared
// only when it stands in the way, as under Wine every name missing from a
// folder is looked for through the whole folder and a leftover is rare; beside
// the page one is cleared wherever the pass found names of ours there.
Text SafeRewrite::CreateTemporary(File& file, bool userAlone) {
  if (RealPath().empty()) return {};
  const WorkPlaces& places = Places();
  std::vector<Text> paths{Named(places.beside, kTemporarySuffix)};
  if (!places.work.empty()) {
    if (places.besideToo) files_.RemoveOwnLeftover(paths.front());
    paths.insert(paths.begin(), Named(places.work, kTemporarySuffix));
  }
  const auto create = [&](const Text& path) { return userAlone ? file.CreatePrivate(path) : file.CreateNew(path); };
  for (const Text& path : paths) {
    if (create(path) || (files_.RemoveOwnLeftover(path) && create(path))) return path;
  }
  return {};
}

// Nobody changed the page since it was read, and its path still leads to it: an
// append, an editor's save (a new file renamed over it), a copy put back with
// its old time or a link swapped in meanwhile would otherwise be lost under the
// old content.
bool SafeRewrite::StillAsRead() {
  FileFacts now;
  FileIdentity atPath;
  return page_.Describe(now) && LooksTheSame(now, read_) && files_.IdentifyPath(path_, atPath) &&
         atPath == read_.identity;
}

// The new content goes into a file beside the page, which waits in `moves` to
// be moved over it in one step: until then the page is untouched, whatever
// happens to the program or the disk. Not tried where a new file could not
// take the page's place unnoticed (more than one link, an owner, permissions
// or attributes it can't be given, a folder we can't write, no room for it,
// writers nobody can tell of, known before anything is written). A symbolic
// link stays a link: the file it leads to is what is replaced.
RewriteOutcome SafeRewrite::NewFileBeside(const ContentWriter& write, MovesAfterFlush& moves,
                                          MovesAfterFlush::Then then) {
  if (!MayReplace()) return RewriteOutcome::NotTried;
  MovesAfterFlush::Waiting waiting{std::make_unique<File>(files_), {}, realPath_, read_, {}, std::move(then), {}, {}};
  File& file = *waiting.file;
  waiting.temporary = CreateTemporary(file, false);
  if (waiting.temporary.empty()) return RewriteOutcome::NotTried;
  // The page's owner, permissions and the rest go on once the content is in:
  // writing would clear set-user-ID bits again.
  RewriteOutcome outcome = WithRoom([&] { return write(file); }, RewriteOutcome::NotTried);
  FileFacts made;
  if (outcome == RewriteOutcome::Done && !(CarriesKeepings(page_, file) && file.Describe(made))) {
    outcome = RewriteOutcome::NotTried;
  }
  if (outcome != RewriteOutcome::Done) {
    file.CloseFile();
    files_.RemoveTemporary(waiting.temporary);
    return outcome;
  }
  waiting.made = made.identity;
  waiting.inUse = Places().inUse;
  page_.CloseFile();  // the last look opens it again
  moves.Add(std::move(waiting), made.size);
  return RewriteOutcome::Done;
}

RewriteOutcome SafeRewrite::Beside(const ContentWriter& write, MovesAfterFlush& moves, MovesAfterFlush::Then then) {
  const TerminationGuard guard;
  return NewFileBeside(write, moves, std::move(then));
}

// A copy of the original bytes beside the page, on the disk, so that whatever
// cuts the rewrite in place short, the original is still there. It gets its
// name only once it is whole: a copy of that name is always a whole one. It is
// the user's alone from its first moment, so it shows the page to nobody the
// page keeps out. The copy's path, in the folder its file was made in; empty
// where none was made.
Text SafeRewrite::CopyBeside(std::span<const std::uint8_t> content) {
  File copy(files_);
  const Text temporary = CreateTemporary(copy, true);
  if (temporary.empty()) return {};
  const Text named = Named(temporary.substr(0, temporary.rfind(kRealPathSeparator) + 1), kCopySuffix);
  if (copy.Write(content.data(), content.size()) && copy.Flush() && copy.CloseFile() &&
      files_.MoveToFreeName(temporary, named)) {
    return named;
  }
  copy.CloseFile();
  files_.RemoveTemporary(temporary);
  return {};
}

// After a failed write in place the page is empty or half written; the original
// bytes are still in memory, so put them back. Blocks of zeros are skipped rather
// than written: a file that was mostly holes, which is how a rewrite can outgrow
// a full disk, then fits in the room it took before. True when it is whole
// again, and with `copied` on the disk too, as the copy beside it is to go.
bool SafeRewrite::PutBack(std::span<const std::uint8_t> content, bool copied) {
  constexpr std::size_t kBlock = 4096;
  FileFacts again;
  // A failed close took the handle with it: the same file is opened again.
  if (!page_.Writable() &&
      !(page_.OpenForReading(path_, again) && page_.Writable() && again.identity == read_.identity)) {
    return false;
  }
  if (!page_.Truncate()) return false;
  for (std::size_t offset = 0; offset < content.size(); offset += kBlock) {
    const std::span<const std::uint8_t> block = content.subspan(offset, std::min(kBlock, content.size() - offset));
    const bool last = offset + block.size() == content.size();  // written, so that the file ends where it did
    const bool zeros = std::all_of(block.begin(), block.end(), [](std::uint8_t byte) { return byte == 0; });
    if (!(zeros && !last ? page_.Skip(static_cast<std::int64_t>(block.size()))
                         : page_.Write(block.data(), block.size()))) {
      page_.CloseFile();
      return false;
    }
  }
  const bool onDisk = !copied || page_.Flush();
  return page_.CloseFile() && onDisk;
}

// Through the handle that read the page (or, if it was let go of for a move
// that failed, one to the same file), so that what is emptied is the file that
// was read. A copy of the original goes beside it first, and goes again once
// the page is whole; only where there is no room for it is the page written
// with nothing but the bytes in memory to put back if the write fails.
bool SafeRewrite::InPlace(std::span<const std::uint8_t> content, const ContentWriter& write) {
  if (!page_.Writable() && !(page_.OpenForReading(path_) && page_.Writable())) return false;
  const Text copy = CopyBeside(content);
  const bool copied = !copy.empty();
  const auto dropCopy = [&] {
    if (copied) files_.RemoveTemporary(copy);
  };
  if (!StillAsRead() || !page_.Truncate()) {
    dropCopy();
    return false;
  }
  const bool written =
      WithRoom([&] { return write(page_) == RewriteOutcome::Done; }) && (!copied || page_.Flush()) && page_.CloseFile();
  if (written || PutBack(content, copied)) dropCopy();
  return written;
}

// Each copy beside the page holds exactly what the page, read as `content`,
// holds: the copy was put back over the page by hand, or the rewrite was cut
// short before the page was emptied. The page is whole; once it is on the disk
// (what was put back may not be yet), the copy goes.
bool SafeRewrite::DropCopyPutBack(std::span<const std::uint8_t> content) {
  for (const Text& copyPath : CopyPaths()) {
    if (!files_.NameTaken(copyPath)) continue;
    File copy(files_);
    if (!(copy.OpenForReading(copyPath) && WithRoom([&] { return Holds(copy, content); }) && copy.CloseFile() &&
          page_.Flush() && files_.RemoveOwnLeftover(copyPath))) {
      return false;
    }
  }
  return true;
}

// Ending the program waits until the page is whole again: converted or put
// back. A page read-only to us is left alone, though a move could replace it.
RewriteOutcome SafeRewrite::Whole(std::span<const std::uint8_t> content, const ContentWriter& write, bool beside) {
  if (!page_.Writable() || (HasCopyBeside() && !DropCopyPutBack(content))) return RewriteOutcome::Refused;
  const TerminationGuard guard;
  RewriteOutcome outcome = RewriteOutcome::NotTried;
  if (beside) {
    MovesAfterFlush alone(files_);
    const auto moved = [&](RewriteOutcome result, const FileIdentity& holder) {
      outcome = result;
      if (result == RewriteOutcome::Done) holder_ = holder;
    };
    if ((outcome = NewFileBeside(write, alone, moved)) == RewriteOutcome::Done) alone.MoveAll();
  }
  switch (outcome) {
    case RewriteOutcome::Done:
      return RewriteOutcome::Done;
    case RewriteOutcome::Refused:
    case RewriteOutcome::Unreadable:  // not from the content in memory
      return RewriteOutcome::Refused;
    case RewriteOutcome::NotTried:
      break;
  }
  return InPlace(content, write) ? RewriteOutcome::Done : RewriteOutcome::Refused;
}
