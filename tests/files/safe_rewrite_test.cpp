// The safe rewrite on an in-memory disk, watched at every call it makes: what
// a kill (the files as they are) or a power cut (what was flushed) would leave
// at that moment, on each way of rewriting, in the work folder or beside the
// page, and as the disk fails; and the work folders of a pass.

#include "safe_rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_file_system.h"
#include "work_folder.h"

namespace {

using Op = FakeFileSystem::Op;

Text InFolder(TextView folder, TextView name) { return Text(folder) + kRealPathSeparator + Text(name); }
Text InSite(const char16_t* name) { return InFolder(u"site", name); }

const Text kSite = u"site";
const Text kPage = InSite(u"page.htm");
const Text kLink = InSite(u"b.txt");
const Text kWork = InSite(kWorkFolderName);
const Text kTemporary = InFolder(kWork, u".page.htm.quimbly-tmp");
const Text kCopy = InFolder(kWork, u".page.htm.quimbly-orig");
const Text kTemporaryBeside = InSite(u".page.htm.quimbly-tmp");
const Text kCopyBeside = InSite(u".page.htm.quimbly-orig");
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

// The page at `path` open and read on `disk`, and its rewrite with the work
// folders of `folders`, or, where none are given, of a pass of its own, which
// ends with it.
class Rewrite {
 public:
  explicit Rewrite(FakeFileSystem& disk, const Text& path = kPage, WorkFolders* folders = nullptr)
      : own_(disk), page_(disk) {
    EXPECT_TRUE(page_.OpenForReading(path) && page_.Describe(read_));
    rewrite_.emplace(disk, folders ? *folders : own_, page_, path, read_);
  }
  SafeRewrite& operator*() { return *rewrite_; }
  SafeRewrite* operator->() { return &*rewrite_; }
  const FileFacts& Read() const { return read_; }

