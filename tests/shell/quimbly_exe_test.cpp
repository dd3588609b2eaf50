// The shipped executable as built: a GUI program that needs no DLL beside it,
// with its icon, manifest and version information as resources, that starts
// and ends cleanly.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <set>
#include <string>
#include <tuple>

#include "handle_win32.h"
#include "main_window.h"
#include "shell/win32_gui.h"
#include "support/scratch.h"
#include "wide_text.h"

namespace {

Text ProgramPath() { return FromHostPath(QUIMBLY_EXE); }

struct ModuleFreer {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFreer>;

// The file's headers, read as they lie on disk.
class PortableExecutable {
 public:
  explicit PortableExecutable(const std::string& bytes) : bytes_(bytes) {}

  const IMAGE_NT_HEADERS32* Headers() const {
    const auto* dos = At<IMAGE_DOS_HEADER>(0);
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    const auto* nt = At<IMAGE_NT_HEADERS32>(dos->e_lfanew);
    return nt && nt->Signature == IMAGE_NT_SIGNATURE ? nt : nullptr;
  }

  // The names of the DLLs the import table lists.
  std::vector<std::string> ImportedLibraries() const {
    std::vector<std::string> names;
    const IMAGE_NT_HEADERS32* nt = Headers();
    const DWORD rva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (auto offset = FileOffset(rva); const auto* entry = At<IMAGE_IMPORT_DESCRIPTOR>(offset);
         offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      if (entry->Name == 0) break;
      names.emplace_back(bytes_.c_str() + FileOffset(entry->Name));
    }
    return names;
  }

 private:
  template <typename T>
  const T* At(std::size_t offset) const {
    return offset + sizeof(T) <= bytes_.size() ? reinterpret_cast<const T*>(bytes_.data() + offset) : nullptr;
  }
  std::size_t FileOffset(DWORD rva) const {
    const IMAGE_NT_HEADERS32* nt = Headers();
    const auto* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
      if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->Misc.VirtualSize) {
        return rva - section->VirtualAddress + section->PointerToRawData;
      }
    }
    return bytes_.size();
  }

  const std::string& bytes_;
};

TEST(QuimblyExe, IsAGuiProgramThatImportsOnlyWindowsOwnLibraries) {
  const auto bytes = ReadBytes(ProgramPath());
  ASSERT_TRUE(bytes) << "no executable at " << QUIMBLY_EXE;
  const PortableExecutable program(*bytes);
  ASSERT_NE(program.Headers(), nullptr);
  EXPECT_EQ(program.Headers()->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  // Files are held in memory whole, twice over: a 32-bit program wants all 4 GiB it can have.
  EXPECT_TRUE(program.Headers()->FileHeader.Characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE);
  const std::set<std::string> system = {"ADVAPI32.DLL", "COMCTL32.DLL", "GDI32.DLL",   "KERNEL32.DLL", "MSVCRT.DLL",
                                        "NTDLL.DLL",    "OLE32.DLL",    "SHELL32.DLL", "USER32.DLL"};
  const std::vector<std::string> imports = program.ImportedLibraries();
  EXPECT_FALSE(imports.empty());
  for (std::string name : imports) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(system.count(name)) << name << " would have to ship beside the program";
  }
}

// The group entry as stored in RT_GROUP_ICON (packed, 14 bytes).
#pragma pack(push, 2)
struct IconGroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

