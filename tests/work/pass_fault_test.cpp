// The passes when the disk misbehaves: a file is written back only when it was
// read whole, and a failed write is reported and undone. Each fault is tried
// with each way of rewriting: through a new file moved over the old one, in
// place with a copy of the original beside it (a page with a second link), and
// in place with nothing but the bytes in memory (the folder takes no new file).
// A rewrite beside the page that fails leaves it untouched, and it is then
// written in place.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "pass_kinds.h"
#include "passes.h"
#include "shell/fake_toolkit.h"
#include "support/fake_file_system.h"

namespace {

using Op = FakeFileSystem::Op;

// A path in the site folder, as the platform writes it.
Text InSite(const char16_t* name) { return Text(u"site") + kRealPathSeparator + name; }

const Text kSite = u"site";
const Text kPath = InSite(u"page.htm");
const Text kNext = InSite(u"next.htm");
const Text kLink = InSite(u"b.txt");
const Text kWork = InSite(u".quimbly");
const Text kCopy = kWork + kRealPathSeparator + u".page.htm.quimbly-orig";
const Text kCopyBeside = InSite(u".page.htm.quimbly-orig");
const std::string kOriginal = "caf\xC3\xA9 \xE2\x82\xAC and more text";
const std::string kConverted = "caf\xE9 \x80 and more text";

// What a pass makes of the page: converted, reported as unreadable or as
// unwritable (and left whole), or nothing to try (the fault can't strike that way).
enum class Result { Converted, CantRead, CantWrite, Lost };

struct Fault {
  const char* name;
  void (*arrange)(FakeFileSystem&);
  Result beside, inPlaceWithCopy, inPlace;
  const char* added = "";     // what the fault adds to every file
  bool keepsItsFile = false;  // the page converted is the file that was read
};

constexpr Result C = Result::Converted, R = Result::CantRead, W = Result::CantWrite, L = Result::Lost;

// Each file gains a byte after its size was taken, just before it is first read.
void GrowBeforeTheFirstRead(FakeFileSystem& d) {
  d.meanwhile = [&d, grown = std::make_shared<std::set<Text>>()](const FakeFileSystem::Call& call) {
    if (call.op == Op::ReadBlock && grown->insert(call.path).second) d.At(call.path).content += "!";
  };
}

// A writing session is a new file made (the new content, the copy) or the page
// emptied (to be written, to be put back).
const Fault kFaults[] = {
    {"FileGrewAfterItsSizeWasTaken", GrowBeforeTheFirstRead, R, R, R, "!"},
    {"ShortRead", [](FakeFileSystem& d) { d.shortReads = true; }, R, R, R},
    {"ReadError", [](FakeFileSystem& d) { d.Fail(Op::ReadBlock); }, R, R, R},
    {"DiskFullAtOnce", [](FakeFileSystem& d) { d.fullDiskSessions = 1, d.roomBytes = 0; }, C, C, W},
    {"DiskFullMidway", [](FakeFileSystem& d) { d.fullDiskSessions = 1, d.roomBytes = 4; }, C, C, W},
    // The first close, which is always of a file written.
    {"CloseFailsAfterWriting", [](FakeFileSystem& d) { d.Fail(Op::Close, 1); }, C, C, W},
    {"MoveFails", [](FakeFileSystem& d) { d.Fail(Op::MoveOver, 1); }, C, C, C},
    // Nearly full: neither the new file nor the copy fits, the result does.
    // In place, the page's own write fails too and is put back; with nothing
    // to put it back from but memory, the put-back fails as well (L: not tried).
    {"DiskFullForTwoFiles", [](FakeFileSystem& d) { d.fullDiskSessions = 2, d.roomBytes = 4; }, C, W, L},
    // In place, the page's own write fails, and it is put back: its copy goes.
    // Without a copy, the page is the first file, and the fault would strike the next row.
    {"DiskFullOnceTheFirstFileIsMade", [](FakeFileSystem& d) { d.fullDiskAfterSessions = 1, d.fullDiskSessions = 1; },
     C, W, L},
    // Another program writes the page: beside, what it wrote later would go
    // into the old file; in place it lands in the page.
    {"AnotherProgramWritesThePage", [](FakeFileSystem& d) { d.At(kPath).writers = OtherWriters::Some; }, W, C, C},
    // Written in place, where what they may write later still lands.
    {"NoTellingWhetherOthersWrite", [](FakeFileSystem& d) { d.At(kPath).writers = OtherWriters::Unknown; }, C, C, C, "",
     true},
};

// The ways of rewriting the page, each arranged on a disk that holds it.
struct Route {
  const char* name;
  Result Fault::*result;
  void (*arrange)(FakeFileSystem&);
  std::vector<Text> also;  // the names besides the rows' that the route brings
};
const Route kRoutes[] = {
    {"Beside", &Fault::beside, [](FakeFileSystem&) {}, {}},
    {"InPlaceWithCopy", &Fault::inPlaceWithCopy, [](FakeFileSystem& d) { d.Link(kPath, kLink); }, {kLink}},
    {"InPlace", &Fault::inPlace, [](FakeFileSystem& d) { d.Fail(Op::CreateNew), d.Fail(Op::CreatePrivate); }, {}},
};

// The names on the disk, which should be `rows` and the route's own.
std::set<Text> NamesOf(const FakeFileSystem& d) {
  const std::vector<Text> names = d.Names();
  return {names.begin(), names.end()};
}
std::set<Text> Expected(std::vector<Text> names, const Route& route) {
  names.insert(names.end(), route.also.begin(), route.also.end());
  return {names.begin(), names.end()};
}

// A disk of its own, the passes over it and the window they report to.
struct OnFakeDisk {
  FakeFileSystem disk;
  Passes passes{disk};
  FakeToolkit toolkit;
  // Runs `pass` over `rows`; the boxes it showed.
  const std::vector<MessageBoxRecord>& Run(const Pass& pass, std::vector<Text> rows) {
    toolkit.boxes.clear();
    toolkit.rows = std::move(rows);
    pass.Run(passes, toolkit);
    return toolkit.boxes;
  }
};

std::vector<MessageBoxRecord> Unwritable(const Pass& pass) { return {{pass.boxTitle, pass.unwritable + kPath}}; }

using FaultCase = std::tuple<Pass, Fault, Route>;

std::vector<FaultCase> FaultCases() {
  std::vector<FaultCase> cases;
  for (const Pass& pass : kPasses) {
    for (const Fault& fault : kFaults) {
      for (const Route& route : kRoutes) {
        if (fault.*route.result != Result::Lost) cases.emplace_back(pass, fault, route);
      }
    }
  }
  return cases;
}

class PassFault : public testing::TestWithParam<FaultCase> {};

TEST_P(PassFault, IsReportedAndTheFileKeepsItsBytes) {
  const auto& [pass, fault, route] = GetParam();
  OnFakeDisk on;
  on.disk.Add(kPath, kOriginal);
  on.disk.Add(kNext, "caf\xC3\xA9");
  route.arrange(on.disk);
  fault.arrange(on.disk);
  const std::string expected = kOriginal + fault.added;
  FileIdentity read;
  ASSERT_TRUE(on.disk.IdentifyPath(kPath, read));

  const std::vector<MessageBoxRecord>& boxes = on.Run(pass, {kPath, kNext});

  switch (fault.*route.result) {
    case Result::CantRead:
      // The read faults strike every file: each row is reported and left alone.
      EXPECT_EQ(boxes, std::vector<MessageBoxRecord>(
                           {{pass.boxTitle, pass.unreadable + kPath}, {pass.boxTitle, pass.unreadable + kNext}}));
      EXPECT_EQ(on.disk.At(kPath).content, expected);
      break;
    case Result::CantWrite:
      // A write fault strikes once; the pass goes on and converts the next row.
      EXPECT_EQ(boxes, Unwritable(pass));
      EXPECT_EQ(on.disk.At(kPath).content, expected);
      EXPECT_EQ(on.disk.At(kNext).content, "caf\xE9");
      break;
    default: {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(on.disk.At(kPath).content, kConverted);
      EXPECT_EQ(on.disk.At(kNext).content, "caf\xE9");
      FileIdentity now;
      ASSERT_TRUE(on.disk.IdentifyPath(kPath, now));
      if (fault.keepsItsFile) {
        EXPECT_EQ(now, read) << "another file took the page's place";
      }
    }
  }
  EXPECT_EQ(NamesOf(on.disk), Expected({kPath, kNext}, route)) << "no new file is left behind";
  EXPECT_EQ(on.disk.Folders(), std::vector<Text>{kSite}) << "no folder is left behind";
}

INSTANTIATE_TEST_SUITE_P(Passes, PassFault, testing::ValuesIn(FaultCases()), [](const auto& info) {
  return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name + std::get<2>(info.param).name;
});

// The write in place fails and so does the put-back (another program took the
// room meanwhile): the page is cut, and the copy beside it, made before the
// page was emptied, still holds every byte of the original. The work folder
// stays with it.
TEST(PassFault, WhenThePutBackFailsTooTheCopyStaysBesideThePage) {
  for (const Pass& pass : kPasses) {
    OnFakeDisk on;
    on.disk.Add(kPath, kOriginal);
    on.disk.Link(kPath, kLink);
    on.disk.fullDiskAfterSessions = 1;  // the copy fits
    on.disk.fullDiskSessions = 2, on.disk.roomBytes = 4;
    EXPECT_EQ(on.Run(pass, {kPath}), Unwritable(pass)) << pass.name;
    EXPECT_NE(on.disk.At(kPath).content, kOriginal) << pass.name;
    EXPECT_EQ(on.disk.At(kCopy).content, kOriginal) << pass.name;
    EXPECT_EQ(NamesOf(on.disk), (std::set<Text>{kPath, kLink, kCopy})) << pass.name;
    EXPECT_EQ(on.disk.Folders(), (std::vector<Text>{kSite, kWork})) << pass.name;
  }
}

// A copy left by a rewrite cut short, in the work folder or beside the page,
// holds the only whole original, and the page may be half written: it is left
// alone with its copy, on either route, and reported, also where the half
// written already holds more of the code page than of UTF-8 (which alone would
// be passed over).
TEST(PassFault, PageWithACopyLeftBesideItIsLeftAlone) {
  for (const Pass& pass : kPasses) {
    for (const std::string half : {"half written", "caf\xE9 cr\xE8me caf\xC3\xA9"}) {
      for (const Route& route : {kRoutes[0], kRoutes[1]}) {
        for (const Text& copy : {kCopy, kCopyBeside}) {
          const std::string where = std::string(pass.name) + route.name + (copy == kCopy ? " work folder" : " beside");
          OnFakeDisk on;
          on.disk.Add(kPath, half);
          on.disk.Add(copy, kOriginal);
          route.arrange(on.disk);
          EXPECT_EQ(on.Run(pass, {kPath}), Unwritable(pass)) << where;
          EXPECT_EQ(on.disk.At(kPath).content, half) << where;
          EXPECT_EQ(on.disk.At(copy).content, kOriginal) << where;
          EXPECT_EQ(NamesOf(on.disk), Expected({kPath, copy}, route)) << where;
        }
      }
    }
  }
}

// A page of several pieces, whose contexts a thread finds a piece ahead of the
// conversion: a fault midway stops the thread, and the page is reported and
// keeps its bytes, or is written in place, as any page.
TEST(PassFault, FaultMidwayStopsTheThreadAhead) {
  std::string page, converted;
  for (int line = 0; line < 300; ++line) {
    page += "<p title=\"caf\xC3\xA9\">caf\xC3\xA9 \xE2\x82\xAC</p>\n";
    converted += "<p title=\"caf\xE9\">caf\xE9 \x80</p>\n";
  }
  const struct {
    const char* name;
    void (*arrange)(FakeFileSystem&);
    bool converted;
  } faults[] = {
      {"ReadErrorAtTheFourthPiece",
       [](FakeFileSystem& d) {
         d.meanwhile = [&d, reads = std::make_shared<int>(0)](const FakeFileSystem::Call& call) {
           if (call.op == Op::ReadBlock && ++*reads == 4) d.Fail(Op::ReadBlock, 1);
         };
       },
       false},
      {"DiskFullAfterAFewPieces", [](FakeFileSystem& d) { d.fullDiskSessions = 1, d.roomBytes = 3000; }, true},
  };
  for (const Pass& pass : kPasses) {
    for (const auto& fault : faults) {
      OnFakeDisk on;
      on.disk.Add(kPath, page);
      fault.arrange(on.disk);
      on.toolkit.rows = {kPath};
      pass.RunInPieces(on.passes, on.toolkit, 1000, 0);
      const std::vector<MessageBoxRecord> unreadable{{pass.boxTitle, pass.unreadable + kPath}};
      EXPECT_EQ(on.toolkit.boxes, fault.converted ? std::vector<MessageBoxRecord>{} : unreadable)
          << pass.name << fault.name;
      EXPECT_EQ(on.disk.At(kPath).content, fault.converted ? converted : page) << pass.name << fault.name;
      EXPECT_EQ(NamesOf(on.disk), std::set<Text>{kPath}) << pass.name << fault.name;
    }
  }
}

// A pass makes (or finds) the work folder of a folder once, however many of
// its pages it rewrites, and removes it once it is done with all of them; the
// next pass makes it again.
TEST(PassFault, AFoldersWorkFolderLastsThePass) {
  const auto calls = [](const FakeFileSystem& disk, FakeFileSystem::Op op) {
    std::vector<std::size_t> at;
    for (std::size_t k = 0; k < disk.Log().size(); ++k) {
      if (disk.Log()[k].op == op && (op != Op::MakePrivateFolder || disk.Log()[k].path == kWork)) at.push_back(k);
    }
    return at;
  };
  for (const Pass& pass : kPasses) {
    OnFakeDisk on;
    const std::vector<Text> rows = {kPath, kNext, InSite(u"third.htm")};
    for (const Text& row : rows) on.disk.Add(row, kOriginal);
    on.disk.Link(kNext, kLink);  // in place, with its copy
    for (int press = 1; press <= 2; ++press) {
      EXPECT_TRUE(on.Run(pass, rows).empty()) << pass.name;
      EXPECT_EQ(calls(on.disk, Op::MakePrivateFolder).size(), std::size_t(press)) << pass.name;
      const std::vector<std::size_t> released = calls(on.disk, Op::ReleaseFolder);
      ASSERT_EQ(released.size(), std::size_t(press)) << pass.name;
      EXPECT_GT(released.back(), calls(on.disk, Op::MoveOver).back()) << pass.name << ": removed before the last page";
      EXPECT_EQ(on.disk.Folders(), std::vector<Text>{kSite}) << pass.name;
      for (const Text& row : rows) on.disk.WriteMeanwhile(row, kOriginal);
    }
  }
}

TEST(PassFault, HealthyDiskConvertsEveryRow) {
  for (const Pass& pass : kPasses) {
    for (const Route& route : kRoutes) {
      OnFakeDisk on;
      on.disk.Add(kPath, kOriginal);
      route.arrange(on.disk);
      EXPECT_TRUE(on.Run(pass, {kPath}).empty()) << pass.name << route.name;
      EXPECT_EQ(on.disk.At(kPath).content, kConverted) << pass.name << route.name;
      EXPECT_EQ(NamesOf(on.disk), Expected({kPath}, route)) << pass.name << route.name;
      EXPECT_EQ(on.disk.Folders(), std::vector<Text>{kSite}) << pass.name << route.name;
    }
  }
}

// Pages rewritten beside themselves wait for one flush of the file system for
// them all before their new files take their names. A power cut at any call
// finds every page's name leading to its original or to its new content all
// on the disk, and the group needs no flush of its own for each page.
TEST(PassFault, PagesTakeTheirNewContentOnlyOnceAllOfItIsOnTheDisk) {
  for (const Pass& pass : kPasses) {
    OnFakeDisk on;
    std::vector<Text> rows;
    for (const char16_t* name : {u"a.htm", u"b.htm", u"c.htm", u"d.htm", u"e.htm"}) {
      rows.push_back(InSite(name));
      on.disk.Add(rows.back(), kOriginal);
    }
    std::string amiss;
    on.disk.meanwhile = [&](const FakeFileSystem::Call& call) {
      for (const Text& row : rows) {
        const std::string& flushed = on.disk.At(row).flushed;
        if (amiss.empty() && flushed != kOriginal && flushed != kConverted) {
          amiss = "a power cut before call " + std::to_string(static_cast<int>(call.op)) + " would leave a page cut";
        }
      }
    };
    EXPECT_TRUE(on.Run(pass, rows).empty()) << pass.name;
    EXPECT_EQ(amiss, "") << pass.name;
    for (const Text& row : rows) EXPECT_EQ(on.disk.At(row).content, kConverted) << pass.name;
    std::size_t flushes = 0;
    for (const FakeFileSystem::Call& call : on.disk.Log()) flushes += call.op == Op::Flush || call.op == Op::FlushAll;
    EXPECT_EQ(flushes, 1u) << pass.name;
    EXPECT_EQ(NamesOf(on.disk), std::set<Text>(rows.begin(), rows.end())) << pass.name;
  }
}

// A pass through more folders than it holds work folders for at once, each
// page's new file waiting in its folder's: a work folder is let go of only
// once the file waiting in it is moved, every page is converted, no work
// folder is left behind, and letting go costs no flush of its own: the
// group's one flush serves all the pages.
TEST(PassFault, NewFilesWaitingInAWorkFolderAreMovedBeforeItIsLetGoOf) {
  for (const Pass& pass : kPasses) {
    OnFakeDisk on;
    std::vector<Text> rows, folders;
    for (char16_t k = 0; k < 12; ++k) {
      folders.push_back(InSite(Text(1, static_cast<char16_t>(u'a' + k)).c_str()));
      on.disk.AddFolder(folders.back());
      rows.push_back(folders.back() + kRealPathSeparator + u"page.htm");
      on.disk.Add(rows.back(), kOriginal);
    }
    EXPECT_TRUE(on.Run(pass, rows).empty()) << pass.name;
    for (const Text& row : rows) EXPECT_EQ(on.disk.At(row).content, kConverted) << pass.name;
    folders.insert(folders.begin(), kSite);
    EXPECT_EQ(on.disk.Folders(), folders) << pass.name;
    const auto& calls = on.disk.Log();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& call) { return call.op == Op::FlushAll; }), 1)
        << pass.name;
  }
}

