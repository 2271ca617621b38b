// Pseudo-terminals: a child on the slave side leading its own session, the
// exec failure reported with the system's text, the window size, and a stop
// that leaves nothing behind.
#include "platform/pty.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>

#include "support/wait.hpp"
#include "util/env.hpp"

namespace vessarin::platform {
namespace {

std::map<std::string, std::string> pty_test_env() {
  std::map<std::string, std::string> env;
  for (auto& [k, v] : env::entries()) env[k] = v;
  return env;
}

// Reads what the child writes until `want` appears (or the child's side closes).
std::string pty_read_until(int fd, const std::string& want) {
  std::string out;
  testing::wait_until([&] {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    return out.find(want) != std::string::npos || (n < 0 && errno == EIO);
  });
  return out;
}

TEST(PtyTest, RunsAChildInItsOwnSessionWithTheGivenSize) {
  auto pair = open_pty(30, 100);
  ASSERT_TRUE(pair.ok()) << pair.error().message;
  PtyCommand command{"sh", {"-c", "stty size; echo sid=$(ps -o sid= -p $$ | tr -d ' ') pid=$$; sleep 100"},
                     pty_test_env(), "/"};
  auto child = PtyChild::spawn(std::move(*pair), command);
  ASSERT_TRUE(child.ok()) << child.error().message;
  const int pid = (*child)->pid();
  const std::string seen = pty_read_until((*child)->master_fd(), "pid=");
  EXPECT_NE(seen.find("30 100"), std::string::npos) << seen;
  EXPECT_NE(seen.find("sid=" + std::to_string(pid) + " pid=" + std::to_string(pid)), std::string::npos) << seen;
  EXPECT_TRUE(resize_pty((*child)->master_fd(), 10, 20).ok());
  EXPECT_FALSE((*child)->poll_exit());
  (*child)->stop();
  EXPECT_EQ((*child)->master_fd(), -1);
  ASSERT_TRUE((*child)->poll_exit());
  EXPECT_EQ((*child)->poll_exit()->signal, SIGHUP);
  EXPECT_NE(::kill(pid, 0), 0);  // reaped: the id names nothing
}

TEST(PtyTest, ExecFailureComesBackAsTheSystemsText) {
  auto pair = open_pty(24, 80);
  ASSERT_TRUE(pair.ok());
  auto missing = PtyChild::spawn(std::move(*pair), PtyCommand{"no-such-shell-here", {}, pty_test_env(), "/"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory");
  auto again = open_pty(24, 80);
  ASSERT_TRUE(again.ok());
  auto folder = PtyChild::spawn(std::move(*again), PtyCommand{"/", {}, pty_test_env(), "/"});
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message, "Permission denied");
}

}  // namespace
}  // namespace vessarin::platform
