// A throw-away workspace with a hooks file, a private trust store, a run
// context, a recording event sink and a scripted operator.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "agent/model/run_context.hpp"
#include "hooks/hooks.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::hooks::testing {

namespace stdfs = std::filesystem;

// State shared by the hook tests. The stages report through the callbacks made here, which capture
// this fixture by pointer and so must not be called after it is gone.
class HookFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = dir_.path();
    workspace_ = base_ / "ws";
    stdfs::create_directories(workspace_ / ".vessarin");
    // The store sits beside the workspace, not inside it, so files written by the tests or their
    // hooks don't land among its records.
    store_ = HooksTrustStore::in_folder(base_ / "config");
    ctx_ = agent::make_attended_run_context();
    ctx_.workspace_root = workspace_;
    ctx_.project_root = workspace_;
    // trusted_run records consent through store_ while begin_run_hooks receives options_, so both
    // have to refer to the same store.
    options_.trust_store = store_;
    options_.limits.time_limit = std::chrono::milliseconds(10'000);
  }

  // hooks.json from a list of hook objects.
  void write_hooks(const Json& hooks) {
    Json doc = Json::object();
    doc["hooks"] = hooks;
    write_file(".vessarin/hooks.json", doc.dump(2));
  }
  void write_file(const std::string& rel, const std::string& bytes) {
    vessarin::testing::write_text(workspace_ / rel, bytes);
  }
  std::string read_file(const stdfs::path& p) { return vessarin::testing::read_text(p); }
  static Json hook(std::string event, std::string command, std::string name = {}) {
    Json h = Json::object();
    h["event"] = std::move(event);
    h["command"] = std::move(command);
    // An empty name leaves the key out, which lets tests cover hooks without a label.
    if (!name.empty()) h["name"] = std::move(name);
    return h;
  }

  // Trusts the current file as the operator would, then loads the run's hooks.
  RunHooks trusted_run() {
    // write_hooks has to come first, as consent is recorded for the configuration read here.
    // Loading the run before recording it would find the file not yet allowed.
    auto cfg = load_hooks_config(workspace_);
    EXPECT_TRUE(cfg.ok()) << (cfg.ok() ? "" : cfg.error().message);
    if (cfg.ok()) { EXPECT_TRUE(record_hooks_allowed(workspace_, *cfg, store_).ok()); }
    HookSetup setup = begin_run_hooks(ctx_, ask_fn(), options_);
    // The message dereferences denial only when the expectation fails, and then it holds a value.
    EXPECT_FALSE(setup.denial) << *setup.denial;
    return setup.run;
  }

  agent::EventSink sink() {
    return agent::EventSink([this](agent::AgentEvent e) {
      std::lock_guard<std::mutex> lock(mu_);
      events_.push_back(std::move(e));
    });
  }
  std::vector<agent::ev::Hook> hook_events() {
    // Copies under the lock, so a caller can inspect the list while the sink is still in use.
    // Events keep their order of arrival.
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<agent::ev::Hook> out;
    for (const auto& e : events_) {
      if (auto* h = std::get_if<agent::ev::Hook>(&e)) out.push_back(*h);
    }
    return out;
  }
  template <typename T>
  std::vector<T> events_of() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<T> out;
    for (const auto& e : events_) {
      if (auto* v = std::get_if<T>(&e)) out.push_back(*v);
    }
    return out;
  }

  struct Asked {
    std::string id;
    Json question;
  };
  AskOperator ask_fn() {
    return [this](std::string_view id, const Json& q) {
      asked_.push_back({std::string(id), q});
      // answer_ is read when the question is asked, so a test can change it between stages without
      // making a new callback.
      return answer_;
    };
  }
  HookLog log_fn() {
    return [this](std::string_view tag, std::string_view detail) {
      log_.push_back(std::string(tag) + " " + std::string(detail));
    };
  }

  vessarin::testing::TempDir dir_{"vessarin-hooks"};
  stdfs::path base_, workspace_;
  HooksTrustStore store_;
  HookOptions options_;
  agent::RunContext ctx_;
  AskAnswer answer_{true, "The operator answered: Allow once"};
  std::vector<Asked> asked_;
  std::vector<std::string> log_;
  // Guards events_ only; asked_ and log_ are filled without a lock.
  std::mutex mu_;
  std::vector<agent::AgentEvent> events_;
};

}  // namespace vessarin::hooks::testing
