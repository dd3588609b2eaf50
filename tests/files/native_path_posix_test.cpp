// Linux only: names as bytes, and links.

#include "native_path_posix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "file_access.h"
#include "support/scratch.h"

namespace {

TEST(PosixPath, EveryByteStringSurvivesTheRoundTrip) {
  const std::string names[] = {
      "plain.htm", "caf\xC3\xA9.htm", "\xF0\x9F\x98\x80", "caf\xE9.htm",
      "\xC3",      "\xED\xA0\x80",    "\xFF\xFE",         "a\x80\x80z",
  };
  for (const std::string& name : names) {
    std::string back;
    ASSERT_TRUE(NativePathOf(TextOfNativePath(name), back)) << name;
    EXPECT_EQ(back, name);
  }
  EXPECT_EQ(TextOfNativePath("caf\xC3\xA9"), u"caf\u00E9");
  EXPECT_EQ(TextOfNativePath("caf\xE9"), u"caf\xDCE9");
}

TEST(PosixPath, TextsThatNameNoBytesAreRefused) {
  const Text refused[] = {
      Text(u"a\0b", 3), u"lone\xD800", u"lone\xDFFF",
      u"\xDC41",        // an escape for a byte that needs none
      u"\xDCC3\xDCA9",  // escapes that would read back as U+00E9
  };
  for (const Text& text : refused) {
    std::string bytes;
    EXPECT_FALSE(NativePathOf(text, bytes));
  }
}

TEST(PosixPath, NameThatIsNotUtf8OpensTheSameFile) {
  ScratchDir dir;
  const Text invalid = dir.Join(TextOfNativePath("caf\xE9.htm"));
  const Text valid = dir.Join(u"caf\u00E9.htm");
  ASSERT_TRUE(WriteBytes(invalid, "latin"));
  ASSERT_TRUE(WriteBytes(valid, "utf-8 name"));
  EXPECT_EQ(QueryFileSize(invalid), 5);
  File file(PlatformFileSystem());
  ASSERT_TRUE(file.OpenForReading(invalid));
  char buffer[16] = {};
  EXPECT_EQ(file.ReadBlock(reinterpret_cast<std::uint8_t*>(buffer), 16), 5);
  EXPECT_STREQ(buffer, "latin");
}

TEST(PosixPath, LinksAreFollowed) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join(u"target.htm"), "1234"));
  ASSERT_TRUE(MakeDirectory(dir.Join(u"folder")));
  std::string base;
  ASSERT_TRUE(NativePathOf(dir.Path(), base));
  ASSERT_EQ(symlink("target.htm", (base + "/file-link").c_str()), 0);
  ASSERT_EQ(symlink("folder", (base + "/folder-link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (base + "/broken-link").c_str()), 0);
  EXPECT_EQ(QueryFileSize(dir.Join(u"file-link")), 4);
  EXPECT_EQ(QueryFileSize(dir.Join(u"folder-link")), kSizeOfFolder);
  EXPECT_EQ(QueryFileSize(dir.Join(u"folder-link/")), kSizeOfFolder);
  EXPECT_EQ(QueryFileSize(dir.Join(u"broken-link")), kSizeOfNothing);
}

// Opening a path walks it one name at a time with no link followed by the
// kernel: each of our own links, wherever it stands and however it is written,
// leads where the kernel would have led, and what leads nowhere opens nothing.
TEST(PosixPath, OwnLinksOnThePathLeadWhereTheKernelWould) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join(u"target.htm"), "target"));
  ASSERT_TRUE(MakeDirectory(dir.Join(u"folder")));
  ASSERT_TRUE(WriteBytes(dir.Join(u"folder/inner.htm"), "inner"));
  std::string base;
  ASSERT_TRUE(NativePathOf(dir.Path(), base));
  const std::pair<std::string, std::string> links[] = {
      {"file-link", "target.htm"},
      {"absolute-link", base + "/target.htm"},
      {"chain", "file-link"},
      {"folder-link", "folder"},
      {"folder/back", "../folder-link"},
      {"loop-a", "loop-b"},
      {"loop-b", "loop-a"},
      {"broken-link", "nowhere"},
  };
  for (const auto& [name, target] : links) ASSERT_EQ(symlink(target.c_str(), (base + "/" + name).c_str()), 0);
  const struct {
    const char16_t* path;
    const char* content;  // null: nothing opens
  } cases[] = {
      {u"file-link", "target"},
      {u"absolute-link", "target"},
      {u"chain", "target"},
      {u"folder-link/inner.htm", "inner"},
      {u"folder-link/../target.htm", "target"},  // ".." from where the link led
      {u"folder/back/inner.htm", "inner"},
      {u"./folder//inner.htm", "inner"},
      {u"loop-a", nullptr},
      {u"broken-link", nullptr},
      {u"file-link/", nullptr},
      {u"folder-link", nullptr},
  };
  for (const auto& c : cases) {
    File file(PlatformFileSystem());
    char buffer[16] = {};
    const bool opened = file.OpenForReading(dir.Join(c.path));
    EXPECT_EQ(opened, c.content != nullptr) << std::string(Text(c.path).begin(), Text(c.path).end());
    if (opened && c.content) {
      EXPECT_GE(file.ReadBlock(reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer - 1), 0);
      EXPECT_STREQ(buffer, c.content);
    }
  }
}

