// The support helper that runs a permission check as an unprivileged user
// when the suite runs as root. Under root each test here starts a real child
// that switches user; as an ordinary user the checks run in place.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged_user.hpp"

namespace vessarin::testing {
namespace {

namespace stdfs = std::filesystem;

bool in_child() { return std::getenv("VESSARIN_UNPRIVILEGED_CHILD") != nullptr; }

TEST(UnprivilegedUser, TheCheckRunsWithoutTheSuperusersPowers) {
  RUN_AS_UNPRIVILEGED_USER();
  EXPECT_NE(::geteuid(), 0u);
  TempDir dir("vessarin-as-user");
  write_text(dir / "locked.txt", "secret");
  ASSERT_EQ(::chmod((dir / "locked.txt").c_str(), 0), 0);
  const int fd = ::open((dir / "locked.txt").c_str(), O_RDONLY);
  const int open_errno = errno;
  if (fd >= 0) ::close(fd);
  EXPECT_LT(fd, 0);
  EXPECT_EQ(open_errno, EACCES);
  // The home the check gets is its own to write.
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  write_text(stdfs::path(home) / "written.txt", "x");
  EXPECT_EQ(read_text(stdfs::path(home) / "written.txt"), "x");
}

// A failure, a skip and a pass in the child come back as such, with the
// child's output. The child's side plants what is to come back.
TEST(UnprivilegedUser, TheChildsFailureComesBackWithItsOutput) {
  if (in_child()) {
    ADD_FAILURE() << "planted failure in the child";
    return;
  }
  if (::geteuid() != 0) GTEST_SKIP() << "only root starts a child";
  const UserRun run = run_current_test_as_unprivileged_user();
  if (run.outcome == UserRunOutcome::kUnavailable) PEER_UNAVAILABLE(run.report);
  EXPECT_EQ(run.outcome, UserRunOutcome::kFailed) << run.report;
  EXPECT_NE(run.report.find("planted failure in the child"), std::string::npos) << run.report;
  EXPECT_NE(run.report.find("as user '" + unprivileged_test_user() + "'"), std::string::npos) << run.report;
}

TEST(UnprivilegedUser, TheChildsSkipComesBackAsASkip) {
  if (in_child()) GTEST_SKIP() << "planted skip in the child";
  if (::geteuid() != 0) GTEST_SKIP() << "only root starts a child";
  const UserRun run = run_current_test_as_unprivileged_user();
  if (run.outcome == UserRunOutcome::kUnavailable) PEER_UNAVAILABLE(run.report);
  EXPECT_EQ(run.outcome, UserRunOutcome::kSkipped) << run.report;
  EXPECT_NE(run.report.find("planted skip in the child"), std::string::npos) << run.report;
}

TEST(UnprivilegedUser, AMissingUserIsNamedAndNoChildRuns) {
  ScopedEnv user("VESSARIN_TEST_USER", "vessarin-no-such-user");
  const UserRun run = run_current_test_as_unprivileged_user();
  if (::geteuid() != 0) {
    EXPECT_EQ(run.outcome, UserRunOutcome::kRunHere);
    return;
  }
  EXPECT_EQ(run.outcome, UserRunOutcome::kUnavailable);
  EXPECT_NE(run.report.find("the user 'vessarin-no-such-user' does not exist (scripts/deps creates it"),
            std::string::npos)
      << run.report;
}

TEST(UnprivilegedUser, RootAsTheTestUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root starts a child";
  ScopedEnv user("VESSARIN_TEST_USER", "root");
  const UserRun run = run_current_test_as_unprivileged_user();
  EXPECT_EQ(run.outcome, UserRunOutcome::kUnavailable);
  EXPECT_NE(run.report.find("the user 'root' is root too"), std::string::npos) << run.report;
}

}  // namespace
}  // namespace vessarin::testing
