#include "passes.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>

#include "charset_declaration.h"
#include "codepage.h"
#include "file_access.h"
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
  const char16_t* cantRead;
  const char16_t* cantWrite;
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

// A name beside the page that tells what it is if a crash leaves it behind, and
// whose extension is never one a folder scan takes for a page.
Text TemporaryPathBeside(const Text& realPath) {
  const std::size_t name = realPath.rfind(kRealPathSeparator) + 1;  // 0 when there is no separator
  return realPath.substr(0, name) + u"." + realPath.substr(name) + u".quimbly-tmp";
}

enum class Outcome { Done, Failed, NotTried };

// The new content goes into a file beside the original, which is then moved over
// it in one step: until then the original is untouched, whatever happens to the
// program or the disk. Not tried where a new file could not take the original's
// place unnoticed (more than one link, attributes it would lose, an owner or
// permissions we can't give it, a folder we can't write): that one is written in
// place. A symbolic link stays a link: the file it leads to is what is replaced.
template <typename Writer>
Outcome RewriteBeside(File& original, const FileFacts& read, Writer& write, FilesDone& done) {
  Text realPath;
  if (!read.replaceable || !original.RealPath(realPath)) return Outcome::NotTried;
  const Text temporary = TemporaryPathBeside(realPath);
  File file;
  if (!file.CreateNew(temporary)) return Outcome::NotTried;
  const bool kept = file.TakeOwnerAndModeOf(original);
  FileFacts made;
  const bool moved = kept && WithRoom([&] { return write(file); }) && file.Describe(made) && file.CloseFile() &&
                     StillAsRead(original, realPath, read) && MoveOver(temporary, realPath);
  if (moved) {
    done.insert(made.identity);
    return Outcome::Done;
  }
  file.CloseFile();
  RemoveTemporary(temporary);
  return kept ? Outcome::Failed : Outcome::NotTried;
}

// After a failed write in place the file is empty or half written; the original
// bytes are still in memory, so put them back. Blocks of zeros are skipped rather
// than written: a file that was mostly holes, which is how a rewrite can outgrow
// a full disk, then fits in the room it took before.
void RestoreContent(File& file, const Text& path, const FileFacts& read, const Content& content) {
  constexpr std::int32_t kBlock = 4096;
  FileFacts again;
  // A failed close took the handle with it: the same file is opened again.
  if (!file.Writable() &&
      !(file.OpenForReading(path) && file.Writable() && file.Describe(again) && again.identity == read.identity)) {
    return;
  }
  if (!file.Empty()) return;
  for (std::int32_t offset = 0; offset < content.length; offset += kBlock) {
    const std::uint8_t* block = content.bytes.get() + offset;
    const std::int32_t count = std::min(kBlock, content.length - offset);
    const bool last = offset + count == content.length;  // written, so that the file ends where it did
    const bool zeros = std::all_of(block, block + count, [](std::uint8_t byte) { return byte == 0; });
    if (!(zeros && !last ? file.Skip(count) : file.Write(block, static_cast<std::size_t>(count)))) break;
  }
  file.CloseFile();
}

// Through the handle that read the file, so that what is emptied is the file
// that was read; put back if the write fails.
template <typename Writer>
bool RewriteInPlace(File& file, const Text& path, const FileFacts& read, const Content& content, Writer& write) {
  if (!StillAsRead(file, path, read) || !file.Empty()) return false;
  if (WithRoom([&] { return write(file); }) && file.CloseFile()) return true;
  RestoreContent(file, path, read, content);
  return false;
}

// False when the file could not be rewritten; it then holds what it held. Ending
// the program waits until then, so that no file is left half written.
template <typename Writer>
bool Rewrite(File& file, const Text& path, const FileFacts& read, const Content& content, Writer& write,
             FilesDone& done) {
  if (!file.Writable()) return false;  // read-only: left alone, though a move could replace it
  const TerminationGuard guard;
  switch (RewriteBeside(file, read, write, done)) {
    case Outcome::Done:
      return true;
    case Outcome::Failed:
      return false;
    case Outcome::NotTried:
      break;
  }
  return RewriteInPlace(file, path, read, content, write);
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
  if (!file.OpenForReading(path) || !file.Describe(read)) return report(texts.cantRead);
  if (done.contains(read.identity)) return;  // converted already in this pass
  Content content;
  if (!ReadWhole(file, read.size, padding, content)) return report(texts.cantRead);
  done.insert(read.identity);
  if (IsOurUntouchedOutput(read, content)) return;  // as silently as a file reached twice in one pass
  std::optional<decltype(prepare(content))> write;
  // No room for the decoded text: as if unreadable.
  if (!WithRoom([&] { return write.emplace(prepare(content)), true; })) return report(texts.cantRead);
  if (!Rewrite(file, path, read, content, *write, done)) return report(texts.cantWrite);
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
    // Four zero bytes follow the data: the decoder's last step reads the first.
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

Text FilePartOf(TextView path) {
  if (!path.empty() && path.front() == u'"') path.remove_prefix(1);
  const std::size_t separator = path.find_last_of(u"\\/");
  if (separator != TextView::npos) path.remove_prefix(separator + 1);
  return Text(path.substr(0, path.find(u'"')));
}
