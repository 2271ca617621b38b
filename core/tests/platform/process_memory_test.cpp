/*
 * Checks how a process's resident memory is worked out, from parsing one statm line up to the rate
 * limit of the reader. The first test feeds fixed text to the parser, and the next two ask the
 * live system, with ps as an independent witness. The last hands the reader invented times, so it
 * needs no sleeping.
 */
#include "platform/process_memory.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace vessarin::platform {
namespace {

TEST(ProcessMemory, ReadsTheResidentField) {
  // The second field counts resident pages, so 250 pages of 4096 bytes give 1,024,000 bytes.
  EXPECT_EQ(resident_bytes_from_statm("1000 250 30 4 0 80 0\n", 4096), 250u * 4096u);
  EXPECT_FALSE(resident_bytes_from_statm("", 4096).has_value());
  EXPECT_FALSE(resident_bytes_from_statm("garbage", 4096).has_value());
}

TEST(ProcessMemory, AGoneProcessHasNoFigure) {
  EXPECT_FALSE(process_resident_bytes(0).has_value());
  EXPECT_FALSE(process_resident_bytes(-1).has_value());
}

// The figure agrees with what ps reports for this process: ps reads while
// this process waits on it, so its figure lies between ours before and after
// the call, within a page.
TEST(ProcessMemory, AgreesWithPs) {
  const int pid = current_process_id();
  const std::string cmd = "ps -o rss= -p " + std::to_string(pid);
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  const auto before = process_resident_bytes(pid);
  unsigned long long rss_kb = 0;
  const int got = std::fscanf(p, "%llu", &rss_kb);
  // fscanf blocks until ps has written its number, so this reading is taken after ps has measured.
  const auto after = process_resident_bytes(pid);
  ::pclose(p);
  if (got != 1) GTEST_SKIP() << "ps gave no figure";
  ASSERT_TRUE(before.has_value());
  ASSERT_TRUE(after.has_value());
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // ps prints kibibytes, while our figures are in bytes.
  const std::uint64_t ps_bytes = rss_kb * 1024;
  // The page is added to the ps side because subtracting it from an unsigned minimum could wrap
  // around.
  EXPECT_GE(ps_bytes + page, std::min(*before, *after)) << ps_bytes;
  EXPECT_LE(ps_bytes, std::max(*before, *after) + page) << ps_bytes;
}

TEST(ProcessMemory, ReaderAsksAtMostEvery750Ms) {
  ProcessMemoryReader reader(current_process_id());
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(reader.read(t0).has_value());
  (void)reader.read(t0 + std::chrono::milliseconds(700));
  EXPECT_EQ(reader.reads(), 1);
  (void)reader.read(t0 + std::chrono::milliseconds(750));
  // The limit is inclusive: exactly 750 ms after the first reading a new one is taken, while 700
  // ms was too soon.
  EXPECT_EQ(reader.reads(), 2);
}

}  // namespace
}  // namespace vessarin::platform
