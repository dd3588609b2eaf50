// Code-page conversions by the Win32 calls: UTF-8 through CP_UTF8, the ANSI code page through CP_ACP.

#include <windows.h>

#include "codepage.h"
#include "wide_text.h"

Text SystemUtf8ToText(const std::uint8_t* data, std::int64_t count) {
  Text text;
  if (data == nullptr || count <= 0 || count > INT_MAX) return text;
  const char* source = reinterpret_cast<const char*>(data);
  const int length = static_cast<int>(count);
  // Measure, then convert into room for one unit more than measured.
  const int units = MultiByteToWideChar(CP_UTF8, 0, source, length, nullptr, 0);
  if (units <= 0) return text;
  text.resize(static_cast<std::size_t>(units) + 1);
  const int written = MultiByteToWideChar(CP_UTF8, 0, source, length, Wide(text.data()), units + 1);
  text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return text;
}

std::string TextToAnsiBytes(TextView text) {
  std::string bytes;
  if (text.empty() || text.size() > INT_MAX) return bytes;
  const wchar_t* source = Wide(text.data());
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_ACP, 0, source, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return bytes;
  bytes.resize(static_cast<std::size_t>(size));
  const int written = WideCharToMultiByte(CP_ACP, 0, source, length, bytes.data(), size, nullptr, nullptr);
  bytes.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return bytes;
}
