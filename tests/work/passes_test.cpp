#include "passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <optional>
#include <tuple>

#include "ansi_conversion.h"
#include "file_access.h"
#include "pass_kinds.h"
#include "shell/fake_toolkit.h"
#include "support/ascii_text.h"
#include "support/scratch.h"
#include "work/folder_tools.h"

namespace {

class PassTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TextToAnsiBytes(u"\u20AC"), "\x80") << "the ANSI code page here is not Windows-1252";
  }
  // Runs `pass` over `rows` and checks that the list was left as it was.
  void Run(const Pass& pass, const std::vector<Text>& rows) {
    toolkit.rows = rows;
    pass.Run(passes, toolkit);
    EXPECT_EQ(toolkit.rows, rows) << "a pass never changes the list";
  }
  Text MakeFile(const char16_t* name, std::string_view bytes) {
    const Text path = dir.Join(name);
    EXPECT_TRUE(WriteBytes(path, bytes));
    return path;
  }
  ScratchDir dir;
  FakeToolkit toolkit;
  Passes passes{PlatformFileSystem()};
};

struct ConversionCase {
  const char* name;
  std::string bytes;
  std::string manual;   // what the byte-wise decoder's pass writes
  std::string library;  // what the platform decoder's pass writes
};

// In a file that is no web page. Those with broken bytes hold a well-formed
// accent for each, or they would be no UTF-8 text and left as they are.
const ConversionCase kConversions[] = {
    {"Markup", "<p>caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D</p>\r\n", "<p>caf\xE9 \x80 \x93q\x94</p>\r\n",
     "<p>caf\xE9 \x80 \x93q\x94</p>\r\n"},
    {"Empty", "", "", ""},
    {"ZeroByteInTheMiddle",
     std::string("\xC3\xA9"
                 "a\0b",
                 5),
     "\xE9"
     "ab",
     std::string("\xE9"
                 "a\0b",
                 4)},
    {"ByteOrderMark", "\xEF\xBB\xBFx", "?x", "?x"},
    {"Emoji", "\xF0\x9F\x98\x80!", "?!",
     "??"
     "!"},
    {"Latin1Input", "\xC3\xA9 caf\xE9", "\xE9 caf", "\xE9 caf?"},
    {"LatinThenLetters",
     "\xC3\xA9 \xE9"
     "ab",
     "\xE9 ?", "\xE9 ?ab"},
    {"UnmappedCjk", "\xE4\xB8\xAD", "?", "?"},
};

class PassConversion : public PassTest, public testing::WithParamInterface<ConversionCase> {};

