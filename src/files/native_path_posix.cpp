#include "native_path_posix.h"

#include "utf8_standard.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // byte b >= 0x80 travels as U+DC00 + b

void AppendUtf8(std::string& bytes, std::uint32_t cp) {
  if (cp < 0x80) {
    bytes.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    bytes.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    bytes.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    bytes.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    bytes.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    bytes.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    bytes.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

Text TextOfNativePath(std::string_view bytes) {
  return utf8::DecodeToText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                            [](char16_t* out, const std::uint8_t* subpart, std::size_t length) {
                              for (std::size_t k = 0; k < length; ++k) *out++ = kEscapeBase + subpart[k];
                              return out;
                            });
}

bool NativePathOf(TextView path, std::string& bytes) {
  bytes.clear();
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char16_t unit = path[i];
    if (unit == 0) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
      AppendUtf8(bytes, 0x10000 + ((unit - 0xD800) << 10) + (path[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
      bytes.push_back(static_cast<char>(unit - kEscapeBase));
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      return false;
    } else {
      AppendUtf8(bytes, unit);
    }
  }
  // Escaped bytes that happen to form valid UTF-8 would name a different text's file.
  return TextOfNativePath(bytes) == path;
}