// The first page's new file waits for its move while the next row fails: the
// messages still come in the list's order, the first page's (it changed
// meanwhile, and is left as the other program made it) before the next's.
TEST(PassFault, MessagesOfPagesWhoseNewFilesWaitComeInTheListsOrder) {
  for (const Pass& pass : kPasses) {
    OnFakeDisk on;
    on.disk.Add(kPath, kOriginal);
    on.disk.Add(kNext, kOriginal);
    on.disk.Fail(Op::OpenForReading, FakeFileSystem::kEvery, kNext);
    on.disk.meanwhile = [&](const FakeFileSystem::Call& call) {
      if (call.op == Op::OpenForReading && call.path == kNext) on.disk.WriteMeanwhile(kPath, "theirs");
    };
    EXPECT_EQ(on.Run(pass, {kPath, kNext}), std::vector<MessageBoxRecord>({{pass.boxTitle, pass.unwritable + kPath},
                                                                           {pass.boxTitle, pass.unreadable + kNext}}))
        << pass.name;
    EXPECT_EQ(on.disk.At(kPath).content, "theirs") << pass.name;
    EXPECT_EQ(NamesOf(on.disk), (std::set<Text>{kPath, kNext})) << pass.name;
  }
}

// The manual pass's first event comes while it decodes: another program's write
// moves the page's modification time on then, its size and content as before.
class TimeMovingToolkit : public FakeToolkit {
 public:
  explicit TimeMovingToolkit(FakeFileSystem& disk) : disk_(disk) {}
  EventKind TakeEvent() override {
    disk_.At(kPath).modified += 1;
    return FakeToolkit::TakeEvent();
  }

