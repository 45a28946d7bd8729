#include <gtest/gtest.h>

#include <vector>

#include "product_payload.h"
#include "src/setup/identity.h"
#include "src/setup/in_use.h"
#include "src/setup/install.h"
#include "tests/support/test_support.h"

namespace vontrel::setup {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

constexpr const char* kRunning = "Vontrel è aperto. Salva il lavoro, chiudilo e riprova.";

class InstallTest : public testing::Test {
 protected:
  // The variable switches the display name to the test one. TearDown removes it, so later tests in
  // this process do not inherit it.
  void SetUp() override { os::set_environment(kTestVariable, "1"); }
  void TearDown() override { os::set_environment(kTestVariable, std::nullopt); }

  std::vector<double> reports;
  // Appends to the fixture's list and never clears it, so a test that installs in a loop has to
  // empty the list itself.
  Report record = [this](double f) { reports.push_back(f); };
  TempDir temp;
};

TEST_F(InstallTest, CreatesMissingParentsAndReportsProgress) {
  const fs::path dir = temp / "a" / "b c" / "Vontrel";
  ASSERT_TRUE(install(dir, false, record));

  EXPECT_EQ(os::file_size(dir / "vontrel.exe").value_or(0), PAYLOAD_SIZE);
  EXPECT_TRUE(read_file(dir / "vontrel.exe") == read_file(os::from_utf8(VONTREL_TEST_PAYLOAD_PRODUCT)))
      << "the product as the build was given it, byte for byte";
  EXPECT_TRUE(read_file(dir / "uninstall.exe") == read_file(*os::module_path()));  // a copy of the running program
  // The temporary name the product is written under must be gone once the install succeeds.
  EXPECT_FALSE(fs::exists(dir / "vontrel.exe.new"));

  // One report per 128 KiB written, then the three fixed points.
  const std::size_t chunks = (PAYLOAD_SIZE + 131071) / 131072;
  // A payload of 200000 bytes gives 331071 / 131072 = 2 blocks, so at least 5 reports. The check
  // also guarantees the four entries that the tail below reads.
  ASSERT_GE(reports.size(), chunks + 3);
  // Strictly rising: a value reported twice fails as well.
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LT(reports[i - 1], reports[i]) << i;
  // The first of the four is the last block's report: unpacking ends at 0.9 and the fixed points
  // follow.
  const std::vector<double> tail(reports.end() - 4, reports.end());
  EXPECT_EQ(tail, (std::vector<double>{0.9, 0.94, 0.97, 1.0}));
}

TEST_F(InstallTest, ReinstallReplacesOnlyItsOwnFiles) {
  const fs::path dir = temp / "Vontrel";
  fs::create_directories(dir);
  write_file(dir / "vontrel.exe", "old product");
  write_file(dir / "uninstall.exe", "old uninstaller");
  write_file(dir / "notes.txt", "the user's");

  ASSERT_TRUE(install(dir, false, record));
  EXPECT_EQ(os::file_size(dir / "vontrel.exe").value_or(0), PAYLOAD_SIZE);
  EXPECT_TRUE(read_file(dir / "uninstall.exe") == read_file(*os::module_path()));  // a copy of the running program
  EXPECT_EQ(read_file(dir / "notes.txt"), "the user's");
}

TEST_F(InstallTest, AFailedUninstallerCopyKeepsTheEarlierOne) {
  // The copy cannot be written (its temporary name is taken by a folder): the
  // working uninstaller must not have been opened for writing at all.
  const fs::path dir = temp / "Vontrel";
  // A folder that is not empty can be neither opened as a file nor replaced by one, so the copy
  // fails on every platform.
  fs::create_directories(dir / "uninstall.exe.new" / "occupied");
  write_file(dir / "uninstall.exe", "earlier uninstaller");

  auto r = install(dir, false, record);
  ASSERT_FALSE(r);
  EXPECT_EQ(read_file(dir / "uninstall.exe"), "earlier uninstaller");
  EXPECT_TRUE(fs::exists(dir / "uninstall.exe.new" / "occupied")) << "somebody else's folder is left alone";
}

TEST_F(InstallTest, BadStreamsLeaveThePreviousProduct) {
  std::span<const unsigned char> good = payload::compressed();
  std::vector<unsigned char> corrupt(good.begin(), good.end());
  for (std::size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i) corrupt[i] ^= 0x5A;
  std::vector<unsigned char> cut(good.begin(), good.begin() + good.size() / 2);
  std::vector<unsigned char> trailing(good.begin(), good.end());
  trailing.push_back(0);

  const std::string incomplete = "Operazione non riuscita: il file scaricato è incompleto";
  const std::string invalid = "Operazione non riuscita: Invalid Data";
  struct Case {
    const char* name;
    std::span<const unsigned char> stream;
    std::uint64_t expected_size;
    std::string message;
    bool other_checksum = false;  // the last piece's
  } cases[] = {
      {"one byte short", good, PAYLOAD_SIZE + 1, incomplete},
      {"one byte long", good, PAYLOAD_SIZE - 1, incomplete},
      {"corrupt", corrupt, PAYLOAD_SIZE, invalid},
      {"cut short", cut, PAYLOAD_SIZE, invalid},
      {"bytes after the end", trailing, PAYLOAD_SIZE, invalid},
      {"empty", {}, PAYLOAD_SIZE, invalid},
      // A stream that decodes cleanly to bytes of the right length that are
      // not the build's: what a checksum alone can tell.
      {"other bytes than the build's", good, PAYLOAD_SIZE, invalid, true},
  };
  const fs::path dir = temp / "Vontrel";
  fs::create_directories(dir);
  write_file(dir / "vontrel.exe", "earlier product");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Payload payload = embedded_payload();
    payload.stream = c.stream;
    payload.size = c.expected_size;
    std::vector<std::uint64_t> checksums(std::begin(PAYLOAD_PIECE_CHECKSUMS), std::end(PAYLOAD_PIECE_CHECKSUMS));
    if (c.other_checksum) checksums.back() ^= 1;
    payload.checksums = checksums;
    for (unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << threads << " thread(s)");
      auto r = extract_product(dir, payload, threads, [](double) {});
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.message);
      EXPECT_FALSE(fs::exists(dir / "vontrel.exe.new"));
      EXPECT_EQ(read_file(dir / "vontrel.exe"), "earlier product");
    }
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(InstallTest, ARunningProductOrUninstallerStopsTheInstallUntouched) {
  // The uninstaller is replaced after the product, so one that another
  // process holds (an uninstaller window still open, a scanner) must be seen
  // before anything changes. A read-only file refuses writers anyway; it must
  // still be seen as running.
  struct Case {
    const char* what;
    const char* running;  // the file that runs; the other one is idle
    bool read_only;
  } const cases[] = {
      {"product", "vontrel.exe", false},
      {"read-only product", "vontrel.exe", true},
      {"uninstaller", "uninstall.exe", false},
      {"read-only uninstaller", "uninstall.exe", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    // Each row gets a folder of its own, so nothing from an earlier row, such as a read-only file,
    // gets in its way.
    const fs::path dir = temp / std::to_string(++n) / "Vontrel";
    fs::create_directories(dir);
    write_file(dir / "vontrel.exe", "the earlier product");
    write_file(dir / "uninstall.exe", "the earlier uninstaller");
    auto copied = os::copy_file(test::stand_in_product(), dir / c.running);
    ASSERT_TRUE(copied) << copied.error().text;
    if (c.read_only) fs::permissions(dir / c.running, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    const std::string product_before = read_file(dir / "vontrel.exe");
    const std::string uninstaller_before = read_file(dir / "uninstall.exe");
    os::Process running = test::start_product(dir / c.running);

    auto checked = check_not_in_use(dir / c.running);
    auto r = install(dir, false, record);
    // Ended before the assertions, so that a failing one does not leave the process running.
    running.terminate();

    ASSERT_FALSE(checked) << "the running file was not noticed";
    EXPECT_EQ(checked.error(), kRunning);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kRunning);
    // No report at all means that the install stopped before writing the first block.
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(read_file(dir / "vontrel.exe"), product_before);
    EXPECT_EQ(read_file(dir / "uninstall.exe"), uninstaller_before);
    EXPECT_FALSE(fs::exists(dir / "vontrel.exe.new"));
    EXPECT_FALSE(fs::exists(dir / "uninstall.exe.new"));
  }
}

// A scanner or a backup tool holding the product open without sharing keeps
// it as much in use as running it does; on Linux this is how a product the
// kernel cannot run (a Windows build) is held busy.
TEST_F(InstallTest, AProductHeldWithoutSharingStopsTheInstall) {
  const fs::path dir = temp / "held" / "Vontrel";
  fs::create_directories(dir);
  write_file(dir / "vontrel.exe", "the earlier product");
  {
    // The handle lives until the end of this block; closing it is what lets the last install
    // succeed.
    auto holder = os::File::open_existing_exclusive(dir / "vontrel.exe");
    ASSERT_TRUE(holder) << holder.error().text;
    auto r = install(dir, false, record);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kRunning);
  }
  EXPECT_EQ(read_file(dir / "vontrel.exe"), "the earlier product");
  EXPECT_TRUE(install(dir, false, record)) << "let go, it installs";
}

TEST_F(InstallTest, CheckNotRunningAcceptsMissingOrIdleProduct) {
  // A folder that does not exist holds no running product, so the check passes instead of
  // reporting a missing path.
  EXPECT_TRUE(check_not_running(temp / "missing" / "folder"));
  fs::create_directories(temp / "idle");
  ASSERT_TRUE(os::copy_file(test::stand_in_product(), temp / "idle" / "vontrel.exe"));
  EXPECT_TRUE(check_not_running(temp / "idle"));
}

TEST_F(InstallTest, UnwritableFolderGetsThePermissionSentence) {
  auto r = install(test::unwritable_folder(), true, record);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Windows non permette di scrivere in questa cartella. Scegline un’altra.");
}

}  // namespace
}  // namespace vontrel::setup
