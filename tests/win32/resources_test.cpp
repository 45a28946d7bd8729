// The built program's resources, read back through the system's own API.
#include <gtest/gtest.h>

#include <string>

#include "src/os/win32/win32.h"
#include "tests/support/test_support.h"

namespace vontrel::os::win32 {
namespace {

#pragma pack(push, 2)
struct IconDirEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
struct IconDir {
  WORD reserved, type, count;
  IconDirEntry entries[1];
};
#pragma pack(pop)

class Resources : public testing::Test {
 protected:
  void SetUp() override {
    module_ = ::LoadLibraryExW(test::setup_program().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override { ::FreeLibrary(module_); }

  std::string resource(LPCWSTR type, LPCWSTR name) {
    HRSRC r = ::FindResourceW(module_, name, type);
    if (!r) return {};
    HGLOBAL g = ::LoadResource(module_, r);
    return std::string(static_cast<const char*>(::LockResource(g)), ::SizeofResource(module_, r));
  }

  HMODULE module_ = nullptr;
};

TEST_F(Resources, ManifestAsksForTheCallersRights) {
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
  ASSERT_EQ(dir->count, 6);
  int sizes[6];
  for (int i = 0; i < 6; ++i) {
    const IconDirEntry& e = dir->entries[i];
    sizes[i] = e.width == 0 ? 256 : e.width;
    EXPECT_EQ(e.bits, 32);
    std::string image = resource(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(e.id));  // RT_ICON
    EXPECT_EQ(image.substr(0, 4), "\x89PNG") << sizes[i];
  }
  EXPECT_EQ(std::vector<int>(sizes, sizes + 6), (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

TEST_F(Resources, VersionBlock) {
  std::string block = resource(MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1));  // RT_VERSION
  ASSERT_FALSE(block.empty());
  auto* fixed = static_cast<VS_FIXEDFILEINFO*>(nullptr);
  UINT len = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00000001u);
  struct {
    const wchar_t* key;
    const wchar_t* value;
  } texts[] = {
      {L"FileVersion", L"0.1.0"},
      {L"ProductVersion", L"0.1.0"},
      {L"CompanyName", L"Kestrane Studios"},
      {L"FileDescription", L"Installazione di Vontrel"},
      {L"ProductName", L"Installazione di Vontrel"},
  };
  for (const auto& t : texts) {
    wchar_t* value = nullptr;
    std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + t.key;
    ASSERT_TRUE(::VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &len)) << narrow(t.key);
    EXPECT_EQ(std::wstring(value), t.value);
  }
}

}  // namespace
}  // namespace vontrel::os::win32
