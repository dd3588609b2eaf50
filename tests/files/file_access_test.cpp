#include "file_access.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>

#include "support/scratch.h"

namespace {

TEST(QueryFileSize, TellsNothingFilesAndFolders) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join(u"page.htm"), "12345"));
  ASSERT_TRUE(WriteBytes(dir.Join(u"empty.htm"), ""));
  ASSERT_TRUE(MakeDirectory(dir.Join(u"sub")));
  const Text sep(1, kSeparator);
  const struct {
    Text path;
    std::int64_t size;
  } cases[] = {
      {u"", kSizeOfNothing},
      {dir.Join(u"missing.htm"), kSizeOfNothing},
      {dir.Join(u"missing") + sep, kSizeOfNothing},
      {dir.Join(u"page.htm"), 5},
      {dir.Join(u"empty.htm"), 0},
      {dir.Join(u"sub"), kSizeOfFolder},
      {dir.Join(u"sub") + sep, kSizeOfFolder},
      {dir.Join(u"sub") + sep + sep, kSizeOfFolder},
      {dir.Path(), kSizeOfFolder},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueryFileSize(c.path), c.size) << std::string(c.path.begin(), c.path.end());
  }
}

TEST(QueryFileSize, RootsAreFolders) {
  for (const Text& root : RootPaths())
    EXPECT_EQ(QueryFileSize(root), kSizeOfFolder) << std::string(root.begin(), root.end());
}

TEST(QueryFileSize, SizesBeyondFourGiB) {
  ScratchDir dir;
  const std::int64_t size = (std::int64_t{4} << 30) + 10;
  ASSERT_TRUE(MakeSparseFile(dir.Join(u"big.htm"), size, "0123456789"));
  EXPECT_EQ(QueryFileSize(dir.Join(u"big.htm")), size);
}

