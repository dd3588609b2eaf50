// The safe rewrite on an in-memory disk, watched at every call it makes: what
// a kill (the files as they are) or a power cut (what was flushed) would leave
// at that moment, on each way of rewriting and as the disk fails.

#include "safe_rewrite.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_file_system.h"

namespace {

using Op = FakeFileSystem::Op;

Text InSite(const char16_t* name) { return Text(u"site") + kRealPathSeparator + name; }

const Text kPage = InSite(u"page.htm");
const Text kLink = InSite(u"b.txt");
const Text kTemporary = InSite(u".page.htm.quimbly-tmp");
const Text kCopy = InSite(u".page.htm.quimbly-orig");
const std::string kOriginal = "caf\xC3\xA9 \xE2\x82\xAC and more text";
const std::string kNew = "caf\xE9 \x80 and more text";

// Writes `bytes` into the file it is given.
ContentWriter Writing(const std::string& bytes) {
  return [bytes](File& file) {
    return file.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) ? RewriteOutcome::Done
                                                                                         : RewriteOutcome::NotTried;
  };
}

std::span<const std::uint8_t> BytesOf(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// A rewrite beside the page as a pass makes it, its new file in a group of its
// own, which is then moved: how the move went, or why nothing waited.
RewriteOutcome BesideAlone(FakeFileSystem& disk, SafeRewrite& rewrite, const ContentWriter& write) {
  MovesAfterFlush moves(disk);
  RewriteOutcome moved = RewriteOutcome::NotTried;
  const RewriteOutcome outcome =
      rewrite.Beside(write, moves, [&](RewriteOutcome o, const FileIdentity&) { moved = o; });
  moves.MoveAll();
  return outcome == RewriteOutcome::Done ? moved : outcome;
}

// The page open and read on `disk`, and its rewrite.
class Rewrite {
 public:
  explicit Rewrite(FakeFileSystem& disk) : page_(disk) {
    EXPECT_TRUE(page_.OpenForReading(kPage) && page_.Describe(read_));
    rewrite_.emplace(disk, page_, kPage, read_);
  }
  SafeRewrite& operator*() { return *rewrite_; }
  SafeRewrite* operator->() { return &*rewrite_; }
  const FileFacts& Read() const { return read_; }

 private:
  File page_;
  FileFacts read_;
  std::optional<SafeRewrite> rewrite_;
};

// Watches the disk before every call and once more at the end: the page is
// never missing from its name, and whatever has the copy's name holds the
// whole original on the disk, for a page with a copy beside it is left alone
// until the user puts the copy back. Once a copy was made, or from the start
// where one can be, the page is cut (as it is, or on the disk while it is the
// page that was read) only while the copy stands beside it; where none could
// be made, the bytes in memory are all there is.
class Watch {
 public:
  Watch(FakeFileSystem& disk, bool copies) : disk_(disk), page_(&disk.At(kPage)), copied_(copies) {
    disk.meanwhile = [this](const FakeFileSystem::Call& call) { Look(call); };
  }
  // The first thing seen amiss, and the call before which it was seen; empty when nothing was.
  const std::string& Amiss() const { return amiss_; }
  void Look(const FakeFileSystem::Call& call) { Note(" before call " + Name(call)); }
  void LookAtTheEnd() { Note(" at the end"); }

 private:
  static bool Whole(const std::string& bytes) { return bytes == kOriginal || bytes == kNew; }
  void Note(const std::string& when) {
    const std::string problem = Problem();
    if (amiss_.empty() && !problem.empty()) amiss_ = problem + when;
  }
  static std::string Name(const FakeFileSystem::Call& call) {
    return std::to_string(static_cast<int>(call.op)) + " on " + std::string(call.path.begin(), call.path.end());
  }
  std::string Problem() {
    if (!disk_.Has(kPage)) return "the page is missing from its name";
    const bool copy = disk_.Has(kCopy);
    copied_ = copied_ || copy;
    if (copy && disk_.At(kCopy).flushed != kOriginal) return "the copy's name holds no whole original on the disk";
    if (copied_ && !copy && !Whole(disk_.At(kPage).content)) return "the page is cut and its copy is gone";
    if (copied_ && !copy && &disk_.At(kPage) == page_ && !Whole(page_->flushed)) {
      return "a power cut would leave the page cut, and its copy is gone";
    }
    return {};
  }

  FakeFileSystem& disk_;
  const FakeFileSystem::Node* page_;
  bool copied_;  // a copy stood beside the page at some moment, or is to
  std::string amiss_;
};

struct Route {
  const char* name;
  void (*arrange)(FakeFileSystem&);
  bool copies;  // the page is written in place with a copy beside it, where the copy fits
};
const Route kRoutes[] = {
    {"Beside", [](FakeFileSystem&) {}, false},
    {"InPlaceWithCopy", [](FakeFileSystem& d) { d.Link(kPage, kLink); }, true},
    {"InPlace", [](FakeFileSystem& d) { d.Fail(Op::CreateNew), d.Fail(Op::CreatePrivate); }, false},
};

// A writing session is a new file made (the new content, the copy) or the page
// emptied (to be written, to be put back).
struct Trouble {
  const char* name;
  void (*arrange)(FakeFileSystem&);
  bool copyFits;  // a copy made first is whole on the disk
};
const Trouble kTroubles[] = {
    {"None", [](FakeFileSystem&) {}, true},
    {"DiskFullForTheFirstFile", [](FakeFileSystem& d) { d.fullDiskSessions = 1, d.roomBytes = 4; }, false},
    {"DiskFullOnceAFileIsMade", [](FakeFileSystem& d) { d.fullDiskAfterSessions = 1, d.fullDiskSessions = 1; }, true},
    {"DiskFullForTwoFiles", [](FakeFileSystem& d) { d.fullDiskSessions = 2, d.roomBytes = 4; }, false},
    {"PutBackFailsToo", [](FakeFileSystem& d) { d.fullDiskAfterSessions = 1, d.fullDiskSessions = 2, d.roomBytes = 4; },
     true},
    {"FlushFails", [](FakeFileSystem& d) { d.Fail(Op::Flush, 1), d.Fail(Op::FlushAll, 1); }, false},
    {"CloseFails", [](FakeFileSystem& d) { d.Fail(Op::Close, 1); }, false},
    {"MoveFails", [](FakeFileSystem& d) { d.Fail(Op::MoveOver, 1); }, true},
};

using WatchCase = std::tuple<Route, Trouble>;

class Watched : public testing::TestWithParam<WatchCase> {};

// A copy beside a page whose bytes are whole would keep it from every later
// pass: the copy goes once the page is whole again, written or put back.
TEST_P(Watched, ThePageOrItsCopyIsWholeAtEveryStep) {
  const auto& [route, trouble] = GetParam();
  FakeFileSystem disk;
  disk.Add(kPage, kOriginal);
  route.arrange(disk);
  trouble.arrange(disk);
  Watch watch(disk, route.copies && trouble.copyFits);
  {
    Rewrite rewrite(disk);
    const RewriteOutcome outcome = rewrite->Whole(BytesOf(kOriginal), Writing(kNew), true);
    EXPECT_EQ(outcome == RewriteOutcome::Done, disk.At(kPage).content == kNew);
  }
  watch.LookAtTheEnd();
  EXPECT_EQ(watch.Amiss(), "");
  if (disk.Has(kCopy)) {
    EXPECT_TRUE(disk.At(kPage).content != kNew && disk.At(kPage).content != kOriginal)
        << "a copy stands beside the page only where the page is cut";
  }
  EXPECT_FALSE(disk.Has(kTemporary));
}

INSTANTIATE_TEST_SUITE_P(SafeRewrite, Watched,
                         testing::Combine(testing::ValuesIn(kRoutes), testing::ValuesIn(kTroubles)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// Another program takes the copy's name between the look for a leftover copy
// and the rename: its file stays as it made it, and the page is written
// without a copy.
TEST(SafeRewrite, ACopyNameTakenMeanwhileStaysItsOwners) {
  FakeFileSystem disk;
  disk.Add(kPage, kOriginal);
  disk.Link(kPage, kLink);
  disk.meanwhile = [&](const FakeFileSystem::Call& call) {
    if (call.to == kCopy && !disk.Has(kCopy)) disk.Add(kCopy, "theirs");
  };
  Rewrite rewrite(disk);
  EXPECT_EQ(rewrite->Whole(BytesOf(kOriginal), Writing(kNew), true), RewriteOutcome::Done);
  EXPECT_EQ(disk.At(kPage).content, kNew);
  EXPECT_EQ(disk.At(kCopy).content, "theirs");
  EXPECT_FALSE(disk.Has(kTemporary));
}

// Where what was given to the new file does not read back as the page's (a
// file system that says yes and keeps nothing), the page is not replaced but
// written in place, and keeps its own.
TEST(SafeRewrite, KeepingsThatDoNotReadBackTheSameKeepThePageInPlace) {
  for (const bool streamed : {false, true}) {
    FakeFileSystem disk;
    disk.Add(kPage, kOriginal);
    disk.meanwhile = [&](const FakeFileSystem::Call& call) {
      if (call.op == Op::ReadKeepings && call.path == kTemporary) disk.At(kTemporary).keepings = "mode 600";
    };
    Rewrite rewrite(disk);
    const RewriteOutcome outcome =
        streamed ? BesideAlone(disk, *rewrite, Writing(kNew)) : rewrite->Whole(BytesOf(kOriginal), Writing(kNew), true);
    EXPECT_EQ(outcome, streamed ? RewriteOutcome::NotTried : RewriteOutcome::Done) << streamed;
    EXPECT_EQ(disk.At(kPage).keepings, "a page's") << streamed;
    EXPECT_EQ(disk.At(kPage).content, streamed ? kOriginal : kNew) << streamed;
    FileIdentity now;
    EXPECT_TRUE(disk.IdentifyPath(kPage, now) && now == rewrite.Read().identity) << streamed;
    EXPECT_EQ(disk.Names(), std::vector<Text>{kPage}) << streamed;
  }
}

// Another program that opens the page for writing once the new file is begun
// is seen at the last look before the rename, however it was when the rewrite
// began: the page is left to it, untouched, and the new file goes.
TEST(SafeRewrite, APageAnotherProgramStartsWritingMeanwhileIsLeftToIt) {
  for (const bool streamed : {false, true}) {
    FakeFileSystem disk;
    disk.Add(kPage, kOriginal);
    disk.meanwhile = [&](const FakeFileSystem::Call& call) {
      if (call.op == Op::CreateNew && call.path == kTemporary) disk.At(kPage).writers = OtherWriters::Some;
    };
    Rewrite rewrite(disk);
    EXPECT_TRUE(rewrite->MayStream()) << streamed;
    const RewriteOutcome outcome =
        streamed ? BesideAlone(disk, *rewrite, Writing(kNew)) : rewrite->Whole(BytesOf(kOriginal), Writing(kNew), true);
    EXPECT_EQ(outcome, RewriteOutcome::Refused) << streamed;
    EXPECT_EQ(disk.At(kPage).content, kOriginal) << streamed;
    EXPECT_EQ(disk.Names(), std::vector<Text>{kPage}) << streamed;
  }
}

// A copy of a private page shows it to nobody the page keeps out, not even for
// a moment: it is the user's alone from the call that makes it, whatever a new
// file in the folder would get.
TEST(SafeRewrite, ACopyIsTheUsersAloneFromItsFirstMoment) {
  FakeFileSystem disk;
  disk.Add(kPage, kOriginal).security = "the owner alone";
  disk.newFileSecurity = "everyone";
  disk.Link(kPage, kLink);
  bool copied = false, open = false;
  disk.meanwhile = [&](const FakeFileSystem::Call&) {
    copied = copied || disk.Has(kCopy);
    for (const Text& name : disk.Names()) {
      open = open || (name != kPage && name != kLink && disk.At(name).security != FakeFileSystem::kPrivate);
    }
  };
  {
    Rewrite rewrite(disk);
    EXPECT_EQ(rewrite->Whole(BytesOf(kOriginal), Writing(kNew), true), RewriteOutcome::Done);
  }
  EXPECT_TRUE(copied) << "the page was written in place without its copy";
  EXPECT_FALSE(open) << "a file beside the page was open to others";
  EXPECT_EQ(disk.At(kPage).content, kNew);
  EXPECT_EQ(disk.Names(), (std::vector<Text>{kLink, kPage}));
}

// A power cut at any call of a rewrite beside the page: the page's name leads
// to the page as it was, or to a new file whose content is all on the disk (a
// file system may write the rename before the data), whatever goes wrong.
TEST(SafeRewrite, ANewFileTakesThePagesNameOnlyOnceItIsOnTheDisk) {
  for (const Trouble& trouble : kTroubles) {
    FakeFileSystem disk;
    const FakeFileSystem::Node* page = &disk.Add(kPage, kOriginal);
    trouble.arrange(disk);
    std::string amiss;
    const auto look = [&](const std::string& when) {
      const FakeFileSystem::Node& now = disk.At(kPage);
      if (amiss.empty() && &now != page && now.flushed != kNew)
        amiss = "a new file not on the disk took the name " + when;
    };
    disk.meanwhile = [&](const FakeFileSystem::Call& call) { look("before call " + std::to_string(int(call.op))); };
    {
      Rewrite rewrite(disk);
      rewrite->Whole(BytesOf(kOriginal), Writing(kNew), true);
    }
    look("at the end");
    EXPECT_EQ(amiss, "") << trouble.name;
  }
}

// The page holds what the copy beside it holds: the user put the copy back as
// the manual page says, or the rewrite was cut short before the page was
// emptied. The page is whole: it goes to the disk, then the copy goes, and the
// page is converted. Any other copy keeps the page from being rewritten.
TEST(SafeRewrite, ACopyPutBackGoesOnceThePageIsOnTheDisk) {
  struct Case {
    const char* name;
    std::string page;
    bool copyIsALink;  // the copy's name is another link to the page
    bool rewritten;
  };
  const Case cases[] = {
      {"PutBack", kOriginal, false, true},
      {"HalfWritten", kNew.substr(0, 5), false, false},
      {"CopyLonger", kOriginal.substr(0, kOriginal.size() - 1), false, false},
      {"CopyShorter", kOriginal + "!", false, false},
      {"CopyIsTheSameFile", kOriginal, true, false},
  };
  for (const bool inPlace : {false, true}) {
    for (const Case& c : cases) {
      const std::string where = std::string(c.name) + (inPlace ? " in place" : " beside");
      FakeFileSystem disk;
      disk.Add(kPage, c.page).flushed.clear();  // written back, not yet on the disk
      if (inPlace) disk.Link(kPage, kLink);
      if (c.copyIsALink) {
        disk.Link(kPage, kCopy);
      } else {
        disk.Add(kCopy, kOriginal);
      }
      std::optional<bool> flushedFirst;  // at the first removal of the copy
      disk.meanwhile = [&](const FakeFileSystem::Call& call) {
        if (call.path == kCopy && (call.op == Op::RemoveOwnLeftover || call.op == Op::RemoveTemporary)) {
          flushedFirst = flushedFirst.value_or(disk.At(kPage).flushed == c.page);
        }
      };
      RewriteOutcome outcome;
      {
        Rewrite rewrite(disk);
        outcome = rewrite->Whole(BytesOf(c.page), Writing(kNew), true);
      }
      EXPECT_EQ(outcome, c.rewritten ? RewriteOutcome::Done : RewriteOutcome::Refused) << where;
      EXPECT_EQ(disk.At(kPage).content, c.rewritten ? kNew : c.page) << where;
      EXPECT_EQ(disk.Has(kCopy), !c.rewritten) << where;
      if (c.rewritten) {
        EXPECT_TRUE(flushedFirst.value_or(false)) << where << ": the copy went before the page was on the disk";
      } else if (!c.copyIsALink) {
        EXPECT_EQ(disk.At(kCopy).content, kOriginal) << where;
      }
    }
  }
}

// Names as long as a name may be (255 bytes, in any script): the names beside
// the page still fit, keep whole characters, differ between pages alike but
// for their ends, and a copy left beside one is found again by the next pass.
TEST(SafeRewrite, NamesBesideALongNameFitAndAreFoundAgain) {
  const auto longest = [](const Text& unit, std::size_t bytes) {
    Text name;
    while ((name.size() / unit.size() + 1) * bytes + 4 <= 255) name += unit;
    return name + u".htm";
  };
  // The bytes a name takes in UTF-8 (escaped bytes, which count one on Linux, as three).
  const auto utf8 = [](TextView name) {
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < name.size(); ++k) {
      bytes += name[k] < 0x80 ? 1 : name[k] < 0x800 ? 2 : IsHighSurrogate(name[k]) ? (++k, 4) : 3;
    }
    return bytes;
  };
  Text alike = longest(u"a", 1);
  alike[alike.size() - 5] = u'b';
  const Text names[] = {longest(u"a", 1), longest(u"\u00e9", 2), longest(u"\u20ac", 3), longest(u"\U0001F600", 4),
                        alike};
  std::vector<Text> copies;
  for (const Text& name : names) {
    const Text page = InSite(name.c_str());
    FakeFileSystem disk;
    disk.Add(page, kOriginal);
    disk.Link(page, kLink);
    disk.fullDiskAfterSessions = 1, disk.fullDiskSessions = 2, disk.roomBytes = 4;  // cut short, the copy left
    std::vector<Text> made;
    disk.meanwhile = [&](const FakeFileSystem::Call& call) {
      if (call.op == Op::CreateNew || call.op == Op::CreatePrivate) made.push_back(call.path);
      if (call.op == Op::MoveToFreeName) made.push_back(call.to);
    };
    File file(disk);
    FileFacts read;
    ASSERT_TRUE(file.OpenForReading(page) && file.Describe(read));
    SafeRewrite rewrite(disk, file, page, read);
    EXPECT_EQ(rewrite.Whole(BytesOf(kOriginal), Writing(kNew), true), RewriteOutcome::Refused);
    ASSERT_FALSE(made.empty());
    for (const Text& path : made) {
      const TextView beside = TextView(path).substr(path.rfind(kRealPathSeparator) + 1);
      EXPECT_LE(utf8(beside), 255u);
      const std::size_t cut = beside.find(u'~');
      ASSERT_NE(cut, TextView::npos) << "a name too long was not cut";
      EXPECT_FALSE(IsHighSurrogate(beside[cut - 1])) << "a pair was cut";
    }
    copies.push_back(made.back());
    disk.Heal();
    File again(disk);
    ASSERT_TRUE(again.OpenForReading(page) && again.Describe(read));
    EXPECT_TRUE(SafeRewrite(disk, again, page, read).HasCopyBeside()) << "the copy left was not found again";
  }
  EXPECT_NE(copies.front(), copies.back()) << "two pages alike but for their end share a copy";
}

// Another program changes the page once its copy is made, just before it would
// be emptied: written in place, or saved over by an editor (a new file renamed
// over it) on a file system whose clock stood still, so that the page read
// looks as it did. Either way the page is left as the other program left it,
// and the copy goes with the rewrite.
TEST(SafeRewrite, APageChangedJustBeforeItIsEmptiedIsLeftAsChanged) {
  const Text kSaved = InSite(u"page.htm~");
  const struct {
    const char* name;
    void (*change)(FakeFileSystem& disk);
  } cases[] = {
      {"WrittenOver", [](FakeFileSystem& disk) { disk.WriteMeanwhile(kPage, "edited"); }},
      {"SavedOverByAnEditor",
       [](FakeFileSystem& disk) {
         disk.Add(InSite(u"page.htm~"), "edited");
         disk.MoveOver(InSite(u"page.htm~"), kPage);
       }},
  };
  for (const auto& c : cases) {
    FakeFileSystem disk;
    disk.Add(kPage, kOriginal);
    disk.Link(kPage, kLink);
    bool changed = false;
    disk.meanwhile = [&](const FakeFileSystem::Call& call) {
      if (call.op == Op::MoveToFreeName && call.to == kCopy && !std::exchange(changed, true)) c.change(disk);
    };
    {
      Rewrite rewrite(disk);
      EXPECT_EQ(rewrite->Whole(BytesOf(kOriginal), Writing(kNew), true), RewriteOutcome::Refused) << c.name;
    }
    EXPECT_TRUE(changed) << c.name;
    EXPECT_EQ(disk.At(kPage).content, "edited") << c.name;
    EXPECT_NE(disk.At(kLink).content, kNew) << c.name;
    EXPECT_FALSE(disk.Has(kCopy) || disk.Has(kTemporary) || disk.Has(kSaved)) << c.name;
  }
}

// A failed close takes the handle with it, and the page is opened again by its
// path to be put back: where another program has saved a file of its own over
// that path meanwhile, its file is not the page, and is left alone. The page
// itself stays at its other link, with its copy beside it.
TEST(SafeRewrite, APutBackGoesIntoThePageItselfOnly) {
  FakeFileSystem disk;
  disk.Add(kPage, kOriginal);
  disk.Link(kPage, kLink);
  disk.Fail(Op::Close, 1, kPage);
  bool saved = false;
  {
    Rewrite rewrite(disk);
    disk.meanwhile = [&](const FakeFileSystem::Call& call) {
      if (call.op == Op::OpenForReading && call.path == kPage && !std::exchange(saved, true)) {
        disk.Add(InSite(u"theirs"), "theirs");
        disk.MoveOver(InSite(u"theirs"), kPage);
      }
    };
    EXPECT_EQ(rewrite->Whole(BytesOf(kOriginal), Writing(kNew), true), RewriteOutcome::Refused);
  }
  EXPECT_TRUE(saved);
  EXPECT_EQ(disk.At(kPage).content, "theirs");
  EXPECT_EQ(disk.At(kCopy).content, kOriginal);
}

}  // namespace
