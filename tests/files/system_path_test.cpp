#include "system_path.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "support/scratch.h"
#include "wide_text.h"

namespace {

const Text kLong = u"\\\\?\\";

// `head` followed by names until the path is exactly `length` units long.
Text PathOf(Text head, std::size_t length) {
  while (head.size() + 16 < length) head += u"\\name-of-fifteen";
  head += u'\\';
  head.append(length - head.size(), u'p');
  return head;
}

// Puts the current folder back however the test ends.
class CurrentFolder {
 public:
  explicit CurrentFolder(const Text& folder) : saved_(GetCurrentDirectoryW(0, nullptr), u'\0') {
    saved_.resize(GetCurrentDirectoryW(static_cast<DWORD>(saved_.size()), Wide(saved_.data())));
    changed_ = SetCurrentDirectoryW(Wide(folder)) != FALSE;
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;
  ~CurrentFolder() { SetCurrentDirectoryW(Wide(saved_)); }
  bool Changed() const { return changed_; }

 private:
  Text saved_;
  bool changed_ = false;
};

TEST(SystemPath, LongPathsTakeTheLongFormAsThePlainFormReadsThem) {
  ScratchDir dir;
  const Text cwd = dir.Join(u"cwd");
  ASSERT_TRUE(MakeDirectory(cwd));
  const CurrentFolder current(cwd);
  ASSERT_TRUE(current.Changed());
  const Text tail = PathOf(u"", 300);  // "\name-of-fifteen...\ppp"
  const struct {
    const char* label;
    Text path;
    Text expected;
  } cases[] = {
      {"ShortDrivePath", u"C:\\site\\page.htm", u"C:\\site\\page.htm"},
      {"ShortKeepsItsDotsAndSlashes", u"C:\\site\\..\\x/./page.htm", u"C:\\site\\..\\x/./page.htm"},
      {"ShortRelative", u"..\\site\\page.htm", u"..\\site\\page.htm"},
      {"ShortNetwork", u"\\\\server\\share\\page.htm", u"\\\\server\\share\\page.htm"},
      {"Empty", u"", u""},
      {"Drive259", PathOf(u"C:", 259), PathOf(u"C:", 259)},
      {"Drive260", PathOf(u"C:", 260), kLong + PathOf(u"C:", 260)},
      {"Drive261", PathOf(u"C:", 261), kLong + PathOf(u"C:", 261)},
      {"LongNetwork", u"\\\\server\\share" + tail, kLong + u"UNC\\server\\share" + tail},
      {"LongNetworkWithSlashes", u"//server/share" + tail, kLong + u"UNC\\server\\share" + tail},
      {"AlreadyLong", kLong + u"C:" + tail, kLong + u"C:" + tail},
      {"AlreadyLongNetwork", kLong + u"UNC\\server\\share" + tail, kLong + u"UNC\\server\\share" + tail},
      {"AlreadyLongKeepsItsNamesLiterally", kLong + u"C:\\a\\..\\b" + tail, kLong + u"C:\\a\\..\\b" + tail},
      {"LongWithDotsAndSlashes", u"C:\\a\\..\\b\\.\\c/d" + tail, kLong + u"C:\\b\\c\\d" + tail},
      {"LongWithDoubledSeparator", u"C:\\b\\\\c" + tail, kLong + u"C:\\b\\c" + tail},
      {"LongRelative", u"site" + tail, kLong + cwd + u"\\site" + tail},
      {"LongRelativeToTheParent", u"..\\site" + tail, kLong + dir.Path() + u"\\site" + tail},
      {"ZeroEndsALongPath", PathOf(u"C:", 300) + Text(1, u'\0') + u"tail", kLong + PathOf(u"C:", 300)},
      {"ZeroEndsAShortPathBeforeTheLimit", PathOf(u"C:", 200) + Text(1, u'\0') + tail, PathOf(u"C:", 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SystemPath(c.path), c.expected);
  }
}

}  // namespace
