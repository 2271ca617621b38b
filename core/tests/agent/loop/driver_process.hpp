// Runs the headless driver as a real process and collects its event lines.
#pragma once

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"

namespace vessarin::agent::loop::test {

// Output arrives through callbacks that append to two buffers under `mu_`, and the readers copy or
// parse them under the same lock, so a test can poll while the driver is still running. The
// callbacks capture `this`, so the object has to stay where it was built.
class DriverRun {
 public:
  // `env`: variables set for the driver beside those it inherits.
  DriverRun(const std::vector<std::string>& extra_args, const std::string& prompt,
            const std::map<std::string, std::string>& env = {}) {
    platform::ChildProcess::Options options;
    options.env.set = env;
    options.argv = {(vessarin::testing::bin_dir() / "vessarin-agent").string(), "run"};
    options.argv.insert(options.argv.end(), extra_args.begin(), extra_args.end());
    // The prompt goes last, after every option.
    options.argv.push_back(prompt);
    // Bytes are stored as they come, since a chunk may end in the middle of a line; splitting is
    // left to the readers.
    options.on_stdout = [this](std::string_view bytes) {
      std::lock_guard lock(mu_);
      out_.append(bytes);
    };
    options.on_stderr = [this](std::string_view bytes) {
      std::lock_guard lock(mu_);
      err_.append(bytes);
    };
    auto child = platform::ChildProcess::spawn(std::move(options));
    // After a failed spawn `child_` stays null, which is what started() reports.
    if (child) child_ = std::move(*child);
  }
  bool started() const { return child_ != nullptr; }
  // Needs a started child, as do wait() and exit_code(), because all three dereference `child_`.
  void send(const nlohmann::ordered_json& line) { (void)child_->write_stdin(line.dump() + "\n"); }
  bool wait(std::chrono::milliseconds timeout) { return child_->wait(timeout); }
  std::optional<int> exit_code() const { return child_->exit_code(); }
  // Parsing runs with exceptions off: a line that is not valid JSON, such as one still being
  // written, becomes a discarded value and keeps its place in the list.
  std::vector<nlohmann::ordered_json> events() const {
    std::lock_guard lock(mu_);
    std::vector<nlohmann::ordered_json> out;
    std::stringstream ss(out_);
    std::string line;
    while (std::getline(ss, line)) out.push_back(nlohmann::ordered_json::parse(line, nullptr, false));
    return out;
  }
  // The printed lines exactly as written (without their line feeds).
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    std::stringstream ss(out_);
    std::string line;
    while (std::getline(ss, line)) out.push_back(line);
    return out;
  }
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    // Gives one entry per line, so positions match events(); "?" marks an object without a type.
    for (const auto& e : events()) out.push_back(e.is_object() ? e.value("type", "?") : "<bad line>");
    return out;
  }
  // Waits until an event of `type` was printed.
  bool wait_for_type(const std::string& type, std::chrono::milliseconds timeout) const {
    // Each poll looks at the whole output so far, so an event printed before the call counts too.
    return ::vessarin::testing::wait_until(
        [&] {
          const std::vector<std::string> seen = types();
          return std::find(seen.begin(), seen.end(), type) != seen.end();
        },
        timeout);
  }
  std::string stderr_text() const {
    std::lock_guard lock(mu_);
    return err_;
  }

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex mu_;
  std::string out_, err_;
  // Declared last, and therefore destroyed before the buffers and the mutex its callbacks use.
  std::unique_ptr<platform::ChildProcess> child_;
};

// A loopback port that was free a moment ago.
inline int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then reads the choice back, in network byte order.
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

}  // namespace vessarin::agent::loop::test
