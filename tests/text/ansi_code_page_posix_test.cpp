// Which code page a locale gives, and the tables read from the C library with
// what Windows adds to them.

#include "ansi_code_page_posix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct LocaleCase {
  const char* name;
  const char* lcAll;
  const char* lcCtype;
  const char* lang;
  int codePage;
};

const LocaleCase kLocaleCases[] = {
    {"NothingSet", nullptr, nullptr, nullptr, 1252},
    {"AllEmpty", "", "", "", 1252},
    {"LangAlone", nullptr, nullptr, "pl_PL.UTF-8", 1250},
    {"CtypeBeforeLang", nullptr, "ru_RU.UTF-8", "pl_PL.UTF-8", 1251},
    {"AllBeforeCtype", "el_GR.UTF-8", "ru_RU.UTF-8", "pl_PL.UTF-8", 1253},
    {"EmptyAllGivesWay", "", "tr_TR.UTF-8", "pl_PL.UTF-8", 1254},
    {"EmptyCtypeGivesWay", nullptr, "", "he_IL.UTF-8", 1255},
    {"CBeforeLang", "C", nullptr, "ru_RU.UTF-8", 1252},
    {"Posix", nullptr, "POSIX", "ja_JP.UTF-8", 1252},
    {"CUtf8", "C.UTF-8", nullptr, nullptr, 1252},
    {"Western", nullptr, nullptr, "de_DE.UTF-8", 1252},
    {"Euro", "de_DE@euro", nullptr, nullptr, 1252},
    {"EuroOnGreek", "el_GR.UTF-8@euro", nullptr, nullptr, 1253},
    {"OtherCharacterSet", "pl_PL.ISO-8859-2", nullptr, nullptr, 1250},
    {"Koi8", "ru_RU.KOI8-R", nullptr, nullptr, 1251},
    {"NoCharacterSet", "cs_CZ", nullptr, nullptr, 1250},
    {"LanguageAlone", "uk", nullptr, nullptr, 1251},
    {"SerbianIsCyrillic", "sr_RS.UTF-8", nullptr, nullptr, 1251},
    {"SerbianLatin", "sr_RS.UTF-8@latin", nullptr, nullptr, 1250},
    {"SerbianAloneIsLatin", "sr", nullptr, nullptr, 1250},
    {"UzbekIsLatin", "uz_UZ.UTF-8", nullptr, nullptr, 1254},
    {"UzbekCyrillic", "uz_UZ.UTF-8@cyrillic", nullptr, nullptr, 1251},
    {"BelarusianInAScriptWindowsLacks", "be_BY.UTF-8@latin", nullptr, nullptr, 1252},
    {"TatarModifierIgnored", "tt_RU.UTF-8@iqtelif", nullptr, nullptr, 1251},
    {"TerritoryWithoutSystemLocale", "ru_UA.UTF-8", nullptr, nullptr, 1252},
    {"ArabicInSaudiArabia", "ar_SA.UTF-8", nullptr, nullptr, 1256},
    {"Persian", "fa_IR.UTF-8", nullptr, nullptr, 1256},
    {"Estonian", "et_EE.UTF-8", nullptr, nullptr, 1257},
    {"Vietnamese", "vi_VN.UTF-8", nullptr, nullptr, 1258},
    {"Thai", "th_TH.UTF-8", nullptr, nullptr, 874},
    {"Japanese", "ja_JP.eucJP", nullptr, nullptr, 932},
    {"ChineseSingapore", "zh_SG.UTF-8", nullptr, nullptr, 936},
    {"Korean", "ko_KR.UTF-8", nullptr, nullptr, 949},
    {"ChineseHongKong", "zh_HK.UTF-8", nullptr, nullptr, 950},
    {"ChineseAlone", "zh", nullptr, nullptr, 936},
    {"UnicodeOnlyLanguage", "hi_IN.UTF-8", nullptr, nullptr, 1252},
    {"UnknownLanguage", "xx_YY.UTF-8", nullptr, nullptr, 1252},
};

class LocaleCodePage : public testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleCodePage, IsWindowsDefault) {
  const LocaleCase& c = GetParam();
  EXPECT_EQ(CodePageOfLocaleVariables(c.lcAll, c.lcCtype, c.lang), c.codePage);
}