 private:
  FakeFileSystem& disk_;
};

// Where the modification time alone tells of a change, it is enough to leave
// the page as the other program left it, with the can't-write message.
TEST(PassFault, PageWhoseTimeMovedDuringTheDecodeIsLeftAlone) {
  for (const Route& route : kRoutes) {
    FakeFileSystem disk;
    Passes passes(disk);
    disk.Add(kPath, kOriginal);
    route.arrange(disk);
    TimeMovingToolkit toolkit(disk);
    toolkit.rows = {kPath};
    passes.RunManual(toolkit);
    EXPECT_EQ(toolkit.boxes, Unwritable(kManual)) << route.name;
    EXPECT_EQ(disk.At(kPath).content, kOriginal) << route.name;
  }
}

// A page whose write failed holds what it held, not anything of ours: the next
// press of Go tries it again, also where its content is not well-formed (but
// UTF-8 text still, with as many accents as broken bytes), as our own output
// could be. Each fault that leaves a route's page unwritten strikes once; the
// disk is sound again for the second press.
TEST(PassFault, PageWhoseWriteFailedIsTriedAgainAtTheNextPress) {
  // Longer, converted, than a nearly full disk's room.
  const std::string kNotUtf8 = "caf\xC3\xA9\x80 and more text";
  for (const Pass& pass : kPasses) {
    for (const Route& route : kRoutes) {
      for (const Fault& fault : kFaults) {
        if (fault.*route.result != Result::CantWrite) continue;
        const std::string where = std::string(pass.name) + " " + route.name + " " + fault.name;
        OnFakeDisk on;
        on.disk.Add(kPath, kNotUtf8);
        route.arrange(on.disk);
        fault.arrange(on.disk);
        on.Run(pass, {kPath});
        ASSERT_EQ(on.disk.At(kPath).content, kNotUtf8) << where;
        on.disk.Heal();
        on.disk.At(kPath).writers = OtherWriters::None;
        EXPECT_TRUE(on.Run(pass, {kPath}).empty()) << where;
        EXPECT_EQ(on.disk.At(kPath).content, pass.Manual() ? "caf\xE9 and more text" : "caf\xE9&#65533; and more text")
            << where;
      }
    }
  }
}

