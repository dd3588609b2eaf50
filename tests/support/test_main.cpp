// The tests' main: the code page is settled first, as the program's main does.
#include <gtest/gtest.h>

#include "ansi_conversion.h"

int main(int argc, char** argv) {
  UseLocaleCodePage();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
