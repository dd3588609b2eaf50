// Writes a generated page of the given size to standard output, for whole-run
// benchmarks: the realistic page (western), or that page without its non-ASCII
// bytes (ascii), or with its letters in Cyrillic or CJK (larger than asked).
#include <cstdio>
#include <cstdlib>

#include "page_generator.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: make_page BYTES [western|ascii|cyrillic|cjk] > page.htm\n");
    return 2;
  }
  const std::string page = PageOfKind(argc == 3 ? argv[2] : "western", std::strtoull(argv[1], nullptr, 10));
  return std::fwrite(page.data(), 1, page.size(), stdout) == page.size() ? 0 : 1;
}
