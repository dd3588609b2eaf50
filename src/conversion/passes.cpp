#include "passes.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <optional>

#include "codepage.h"
#include "file_access.h"
#include "progress_title.h"
#include "step_pacer.h"
#include "toolkit.h"
#include "utf8_decoder.h"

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

// After a failed write the file is empty or half written; the original bytes are
// still in memory, so put them back. Blocks of zeros are skipped rather than
// written: a file that was mostly holes, which is how a rewrite can outgrow a
// full disk, then fits in the room it took before.
void RestoreContent(File& file, const Text& path, const Content& content) {
  constexpr std::int32_t kBlock = 4096;
  file.CloseFile();
  if (!file.CreateOrTruncate(path)) return;
  for (std::int32_t offset = 0; offset < content.length; offset += kBlock) {
    const std::uint8_t* block = content.bytes.get() + offset;
    const std::int32_t count = std::min(kBlock, content.length - offset);
    const bool last = offset + count == content.length;  // written, so that the file ends where it did
    const bool zeros = std::all_of(block, block + count, [](std::uint8_t byte) { return byte == 0; });
    if (!(zeros && !last ? file.Skip(count) : file.Write(block, static_cast<std::size_t>(count)))) break;
  }
  file.CloseFile();
}

// One file of a pass, from the size query to the close after writing.
// `prepare(content)` does whatever must happen before the file is emptied and
// returns the writer that puts the converted content into it.
template <typename Prepare>
void ConvertFile(Toolkit& toolkit, const Text& path, const PassTexts& texts, int padding, Prepare&& prepare) {
  auto report = [&](const char16_t* message) { toolkit.ShowMessageBox(texts.boxTitle, message + path); };
  const std::int64_t size = QueryFileSize(path);
  File file;
  if (!file.OpenForReading(path)) return report(texts.cantRead);
  Content content;
  if (!ReadWhole(file, size, padding, content) || !file.CloseFile()) return report(texts.cantRead);
  std::optional<decltype(prepare(content))> write;
  try {
    write.emplace(prepare(content));
  } catch (const std::bad_alloc&) {
    return report(texts.cantRead);  // no room for the decoded text: as if unreadable
  }
  if (!file.CreateOrTruncate(path)) return report(texts.cantWrite);
  bool written = false;
  try {
    written = (*write)(file) && file.CloseFile();
  } catch (const std::bad_alloc&) {
    // Out of memory halfway through: the original still has to go back.
  }
  if (written) return;
  RestoreContent(file, path, content);
  report(texts.cantWrite);
}

template <typename ConvertRow>
void ForEachRow(Toolkit& toolkit, ConvertRow&& convert) {
  const int count = toolkit.RowCount(kFileList);
  for (int row = 0; row < count; ++row) convert(toolkit.RowText(kFileList, row));
}

}  // namespace

void RunManualPass(Toolkit& toolkit) {
  ForEachRow(toolkit, [&](const Text& path) {
    // Four zero bytes follow the data: the decoder's last step reads the first.
    ConvertFile(toolkit, path, kManualTexts, 4, [&](const Content& content) {
      // The whole file is decoded, with its progress shown, before it is emptied.
      ProgressTitle progress(FilePartOf(path), content.length);
      StepPacer pacer(toolkit);
      AnsiSink sink(static_cast<std::size_t>(content.length));
      char16_t* next = sink.Start();
      DecodeUtf8(
          content.bytes.get(), content.length,
          [&](std::int32_t offset, std::int32_t length) {
            if (!pacer.Due(offset, length)) return;
            toolkit.SetWindowTitle(progress.At(offset));
            toolkit.TakeEvent();  // keep the window alive; what the event means is ignored
          },
          [&](char16_t unit) { next = sink.Put(next, unit); });
      return [bytes = sink.Finish(next)](File& file) { return WriteInPieces(file, bytes); };
    });
  });
}

void RunLibraryPass(Toolkit& toolkit) {
  ForEachRow(toolkit, [&](const Text& path) {
    toolkit.SetWindowTitle(path);
    toolkit.TakeEvent();  // the title goes out before the work; what the event means is ignored
    ConvertFile(toolkit, path, kLibraryTexts, 0, [&](const Content& content) {
      // The platform's decoder runs piece by piece as the file is written; the
      // window is served between pieces.
      return [&](File& file) {
        return WriteUtf8AsAnsi(file, content.bytes.get(), content.length, [&] { toolkit.TakeEvent(); });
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