class QuimblyResources : public testing::Test {
 protected:
  void SetUp() override {
    module_.reset(LoadLibraryExW(Wide(ProgramPath()), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(module_) << "can't load " << QUIMBLY_EXE << " as data";
  }
  std::string_view Resource(const wchar_t* type, WORD id) const {
    const HRSRC found = FindResourceW(module_.get(), MAKEINTRESOURCEW(id), type);
    if (!found) return {};
    const void* data = LockResource(LoadResource(module_.get(), found));
    return {static_cast<const char*>(data), SizeofResource(module_.get(), found)};
  }

  Module module_;
};

TEST_F(QuimblyResources, IconHasItsFourImages) {
  const std::string_view group = Resource(RT_GROUP_ICON, 1);
  ASSERT_GE(group.size(), 6u) << "no icon group 1";
  WORD count;
  std::memcpy(&count, group.data() + 4, sizeof count);
  ASSERT_EQ(group.size(), 6 + count * sizeof(IconGroupEntry));
  std::set<std::tuple<int, int, int>> images;  // width, height, bits per pixel
  for (WORD i = 0; i < count; ++i) {
    IconGroupEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
    const std::string_view image = Resource(RT_ICON, entry.id);
    ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER header;
    std::memcpy(&header, image.data(), sizeof header);
    // What the group says must be what the image is.
    EXPECT_EQ(header.biWidth, entry.width);
    EXPECT_EQ(header.biHeight, 2 * entry.height);  // colour and mask
    EXPECT_EQ(header.biBitCount, entry.bitCount);
    IconHandle icon(CreateIconFromResourceEx(reinterpret_cast<BYTE*>(const_cast<char*>(image.data())),
                                             static_cast<DWORD>(image.size()), TRUE, 0x00030000, entry.width,
                                             entry.height, 0));
    EXPECT_TRUE(icon) << "image " << entry.id << " does not load";
    images.emplace(entry.width, entry.height, entry.bitCount);
  }
  const std::set<std::tuple<int, int, int>> expected = {{16, 16, 4}, {16, 16, 8}, {16, 16, 24}, {48, 48, 8}};
  EXPECT_EQ(images, expected);
}

TEST_F(QuimblyResources, ManifestSelectsVersion6OfTheCommonControls) {
  const std::string manifest(Resource(RT_MANIFEST, 1));
  ASSERT_FALSE(manifest.empty()) << "no manifest 1";
  const std::size_t dependency = manifest.find("name=\"Microsoft.Windows.Common-Controls\"");
  ASSERT_NE(dependency, std::string::npos);
  const std::size_t identityStart = manifest.rfind('<', dependency);
  const std::size_t identityEnd = manifest.find('>', dependency);
  EXPECT_NE(manifest.substr(identityStart, identityEnd - identityStart).find("version=\"6.0.0.0\""), std::string::npos);
}

// What Explorer's Properties show, read the way Explorer reads it.
class QuimblyVersion : public testing::Test {
 protected:
  void SetUp() override {
    const auto* path = Wide(ProgramPath());
    DWORD ignored = 0;
    block_.resize(GetFileVersionInfoSizeW(path, &ignored));
    ASSERT_FALSE(block_.empty()) << "no version information in " << QUIMBLY_EXE;
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, static_cast<DWORD>(block_.size()), block_.data()));
  }
  // The value at `path` in the block and its size in bytes; null when missing.
  template <typename T>
  const T* Query(const wchar_t* path, UINT& bytes) {
    void* value = nullptr;
    return VerQueryValueW(block_.data(), path, &value, &bytes) ? static_cast<const T*>(value) : nullptr;
  }
  // The entry for the first (and only) language the file declares, or "" when missing.
  std::wstring String(const wchar_t* name) {
    UINT bytes = 0;
    const WORD* translation = Query<WORD>(L"\\VarFileInfo\\Translation", bytes);
    if (!translation || bytes < 2 * sizeof(WORD)) return {};
    wchar_t path[64];
    swprintf(path, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1], name);
    const wchar_t* value = Query<wchar_t>(path, bytes);
    return value ? value : L"";
  }

  std::vector<char> block_;
};

TEST_F(QuimblyVersion, NamesTheProductItsVersionAndItsLicence) {
  EXPECT_EQ(String(L"ProductName"), L"Quimbly II");
  EXPECT_EQ(String(L"ProductVersion"), L"0.9b");
  EXPECT_EQ(String(L"FileVersion"), L"0.9b");
  EXPECT_EQ(String(L"OriginalFilename"), L"quimbly.exe");
  EXPECT_NE(String(L"FileDescription"), L"");
  EXPECT_EQ(String(L"LegalCopyright"), L"Copyright (C) 2026 The quimbly authors. MIT License");
}

TEST_F(QuimblyVersion, FixedPartSaysVersion0_9AndAnApplication) {
  UINT bytes = 0;
  const VS_FIXEDFILEINFO* fixed = Query<VS_FIXEDFILEINFO>(L"\\", bytes);
  ASSERT_NE(fixed, nullptr);
  ASSERT_GE(bytes, sizeof *fixed);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(9, 0));  // 0.9
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);              // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(9, 0));
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST(QuimblyExe, OpensItsWindowAndEndsWithZeroWhenClosed) {
  Text commandLine = u"\"" + ProgramPath() + u"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(CreateProcessW(nullptr, Wide(commandLine.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &started));
  const KernelHandle process(started.hProcess), thread(started.hThread);
  HWND window = nullptr;
  WaitUntil(
      [&] {
        window = FindWindowW(nullptr, Wide(kProgramTitle));
        return window && GetWindowThreadProcessId(window, nullptr) == started.dwThreadId;
      },
      kPatience);
  ASSERT_NE(window, nullptr) << "the program's window never appeared";
  PostMessageW(window, WM_CLOSE, 0, 0);
  const bool ended = WaitForSingleObject(process.Get(), kPatience) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process.Get(), 1);
  ASSERT_TRUE(ended) << "the program did not end when its window was closed";
  DWORD exitCode = 1;
  GetExitCodeProcess(process.Get(), &exitCode);
  EXPECT_EQ(exitCode, 0u);
}

}  // namespace
