#include "passes.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>

#include "ansi_conversion.h"
#include "ansi_writer.h"
#include "charset_declaration.h"
#include "file_access.h"
#include "file_part.h"
#include "progress_title.h"
#include "step_pacer.h"
#include "termination_guard.h"
#include "toolkit.h"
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

// The whole content of one file, followed by `padding` zero bytes.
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

// Runs `step`; false also when it ran out of room for a text: no memory, or more
// than a string can hold at all (1 GiB of text in a 32-bit process).
template <typename Step>
bool WithRoom(Step&& step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

// True only when the file was read whole: its size fits the 32-bit count, the
// buffer could be had, every byte arrived and nothing followed them. Anything
// less must not be written back, or the file would be cut short.
bool ReadWhole(File& file, std::int64_t size, int padding, Content& content) {
  if (size < 0 || size > INT32_MAX) return false;
  content.length = static_cast<std::int32_t>(size);
  // Only the padding needs its zeros: the read fills the rest, or the file is not used.
  content.bytes.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size) + padding]);
  if (!content.bytes) return false;
  std::fill_n(content.bytes.get() + size, padding, 0);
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

// Our own output, untouched since we wrote it, and not UTF-8: decoding it again
// would replace or drop its accented letters. A page that is still well-formed
// (one that had been encoded twice) is converted again, and so mended.
bool IsOurUntouchedOutput(const FileFacts& read, const Content& content) {
  const auto written = Written().find(read.identity);
  return written != Written().end() && LooksTheSame(read, written->second) &&
         !utf8::IsWellFormed(content.bytes.get(), static_cast<std::size_t>(content.length));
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

// Refused: the page changed since it was read, or another program is writing
// it; it is left as it is. NotTried: the page is untouched, and written in place.
enum class Outcome { Done, Refused, NotTried };

// The last look before the new file takes the page's name. Windows replaces no
// file that is open, so the page is let go of and what the name leads to is
// looked at once more.
Outcome MoveOverThePage(File& original, const Text& realPath, const FileFacts& read, const Text& temporary) {
  if (!StillAsRead(original, realPath, read)) return Outcome::Refused;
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
  if (!(again.OpenForReading(realPath) && StillAsRead(again, realPath, read))) return Outcome::Refused;
  again.CloseFile();
  return MoveOver(temporary, realPath) ? Outcome::Done : Outcome::NotTried;  // a mount point, say
}

// The new content goes into a file beside the original, which is then moved over
// it in one step: until then the original is untouched, whatever happens to the
// program or the disk. Not tried where a new file could not take the original's
// place unnoticed (more than one link, an owner, permissions or attributes it
// can't be given, a folder we can't write, no room for it): that one is written
// in place. A symbolic link stays a link: the file it leads to is what is replaced.
template <typename Writer>
Outcome RewriteBeside(File& original, const Text& realPath, const FileFacts& read, Writer& write, FilesDone& done) {
  if (!read.replaceable || realPath.empty()) return Outcome::NotTried;
  const Text temporary = TemporaryPathBeside(realPath);
  File file;
  if (!RemoveOwnLeftover(temporary) || !file.CreateNew(temporary)) return Outcome::NotTried;
  FileFacts made;
  // The page's owner, permissions and the rest go on once the content is in:
  // writing would clear set-user-ID bits again.
  Outcome outcome = Outcome::NotTried;
  if (WithRoom([&] { return write(file); }) && file.TakeOnEverythingOf(original) && file.Describe(made) &&
      file.CloseFile()) {
    outcome = MoveOverThePage(original, realPath, read, temporary);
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
  if (realPath.empty() || !RemoveOwnLeftover(temporary) || !copy.CreateNew(temporary)) return false;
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
template <typename Writer>
bool Rewrite(File& file, const Text& path, const FileFacts& read, const Content& content, Writer& write,
             FilesDone& done) {
  if (!file.Writable()) return false;  // read-only: left alone, though a move could replace it
  Text realPath;  // empty where the page can't be located: then it is written in place, without a copy
  if (file.RealPath(realPath) && NameTaken(CopyPathBeside(realPath))) return false;
  const TerminationGuard guard;
  switch (RewriteBeside(file, realPath, read, write, done)) {
    case Outcome::Done:
      return true;
    case Outcome::Refused:
      return false;
    case Outcome::NotTried:
      break;
  }
  return RewriteInPlace(file, path, realPath, read, content, write);
}

// One file of a pass, from the open to the end of the rewrite. `prepare(content)`
// does whatever must happen before anything is written and returns the writer
// that puts the converted content into a file: the original or the new one
// beside it.
template <typename Prepare>
void ConvertFile(Toolkit& toolkit, const Text& path, FilesDone& done, const PassTexts& texts, int padding,
                 Prepare&& prepare) {
  auto report = [&](const char16_t* message) { toolkit.ShowMessageBox(texts.boxTitle, message + path); };
  File file;
  FileFacts read;
  if (!file.OpenForReading(path) || !file.Describe(read)) return report(texts.unreadable);
  if (done.contains(read.identity)) return;  // converted already in this pass
  Content content;
  if (!ReadWhole(file, read.size, padding, content)) return report(texts.unreadable);
  done.insert(read.identity);
  if (IsOurUntouchedOutput(read, content)) return;  // as silently as a file reached twice in one pass
  std::optional<decltype(prepare(content))> write;
  // No room for the decoded text: as if unreadable.
  if (!WithRoom([&] { return write.emplace(prepare(content)), true; })) return report(texts.unreadable);
  if (!Rewrite(file, path, read, content, *write, done)) return report(texts.unwritable);
  file.CloseFile();  // one file open at a time
  RememberWritten(path, read.identity, done);
}

template <typename ConvertRow>
void ForEachRow(Toolkit& toolkit, ConvertRow&& convert) {
  FilesDone done;  // a new pass converts every file again
  const int count = toolkit.RowCount(kFileList);
  for (int row = 0; row < count; ++row) convert(toolkit.RowText(kFileList, row), done);
}

}  // namespace

void RunManualPass(Toolkit& toolkit) {
  ForEachRow(toolkit, [&](const Text& path, FilesDone& done) {
    // Four zero bytes follow the data: the decoder reads the first, which ends any run of ASCII.
    ConvertFile(toolkit, path, done, kManualTexts, 4, [&](const Content& content) {
      // The whole file is decoded, with its progress shown, before it is emptied.
      ProgressTitle progress(FilePartOf(path), content.length);
      StepPacer pacer(toolkit);
      AnsiSink sink(static_cast<std::size_t>(content.length));
      char16_t* next = sink.Start();
      const auto put = [&](char16_t unit) { next = sink.Put(next, unit); };
      // The title counts the offsets of the file as read, around the declarations too.
      ConvertRelabelled(
          RelabellingOf(path, content.bytes.get(), content.length, AnsiCodePageNumber()), content.length,
          [&](std::int32_t start, std::int32_t end) {
            DecodeUtf8Runs(
                content.bytes.get() + start, end - start, pacer,
                [&](std::int32_t offset, std::int32_t) {
                  if (!pacer.Due(start + offset, content.length)) return;
                  toolkit.SetWindowTitle(progress.At(start + offset));
                  toolkit.TakeEvent();  // keep the window alive; what the event means is ignored
                },
                put, [&](const std::uint8_t* run, std::int32_t count) { next = sink.PutAscii(next, run, count); });
            return true;
          },
          [&](std::string_view label) {
            for (const char unit : label) put(unit);
            return true;
          });
      return [bytes = sink.Finish(next)](File& file) { return WriteInPieces(file, bytes); };
    });
  });
}

void RunLibraryPass(Toolkit& toolkit) {
  ForEachRow(toolkit, [&](const Text& path, FilesDone& done) {
    toolkit.SetWindowTitle(path);
    toolkit.TakeEvent();  // the title goes out before the work; what the event means is ignored
    ConvertFile(toolkit, path, done, kLibraryTexts, 0, [&](const Content& content) {
      // The platform's decoder runs piece by piece as the file is written; the
      // window is served between pieces.
      Relabelling relabelling = RelabellingOf(path, content.bytes.get(), content.length, AnsiCodePageNumber());
      return [&, relabelling = std::move(relabelling)](File& file) {
        const auto write = [&](const void* data, std::size_t count) {
          return WriteUtf8AsAnsi(file, static_cast<const std::uint8_t*>(data), static_cast<std::int64_t>(count),
                                 [&] { toolkit.TakeEvent(); });
        };
        return ConvertRelabelled(
            relabelling, content.length,
            [&](std::int32_t start, std::int32_t end) { return write(content.bytes.get() + start, end - start); },
            [&](std::string_view label) { return write(label.data(), label.size()); });
      };
    });
  });
}
