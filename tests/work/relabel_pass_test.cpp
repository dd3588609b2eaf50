// Both passes on pages that declare UTF-8: what the converted file says of its
// encoding, on real files in Windows-1252.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ansi_conversion.h"
#include "pass_kinds.h"
#include "shell/fake_toolkit.h"
#include "support/ascii_text.h"
#include "support/scratch.h"

namespace {

struct RelabelCase {
  const char* name;
  const char16_t* file;
  std::string bytes;
  std::string manual;   // what the byte-wise decoder's pass writes
  std::string library;  // what the platform decoder's pass writes
  friend void PrintTo(const RelabelCase& c, std::ostream* out) { *out << c.name; }
};

const std::string kFiller(1100, ' ');
// An inline script of more than the first 1024 bytes, holding markup in its strings.
const std::string kScript =
    "<html><head><script>var s = '" + std::string(1100, 'x') + "</p><meta charset=utf-8>';</script>";

const RelabelCase kCases[] = {
    {"MetaCharset", u"index.htm", "<!DOCTYPE html><meta charset=\"utf-8\"><p>caf\xC3\xA9</p>",
     "<!DOCTYPE html><meta charset=\"windows-1252\"><p>caf\xE9</p>",
     "<!DOCTYPE html><meta charset=\"windows-1252\"><p>caf\xE9</p>"},
    // Text before and between the declarations shortens as it converts.
    {"XmlDeclarationAndPragmaAroundText", u"page.xhtml",
     "<?xml version='1.0' encoding='UTF-8'?><title>Zo\xC3\xAB \xE2\x82\xAC</title>"
     "<meta http-equiv=Content-Type content='text/html; charset=UTF-8'/>\xC2\xAB",
     "<?xml version='1.0' encoding='windows-1252'?><title>Zo\xEB \x80</title>"
     "<meta http-equiv=Content-Type content='text/html; charset=windows-1252'/>\xAB",
     "<?xml version='1.0' encoding='windows-1252'?><title>Zo\xEB \x80</title>"
     "<meta http-equiv=Content-Type content='text/html; charset=windows-1252'/>\xAB"},
    // Each decoder reads bad bytes next to the declaration as it would anywhere:
    // the byte-wise one takes the bytes after a lead byte whatever they are.
    // The lead byte takes the '<' with it, and all that follows is text, where
    // a character the code page lacks is a reference; in the tag it is not.
    {"BadBytesAroundTheTag", u"bad.html", "\xC3<meta charset='utf8'\xE2\x82>caf\xC3\xA9 cr\xC3\xA8me",
     "\xFCmeta charset='windows-1252'&#8382;caf\xE9 cr\xE8me",
     "&#65533;<meta charset='windows-1252'?>caf\xE9 cr\xE8me"},
    {"OtherEncoding", u"latin.htm", "<meta charset=\"iso-8859-1\">caf\xC3\xA9", "<meta charset=\"iso-8859-1\">caf\xE9",
     "<meta charset=\"iso-8859-1\">caf\xE9"},
    // Where the first bytes declare nothing, the parser still acts on the first
    // <meta> with a charset that it meets: in text, not in a comment or a script.
    {"PastTheFirst1024Bytes", u"long.htm", kFiller + "<meta charset=utf-8>\xC3\xA9",
     kFiller + "<meta charset=windows-1252>\xE9", kFiller + "<meta charset=windows-1252>\xE9"},
    {"AfterAnInlineScript", u"script.html",
     kScript + "<META content='text/html; charset=UTF-8' http-equiv=content-type>",
     kScript + "<META content='text/html; charset=windows-1252' http-equiv=content-type>",
     kScript + "<META content='text/html; charset=windows-1252' http-equiv=content-type>"},
    {"OnlyTheFirstLateOne", u"twice.htm", kFiller + "<meta charset=utf-8><meta charset=utf-8>",
     kFiller + "<meta charset=windows-1252><meta charset=utf-8>",
     kFiller + "<meta charset=windows-1252><meta charset=utf-8>"},
    {"LateOneOfAnotherEncodingFirst", u"other.htm", kFiller + "<meta charset=latin1><meta charset=utf-8>",
     kFiller + "<meta charset=latin1><meta charset=utf-8>", kFiller + "<meta charset=latin1><meta charset=utf-8>"},
    {"LateOneWithoutAKnownLabel", u"unknown.htm", kFiller + "<meta charset=nonsense><meta charset=utf-8>",
     kFiller + "<meta charset=nonsense><meta charset=windows-1252>",
     kFiller + "<meta charset=nonsense><meta charset=windows-1252>"},
    {"LateOnesInACommentAndAScript", u"hidden.htm",
     kFiller + "<!-- <meta charset=utf-8> --><script>'<meta charset=utf-8>'</script><meta charset=utf-8>",
     kFiller + "<!-- <meta charset=utf-8> --><script>'<meta charset=utf-8>'</script><meta charset=windows-1252>",
     kFiller + "<!-- <meta charset=utf-8> --><script>'<meta charset=utf-8>'</script><meta charset=windows-1252>"},
    {"LateAfterAnEarlyDeclarationOfAnother", u"early.htm",
     "<meta charset=iso-8859-1>" + kFiller + "<meta charset=utf-8>",
     "<meta charset=iso-8859-1>" + kFiller + "<meta charset=utf-8>",
     "<meta charset=iso-8859-1>" + kFiller + "<meta charset=utf-8>"},
    {"UpperCaseName", u"UPPER.HTM", "<meta charset=\"utf-8\">caf\xC3\xA9", "<meta charset=\"windows-1252\">caf\xE9",
     "<meta charset=\"windows-1252\">caf\xE9"},
    {"NotAPage", u"notes.txt", "<meta charset=\"utf-8\">caf\xC3\xA9", "<meta charset=\"utf-8\">caf\xE9",
     "<meta charset=\"utf-8\">caf\xE9"},
};

class RelabelPass : public testing::TestWithParam<RelabelCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(TextToAnsiBytes(u"\u20AC"), "\x80") << "the ANSI code page here is not Windows-1252";
  }
  ScratchDir dir;
  FakeToolkit toolkit;
  Passes passes{PlatformFileSystem()};
};