// The real path of a file reached through links is where they lead, so that a
// new file goes beside the file itself and the links stay links; with no link
// on the way it is the path the file was opened by.
TEST(PosixPath, RealPathIsWhereTheLinksLead) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join(u"target.htm"), "target"));
  ASSERT_TRUE(MakeDirectory(dir.Join(u"folder")) && WriteBytes(dir.Join(u"folder/inner.htm"), "inner"));
  std::string base;
  ASSERT_TRUE(NativePathOf(dir.Path(), base));
  ASSERT_EQ(symlink("target.htm", (base + "/file-link").c_str()), 0);
  ASSERT_EQ(symlink("folder", (base + "/folder-link").c_str()), 0);
  const struct {
    const char16_t* path;
    const char16_t* real;  // how the real path ends
  } cases[] = {
      {u"target.htm", u"/target.htm"},
      {u"folder/inner.htm", u"/folder/inner.htm"},
      {u"file-link", u"/target.htm"},
      {u"folder-link/inner.htm", u"/folder/inner.htm"},
  };
  for (const auto& c : cases) {
    const Text path = dir.Join(c.path);
    const std::string name(path.begin(), path.end());
    File file(PlatformFileSystem());
    FileFacts facts;
    Text real;
    ASSERT_TRUE(file.OpenForReading(path, facts) && file.RealPath(real)) << name;
    EXPECT_TRUE(real.ends_with(c.real)) << name << " is really " << std::string(real.begin(), real.end());
    FileIdentity atReal;
    EXPECT_TRUE(PlatformFileSystem().IdentifyPath(real, atReal) && atReal == facts.identity) << name;
  }
}

// Another user's links, wherever they stand on the path, lead nowhere but to
// that user's own files: one to root's file, or to a folder of root's on the
// way, opens nothing, and the file is not looked at through it either.
TEST(PosixPath, AnotherUsersLinksLeadOnlyToTheirOwnFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  constexpr uid_t kOther = 2001;  // needs no account: a number is owner enough
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join(u"mine.htm"), "mine") && WriteBytes(dir.Join(u"theirs.htm"), "theirs"));
  ASSERT_TRUE(MakeDirectory(dir.Join(u"folder")) && WriteBytes(dir.Join(u"folder/inner.htm"), "inner"));
  std::string base;
  ASSERT_TRUE(NativePathOf(dir.Path(), base));
  ASSERT_EQ(chown((base + "/theirs.htm").c_str(), kOther, kOther), 0);
  for (const auto& [name, target] :
       {std::pair{"to-mine", "mine.htm"}, {"to-theirs", "theirs.htm"}, {"to-folder", "folder"}}) {
    ASSERT_EQ(symlink(target, (base + "/" + name).c_str()), 0);
    ASSERT_EQ(lchown((base + "/" + name).c_str(), kOther, kOther), 0);
  }
  const struct {
    const char16_t* path;
    const char* content;  // null: nothing opens
  } cases[] = {
      {u"to-mine", nullptr},
      {u"to-folder/inner.htm", nullptr},
      {u"to-theirs", "theirs"},
  };
  for (const auto& c : cases) {
    const Text path = dir.Join(c.path);
    const std::string name(path.begin(), path.end());
    File file(PlatformFileSystem());
    char buffer[16] = {};
    ASSERT_EQ(file.OpenForReading(path), c.content != nullptr) << name;
    FileFacts facts;
    EXPECT_EQ(PlatformFileSystem().DescribePath(path, facts), c.content != nullptr) << name;
    if (!c.content) continue;
    EXPECT_GE(file.ReadBlock(reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer - 1), 0);
    EXPECT_STREQ(buffer, c.content) << name;
  }
}

}  // namespace
