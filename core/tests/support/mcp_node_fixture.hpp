// A Node script of core/tests/support/mcp/ that serves MCP over HTTP on
// loopback, run as a child process: it prints {"port": N} first and may
// print one JSON line per event after it (settle() waits for those of the
// requests made so far). Node and the npm packages are
// peers: a test checks `why()` and reports a missing one as unavailable.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/http_client.hpp"
#include "platform/process.hpp"
#include "support/peers.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"

// Skips the test (or fails it where peers are required) without Node or
// without the npm file `relative` (a path under the npm folder).
#define REQUIRE_NPM_PACKAGE(relative)                                                                        \
  do {                                                                                                       \
    REQUIRE_PEER("node");                                                                                    \
    const std::filesystem::path npm_needed = ::vessarin::testing::npm_dir() / (relative);                    \
    if (!std::filesystem::exists(npm_needed)) PEER_UNAVAILABLE(npm_needed.string() + " is missing: run scripts/deps"); \
  } while (0)

namespace vessarin::testing {

class McpNodeFixture {
 public:
  // Runs `node core/tests/support/mcp/{script} {npm dir} {args...}`.
  McpNodeFixture(const std::string& script, const std::vector<std::string>& args) {
    const std::filesystem::path file = source_dir() / "core/tests/support/mcp" / script;
    platform::ChildProcess::Options options;
    options.argv = {"node", file.string(), npm_dir().string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.pipe_stdin = false;
    options.on_stdout = [this](std::string_view bytes) {
      std::lock_guard lock(mu_);
      out_.append(bytes);
    };
    options.on_stderr = [this](std::string_view bytes) {
      std::lock_guard lock(mu_);
      err_.append(bytes);
    };
    auto child = platform::ChildProcess::spawn(std::move(options));
    if (!child) {
      why_ = child.error().message;
      return;
    }
    child_ = std::move(child).value();
    if (!wait_until([&] { return !lines().empty() || !child_->running(); }) || lines().empty()) {
      std::lock_guard lock(mu_);
      why_ = "the MCP fixture " + script + " did not start: " + err_;
      return;
    }
    port_ = nlohmann::json::parse(lines().front())["port"].get<int>();
  }

  const std::optional<std::string>& why() const { return why_; }
  std::string url(const std::string& path = "/mcp") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The complete lines printed so far, the port's first.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end = out_.find('\n'); end != std::string::npos; end = out_.find('\n', start)) {
      out.push_back(out_.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  // Waits until every event line the script printed before this call has
  // been read: a GET of /mark?n=K makes a script that supports it print
  // {"event":"mark","n":K}, after anything it printed for earlier requests.
  // False when no such line came.
  bool settle() {
    const int n = ++marks_;
    auto client = platform::HttpClient::create();
    if (!client) return false;
    platform::HttpRequest request;
    request.url = url("/mark?n=" + std::to_string(n));
    if (!(*client)->fetch(request).outcome.head) return false;
    return wait_until([&] {
      for (const nlohmann::json& mark : events("mark")) {
        if (mark.value("n", 0) == n) return true;
      }
      return false;
    });
  }

  // The event lines (after the first) whose "event" is `kind`.
  std::vector<nlohmann::json> events(const std::string& kind) const {
    std::vector<nlohmann::json> out;
    const std::vector<std::string> all = lines();
    for (std::size_t i = 1; i < all.size(); ++i) {
      nlohmann::json line = nlohmann::json::parse(all[i], nullptr, false);
      if (line.is_object() && line.value("event", "") == kind) out.push_back(std::move(line));
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::string out_;
  std::string err_;
  std::optional<std::string> why_;
  int port_ = 0;
  int marks_ = 0;
  std::unique_ptr<platform::ChildProcess> child_;  // last: its readers use the fields above
};

}  // namespace vessarin::testing
