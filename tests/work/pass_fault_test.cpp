// The passes when the disk misbehaves: a file is written back only when it was
// read whole, and a failed write is reported and undone. Each fault is tried
// with each way of rewriting: through a new file moved over the old one, in
// place with a copy of the original beside it (a page with a second link), and
// in place with nothing but the bytes in memory (the folder takes no new file).
// A rewrite beside the page that fails leaves it untouched, and it is then
// written in place.

#include <gtest/gtest.h>

#include "fake_file_access.h"
#include "pass_kinds.h"
#include "passes.h"
#include "shell/fake_toolkit.h"

namespace {

const Text kPath = u"C:\\site\\page.htm";
const Text kCopy = u"C:\\site\\.page.htm.quimbly-orig";
const std::string kOriginal = "caf\xC3\xA9 \xE2\x82\xAC and more text";
const std::string kConverted = "caf\xE9 \x80 and more text";

// What a pass makes of the page: converted, reported as unreadable or as
// unwritable (and left whole), or nothing to try (the fault can't strike that way).
enum class Result { Converted, CantRead, CantWrite, Lost };

struct Fault {
  const char* name;
  void (*arrange)(FakeDisk&);
  Result beside, inPlaceWithCopy, inPlace;
};

constexpr Result C = Result::Converted, R = Result::CantRead, W = Result::CantWrite, L = Result::Lost;

// A writing session is a new file made (the new content, the copy) or the page
// emptied (to be written, to be put back).
const Fault kFaults[] = {
    {"FileGrewAfterItsSizeWasTaken", [](FakeDisk& d) { d.growAfterQuery = "!"; }, R, R, R},
    {"ShortRead", [](FakeDisk& d) { d.shortRead = true; }, R, R, R},
    {"ReadError", [](FakeDisk& d) { d.failingRead = true; }, R, R, R},
    {"DiskFullAtOnce", [](FakeDisk& d) { d.fullDiskSessions = 1, d.roomBytes = 0; }, C, C, W},
    {"DiskFullMidway", [](FakeDisk& d) { d.fullDiskSessions = 1, d.roomBytes = 4; }, C, C, W},
    {"CloseFailsAfterWriting", [](FakeDisk& d) { d.failingCloses = 1; }, C, C, W},
    {"MoveFails", [](FakeDisk& d) { d.failingMoves = 1; }, C, C, C},
    // Nearly full: neither the new file nor the copy fits, the result does.
    // In place, the page's own write fails too and is put back; with nothing
    // to put it back from but memory, the put-back fails as well (L: not tried).
    {"DiskFullForTwoFiles", [](FakeDisk& d) { d.fullDiskSessions = 2, d.roomBytes = 4; }, C, W, L},
    // Another program writes the page: beside, what it wrote later would go
    // into the old file; in place it lands in the page.
    {"AnotherProgramWritesThePage", [](FakeDisk& d) { d.writers[kPath] = OtherWriters::Some; }, W, C, C},
    {"NoTellingWhetherOthersWrite", [](FakeDisk& d) { d.writers[kPath] = OtherWriters::Unknown; }, C, C, C},
};

struct Route {
  const char* name;
  Result Fault::*result;
  void (*arrange)(FakeDisk&);
};
const Route kRoutes[] = {
    {"Beside", &Fault::beside, [](FakeDisk&) {}},
    {"InPlaceWithCopy", &Fault::inPlaceWithCopy, [](FakeDisk& d) { d.secondLink = true; }},
    {"InPlace", &Fault::inPlace, [](FakeDisk& d) { d.noNewFiles = true; }},
};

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
  Disk() = FakeDisk{};
  Disk().files[kPath] = kOriginal;
  Disk().files[u"next.htm"] = "caf\xC3\xA9";
  route.arrange(Disk());
  fault.arrange(Disk());
  const std::string expected = kOriginal + Disk().growAfterQuery;

  FakeToolkit toolkit;
  toolkit.rows = {kPath, u"next.htm"};
  pass.run(toolkit);

  switch (fault.*route.result) {
    case Result::CantRead: {
      // The read faults strike every file: each row is reported and left alone.
      const std::vector<MessageBoxRecord> boxes = {{pass.boxTitle, pass.unreadable + kPath},
                                                   {pass.boxTitle, pass.unreadable + u"next.htm"}};
      EXPECT_EQ(toolkit.boxes, boxes);
      EXPECT_EQ(Disk().files[kPath], expected);
      break;
    }
    case Result::CantWrite:
      // A write fault strikes once; the pass goes on and converts the next row.
      EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>({{pass.boxTitle, pass.unwritable + kPath}}));
      EXPECT_EQ(Disk().files[kPath], expected);
      EXPECT_EQ(Disk().files[u"next.htm"], "caf\xE9");
      break;
    default:
      EXPECT_TRUE(toolkit.boxes.empty());
      EXPECT_EQ(Disk().files[kPath], kConverted);
      EXPECT_EQ(Disk().files[u"next.htm"], "caf\xE9");
  }
  EXPECT_EQ(Disk().files.size(), 2u) << "no new file is left behind";
}

