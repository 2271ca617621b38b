// A stand-in for the skills tab's services whose jobs wait in a queue until
// the test runs them; what it answers is set by the test. The rig outlives
// the tab it serves.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "skills/skills_tab.hpp"

namespace vessarin::app::skills_tab::testing {

namespace stdfs = std::filesystem;

// Answers the tab from fields the test fills in beforehand and keeps counts and lists of what was
// asked. Work handed to post() stays in `queue` until run_all(), so a test can look at the tab
// between a request and its answer. The row actions go through act(), which gives them one log and
// one way to fail; a cancelled connect is logged without it.
struct TabRig final : SkillsTabServices {
  std::deque<std::function<void()>> queue;
  int stamp_reads = 0;
  int loads = 0;
  CapabilityStamps next_stamps;
  LoadedCapabilities next_load;
  McpMonitorReport next_report;
  // Fails create_skill, preview_skill and add_mcp_server alike; install_skill does not look at it
  // and answers "named" regardless.
  std::optional<std::string> add_error;
  // Holds the names only; the value given to set_secret is dropped.
  std::vector<std::string> secrets_set;
  std::vector<tools::McpServerConfig> servers_added;
  // The rows' actions asked for, as "accept HASH", "switch NAME on|off",
  // "reconnect NAME", "sign out NAME", "remove NAME"; `action_error` fails
  // them.
  std::vector<std::string> actions;
  std::optional<std::string> action_error;

  CapabilityStamps stamps(const stdfs::path&) override {
    ++stamp_reads;
    return next_stamps;
  }
  LoadedCapabilities load(const stdfs::path&, const CapabilityStamps&) override {
    ++loads;
    return next_load;
  }
  McpMonitorReport monitor(const stdfs::path&, const std::vector<tools::McpServerConfig>&) override {
    return next_report;
  }
  Result<std::string> create_skill(const stdfs::path&, const brain::NewSkill& skill) override {
    if (add_error) return Error(*add_error);
    return skill.slug;
  }
  Result<brain::SkillSourcePreview> preview_skill(const std::string& source, const CancelFlag&) override {
    if (add_error) return Error(*add_error);
    return brain::SkillSourcePreview{"Named", "named", "From " + source, "body", "git"};
  }
  Result<std::vector<std::string>> install_skill(const stdfs::path&, const std::string&, const CancelFlag&) override {
    return std::vector<std::string>{"named"};
  }
  Result<std::string> add_mcp_server(const stdfs::path&, const tools::McpServerConfig& server) override {
    if (add_error) return Error(*add_error);
    servers_added.push_back(server);
    return "Added " + server.name;
  }
  Status set_secret(const std::string& name, const std::string&) override {
    secrets_set.push_back(name);
    return {};
  }
  Result<std::string> act(std::string what) {
    // Logged before `action_error` is looked at, so a refused request still shows in `actions`.
    // `what` is moved from here, which is why the answer is built from actions.back().
    actions.push_back(std::move(what));
    if (action_error) return Error(*action_error);
    return "done: " + actions.back();
  }
  Result<std::string> accept_servers(const stdfs::path&, const std::string& hash) override {
    return act("accept " + hash);
  }
  Result<std::string> switch_server(const stdfs::path&, const std::string& server, bool on) override {
    return act("switch " + server + (on ? " on" : " off"));
  }
  Result<std::string> reconnect_server(const stdfs::path&, const std::string& server) override {
    return act("reconnect " + server);
  }
  Result<std::string> sign_out_server(const stdfs::path&, const std::string& server) override {
    return act("sign out " + server);
  }
  Result<std::string> connect_server(const stdfs::path&, const std::string& server,
                                     const CancelFlag& cancel) override {
    // The token is read when the call runs, so a test can cancel after the job was queued and
    // before run_all(). This path skips act(), and `action_error` has no say in it.
    if (cancel.is_cancelled()) {
      actions.push_back("connect " + server + " cancelled");
      return Error("Sign-in cancelled.");
    }
    return act("connect " + server);
  }
  Result<std::string> remove_secret(const std::string& name) override { return act("remove " + name); }
  void post(std::function<void()> job) override { queue.push_back(std::move(job)); }
  void wake() override {}
  // The aliasing constructor with an empty owner yields a non-null pointer that counts no
  // references, so dropping the last copy does not delete the rig.
  std::shared_ptr<SkillsTabServices> services() { return {std::shared_ptr<void>(), this}; }
  void run_all() {
    while (!queue.empty()) {
      // The job leaves the queue before it runs, because it may post more. Those are run by the
      // same loop, which ends only once the queue is empty.
      auto job = std::move(queue.front());
      queue.pop_front();
      job();
    }
  }
};

}  // namespace vessarin::app::skills_tab::testing
