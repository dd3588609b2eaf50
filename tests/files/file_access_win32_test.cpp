// The identity the Win32 file access gives, against GetFileInformationByHandle's.

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <set>
#include <vector>

#include "file_access.h"
#include "handle_win32.h"
#include "support/ascii_text.h"
#include "support/scratch.h"
#include "wide_text.h"

namespace {

// What GetFileInformationByHandle says of the file or folder at `path`.
FileIdentity TrueIdentity(const Text& path) {
  const KernelHandle handle(CreateFileW(Wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  EXPECT_TRUE(handle && GetFileInformationByHandle(handle.Get(), &info));
  return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The folder of this test's executable: under Wine on Z:, where the scratch
// and the Windows folders are on C:.
Text ExecutableFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  const Text text(reinterpret_cast<const char16_t*>(path), length);
  return text.substr(0, text.rfind(u'\\'));
}

// Files and folders on two volumes, asked about in turns, twice over, so that
// no folder's volume is taken for another's: each is the volume serial number
// and file index GetFileInformationByHandle gives, by path and by handle.
TEST(Win32Identity, IsTheVolumeSerialAndIndexOfEachFile) {
  ScratchDir dir;
  ASSERT_TRUE(MakeDirectory(dir.Join(u"sub")));
  wchar_t windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const Text folders[] = {dir.Path(), FromWide(windows), ExecutableFolder(), dir.Join(u"sub")};
  std::vector<Text> files;
  for (const Text& folder : folders) {
    files.push_back(folder + u"\\quimbly-identity-test.htm");
    ASSERT_TRUE(WriteBytes(files.back(), "x"));
  }
  std::set<std::uint64_t> volumes;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t k = 0; k < files.size(); ++k) {
      for (const Text& path : {files[k], folders[(k + 1) % files.size()]}) {
        const std::string name(path.begin(), path.end());
        const FileIdentity truth = TrueIdentity(path);
        volumes.insert(truth.volume);
        FileIdentity byPath;
        ASSERT_TRUE(PlatformFileSystem().IdentifyPath(path, byPath)) << name;
        EXPECT_EQ(byPath, truth) << name;
      }
      File file(PlatformFileSystem());
      FileFacts facts;
      ASSERT_TRUE(file.OpenForReading(files[k]) && file.Describe(facts));
      EXPECT_EQ(facts.identity, TrueIdentity(files[k])) << k;
      EXPECT_EQ(facts.size, 1) << k;
    }
  }
  for (const Text& file : files) DeleteFileW(Wide(file));
  if (volumes.size() < 2) GTEST_SKIP() << "all of the folders are on one volume";
}

// Beyond MAX_PATH the real path of an open file is found from its name on its
// volume and a drive that leads to it. Another drive may hold a file of that
// name, and a drive before its own at that (C: before Z:, under Wine the Linux
// root): a rewrite beside the real path would then replace that file. The
// real path is the open file's own.
TEST(Win32RealPath, BeyondMaxPathIsTheOpenFilesOwnThoughAnotherDriveHoldsItsName) {
  std::optional<ScratchDir> own;  // a name of its own in the Linux /tmp, which other prefixes share
  const unsigned first = GetTickCount();
  for (unsigned attempt = first; attempt != first + 100 && !(own && own->Made()); ++attempt) {
    own.emplace(u"Z:\\tmp\\quimbly-real-path-" + DecimalText(attempt));
  }
  if (!own->Made()) GTEST_SKIP() << "no drive Z: to the Linux root here";
  std::optional<ScratchDir> tmp;  // C:\tmp, where the drive has none
  if (GetFileAttributesW(L"C:\\tmp") == INVALID_FILE_ATTRIBUTES) tmp.emplace(u"C:\\tmp");
  const ScratchDir decoy(u"C:" + own->Path().substr(2));
  ASSERT_TRUE(decoy.Made());
  const Text ownPage = JoinPath(MakeFolderLongerThan(own->Path(), 270), u"page.htm");
  const Text decoyPage = JoinPath(MakeFolderLongerThan(decoy.Path(), 270), u"page.htm");
  ASSERT_TRUE(WriteBytes(ownPage, "own") && WriteBytes(decoyPage, "decoy"));
  File file(PlatformFileSystem());
  Text real;
  ASSERT_TRUE(file.OpenForReading(ownPage) && file.RealPath(real));
  EXPECT_EQ(real, u"\\\\?\\" + ownPage);
}

}  // namespace
