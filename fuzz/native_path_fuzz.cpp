// File-name bytes and Text: every name a POSIX file system can hold (any bytes
// but a zero) comes back byte for byte, and well-formed text has a name, its UTF-8.

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "native_path_posix.h"

namespace {

void CheckBytesRoundTrip(const std::string& name) {
  std::string back;
  const bool named = NativePathOf(TextOfNativePath(name), back);
  if (name.find('\0') != std::string::npos) {
    Require(!named, "a zero byte names no file");
    return;
  }
  Require(named, "every name without a zero byte reads back");
  Require(back == name, "the name comes back byte for byte");
}

void CheckText(const Text& path) {
  std::string bytes;
  const bool named = NativePathOf(path, bytes);
  if (named) Require(TextOfNativePath(bytes) == path, "the bytes read back as the text");
  if (path.find(u'\0') != Text::npos) {
    Require(!named, "a zero unit names no file");
  } else if (IsWellFormedUtf16(path)) {
    Require(named && bytes == Utf8Of(path), "well-formed text names its UTF-8");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckBytesRoundTrip(std::string(reinterpret_cast<const char*>(data), size));
  CheckText(TextOfUnits(data, size));
  return 0;
}
