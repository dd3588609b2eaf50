// Both passes on a page in the language of the locale the test was started in
// (ctest starts it once for each locale listed here): the file comes out in
// the code page Windows uses there. Every other character becomes '?', also
// where Windows would put a look-alike (ā for a). A page that said it was UTF-8
// then names that code page.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pass_kinds.h"
#include "shell/fake_toolkit.h"
#include "support/scratch.h"

namespace {

struct LocalePage {
  const char* locale;
  std::string utf8;
  std::string ansi;
  std::string label;  // the code page's name on the web
};

const LocalePage kPages[] = {
    {"pl_PL.UTF-8",
     "<p>Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84 \xE2\x80\x94 "
     "\xE2\x80\x9E"
     "cytat\xE2\x80\x9D 5 \xE2\x82\xAC \xC4\x81 \xE4\xB8\xAD</p>\r\n",
     "<p>Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1 \x97 \x84"
     "cytat\x94 5 \x80 &#257; &#20013;</p>\r\n",
     "windows-1250"},
    {"ru_RU.UTF-8",
     "<p>\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB5\xD1\x89\xD1\x91 \xD1\x8D\xD1\x82\xD0\xB8\xD1\x85 "
     "\xD0\xB1\xD1\x83\xD0\xBB\xD0\xBE\xD0\xBA \xE2\x80\x94 \xC2\xAB\xD1\x86\xD0\xB8\xD1\x82\xD0\xB0\xD1\x82\xD0\xB0"
     "\xC2\xBB 5 \xE2\x82\xAC \xC4\x81 \xE4\xB8\xAD</p>\r\n",
     "<p>\xD1\xFA\xE5\xF8\xFC \xE5\xF9\xB8 \xFD\xF2\xE8\xF5 \xE1\xF3\xEB\xEE\xEA \x97 \xAB\xF6\xE8\xF2\xE0\xF2\xE0\xBB "
     "5 "
     "\x88 &#257; &#20013;</p>\r\n",
     "windows-1251"},
    {"ja_JP.UTF-8",
     "<p>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8 \xEF\xBD\xB1 "
     "\xE2\x82\xAC \xE4\xB8\xAD</p>\r\n",
     "<p>\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x79\x81\x5B\x83\x57 \xB1 &#8364; \x92\x86</p>\r\n", "shift_jis"},
};

// The page for the locale the test was started in; null when there is none.
const LocalePage* PageOfTheLocale() {
  const char* locale = std::getenv("LC_ALL");
  for (const LocalePage& candidate : kPages) {
    if (locale != nullptr && candidate.locale == std::string(locale)) return &candidate;
  }
  return nullptr;
}

TEST(LocalePasses, WriteTheLocalesCodePage) {
  const LocalePage* page = PageOfTheLocale();
  ASSERT_NE(page, nullptr) << "ctest starts this test with LC_ALL naming a locale listed here";
  const char* locale = page->locale;
  ScratchDir dir;
  FakeToolkit toolkit;
  Passes passes(PlatformFileSystem());
  for (const Pass& pass : kPasses) {
    const Text path = dir.Join(u"page.htm");
    ASSERT_TRUE(WriteBytes(path, page->utf8));
    toolkit.rows = {path};
    pass.Run(passes, toolkit);
    EXPECT_EQ(ReadBytes(path), page->ansi) << pass.name << " pass under " << locale;
    EXPECT_TRUE(toolkit.boxes.empty());
  }
}

// Only ASCII around the declaration, which every code page keeps as it is.
TEST(LocalePasses, PageDeclaresTheLocalesCodePage) {
  const LocalePage* page = PageOfTheLocale();
  ASSERT_NE(page, nullptr) << "ctest starts this test with LC_ALL naming a locale listed here";
  ScratchDir dir;
  FakeToolkit toolkit;
  Passes passes(PlatformFileSystem());
  for (const Pass& pass : kPasses) {
    const Text path = dir.Join(u"page.html");
    ASSERT_TRUE(WriteBytes(path, "<meta http-equiv=Content-Type content='text/html; charset=utf-8'><p>x</p>"));
    toolkit.rows = {path};
    pass.Run(passes, toolkit);
    EXPECT_EQ(ReadBytes(path),
              "<meta http-equiv=Content-Type content='text/html; charset=" + page->label + "'><p>x</p>")
        << pass.name << " pass under " << page->locale;
    EXPECT_TRUE(toolkit.boxes.empty());
  }
}

}  // namespace