// Deeper than MAX_PATH, every step a rewrite takes: the size query, reading, the
// real path, a new file beside the page moved over it, and removing one.
TEST(File, PathsBeyondMaxPathWorkAsAnyOther) {
  ScratchDir dir;
  const Text folder = MakeFolderLongerThan(dir.Path(), 270);
  ASSERT_FALSE(folder.empty());
  const Text page = JoinPath(folder, u"page.htm");
  ASSERT_TRUE(WriteBytes(page, "12345"));
  EXPECT_EQ(QueryFileSize(folder), kSizeOfFolder);
  EXPECT_EQ(QueryFileSize(folder + kSeparator), kSizeOfFolder);
  EXPECT_EQ(QueryFileSize(page), 5);
  EXPECT_EQ(QueryFileSize(JoinPath(folder, u"missing.htm")), kSizeOfNothing);

  File original(PlatformFileSystem());
  ASSERT_TRUE(original.OpenForReading(page));
  EXPECT_TRUE(original.Writable());
  std::string back(8, '\0');
  EXPECT_EQ(original.ReadBlock(reinterpret_cast<std::uint8_t*>(back.data()), 8), 5);
  FileFacts facts;
  ASSERT_TRUE(original.Describe(facts));
  Text real;
  ASSERT_TRUE(original.RealPath(real));
  FileIdentity atReal;
  EXPECT_TRUE(PlatformFileSystem().IdentifyPath(real, atReal) && atReal == facts.identity);
  ASSERT_EQ(real.substr(real.rfind(kRealPathSeparator) + 1), u"page.htm");

  const Text beside = real.substr(0, real.rfind(kRealPathSeparator) + 1) + u".page.htm.new";
  File fresh(PlatformFileSystem());
  ASSERT_TRUE(fresh.CreateNew(beside));
  const std::string bytes = "converted";
  ASSERT_TRUE(fresh.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(fresh.CloseFile());
  ASSERT_TRUE(original.CloseFile());  // Windows renames nothing over a file still open
  EXPECT_TRUE(PlatformFileSystem().MoveOver(beside, real));
  EXPECT_EQ(ReadBytes(page), bytes);

  File truncated(PlatformFileSystem());
  ASSERT_TRUE(truncated.CreateOrTruncate(page));
  ASSERT_TRUE(truncated.CloseFile());
  EXPECT_EQ(ReadBytes(page), "");
  EXPECT_TRUE(PlatformFileSystem().RemoveTemporary(page));
  EXPECT_EQ(QueryFileSize(page), kSizeOfNothing);
}

// A move over a name replaces the file that has it, where one has it; a move
// to a free name takes none that is taken, and then leaves both files as they were.
TEST(File, MovesReplaceOnlyWhereAsked) {
  const struct {
    const char* name;
    bool overName;     // MoveOver, else MoveToFreeName
    bool targetThere;  // a file has the name moved to
    bool moves;
  } moves[] = {
      {"OverATakenName", true, true, true},
      {"OverAFreeName", true, false, true},
      {"ToAFreeName", false, false, true},
      {"ToATakenName", false, true, false},
  };
  for (const auto& move : moves) {
    ScratchDir dir;
    const Text from = dir.Join(u".page.htm.new"), to = dir.Join(u"page.htm");
    ASSERT_TRUE(WriteBytes(from, "new"));
    ASSERT_TRUE(!move.targetThere || WriteBytes(to, "old"));
    FileSystem& files = PlatformFileSystem();
    EXPECT_EQ(move.overName ? files.MoveOver(from, to) : files.MoveToFreeName(from, to), move.moves) << move.name;
    EXPECT_EQ(ReadBytes(to), move.moves ? "new" : "old") << move.name;
    EXPECT_EQ(ReadBytes(from), move.moves ? std::nullopt : std::optional<std::string>("new")) << move.name;
  }
}

TEST(File, ReadsWhatWasWritten) {
  ScratchDir dir;
  const Text path = dir.Join(u"caf\u00E9 \u4E2D\U0001F600.htm");
  File file(PlatformFileSystem());
  ASSERT_TRUE(file.CreateOrTruncate(path));
  const std::string bytes = "line one\r\nline two\n";
  ASSERT_TRUE(file.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(file.CloseFile());
  EXPECT_EQ(QueryFileSize(path), static_cast<std::int64_t>(bytes.size()));

  ASSERT_TRUE(file.OpenForReading(path));
  std::string back(64, '\0');
  EXPECT_EQ(file.ReadBlock(reinterpret_cast<std::uint8_t*>(back.data()), 64), static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(back.substr(0, bytes.size()), bytes);
  EXPECT_EQ(file.ReadBlock(reinterpret_cast<std::uint8_t*>(back.data()), 1), 0);
  EXPECT_TRUE(file.CloseFile());
  EXPECT_TRUE(file.CloseFile());  // closing twice is harmless
}

TEST(File, CreateOrTruncateEmptiesAnExistingFile) {
  ScratchDir dir;
  const Text path = dir.Join(u"page.htm");
  ASSERT_TRUE(WriteBytes(path, "a long old content"));
  File file(PlatformFileSystem());
  ASSERT_TRUE(file.CreateOrTruncate(path));
  ASSERT_TRUE(file.CloseFile());
  EXPECT_EQ(ReadBytes(path), "");
}

TEST(File, RefusesWhatCannotBeOpened) {
  ScratchDir dir;
  ASSERT_TRUE(MakeDirectory(dir.Join(u"sub")));
  File file(PlatformFileSystem());
  EXPECT_FALSE(file.OpenForReading(dir.Join(u"missing.htm")));
  EXPECT_FALSE(file.OpenForReading(dir.Join(u"sub")));
  EXPECT_FALSE(file.OpenForReading(u""));
  EXPECT_FALSE(file.CreateOrTruncate(JoinPath(dir.Join(u"missing"), u"page.htm")));
  EXPECT_FALSE(file.CreateOrTruncate(dir.Join(u"sub")));
  std::uint8_t byte;
  EXPECT_EQ(file.ReadBlock(&byte, 1), -1);
  EXPECT_FALSE(file.Write(&byte, 1));
}

TEST(File, BlockedFileOpensButCannotBeRecreated) {
  ScratchDir dir;
  const Text path = dir.Join(u"locked.htm");
  ASSERT_TRUE(WriteBytes(path, "keep me"));
  FileBlocker blocker(path, FileBlocker::Writing);
  if (!blocker.Engaged()) GTEST_SKIP() << "this file system can't block writing";
  File file(PlatformFileSystem());
  EXPECT_TRUE(file.OpenForReading(path));
  EXPECT_TRUE(file.CloseFile());
  EXPECT_FALSE(file.CreateOrTruncate(path));
  EXPECT_EQ(ReadBytes(path), "keep me");
}

// What the file system keeps about a file apart from its content and times
// reads differently for a file that differs from its twin in any of it, and
// the same once a new file is given it: the safe rewrite goes by that alone.
// A kind that can't be made here (by this user, on this platform) is passed over.
TEST(Keepings, TellWhatAFileKeepsAndAreCarriedWhole) {
  const struct {
    const char* name;
    bool (*make)(const Text& path);
  } kinds[] = {
      {"Mode", [](const Text& path) { return SetPermissionBits(path, 0640); }},
      {"SetUserId", [](const Text& path) { return SetPermissionBits(path, 04700); }},
      {"Owner", [](const Text& path) { return GiveToOwner(path, 2001, 2001); }},
      {"ExtendedAttribute", [](const Text& path) { return SetExtendedAttribute(path, "user.note", "keep me"); }},
      // More names and a longer value than a first read takes at once.
      {"ManyExtendedAttributes",
       [](const Text& path) {
         bool made = SetExtendedAttribute(path, "user.long", std::string(1500, 'v'));
         for (int k = 10; made && k < 50; ++k) {
           made = SetExtendedAttribute(path, ("user.a-name-of-thirty-bytes-" + std::to_string(k)).c_str(), "v");
         }
         return made;
       }},
      {"NoDumpFlag", [](const Text& path) { return SetNoDumpFlag(path); }},
      {"HiddenAndSystem", [](const Text& path) { return SetHiddenAndSystem(path); }},
  };
  for (const auto& kind : kinds) {
    ScratchDir dir;
    const Text page = dir.Join(u"page.htm"), twin = dir.Join(u"twin.htm");
    ASSERT_TRUE(WriteBytes(page, "page") && WriteBytes(twin, "twin"));
    if (!kind.make(page)) {
      std::cout << "(" << kind.name << ": can't be made here)\n";
      continue;
    }
    File original(PlatformFileSystem()), other(PlatformFileSystem()), made(PlatformFileSystem());
    ASSERT_TRUE(original.OpenForReading(page) && other.OpenForReading(twin) && made.CreateNew(dir.Join(u"made.htm")));
    Keepings wanted, twins, given, carried;
    ASSERT_TRUE(original.ReadKeepings(wanted) && other.ReadKeepings(twins));
    EXPECT_NE(wanted, twins) << kind.name;
    EXPECT_TRUE(made.CarryKeepingsOf(original, given)) << kind.name;
    EXPECT_EQ(given, wanted) << kind.name;
    ASSERT_TRUE(made.ReadKeepings(carried));
    EXPECT_EQ(carried, wanted) << kind.name;
  }
}

}  // namespace
