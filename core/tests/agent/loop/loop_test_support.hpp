// Shared pieces of the run loop tests: a stepped clock the test moves on, an
// adapter that tells the test where the run is, a temporary workspace, an
// event recorder and a run built against a loopback script server.
#pragma once

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/loop/run_entry.hpp"
#include "agent/model/events.hpp"
#include "agent/model/provider_adapter.hpp"
#include "agent/providers/chat_completions_adapter.hpp"
#include "engine/run_wiring.hpp"
#include "jobs/job_table.hpp"
#include "support/chat_stream.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "tools/base/execute_tool.hpp"
#include "util/time.hpp"

namespace vessarin::agent::loop::test {

// The run's clock: time stands still while the run waits on the network and
// moves only when the test advances it; the run's own waits (retry back-off)
// advance it at once. A limit is reached exactly when the test says so, never
// because a loaded machine was slow.
using SteppedClock = ManualClock;

// The run's real adapter, with hooks called on the run's thread: before each
// request attempt (its time limits are taken after this), and after each
// event the adapter parsed.
class ObservedAdapter final : public ProviderAdapter {
 public:
  explicit ObservedAdapter(std::shared_ptr<const ProviderAdapter> inner) : inner_(std::move(inner)) {}

  std::function<void()> on_request;
  std::function<void(const std::optional<StreamChunk>&)> on_event;

  std::string name() const override { return inner_->name(); }
  std::string model() const override { return inner_->model(); }
  std::string endpoint_url() const override { return inner_->endpoint_url(); }
  RequestHeaders apply_headers(RequestHeaders headers) const override {
    return inner_->apply_headers(std::move(headers));
  }
  Json build_body(const Conversation& messages, const ImageAttachments& images, const Json& catalogue,
                  const std::vector<Json>& extra_tools) const override {
    return inner_->build_body(messages, images, catalogue, extra_tools);
  }
  std::optional<StreamChunk> parse_event(std::string_view event_name, std::string_view data) const override {
    auto chunk = inner_->parse_event(event_name, data);
    if (on_event) on_event(chunk);
    return chunk;
  }
  Status prepare_request() const override {
    if (on_request) on_request();
    return inner_->prepare_request();
  }
  Result<bool> refresh_after_unauthorized() const override { return inner_->refresh_after_unauthorized(); }

 private:
  std::shared_ptr<const ProviderAdapter> inner_;
};

class TempWorkspace {
 public:
  TempWorkspace() : dir_("vessarin-loop") {}
  const std::filesystem::path& path() const { return dir_.path(); }
  std::string log_text() const {
    std::ifstream in(path() / ".vessarin" / "logs" / "agent.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  ::vessarin::testing::TempDir dir_;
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

// The stream bodies (support/chat_stream.hpp), under the names these tests use.
using testing::cc_done;
using testing::cc_finish;
using testing::cc_line;
using testing::cc_reply;
using testing::cc_text;
using testing::cc_tool_call_reply;

struct RunSetup {
  testing::ScriptServer server;
  TempWorkspace workspace;
  Recorder recorder;
  std::unique_ptr<SteppedClock> clock = std::make_unique<SteppedClock>();
  // The run's own (empty) tool registry and job table.
  tools::ToolRegistry registry;
  jobs::JobTable jobs;
  AgentRunArgs args;

  RunSetup() {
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
