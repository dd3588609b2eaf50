#include "passes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "ansi_conversion.h"
#include "ansi_writer.h"
#include "charset_declaration.h"
#include "file_access.h"
#include "file_part.h"
#include "page_encoder.h"
#include "page_name.h"
#include "progress_title.h"
#include "step_pacer.h"
#include "termination_guard.h"
#include "toolkit.h"
#include "utf8_census.h"
#include "utf8_decoder.h"
#include "utf8_standard.h"

namespace {

// How a pass speaks: the title of its message boxes and the first lines of the
// two messages, each followed by the path.
struct PassTexts {
  const char16_t* boxTitle;
  const char16_t* unreadable;  // the file could not be opened or read whole
  const char16_t* unwritable;  // it was read but could not be written back
};
constexpr PassTexts kManualTexts{u"Error", u"can't open \r\n", u"can't write \r\n"};
constexpr PassTexts kLibraryTexts{u"file error", u"cant read\r\n", u"cant write\r\n"};

// Zero bytes after the content: the decoder's last step reads the first, and a
// step near the end of a piece looks at up to two past it.
constexpr int kPadding = 4;

// How many bytes a rewrite beside the page reads, converts and writes at a time.
constexpr std::int32_t kPieceBytes = 1 << 20;

// The whole content of one file, followed by kPadding zero bytes.
struct Content {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::int32_t length = 0;
};

// The files a pass has read whole, and the files its rewrites made, by
// identity: a file reached again (a second row, a hard or symbolic link, a
// folder and a file in it) has had its turn, and its 8-bit content must not be
// taken for UTF-8.
using FilesDone = std::set<FileIdentity>;

// Every file this program has written, by identity, as it looked just after the
// write. One that still looks so holds our 8-bit output, which a later press of
// Go must not take for UTF-8. Kept for as long as the program runs, here rather
// than in the window: only the passes make and read it.
using FilesWritten = std::map<FileIdentity, FileFacts>;

FilesWritten& Written() {
  static FilesWritten written;
  return written;
}

// Runs `step`; `otherwise` when it ran out of room for a text: no memory, or
// more than a string can hold at all (1 GiB of text in a 32-bit process).
template <typename Step, typename Result = bool>
Result WithRoom(Step&& step, Result otherwise = false) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return otherwise;
  } catch (const std::length_error&) {
    return otherwise;
  }
}

// True only when the file was read whole: the buffer could be had, every byte
// arrived and nothing followed them. Anything less must not be written back, or
// the file would be cut short.
bool ReadWhole(File& file, std::int32_t size, Content& content) {
  content.length = size;
  // Only the padding needs its zeros: the read fills the rest, or the file is not used.
  content.bytes.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size) + kPadding]);
  if (!content.bytes) return false;
  std::fill_n(content.bytes.get() + size, kPadding, 0);
  if (file.ReadBlock(content.bytes.get(), size) != size) return false;
  std::uint8_t probe;
  return file.ReadBlock(&probe, 1) == 0;  // the file grew after its size was taken
}

// The same file, and nothing about it changed between the two looks.
bool LooksTheSame(const FileFacts& now, const FileFacts& then) {
  return now.identity == then.identity && now.size == then.size && now.modified == then.modified &&
         now.changed == then.changed;
}

// Nobody changed the file since it was read, and `path` still leads to it: an
// append, an editor's save (a new file renamed over it), a copy put back with
// its old time or a link swapped in meanwhile would otherwise be lost under the
// old content.
bool StillAsRead(const File& file, const Text& path, const FileFacts& read) {
  FileFacts now;
  FileIdentity atPath;
  return file.Describe(now) && LooksTheSame(now, read) && IdentifyPath(path, atPath) && atPath == read.identity;
}

// A file this program wrote, looking just as it did after the write.
bool LooksAsWeLeftIt(const FileFacts& read) {
  const auto written = Written().find(read.identity);
  return written != Written().end() && LooksTheSame(read, written->second);
}

// Our own output, untouched since we wrote it, and not UTF-8: decoding it again
// would replace or drop its accented letters. A page that is still well-formed
// (one that had been encoded twice) is converted again, and so mended.
bool IsOurUntouchedOutput(const FileFacts& read, const Content& content) {
  return LooksAsWeLeftIt(read) && !utf8::IsWellFormed(content.bytes.get(), static_cast<std::size_t>(content.length));
}

