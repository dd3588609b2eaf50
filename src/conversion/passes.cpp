#include "conversion/passes.h"

#include <climits>
#include <memory>
#include <new>

#include "conversion/codepage.h"
#include "conversion/file_access.h"
#include "conversion/progress_title.h"
#include "conversion/utf8_decoder.h"
#include "shell/toolkit.h"

namespace {

constexpr int kFileList = 0;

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
  content.bytes.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size) + padding]());
  if (!content.bytes || file.ReadBlock(content.bytes.get(), size) != size) return false;
  std::uint8_t probe;
  return file.ReadBlock(&probe, 1) == 0;  // the file grew after its size was taken
}

// After a failed write the file is empty or half written; the original bytes are
// still in memory, so put them back.
void RestoreContent(File& file, const Text& path, const Content& content) {
  file.CloseFile();
  if (file.CreateOrTruncate(path)) {
    file.Write(content.bytes.get(), static_cast<std::size_t>(content.length));
    file.CloseFile();
  }
}

// One file of a pass, from the size query to the close after writing.
// `decode(content)` turns the bytes into Text.
template <typename Decode>
void ConvertFile(Toolkit& toolkit, const Text& path, const PassTexts& texts, int padding, Decode&& decode) {
  auto report = [&](const char16_t* message) { toolkit.ShowMessageBox(texts.boxTitle, message + path); };
  const std::int64_t size = QueryFileSize(path);
  File file;
  if (!file.OpenForReading(path)) return report(texts.cantRead);
  Content content;
  if (!ReadWhole(file, size, padding, content) || !file.CloseFile()) return report(texts.cantRead);
  Text text;
  try {
    text = decode(content);
  } catch (const std::bad_alloc&) {
    return report(texts.cantRead);  // no room for the decoded text: as if unreadable
  }
  if (!file.CreateOrTruncate(path)) return report(texts.cantWrite);
  if (WriteTextAsAnsi(file, text) && file.CloseFile()) return;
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
      ProgressTitle progress(FilePartOf(path), content.length);
      return DecodeUtf8Bytes(content.bytes.get(), content.length, [&](std::int32_t offset, std::int32_t) {
        toolkit.SetWindowTitle(progress.At(offset));
        toolkit.TakeEvent();  // keep the window alive; what the event means is ignored
      });
    });
  });
}

void RunLibraryPass(Toolkit& toolkit) {
  ForEachRow(toolkit, [&](const Text& path) {
    toolkit.SetWindowTitle(path);
    ConvertFile(toolkit, path, kLibraryTexts, 0, [](const Content& content) {
      return SystemUtf8ToText(content.bytes.get(), content.length);
    });
  });
}

Text FilePartOf(TextView path) {
  if (!path.empty() && path.front() == u'"') path.remove_prefix(1);
  const std::size_t separator = path.find_last_of(u"\\/");
  if (separator != TextView::npos) path.remove_prefix(separator + 1);
  return Text(path.substr(0, path.find(u'"')));
}
