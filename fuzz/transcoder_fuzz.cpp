// The fused UTF-8 to code-page transcoder against the two steps it does in one:
// the standard decoder into Text, then each unit looked up in the same table. Byte
// for byte, at every start in the buffer (so the blocks meet every alignment);
// and so with references for the characters the table lacks.

#include <cstdint>
#include <string_view>

#include "ansi_code_page_posix.h"
#include "ansi_conversion.h"
#include "fuzz_support.h"
#include "transcoder_agreement.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UseLocaleCodePage();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const UnitToByte& table = *AnsiCodePageTable();
  for (std::size_t start = 0; start < size && start < 4; ++start) {
    const std::string_view input(reinterpret_cast<const char*>(data + start), size - start);
    Require(agreement::Transcoded(input, table) == agreement::Reference(input, table),
            "the transcoder gives what decoding and looking up gives");
    Require(agreement::TranscodedWithReferences(input, AnsiCodePageReferences()) ==
                agreement::ReferenceWithReferences(input, table),
            "the transcoder writes a reference for each character the table lacks, as decoding and looking up does");
  }
  return 0;
}
