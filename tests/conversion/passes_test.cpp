#include "passes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "codepage.h"
#include "file_access.h"
#include "pass_kinds.h"
#include "shell/fake_toolkit.h"
#include "support/scratch.h"

namespace {

class PassTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TextToAnsiBytes(u"\u20AC"), "\x80") << "the ANSI code page here is not Windows-1252";
  }
  // Runs `pass` over `rows` and checks that the list was left as it was.
  void Run(const Pass& pass, const std::vector<Text>& rows) {
    toolkit.rows = rows;
    pass.run(toolkit);
    EXPECT_EQ(toolkit.rows, rows) << "a pass never changes the list";
  }
  Text File(const char16_t* name, std::string_view bytes) {
    const Text path = dir.Join(name);
    EXPECT_TRUE(WriteBytes(path, bytes));
    return path;
  }
  ScratchDir dir;
  FakeToolkit toolkit;
};

struct ConversionCase {
  const char* name;
  std::string bytes;
  std::string manual;   // what the byte-wise decoder's pass writes
  std::string library;  // what the platform decoder's pass writes
};

const ConversionCase kConversions[] = {
    {"Markup", "<p>caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D</p>\r\n", "<p>caf\xE9 \x80 \x93q\x94</p>\r\n",
     "<p>caf\xE9 \x80 \x93q\x94</p>\r\n"},
    {"Empty", "", "", ""},
    {"ZeroByteInTheMiddle", std::string("a\0b", 3), "ab", std::string("a\0b", 3)},
    {"ByteOrderMark", "\xEF\xBB\xBFx", "?x", "?x"},
    {"Emoji", "\xF0\x9F\x98\x80!", "?!",
     "??"
     "!"},
    {"Latin1Input", "caf\xE9", "caf", "caf?"},
    {"LatinThenLetters",
     "\xE9"
     "ab",
     "?", "?ab"},
    {"UnmappedCjk", "\xE4\xB8\xAD", "?", "?"},
};

class PassConversion : public PassTest, public testing::WithParamInterface<ConversionCase> {};