INSTANTIATE_TEST_SUITE_P(Passes, PassFault, testing::ValuesIn(FaultCases()), [](const auto& info) {
  return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name + std::get<2>(info.param).name;
});

// The write in place fails and so does the put-back (another program took the
// room meanwhile): the page is cut, and the copy beside it, made before the
// page was emptied, still holds every byte of the original.
TEST(PassFault, WhenThePutBackFailsTooTheCopyStaysBesideThePage) {
  for (const Pass& pass : kPasses) {
    Disk() = FakeDisk{};
    Disk().files[kPath] = kOriginal;
    Disk().secondLink = true;
    Disk().fullDiskAfterSessions = 1;  // the copy fits
    Disk().fullDiskSessions = 2, Disk().roomBytes = 4;
    FakeToolkit toolkit;
    toolkit.rows = {kPath};
    pass.run(toolkit);
    EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>({{pass.boxTitle, pass.unwritable + kPath}})) << pass.name;
    EXPECT_NE(Disk().files[kPath], kOriginal) << pass.name;
    EXPECT_EQ(Disk().files[kCopy], kOriginal) << pass.name;
    EXPECT_EQ(Disk().files.size(), 2u) << pass.name;
  }
}

// A copy left beside the page by a rewrite cut short holds the only whole
// original, and the page may be half written: it is left alone with its copy,
// on either route, and reported, also where the half written already holds
// more of the code page than of UTF-8 (which alone would be passed over).
TEST(PassFault, PageWithACopyLeftBesideItIsLeftAlone) {
  for (const Pass& pass : kPasses) {
    for (const std::string half : {"half written", "caf\xE9 cr\xE8me caf\xC3\xA9"}) {
      for (const bool secondLink : {false, true}) {
        Disk() = FakeDisk{};
        Disk().files[kPath] = half;
        Disk().files[kCopy] = kOriginal;
        Disk().secondLink = secondLink;
        FakeToolkit toolkit;
        toolkit.rows = {kPath};
        pass.run(toolkit);
        EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>({{pass.boxTitle, pass.unwritable + kPath}}))
            << pass.name;
        EXPECT_EQ(Disk().files[kPath], half) << pass.name;
        EXPECT_EQ(Disk().files[kCopy], kOriginal) << pass.name;
        EXPECT_EQ(Disk().files.size(), 2u) << pass.name;
      }
    }
  }
}

TEST(PassFault, HealthyDiskConvertsEveryRow) {
  for (const Pass& pass : kPasses) {
    for (const Route& route : kRoutes) {
      Disk() = FakeDisk{};
      Disk().files[kPath] = kOriginal;
      route.arrange(Disk());
      FakeToolkit toolkit;
      toolkit.rows = {kPath};
      pass.run(toolkit);
      EXPECT_TRUE(toolkit.boxes.empty()) << pass.name << route.name;
      EXPECT_EQ(Disk().files[kPath], kConverted) << pass.name << route.name;
      EXPECT_EQ(Disk().files.size(), 1u) << pass.name << route.name;
    }
  }
}

// The manual pass's first event comes while it decodes: another program's write
// moves the page's modification time on then, its size and content as before.
class TimeMovingToolkit : public FakeToolkit {
 public:
  EventKind TakeEvent() override {
    Disk().modified[kPath] += 1;
    return FakeToolkit::TakeEvent();
  }
};

// Where the modification time alone tells of a change, it is enough to leave
// the page as the other program left it, with the can't-write message.
TEST(PassFault, PageWhoseTimeMovedDuringTheDecodeIsLeftAlone) {
  for (const Route& route : kRoutes) {
    Disk() = FakeDisk{};
    Disk().files[kPath] = kOriginal;
    route.arrange(Disk());
    TimeMovingToolkit toolkit;
    toolkit.rows = {kPath};
    RunManualPass(toolkit);
    EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>({{kManual.boxTitle, kManual.unwritable + kPath}}))
        << route.name;
    EXPECT_EQ(Disk().files[kPath], kOriginal) << route.name;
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
        Disk() = FakeDisk{};
        Disk().files[kPath] = kNotUtf8;
        route.arrange(Disk());
        fault.arrange(Disk());
        FakeToolkit toolkit;
        toolkit.rows = {kPath};
        pass.run(toolkit);
        ASSERT_EQ(Disk().files[kPath], kNotUtf8) << where;
        FakeDisk sound;  // the same files, under the same numbers, without the fault
        sound.files = Disk().files;
        sound.numbers = Disk().numbers;
        route.arrange(sound);
        Disk() = sound;
        toolkit.boxes.clear();
        pass.run(toolkit);
        EXPECT_TRUE(toolkit.boxes.empty()) << where;
        EXPECT_EQ(Disk().files[kPath],
                  pass.run == RunManualPass ? "caf\xE9 and more text" : "caf\xE9&#65533; and more text")
            << where;
      }
    }
  }
}

}  // namespace