INSTANTIATE_TEST_SUITE_P(AnsiCodePage, LocaleCodePage, testing::ValuesIn(kLocaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every locale Windows gives a code page other than 1252, one row a code page,
// so that a locale lost from the program's list fails here and not only under Wine.
struct CodePageLocales {
  int codePage;
  const char* locales;  // separated by spaces
};
const CodePageLocales kCodePageLocales[] = {
    {874, "th_TH"},
    {932, "ja_JP"},
    {936, "zh_CN zh_SG"},
    {949, "ko_KR"},
    {950, "zh_TW zh_HK zh_MO"},
    {1250,
     "bs_BA bs_BA@latin cs_CZ hr_HR hr_BA hu_HU pl_PL ro_RO ro_MD sk_SK sl_SI sq_AL sr_RS@latin sr_ME@latin "
     "sr_BA@latin tk_TM"},
    {1251,
     "az_AZ@cyrillic ba_RU be_BY bg_BG bs_BA@cyrillic ky_KG mk_MK mn_MN ru_RU ru_MD sah_RU sr_RS sr_ME sr_BA "
     "sr_RS@cyrillic tg_TJ tt_RU uk_UA uz_UZ@cyrillic"},
    {1253, "el_GR"},
    {1254, "az_AZ az_AZ@latin tr_TR uz_UZ uz_UZ@latin"},
    {1255, "he_IL"},
    {1256,
     "ar_SA ar_AE ar_BH ar_DZ ar_EG ar_IQ ar_JO ar_KW ar_LB ar_LY ar_MA ar_OM ar_QA ar_SY ar_TN ar_YE ckb_IQ fa_IR "
     "pa_PK prs_AF sd_PK ug_CN ur_PK ur_IN"},
    {1257, "et_EE lt_LT lv_LV"},
    {1258, "vi_VN"},
};

TEST(AnsiCodePage, EveryLocaleOfEachCodePage) {
  for (const CodePageLocales& row : kCodePageLocales) {
    std::string locales = row.locales;
    for (std::size_t start = 0; start < locales.size();) {
      const std::size_t end = std::min(locales.find(' ', start), locales.size());
      const std::string locale = locales.substr(start, end - start);
      EXPECT_EQ(CodePageOfLocale(locale), row.codePage) << locale;
      EXPECT_EQ(CodePageOfLocale(locale.substr(0, locale.find('@')) + ".UTF-8" +
                                 (locale.find('@') == std::string::npos ? "" : locale.substr(locale.find('@')))),
                row.codePage)
          << locale << " in UTF-8";
      start = end + 1;
    }
  }
}

struct TableCase {
  const char* name;
  int codePage;
  char16_t unit;
  std::string bytes;
};

// Where the library and Windows part: what Windows reads each byte as wins.
const TableCase kTableCases[] = {
    {"UndefinedIsC1Control", 1252, 0x0081, "\x81"},
    {"UndefinedIsC1ControlInOtherPages", 1251, 0x0098, "\x98"},
    {"UndefinedAboveIsPrivateUse", 1253, 0xF8FA, "\xD2"},
    {"PrivateUseCountsUp", 874, 0xF8C8, "\xFF"},
    {"AddedByWindows", 1255, 0x05BA, "\xCA"},
    {"PrivateUseAfterTheAddition", 1255, 0xF88D, "\xD9"},
    {"LibraryLetter", 1250, 0x0141, "\xA3"},
    {"NotInThePage", 1251, 0x00E9, "?"},
    {"DoubleByte", 932, 0x65E5, "\x93\xFA"},
    {"SingleByteKatakana", 932, 0xFF71, "\xB1"},
    {"DuplicateWrittenAsWindows", 932, 0x2252, "\x81\xE0"},
    {"IbmRowBeforeNecSelected", 932, 0x2170, "\xFA\x40"},
    {"UserDefinedArea", 936, 0xE000, "\xAA\xA1"},
    {"UndefinedPairsAfterUserAreas", 936, 0xE766, "\xA2\xAB"},
    {"KoreanUserDefinedArea", 949, 0xE05E, "\xFE\xA1"},
    {"Big5BoxDrawingFromTheEtenRow", 950, 0x2550, "\xF9\xF9"},
    {"Big5BoxDrawingFromRowA2", 950, 0x256D, "\xA2\x7E"},
    {"Big5UserDefinedAreasInWindowsOrder", 950, 0xE311, "\x8E\x40"},
    {"DoubleByteSingleUndefined", 949, 0x0080, "\x80"},
    {"DoubleByteMissing", 936, 0x0E01, "?"},
    {"LoneSurrogate", 950, 0xD800, "?"},
};

class WindowsTable : public testing::TestWithParam<TableCase> {};

TEST_P(WindowsTable, WritesWhatWindowsWrites) {
  const TableCase& c = GetParam();
  const AnsiCodePage page = BuildAnsiCodePage(c.codePage);
  ASSERT_TRUE(page.singleByte || page.doubleByte) << "no converter for " << c.codePage;
  const Text text(1, c.unit);
  const std::string bytes =
      page.doubleByte ? DoubleByteBytes(*page.doubleByte, text) : std::string(1, (*page.singleByte)[c.unit]);
  EXPECT_EQ(bytes, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(AnsiCodePage, WindowsTable, testing::ValuesIn(kTableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every byte of a single-byte page reads as one character that is written back
// as that byte, so no two bytes share one.
TEST(WindowsTable, SingleBytePagesHoldEveryByteOnce) {
  for (int number : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
    const AnsiCodePage page = BuildAnsiCodePage(number);
    ASSERT_TRUE(page.singleByte) << number;
    int bytes[256] = {};
    for (char byte : *page.singleByte) ++bytes[static_cast<unsigned char>(byte)];
    for (int byte = 0; byte < 256; ++byte) {
      if (byte != '?') {
        EXPECT_EQ(bytes[byte], 1) << number << " byte " << byte;
      }
    }
  }
}

TEST(WindowsTable, PageWithoutAConverterHasNoTables) {
  const AnsiCodePage page = BuildAnsiCodePage(65001);
  EXPECT_FALSE(page.singleByte || page.doubleByte);
}

}  // namespace
