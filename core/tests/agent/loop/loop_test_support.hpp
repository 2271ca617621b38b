// Shared pieces of the run loop tests: a clock that runs faster than real
// time, a temporary workspace, an event recorder and a run built against a
// loopback script server.
#pragma once

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/events.hpp"
#include "agent/loop/run_entry.hpp"
#include "agent/providers/chat_completions_adapter.hpp"
#include "tools/execute_tool.hpp"
#include "jobs/job_table.hpp"
#include "engine/run_wiring.hpp"
#include "support/script_server.hpp"
#include "util/time.hpp"

namespace vessarin::agent::loop::test {

// `factor` clock milliseconds pass per real millisecond; sleeping sleeps the
// matching real time. With 100, the 90-second header limit passes in 0.9 s.
class FastClock final : public Clock {
 public:
  explicit FastClock(std::int64_t factor) : factor_(factor) {}
  std::int64_t now_ms() const override { return 1'700'000'000'000 + monotonic_ms(); }
  std::int64_t monotonic_ms() const override {
    const auto real_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
    return real_us * factor_ / 1000;
  }
  void sleep_ms(std::int64_t ms) const override {
    std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / factor_));
  }

 private:
  std::int64_t factor_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class TempWorkspace {
 public:
  TempWorkspace() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("vessarin-loop-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempWorkspace() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string log_text() const {
    std::ifstream in(path_ / ".vessarin" / "logs" / "agent.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::filesystem::path path_;
};

class Recorder {
 public:
  EventSink sink() {
    return EventSink([this](AgentEvent event) {
      std::lock_guard lock(mu_);
      events_.push_back(std::move(event));
    });
  }
  std::vector<AgentEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.emplace_back(event_type_name(e));
    return out;
  }
  template <typename T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& e : events()) {
      if (const T* t = std::get_if<T>(&e)) out.push_back(*t);
    }
    return out;
  }
  std::string text() const {
    std::string out;
    for (const auto& t : all<ev::Text>()) out += t.text;
    return out;
  }
  bool saw_text() const { return !all<ev::Text>().empty(); }

 private:
  mutable std::mutex mu_;
  std::vector<AgentEvent> events_;
};

// One chat-completions stream line.
inline std::string cc_line(const Json& chunk) { return "data: " + chunk.dump() + "\n\n"; }
inline std::string cc_text(const std::string& text) {
  return cc_line({{"choices", Json::array({{{"index", 0}, {"delta", {{"content", text}}}}})}});
}
inline std::string cc_finish(const std::string& reason = "stop") {
  return cc_line({{"choices", Json::array({{{"index", 0}, {"delta", Json::object()}, {"finish_reason", reason}}})}});
}
inline std::string cc_done() { return "data: [DONE]\n\n"; }
// A whole reply: text pieces, a finish reason and the end marker.
inline std::string cc_reply(const std::string& text, const std::string& finish = "stop") {
  return cc_text(text) + cc_finish(finish) + cc_done();
}

struct RunSetup {
  testing::ScriptServer server;
  TempWorkspace workspace;
  Recorder recorder;
  std::unique_ptr<FastClock> clock;
  // The run's own (empty) tool registry and job table.
  tools::ToolRegistry registry;
  jobs::JobTable jobs;
  AgentRunArgs args;

  explicit RunSetup(std::int64_t factor = 100) : clock(std::make_unique<FastClock>(factor)) {
    args.prompt = "hi";
    args.system_prompt = "You are a test agent.";
    args.ctx = make_attended_run_context();
    args.ctx.workspace_root = workspace.path();
    args.ctx.project_root = workspace.path();
    args.ctx.agent_name = "tester";
    args.timing.clock = clock.get();
    args.timing.tick_ms = 5;
    args.seams = engine::default_run_seams(engine::RunWiring{&registry, &jobs});
    providers::ChatCompletionsConfig config;
    config.name = "custom";
    config.base_url = server.base_url() + "/v1";
    config.model = "test-model";
    args.adapter = std::make_shared<providers::ChatCompletionsAdapter>(config);
  }

  RunOutcome run() {
    args.sink = recorder.sink();
    return start_agent_run(std::move(args));
  }

  // The request bodies the server received, parsed.
  std::vector<Json> bodies() const {
    std::vector<Json> out;
    for (const auto& r : server.requests()) out.push_back(Json::parse(r.body, nullptr, false));
    return out;
  }
  // Log lines holding `tag` as their tag (after the label "main").
  std::vector<std::string> log_lines(const std::string& tag) const {
    std::vector<std::string> out;
    std::stringstream ss(workspace.log_text());
    std::string line;
    while (std::getline(ss, line)) {
      if (line.find(" main " + tag + " ") != std::string::npos ||
          (line.size() >= tag.size() + 6 && line.ends_with(" main " + tag))) {
        out.push_back(line);
      }
    }
    return out;
  }
};

inline std::string end_reason(const Recorder& recorder) {
  auto ends = recorder.all<ev::End>();
  return ends.empty() ? std::string("<no End>") : ends.back().stop_reason;
}

}  // namespace vessarin::agent::loop::test
