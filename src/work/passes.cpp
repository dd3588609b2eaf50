#include "passes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "ansi_conversion.h"
#include "ansi_writer.h"
#include "charset_declaration.h"
#include "file_part.h"
#include "page_encoder.h"
#include "page_name.h"
#include "progress_title.h"
#include "room.h"
#include "safe_rewrite.h"
#include "step_pacer.h"
#include "toolkit.h"
#include "utf8_census.h"
#include "utf8_decoder.h"
#include "utf8_standard.h"
#include "work_folder.h"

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

// One pass over the rows.
struct PassRun {
  Toolkit& toolkit;
  FileSystem& files;
  WrittenFiles& written;
  std::int32_t pieceBytes;
  FilesDone done;  // a new pass converts every file again
  // Where the pages' new files and copies go; those left empty go with the pass.
  WorkFolders folders{files};
};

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

// Our own output, untouched since we wrote it, and not UTF-8: decoding it again
// would replace or drop its accented letters. A page that is still well-formed
// (one that had been encoded twice) is converted again, and so mended.
bool IsOurUntouchedOutput(const WrittenFiles& written, const FileFacts& read, const Content& content) {
  return written.LooksAsLeft(read) &&
         !utf8::IsWellFormed(content.bytes.get(), static_cast<std::size_t>(content.length));
}

// Remembers the file `path` leads to just after this pass wrote it: the page
// itself, or the new file that took its place. Whatever another program may
// have put there meanwhile is none of this pass's files, and is left out.
void RememberWritten(PassRun& run, const Text& path, const FileIdentity& read) {
  File file(run.files);
  FileFacts facts;
  if (!file.OpenForReading(path) || !file.Describe(facts) || !run.done.contains(facts.identity)) return;
  run.written.Remember(read, facts);
}

// The page at `path`, read as `read`, is rewritten: the file that holds it now
// has had its turn in this pass too.
void FinishWritten(PassRun& run, File& page, const Text& path, const FileFacts& read, const SafeRewrite& rewrite) {
  run.done.insert(read.identity);
  run.done.insert(rewrite.Holder());
  page.CloseFile();  // one file open at a time
  RememberWritten(run, path, read.identity);
}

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

// Converts a piece as it comes into `file`; returns how many of its bytes it
// took (the rest begin the next piece), or -1 when it failed.
using PieceWriter = std::function<std::int32_t(const Piece& piece, File& file)>;

// Reads the whole file in pieces, much as ReadWhole does, handing each to
// `convert(piece)` (as PieceWriter, into the file it writes). Unreadable when
// the file had not the size it had when it was looked at, NotTried when
// `convert` failed; `noText` tells, once every byte is read, that all of them
// together are no UTF-8 text.
template <typename Convert>
RewriteOutcome ReadInPieces(File& file, std::int32_t size, std::int32_t pieceBytes, Convert&& convert, bool& noText) {
  std::vector<std::uint8_t> buffer;
  Utf8Census census;
  std::int32_t offset = 0;  // where in the file buffer[0] stands
  std::int32_t held = 0;    // bytes in the buffer, not yet taken
  std::int32_t read = 0;
  do {
    const std::int32_t want = std::min(size - read, read == 0 ? std::max(pieceBytes, kFirstPieceBytes) : pieceBytes);
    buffer.resize(static_cast<std::size_t>(held) + want + kPadding);
    if (file.ReadBlock(buffer.data() + held, want) != want) return RewriteOutcome::Unreadable;
    census.Add(buffer.data() + held, static_cast<std::size_t>(want));
    read += want;
    held += want;
    std::uint8_t probe;
    if (read == size && file.ReadBlock(&probe, 1) != 0) return RewriteOutcome::Unreadable;  // it grew meanwhile
    std::fill_n(buffer.data() + held, kPadding, 0);
    const std::int32_t taken = convert(Piece{buffer.data(), offset, held, read == size});
    if (taken < 0) return RewriteOutcome::NotTried;
    std::copy(buffer.begin() + taken, buffer.begin() + held, buffer.begin());
    held -= taken;
    offset += taken;
  } while (read < size);
  noText = !census.IsUtf8Text();
  return RewriteOutcome::Done;
}