// Our own output, as a page whose UTF-8 spelt out "Ã©" comes to be: not
// well-formed, but more of it reads as UTF-8 than not. Only the memory of what
// the passes wrote keeps a second press from decoding it again.
const std::string kTwiceSpelt = "\xC3\x83\xC2\xA9\xC3\x83\xC2\xA9 \xC3\xA9";
const std::string kOurOutput = "\xC3\xA9\xC3\xA9 \xE9";

// Go pressed again passes over what the first press wrote, whichever way it
// was written.
TEST(PassFault, SecondPressPassesOverWhatTheFirstWrote) {
  for (const Pass& pass : kPasses) {
    for (const Route& route : kRoutes) {
      OnFakeDisk on;
      on.disk.Add(kPath, kTwiceSpelt);
      route.arrange(on.disk);
      EXPECT_TRUE(on.Run(pass, {kPath}).empty()) << pass.name << route.name;
      ASSERT_EQ(on.disk.At(kPath).content, kOurOutput) << pass.name << route.name;
      EXPECT_TRUE(on.Run(pass, {kPath}).empty()) << pass.name << route.name;
      EXPECT_EQ(on.disk.At(kPath).content, kOurOutput) << pass.name << route.name;
    }
  }
}

// A file system hands the number of a file that went to the next new file: a
// page replaced by its converted self takes its old number along out of what
// the passes remember. The file that comes to have the number, looking as the
// page did when it was written (a copy of it, on a clock that stood still),
// is no output of ours at that number, and is converted.
TEST(PassFault, TheNumberOfAReplacedPageIsNotRememberedAsOurs) {
  for (const Pass& pass : kPasses) {
    OnFakeDisk on;
    on.disk.Add(kPath, kTwiceSpelt);
    EXPECT_TRUE(on.Run(pass, {kPath}).empty());
    const FakeFileSystem::Node left = on.disk.At(kPath);
    FileIdentity first;
    ASSERT_TRUE(on.disk.IdentifyPath(kPath, first));
    // Changed since, and so converted again by a new file, which takes the first number's place.
    on.disk.At(kPath).content += " \xC3\xA9\xC3\xA9";
    EXPECT_TRUE(on.Run(pass, {kPath}).empty());
    FakeFileSystem::Node& copy = on.disk.Add(kNext, kOurOutput);
    copy.modified = left.modified;
    copy.changed = left.changed;
    FileIdentity reused;
    ASSERT_TRUE(on.disk.IdentifyPath(kNext, reused) && reused == first) << "the fake hands numbers out again";
    EXPECT_TRUE(on.Run(pass, {kNext}).empty());
    EXPECT_NE(on.disk.At(kNext).content, kOurOutput) << pass.name;
  }
}

