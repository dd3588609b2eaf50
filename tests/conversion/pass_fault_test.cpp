// The passes when the disk misbehaves: a file is written back only when it was
// read whole, and a failed write is reported and undone. Each fault is tried
// with both ways of rewriting: through a new file moved over the old one, and in
// place (where the folder takes no new file).

#include <gtest/gtest.h>

#include "fake_file_access.h"
#include "pass_kinds.h"
#include "passes.h"
#include "shell/fake_toolkit.h"

namespace {

const Text kPath = u"C:\\site\\page.htm";
const std::string kOriginal = "caf\xC3\xA9 \xE2\x82\xAC and more text";

struct Fault {
  const char* name;
  void (*arrange)(FakeDisk&);
  bool readFails;           // else the write fails
  bool besideOnly = false;  // only a rewrite through a new file keeps the file whole
};

const Fault kFaults[] = {
    {"FileGrewAfterItsSizeWasTaken", [](FakeDisk& d) { d.growAfterQuery = "!"; }, true},
    {"ShortRead", [](FakeDisk& d) { d.shortRead = true; }, true},
    {"ReadError", [](FakeDisk& d) { d.failingRead = true; }, true},
    {"DiskFullAtOnce", [](FakeDisk& d) { d.fullDiskSessions = 1, d.roomBytes = 0; }, false},
    {"DiskFullMidway", [](FakeDisk& d) { d.fullDiskSessions = 1, d.roomBytes = 4; }, false},
    {"CloseFailsAfterWriting", [](FakeDisk& d) { d.failingCloses = 1; }, false},
    {"MoveFails", [](FakeDisk& d) { d.failingMoves = 1; }, false, true},
    // Another program fills the disk meanwhile: in place, not even the put-back would fit.
    {"DiskStaysFull", [](FakeDisk& d) { d.fullDiskSessions = 2, d.roomBytes = 4; }, false, true},
};

struct Route {
  const char* name;
  bool inPlace;
};
const Route kRoutes[] = {{"Beside", false}, {"InPlace", true}};

using FaultCase = std::tuple<Pass, Fault, Route>;

// Every pass with every fault on each route; a fault that only a rewrite through
// a new file comes through whole is not tried in place.
std::vector<FaultCase> FaultCases() {
  std::vector<FaultCase> cases;
  for (const Pass& pass : kPasses) {
    for (const Fault& fault : kFaults) {
      for (const Route& route : kRoutes) {
        if (!(fault.besideOnly && route.inPlace)) cases.emplace_back(pass, fault, route);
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
  Disk().noNewFiles = route.inPlace;
  fault.arrange(Disk());
  const std::string expected = kOriginal + Disk().growAfterQuery;

  FakeToolkit toolkit;
  toolkit.rows = {kPath, u"next.htm"};
  pass.run(toolkit);

  EXPECT_EQ(Disk().files[kPath], expected);
  if (fault.readFails) {
    // The read faults strike every file: each row is reported and left alone.
    const std::vector<MessageBoxRecord> boxes = {{pass.boxTitle, pass.cantRead + kPath},
                                                 {pass.boxTitle, pass.cantRead + u"next.htm"}};
    EXPECT_EQ(toolkit.boxes, boxes);
  } else {
    // A write fault strikes once; the pass goes on and converts the next row.
    EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>({{pass.boxTitle, pass.cantWrite + kPath}}));
    EXPECT_EQ(Disk().files[u"next.htm"], "caf\xE9");
  }
  EXPECT_EQ(Disk().files.size(), 2u) << "no new file is left behind";
}

INSTANTIATE_TEST_SUITE_P(Passes, PassFault, testing::ValuesIn(FaultCases()), [](const auto& info) {
  return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name + std::get<2>(info.param).name;
});

TEST(PassFault, HealthyDiskConvertsEveryRow) {
  for (const Pass& pass : kPasses) {
    for (const Route& route : kRoutes) {
      Disk() = FakeDisk{};
      Disk().files[kPath] = kOriginal;
      Disk().noNewFiles = route.inPlace;
      FakeToolkit toolkit;
      toolkit.rows = {kPath};
      pass.run(toolkit);
      EXPECT_TRUE(toolkit.boxes.empty()) << pass.name << route.name;
      EXPECT_EQ(Disk().files[kPath], "caf\xE9 \x80 and more text") << pass.name << route.name;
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
    Disk().noNewFiles = route.inPlace;
    TimeMovingToolkit toolkit;
    toolkit.rows = {kPath};
    RunManualPass(toolkit);
    EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>({{u"Error", u"can't write \r\n" + kPath}})) << route.name;
    EXPECT_EQ(Disk().files[kPath], kOriginal) << route.name;
  }
}

// A page whose write failed holds what it held, not anything of ours: the next
// press of Go tries it again, also where its content is no UTF-8.
TEST(PassFault, PageWhoseWriteFailedIsTriedAgainAtTheNextPress) {
  for (const Pass& pass : kPasses) {
    for (const Route& route : kRoutes) {
      Disk() = FakeDisk{};
      Disk().files[kPath] = "caf\xE9";
      Disk().noNewFiles = route.inPlace;
      Disk().fullDiskSessions = 1;
      FakeToolkit toolkit;
      toolkit.rows = {kPath};
      pass.run(toolkit);
      ASSERT_EQ(Disk().files[kPath], "caf\xE9") << pass.name << route.name;
      toolkit.boxes.clear();
      pass.run(toolkit);
      EXPECT_TRUE(toolkit.boxes.empty()) << pass.name << route.name;
      EXPECT_EQ(Disk().files[kPath], pass.run == RunManualPass ? "caf" : "caf?") << pass.name << route.name;
    }
  }
}

}  // namespace