// Remembers the file `path` leads to just after this pass wrote it: the page
// itself, or the new file that took its place. Whatever another program may
// have put there meanwhile is none of this pass's files, and is left out.
void RememberWritten(const Text& path, const FileIdentity& read, const FilesDone& done) {
  File file;
  FileFacts facts;
  if (!file.OpenForReading(path) || !file.Describe(facts) || !done.contains(facts.identity)) return;
  Written().erase(read);  // the page that was read, if a new file took its place
  Written()[facts.identity] = facts;
}

// Names beside the page that tell what they are if a crash leaves them behind,
// and whose extension is never one a folder scan takes for a page: the new
// content on its way, and a copy of the original while it is rewritten in place.
Text PathBeside(const Text& realPath, const char16_t* suffix) {
  const std::size_t name = realPath.rfind(kRealPathSeparator) + 1;  // 0 when there is no separator
  return realPath.substr(0, name) + u"." + realPath.substr(name) + suffix;
}
Text TemporaryPathBeside(const Text& realPath) { return PathBeside(realPath, u".quimbly-tmp"); }
Text CopyPathBeside(const Text& realPath) { return PathBeside(realPath, u".quimbly-orig"); }

// Whether a copy of the original stands beside the page, found at `realPath`
// (empty where the page can't be located): a rewrite in place was cut short.
bool HasCopyBeside(const File& file, Text& realPath) {
  return file.RealPath(realPath) && NameTaken(CopyPathBeside(realPath));
}

// A new file at `temporary`. A leftover of ours of that name is cleared only
// when it stands in the way: under Wine every name missing from a folder is
// looked for through the whole folder, and a leftover is rare.
bool CreateTemporary(File& file, const Text& temporary) {
  return file.CreateNew(temporary) || (RemoveOwnLeftover(temporary) && file.CreateNew(temporary));
}

// Refused: the page changed since it was read, or another program is writing
// it; it is left as it is. NotTried: the page is untouched, and written in place.
// Unreadable: the page could not be read whole while it was converted.
// NotUtf8: it holds no UTF-8 text (see Utf8Census), and is left as it is.
enum class Outcome { Done, Refused, NotTried, Unreadable, NotUtf8 };

// Whether the whole content reads as UTF-8 text; anything else would be destroyed by decoding it.
bool HoldsUtf8Text(const Content& content) {
  Utf8Census census;
  census.Add(content.bytes.get(), static_cast<std::size_t>(content.length));
  return census.IsUtf8Text();
}

// Whether a page of `size` bytes could be held whole, as the in-place route
// holds it, which a rewrite beside the page may fall back on: its content and,
// with `converted`, its converted bytes beside it. The room is asked for and
// given back at once, untouched.
bool CouldHoldWhole(std::int32_t size, bool converted) {
  void* volatile content = std::malloc(static_cast<std::size_t>(size) + kPadding);  // not optimised away
  void* volatile bytes = converted && content ? std::malloc(static_cast<std::size_t>(size) + 1) : nullptr;
  const bool had = content != nullptr && (!converted || bytes != nullptr);
  std::free(bytes);
  std::free(content);
  return had;
}

// A page's bytes as they come: `count` of them from `offset` on at `data`,
// followed by kPadding more, zeros after the last piece.
struct Piece {
  const std::uint8_t* data;
  std::int32_t offset;
  std::int32_t count;
  bool last;
};

// The first piece holds all a browser looks at for a declaration of the
// encoding, and some bytes after it for the decoder's steps.
constexpr std::int32_t kFirstPieceBytes = 2 * kDeclarationSearchBytes;

