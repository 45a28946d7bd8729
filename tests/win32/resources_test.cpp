// The built program's resources, read back through the system's own API.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "src/os/win32/win32.h"
#include "version.h"
#include "tests/support/test_support.h"

namespace vontrel::os::win32 {
namespace {

#pragma pack(push, 2)
// Checks the built setup program in two ways. The fixture maps it as data, and resource() copies
// single resources out of it, which the tests then search as text, overlay with these packed
// structures or hand to VerQueryValueW. The last test needs headers rather than resources, so it
// skips the fixture, reads the program's bytes from disk and follows the headers to the load
// configuration itself.
struct IconDirEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
// A 6-byte header followed by count entries of 14 bytes, so entry i starts at 6 + 14 * i. The
// packing is what gives these offsets; default alignment would pad an entry to 16 bytes. The array
// is declared with one element but is indexed up to count - 1.
struct IconDir {
  WORD reserved, type, count;
  IconDirEntry entries[1];
};
#pragma pack(pop)

class Resources : public testing::Test {
 protected:
  void SetUp() override {
    // Mapped as data, the program is not run and its imports are not resolved.
    module_ = ::LoadLibraryExW(test::setup_program().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override { ::FreeLibrary(module_); }

  std::string resource(LPCWSTR type, LPCWSTR name) {
    HRSRC r = ::FindResourceW(module_, name, type);
    // A missing resource comes back as an empty string, so the caller's own check on the content
    // fails.
    if (!r) return {};
    HGLOBAL g = ::LoadResource(module_, r);
    // The copy takes its length from the resource, so zero bytes inside binary data survive.
    return std::string(static_cast<const char*>(::LockResource(g)), ::SizeofResource(module_, r));
  }

  HMODULE module_ = nullptr;
};

TEST_F(Resources, ManifestAsksForTheCallersRights) {
  // Type 24 is RT_MANIFEST, and ID 1 is the one the system reads for a program.
  std::string manifest = resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
  EXPECT_NE(manifest.find(R"(level="asInvoker" uiAccess="false")"), std::string::npos);
  EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string::npos);
  EXPECT_NE(manifest.find(R"(publicKeyToken="6595b64144ccf1df")"), std::string::npos);
  EXPECT_NE(manifest.find("Si installa per il singolo utente: non servono i permessi di amministratore."),
            std::string::npos);
}

TEST_F(Resources, IconGroupHasSixPngImages) {
  std::string group = resource(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(32512));  // RT_GROUP_ICON
  ASSERT_GE(group.size(), 6u);
  auto* dir = reinterpret_cast<const IconDir*>(group.data());
  // Must stop the test on a mismatch, because the loop below fills an array of six.
  ASSERT_EQ(dir->count, 6);
  int sizes[6];
  for (int i = 0; i < 6; ++i) {
    const IconDirEntry& e = dir->entries[i];
    // The width is a single byte, so 256 cannot be stored and is written as 0.
    sizes[i] = e.width == 0 ? 256 : e.width;
    EXPECT_EQ(e.bits, 32);
    // The group entry names its image by ID, not by position.
    std::string image = resource(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(e.id));  // RT_ICON
    EXPECT_EQ(image.substr(0, 4), "\x89PNG") << sizes[i];
  }
  // The order counts too: the images must be listed from small to large.
  EXPECT_EQ(std::vector<int>(sizes, sizes + 6), (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

TEST_F(Resources, VersionBlock) {
  std::string block = resource(MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1));  // RT_VERSION
  ASSERT_FALSE(block.empty());
  auto* fixed = static_cast<VS_FIXEDFILEINFO*>(nullptr);
  UINT len = 0;
  // The root block is the fixed structure. The pointer leads into block, which has to outlive it.
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  // The configured version as four 16-bit numbers, missing ones 0.
  constexpr DWORD ms = (VONTREL_VERSION_MAJOR << 16) | VONTREL_VERSION_MINOR;
  // Two numbers share each DWORD: 1.2.3 with no build number gives 0x00010002 above and 0x00030000
  // here.
  constexpr DWORD ls = (VONTREL_VERSION_PATCH << 16) | VONTREL_VERSION_BUILD;
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, ls);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  EXPECT_EQ(fixed->dwProductVersionLS, ls);
  // A named variable, because the table below keeps pointers into it.
  const std::wstring version = widen(VONTREL_VERSION);
  struct {
    const wchar_t* key;
    const wchar_t* value;
  } texts[] = {
      {L"FileVersion", version.c_str()},
      {L"ProductVersion", version.c_str()},
      {L"CompanyName", L"Kestrane Studios"},
      {L"FileDescription", L"Installazione di Vontrel"},
      {L"ProductName", L"Installazione di Vontrel"},
  };
  for (const auto& t : texts) {
    wchar_t* value = nullptr;
    // The folder name is language 0000 (neutral) and code page 04b0, which is 1200, UTF-16.
    std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + t.key;
    ASSERT_TRUE(::VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &len)) << narrow(t.key);
    EXPECT_EQ(std::wstring(value), t.value);
  }
}

}  // namespace
}  // namespace vontrel::os::win32

namespace vontrel::os::win32 {
namespace {

// The image as a file: its headers and its load-configuration directory, as
// the loader finds them. System libraries' own imports are looked up in the
// system folder only when the directory exists and carries the flag.
TEST(Image, ImportsOfSystemLibrariesComeFromTheSystemFolder) {
  const std::string image = test::read_file(test::setup_program());
  ASSERT_GT(image.size(), sizeof(IMAGE_DOS_HEADER));
  const auto& dos = *reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
  const auto& nt = *reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + dos.e_lfanew);
  ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
  // The 64-bit layout was assumed by the cast; a 32-bit image keeps its data directories at
  // another offset.
  ASSERT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  const IMAGE_DATA_DIRECTORY directory = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
  ASSERT_NE(directory.VirtualAddress, 0u) << "the image has no load configuration";

  const auto* section = IMAGE_FIRST_SECTION(&nt);
  std::size_t offset = 0;
  // The directory gives an address in memory, but image holds the file, so the section table has
  // to translate. With a section at address 0x2000 and file offset 0x1000, address 0x2100 is found
  // at 0x1100.
  for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i, ++section)
    if (directory.VirtualAddress >= section->VirtualAddress &&
        directory.VirtualAddress < section->VirtualAddress + section->SizeOfRawData)
      offset = section->PointerToRawData + directory.VirtualAddress - section->VirtualAddress;
  // Zero is left when no section holds the address.
  ASSERT_NE(offset, 0u);
  const char* config = image.data() + offset;
  DWORD size = 0;
  WORD flags = 0;
  std::memcpy(&size, config, sizeof size);
  std::memcpy(&flags, config + 0x4E, sizeof flags);  // DependentLoadFlags
  EXPECT_EQ(size, directory.Size) << "the directory and the structure agree on its size";
  EXPECT_GT(size, 0x4Eu + sizeof flags) << "the structure reaches the flags";
  // Compared as a whole, so any further flag beside this one fails the test too.
  EXPECT_EQ(flags, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace
}  // namespace vontrel::os::win32