TEST_P(RelabelPass, PageDeclaresTheCodePageItIsWrittenIn) {
  const RelabelCase& c = GetParam();
  for (const Pass& pass : kPasses) {
    const Text path = dir.Join(c.file);
    ASSERT_TRUE(WriteBytes(path, c.bytes));
    toolkit.rows = {path};
    pass.Run(passes, toolkit);
    EXPECT_EQ(ReadBytes(path), pass.Manual() ? c.manual : c.library) << pass.name;
    EXPECT_TRUE(toolkit.boxes.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Passes, RelabelPass, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The manual pass's title counts through the file as read, the declaration's
// bytes included: name:0/length first, name:length/length last, and offsets that
// only grow in between.
TEST(RelabelManualPass, TitleCountsTheFileAsRead) {
  const std::string head = "<meta charset=\"utf-8\">";
  const struct {
    const char* name;
    std::string bytes;
    std::chrono::nanoseconds tick;  // how far the clock moves at each reading
  } cases[] = {
      {"ClockStandingStill", head, std::chrono::nanoseconds(0)},
      {"ClockMoving", head + std::string(1 << 20, 'x'), std::chrono::milliseconds(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    FakeToolkit toolkit;
    Passes passes(PlatformFileSystem());
    toolkit.tick = c.tick;
    const Text path = dir.Join(u"t.htm");
    ASSERT_TRUE(WriteBytes(path, c.bytes));
    toolkit.rows = {path};
    passes.RunManual(toolkit);
    ASSERT_EQ(ReadBytes(path)->substr(0, 29), "<meta charset=\"windows-1252\">");
    const Text length = DecimalText(static_cast<std::int64_t>(c.bytes.size()));
    ASSERT_GE(toolkit.titles.size(), 2u);
    EXPECT_EQ(toolkit.titles.front(), u"t.htm:0/" + length);
    EXPECT_EQ(toolkit.titles.back(), u"t.htm:" + length + u"/" + length);
    std::int64_t previous = -1;
    for (const Text& title : toolkit.titles) {
      const std::size_t slash = title.find(u'/');
      ASSERT_EQ(title.substr(slash + 1), length);
      const std::int64_t offset = std::stoll(std::string(title.begin() + 6, title.begin() + slash));
      EXPECT_GT(offset, previous);
      previous = offset;
    }
    if (c.tick.count() == 0) {
      EXPECT_EQ(toolkit.titles.size(), 2u) << "the first and the last step only";
    }
  }
}

}  // namespace