// A read-only page is reported and left alone on every route, although its
// folder would let a new file take its place.
TEST(PassFault, ReadOnlyPageIsLeftAlone) {
  for (const Pass& pass : kPasses) {
    for (const Route& route : kRoutes) {
      OnFakeDisk on;
      on.disk.Add(kPath, kOriginal).writable = false;
      route.arrange(on.disk);
      EXPECT_EQ(on.Run(pass, {kPath}), Unwritable(pass)) << pass.name << route.name;
      EXPECT_EQ(on.disk.At(kPath).content, kOriginal) << pass.name << route.name;
      EXPECT_EQ(NamesOf(on.disk), Expected({kPath}, route)) << pass.name << route.name;
    }
  }
}

// Our own output that is still well-formed UTF-8 (the page had been encoded
// twice) is read whole at the next press, to tell, and mended as safely as any
// page is converted: by a new file that takes its place in one step.
TEST(PassFault, OwnOutputMendedAtTheNextPressIsReplacedByANewFile) {
  for (const Pass& pass : kPasses) {
    OnFakeDisk on;
    on.disk.Add(kPath, "caf\xC3\x83\xC2\xA9");
    EXPECT_TRUE(on.Run(pass, {kPath}).empty());
    ASSERT_EQ(on.disk.At(kPath).content, "caf\xC3\xA9");
    FileIdentity before, after;
    ASSERT_TRUE(on.disk.IdentifyPath(kPath, before));
    EXPECT_TRUE(on.Run(pass, {kPath}).empty());
    EXPECT_EQ(on.disk.At(kPath).content, "caf\xE9") << pass.name;
    ASSERT_TRUE(on.disk.IdentifyPath(kPath, after));
    EXPECT_NE(after, before) << pass.name << ": written in place";
    EXPECT_EQ(NamesOf(on.disk), std::set<Text>{kPath}) << pass.name;
  }
}

}  // namespace