// Puts a page's converted content, held whole, into `file`; false when it did not all go in.
using WholeWriter = std::function<bool(File& file)>;

// What a pass brings to each of its files: its texts, and its conversion.
struct PassWork {
  const PassTexts& texts;
  // Its writer of a whole page holds the converted bytes whole.
  bool holdsConverted;
  // Makes what converts a page of `length` bytes as it is read.
  std::function<PieceWriter(std::int32_t length)> stream;
  // Does whatever must happen before anything of the page held whole is
  // written (the manual pass decodes it all), and returns its writer.
  std::function<WholeWriter(const Content& content)> prepare;
};

// Converts the page at `path` as it is read, into a new file beside it (as
// SafeRewrite::Beside); `noText`: it was read whole and holds no UTF-8 text.
RewriteOutcome StreamBeside(PassRun& run, File& page, std::int32_t size, SafeRewrite& rewrite, const PassWork& work,
                            bool& noText) {
  const PieceWriter convert = work.stream(size);
  return rewrite.Beside([&](File& into) {
    const RewriteOutcome outcome = ReadInPieces(
        page, size, run.pieceBytes, [&](const Piece& piece) { return convert(piece, into); }, noText);
    return noText ? RewriteOutcome::NotTried : outcome;
  });
}

// One file of a pass, from the open to the end of the rewrite. The page is
// converted piece by piece into a new file beside it where it can be, else
// read whole and rewritten from memory.
void ConvertFile(PassRun& run, const Text& path, const PassWork& work) {
  const PassTexts& texts = work.texts;
  auto report = [&](const char16_t* message) { run.toolkit.ShowMessageBox(texts.boxTitle, message + path); };
  File file(run.files);
  FileFacts read;
  if (!file.OpenForReading(path) || !file.Describe(read)) return report(texts.unreadable);
  if (run.done.contains(read.identity)) return;                                 // converted already in this pass
  if (read.size < 0 || read.size > INT32_MAX) return report(texts.unreadable);  // beyond the 32-bit count
  const auto size = static_cast<std::int32_t>(read.size);
  if (!CouldHoldWhole(size, work.holdsConverted)) return report(texts.unreadable);
  SafeRewrite rewrite(run.files, run.folders, file, path, read);
  // Only all of its bytes can tell an untouched output of ours, which is not streamed.
  const bool streams = rewrite.MayStream() && !run.written.LooksAsLeft(read);
  bool noText = false;
  const auto streamBeside = [&] { return StreamBeside(run, file, size, rewrite, work, noText); };
  switch (streams ? WithRoom(streamBeside, RewriteOutcome::Unreadable) : RewriteOutcome::NotTried) {
    case RewriteOutcome::Done:
      return FinishWritten(run, file, path, read, rewrite);
    case RewriteOutcome::Refused:
      run.done.insert(read.identity);
      return report(texts.unwritable);
    case RewriteOutcome::Unreadable:
      return report(texts.unreadable);
    case RewriteOutcome::NotTried:
      if (noText) return void(run.done.insert(read.identity));  // as silently as our own output on a second press
      break;
  }
  // From the start again, through the same handle where the page is still open.
  if (!(file.Rewind() || file.OpenForReading(path))) return report(texts.unreadable);
  Content content;
  if (!ReadWhole(file, size, content)) return report(texts.unreadable);
  run.done.insert(read.identity);
  // As silently as a file reached twice in one pass; but a page with its copy
  // beside it was cut short while it was rewritten, and the rewrite reports it.
  if (IsOurUntouchedOutput(run.written, read, content) || (!HoldsUtf8Text(content) && !rewrite.HasCopyBeside())) {
    return;
  }
  WholeWriter write;
  // No room for the decoded text: as if unreadable.
  if (!WithRoom([&] { return write = work.prepare(content), true; })) return report(texts.unreadable);
  const auto writeAll = [&](File& into) { return write(into) ? RewriteOutcome::Done : RewriteOutcome::NotTried; };
  const std::span<const std::uint8_t> bytes(content.bytes.get(), static_cast<std::size_t>(size));
  // A new file beside the page is tried here only where it was not as the page was read.
  if (rewrite.Whole(bytes, writeAll, !streams) != RewriteOutcome::Done) return report(texts.unwritable);
  FinishWritten(run, file, path, read, rewrite);
}