TEST_P(PassConversion, RewritesTheFileInTheAnsiCodePage) {
  const ConversionCase& c = GetParam();
  for (const Pass& pass : kPasses) {
    const Text path = File(u"page.htm", c.bytes);
    Run(pass, {path});
    EXPECT_EQ(ReadBytes(path), pass.run == RunManualPass ? c.manual : c.library) << pass.name;
    EXPECT_TRUE(toolkit.boxes.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Passes, PassConversion, testing::ValuesIn(kConversions),
                         [](const auto& info) { return std::string(info.param.name); });

// With the clock standing still, only a file's first and last steps are handed
// over, each with one pending event.
TEST_F(PassTest, ManualPassShowsTheFirstAndLastStepExactly) {
  const Text path = File(u"t.htm", "a\xC3\xA9");
  Run(kManual, {path});
  EXPECT_EQ(toolkit.titles, (std::vector<Text>{u"t.htm:0/3", u"t.htm:3/3"}));
  EXPECT_EQ(toolkit.takeCalls, 2) << "one pending event with each title";
}

// A big page whose steps take a microsecond each: the title and an event go to
// the toolkit about once a millisecond, the clock being read only every few
// thousand steps, and each title shows the offset of its step.
TEST_F(PassTest, ManualPassHandsOverProgressAboutOnceAMillisecond) {
  constexpr int kLength = 4 << 20;
  const Text path = File(u"big.htm", std::string(kLength, 'x'));
  toolkit.tick = std::chrono::milliseconds(1);  // a reading every 1,000-4,000 steps: a few ms apart
  Run(kManual, {path});
  EXPECT_GE(toolkit.clockReads, kLength / 4096);
  EXPECT_LE(toolkit.clockReads, kLength / 1000 + 2);
  ASSERT_GE(toolkit.titles.size(), 3u);
  EXPECT_EQ(toolkit.titles.size(), static_cast<std::size_t>(toolkit.clockReads)) << "each due reading hands one over";
  EXPECT_EQ(static_cast<std::size_t>(toolkit.takeCalls), toolkit.titles.size());
  EXPECT_EQ(toolkit.titles.front(), u"big.htm:0/4194304");
  EXPECT_EQ(toolkit.titles.back(), u"big.htm:4194304/4194304");
  // The offsets grow from title to title.
  std::int64_t previous = -1;
  for (const Text& title : toolkit.titles) {
    const std::int64_t offset = std::stoll(std::string(title.begin() + 8, title.end() - 8));
    EXPECT_GT(offset, previous) << std::string(title.begin(), title.end());
    previous = offset;
  }
}

// A clock that moves less than a millisecond between readings hands nothing over
// in between.
TEST_F(PassTest, ManualPassKeepsQuietWithinAMillisecond) {
  const Text path = File(u"big.htm", std::string(1 << 20, 'x'));
  toolkit.tick = std::chrono::microseconds(1);
  Run(kManual, {path});
  EXPECT_EQ(toolkit.titles, (std::vector<Text>{u"big.htm:0/1048576", u"big.htm:1048576/1048576"}));
}

TEST_F(PassTest, ManualPassOnAnEmptyFileShowsOneStep) {
  const Text path = File(u"empty.htm", "");
  Run(kManual, {path});
  EXPECT_EQ(toolkit.titles, std::vector<Text>{u"empty.htm:0/0"});
  EXPECT_EQ(ReadBytes(path), "");
}

TEST_F(PassTest, LibraryPassShowsEachPathAndKeepsTheWindowServed) {
  const Text first = File(u"one.htm", "1");
  const Text second = File(u"two.htm", std::string(3 << 20, 'x'));
  Run(kLibrary, {first, second});
  EXPECT_EQ(toolkit.titles, (std::vector<Text>{first, second}));
  EXPECT_GE(toolkit.takeCalls, 2 + 3) << "an event with each title, and between pieces of a big file";
}

TEST_F(PassTest, PathListedTwiceIsConvertedTwice) {
  // The second time, the first run's 8-bit output is read as UTF-8.
  const std::string twice[] = {"", "?"};  // manual drops the lone 0xE9; the platform marks it
  for (const Pass& pass : kPasses) {
    const Text path = File(u"twice.htm", "\xC3\xA9");
    Run(pass, {path, path});
    EXPECT_EQ(ReadBytes(path), twice[pass.run == RunLibraryPass]) << pass.name;
  }
}

TEST_F(PassTest, FilesThatCannotBeReadAreReportedAndTheRestConverted) {
  ASSERT_TRUE(MakeDirectory(dir.Join(u"folder.htm")));
  for (const Pass& pass : kPasses) {
    toolkit.boxes.clear();
    const Text missing = dir.Join(u"vanished.htm");
    const Text folder = dir.Join(u"folder.htm");
    const Text good = File(u"good.htm", "\xC3\xA9");
    Run(pass, {missing, folder, good});
    const std::vector<MessageBoxRecord> boxes = {{pass.boxTitle, pass.cantRead + missing},
                                                 {pass.boxTitle, pass.cantRead + folder}};
    EXPECT_EQ(toolkit.boxes, boxes) << pass.name;
    EXPECT_EQ(ReadBytes(good), "\xE9") << pass.name;
    EXPECT_EQ(QueryFileSize(missing), -1) << "nothing is created for a missing row";
  }
}

TEST_F(PassTest, FileThatCannotBeRecreatedKeepsItsContent) {
  for (const Pass& pass : kPasses) {
    toolkit.boxes.clear();
    const Text path = File(u"locked.htm", "caf\xC3\xA9");
    FileBlocker blocker(path, FileBlocker::Writing);
    if (!blocker.Engaged()) GTEST_SKIP() << "this file system can't block writing";
    Run(pass, {path});
    EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>({{pass.boxTitle, pass.cantWrite + path}})) << pass.name;
    EXPECT_EQ(ReadBytes(path), "caf\xC3\xA9") << pass.name;
  }
}

TEST_F(PassTest, FileLockedAgainstReadingIsReportedAndLeftAlone) {
  for (const Pass& pass : kPasses) {
    toolkit.boxes.clear();
    const Text path = File(u"in-use.htm", "caf\xC3\xA9");
    {
      FileBlocker blocker(path, FileBlocker::Reading);
      if (!blocker.Engaged()) GTEST_SKIP() << "no file locks that stop reading here";
      Run(pass, {path});
    }
    EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>({{pass.boxTitle, pass.cantRead + path}})) << pass.name;
    EXPECT_EQ(ReadBytes(path), "caf\xC3\xA9") << pass.name;
  }
}