TEST_P(PassConversion, RewritesTheFileInTheAnsiCodePage) {
  const ConversionCase& c = GetParam();
  for (const Pass& pass : kPasses) {
    const Text path = MakeFile(u"notes.txt", c.bytes);
    Run(pass, {path});
    EXPECT_EQ(ReadBytes(path), pass.Manual() ? c.manual : c.library) << pass.name;
    EXPECT_TRUE(toolkit.boxes.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Passes, PassConversion, testing::ValuesIn(kConversions),
                         [](const auto& info) { return std::string(info.param.name); });

// The titles the manual pass shows for one file, each handed over with one
// pending event, where the clock moves by `tick` at every reading.
struct TitleCase {
  const char* name;
  const char16_t* file;
  std::string bytes;
  std::chrono::steady_clock::duration tick;
  std::vector<Text> titles;
  std::string converted;
};

const TitleCase kTitleCases[] = {
    // With the clock standing still, only a file's first and last steps are handed over.
    {"FirstAndLastStepWithTheClockStill", u"t.htm", "a\xC3\xA9", {}, {u"t.htm:0/3", u"t.htm:3/3"}, "a\xE9"},
    // A clock that moves less than a millisecond between readings hands nothing over in between.
    {"NothingWithinAMillisecond",
     u"big.htm",
     std::string(1 << 20, 'x'),
     std::chrono::microseconds(1),
     {u"big.htm:0/1048576", u"big.htm:1048576/1048576"},
     std::string(1 << 20, 'x')},
    {"OneStepForAnEmptyFile", u"empty.htm", "", {}, {u"empty.htm:0/0"}, ""},
};

class ManualPassTitles : public PassTest, public testing::WithParamInterface<TitleCase> {};

TEST_P(ManualPassTitles, ShowTheStepsDue) {
  const TitleCase& c = GetParam();
  const Text path = MakeFile(c.file, c.bytes);
  toolkit.tick = c.tick;
  Run(kManual, {path});
  EXPECT_EQ(toolkit.titles, c.titles);
  EXPECT_EQ(static_cast<std::size_t>(toolkit.takeCalls), c.titles.size()) << "one pending event with each title";
  EXPECT_EQ(ReadBytes(path), c.converted);
}

INSTANTIATE_TEST_SUITE_P(Passes, ManualPassTitles, testing::ValuesIn(kTitleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A big page whose steps take a microsecond each: the title and an event go to
// the toolkit about once a millisecond, the clock being read only every few
// thousand steps, and each title shows the offset of its step.
TEST_F(PassTest, ManualPassHandsOverProgressAboutOnceAMillisecond) {
  constexpr int kLength = 4 << 20;
  const Text path = MakeFile(u"big.htm", std::string(kLength, 'x'));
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

TEST_F(PassTest, LibraryPassShowsEachPathAndKeepsTheWindowServed) {
  const Text first = MakeFile(u"one.htm", "1");
  const Text second = MakeFile(u"two.htm", std::string(3 << 20, 'x'));
  Run(kLibrary, {first, second});
  EXPECT_EQ(toolkit.titles, (std::vector<Text>{first, second}));
  EXPECT_GE(toolkit.takeCalls, 2 + 3) << "an event with each title, and between pieces of a big file";
}

// A page to cut into pieces: a declaration of UTF-8 up front, and after the
// first piece sequences of every length, whole, cut short, out of range, and
// halves of a surrogate pair, with ASCII runs of every length around them.
std::string PageOfEverySequence() {
  std::string page = "<html><head><meta charset=\"utf-8\"><title>\xC3\xA9t\xC3\xA9</title></head>";
  page += std::string(2048, 'x');
  const std::string sequences[] = {"\xC3\xA9",
                                   "\xE2\x82\xAC",
                                   "\xF0\x9F\x98\x80",
                                   "\xED\xA0\xBD\xED\xB8\x80",
                                   "\xE2\x82",
                                   "\x80",
                                   "\xF4\x90\x80\x80",
                                   "\xC3\xE2\x82\xAC",
                                   "\xF0\x9F\x98",
                                   "\xC0\xAF",
                                   "\xFF",
                                   std::string(40, 'y')};
  // Each followed by an accent and an arrow, a reference in the page: the
  // broken sequences are fewer than the well-formed ones, as in UTF-8 text.
  for (int i = 0; i < 3000; ++i) {
    page += std::string(static_cast<std::size_t>(i % 6), 'a') + sequences[i % 12] + "\xC3\xA9\xE2\x86\x92";
  }
  return page;
}

// A page rewritten beside itself is read, converted and written a piece at a
// time: whatever size the pieces have, and so wherever they cut a sequence,
// the new page and the manual pass's title offsets are those of the whole page
// written in place (it has a second link) from one read.
TEST_F(PassTest, PiecesOfEverySizeConvertAsTheWholePage) {
  const std::string bytes = PageOfEverySequence();
  toolkit.tick = std::chrono::milliseconds(1);  // every reading of the clock hands a title over
  for (const Pass& pass : kPasses) {
    const Text folder = dir.Join(TextFromLatin1(pass.name));  // the page's name goes into the title
    ASSERT_TRUE(MakeDirectory(folder));
    const Text whole = JoinPath(folder, u"page.htm");
    ASSERT_TRUE(WriteBytes(whole, bytes) && MakeHardLink(whole, JoinPath(folder, u"link.htm")));
    toolkit.titles.clear();
    Run(pass, {whole});
    const std::vector<Text> wholeTitles = toolkit.titles;
    ASSERT_GT(wholeTitles.size(), pass.Manual() ? 5u : 0u);
    const std::optional<std::string> converted = ReadBytes(whole);
    ASSERT_TRUE(converted);
    ASSERT_NE(converted->find("charset=\"windows-1252\""), std::string::npos) << pass.name;
    for (const std::int32_t pieceBytes : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 64, 1000, 1 << 20}) {
      const Text path = MakeFile(u"page.htm", bytes);
      toolkit.titles.clear();
      toolkit.rows = {path};
      pass.RunInPieces(passes, toolkit, pieceBytes);
      EXPECT_EQ(ReadBytes(path), converted) << pass.name << " in pieces of " << pieceBytes;
      EXPECT_EQ(toolkit.titles, (pass.Manual() ? wholeTitles : std::vector<Text>{path}))
          << pass.name << " in pieces of " << pieceBytes;
      EXPECT_TRUE(toolkit.boxes.empty());
    }
  }
}

const std::string kCafe = "caf\xC3\xA9 cr\xC3\xA8me";
const std::string kCafeAnsi = "caf\xE9 cr\xE8me";

// However a pass reaches a file a second time, it is converted once: converted
// again, its 8-bit content would be read as UTF-8 ("caf?r?").
TEST_F(PassTest, FileReachedTwiceInOnePassIsConvertedOnce) {
  const struct {
    const char* name;
    // Another row for the file `first` in `folder`; empty where such a link can't be made.
    Text (*second)(const Text& folder, const Text& first);
  } cases[] = {
      {"SamePathTwice", [](const Text&, const Text& first) { return first; }},
      {"SpeltAnotherWay",
       [](const Text& folder, const Text&) { return folder + kSeparator + kSeparator + u"page.htm"; }},
      {"HardLink",
       [](const Text& folder, const Text& first) {
         const Text link = JoinPath(folder, u"link.htm");
         return MakeHardLink(first, link) ? link : Text();
       }},
      {"SymbolicLink",
       [](const Text& folder, const Text& first) {
         const Text link = JoinPath(folder, u"symlink.htm");
         return MakeSymbolicLink(first, link) ? link : Text();
       }},
  };
  for (const Pass& pass : kPasses) {
    for (const auto& c : cases) {
      const Text folder = dir.Join(TextFromLatin1(pass.name) + TextFromLatin1(c.name));
      ASSERT_TRUE(MakeDirectory(folder));
      const Text first = JoinPath(folder, u"page.htm");
      ASSERT_TRUE(WriteBytes(first, kCafe));
      const Text second = c.second(folder, first);
      if (second.empty()) {
        std::cout << "(" << c.name << ": no such link here)\n";
        continue;
      }
      toolkit.boxes.clear();
      Run(pass, {first, second, first});
      EXPECT_TRUE(toolkit.boxes.empty()) << pass.name << ' ' << c.name;
      EXPECT_EQ(ReadBytes(first), kCafeAnsi) << pass.name << ' ' << c.name;
      EXPECT_EQ(ReadBytes(second), kCafeAnsi) << pass.name << ' ' << c.name;
    }
  }
}

// Makes `change` and, where it was made, makes it again until the file shows it:
// a file system whose clock ticks coarsely gives two changes within one tick the
// same change time. False when the change was refused.
bool ChangeSoThatItShows(const Text& path, const std::function<bool()>& change) {
  const std::optional<std::int64_t> before = ChangeTime(path);
  const std::optional<std::uint64_t> number = FileNumber(path);
  for (;;) {
    if (!change()) return false;
    if (ChangeTime(path) != before || FileNumber(path) != number) return true;
  }
}

// Rewrites the page in place with `bytes` and puts its modification time back
// as it was, as `cp -p` or `rsync --inplace -t` do.
bool OverwriteKeepingTheTime(const Text& page, std::string_view bytes) {
  const std::optional<std::int64_t> time = ModificationTime(page);
  return time && WriteBytes(page, bytes) && SetModificationTime(page, *time);
}

// Go pressed again is a new pass. It passes over, without a word, a file it
// wrote that is unchanged since and not UTF-8, whichever box is ticked, and so
// any file that holds no UTF-8 text, however it was changed since; one that is
// still well-formed, or holds UTF-8 again, it converts again.
TEST_F(PassTest, SecondPressPassesOverItsOwnUntouchedOutput) {
  const std::string kTwiceEncoded = "caf\xC3\x83\xC2\xA9";  // "café" encoded once too often
  const struct {
    const char* name;
    std::string original;
    bool (*change)(const Text& page, const Text& folder);  // none: left alone between the presses
    bool otherBox = false;                                 // the second press with the other box
    std::string manual, library;                           // after the second press
  } cases[] = {
      {"Untouched", kCafe, nullptr, false, kCafeAnsi, kCafeAnsi},
      {"UntouchedOtherBox", kCafe, nullptr, true, kCafeAnsi, kCafeAnsi},
      // Our output that reads as UTF-8 more than not: only the memory of it keeps it from being decoded.
      {"UntouchedReadingAsUtf8", "\xC3\x83\xC2\xA9\xC3\x83\xC2\xA9 \xC3\xA9", nullptr, false, "\xC3\xA9\xC3\xA9 \xE9",
       "\xC3\xA9\xC3\xA9 \xE9"},
      {"StillWellFormed", kTwiceEncoded, nullptr, false, "caf\xE9", "caf\xE9"},
      {"Appended", kCafe, [](const Text& page, const Text&) { return AppendBytes(page, "!"); }, false, kCafeAnsi + "!",
       kCafeAnsi + "!"},
      {"SameSizeAndTimeAfterAnEdit", kCafe,
       [](const Text& page, const Text&) { return OverwriteKeepingTheTime(page, "CAF\xC9 CR\xC8ME"); }, false,
       "CAF\xC9 CR\xC8ME", "CAF\xC9 CR\xC8ME"},
      {"CopyPutBackWithItsTime", kCafe,
       [](const Text& page, const Text&) { return OverwriteKeepingTheTime(page, kCafeAnsi); }, false, kCafeAnsi,
       kCafeAnsi},
      {"ReplacedByAnEqualFile", kCafe,
       [](const Text& page, const Text& folder) {
         const Text copy = JoinPath(folder, u"copy.tmp");
         return WriteBytes(copy, kCafeAnsi) && MoveFileOver(copy, page);
       },
       false, kCafeAnsi, kCafeAnsi},
      // More UTF-8 added than the page holds 8-bit letters: UTF-8 with a few
      // broken bytes, which each decoder reads by its rules.
      {"AppendedInUtf8", kCafe,
       [](const Text& page, const Text&) { return AppendBytes(page, " \xC3\xA0 \xC3\xA0 \xC3\xA0"); }, false,
       "caf&#38947;r&#35685; \xE0 \xE0 \xE0", "caf&#65533; cr&#65533;me \xE0 \xE0 \xE0"},
  };
  for (const Pass& pass : kPasses) {
    for (const auto& c : cases) {
      const std::string what = std::string(pass.name) + ' ' + c.name;
      const Text folder = dir.Join(TextFromLatin1(pass.name) + TextFromLatin1(c.name));
      ASSERT_TRUE(MakeDirectory(folder));
      const Text page = JoinPath(folder, u"page.htm");
      ASSERT_TRUE(WriteBytes(page, c.original));
      toolkit.boxes.clear();
      Run(pass, {page});
      if (c.change) {
        ASSERT_TRUE(ChangeSoThatItShows(page, [&] { return c.change(page, folder); })) << what;
      }
      const Pass& second = c.otherBox ? kPasses[pass.Manual()] : pass;
      Run(second, {page});
      EXPECT_TRUE(toolkit.boxes.empty()) << what;
      EXPECT_EQ(ReadBytes(page), second.Manual() ? c.manual : c.library) << what;
    }
  }
}

// A page another program keeps the pass from, for writing or for reading: it
// is reported with the message for what failed and keeps its content.
struct BlockedCase {
  const char* name;
  FileBlocker::What what;
  Text Pass::*message;
  const char* unable;  // why the test can't run where the platform can't block so
};

const BlockedCase kBlockedCases[] = {
    {"AgainstWriting", FileBlocker::Writing, &Pass::unwritable, "this file system can't block writing"},
    {"AgainstReading", FileBlocker::Reading, &Pass::unreadable, "no file locks that stop reading here"},
};

class BlockedPage : public PassTest, public testing::WithParamInterface<BlockedCase> {};

TEST_P(BlockedPage, IsReportedAndKeepsItsContent) {
  const BlockedCase& c = GetParam();
  for (const Pass& pass : kPasses) {
    toolkit.boxes.clear();
    const Text path = MakeFile(u"blocked.htm", "caf\xC3\xA9");
    {
      FileBlocker blocker(path, c.what);
      if (!blocker.Engaged()) GTEST_SKIP() << c.unable;
      Run(pass, {path});
    }
    EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>({{pass.boxTitle, pass.*c.message + path}})) << pass.name;
    EXPECT_EQ(ReadBytes(path), "caf\xC3\xA9") << pass.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Passes, BlockedPage, testing::ValuesIn(kBlockedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The toolkit the manual pass calls at every step of its decoding: at the first
// step, `meanwhile` changes the file as another program would.
class MeddlingToolkit : public FakeToolkit {
 public:
  std::function<void()> meanwhile;
  EventKind TakeEvent() override {
    if (meanwhile) std::exchange(meanwhile, nullptr)();
    return FakeToolkit::TakeEvent();
  }
};

// A change made while the pass holds the old content survives it: the pass says
// it can't write and leaves the file as the other program made it. Where the
// platform stops others writing while the pass holds the file (Windows), the
// change is refused instead and the file converted. Both ways of rewriting are
// tried: through a new file, and in place (a file with a second link).
TEST_F(PassTest, FileChangedWhileItsTextIsDecodedIsLeftAsChanged) {
  const bool symbolicLinks = MakeSymbolicLink(dir.Join(u"probe"), dir.Join(u"probe-link"));
  const struct {
    const char* name;
    bool (*change)(const Text& page, const Text& folder);  // false when the change was refused
    bool needsSymbolicLinks = false;
  } cases[] = {
      {"Appended", [](const Text& page, const Text&) { return AppendBytes(page, "<p>new</p>"); }},
      {"SavedByAnEditor",
       [](const Text& page, const Text& folder) {
         const Text saved = JoinPath(folder, u"saved.tmp");
         return WriteBytes(saved, "edited") && MoveFileOver(saved, page);
       }},
      {"LinkSwappedIn",
       [](const Text& page, const Text& folder) {
         const Text other = JoinPath(folder, u"other.txt");
         return WriteBytes(other, "other \xC3\xA9") && RemoveFile(page) && MakeSymbolicLink(other, page);
       },
       true},
      // Same size, with the modification time put back (cp -p, rsync --inplace -t)
      // or moved on: only the other time stamps tell.
      {"SameSizeTimePutBack",
       [](const Text& page, const Text&) {
         return ChangeSoThatItShows(page, [&] { return OverwriteKeepingTheTime(page, "CAF\xC3\x89 CR\xC3\x88ME"); });
       }},
      {"SameSizeTimeMoved",
       [](const Text& page, const Text&) {
         const std::optional<std::int64_t> time = ModificationTime(page);
         return time && WriteBytes(page, "CAF\xC3\x89 CR\xC3\x88ME") && SetModificationTime(page, *time - 1000000);
       }},
  };
  for (const bool inPlace : {false, true}) {
    for (const auto& c : cases) {
      if (c.needsSymbolicLinks && !symbolicLinks) continue;
      const Text folder = dir.Join(TextFromLatin1(c.name) + (inPlace ? u"InPlace" : u""));
      ASSERT_TRUE(MakeDirectory(folder));
      const Text page = JoinPath(folder, u"page.htm");
      ASSERT_TRUE(WriteBytes(page, kCafe));
      const Text secondLink = JoinPath(folder, u"second-link.txt");
      if (inPlace) {
        ASSERT_TRUE(MakeHardLink(page, secondLink));
      }
      MeddlingToolkit meddling;
      bool changed = false;
      std::optional<std::string> after, linkAfter;  // as the other program left them
      meddling.meanwhile = [&] {
        changed = c.change(page, folder);
        after = ReadBytes(page);
        linkAfter = ReadBytes(secondLink);
      };
      meddling.rows = {page};
      passes.RunManual(meddling);
      const std::string what = std::string(c.name) + (inPlace ? " in place" : "");
      if (changed) {
        EXPECT_EQ(meddling.boxes, std::vector<MessageBoxRecord>({{kManual.boxTitle, kManual.unwritable + page}}))
            << what;
        EXPECT_EQ(ReadBytes(page), after) << what;
      } else {
        EXPECT_TRUE(meddling.boxes.empty()) << what;
        EXPECT_EQ(ReadBytes(page), kCafeAnsi) << what;
      }
      if (inPlace) {
        EXPECT_EQ(ReadBytes(secondLink), changed ? linkAfter : kCafeAnsi) << what;
      }
    }
  }
}

// Where a new file can take the page's place, the new content goes into one
// beside it and is then moved over it: a different file afterwards, with the
// old one's permissions, and nothing left beside it.
TEST_F(PassTest, RewriteReplacesThePageWithANewFileThatKeepsItsPermissions) {
  for (const Pass& pass : kPasses) {
    const Text page = MakeFile(u"page.htm", kCafe);
    SetPermissionBits(page, 0640);
    const std::optional<std::uint64_t> before = FileNumber(page);
    Run(pass, {page});
    EXPECT_TRUE(toolkit.boxes.empty()) << pass.name;
    EXPECT_EQ(ReadBytes(page), kCafeAnsi) << pass.name;
    EXPECT_NE(FileNumber(page), before) << pass.name;
    EXPECT_EQ(PermissionBits(page), PermissionBits(page).has_value() ? std::optional<unsigned>(0640) : std::nullopt);
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<Text>{u"page.htm"}) << pass.name;
  }
}

// An access list as Linux keeps it in system.posix_acl_access (or _default): a
// version, then (tag, permissions, id) entries, little-endian.
std::string AccessList(std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries) {
  std::string bytes;
  const auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i));
  };
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) put(tag, 2), put(permissions, 2), put(id, 4);
  return bytes;
}
constexpr std::uint32_t kAnyone = 0xFFFFFFFF;
// The owner, uid 2002, the group, the mask, others.
const std::string kListForUser2002 =
    AccessList({{0x01, 6, kAnyone}, {0x02, 6, 2002}, {0x04, 4, kAnyone}, {0x10, 6, kAnyone}, {0x20, 0, kAnyone}});

// Everything the file system keeps about a page apart from its content and
// times comes back as it was, on a new file that took the page's place (so a
// page with a single link keeps the safe way of rewriting); a kind that can't
// be made here (by this user, on this platform) is passed over.
TEST_F(PassTest, RewriteKeepsEverythingTheFileSystemKeeps) {
  const struct {
    const char* name;
    bool (*arrange)(const Text& folder, const Text& page);
  } kinds[] = {
      {"Private", [](const Text&, const Text& page) { return SetPermissionBits(page, 0600); }},
      {"GroupReadable", [](const Text&, const Text& page) { return SetPermissionBits(page, 0640); }},
      {"SetUserAndGroupId", [](const Text&, const Text& page) { return SetPermissionBits(page, 06755); }},
      {"AnotherOwner", [](const Text&, const Text& page) { return GiveToOwner(page, 2001, 2001); }},
      {"AccessList",
       [](const Text&, const Text& page) {
         return SetExtendedAttribute(page, "system.posix_acl_access", kListForUser2002);
       }},
      // A new file in the folder would get uid 2002's entry from it.
      {"FolderWithADefaultAccessList",
       [](const Text& folder, const Text& page) {
         return SetPermissionBits(page, 0640) &&
                SetExtendedAttribute(folder, "system.posix_acl_default", kListForUser2002);
       }},
      {"ExtendedAttribute",
       [](const Text&, const Text& page) { return SetExtendedAttribute(page, "user.note", "keep me"); }},
      {"NoDumpFlag", [](const Text&, const Text& page) { return SetNoDumpFlag(page); }},
      {"HiddenAndSystem", [](const Text&, const Text& page) { return SetHiddenAndSystem(page); }},
  };
  for (const Pass& pass : kPasses) {
    for (const auto& kind : kinds) {
      const Text folder = dir.Join(TextFromLatin1(pass.name) + TextFromLatin1(kind.name));
      ASSERT_TRUE(MakeDirectory(folder));
      const Text page = JoinPath(folder, u"page.htm");
      ASSERT_TRUE(WriteBytes(page, kCafe));
      if (!kind.arrange(folder, page)) {
        std::cout << "(" << kind.name << ": can't be made here)\n";
        continue;
      }
      const std::optional<std::string> before = FileKeepings(page);
      ASSERT_TRUE(before.has_value());
      const std::optional<std::uint64_t> number = FileNumber(page);
      toolkit.boxes.clear();
      Run(pass, {page});
      const std::string what = std::string(pass.name) + ' ' + kind.name;
      EXPECT_TRUE(toolkit.boxes.empty()) << what;
      EXPECT_EQ(ReadBytes(page), kCafeAnsi) << what;
      EXPECT_EQ(FileKeepings(page), before) << what;
      EXPECT_NE(FileNumber(page), number) << what << ": written in place, not replaced";
      EXPECT_EQ(FolderNames(folder), std::vector<Text>{u"page.htm"}) << what;
    }
  }
}

// Another program holds the page open and goes on writing it: replaced by a
// new file, what it wrote later would go into the old one, lost. The page is
// left to it, with a message (Linux: can't write; Windows refuses our open
// while another program may write: can't read), and keeps everything it wrote.
TEST_F(PassTest, PageHeldOpenByAWriterIsLeftToIt) {
  for (const Pass& pass : kPasses) {
    const Text page = MakeFile(u"log.htm", kCafe);
    HeldOpen writer(page, HeldOpen::Writing);
    ASSERT_TRUE(writer.Engaged());
    toolkit.boxes.clear();
    Run(pass, {page});
    ASSERT_TRUE(writer.Append("<p>later</p>"));
    ASSERT_EQ(toolkit.boxes.size(), 1u) << pass.name;
    EXPECT_TRUE(toolkit.boxes[0] == (MessageBoxRecord{pass.boxTitle, pass.unwritable + page}) ||
                toolkit.boxes[0] == (MessageBoxRecord{pass.boxTitle, pass.unreadable + page}))
        << pass.name;
    EXPECT_EQ(ReadBytes(page), kCafe + "<p>later</p>") << pass.name;
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<Text>{u"log.htm"}) << pass.name;
  }
}