 private:
  WorkFolders own_;  // gone last, as the pass ends after the page
  File page_;
  FileFacts read_;
  std::optional<SafeRewrite> rewrite_;
};

// The names of a copy of the page, where the next pass looks for one.
const Text kCopies[] = {kCopy, kCopyBeside};
bool HasACopy(const FakeFileSystem& disk) {
  return std::any_of(std::begin(kCopies), std::end(kCopies), [&](const Text& copy) { return disk.Has(copy); });
}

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
    const bool copy = HasACopy(disk_);
    copied_ = copied_ || copy;
    for (const Text& name : kCopies) {
      if (disk_.Has(name) && disk_.At(name).flushed != kOriginal)
        return "a copy's name holds no whole original on the disk";
    }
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

// Where the files beside the page go: the work folder, or beside the page
// where the work folder is not ours or takes no file (another program of ours
// removed it, say).
struct Place {
  const char* name;
  void (*arrange)(FakeFileSystem&);
  bool theirs;  // the work folder's name is another user's
};
const Place kPlaces[] = {
    {"InTheWorkFolder", [](FakeFileSystem&) {}, false},
    {"BesideForAnotherUsersWorkFolder", [](FakeFileSystem& d) { d.AddFolder(kWork, false); }, true},
    {"BesideWhereTheWorkFolderTakesNoFile",
     [](FakeFileSystem& d) {
       for (const Op op : {Op::CreateNew, Op::CreatePrivate}) d.Fail(op, FakeFileSystem::kEvery, kTemporary);
     },
     false},
};

using WatchCase = std::tuple<Route, Trouble, Place>;

class Watched : public testing::TestWithParam<WatchCase> {};

// A copy beside a page whose bytes are whole would keep it from every later
// pass: the copy goes once the page is whole again, written or put back. The
// work folder goes with the pass, but where it holds the copy of a page cut
// short.
TEST_P(Watched, ThePageOrItsCopyIsWholeAtEveryStep) {
  const auto& [route, trouble, place] = GetParam();
  FakeFileSystem disk;
  disk.Add(kPage, kOriginal);
  place.arrange(disk);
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
  if (HasACopy(disk)) {
    EXPECT_TRUE(disk.At(kPage).content != kNew && disk.At(kPage).content != kOriginal)
        << "a copy stands beside the page only where the page is cut";
  }
  EXPECT_FALSE(disk.Has(kTemporary) || disk.Has(kTemporaryBeside));
  EXPECT_EQ(disk.HasFolder(kWork), place.theirs || disk.Has(kCopy)) << "the work folder stayed or went wrongly";
}

INSTANTIATE_TEST_SUITE_P(SafeRewrite, Watched,
                         testing::Combine(testing::ValuesIn(kRoutes), testing::ValuesIn(kTroubles),
                                          testing::ValuesIn(kPlaces)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name +
                                  std::get<2>(info.param).name;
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
    FileFacts read;
    {
      Rewrite rewrite(disk);
      const RewriteOutcome outcome = streamed ? BesideAlone(disk, *rewrite, Writing(kNew))
                                              : rewrite->Whole(BytesOf(kOriginal), Writing(kNew), true);
      EXPECT_EQ(outcome, streamed ? RewriteOutcome::NotTried : RewriteOutcome::Done) << streamed;
      read = rewrite.Read();
    }
    EXPECT_EQ(disk.At(kPage).keepings, "a page's") << streamed;
    EXPECT_EQ(disk.At(kPage).content, streamed ? kOriginal : kNew) << streamed;
    FileIdentity now;
    EXPECT_TRUE(disk.IdentifyPath(kPage, now) && now == read.identity) << streamed;
    EXPECT_EQ(disk.Names(), std::vector<Text>{kPage}) << streamed;
    EXPECT_EQ(disk.Folders(), std::vector<Text>{kSite}) << streamed;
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
// page is converted. Any other copy keeps the page from being rewritten. The
// copy is found in the work folder, or beside the page where a pass that could
// not use the work folder left it.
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
  for (const Text& copy : kCopies) {
    for (const bool inPlace : {false, true}) {
      for (const Case& c : cases) {
        const std::string where = std::string(c.name) + (inPlace ? " in place" : " beside") +
                                  (copy == kCopy ? " from the work folder" : " from beside the page");
        FakeFileSystem disk;
        disk.Add(kPage, c.page).flushed.clear();  // written back, not yet on the disk
        if (inPlace) disk.Link(kPage, kLink);
        if (c.copyIsALink) {
          disk.Link(kPage, copy);
        } else {
          disk.Add(copy, kOriginal);
        }
        std::optional<bool> flushedFirst;  // at the first removal of the copy
        disk.meanwhile = [&](const FakeFileSystem::Call& call) {
          if (call.path == copy && (call.op == Op::RemoveOwnLeftover || call.op == Op::RemoveTemporary)) {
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
        EXPECT_EQ(disk.Has(copy), !c.rewritten) << where;
        EXPECT_EQ(disk.HasFolder(kWork), disk.Has(kCopy)) << where << ": the work folder stayed or went wrongly";
        if (c.rewritten) {
          EXPECT_TRUE(flushedFirst.value_or(false)) << where << ": the copy went before the page was on the disk";
        } else if (!c.copyIsALink) {
          EXPECT_EQ(disk.At(copy).content, kOriginal) << where;
        }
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
    {
      Rewrite rewrite(disk, page);
      EXPECT_EQ(rewrite->Whole(BytesOf(kOriginal), Writing(kNew), true), RewriteOutcome::Refused);
    }
    ASSERT_FALSE(made.empty());
    for (const Text& path : made) {
      const TextView beside = TextView(path).substr(path.rfind(kRealPathSeparator) + 1);
      EXPECT_LE(utf8(beside), 255u);
      const std::size_t cut = beside.find(u'~');
      ASSERT_NE(cut, TextView::npos) << "a name too long was not cut";
      EXPECT_FALSE(IsHighSurrogate(beside[cut - 1])) << "a pair was cut";
    }
    copies.push_back(made.back());
    EXPECT_TRUE(disk.Has(made.back())) << "the copy went";
    disk.Heal();
    EXPECT_TRUE(Rewrite(disk, page)->HasCopyBeside()) << "the copy left was not found again";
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
    EXPECT_EQ(disk.Folders(), std::vector<Text>{kSite}) << c.name;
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

// One pass's rewrites of the pages at `paths`, in that order, with the work
// folders of that pass: each page beside itself where it may stream, else
// held whole (a page with a second link goes in place, with its copy). The
// outcomes.
std::vector<RewriteOutcome> Pass(FakeFileSystem& disk, const std::vector<Text>& paths) {
  std::vector<RewriteOutcome> outcomes;
  MovesAfterFlush moves(disk);
  WorkFolders folders(disk);
  for (const Text& path : paths) {
    Rewrite rewrite(disk, path, &folders);
    const std::string content = disk.At(path).content;
    outcomes.push_back(rewrite->MayStream() ? BesideAlone(disk, *rewrite, Writing(kNew))
                                            : rewrite->Whole(BytesOf(content), Writing(kNew), true));
  }
  return outcomes;
}

std::vector<Text> PagesIn(FakeFileSystem& disk, const Text& folder, int count) {
  std::vector<Text> pages;
  for (int k = 0; k < count; ++k) {
    pages.push_back(InFolder(folder, u"p" + Text(1, static_cast<char16_t>(u'a' + k)) + u".htm"));
    disk.Add(pages.back(), kOriginal);
  }
  return pages;
}

int Count(const FakeFileSystem& disk, Op op, const Text& path) {
  const auto& log = disk.Log();
  return static_cast<int>(
      std::count_if(log.begin(), log.end(), [&](const auto& call) { return call.op == op && call.path == path; }));
}

// Under Wine every name missing from a folder costs a look through the whole
// folder. Over a pass of a folder's pages, beside themselves and in place,
// the work folder is made, held and let go of once, the folder is looked
// through once for names of ours, and nothing else but the pages themselves
// is named in it; the pass leaves nothing behind.
TEST(WorkFolder, IsMadeOnceAFolderAndNothingBesideThePagesIsLookedFor) {
  FakeFileSystem disk;
  const std::vector<Text> pages = PagesIn(disk, kSite, 6);
  disk.Link(pages[1], InSite(u"b.txt"));
  disk.Link(pages[4], InSite(u"e.txt"));
  const std::vector<RewriteOutcome> outcomes = Pass(disk, pages);
  EXPECT_EQ(outcomes, std::vector<RewriteOutcome>(pages.size(), RewriteOutcome::Done));
  for (const Op op : {Op::MakePrivateFolder, Op::HoldOwnFolder, Op::ReleaseFolder}) {
    EXPECT_EQ(Count(disk, op, kWork), 1) << int(op);
  }
  EXPECT_EQ(Count(disk, Op::SomeNameHolds, kSite + kRealPathSeparator), 1);
  for (const auto& call : disk.Log()) {
    for (const Text& path : {call.path, call.to}) {
      if (path.starts_with(kSite + kRealPathSeparator) &&
          path.find(kRealPathSeparator, kSite.size() + 1) == Text::npos) {
        EXPECT_TRUE(path == kWork || path == kSite + kRealPathSeparator ||
                    std::find(pages.begin(), pages.end(), path) != pages.end())
            << int(call.op) << " named " << std::string(path.begin(), path.end());
      }
    }
  }
  for (const Text& page : pages) EXPECT_EQ(disk.At(page).content, kNew);
  EXPECT_EQ(disk.Folders(), std::vector<Text>{kSite});
}

// What a pass that wrote beside the pages left there (one that could not use
// the work folder, or was cut short meanwhile) is found by the next: a
// temporary of ours is cleared, a copy that holds other bytes than its page
// keeps the page from being rewritten, and one put back over its page goes.
TEST(WorkFolder, WhatOfOursStandsBesideThePagesIsFoundAgain) {
  FakeFileSystem disk;
  const std::vector<Text> pages = PagesIn(disk, kSite, 4);
  const auto beside = [](const Text& page, const char16_t* suffix) {
    const std::size_t name = page.rfind(kRealPathSeparator) + 1;
    return page.substr(0, name) + u"." + page.substr(name) + suffix;
  };
  disk.Add(beside(pages[0], kTemporarySuffix), "cut short");
  disk.Add(beside(pages[1], kCopySuffix), kOriginal);
  disk.At(pages[1]).content = "half written";
  disk.Add(beside(pages[2], kCopySuffix), kOriginal);
  const std::vector<RewriteOutcome> outcomes = Pass(disk, pages);
  EXPECT_EQ(outcomes, (std::vector<RewriteOutcome>{RewriteOutcome::Done, RewriteOutcome::Refused, RewriteOutcome::Done,
                                                   RewriteOutcome::Done}));
  EXPECT_EQ(disk.At(pages[1]).content, "half written");
  EXPECT_EQ(disk.At(beside(pages[1], kCopySuffix)).content, kOriginal);
  EXPECT_EQ(disk.Names(), (std::vector<Text>{beside(pages[1], kCopySuffix), pages[0], pages[1], pages[2], pages[3]}));
  EXPECT_EQ(disk.Folders(), std::vector<Text>{kSite});
}

// A work folder's name that is not the user's own folder, nobody else's (the
// fake's "not ours" stands for another user's folder, a link, one open to
// others), or a folder that can't be made, is never used nor looked into: the
// files go beside the page, and a copy of a rewrite cut short stays there,
// where the next pass finds it.
TEST(WorkFolder, ANameNotOursIsNeverUsed) {
  const struct {
    const char* name;
    void (*arrange)(FakeFileSystem&);
  } cases[] = {
      {"AnotherUsersFolder", [](FakeFileSystem& d) { d.AddFolder(kWork, false), d.Add(InFolder(kWork, u"x"), "x"); }},
      {"AFile", [](FakeFileSystem& d) { d.Add(kWork, "theirs"); }},
      {"NoFolderCanBeMade", [](FakeFileSystem& d) { d.Fail(Op::MakePrivateFolder); }},
  };
  for (const auto& c : cases) {
    FakeFileSystem disk;
    disk.Add(kPage, kOriginal);
    disk.Link(kPage, kLink);
    c.arrange(disk);
    const std::vector<Text> before = disk.Names();
    disk.fullDiskAfterSessions = 1, disk.fullDiskSessions = 2, disk.roomBytes = 4;  // cut short, the copy left
    EXPECT_EQ(Pass(disk, {kPage}), std::vector<RewriteOutcome>{RewriteOutcome::Refused}) << c.name;
    for (const auto& call : disk.Log()) {
      EXPECT_FALSE(call.path.starts_with(kWork + kRealPathSeparator) || call.to.starts_with(kWork + kRealPathSeparator))
          << c.name << ": " << int(call.op) << " went into it";
    }
    EXPECT_EQ(disk.At(kCopyBeside).content, kOriginal) << c.name;
    disk.Heal();
    EXPECT_EQ(Pass(disk, {kPage}), std::vector<RewriteOutcome>{RewriteOutcome::Refused}) << c.name << ": not found";
    std::vector<Text> left = before;
    left.push_back(kCopyBeside);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(disk.Names(), left) << c.name;
  }
}

// Another program of ours removes the work folder, empty, while the pass is
// at work in it (a second window, at the end of its pass): the pages after go
// beside themselves, and nothing is left.
TEST(WorkFolder, OneGoneMidwayLeavesTheRestBesideThePages) {
  FakeFileSystem disk;
  const std::vector<Text> pages = PagesIn(disk, kSite, 3);
  disk.meanwhile = [&](const FakeFileSystem::Call& call) {
    if (call.op == Op::OpenForReading && call.path == pages[1] && disk.HasFolder(kWork)) disk.RemoveFolder(kWork);
  };
  EXPECT_EQ(Pass(disk, pages), std::vector<RewriteOutcome>(pages.size(), RewriteOutcome::Done));
  for (const Text& page : pages) EXPECT_EQ(disk.At(page).content, kNew);
  EXPECT_EQ(Count(disk, Op::CreateNew, InSite(u".pc.htm.quimbly-tmp")), 1) << "the last page was not written beside";
  EXPECT_EQ(disk.Names(), pages);
  EXPECT_EQ(disk.Folders(), std::vector<Text>{kSite});
}

// A pass over a tree comes back to a folder after each of its subfolders: a
// few work folders are held at once, the one met longest ago let go of (and
// removed) as another is needed, and made again when the pass comes back.
TEST(WorkFolder, FoldersMetLongAgoAreLetGoOfAsThePassGoesOn) {
  FakeFileSystem disk;
  std::vector<Text> paths, folders;
  for (int k = 0; k < static_cast<int>(kMostHeld) + 4; ++k) {
    folders.push_back(InFolder(u"tree", u"f" + Text(1, static_cast<char16_t>(u'a' + k))));
    paths.push_back(PagesIn(disk, folders.back(), 1).front());
  }
  const Text again = InFolder(folders.front(), u"again.htm");
  disk.Add(again, kOriginal);
  paths.push_back(again);
  int held = 0, most = 0;
  disk.meanwhile = [&](const FakeFileSystem::Call& call) {
    held += call.op == Op::HoldOwnFolder ? 1 : call.op == Op::ReleaseFolder ? -1 : 0;
    most = std::max(most, held);
  };
  EXPECT_EQ(Pass(disk, paths), std::vector<RewriteOutcome>(paths.size(), RewriteOutcome::Done));
  EXPECT_LE(most, static_cast<int>(kMostHeld));
  EXPECT_EQ(held, 0);
  EXPECT_EQ(Count(disk, Op::MakePrivateFolder, InFolder(folders.front(), kWorkFolderName)), 2);
  EXPECT_EQ(Count(disk, Op::MakePrivateFolder, InFolder(folders.back(), kWorkFolderName)), 1);
  folders.insert(folders.begin(), u"tree");
  EXPECT_EQ(disk.Folders(), folders);
}

}  // namespace
