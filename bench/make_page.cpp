// Writes a generated page of the given size to standard output, for whole-run benchmarks.
#include <cstdio>
#include <cstdlib>

#include "page_generator.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_page BYTES > page.htm\n");
    return 2;
  }
  const std::string page = GeneratePage(std::strtoull(argv[1], nullptr, 10));
  return std::fwrite(page.data(), 1, page.size(), stdout) == page.size() ? 0 : 1;
}
