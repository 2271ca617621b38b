#include "support/xvfb.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include "support/wait.hpp"

namespace vessarin::testing {

XvfbServer::XvfbServer(const std::string& geometry, const std::vector<std::string>& extra_args, KeyRepeat repeat) {
  // Shared with the reader thread, which may still run briefly after a failed start.
  struct Output {
    std::mutex mu;
    std::string text;
  };
  auto out = std::make_shared<Output>();
  platform::ChildProcess::Options opts;
  // -displayfd 1: the server takes the first free display number and writes
  // it to its standard output.
  opts.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", geometry};
  opts.argv.insert(opts.argv.end(), extra_args.begin(), extra_args.end());
  // -r: no key auto-repeat. xdotool sends a press and its release as two
  // requests; on a loaded machine the server can see them more than the
  // repeat delay apart and type the key twice.
  opts.argv.insert(opts.argv.end(), {"-nolisten", "tcp", "-noreset"});
  if (repeat == KeyRepeat::On) {
    // A delay well above the gap between a typed key's press and release.
    opts.argv.insert(opts.argv.end(), {"-ardelay", "500", "-arinterval", "30"});
  } else {
    opts.argv.insert(opts.argv.end(), {"-r", "-ardelay", "60000", "-arinterval", "60000"});
  }
  opts.pipe_stdin = false;
  opts.kill_grace = std::chrono::milliseconds(2000);
  opts.on_stdout = [out](std::string_view bytes) {
    std::lock_guard lock(out->mu);
    out->text.append(bytes);
  };
  auto child = platform::ChildProcess::spawn(std::move(opts));
  if (!child) {
    error_ = "Xvfb did not start: " + child.error().message;
    return;
  }
  child_ = std::move(*child);
  // Waits for the display number, or for the server to end without one.
  wait_until([&] {
    {
      std::lock_guard lock(out->mu);
      if (auto nl = out->text.find('\n'); nl != std::string::npos) {
        display_ = ":" + out->text.substr(0, nl);
        return true;
      }
    }
    return !child_->running();
  });
  if (display_.empty()) error_ = "Xvfb did not report a display number";
}

XvfbServer::~XvfbServer() {
  if (child_) child_->kill_tree();
}

}  // namespace vessarin::testing