// A program that only reads the page, holding it open, keeps nothing from it:
// the page is converted (Windows replaces no file another program has open,
// and writes it in place).
TEST_F(PassTest, PageHeldOpenByAReaderIsConverted) {
  for (const Pass& pass : kPasses) {
    const Text page = MakeFile(u"read.htm", kCafe);
    HeldOpen reader(page, HeldOpen::Reading);
    ASSERT_TRUE(reader.Engaged());
    toolkit.boxes.clear();
    Run(pass, {page});
    EXPECT_TRUE(toolkit.boxes.empty()) << pass.name;
    EXPECT_EQ(ReadBytes(page), kCafeAnsi) << pass.name;
  }
}

// A symbolic link stays a link; the page it leads to is what is rewritten, and
// the new file goes beside that page, not beside the link.
TEST_F(PassTest, SymbolicLinkStaysALinkAndItsTargetIsRewritten) {
  ASSERT_TRUE(MakeDirectory(dir.Join(u"real")));
  ASSERT_TRUE(MakeDirectory(dir.Join(u"links")));
  const Text target = JoinPath(dir.Join(u"real"), u"page.htm");
  const Text link = JoinPath(dir.Join(u"links"), u"page.htm");
  ASSERT_TRUE(WriteBytes(target, kCafe));
  if (!MakeSymbolicLink(target, link)) GTEST_SKIP() << "no symbolic links here";
  for (const Pass& pass : kPasses) {
    ASSERT_TRUE(WriteBytes(target, kCafe));
    Run(pass, {link});
    EXPECT_TRUE(toolkit.boxes.empty()) << pass.name;
    EXPECT_TRUE(IsSymbolicLink(link)) << pass.name;
    EXPECT_EQ(ReadBytes(target), kCafeAnsi) << pass.name;
    EXPECT_EQ(FolderNames(dir.Join(u"links")), std::vector<Text>{u"page.htm"}) << pass.name;
    EXPECT_EQ(FolderNames(dir.Join(u"real")), std::vector<Text>{u"page.htm"}) << pass.name;
  }
}

