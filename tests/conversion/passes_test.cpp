#include "conversion/passes.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "conversion/codepage.h"
#include "conversion/file_access.h"
#include "shell/fake_toolkit.h"
#include "support/scratch.h"

namespace {

struct Pass {
  const char* name;
  void (*run)(Toolkit&);
  Text boxTitle;
  Text cantRead;
  Text cantWrite;
};

const Pass kManual{"Manual", RunManualPass, u"Error", u"can't open \r\n", u"can't write \r\n"};
const Pass kLibrary{"Library", RunLibraryPass, u"file error", u"cant read\r\n", u"cant write\r\n"};
const Pass kPasses[] = {kManual, kLibrary};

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
    {"Emoji", "\xF0\x9F\x98\x80!", "?!", "??" "!"},
    {"Latin1Input", "caf\xE9", "caf", "caf?"},
    {"LatinThenLetters", "\xE9" "ab", "?", "?ab"},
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

TEST_F(PassTest, ManualPassShowsEveryStepInTheTitle) {
  const Text path = File(u"t.htm", "a\xC3\xA9");
  Run(kManual, {path});
  EXPECT_EQ(toolkit.titles, (std::vector<Text>{u"t.htm:0/3", u"t.htm:1/3", u"t.htm:3/3"}));
  EXPECT_EQ(toolkit.takeCalls, 3) << "one pending event taken per step";
}

TEST_F(PassTest, ManualPassOnAnEmptyFileShowsOneStep) {
  const Text path = File(u"empty.htm", "");
  Run(kManual, {path});
  EXPECT_EQ(toolkit.titles, std::vector<Text>{u"empty.htm:0/0"});
  EXPECT_EQ(ReadBytes(path), "");
}

TEST_F(PassTest, LibraryPassShowsEachPathAndTakesNoEvents) {
  const Text first = File(u"one.htm", "1");
  const Text second = File(u"two.htm", "2");
  Run(kLibrary, {first, second});
  EXPECT_EQ(toolkit.titles, (std::vector<Text>{first, second}));
  EXPECT_EQ(toolkit.takeCalls, 0);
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
    WriteBlocker blocker(path);
    if (!blocker.Engaged()) GTEST_SKIP() << "this file system can't block writing";
    Run(pass, {path});
    EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>({{pass.boxTitle, pass.cantWrite + path}})) << pass.name;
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
// far more room once written out than it took.
TEST_F(PassTest, WriteToAFullDiskIsReported) {
  const char* small = std::getenv("QUIMBLY_SMALL_FS");
  if (small == nullptr || *small == '\0') GTEST_SKIP() << "QUIMBLY_SMALL_FS names no small file system";
  const Text path = JoinPath(FromHostPath(small), u"holes.htm");
  ASSERT_TRUE(MakeSparseFile(path, 16 << 20, "end"));
  Run(kLibrary, {path});
  EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>({{u"file error", u"cant write\r\n" + path}}));
  RemoveFile(path);
}

}  // namespace
