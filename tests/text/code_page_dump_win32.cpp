// Prints how Windows writes every 16-bit unit in the active ANSI code page:
// first "code page N", then one line per unit, "UUUU BYTES R", BYTES in hex
// and R "=" where the bytes read back as the unit (an exact mapping) or "~"
// where they don't (best fit or the default character). With "--code-page"
// only the first line. scripts/check-code-pages compares it with the Linux build.

#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  std::printf("code page %u\n", GetACP());
  if (argc > 1 && std::strcmp(argv[1], "--code-page") == 0) return 0;
  for (unsigned unit = 0; unit < 0x10000; ++unit) {
    const wchar_t wide = static_cast<wchar_t>(unit);
    char bytes[8];
    const int count = WideCharToMultiByte(CP_ACP, 0, &wide, 1, bytes, sizeof bytes, nullptr, nullptr);
    wchar_t back[4];
    const int units = count > 0 ? MultiByteToWideChar(CP_ACP, 0, bytes, count, back, 4) : 0;
    std::printf("%04X ", unit);
    for (int i = 0; i < count; ++i) std::printf("%02X", static_cast<unsigned char>(bytes[i]));
    std::printf(" %c\n", units == 1 && back[0] == wide ? '=' : '~');
  }
  return 0;
}
