// server-everything behind the MCP SDK's streamable HTTP transport on
// loopback (core/tests/support/mcp/everything_http.mjs), for as long as the
// benchmark that made it runs. The npm packages come from scripts/deps: run
// from the checkout, or name it in VESSARIN_SOURCE_DIR.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "util/env.hpp"

namespace vessarin::bench {

inline std::filesystem::path checkout_dir() {
  if (auto dir = env::non_empty("VESSARIN_SOURCE_DIR")) return *dir;
  return std::filesystem::current_path();
}

inline std::filesystem::path npm_modules_dir() { return checkout_dir() / ".deps/npm/node_modules"; }

class EverythingHttp {
 public:
  EverythingHttp() {
    platform::ChildProcess::Options options;
    options.argv = {"node", (checkout_dir() / "core/tests/support/mcp/everything_http.mjs").string(),
                    npm_modules_dir().string()};
    options.pipe_stdin = false;
    options.on_stdout = [this](std::string_view bytes) {
      std::lock_guard lock(mu_);
      out_.append(bytes);
    };
    auto child = platform::ChildProcess::spawn(std::move(options));
    if (!child) return;
    child_ = std::move(child).value();
    for (int i = 0; i < 3000 && port_ == 0 && child_->running(); ++i) {
      {
        std::lock_guard lock(mu_);
        if (const std::size_t newline = out_.find('\n'); newline != std::string::npos) {
          port_ = nlohmann::json::parse(out_.substr(0, newline))["port"].get<int>();
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // 0: the fixture did not start.
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }

 private:
  std::mutex mu_;
  std::string out_;
  int port_ = 0;
  std::unique_ptr<platform::ChildProcess> child_;  // last: its reader uses the fields above
};

}  // namespace vessarin::bench