// Reads the whole file in pieces, much as ReadWhole does, handing each to
// `convert(piece)`; that returns how many of its bytes it took (the rest begin
// the next piece), or -1 when it failed. Unreadable when the file had not the
// size it had when it was looked at, NotTried when `convert` failed, NotUtf8
// when all its bytes together are no UTF-8 text.
template <typename Convert>
Outcome ReadInPieces(File& file, std::int32_t size, std::int32_t pieceBytes, Convert&& convert) {
  std::vector<std::uint8_t> buffer;
  Utf8Census census;
  std::int32_t offset = 0;  // where in the file buffer[0] stands
  std::int32_t held = 0;    // bytes in the buffer, not yet taken
  std::int32_t read = 0;
  do {
    const std::int32_t want = std::min(size - read, read == 0 ? std::max(pieceBytes, kFirstPieceBytes) : pieceBytes);
    buffer.resize(static_cast<std::size_t>(held) + want + kPadding);
    if (file.ReadBlock(buffer.data() + held, want) != want) return Outcome::Unreadable;
    census.Add(buffer.data() + held, static_cast<std::size_t>(want));
    read += want;
    held += want;
    std::uint8_t probe;
    if (read == size && file.ReadBlock(&probe, 1) != 0) return Outcome::Unreadable;  // it grew meanwhile
    std::fill_n(buffer.data() + held, kPadding, 0);
    const std::int32_t taken = convert(Piece{buffer.data(), offset, held, read == size});
    if (taken < 0) return Outcome::NotTried;
    std::copy(buffer.begin() + taken, buffer.begin() + held, buffer.begin());
    held -= taken;
    offset += taken;
  } while (read < size);
  return census.IsUtf8Text() ? Outcome::Done : Outcome::NotUtf8;
}

// The last look before the new file takes the page's name. Windows replaces no
// file that is open, so the page is let go of, and the file its name leads to
// is opened again and looked at once more.
Outcome MoveOverThePage(File& original, const Text& realPath, const FileFacts& read, const Text& temporary) {
  switch (original.Writers()) {
    case OtherWriters::Some:
      return Outcome::Refused;
    case OtherWriters::Unknown:
      return Outcome::NotTried;  // in place, what they write later still lands in the page
    case OtherWriters::None:
      break;
  }
  original.CloseFile();
  File again;
  FileFacts now;
  if (!(again.OpenForReading(realPath) && again.Describe(now) && LooksTheSame(now, read))) return Outcome::Refused;
  again.CloseFile();
  return MoveOver(temporary, realPath) ? Outcome::Done : Outcome::NotTried;  // a mount point, say
}

// The new content goes into a file beside the original, which is then moved over
// it in one step: until then the original is untouched, whatever happens to the
// program or the disk. Not tried where a new file could not take the original's
// place unnoticed (more than one link, an owner, permissions or attributes it
// can't be given, a folder we can't write, no room for it): that one is written
// in place. A symbolic link stays a link: the file it leads to is what is replaced.
// `write(file)` says how the writing went: Done, NotTried or Unreadable.
template <typename Writer>
Outcome RewriteBeside(File& original, const Text& realPath, const FileFacts& read, Writer&& write, FilesDone& done) {
  if (!read.replaceable || realPath.empty()) return Outcome::NotTried;
  const Text temporary = TemporaryPathBeside(realPath);
  File file;
  if (!CreateTemporary(file, temporary)) return Outcome::NotTried;
  FileFacts made;
  // The page's owner, permissions and the rest go on once the content is in:
  // writing would clear set-user-ID bits again.
  Outcome outcome = WithRoom([&] { return write(file); }, Outcome::NotTried);
  if (outcome == Outcome::Done) {
    outcome = file.TakeOnEverythingOf(original) && file.Describe(made) && file.CloseFile()
                  ? MoveOverThePage(original, realPath, read, temporary)
                  : Outcome::NotTried;
  }
  if (outcome == Outcome::Done) {
    done.insert(made.identity);
  } else {
    file.CloseFile();
    RemoveTemporary(temporary);
  }
  return outcome;
}

