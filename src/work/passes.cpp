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
#include <thread>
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

// From how long a page's contexts are found on a thread of their own, a piece
// ahead of its conversion: a page of one piece could not go on meanwhile, nor
// could a processor that runs one thread at a time.
std::int32_t AheadBytes() { return std::thread::hardware_concurrency() == 1 ? INT32_MAX : 2 * kPieceBytes; }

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
  // Converts the file of one row; `besideFailed`: its new file written beside
  // it could not take its place, and it is rewritten in place.
  std::function<void(const Text& path, bool besideFailed)> convert;
  FilesDone done;  // a new pass converts every file again
  // Where the pages' new files and copies go; those left empty go with the
  // pass. Declared first, it goes last: what still waits (on an early end)
  // is thrown away while its folder is held.
  WorkFolders folders{files};
  MovesAfterFlush moves{files};
};

// Shows a failure of the file at `path`. The files before it in the list
// are moved first: the messages come in the list's order.
void Report(PassRun& run, const PassTexts& texts, const char16_t* message, const Text& path) {
  run.moves.MoveAll();
  run.toolkit.ShowMessageBox(texts.boxTitle, message + path);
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
  FileFacts facts;
  if (!run.files.DescribePath(path, facts) || !run.done.contains(facts.identity)) return;
  run.written.Remember(read, facts);
}

// The page at `path`, read as `read`, is rewritten: the file that holds it now,
// `holder`, has had its turn in this pass too.
void FinishWritten(PassRun& run, const Text& path, const FileIdentity& read, const FileIdentity& holder) {
  run.done.insert(read);
  run.done.insert(holder);
  RememberWritten(run, path, read);
}