// The work folder as the program makes it, in `folder`.
Text MakeWorkFolder(const Text& folder) {
  const Text work = JoinPath(folder, u".quimbly");
  EXPECT_TRUE(PlatformFileSystem().MakePrivateFolder(work));
  return work;
}

// The work folder's name in `folder` taken by a file: the names go beside the page.
bool WorkFolderNameTaken(const Text& folder) { return WriteBytes(JoinPath(folder, u".quimbly"), "theirs"); }

// A copy in `folder` of a page that holds other bytes now.
bool WithACopy(const Text& folder) { return WriteBytes(JoinPath(folder, u".page.htm.quimbly-orig"), "copy"); }

// Where a new file would not do (a second link, a folder that takes no new
// file, a temporary name beside the page taken by something not ours where
// the work folder can't be used: a file of its name), the page is rewritten in
// place: the same file afterwards, converted, keeping all it kept, and nothing
// new left beside it.
TEST_F(PassTest, PageThatANewFileCannotReplaceIsRewrittenInPlace) {
  const struct {
    const char* name;
    bool (*arrange)(const Text& folder, const Text& page);  // false when it can't be arranged here
  } cases[] = {
      {"SecondLink",
       [](const Text& folder, const Text& page) { return MakeHardLink(page, JoinPath(folder, u"b.txt")); }},
      {"ReadOnlyFolder",
       [](const Text& folder, const Text&) { return PermissionsApply() && SetPermissionBits(folder, 0555); }},
      {"TemporaryNameTakenByAFolder",
       [](const Text& folder, const Text&) {
         return WorkFolderNameTaken(folder) && MakeDirectory(JoinPath(folder, u".page.htm.quimbly-tmp"));
       }},
      {"TemporaryNameTakenByALink",
       [](const Text& folder, const Text&) {
         const Text victim = JoinPath(folder, u"victim.txt");
         return WorkFolderNameTaken(folder) && WriteBytes(victim, "victim") &&
                MakeSymbolicLink(victim, JoinPath(folder, u".page.htm.quimbly-tmp"));
       }},
      {"TemporaryNameTakenByAnotherUsersFile",
       [](const Text& folder, const Text&) {
         const Text theirs = JoinPath(folder, u".page.htm.quimbly-tmp");
         return WorkFolderNameTaken(folder) && WriteBytes(theirs, "theirs") && GiveToOwner(theirs, 2001, 2001);
       }},
      {"TemporaryNameTakenByAFileWithTwoLinks",
       [](const Text& folder, const Text&) {
         const Text other = JoinPath(folder, u"other.txt");
         return WorkFolderNameTaken(folder) && WriteBytes(other, "other") &&
                MakeHardLink(other, JoinPath(folder, u".page.htm.quimbly-tmp"));
       }},
  };
  for (const Pass& pass : kPasses) {
    for (const auto& c : cases) {
      const Text folder = dir.Join(TextFromLatin1(pass.name) + TextFromLatin1(c.name));
      ASSERT_TRUE(MakeDirectory(folder));
      const Text page = JoinPath(folder, u"page.htm");
      ASSERT_TRUE(WriteBytes(page, kCafe));
      if (!c.arrange(folder, page)) {
        std::cout << "(" << c.name << ": can't be arranged here; permission bits don't stop root)\n";
        continue;
      }
      const std::optional<std::uint64_t> before = FileNumber(page);
      const std::optional<std::string> keepings = FileKeepings(page);
      const std::vector<Text> names = FolderNames(folder);
      toolkit.boxes.clear();
      Run(pass, {page});
      SetPermissionBits(folder, 0755);
      EXPECT_TRUE(toolkit.boxes.empty()) << pass.name << ' ' << c.name;
      EXPECT_EQ(ReadBytes(page), kCafeAnsi) << pass.name << ' ' << c.name;
      EXPECT_EQ(FileNumber(page), before) << pass.name << ' ' << c.name;
      EXPECT_EQ(FileKeepings(page), keepings) << pass.name << ' ' << c.name;
      EXPECT_EQ(FolderNames(folder), names) << pass.name << ' ' << c.name;
    }
  }
  const Text folder = dir.Join(u"LibraryTemporaryNameTakenByALink");
  if (MakeSymbolicLink(dir.Join(u"probe"), dir.Join(u"probe-link"))) {  // where such links can be made
    EXPECT_TRUE(IsSymbolicLink(JoinPath(folder, u".page.htm.quimbly-tmp"))) << "what is not ours stays";
    EXPECT_EQ(ReadBytes(JoinPath(folder, u"victim.txt")), "victim") << "a link there is never followed";
  }
  EXPECT_EQ(ReadBytes(JoinPath(dir.Join(u"LibraryTemporaryNameTakenByAFileWithTwoLinks"), u"other.txt")), "other");
  const Text theirs = JoinPath(dir.Join(u"LibraryTemporaryNameTakenByAnotherUsersFile"), u".page.htm.quimbly-tmp");
  const Text probe = dir.Join(u"probe-owner");
  if (WriteBytes(probe, "") && GiveToOwner(probe, 2001, 2001)) {  // where files can be given away (root)
    EXPECT_EQ(ReadBytes(theirs), "theirs") << "another user's file is never removed";
  }
}