// A 32-bit count of such sizes would be negative or wrapped: reading that many
// bytes and writing them back would cut the file.
TEST_F(PassTest, FilesOfTwoGiBOrMoreAreLeftUntouched) {
  const std::int64_t sizes[] = {(std::int64_t{4} << 30) + 10, (std::int64_t{2} << 30) + 1, std::int64_t{2} << 30};
  for (const Pass& pass : kPasses) {
    for (const std::int64_t size : sizes) {
      toolkit.boxes.clear();
      const Text path = dir.Join(u"huge.htm");
      ASSERT_TRUE(MakeSparseFile(path, size, "0123456789"));
      Run(pass, {path});
      EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>({{pass.boxTitle, pass.cantRead + path}})) << pass.name;
      EXPECT_EQ(QueryFileSize(path), size) << pass.name;
      ASSERT_TRUE(RemoveFile(path));
    }
  }
}

// The runner may hand over a small file system (a tmpfs of a few hundred KiB).
// Zero bytes are kept by the library pass, so a file that is mostly a hole needs
// far more room once written out than it took: the write fails, and the
// original, holes and all, must come back.
TEST_F(PassTest, WriteToAFullDiskIsReportedAndUndone) {
  const char* small = std::getenv("QUIMBLY_SMALL_FS");
  if (small == nullptr || *small == '\0') GTEST_SKIP() << "QUIMBLY_SMALL_FS names no small file system";
  const Text path = JoinPath(FromHostPath(small), u"holes.htm");
  const std::int64_t size = 16 << 20;
  ASSERT_TRUE(MakeSparseFile(path, size, "caf\xC3\xA9"));
  Run(kLibrary, {path});
  EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>({{u"file error", u"cant write\r\n" + path}}));
  const std::optional<std::string> back = ReadBytes(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->size(), static_cast<std::size_t>(size));
  EXPECT_EQ(back->substr(back->size() - 5), "caf\xC3\xA9");
  EXPECT_EQ(back->find_first_not_of('\0'), back->size() - 5);
  RemoveFile(path);
}

// A UTF-16 page dropped by mistake: every byte goes through the UTF-8 rules,
// nothing crashes, and the result is what those rules give.
TEST_F(PassTest, Utf16PageIsConvertedByTheUtf8Rules) {
  const std::string utf16(
      "\xFF\xFE"
      "a\0b\0",
      6);
  const struct {
    const Pass& pass;
    std::string bytes;
  } cases[] = {{kManual, "ab"}, {kLibrary, std::string("??a\0b\0", 6)}};
  for (const auto& c : cases) {
    const Text path = File(u"utf16.htm", utf16);
    Run(c.pass, {path});
    EXPECT_EQ(ReadBytes(path), c.bytes) << c.pass.name;
  }
}

TEST_F(PassTest, OddNamesAreConvertedInPlace) {
  // (No '"': Windows allows none in a name.)
  const Text names[] = {u"with space.htm", u"[it's] #1 100%.htm", u"\u4E2D\u6587.htm", u"\U0001F600 smile.htm",
                        u"caf\u00E9.html"};
  for (const Pass& pass : kPasses) {
    std::vector<Text> rows;
    for (const Text& name : names) rows.push_back(File(name.c_str(), "\xE2\x82\xAC"));
    Run(pass, rows);
    EXPECT_TRUE(toolkit.boxes.empty()) << pass.name;
    for (const Text& row : rows) EXPECT_EQ(ReadBytes(row), "\x80") << pass.name;
  }
}

// A hundred files listed a hundred times each: every row is taken in turn, and
// from the second time on a file's 8-bit output is read as UTF-8 again.
TEST_F(PassTest, TenThousandRowsInOnePass) {
  std::vector<Text> files;
  for (int i = 0; i < 100; ++i) files.push_back(File((u"p" + DecimalText(i) + u".htm").c_str(), "caf\xC3\xA9"));
  std::vector<Text> rows;
  for (int round = 0; round < 100; ++round) rows.insert(rows.end(), files.begin(), files.end());
  Run(kLibrary, rows);
  EXPECT_TRUE(toolkit.boxes.empty());
  EXPECT_EQ(toolkit.titles, rows);
  for (const Text& file : files) EXPECT_EQ(ReadBytes(file), "caf?");
}

}  // namespace