// After a failed write in place the file is empty or half written; the original
// bytes are still in memory, so put them back. Blocks of zeros are skipped rather
// than written: a file that was mostly holes, which is how a rewrite can outgrow
// a full disk, then fits in the room it took before. True when it is whole again.
bool RestoreContent(File& file, const Text& path, const FileFacts& read, const Content& content) {
  constexpr std::int32_t kBlock = 4096;
  FileFacts again;
  // A failed close took the handle with it: the same file is opened again.
  if (!file.Writable() &&
      !(file.OpenForReading(path) && file.Writable() && file.Describe(again) && again.identity == read.identity)) {
    return false;
  }
  if (!file.Truncate()) return false;
  for (std::int32_t offset = 0; offset < content.length; offset += kBlock) {
    const std::uint8_t* block = content.bytes.get() + offset;
    const std::int32_t count = std::min(kBlock, content.length - offset);
    const bool last = offset + count == content.length;  // written, so that the file ends where it did
    const bool zeros = std::all_of(block, block + count, [](std::uint8_t byte) { return byte == 0; });
    if (!(zeros && !last ? file.Skip(count) : file.Write(block, static_cast<std::size_t>(count)))) {
      file.CloseFile();
      return false;
    }
  }
  return file.CloseFile();
}

// A copy of the original bytes beside the page, on the disk, so that whatever
// cuts the rewrite in place short, the original is still there. It gets its
// name only once it is whole: a copy of that name is always a whole one. None
// where it would show the page to someone the page keeps out.
bool CopyBeside(const File& page, const Text& realPath, const Content& content) {
  const Text temporary = TemporaryPathBeside(realPath);
  File copy;
  if (realPath.empty() || !page.NewFileNoMoreOpen() || !CreateTemporary(copy, temporary)) return false;
  if (copy.AsPrivateAs(page) && copy.Write(content.bytes.get(), static_cast<std::size_t>(content.length)) &&
      copy.Flush() && copy.CloseFile() && MoveToFreeName(temporary, CopyPathBeside(realPath))) {
    return true;
  }
  copy.CloseFile();
  RemoveTemporary(temporary);
  return false;
}

// Through the handle that read the file (or, if it was let go of for a move
// that failed, one to the same file), so that what is emptied is the file that
// was read. A copy of the original goes beside it first, and goes again once
// the page is whole; only where there is no room for it (or it would be less
// private than the page) is the page written with nothing but the bytes in
// memory to put back if the write fails.
template <typename Writer>
bool RewriteInPlace(File& file, const Text& path, const Text& realPath, const FileFacts& read, const Content& content,
                    Writer& write) {
  if (!file.Writable() && !(file.OpenForReading(path) && file.Writable())) return false;
  const bool copied = CopyBeside(file, realPath, content);
  const auto dropCopy = [&] {
    if (copied) RemoveTemporary(CopyPathBeside(realPath));
  };
  if (!StillAsRead(file, path, read) || !file.Truncate()) {
    dropCopy();
    return false;
  }
  const bool written = WithRoom([&] { return write(file); }) && (!copied || file.Flush()) && file.CloseFile();
  if (written || RestoreContent(file, path, read, content)) dropCopy();
  return written;
}

// False when the file could not be rewritten; it then holds what it held. Ending
// the program waits until then, so that no file is left half written. A copy
// beside the page was left by a rewrite cut short: the page may be half
// written, and the copy holds the only whole original, so both are left alone.
//
// `beside`: whether a new file beside the page is still to be tried.
template <typename Writer>
bool Rewrite(File& file, const Text& path, const FileFacts& read, const Content& content, Writer& write,
             FilesDone& done, bool beside) {
  if (!file.Writable()) return false;  // read-only: left alone, though a move could replace it
  Text realPath;  // empty where the page can't be located: then it is written in place, without a copy
  if (HasCopyBeside(file, realPath)) return false;
  const TerminationGuard guard;
  const auto writeAll = [&](File& into) { return write(into) ? Outcome::Done : Outcome::NotTried; };
  switch (beside ? RewriteBeside(file, realPath, read, writeAll, done) : Outcome::NotTried) {
    case Outcome::Done:
      return true;
    case Outcome::Refused:
    case Outcome::Unreadable:  // not from the content in memory
    case Outcome::NotUtf8:     // not from a writer of the content in memory
      return false;
    case Outcome::NotTried:
      break;
  }
  return RewriteInPlace(file, path, realPath, read, content, write);
}