// The new file's name in the work folder taken by something not ours: it is
// left as it is, never followed, and the new file goes beside the page, which
// is replaced as usual.
TEST_F(PassTest, TemporaryNameTakenInTheWorkFolderSendsTheNewFileBesideThePage) {
  const struct {
    const char* name;
    bool (*arrange)(const Text& temporary, const Text& victim);  // false when it can't be arranged here
  } cases[] = {
      {"Folder", [](const Text& temporary, const Text&) { return MakeDirectory(temporary); }},
      {"Link", [](const Text& temporary, const Text& victim) { return MakeSymbolicLink(victim, temporary); }},
      {"AnotherUsersFile",
       [](const Text& temporary, const Text&) {
         return WriteBytes(temporary, "theirs") && GiveToOwner(temporary, 2001, 2001);
       }},
      {"FileWithTwoLinks", [](const Text& temporary, const Text& victim) { return MakeHardLink(victim, temporary); }},
  };
  for (const Pass& pass : kPasses) {
    for (const auto& c : cases) {
      const Text folder = dir.Join(TextFromLatin1(pass.name) + TextFromLatin1(c.name));
      ASSERT_TRUE(MakeDirectory(folder));
      const Text page = JoinPath(folder, u"page.htm"), victim = JoinPath(folder, u"victim.txt");
      ASSERT_TRUE(WriteBytes(page, kCafe) && WriteBytes(victim, "victim"));
      const Text temporary = JoinPath(MakeWorkFolder(folder), u".page.htm.quimbly-tmp");
      if (!c.arrange(temporary, victim)) {
        std::cout << "(" << c.name << ": can't be arranged here)\n";
        continue;
      }
      const std::vector<Text> names = FolderNames(folder);
      const std::optional<std::uint64_t> before = FileNumber(page);
      toolkit.boxes.clear();
      Run(pass, {page});
      const std::string what = std::string(pass.name) + ' ' + c.name;
      EXPECT_TRUE(toolkit.boxes.empty()) << what;
      EXPECT_EQ(ReadBytes(page), kCafeAnsi) << what;
      EXPECT_NE(FileNumber(page), before) << what << ": written in place";
      EXPECT_EQ(FolderNames(folder), names) << what;
      EXPECT_EQ(FolderNames(JoinPath(folder, u".quimbly")), std::vector<Text>{u".page.htm.quimbly-tmp"}) << what;
      EXPECT_EQ(ReadBytes(victim), "victim") << what;
    }
  }
}

