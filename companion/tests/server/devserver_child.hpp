// The phone devserver as a child process for the tests that reach it over
// HTTP: its stdout lines (the address line, pairing links, control echoes),
// its stdin controls, curl against it, and a clean stop.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/shell_output.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"

namespace vessarin::testing {

class DevserverChild {
 public:
  // Starts the devserver with `args` after its program name. No session
  // bus: the web push key goes to the secret store's file in the test's
  // folder, never into the keyring of whoever runs the tests.
  ::testing::AssertionResult start(const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env = {}) {
    platform::ChildProcess::Options o;
    o.argv = {(bin_dir() / "vessarin-phone-devserver").string()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.pipe_stdin = true;
    o.env.remove = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"};
    o.env.set = env;
    auto child = platform::ChildProcess::spawn(std::move(o));
    if (!child.ok()) return ::testing::AssertionFailure() << child.error().message;
    server_ = std::move(*child);
    return ::testing::AssertionSuccess();
  }

  // Closes its stdin and ends it the way a service manager would; it must
  // leave cleanly.
  void stop() {
    if (!server_) return;
    server_->close_stdin();
    ::kill(server_->pid(), SIGTERM);
    EXPECT_TRUE(server_->wait(kWaitLimit));
    EXPECT_EQ(server_->exit_code(), 0);
    server_.reset();
  }

  bool running() const { return server_ != nullptr; }

  // The next line it prints (what came before an early exit, if it ended).
  std::string next_line() {
    EXPECT_TRUE(wait_until([&] {
      out_ += server_->read_stdout();
      return out_.find('\n') != std::string::npos || !server_->running();
    }));
    const std::string line = out_.substr(0, out_.find('\n'));
    out_.erase(0, std::min(out_.size(), line.size() + 1));
    return line;
  }

  // One control line on its stdin.
  bool control(const std::string& line) { return server_->write_stdin(line + "\n").ok(); }

  // curl's whole output for `args` (a shell word list the test writes).
  static std::string curl(const std::string& args) { return shell_output("curl -s " + args + " 2>&1"); }

 private:
  std::unique_ptr<platform::ChildProcess> server_;
  std::string out_;
};

}  // namespace vessarin::testing
