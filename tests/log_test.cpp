// The run's log: one stamped line per event, whole beside another writer.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "src/os/os.h"
#include "tests/support/os_cases.h"
#include "tests/support/test_support.h"

namespace vontrel {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::TempDir;

using namespace os_cases;  // NOLINT: the shared codes and file helpers

// The log is the process's for the rest of its life, so one folder serves
// every case and outlives the log's file: made before the log is opened, it
// is removed after the file is closed.
const TempDir& log_folder() {
  static const TempDir folder;
  return folder;
}

TEST(Log, OneStampedLinePerEventAppendedToWhatIsThere) {
  const fs::path file = log_folder() / "run.log";
  put(file, "riga di prima\n");
  ASSERT_TRUE(os::open_log(file));
  os::log("primo passo");
  os::log("due\r\nrighe\nin una");
  const std::string pid = std::to_string(os::process_id());
  const std::string text = read_file(file);
  std::istringstream lines(text);
  std::string got;
  ASSERT_TRUE(std::getline(lines, got));
  EXPECT_EQ(got, "riga di prima");
  const std::regex stamped(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[)" + pid + R"(\] (.*))");
  std::vector<std::string> events;
  while (std::getline(lines, got)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got, m, stamped)) << got;
    events.push_back(m[1]);
  }
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(events, (std::vector<std::string>{"primo passo", "due  righe in una"})) << text;
}

// The uninstaller and its copy write to one log at the same time: every line
// of both arrives whole. (Wine appends through a handle opened for appending
// by seeking to the end first, so without a lock two writers lost lines.)
TEST(Log, TwoProcessesWritingAtOnceLoseNoLine) {
  const fs::path file = log_folder() / "two.log";
  constexpr int kLines = 20000;  // enough for the two to overlap, whichever starts first
  std::vector<os::Process> writers;
  for (const char* tag : {"A", "B"}) {
    auto writer = os::Process::start(fs::path(VONTREL_TEST_HANDOVER_COPY), {"log", os::to_utf8(file), tag, std::to_string(kLines)});
    ASSERT_TRUE(writer) << writer.error().text;
    writers.push_back(std::move(*writer));
  }
  for (auto& writer : writers) ASSERT_EQ(writer.wait(60000), 0);
  std::istringstream lines(read_file(file));
  const std::regex event(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[\d+\] ([AB]) (\d+))");
  int seen[2] = {0, 0};
  std::string got;
  while (std::getline(lines, got)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got, m, event)) << "a line cut or run into another: " << got;
    ++seen[m[1] == "A" ? 0 : 1];
  }
  EXPECT_EQ(seen[0], kLines);
  EXPECT_EQ(seen[1], kLines);
}

TEST(Log, AFileThatCannotBeOpenedIsNamedWithTheSystemError) {
  const fs::path file = log_folder() / "manca" / "run.log";
  auto opened = os::open_log(file);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, kMissingFolder);
  EXPECT_EQ(os::log_failure_text(file, opened.error()),
            "Il file di log " + os::to_utf8(file) + " non si può scrivere: " + opened.error().text + " (os error " +
                std::to_string(kMissingFolder) + ")");
}

}  // namespace
}  // namespace vontrel
