#include "charset_declaration.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// The page with every value found replaced by "LABEL".
std::string Relabelled(const std::string& page) {
  std::string out;
  std::int32_t start = 0;
  const auto bytes = reinterpret_cast<const std::uint8_t*>(page.data());
  for (const ByteRange& value : FindUtf8Declarations(bytes, static_cast<std::int32_t>(page.size()))) {
    EXPECT_LE(start, value.start);
    EXPECT_LT(value.start, value.end);
    out += page.substr(start, value.start - start) + "LABEL";
    start = value.end;
  }
  return out + page.substr(start);
}

// `page` padded with spaces in front so that it ends with its `length`th byte.
std::string EndingAt(std::size_t length, const std::string& page) {
  return std::string(length - page.size(), ' ') + page;
}

struct DeclarationCase {
  const char* name;
  std::string page;
  std::string relabelled;  // the page as it must come out; the same when nothing is found
  friend void PrintTo(const DeclarationCase& c, std::ostream* out) { *out << c.name; }
};

const std::string kUnchanged = "";  // marks a row whose page must come out as it went in

const DeclarationCase kDeclarations[] = {
    // The forms, quoted every way, in any case.
    {"MetaCharsetDoubleQuoted", "<meta charset=\"utf-8\">", "<meta charset=\"LABEL\">"},
    {"MetaCharsetSingleQuoted", "<meta charset='utf-8'>", "<meta charset='LABEL'>"},
    {"MetaCharsetUnquoted", "<meta charset=utf-8>", "<meta charset=LABEL>"},
    {"MetaCharsetUnquotedBeforeSlash", "<meta charset=utf8 />", "<meta charset=LABEL />"},
    {"MetaCharsetUpperCase", "<META CHARSET=\"UTF-8\">", "<META CHARSET=\"LABEL\">"},
    {"MetaCharsetMixedCaseUtf8", "<Meta ChArSeT=\"Utf8\">", "<Meta ChArSeT=\"LABEL\">"},
    {"MetaCharsetSpacesAroundEqualsAndValue", "<meta\tcharset = \" utf-8\n\" >", "<meta\tcharset = \" LABEL\n\" >"},
    {"MetaAfterSlash", "<meta/charset=utf-8>", "<meta/charset=LABEL>"},
    {"MetaAmongOtherAttributes", "<meta name=x charset=\"utf-8\" id='y'>", "<meta name=x charset=\"LABEL\" id='y'>"},
    {"PragmaDoubleQuoted", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
     "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=LABEL\">"},
    {"PragmaContentFirstUpperCase", "<META CONTENT='text/html;CHARSET=UTF-8' HTTP-EQUIV='content-type'/>",
     "<META CONTENT='text/html;CHARSET=LABEL' HTTP-EQUIV='content-type'/>"},
    {"PragmaUnquotedContent", "<meta http-equiv=content-type content=charset=utf8>",
     "<meta http-equiv=content-type content=charset=LABEL>"},
    {"PragmaCharsetQuotedInContent", "<meta http-equiv=\"content-type\" content=\"text/html; charset='utf-8'\">",
     "<meta http-equiv=\"content-type\" content=\"text/html; charset='LABEL'\">"},
    {"PragmaCharsetBeforeParameter", "<meta http-equiv=content-type content=\"text/html; charset = utf-8; x=y\">",
     "<meta http-equiv=content-type content=\"text/html; charset = LABEL; x=y\">"},
    {"PragmaSecondCharsetWord", "<meta http-equiv=content-type content=\"charsets; charset=utf-8\">",
     "<meta http-equiv=content-type content=\"charsets; charset=LABEL\">"},
    {"XmlDeclaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html>",
     "<?xml version=\"1.0\" encoding=\"LABEL\"?><html>"},
    {"XmlDeclarationSingleQuotedWithSpaces", "<?xml version='1.0' encoding = 'utf8' ?>",
     "<?xml version='1.0' encoding = 'LABEL' ?>"},
    {"XmlDeclarationAndMeta", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<meta charset=\"utf-8\">",
     "<?xml version=\"1.0\" encoding=\"LABEL\"?>\n<meta charset=\"LABEL\">"},
    // What the prescan steps over on the way.
    {"AfterDoctypeTagsAndEndTags", "<!DOCTYPE html><html lang=fr><head></head ><meta charset=utf-8>",
     "<!DOCTYPE html><html lang=fr><head></head ><meta charset=LABEL>"},
    {"AfterAComment", "<!-- <meta charset=\"utf-8\"> --><meta charset=\"utf-8\">",
     "<!-- <meta charset=\"utf-8\"> --><meta charset=\"LABEL\">"},
    {"AfterTheShortestComment", "<!--><meta charset=utf-8>", "<!--><meta charset=LABEL>"},
    {"AfterACommentWithAnArrowInIt", "<!-- a -> <meta charset=utf-8> --><meta charset=utf-8>",
     "<!-- a -> <meta charset=utf-8> --><meta charset=LABEL>"},
    // An '=' where a name would start is the name's first character, not its end.
    {"EqualsSignAsAnAttributeName", "<meta = charset=utf-8>", "<meta = charset=LABEL>"},
    {"AfterAProcessingInstruction", "<?php echo 1 ?><meta charset=utf-8>", "<?php echo 1 ?><meta charset=LABEL>"},
    {"AfterAMetaOfNoKnownEncoding", "<meta charset=\"bogus\"><meta charset=\"utf-8\">",
     "<meta charset=\"bogus\"><meta charset=\"LABEL\">"},
    {"AfterAPragmaWithoutHttpEquiv", "<meta content=\"charset=utf-8\"><meta charset=utf-8>",
     "<meta content=\"charset=utf-8\"><meta charset=LABEL>"},
    {"CharsetAttributeOverContent",
     "<meta content=\"text/html; charset=utf-8\" charset=\"utf-8\" http-equiv=\"Content-Type\">",
     "<meta content=\"text/html; charset=utf-8\" charset=\"LABEL\" http-equiv=\"Content-Type\">"},
    {"MetaEndingAtByte1024", EndingAt(1024, "<meta charset=\"utf-8\">"), EndingAt(1024, "<meta charset=\"LABEL\">")},
    // Left alone: other encodings, and declarations where the prescan does not look.
    {"OtherEncoding", "<meta charset=\"iso-8859-1\">", kUnchanged},
    {"Utf16", "<meta charset=\"utf-16\">", kUnchanged},
    {"OtherLabelOfUtf8", "<meta charset=\"unicode-1-1-utf-8\">", kUnchanged},
    {"NoLabel", "<meta charset=\"utf-8x\"><meta charset=\"\"><meta charset>", kUnchanged},
    {"OtherEncodingFirst", "<meta charset=windows-1252><meta charset=utf-8>", kUnchanged},
    {"FirstOfARepeatedAttribute", "<meta charset=\"latin1\" charset=\"utf-8\">", kUnchanged},
    {"PragmaWithoutHttpEquiv", "<meta content=\"text/html; charset=utf-8\">", kUnchanged},
    {"PragmaOfAnotherKind", "<meta http-equiv=\"refresh\" content=\"5; charset=utf-8\">", kUnchanged},
    {"PragmaWithARepeatedHttpEquiv",
     "<meta http-equiv=\"refresh\" http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">", kUnchanged},
    {"PragmaCharsetWithoutEquals", "<meta http-equiv=content-type content=\"charset utf-8\">", kUnchanged},
    {"PragmaUnclosedQuote", "<meta http-equiv=content-type content=\"charset='utf-8\">", kUnchanged},
    {"InsideAComment", "<!-- <meta charset=\"utf-8\"> -->", kUnchanged},
    {"InsideAnUnclosedComment", "<!-- <meta charset=\"utf-8\"> ->", kUnchanged},
    {"InsideAnotherTagsAttribute", "<div title='<meta charset=\"utf-8\">'>", kUnchanged},
    {"InsideADoctype", "<!DOCTYPE <meta charset=utf-8>", kUnchanged},
    {"NotAMetaTag", "<metadata charset=utf-8><meta-x charset=utf-8>", kUnchanged},
    {"InText", "<p>charset=utf-8 encoding=\"utf-8\"</p>", kUnchanged},
    {"MetaEndingPastByte1024", EndingAt(1025, "<meta charset=\"utf-8\">"), kUnchanged},
    {"MetaPastByte1024", std::string(1100, ' ') + "<meta charset=\"utf-8\">", kUnchanged},
    {"UnfinishedMeta", "<meta charset=\"utf-8\"", kUnchanged},
    {"XmlDeclarationNotAtTheStart", "\n<?xml version=\"1.0\" encoding=\"utf-8\"?>", kUnchanged},
    {"XmlDeclarationOfAnotherEncoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", kUnchanged},
    {"XmlEncodingAfterTheDeclaration", "<?xml version=\"1.0\"?><p>encoding=\"utf-8\"?>", kUnchanged},
    {"XmlDeclarationEndingPastByte1024", "<?xml version=\"1.0\"" + std::string(1100, ' ') + "encoding=\"utf-8\"?>",
     kUnchanged},
    {"XmlDeclarationInUtf16", std::string("<\0?\0x\0m\0l\0", 10) + "<meta charset=utf-8>", kUnchanged},
};

class Declarations : public testing::TestWithParam<DeclarationCase> {};

TEST_P(Declarations, ValuesNamingUtf8AreFound) {
  const DeclarationCase& c = GetParam();
  EXPECT_EQ(Relabelled(c.page), c.relabelled == kUnchanged ? c.page : c.relabelled);
}

INSTANTIATE_TEST_SUITE_P(Prescan, Declarations, testing::ValuesIn(kDeclarations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Relabelling, NamesTheCodePageInPagesOnly) {
  const std::string page = "<meta charset=utf-8>";
  const auto bytes = reinterpret_cast<const std::uint8_t*>(page.data());
  const auto count = static_cast<std::int32_t>(page.size());
  const std::vector<ByteRange> value = {{14, 19}};
  struct Row {
    const char* name;
    Text path;
    int codePage;
    std::string_view label;
    std::vector<ByteRange> values;
  };
  const Row rows[] = {
      {"Page", u"/site/index.html", 1252, "windows-1252", value},
      {"PageUnderWindowsPath", u"C:\\site\\index.xhtml", 1250, "windows-1250", value},
      {"QuotedPath", u"\"C:\\my site\\index.htm\"", 1258, "windows-1258", value},
      {"NotAPage", u"/site/notes.txt", 1252, "", {}},
      {"HtmInAFolderName", u"/site.htm/notes", 1252, "", {}},
      {"UpperCaseExtension", u"/site/INDEX.HTM", 1252, "windows-1252", value},
      {"CodePageWithoutLabel", u"/site/index.htm", 437, "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Relabelling relabelling = RelabellingOf(row.path, bytes, count, row.codePage);
    EXPECT_EQ(relabelling.label, row.label);
    EXPECT_EQ(relabelling.values, row.values);
  }
}

TEST(WebLabelOfCodePage, EveryAnsiCodePageHasItsLabel) {
  const std::pair<int, std::string_view> labels[] = {
      {874, "windows-874"},
      {932, "shift_jis"},
      {936, "gbk"},
      {949, "euc-kr"},
      {950, "big5"},
      {1250, "windows-1250"},
      {1251, "windows-1251"},
      {1252, "windows-1252"},
      {1253, "windows-1253"},
      {1254, "windows-1254"},
      {1255, "windows-1255"},
      {1256, "windows-1256"},
      {1257, "windows-1257"},
      {1258, "windows-1258"},
      {65001, ""},
      {437, ""},
      {0, ""},
  };
  for (const auto& [codePage, label] : labels) EXPECT_EQ(WebLabelOfCodePage(codePage), label) << codePage;
}

}  // namespace
