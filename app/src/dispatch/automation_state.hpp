// What the panel keeps of the project's scheduled automations between
// frames: when it last looked, which automations have a chat running, and
// the approval an automations file that came with the project waits for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "agent/roster/roster.hpp"
#include "brain/base/automations.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace vessarin::agent_panel {

struct AutomationRunState {
  // The last check (seconds of the UI clock); checks are 2 s apart.
  double checked_at = 0;
  // Automations whose background chat exists: one runs at a time.
  std::set<std::string, std::less<>> running_automation_ids;
  // The shown project's automations file holds an enabled automation but
  // its bytes were never accepted on this computer (none: nothing waits).
  std::optional<std::filesystem::path> approval_waiting;
  // The workspaces already told so in this session (one note each).
  std::set<std::filesystem::path> approval_noted;
  // The approval window is open, with the bytes it shows (only those are
  // accepted by its Allow).
  bool approval_open = false;
  std::optional<std::string> approval_bytes;
  // The 2 s check reads the file and its acceptance in a job; the next pass
  // after its answer goes on with it. The panel's stop waits for it.
  struct CheckAnswer {
    std::filesystem::path workspace;
    Result<brain::AutomationsLoad> loaded = Error(ErrorKind::NotFound, "not read");
    bool accepted = false;
    // The agent the routing picks for each enabled automation's prompt,
    // by id (the roster is read with the file).
    std::map<std::string, std::optional<agent::roster::Agent>, std::less<>> agents;
  };
  std::future<CheckAnswer> check_job;
  // The window's read of the file and its Allow's record run on the
  // blocking pool; each answers here, the window drawing "Loading…" or its
  // buttons disabled till then.
  ChannelPtr<std::string> approval_read;
  ChannelPtr<Status> approval_accept;
  // A finished automation chat closes at once; its record (the name read,
  // the file marked fired or paused under the brain lock, kept accepted) is
  // a job, one after another per workspace. The drain posts the notes and
  // results in the order the runs finished (`seq`), an answer that came
  // early waiting for the ones before it. No check starts meanwhile: it
  // would read the file before the record and fire the automation again.
  struct FinishAnswer {
    std::uint64_t seq = 0;
    std::string id;
    std::string name;
    std::optional<std::string> run_error;    // the run failed: why
    std::optional<std::string> write_error;  // the record could not be written
    std::optional<std::string> summary;
  };
  ChannelPtr<FinishAnswer> finish_answers = make_channel<FinishAnswer>();
  std::map<std::uint64_t, FinishAnswer> finish_early;
  std::uint64_t finish_asked = 0;
  std::uint64_t finish_applied = 0;
  bool finishing() const { return finish_applied < finish_asked; }
};

}  // namespace vessarin::agent_panel
