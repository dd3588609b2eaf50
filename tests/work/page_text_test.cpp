// What a web page says after either pass, in Windows-1252: every character the
// code page lacks is a reference wherever the HTML parser reads references, and
// '?' where it reads none; the page reads the same however it is cut in pieces.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ansi_conversion.h"
#include "pass_kinds.h"
#include "shell/fake_toolkit.h"
#include "support/scratch.h"

namespace {

struct PageCase {
  const char* name;
  std::string bytes;
  std::string manual;   // what the byte-wise decoder's pass writes
  std::string library;  // what the platform decoder's pass writes
  friend void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }
};

const std::string kArrow = "\xE2\x86\x92";  // U+2192, which Windows-1252 lacks
// Well-formed accents enough to outweigh the broken bytes of a row: such a page is still UTF-8 text.
const std::string kAccents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
const std::string kAccentsAnsi = "\xE9\xE9\xE9\xE9";

// The reference of U+FFFD for each that the platform's decoder makes of `bytes`:
// Linux's sees three broken sequences in an encoded surrogate, Windows' two.
std::string ReplacementsFor(std::string_view bytes) {
  std::string references;
  for (const char16_t unit :
       SystemUtf8ToText(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int64_t>(bytes.size()))) {
    if (unit == u'\uFFFD') references += "&#65533;";
  }
  return references;
}

