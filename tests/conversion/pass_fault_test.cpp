// The passes when the disk misbehaves: a file is written back only when it was
// read whole, and a failed write is reported and undone.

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
  bool readFails;  // else the write fails
};

const Fault kFaults[] = {
    {"FileGrewAfterItsSizeWasTaken", [](FakeDisk& d) { d.growAfterQuery = "!"; }, true},
    {"ShortRead", [](FakeDisk& d) { d.shortRead = true; }, true},
    {"ReadError", [](FakeDisk& d) { d.failingRead = true; }, true},
    {"DiskFullAtOnce", [](FakeDisk& d) { d.fullDiskSessions = 1, d.roomBytes = 0; }, false},
    {"DiskFullMidway", [](FakeDisk& d) { d.fullDiskSessions = 1, d.roomBytes = 4; }, false},
    {"CloseFailsAfterWriting", [](FakeDisk& d) { d.failingCloses = 1; }, false},
};

class PassFault : public testing::TestWithParam<std::tuple<Pass, Fault>> {};

TEST_P(PassFault, IsReportedAndTheFileKeepsItsBytes) {
  const auto& [pass, fault] = GetParam();
  Disk() = FakeDisk{};
  Disk().files[kPath] = kOriginal;
  Disk().files[u"next.htm"] = "caf\xC3\xA9";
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
}

INSTANTIATE_TEST_SUITE_P(Passes, PassFault, testing::Combine(testing::ValuesIn(kPasses), testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

TEST(PassFault, HealthyDiskConvertsEveryRow) {
  for (const Pass& pass : kPasses) {
    Disk() = FakeDisk{};
    Disk().files[kPath] = kOriginal;
    FakeToolkit toolkit;
    toolkit.rows = {kPath};
    pass.run(toolkit);
    EXPECT_TRUE(toolkit.boxes.empty()) << pass.name;
    EXPECT_EQ(Disk().files[kPath], "caf\xE9 \x80 and more text") << pass.name;
  }
}

}  // namespace