// A temporary file of ours left by a rewrite cut short (a regular file with one
// link, of the user running the program), in the work folder or beside the
// page, is cleared away, and the page is replaced as usual with nothing left
// beside it.
TEST_F(PassTest, LeftoverTemporaryOfOursIsRemoved) {
  for (const Pass& pass : kPasses) {
    for (const bool inWorkFolder : {false, true}) {
      const Text folder = dir.Join(TextFromLatin1(pass.name) + (inWorkFolder ? u" work folder" : u" beside"));
      ASSERT_TRUE(MakeDirectory(folder));
      const Text page = JoinPath(folder, u"page.htm");
      ASSERT_TRUE(WriteBytes(page, kCafe));
      ASSERT_TRUE(
          WriteBytes(JoinPath(inWorkFolder ? MakeWorkFolder(folder) : folder, u".page.htm.quimbly-tmp"), "crash"));
      const std::optional<std::uint64_t> before = FileNumber(page);
      Run(pass, {page});
      EXPECT_TRUE(toolkit.boxes.empty()) << pass.name;
      EXPECT_EQ(ReadBytes(page), kCafeAnsi) << pass.name;
      EXPECT_NE(FileNumber(page), before) << pass.name << ": replaced, not written in place";
      EXPECT_EQ(FolderNames(folder), std::vector<Text>{u"page.htm"}) << pass.name;
    }
  }
}

// A work folder's name taken by what is not the user's own folder, nobody
// else's, is never used nor looked into: a file of that name, a folder others
// may open (as a folder made with nothing of its own, on either platform), a
// link to a private folder of ours, another user's folder. Each holds a copy
// whose page holds other bytes, which would keep the page from being written
// were it taken for the work folder: the page is converted, and what has the
// name is left as it was. A folder the program made, holding such a copy, is
// the work folder of a rewrite cut short: the page is left alone.
TEST_F(PassTest, WorkFolderNotOursIsNeverUsed) {
  const struct {
    const char* name;
    bool (*arrange)(const Text& work, const Text& elsewhere);  // false when it can't be arranged here
    bool used;
  } cases[] = {
      {"AFile", [](const Text& work, const Text&) { return WriteBytes(work, "theirs"); }, false},
      {"AFolderOpenToOthers",
       [](const Text& work, const Text&) {
         return MakeDirectory(work) && (SetPermissionBits(work, 0755) || !PermissionBits(work)) && WithACopy(work);
       },
       false},
      {"ALinkToAPrivateFolderOfOurs",
       [](const Text& work, const Text& elsewhere) {
         return PlatformFileSystem().MakePrivateFolder(elsewhere) && WithACopy(elsewhere) &&
                MakeFolderLink(work, elsewhere);
       },
       false},
      {"AnotherUsersFolder",
       [](const Text& work, const Text&) {
         return PlatformFileSystem().MakePrivateFolder(work) && WithACopy(work) && GiveToAnotherUser(work);
       },
       false},
      {"OursAlone",
       [](const Text& work, const Text&) { return PlatformFileSystem().MakePrivateFolder(work) && WithACopy(work); },
       true},
  };
  for (const Pass& pass : kPasses) {
    for (const auto& c : cases) {
      const Text folder = dir.Join(TextFromLatin1(pass.name) + TextFromLatin1(c.name));
      const Text work = JoinPath(folder, u".quimbly"), elsewhere = dir.Join(TextFromLatin1(pass.name) + u"elsewhere");
      ASSERT_TRUE(MakeDirectory(folder));
      const Text page = JoinPath(folder, u"page.htm");
      ASSERT_TRUE(WriteBytes(page, kCafe));
      if (!c.arrange(work, elsewhere)) {
        std::cout << "(" << c.name << ": can't be arranged here)\n";
        continue;
      }
      const std::vector<Text> names = FolderNames(folder);
      const std::vector<Text> inside = FolderNames(work);
      toolkit.boxes.clear();
      Run(pass, {page});
      const std::string what = std::string(pass.name) + ' ' + c.name;
      if (c.used) {
        EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>({{pass.boxTitle, pass.unwritable + page}})) << what;
        EXPECT_EQ(ReadBytes(page), kCafe) << what;
      } else {
        EXPECT_TRUE(toolkit.boxes.empty()) << what;
        EXPECT_EQ(ReadBytes(page), kCafeAnsi) << what;
      }
      EXPECT_EQ(FolderNames(folder), names) << what;
      EXPECT_EQ(FolderNames(work), inside) << what;
      EXPECT_EQ(FolderNames(elsewhere),
                FolderNames(elsewhere).empty() ? std::vector<Text>{} : std::vector<Text>{u".page.htm.quimbly-orig"})
          << what;
    }
  }
}