// Whether the page may be converted as it is read: nothing that can be known
// before stands in the way of a new file beside it (where nobody can tell
// whether others write the page, it is written in place), and it is no
// untouched output of ours, which only all of its bytes can tell. `realPath`
// is where the page is found.
bool MayStream(const File& file, const FileFacts& read, Text& realPath) {
  return file.Writable() && read.replaceable && file.RealPath(realPath) && !NameTaken(CopyPathBeside(realPath)) &&
         file.Writers() != OtherWriters::Unknown && !LooksAsWeLeftIt(read);
}

// The page at `realPath` converted into a new file beside it as it is read,
// piece by piece through `convert(piece, file)` (as ReadInPieces's), and moved
// over it.
template <typename ConvertPiece>
Outcome StreamBeside(File& file, const Text& realPath, const FileFacts& read, std::int32_t pieceBytes,
                     ConvertPiece&& convert, FilesDone& done) {
  const TerminationGuard guard;
  return RewriteBeside(
      file, realPath, read,
      [&](File& into) {
        return ReadInPieces(file, static_cast<std::int32_t>(read.size), pieceBytes,
                            [&](const Piece& piece) { return convert(piece, into); });
      },
      done);
}

// One file of a pass, from the open to the end of the rewrite. The page is
// converted piece by piece into a new file beside it where it can be, else
// read whole: `stream(size)` makes what converts a piece into a file (as
// StreamBeside's), and `prepare(content)` does whatever must happen before
// anything is written and returns the writer that puts the converted content
// into a file: the original or the new one beside it; `holdsConverted`: that
// writer holds the converted bytes whole.
template <typename Stream, typename Prepare>
void ConvertFile(Toolkit& toolkit, const Text& path, FilesDone& done, const PassTexts& texts, std::int32_t pieceBytes,
                 bool holdsConverted, Stream&& stream, Prepare&& prepare) {
  auto report = [&](const char16_t* message) { toolkit.ShowMessageBox(texts.boxTitle, message + path); };
  File file;
  FileFacts read;
  if (!file.OpenForReading(path) || !file.Describe(read)) return report(texts.unreadable);
  if (done.contains(read.identity)) return;                                     // converted already in this pass
  if (read.size < 0 || read.size > INT32_MAX) return report(texts.unreadable);  // beyond the 32-bit count
  const auto size = static_cast<std::int32_t>(read.size);
  if (!CouldHoldWhole(size, holdsConverted)) return report(texts.unreadable);
  Text realPath;
  const bool streams = MayStream(file, read, realPath);
  const auto streamBeside = [&] { return StreamBeside(file, realPath, read, pieceBytes, stream(size), done); };
  switch (streams ? WithRoom(streamBeside, Outcome::Unreadable) : Outcome::NotTried) {
    case Outcome::Done:
      done.insert(read.identity);
      file.CloseFile();
      return RememberWritten(path, read.identity, done);
    case Outcome::Refused:
      done.insert(read.identity);
      return report(texts.unwritable);
    case Outcome::Unreadable:
      return report(texts.unreadable);
    case Outcome::NotUtf8:
      done.insert(read.identity);
      return;  // as silently as our own output on a second press
    case Outcome::NotTried:
      break;
  }
  // From the start again, through the same handle where the page is still open.
  if (!(file.Rewind() || file.OpenForReading(path))) return report(texts.unreadable);
  Content content;
  if (!ReadWhole(file, size, content)) return report(texts.unreadable);
  done.insert(read.identity);
  // As silently as a file reached twice in one pass; but a page with its copy
  // beside it was cut short while it was rewritten, and the rewrite reports it.
  if (IsOurUntouchedOutput(read, content) || (!HoldsUtf8Text(content) && !HasCopyBeside(file, realPath))) return;
  std::optional<decltype(prepare(content))> write;
  // No room for the decoded text: as if unreadable.
  if (!WithRoom([&] { return write.emplace(prepare(content)), true; })) return report(texts.unreadable);
  if (!Rewrite(file, path, read, content, *write, done, !streams)) return report(texts.unwritable);
  file.CloseFile();  // one file open at a time
  RememberWritten(path, read.identity, done);
}

template <typename ConvertRow>
void ForEachRow(Toolkit& toolkit, ConvertRow&& convert) {
  FilesDone done;  // a new pass converts every file again
  const int count = toolkit.RowCount(kFileList);
  for (int row = 0; row < count; ++row) convert(toolkit.RowText(kFileList, row), done);
}