// What a page whose new file waits beside it does once the file was moved, or not.
MovesAfterFlush::Then OnceMoved(PassRun& run, const Text& path, const FileFacts& read, const PassTexts& texts) {
  return [&run, path, read, &texts](RewriteOutcome outcome, const FileIdentity& holder) {
    switch (outcome) {
      case RewriteOutcome::Done:
        return FinishWritten(run, path, read.identity, holder);
      case RewriteOutcome::NotTried:  // the page is untouched: from the start again
        run.done.erase(read.identity);
        return run.convert(path, true);
      case RewriteOutcome::Refused:
      case RewriteOutcome::Unreadable:
        return Report(run, texts, texts.unwritable, path);
    }
  };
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
using PieceConverter = std::function<std::int32_t(const Piece& piece, File& file)>;

// What hears of a page's bytes as soon as they are read, a piece before they
// are converted, and may look at them until it lets them go; it counts them
// too, as Utf8Census does.
class PieceAhead {
 public:
  virtual ~PieceAhead() = default;
  // The next `count` bytes of the file, at `bytes`, which stay as they are
  // until Release() has returned after the next call.
  virtual void Read(const std::uint8_t* bytes, std::int32_t count) = 0;
  // Lets go of all but the bytes read last.
  virtual void Release() {}
  // Lets go of them all, for good.
  virtual void Stop() {}
  // Once every byte is read: whether all of them together read as UTF-8 text.
  virtual bool IsUtf8Text() = 0;
};

// How a page is converted as it is read: each piece as it comes, and each
// piece's bytes as soon as they are read.
struct PieceWriter {
  PieceConverter convert;
  PieceAhead* ahead;
};

// Stops what reads ahead when it goes.
struct StopsAhead {
  PieceAhead& ahead;
  ~StopsAhead() { ahead.Stop(); }
};

// Room before a piece's new bytes for those the last piece left, which they
// follow: a conversion leaves a few bytes of a sequence the piece cut short.
constexpr std::int32_t kLeftRoom = 64;

// Reads the whole file in pieces, much as ReadWhole does, handing each to
// `convert(piece)` (as PieceConverter, into the file it writes), and the bytes
// of each as soon as they are read to `ahead`: each piece is read before the
// last one is converted. Unreadable when the file had not the size it had
// when it was looked at, NotTried when `convert` failed; `noText` tells, once
// every byte is read, that all of them together are no UTF-8 text.
template <typename Convert>
RewriteOutcome ReadInPieces(File& file, std::int32_t size, std::int32_t pieceBytes, Convert&& convert,
                            PieceAhead& ahead, bool& noText) {
  // Two buffers take turns: one is read into while the other's piece is converted.
  std::vector<std::uint8_t> buffers[2];
  std::vector<std::uint8_t> joined;    // a piece whose bytes left by the last do not fit before its new ones
  const StopsAhead stopsAhead{ahead};  // before the buffers go
  std::int32_t read = 0;
  // Reads the next piece's new bytes into `buffer`, after room for those the
  // last one leaves; false when they don't all come, or more follow the last.
  const auto readInto = [&](std::vector<std::uint8_t>& buffer, std::int32_t& want) {
    want = std::min(size - read, read == 0 ? std::max(pieceBytes, kFirstPieceBytes) : pieceBytes);
    if (read > 0) ahead.Release();  // the buffer held the piece before the last
    buffer.resize(static_cast<std::size_t>(kLeftRoom) + want + kPadding);
    std::uint8_t* const bytes = buffer.data() + kLeftRoom;
    if (file.ReadBlock(bytes, want) != want) return false;
    read += want;
    std::uint8_t probe;
    if (read == size && file.ReadBlock(&probe, 1) != 0) return false;  // it grew meanwhile
    std::fill_n(bytes + want, kPadding, 0);
    ahead.Read(bytes, want);
    return true;
  };
  std::int32_t want = 0;
  if (!readInto(buffers[0], want)) return RewriteOutcome::Unreadable;
  Piece piece{buffers[0].data() + kLeftRoom, 0, want, read == size};
  for (int next = 1; !piece.last; next = 1 - next) {
    if (!readInto(buffers[next], want)) return RewriteOutcome::Unreadable;
    const std::int32_t taken = convert(piece);
    if (taken < 0) return RewriteOutcome::NotTried;
    // The bytes the piece left go just before the next one's new bytes.
    const std::int32_t left = piece.count - taken;
    std::uint8_t* const bytes = buffers[next].data() + kLeftRoom;
    std::uint8_t* start = bytes - left;
    if (left > kLeftRoom) {
      std::vector<std::uint8_t> both(piece.data + taken, piece.data + piece.count);
      both.insert(both.end(), bytes, bytes + want + kPadding);
      joined.swap(both);
      start = joined.data();
    } else {
      std::copy(piece.data + taken, piece.data + piece.count, start);
    }
    piece = Piece{start, piece.offset + taken, left + want, read == size};
  }
  if (convert(piece) < 0) return RewriteOutcome::NotTried;
  noText = !ahead.IsUtf8Text();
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
                            MovesAfterFlush::Then then, bool& noText) {
  const PieceWriter writer = work.stream(size);
  return rewrite.Beside(
      [&](File& into) {
        const RewriteOutcome outcome = ReadInPieces(
            page, size, run.pieceBytes, [&](const Piece& piece) { return writer.convert(piece, into); }, *writer.ahead,
            noText);
        return noText ? RewriteOutcome::NotTried : outcome;
      },
      run.moves, std::move(then));
}

// One file of a pass, from the open to the end of the rewrite. The page is
// converted piece by piece into a new file beside it where it can be, which
// then waits for its group's move, else read whole and rewritten from memory
// (in place, where `besideFailed`).
void ConvertFile(PassRun& run, const Text& path, const PassWork& work, bool besideFailed) {
  run.moves.Tell();  // before this file is looked for among those done
  const PassTexts& texts = work.texts;
  auto report = [&](const char16_t* message) { Report(run, texts, message, path); };
  File file(run.files);
  FileFacts read;
  if (!file.OpenForReading(path, read)) return report(texts.unreadable);
  if (run.done.contains(read.identity)) return;                                 // converted already in this pass
  if (read.size < 0 || read.size > INT32_MAX) return report(texts.unreadable);  // beyond the 32-bit count
  const auto size = static_cast<std::int32_t>(read.size);
  if (!CouldHoldWhole(size, work.holdsConverted)) return report(texts.unreadable);
  SafeRewrite rewrite(run.files, run.folders, file, path, read);
  // Only all of its bytes can tell an untouched output of ours, which is not streamed.
  const bool streams = !besideFailed && rewrite.MayStream() && !run.written.LooksAsLeft(read);
  bool noText = false;
  const auto streamBeside = [&] {
    return StreamBeside(run, file, size, rewrite, work, OnceMoved(run, path, read, texts), noText);
  };
  switch (streams ? WithRoom(streamBeside, RewriteOutcome::Unreadable) : RewriteOutcome::NotTried) {
    case RewriteOutcome::Done:  // its new file waits
      run.done.insert(read.identity);
      run.moves.Settle();
      return;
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
  if (rewrite.Whole(bytes, writeAll, !streams && !besideFailed) != RewriteOutcome::Done) {
    return report(texts.unwritable);
  }
  file.CloseFile();  // one file open at a time
  FinishWritten(run, path, read.identity, rewrite.Holder());
}

// Converts every row's file with `run.convert`, and moves what still waits.
void ForEachRow(PassRun& run) {
  const int count = run.toolkit.RowCount(kFileList);
  for (int row = 0; row < count; ++row) run.convert(run.toolkit.RowText(kFileList, row), false);
  run.moves.MoveAll();
}

// Converts a page piece by piece, each declaration's value replaced by the
// label: the stretches between the values, which all lie in the first piece,
// each whole, and the stretch after them as its pieces come.
// `stretch(piece, from, start, end, whole)` converts the stretch [start, end)
// of the page from `from` on, to its end when `whole`, else as far as the
// piece lets it, and returns where it stopped, or -1 when it failed.
class RelabelledPieces final : public PieceAhead {
 public:
  // `pairs`: as PageEncoder's, for a page. `ahead`: a page's contexts are
  // found from its bytes as they are read, on a thread of their own.
  RelabelledPieces(const Text& path, std::int32_t length, bool pairs, bool ahead)
      : path_(path), length_(length), ahead_(ahead) {
    if (IsPageNameInAnyCase(path)) page_.emplace(pairs);
  }

  // What converts a web page's text; null for any other file.
  PageEncoder* Page() { return page_ ? &*page_ : nullptr; }
  // Just before `bytes` are written: as PageEncoder::Release.
  void Release(std::string& bytes, bool last) {
    if (page_) page_->Release(bytes, last);
  }

  // As PieceAhead's: the first bytes tell how the page is relabelled.
  void Read(const std::uint8_t* bytes, std::int32_t count) override {
    if (!begun_) Begin(bytes, count);
    if (page_) {
      page_->Read(bytes, static_cast<std::size_t>(count));
    } else {
      census_.Add(bytes, static_cast<std::size_t>(count));
    }
  }
  void Release() override {
    if (page_) page_->Release();
  }
  void Stop() override {
    if (page_) page_->StopAhead();
  }
  bool IsUtf8Text() override { return page_ ? page_->IsUtf8Text() : census_.IsUtf8Text(); }

  // As ReadInPieces's `convert`.
  template <typename Stretch, typename PutLabel>
  std::int32_t Convert(const Piece& piece, Stretch&& stretch, PutLabel&& putLabel) {
    if (!begun_) Begin(piece.data, piece.count);  // a page held whole is not read ahead
    if (first_) {
      first_ = false;
      for (const ByteRange& value : relabelling_.values) {
        if (stretch(piece, start_, start_, value.start, true) < 0 || !putLabel(relabelling_.label)) return -1;
        start_ = position_ = value.end;
      }
    }
    position_ = stretch(piece, position_, start_, length_, piece.last);
    return position_ < 0 ? -1 : position_ - piece.offset;
  }

 private:
  // The page's first `count` bytes, at `data`.
  void Begin(const std::uint8_t* data, std::int32_t count) {
    begun_ = true;
    relabelling_ = RelabellingOf(path_, data, count, AnsiCodePageNumber());
    if (page_) page_->Start(data, static_cast<std::size_t>(count), relabelling_, ahead_);
  }

  const Text& path_;
  const std::int32_t length_;
  const bool ahead_;
  std::optional<PageEncoder> page_;
  Relabelling relabelling_;
  bool begun_ = false;
  Utf8Census census_;  // of a file that is no page
  bool first_ = true;
  std::int32_t start_ = 0;     // where the last stretch starts
  std::int32_t position_ = 0;  // where the next piece starts
};

// The manual pass's decoding, with its progress shown in the title: the steps
// are those of one decode of the whole page, however it comes in pieces, as
// each piece stops short of the bytes a step may read past it.
class ManualConversion {
 public:
  // `ahead`: as RelabelledPieces's.
  ManualConversion(Toolkit& toolkit, const Text& path, std::int32_t length, std::size_t expected, bool ahead)
      : toolkit_(toolkit),
        progress_(FilePartOf(path), length),
        pacer_(toolkit),
        pieces_(path, length, false, ahead),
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
  PieceAhead* Ahead() { return &pieces_; }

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
  // `ahead`: as RelabelledPieces's.
  LibraryConversion(Toolkit& toolkit, const Text& path, std::int32_t length, bool ahead)
      : toolkit_(toolkit), pieces_(path, length, true, ahead) {}
  PieceAhead* Ahead() { return &pieces_; }

  // As ReadInPieces's `convert`, into `file`.
  std::int32_t Convert(const Piece& piece, File& file) {
    const auto write = [&](const void* data, std::size_t count) {
      return WriteUtf8AsAnsi(
          file, gathered_, static_cast<const std::uint8_t*>(data), static_cast<std::int64_t>(count),
          [&] { toolkit_.TakeEvent(); }, pieces_.Page());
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
    // A piece's bytes go out together: a small page's in one write.
    if (taken >= 0 && !WriteGathered(file, gathered_, pieces_.Page(), piece.last)) return -1;
    if (!piece.last) toolkit_.TakeEvent();  // the window is served between pieces
    return taken;
  }

 private:
  Toolkit& toolkit_;
  RelabelledPieces pieces_;
  std::string gathered_;  // converted, not yet written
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

void Passes::RunManualInPieces(Toolkit& toolkit, std::int32_t pieceBytes, std::int32_t aheadBytes) {
  PassRun run{toolkit, files_, written_, pieceBytes, {}, {}};
  run.convert = [&](const Text& path, bool besideFailed) {
    std::optional<ManualConversion> conversion;
    const auto stream = [&](std::int32_t length) -> PieceWriter {
      ManualConversion* c =
          &conversion.emplace(toolkit, path, length, static_cast<std::size_t>(pieceBytes), length >= aheadBytes);
      const auto convert = [c](const Piece& piece, File& file) {
        const std::int32_t taken = c->Decode(piece);
        return WriteInPieces(file, c->Bytes()) ? taken : -1;
      };
      return {convert, c->Ahead()};
    };
    const auto prepare = [&](const Content& content) -> WholeWriter {
      // The whole file is decoded, with its progress shown, before it is emptied.
      ManualConversion& whole =
          conversion.emplace(toolkit, path, content.length, static_cast<std::size_t>(content.length), false);
      whole.Decode(Piece{content.bytes.get(), 0, content.length, true});
      return [bytes = std::move(whole.Bytes())](File& file) { return WriteInPieces(file, bytes); };
    };
    ConvertFile(run, path, {kManualTexts, true, stream, prepare}, besideFailed);
  };
  ForEachRow(run);
}

void Passes::RunLibraryInPieces(Toolkit& toolkit, std::int32_t pieceBytes, std::int32_t aheadBytes) {
  PassRun run{toolkit, files_, written_, pieceBytes, {}, {}};
  run.convert = [&](const Text& path, bool besideFailed) {
    toolkit.SetWindowTitle(path);
    toolkit.TakeEvent();  // the title goes out before the work; what the event means is ignored
    std::optional<LibraryConversion> conversion;
    const auto stream = [&](std::int32_t length) -> PieceWriter {
      LibraryConversion* c = &conversion.emplace(toolkit, path, length, length >= aheadBytes);
      return {[c](const Piece& piece, File& file) { return c->Convert(piece, file); }, c->Ahead()};
    };
    const auto prepare = [&](const Content& content) -> WholeWriter {
      // The platform's decoder runs piece by piece as the file is written; the
      // window is served between pieces.
      return [&](File& file) {
        return conversion.emplace(toolkit, path, content.length, false)
                   .Convert(Piece{content.bytes.get(), 0, content.length, true}, file) >= 0;
      };
    };
    ConvertFile(run, path, {kLibraryTexts, false, stream, prepare}, besideFailed);
  };
  ForEachRow(run);
}

void Passes::RunManual(Toolkit& toolkit) { RunManualInPieces(toolkit, kPieceBytes, AheadBytes()); }

void Passes::RunLibrary(Toolkit& toolkit) { RunLibraryInPieces(toolkit, kPieceBytes, AheadBytes()); }