// A read-only page keeps giving the can't-write message although its folder
// would let a new file take its place.
TEST_F(PassTest, ReadOnlyPageIsReportedAndLeftAlone) {
  if (!PermissionsApply()) GTEST_SKIP() << "permission bits can't be set here, or don't stop this user (root)";
  for (const Pass& pass : kPasses) {
    toolkit.boxes.clear();
    const Text page = MakeFile(u"read-only.htm", kCafe);
    ASSERT_TRUE(SetPermissionBits(page, 0444));
    Run(pass, {page});
    EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>({{pass.boxTitle, pass.unwritable + page}})) << pass.name;
    EXPECT_EQ(ReadBytes(page), kCafe) << pass.name;
    ASSERT_TRUE(SetPermissionBits(page, 0644));
    ASSERT_TRUE(RemoveFile(page));
  }
}

// Rows that name nothing a pass can read: each is reported as unreadable and
// left as it was, and the good page after them is converted.
struct UnreadableCase {
  const char* name;
  // Makes the rows in `dir`; `keep` holds what must stay open while the passes run.
  std::vector<Text> (*make)(const ScratchDir& dir, std::shared_ptr<void>& keep);
};

const UnreadableCase kUnreadableCases[] = {
    {"MissingFileAndFolder",
     [](const ScratchDir& dir, std::shared_ptr<void>&) {
       EXPECT_TRUE(MakeDirectory(dir.Join(u"folder.htm")));
       return std::vector<Text>{dir.Join(u"vanished.htm"), dir.Join(u"folder.htm")};
     }},
    // Only regular files are read: a pipe that a writer holds open would make the
    // read wait forever, and a device or a socket is no page.
    {"NoRegularFile",
     [](const ScratchDir& dir, std::shared_ptr<void>& keep) {
       const auto specials = std::make_shared<NonRegularFiles>(dir.Path());
       keep = specials;
       return specials->Paths();
     }},
};

