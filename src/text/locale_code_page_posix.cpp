// Which ANSI code page Windows gives a locale. Windows lets only locales with a
// numeric locale identifier be the system locale; the rest (ru-UA, el-CY, ...)
// leave it at en-US, so they stay at 1252 here too. Locales whose language
// Windows writes only in Unicode (Hindi, Georgian, Kazakh, ...) have no 8-bit
// code page and stay at 1252.

#include <string_view>

#include "ansi_code_page_posix.h"

namespace {

struct LocaleName {
  std::string_view language, territory, modifier;
};

LocaleName Parse(std::string_view name) {
  LocaleName parsed;
  if (const auto at = name.find('@'); at != std::string_view::npos) {
    parsed.modifier = name.substr(at + 1);
    name = name.substr(0, at);
  }
  name = name.substr(0, name.find('.'));  // the character set says nothing of the code page
  const auto underscore = name.find('_');
  parsed.language = name.substr(0, underscore);
  if (underscore != std::string_view::npos) parsed.territory = name.substr(underscore + 1);
  return parsed;
}

struct Locales {
  std::string_view names;  // separated by spaces
  int codePage;
};

// Windows' system locales outside 1252, in the C library's spelling. The
// library writes Serbian in Cyrillic unless @latin; Uzbek, Azerbaijani and
// Bosnian in Latin unless @cyrillic. A language alone stands for its first locale here,
// the one Windows takes for it (sr: Latin Serbian, zh: China).
constexpr Locales kLocales[] = {
    {"ar_SA ar_AE ar_BH ar_DZ ar_EG ar_IQ ar_JO ar_KW ar_LB ar_LY ar_MA ar_OM ar_QA ar_SY ar_TN ar_YE", 1256},
    {"az_AZ az_AZ@latin", 1254},
    {"az_AZ@cyrillic", 1251},
    {"ba_RU be_BY bg_BG", 1251},
    {"bs_BA bs_BA@latin", 1250},
    {"bs_BA@cyrillic", 1251},
    {"ckb_IQ", 1256},
    {"cs_CZ", 1250},
    {"el_GR", 1253},
    {"et_EE", 1257},
    {"fa_IR", 1256},
    {"he_IL", 1255},
    {"hr_HR hr_BA hu_HU", 1250},
    {"ja_JP", 932},
    {"ko_KR", 949},
    {"ky_KG", 1251},
    {"lt_LT lv_LV", 1257},
    {"mk_MK mn_MN", 1251},
    {"pa_PK", 1256},
    {"pl_PL", 1250},
    {"prs_AF", 1256},
    {"ro_RO ro_MD", 1250},
    {"ru_RU ru_MD sah_RU", 1251},
    {"sd_PK", 1256},
    {"sk_SK sl_SI sq_AL", 1250},
    {"sr_RS@latin sr_ME@latin sr_BA@latin", 1250},
    {"sr_RS sr_ME sr_BA sr_RS@cyrillic sr_ME@cyrillic sr_BA@cyrillic", 1251},
    {"tg_TJ", 1251},
    {"th_TH", 874},
    {"tk_TM", 1250},
    {"tr_TR", 1254},
    {"tt_RU", 1251},
    {"ug_CN", 1256},
    {"uk_UA", 1251},
    {"ur_PK ur_IN", 1256},
    {"uz_UZ uz_UZ@latin", 1254},
    {"uz_UZ@cyrillic", 1251},
    {"vi_VN", 1258},
    {"zh_CN zh_SG", 936},
    {"zh_TW zh_HK zh_MO", 950},
};

// The code page of the first listed locale that `matches`, or 0.
template <typename Match>
int FirstCodePage(Match matches) {
  for (const Locales& group : kLocales) {
    for (std::string_view names = group.names; !names.empty();) {
      const auto space = names.find(' ');
      if (matches(Parse(names.substr(0, space)))) return group.codePage;
      names = space == std::string_view::npos ? std::string_view() : names.substr(space + 1);
    }
  }
  return 0;
}

}  // namespace

int CodePageOfLocale(std::string_view locale) {
  const LocaleName name = Parse(locale);
  // A language alone, without a modifier, takes its first locale whatever its script.
  const bool anyScript = name.territory.empty() && name.modifier.empty();
  auto same = [&](const LocaleName& listed, bool withModifier) {
    return listed.language == name.language && (name.territory.empty() || listed.territory == name.territory) &&
           (!withModifier || anyScript || listed.modifier == name.modifier);
  };
  // A script Windows has no locale in (be_BY@latin) leaves 1252; any other
  // modifier (@euro, @iqtelif) changes nothing, as on Windows.
  const bool script = name.modifier == "latin" || name.modifier == "cyrillic" || name.modifier == "devanagari";
  int page = FirstCodePage([&](const LocaleName& listed) { return same(listed, true); });
  if (page == 0 && !script) page = FirstCodePage([&](const LocaleName& listed) { return same(listed, false); });
  return page != 0 ? page : 1252;
}

int CodePageOfLocaleVariables(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* value : {lcAll, lcCtype, lang}) {
    if (value != nullptr && *value != '\0') return CodePageOfLocale(value);
  }
  return CodePageOfLocale("C");
}
