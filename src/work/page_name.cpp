#include "page_name.h"

Text ExtensionOf(TextView name) {
  for (std::size_t i = name.size(); i-- > 0;) {
    const char16_t unit = name[i];
    if (unit == u' ' || IsPathSeparator(unit)) return Text();
    if (unit != u'.') continue;
    if (i == 0 || IsPathSeparator(name[i - 1])) return Text();
    const TextView rest = name.substr(i + 1);
    return Text(rest.substr(0, rest.find(u'"')));
  }
  return Text();
}

bool IsPageName(TextView name) { return ExtensionOf(name).find(u"htm") != Text::npos; }

bool IsPageNameInAnyCase(TextView name) {
  Text extension = ExtensionOf(name);
  for (char16_t& unit : extension) {
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + (u'a' - u'A'));
  }
  return extension.find(u"htm") != Text::npos;
}