class UnreadableRows : public PassTest, public testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableRows, AreReportedAndTheRestConverted) {
  std::shared_ptr<void> keep;
  const std::vector<Text> unreadable = GetParam().make(dir, keep);
  std::vector<std::int64_t> sizes;
  for (const Text& row : unreadable) sizes.push_back(QueryFileSize(row));
  for (const Pass& pass : kPasses) {
    toolkit.boxes.clear();
    const Text good = MakeFile(u"good.htm", kCafe);
    std::vector<Text> rows = unreadable;
    rows.push_back(good);
    Run(pass, rows);
    std::vector<MessageBoxRecord> boxes;
    for (const Text& row : unreadable) boxes.push_back({pass.boxTitle, pass.unreadable + row});
    EXPECT_EQ(toolkit.boxes, boxes) << pass.name;
    EXPECT_EQ(ReadBytes(good), kCafeAnsi) << pass.name;
    for (std::size_t i = 0; i < unreadable.size(); ++i) {
      EXPECT_EQ(QueryFileSize(unreadable[i]), sizes[i]) << "nothing is created or changed for an unreadable row";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Passes, UnreadableRows, testing::ValuesIn(kUnreadableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A toolkit that keeps no record of the titles: a huge page has a step for every byte.
class QuietToolkit : public FakeToolkit {
 public:
  void SetWindowTitle(const Text&) override {}
};

// A 32-bit process has no room for the text of a page of a gigabyte or more
// (more than a string there can hold). Such a page is reported as unreadable and
// left alone, or, where the room was found after all, converted; either way the
// pass goes on. 1.9 GiB never fits, whatever the pass does with its memory.
TEST_F(PassTest, PageTooLargeForTheProcessIsReportedAndTheRestConverted) {
  if (sizeof(void*) > 4) GTEST_SKIP() << "only a 32-bit process runs out of room for these pages";
  for (const std::int64_t size : {std::int64_t{1} << 30, (std::int64_t{19} << 30) / 10}) {
    const Text huge = dir.Join(u"huge.htm");
    ASSERT_TRUE(MakeSparseFile(huge, size, "caf\xC3\xA9"));
    const Text good = MakeFile(u"good.htm", kCafe);
    QuietToolkit quiet;
    quiet.rows = {huge, good};
    passes.RunManual(quiet);
    if (quiet.boxes.empty()) {
      EXPECT_EQ(ReadBytes(huge), "caf\xE9") << size;
    } else {
      EXPECT_EQ(quiet.boxes, std::vector<MessageBoxRecord>({{kManual.boxTitle, kManual.unreadable + huge}})) << size;
      EXPECT_EQ(QueryFileSize(huge), size);
    }
    EXPECT_EQ(ReadBytes(good), kCafeAnsi) << size;
    ASSERT_TRUE(RemoveFile(huge));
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
      EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>({{pass.boxTitle, pass.unreadable + path}})) << pass.name;
      EXPECT_EQ(QueryFileSize(path), size) << pass.name;
      ASSERT_TRUE(RemoveFile(path));
    }
  }
}

// The runner may hand over a small file system (a tmpfs of a few hundred KiB).
// A page of characters the code page lacks grows as each becomes a reference,
// and the library pass keeps zero bytes, so a page with a hole needs far more
// room once written out than it took: the write fails, and the original, holes
// and all, is what remains. Through a new file beside it the
// original is never touched and the new file goes again; in place (a page with
// a second link) it is emptied, and put back, up to its last byte also where
// it ends in a hole.
TEST_F(PassTest, WriteToAFullDiskIsReportedAndUndone) {
  const char* small = std::getenv("QUIMBLY_SMALL_FS");
  if (small == nullptr || *small == '\0') GTEST_SKIP() << "QUIMBLY_SMALL_FS names no small file system";
  const Text folder = FromHostPath(small);
  const Text path = JoinPath(folder, u"holes.htm");
  const Text secondLink = JoinPath(folder, u"second-link.txt");
  // Arrows, each a reference more than twice as long once converted, and a hole
  // of zeros fewer than the arrows (or it would be no text): 108 KB of data in
  // a file of 138 KB, 282 KB converted, more than the disk holds.
  std::string data;
  for (int i = 0; i < 36000; ++i) data += "\xE2\x86\x92";
  const std::int64_t size = static_cast<std::int64_t>(data.size()) + 30000;
  const struct {
    const char* name;
    bool (*make)(const Text& path, std::int64_t size, const std::string& data);
    std::size_t dataAt;  // where `data` stands in the file; zeros all around it
  } shapes[] = {
      {"EndsInData", [](const Text& p, std::int64_t n, const std::string& d) { return MakeSparseFile(p, n, d); },
       static_cast<std::size_t>(size) - data.size()},
      {"EndsInAHole",
       [](const Text& p, std::int64_t n, const std::string& d) { return MakeSparseFileEndingInAHole(p, d, n); }, 0},
  };
  for (const auto& shape : shapes) {
    for (const bool inPlace : {false, true}) {
      const std::string what = std::string(shape.name) + (inPlace ? " in place" : " beside");
      toolkit.boxes.clear();
      ASSERT_TRUE(shape.make(path, size, data)) << what;
      if (inPlace) {
        ASSERT_TRUE(MakeHardLink(path, secondLink));
      }
      Run(kLibrary, {path});
      EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>({{kLibrary.boxTitle, kLibrary.unwritable + path}}))
          << what;
      std::string expected(static_cast<std::size_t>(size), '\0');
      expected.replace(shape.dataAt, data.size(), data);
      EXPECT_TRUE(ReadBytes(path) == expected) << what << ": the page is not as it was";
      RemoveFile(secondLink);
      EXPECT_EQ(FolderNames(folder), std::vector<Text>{u"holes.htm"}) << "nothing is left beside it";
      RemoveFile(path);
    }
  }
}

// A nearly full disk: neither the new file nor a copy of the page fits beside
// it, but the result, smaller than the page, does. The page is written in
// place, with nothing left beside it.
TEST_F(PassTest, PageOnANearlyFullDiskIsWrittenInPlace) {
  const char* small = std::getenv("QUIMBLY_SMALL_FS");
  if (small == nullptr || *small == '\0') GTEST_SKIP() << "QUIMBLY_SMALL_FS names no small file system";
  const Text folder = FromHostPath(small);
  const Text path = JoinPath(folder, u"full.htm");
  std::string page;
  for (int i = 0; i < 100 * 1024; ++i) page += "\xC3\xA9";  // 200 KiB of the 256, written as 100
  for (const Pass& pass : kPasses) {
    toolkit.boxes.clear();
    ASSERT_TRUE(WriteBytes(path, page));
    Run(pass, {path});
    EXPECT_TRUE(toolkit.boxes.empty()) << pass.name;
    EXPECT_EQ(ReadBytes(path), std::string(100 * 1024, '\xE9')) << pass.name;
    EXPECT_EQ(FolderNames(folder), std::vector<Text>{u"full.htm"}) << pass.name;
    RemoveFile(path);
  }
}

// A UTF-16 page dropped by mistake: every byte goes through the UTF-8 rules,
// nothing crashes, and the result is what those rules give.
// Bytes that hold no UTF-8 text, whatever else they are, are left as they
// are without a word; UTF-8 with a stray byte among its accents is converted.
TEST_F(PassTest, FileWithoutUtf8TextIsLeftAsItIs) {
  const std::string kLeft;  // the file is left as it is
  const struct {
    const char* name;
    std::string bytes;
    std::string manual, library;
  } cases[] = {
      {"Utf16WithMark",
       std::string("\xFF\xFE"
                   "c\0"
                   "a\0"
                   "f\0"
                   "\xE9\0",
                   10),
       kLeft, kLeft},
      {"Utf16WithoutMark",
       std::string("c\0"
                   "a\0"
                   "f\0"
                   "\xE9\0",
                   8),
       kLeft, kLeft},
      {"Utf16BigEndian",
       std::string("\xFE\xFF"
                   "\0c"
                   "\0\xE9"
                   "\x20\xAC",
                   8),
       kLeft, kLeft},
      {"AlreadyInTheCodePage",
       "<p>caf\xE9 cr\xE8me br\xFBl\xE9"
       "e</p>",
       kLeft, kLeft},
      {"OneAccentInTheCodePage", "<p>" + std::string(5000, 'x') + "\xE9</p>", kLeft, kLeft},
      {"PictureHeader", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\x1F\xF3\xFF", 33),
       kLeft, kLeft},
      {"Utf8WithAStrayByte", "<p>caf\xC3\xA9 cr\xC3\xA8me \xFF</p>", "<p>caf\xE9 cr\xE8me </p>",
       "<p>caf\xE9 cr\xE8me &#65533;</p>"},
  };
  for (const Pass& pass : kPasses) {
    for (const auto& c : cases) {
      const Text path = MakeFile(u"file.htm", c.bytes);
      Run(pass, {path});
      const std::string& converted = pass.Manual() ? c.manual : c.library;
      EXPECT_EQ(ReadBytes(path), converted.empty() ? c.bytes : converted) << pass.name << ' ' << c.name;
      EXPECT_TRUE(toolkit.boxes.empty()) << pass.name << ' ' << c.name;
    }
  }
}

TEST_F(PassTest, OddNamesAreConvertedInPlace) {
  // (No '"': Windows allows none in a name.)
  const Text names[] = {u"with space.htm", u"[it's] #1 100%.htm", u"\u4E2D\u6587.htm", u"\U0001F600 smile.htm",
                        u"caf\u00E9.html"};
  for (const Pass& pass : kPasses) {
    std::vector<Text> rows;
    for (const Text& name : names) rows.push_back(MakeFile(name.c_str(), "\xE2\x82\xAC"));
    Run(pass, rows);
    EXPECT_TRUE(toolkit.boxes.empty()) << pass.name;
    for (const Text& row : rows) EXPECT_EQ(ReadBytes(row), "\x80") << pass.name;
  }
}

// A hundred files listed a hundred times each: every row is taken in turn, and
// each file converted once.
TEST_F(PassTest, TenThousandRowsInOnePass) {
  std::vector<Text> files;
  for (int i = 0; i < 100; ++i) files.push_back(MakeFile((u"p" + DecimalText(i) + u".htm").c_str(), "caf\xC3\xA9"));
  std::vector<Text> rows;
  for (int round = 0; round < 100; ++round) rows.insert(rows.end(), files.begin(), files.end());
  Run(kLibrary, rows);
  EXPECT_TRUE(toolkit.boxes.empty());
  EXPECT_EQ(toolkit.titles, rows);
  for (const Text& file : files) EXPECT_EQ(ReadBytes(file), "caf\xE9");
}

}  // namespace