const PageCase kCases[] = {
    {"Text", "<p>a " + kArrow + " b</p>", "<p>a &#8594; b</p>", "<p>a &#8594; b</p>"},
    {"MappedCharacters", "<p>caf\xC3\xA9 5 \xE2\x82\xAC</p>", "<p>caf\xE9 5 \x80</p>", "<p>caf\xE9 5 \x80</p>"},
    {"NoLookAlike", "<p>\xCE\xB5 \xC4\x81</p>", "<p>&#949; &#257;</p>", "<p>&#949; &#257;</p>"},
    {"ReferencesAlreadyThere", "<p>&amp; &#8594; &rarr;" + kArrow + "</p>", "<p>&amp; &#8594; &rarr;&#8594;</p>",
     "<p>&amp; &#8594; &rarr;&#8594;</p>"},
    {"DoubleQuotedValue", "<img alt=\"" + kArrow + "\" src=x>", "<img alt=\"&#8594;\" src=x>",
     "<img alt=\"&#8594;\" src=x>"},
    {"SingleQuotedValueHoldingAGreaterThan", "<a title='1 > " + kArrow + "'>" + kArrow + "</a>",
     "<a title='1 > &#8594;'>&#8594;</a>", "<a title='1 > &#8594;'>&#8594;</a>"},
    // A '>' in a value ends no tag: what follows the value is still the tag's.
    {"GreaterThanInAQuotedValue", "<a title='>'<script>" + kArrow + "<p title=\">\"<style>" + kArrow,
     "<a title='>'<script>&#8594;<p title=\">\"<style>&#8594;",
     "<a title='>'<script>&#8594;<p title=\">\"<style>&#8594;"},
    {"UnquotedValue", "<td class=" + kArrow + ">x", "<td class=&#8594;>x", "<td class=&#8594;>x"},
    {"ValueAfterSpaces", "<td class = " + kArrow + " id=y>", "<td class = &#8594; id=y>", "<td class = &#8594; id=y>"},
    {"TagAndAttributeNames", "<p" + kArrow + " d" + kArrow + "=x>", "<p? d?=x>", "<p? d?=x>"},
    {"AttributeNameRightAfterAValue", "<p a=\"x\"" + kArrow + ">", "<p a=\"x\"?>", "<p a=\"x\"?>"},
    {"EndTag", "</p" + kArrow + ">" + kArrow, "</p?>&#8594;", "</p?>&#8594;"},
    {"Title", "<title>\xD0\x96 " + kArrow + "</title>" + kArrow, "<title>&#1046; &#8594;</title>&#8594;",
     "<title>&#1046; &#8594;</title>&#8594;"},
    {"Textarea", "<textarea></p>" + kArrow + "</textarea>", "<textarea></p>&#8594;</textarea>",
     "<textarea></p>&#8594;</textarea>"},
    {"Comment", "<!-- " + kArrow + " -->" + kArrow, "<!-- ? -->&#8594;", "<!-- ? -->&#8594;"},
    {"CommentHoldingDashesAndGreaterThan", "<!-- a -> b > -- " + kArrow + " -->" + kArrow,
     "<!-- a -> b > -- ? -->&#8594;", "<!-- a -> b > -- ? -->&#8594;"},
    {"CommentEndingWithABang", "<!-- " + kArrow + " --!>" + kArrow, "<!-- ? --!>&#8594;", "<!-- ? --!>&#8594;"},
    {"EmptyComments", "<!-->" + kArrow + "<!--->" + kArrow, "<!-->&#8594;<!--->&#8594;", "<!-->&#8594;<!--->&#8594;"},
    {"Doctype", "<!DOCTYPE html " + kArrow + ">" + kArrow, "<!DOCTYPE html ?>&#8594;", "<!DOCTYPE html ?>&#8594;"},
    {"ProcessingInstruction", "<?x " + kArrow + "?>" + kArrow,
     "<?x ?"
     "?>&#8594;",
     "<?x ?"
     "?>&#8594;"},
    {"EndTagWithoutAName", "</ " + kArrow + ">" + kArrow, "</ ?>&#8594;", "</ ?>&#8594;"},
    {"LessThanInText", "1 < " + kArrow + " <" + kArrow, "1 < &#8594; <&#8594;", "1 < &#8594; <&#8594;"},
    {"Script", "<script>var s = \"" + kArrow + "\";</script>" + kArrow, "<script>var s = \"?\";</script>&#8594;",
     "<script>var s = \"?\";</script>&#8594;"},
    // The parser ends a script at its end tag, wherever that stands in the script.
    {"ScriptEndTagInAString", "<script>var s = \"</SCRIPT >" + kArrow + "\";</script>",
     "<script>var s = \"</SCRIPT >&#8594;\";</script>", "<script>var s = \"</SCRIPT >&#8594;\";</script>"},
    {"ScriptEndTagOfAnotherName", "<script>\"</scripts>" + kArrow + "\"</script>" + kArrow,
     "<script>\"</scripts>?\"</script>&#8594;", "<script>\"</scripts>?\"</script>&#8594;"},
    {"ScriptInAScriptComment", "<script><!-- <script> </script> " + kArrow + " --></script>" + kArrow,
     "<script><!-- <script> </script> ? --></script>&#8594;", "<script><!-- <script> </script> ? --></script>&#8594;"},
    {"ScriptCommentEndedByItsEndTag", "<script><!-- " + kArrow + " </script>" + kArrow,
     "<script><!-- ? </script>&#8594;", "<script><!-- ? </script>&#8594;"},
    {"Style", "<style>p::after { content: \"" + kArrow + "\" }</style>" + kArrow,
     "<style>p::after { content: \"?\" }</style>&#8594;", "<style>p::after { content: \"?\" }</style>&#8594;"},
    {"OtherRawText",
     "<xmp>" + kArrow + "</xmp><iframe>" + kArrow + "</iframe><noembed>" + kArrow + "</noembed><noframes>" + kArrow +
         "</noframes>" + kArrow,
     "<xmp>?</xmp><iframe>?</iframe><noembed>?</noembed><noframes>?</noframes>&#8594;",
     "<xmp>?</xmp><iframe>?</iframe><noembed>?</noembed><noframes>?</noframes>&#8594;"},
    {"RawTextEndsOnlyAtItsOwnEndTag", "<style></p>" + kArrow + "</style>" + kArrow, "<style></p>?</style>&#8594;",
     "<style></p>?</style>&#8594;"},
    {"Plaintext", "<plaintext>" + kArrow + "</plaintext>" + kArrow, "<plaintext>?</plaintext>?",
     "<plaintext>?</plaintext>?"},
    // Past the first 1024 bytes and the first piece, which holds 2048, and cut anywhere by the pieces.
    {"LateDeclaration",
     std::string(3000, ' ') + "<p>" + kArrow + "<META http-equiv=content-type content=\"text/html;charset=utf-8\">",
     std::string(3000, ' ') + "<p>&#8594;<META http-equiv=content-type content=\"text/html;charset=windows-1252\">",
     std::string(3000, ' ') + "<p>&#8594;<META http-equiv=content-type content=\"text/html;charset=windows-1252\">"},
    // Past the first piece too, where the units the byte-wise decoder makes part
    // from the bytes: a character above U+FFFF whose low 16 bits are a '<', a
    // zero byte it drops, a broken sequence that takes a '<' along.
    {"UnitThatIsALessThan",
     std::string(3000, ' ') + "<p>" + kArrow + "\xF0\x90\x80\xBCscript>" + kArrow + "</script>" + kArrow,
     std::string(3000, ' ') + "<p>&#8594;<script>?</script>&#8594;",
     std::string(3000, ' ') + "<p>&#8594;&#65596;script>&#8594;</script>&#8594;"},
    {"ZeroByteInAName", std::string(3000, ' ') + "<scr" + std::string(1, '\0') + "ipt>" + kArrow + "</script>" + kArrow,
     std::string(3000, ' ') + "<script>?</script>&#8594;",
     std::string(3000, ' ') + "<scr" + std::string(1, '\0') + "ipt>&#8594;</script>&#8594;"},
    {"BrokenSequenceTakingALessThan",
     std::string(3000, ' ') + "<p>" + kAccents + "\xC3<style>" + kArrow + "</style>" + kArrow,
     std::string(3000, ' ') + "<p>" + kAccentsAnsi + "\xFCstyle>&#8594;</style>&#8594;",
     std::string(3000, ' ') + "<p>" + kAccentsAnsi + "&#65533;<style>?</style>&#8594;"},
    {"ByteOrderMark", "\xEF\xBB\xBF<!DOCTYPE html><p>" + kArrow, "<!DOCTYPE html><p>&#8594;",
     "<!DOCTYPE html><p>&#8594;"},
    {"ByteOrderMarkLaterOn", "<p>\xEF\xBB\xBF", "<p>&#65279;", "<p>&#65279;"},
    // The byte-wise decoder keeps the low 16 bits of a character above U+FFFF.
    {"Emoji", "<p title=\"\xF0\x9F\x98\x80\">\xF0\x9F\x98\x80</p>", "<p title=\"&#62976;\">&#62976;</p>",
     "<p title=\"&#128512;\">&#128512;</p>"},
    {"EmojiInAScript", "<script>\"\xF0\x9F\x98\x80\"</script>", "<script>\"?\"</script>", "<script>\"??\"</script>"},
    // A surrogate encoded on its own: the byte-wise decoder's unit, and a
    // replacement character for each broken sequence the platform's decoder sees.
    {"EncodedSurrogate", "<p>" + kAccents + "\xED\xA0\xBD</p>", "<p>" + kAccentsAnsi + "&#55357;</p>",
     "<p>" + kAccentsAnsi + ReplacementsFor("\xED\xA0\xBD") + "</p>"},
    {"BrokenBytes", "<p>" + kAccents + "\xFF\xE2\x82</p>", "<p>" + kAccentsAnsi + "&#8380;/p>",
     "<p>" + kAccentsAnsi + "&#65533;&#65533;</p>"},
};