// Converts a page piece by piece, each declaration's value replaced by the
// label: the stretches between the values, which all lie in the first piece,
// each whole, and the stretch after them as its pieces come.
// `stretch(piece, from, start, end, whole)` converts the stretch [start, end)
// of the page from `from` on, to its end when `whole`, else as far as the
// piece lets it, and returns where it stopped, or -1 when it failed.
class RelabelledPieces {
 public:
  // `pairs`: as PageEncoder's, for a page.
  RelabelledPieces(const Text& path, std::int32_t length, bool pairs) : path_(path), length_(length) {
    if (IsPageNameInAnyCase(path)) page_.emplace(pairs);
  }

  // What converts a web page's text; null for any other file.
  PageEncoder* Page() { return page_ ? &*page_ : nullptr; }
  // Just before `bytes` are written: as PageEncoder::Release.
  void Release(std::string& bytes, bool last) {
    if (page_) page_->Release(bytes, last);
  }

  // As ReadInPieces's `convert`.
  template <typename Stretch, typename PutLabel>
  std::int32_t Convert(const Piece& piece, Stretch&& stretch, PutLabel&& putLabel) {
    if (first_) {
      first_ = false;
      relabelling_ = RelabellingOf(path_, piece.data, piece.count, AnsiCodePageNumber());
      if (page_) page_->Start(piece.data, static_cast<std::size_t>(piece.count), relabelling_);
      for (const ByteRange& value : relabelling_.values) {
        if (stretch(piece, start_, start_, value.start, true) < 0 || !putLabel(relabelling_.label)) return -1;
        start_ = position_ = value.end;
      }
    }
    position_ = stretch(piece, position_, start_, length_, piece.last);
    return position_ < 0 ? -1 : position_ - piece.offset;
  }

 private:
  const Text& path_;
  const std::int32_t length_;
  std::optional<PageEncoder> page_;
  Relabelling relabelling_;
  bool first_ = true;
  std::int32_t start_ = 0;     // where the last stretch starts
  std::int32_t position_ = 0;  // where the next piece starts
};

// The manual pass's decoding, with its progress shown in the title: the steps
// are those of one decode of the whole page, however it comes in pieces, as
// each piece stops short of the bytes a step may read past it.
class ManualConversion {
 public:
  ManualConversion(Toolkit& toolkit, const Text& path, std::int32_t length, std::size_t expected)
      : toolkit_(toolkit),
        progress_(FilePartOf(path), length),
        pacer_(toolkit),
        pieces_(path, length, false),
        sink_(expected, pieces_.Page()),
        next_(sink_.Start()),
        length_(length) {}

  // Decodes what it can of `piece` (as ReadInPieces's `convert`); its bytes
  // are then in Bytes().
  std::int32_t Decode(const Piece& piece) {
    const auto put = [&](char16_t unit) { next_ = sink_.Put(next_, unit); };
    const std::int32_t taken = pieces_.Convert(
        piece,
        [&](const Piece& in, std::int32_t from, std::int32_t start, std::int32_t end, bool whole) {
          const std::int32_t stop = whole ? end - start : in.offset + in.count - 3 - start;
          return start +
                 DecodeUtf8RunsFrom(
                     in.data + (from - in.offset), from - start, stop, end - start, pacer_,
                     [&](std::int32_t offset, std::int32_t) {
                       if (!pacer_.Due(start + offset, length_)) return;
                       toolkit_.SetWindowTitle(progress_.At(start + offset));
                       toolkit_.TakeEvent();  // keep the window alive; what the event means is ignored
                     },
                     put,
                     [&](const std::uint8_t* data, auto&&... room) { next_ = sink_.PutStretch(next_, data, room...); });
        },
        [&](std::string_view label) {
          for (const char unit : label) put(unit);
          return true;
        });
    if (piece.last) {
      bytes_ = sink_.Finish(next_);
    } else {
      next_ = sink_.Settle(next_);
      bytes_.swap(sink_.Bytes());
      sink_.Bytes().clear();
    }
    pieces_.Release(bytes_, piece.last);
    return taken;
  }
  std::string& Bytes() { return bytes_; }

