// Test helpers of the tool phase: a recording sink whose operator answers
// questions from a script, and a temporary workspace.
#pragma once

#include <nlohmann/json.hpp>

#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "agent/model/events.hpp"
#include "agent/model/run_context.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::tool_phase::testing {

using TempDir = ::vessarin::testing::TempDir;

// Records every event; when an AskUser event arrives, the next scripted answer
// (if any) is put into the context's operator channel, as the window would.
class Recorder {
 public:
  explicit Recorder(std::shared_ptr<agent::OperatorChannel> channel = nullptr) : channel_(std::move(channel)) {}

  void script(std::vector<std::string> answers) {
    std::lock_guard lock(mu_);
    answers_.assign(answers.begin(), answers.end());
  }

  agent::EventSink sink() {
    return agent::EventSink([this](agent::AgentEvent event) {
      std::lock_guard lock(mu_);
      if (std::holds_alternative<agent::ev::AskUser>(event) && channel_ && !answers_.empty()) {
        channel_->put(answers_.front());
        answers_.pop_front();
      }
      events_.push_back(std::move(event));
    });
  }

  std::vector<agent::AgentEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }

  template <typename T>
  std::vector<T> of() const {
    std::vector<T> out;
    for (const auto& e : events()) {
      if (const T* t = std::get_if<T>(&e)) out.push_back(*t);
    }
    return out;
  }

  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.emplace_back(agent::event_type_name(e));
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<agent::OperatorChannel> channel_;
  std::deque<std::string> answers_;
  std::vector<agent::AgentEvent> events_;
};

inline agent::RunContext attended_context(const std::filesystem::path& root) {
  agent::RunContext ctx = agent::make_attended_run_context();
  ctx.workspace_root = root;
  ctx.project_root = root;
  return ctx;
}

}  // namespace vessarin::tool_phase::testing