void ForEachRow(PassRun& run, const std::function<void(const Text& path)>& convert) {
  const int count = run.toolkit.RowCount(kFileList);
  for (int row = 0; row < count; ++row) convert(run.toolkit.RowText(kFileList, row));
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

bool WrittenFiles::LooksAsLeft(const FileFacts& read) const {
  const auto written = written_.find(read.identity);
  return written != written_.end() && LooksTheSame(read, written->second);
}

void WrittenFiles::Remember(const FileIdentity& read, const FileFacts& now) {
  written_.erase(read);  // the page that was read, if a new file took its place
  written_[now.identity] = now;
}

void Passes::RunManualInPieces(Toolkit& toolkit, std::int32_t pieceBytes) {
  PassRun run{toolkit, files_, written_, pieceBytes, {}};
  ForEachRow(run, [&](const Text& path) {
    std::optional<ManualConversion> conversion;
    const auto stream = [&](std::int32_t length) -> PieceWriter {
      return [c = &conversion.emplace(toolkit, path, length, static_cast<std::size_t>(pieceBytes))](const Piece& piece,
                                                                                                    File& file) {
        const std::int32_t taken = c->Decode(piece);
        return WriteInPieces(file, c->Bytes()) ? taken : -1;
      };
    };
    const auto prepare = [&](const Content& content) -> WholeWriter {
      // The whole file is decoded, with its progress shown, before it is emptied.
      ManualConversion& whole =
          conversion.emplace(toolkit, path, content.length, static_cast<std::size_t>(content.length));
      whole.Decode(Piece{content.bytes.get(), 0, content.length, true});
      return [bytes = std::move(whole.Bytes())](File& file) { return WriteInPieces(file, bytes); };
    };
    ConvertFile(run, path, {kManualTexts, true, stream, prepare});
  });
}

void Passes::RunLibraryInPieces(Toolkit& toolkit, std::int32_t pieceBytes) {
  PassRun run{toolkit, files_, written_, pieceBytes, {}};
  ForEachRow(run, [&](const Text& path) {
    toolkit.SetWindowTitle(path);
    toolkit.TakeEvent();  // the title goes out before the work; what the event means is ignored
    std::optional<LibraryConversion> conversion;
    const auto stream = [&](std::int32_t length) -> PieceWriter {
      return [c = &conversion.emplace(toolkit, path, length)](const Piece& piece, File& file) {
        return c->Convert(piece, file);
      };
    };
    const auto prepare = [&](const Content& content) -> WholeWriter {
      // The platform's decoder runs piece by piece as the file is written; the
      // window is served between pieces.
      return [&](File& file) {
        return conversion.emplace(toolkit, path, content.length)
                   .Convert(Piece{content.bytes.get(), 0, content.length, true}, file) >= 0;
      };
    };
    ConvertFile(run, path, {kLibraryTexts, false, stream, prepare});
  });
}

void Passes::RunManual(Toolkit& toolkit) { RunManualInPieces(toolkit, kPieceBytes); }

void Passes::RunLibrary(Toolkit& toolkit) { RunLibraryInPieces(toolkit, kPieceBytes); }
