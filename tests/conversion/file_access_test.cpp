#include "file_access.h"

#include <gtest/gtest.h>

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

TEST(File, ReadsWhatWasWritten) {
  ScratchDir dir;
  const Text path = dir.Join(u"caf\u00E9 \u4E2D\U0001F600.htm");
  File file;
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
  File file;
  ASSERT_TRUE(file.CreateOrTruncate(path));
  ASSERT_TRUE(file.CloseFile());
  EXPECT_EQ(ReadBytes(path), "");
}

TEST(File, RefusesWhatCannotBeOpened) {
  ScratchDir dir;
  ASSERT_TRUE(MakeDirectory(dir.Join(u"sub")));
  File file;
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
  File file;
  EXPECT_TRUE(file.OpenForReading(path));
  EXPECT_TRUE(file.CloseFile());
  EXPECT_FALSE(file.CreateOrTruncate(path));
  EXPECT_EQ(ReadBytes(path), "keep me");
}

}  // namespace