 private:
  Toolkit& toolkit_;
  ProgressTitle progress_;
  StepPacer pacer_;
  RelabelledPieces pieces_;  // before the sink, which takes its page's encoder
  AnsiSink sink_;
  char16_t* next_;
  const std::int32_t length_;
  std::string bytes_;
};

// The library pass's conversion, written into `file` as it goes; the platform's
// decoder gets pieces that end where it can't read them differently from the whole.
class LibraryConversion {
 public:
  LibraryConversion(Toolkit& toolkit, const Text& path, std::int32_t length)
      : toolkit_(toolkit), pieces_(path, length, true) {}

  // As ReadInPieces's `convert`, into `file`.
  std::int32_t Convert(const Piece& piece, File& file) {
    const auto write = [&](const void* data, std::size_t count) {
      return WriteUtf8AsAnsi(
          file, static_cast<const std::uint8_t*>(data), static_cast<std::int64_t>(count), [&] { toolkit_.TakeEvent(); },
          pieces_.Page());
    };
    const std::int32_t taken = pieces_.Convert(
        piece,
        [&](const Piece& in, std::int32_t from, std::int32_t, std::int32_t end, bool whole) {
          const std::uint8_t* data = in.data + (from - in.offset);
          const std::int32_t count = std::min(end, in.offset + in.count) - from;
          const std::int32_t upTo = whole ? count : static_cast<std::int32_t>(SafeEndNear(data, count));
          return write(data, static_cast<std::size_t>(upTo)) ? from + upTo : -1;
        },
        [&](std::string_view label) { return write(label.data(), label.size()); });
    if (taken >= 0 && piece.last) {
      std::string rest;  // what the page kept back
      pieces_.Release(rest, true);
      if (!WriteInPieces(file, rest)) return -1;
    }
    if (!piece.last) toolkit_.TakeEvent();  // the window is served between pieces
    return taken;
  }

 private:
  Toolkit& toolkit_;
  RelabelledPieces pieces_;
};

}  // namespace

void RunManualPassInPieces(Toolkit& toolkit, std::int32_t pieceBytes) {
  ForEachRow(toolkit, [&](const Text& path, FilesDone& done) {
    std::optional<ManualConversion> conversion;
    ConvertFile(
        toolkit, path, done, kManualTexts, pieceBytes, true,
        [&](std::int32_t length) {
          return [c = &conversion.emplace(toolkit, path, length, static_cast<std::size_t>(pieceBytes))](
                     const Piece& piece, File& file) {
            const std::int32_t taken = c->Decode(piece);
            return WriteInPieces(file, c->Bytes()) ? taken : -1;
          };
        },
        [&](const Content& content) {
          // The whole file is decoded, with its progress shown, before it is emptied.
          ManualConversion& whole =
              conversion.emplace(toolkit, path, content.length, static_cast<std::size_t>(content.length));
          whole.Decode(Piece{content.bytes.get(), 0, content.length, true});
          return [bytes = std::move(whole.Bytes())](File& file) { return WriteInPieces(file, bytes); };
        });
  });
}

void RunLibraryPassInPieces(Toolkit& toolkit, std::int32_t pieceBytes) {
  ForEachRow(toolkit, [&](const Text& path, FilesDone& done) {
    toolkit.SetWindowTitle(path);
    toolkit.TakeEvent();  // the title goes out before the work; what the event means is ignored
    std::optional<LibraryConversion> conversion;
    ConvertFile(
        toolkit, path, done, kLibraryTexts, pieceBytes, false,
        [&](std::int32_t length) {
          return [c = &conversion.emplace(toolkit, path, length)](const Piece& piece, File& file) {
            return c->Convert(piece, file);
          };
        },
        [&](const Content& content) {
          // The platform's decoder runs piece by piece as the file is written; the
          // window is served between pieces.
          return [&](File& file) {
            return conversion.emplace(toolkit, path, content.length)
                       .Convert(Piece{content.bytes.get(), 0, content.length, true}, file) >= 0;
          };
        });
  });
}

void RunManualPass(Toolkit& toolkit) { RunManualPassInPieces(toolkit, kPieceBytes); }

void RunLibraryPass(Toolkit& toolkit) { RunLibraryPassInPieces(toolkit, kPieceBytes); }
