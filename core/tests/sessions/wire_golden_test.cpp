// The wire and file forms of chat records, compared byte for byte with the
// files in golden/: one compact line per AgentEvent variant (golden/events)
// and the pretty form of each saved record (golden/records). After an
// intended change, rewrite them with
//   VESSARIN_UPDATE_GOLDEN=1 <build>/bin/core_sessions_tests --gtest_filter='Golden*'
// and review the difference. python_checks_test.cpp reads every file again
// with Python's json module.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "agent/model/event_samples.hpp"
#include "sessions/transcript.hpp"
#include "support/test_env.hpp"
#include "wire_samples.hpp"

namespace vessarin::sessions {
namespace {

namespace stdfs = std::filesystem;

stdfs::path golden_dir() { return vessarin::testing::source_dir() / "core/tests/sessions/golden"; }

bool updating() {
  const char* v = std::getenv("VESSARIN_UPDATE_GOLDEN");
  return v != nullptr && std::string_view(v) == "1";
}

std::string read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void compare(const stdfs::path& path, const std::string& actual) {
  if (updating()) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(stdfs::exists(path)) << path << " is missing; see the top of this file";
  EXPECT_EQ(read_file(path), actual) << path;
}

TEST(GoldenEvents, EveryVariantMatchesItsLine) {
  for (const agent::AgentEvent& event : agent::test::one_of_each_event()) {
    SCOPED_TRACE(std::string(agent::event_type_name(event)));
    compare(golden_dir() / "events" / (std::string(agent::event_type_name(event)) + ".json"),
            agent::event_to_line(event) + "\n");
  }
  std::size_t files = 0;
  for (const auto& entry : stdfs::directory_iterator(golden_dir() / "events")) files += entry.is_regular_file();
  EXPECT_EQ(files, 50u);
}

TEST(GoldenRecords, EveryRecordMatchesItsFile) {
  for (const auto& [name, value] : test::golden_records()) {
    SCOPED_TRACE(name);
    compare(golden_dir() / "records" / (name + ".json"), json::dump_pretty(value) + "\n");
  }
}

}  // namespace
}  // namespace vessarin::sessions