class PageText : public testing::TestWithParam<PageCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(TextToAnsiBytes(u"\u20AC"), "\x80") << "the ANSI code page here is not Windows-1252";
  }
  ScratchDir dir;
  FakeToolkit toolkit;
  Passes passes{PlatformFileSystem()};
};

TEST_P(PageText, ReadsTheSameInTheCodePage) {
  const PageCase& c = GetParam();
  for (const Pass& pass : kPasses) {
    const std::string& expected = pass.Manual() ? c.manual : c.library;
    for (const std::int32_t pieceBytes : {1 << 20, 1, 2, 3, 5, 7}) {
      for (const std::int32_t aheadBytes : {INT32_MAX, 0}) {
        const Text path = dir.Join(u"page.htm");
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        toolkit.rows = {path};
        pass.RunInPieces(passes, toolkit, pieceBytes, aheadBytes);
        EXPECT_EQ(ReadBytes(path), expected)
            << pass.name << " in pieces of " << pieceBytes << (aheadBytes == 0 ? ", contexts ahead" : "");
        EXPECT_TRUE(toolkit.boxes.empty());
      }
    }
    // Any other file keeps the code page's default character.
    const Text notes = dir.Join(u"notes.txt");
    ASSERT_TRUE(WriteBytes(notes, "a " + kArrow));
    toolkit.rows = {notes};
    pass.Run(passes, toolkit);
    EXPECT_EQ(ReadBytes(notes), "a ?") << pass.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Passes, PageText, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
