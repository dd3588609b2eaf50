// The fused UTF-8 to code-page transcoder against the codecs it replaces: the
// standard decoder into Text, then each unit looked up in the same table. Byte
// for byte, at every start in the buffer (so the blocks meet every alignment).

#include <cstdint>
#include <string>

#include "codepage.h"
#include "codepage_portable.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const UnitToByte& table = *AnsiCodePageTable();
  for (std::size_t start = 0; start < size && start < 4; ++start) {
    const std::size_t count = size - start;
    std::string reference;
    for (const char16_t unit : SystemUtf8ToText(data + start, static_cast<std::int64_t>(count))) {
      reference.push_back(table[unit]);
    }
    std::string fused(count, '\0');
    fused.resize(static_cast<std::size_t>(TranscodeUtf8(data + start, count, fused.data(), table) - fused.data()));
    Require(fused == reference, "the transcoder gives what decoding and looking up gives");
  }
  return 0;
}
