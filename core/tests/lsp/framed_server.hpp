// A real language server driven the plainest way for a test: "Content-Length"
// framed JSON over its standard input and output, read on the child's reader
// thread and handled on the test's. Requests the server makes of the client
// are answered as the editor's client answers them: "workspace/configuration"
// with an empty array, everything else with null.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/wait.hpp"
#include "util/json.hpp"

namespace vessarin::lsp::testing {

class FramedServer {
 public:
  // Starts `argv` in `cwd`; nullptr (with the reason in `why`) when it cannot.
  static std::unique_ptr<FramedServer> start(std::vector<std::string> argv, const std::filesystem::path& cwd,
                                             std::string& why) {
    auto server = std::unique_ptr<FramedServer>(new FramedServer());
    platform::ChildProcess::Options options;
    options.argv = std::move(argv);
    options.cwd = cwd;
    FramedServer* self = server.get();
    options.on_stdout = [self](std::string_view bytes) { self->take(bytes); };
    options.on_stderr = [self](std::string_view bytes) { self->take_log(bytes); };
    auto child = platform::ChildProcess::spawn(std::move(options));
    if (!child) {
      why = child.error().message;
      return nullptr;
    }
    server->child_ = std::move(*child);
    return server;
  }

  ~FramedServer() {
    if (child_) child_->kill_tree();
  }

  void send(const Json& message) {
    const std::string body = json::dump_compact(message);
    const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_TRUE(child_->write_stdin(frame).ok());
  }

  int request(const std::string& method, Json params) {
    const int id = next_id_++;
    send(Json::object({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}));
    return id;
  }

  void notify(const std::string& method, Json params) {
    send(Json::object({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}));
  }

  // The whole reply to request `id` (with "result" or "error"), once it came.
  std::optional<Json> reply(int id) {
    bool done = vessarin::testing::wait_until([&] {
      pump();
      return replies_.count(id) > 0;
    });
    if (!done) return std::nullopt;
    return replies_.at(id);
  }

  // The params of the first "textDocument/publishDiagnostics" for `uri` whose
  // list is not empty (servers publish an empty list while they work).
  std::optional<Json> diagnostics_for(const std::string& uri) {
    std::optional<Json> found;
    vessarin::testing::wait_until([&] {
      pump();
      for (const Json& params : published_) {
        if (params.value("uri", "") == uri && params.contains("diagnostics") && !params["diagnostics"].empty()) {
          found = params;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  bool wait_exit() { return child_->wait(vessarin::testing::kWaitLimit); }

  // The end of what the server logged, for a failure message.
  std::string log_tail() {
    std::lock_guard lock(mutex_);
    return log_.size() > 4000 ? log_.substr(log_.size() - 4000) : log_;
  }

 private:
  FramedServer() = default;

  void take(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    buffer_.append(bytes);
    for (;;) {
      const std::size_t end = buffer_.find("\r\n\r\n");
      if (end == std::string::npos) return;
      std::size_t length = 0;
      const std::string header = buffer_.substr(0, end);
      const std::size_t at = header.find("Content-Length:");
      if (at != std::string::npos) length = std::stoul(header.substr(at + 15));
      if (buffer_.size() < end + 4 + length) return;
      frames_.push_back(buffer_.substr(end + 4, length));
      buffer_.erase(0, end + 4 + length);
    }
  }

  void take_log(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    log_.append(bytes);
    if (log_.size() > 64'000) log_.erase(0, log_.size() - 16'000);
  }

  // Handles every frame that came in so far, on the test's thread.
  void pump() {
    std::deque<std::string> frames;
    {
      std::lock_guard lock(mutex_);
      frames.swap(frames_);
    }
    for (const std::string& text : frames) {
      auto parsed = json::parse(text);
      if (!parsed) {
        ADD_FAILURE() << "the server sent a frame that is not JSON: " << text.substr(0, 200);
        continue;
      }
      const Json& message = *parsed;
      const bool has_id = message.contains("id");
      const bool has_method = message.contains("method");
      if (has_id && has_method) {
        const bool configuration = message["method"] == "workspace/configuration";
        send(Json::object({{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", configuration ? Json::array() : Json()}}));
      } else if (has_id && message["id"].is_number_integer()) {
        replies_[message["id"].get<int>()] = message;
      } else if (has_method && message["method"] == "textDocument/publishDiagnostics" && message.contains("params")) {
        published_.push_back(message["params"]);
      }
    }
  }

  std::unique_ptr<platform::ChildProcess> child_;
  std::mutex mutex_;
  std::string buffer_;
  std::deque<std::string> frames_;
  std::string log_;
  std::map<int, Json> replies_;
  std::vector<Json> published_;
  int next_id_ = 1;
};

}  // namespace vessarin::lsp::testing
