// Compares the Linux build's ANSI code page with what the Windows build wrote
// under Wine in the same locale (code_page_dump's output, read from a file):
// the same code page, and for every unit Windows maps exactly the same bytes.
// Units Windows writes by best fit (another character) the Linux build writes
// as '?': those are counted, not failed. With "--code-page" it only prints
// "code page N", as code_page_dump does.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "ansi_code_page_posix.h"
#include "ansi_conversion.h"

namespace {

std::string Hex(const std::string& bytes) {
  std::string hex;
  char digits[3];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += digits;
  }
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  UseLocaleCodePage();
  const int page = ActiveAnsiCodePage().number;
  if (argc == 2 && std::strcmp(argv[1], "--code-page") == 0) {
    std::printf("code page %d\n", page);
    return 0;
  }
  std::ifstream dump(argc == 2 ? argv[1] : "");
  std::string line;
  if (!dump || !std::getline(dump, line) || line != "code page " + std::to_string(page)) {
    std::printf("FAIL code page %d: Windows says \"%s\"\n", page, line.c_str());
    return 1;
  }
  int compared = 0, differ = 0, bestFitOnly = 0, units = 0;
  while (std::getline(dump, line)) {
    std::istringstream fields(line);
    std::string unitHex, windows, exact;
    fields >> unitHex >> windows >> exact;
    const char16_t unit = static_cast<char16_t>(std::stoul(unitHex, nullptr, 16));
    const std::string linuxHex = Hex(TextToAnsiBytes(Text(1, unit)));
    ++units;
    if (exact == "=") {
      ++compared;
    } else if (linuxHex == "3F") {  // Windows' default character or best fit; here '?'
      if (windows != "3F") ++bestFitOnly;
      continue;
    }
    if (linuxHex != windows && ++differ <= 20) {
      std::printf("  U+%s: Windows %s%s, Linux %s\n", unitHex.c_str(), windows.c_str(),
                  exact == "=" ? "" : " (best fit)", linuxHex.c_str());
    }
  }
  const bool pass = units == 0x10000 && differ == 0;
  std::printf("%s code page %d: %d characters compared, %d differ, %d best-fit only\n", pass ? "PASS" : "FAIL", page,
              compared, differ, bestFitOnly);
  return pass ? 0 : 1;
}
