// What the panel's chats share about specialist dispatches: the requests
// waiting for a chat, the git work of their worktrees and merges, and the
// process-wide dispatch numbers.
//
// Git never runs on the UI thread: creating a worktree, committing,
// merging and removing one are jobs on the blocking pool, run one after the
// other per workspace (`DispatchGitLanes`), whose answers the drain applies.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "agent/roster/roster.hpp"
#include "git/worktree/worktree.hpp"
#include "util/channel.hpp"

namespace vessarin {
class BlockingPool;
}

namespace vessarin::agent_panel {

// One waiting dispatch: who is asked (blank: the routing chooses), the
// whole task, its number, and the project it belongs to.
struct DispatchRequest {
  std::string specialist;
  std::string task;
  std::uint64_t dispatch_no = 0;
  std::filesystem::path workspace;
  bool operator==(const DispatchRequest&) const = default;
};

// The next dispatch number (1 first, never repeating in this process), and
// raising the counter above a number already in use (a card of a saved
// chat, a kept "dispatch-N" worktree), so it is never handed out again.
std::uint64_t next_dispatch_number();
void note_dispatch_number_in_use(std::uint64_t number);
// The number N of a "halvicor/dispatch-N" branch; none for another name.
std::optional<std::uint64_t> dispatch_number_of_branch(std::string_view branch);

// Jobs run one after the other per key (a workspace folder) on a pool; jobs
// of different keys run side by side. Jobs keep the lanes alive.
class DispatchGitLanes : public std::enable_shared_from_this<DispatchGitLanes> {
 public:
  // `pool` null: the process-wide blocking pool.
  void post(const std::filesystem::path& key, std::function<void()> job, BlockingPool* pool = nullptr);
  // Whether a job of the key runs or waits.
  bool busy(const std::filesystem::path& key) const;

 private:
  void run(std::filesystem::path key, std::function<void()> job, BlockingPool* pool);
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> running_;
  std::map<std::filesystem::path, std::deque<std::function<void()>>> waiting_;
};

// A dispatch's worktree was made (or not) for its waiting chat.
struct DispatchWorktreeMade {
  std::uint64_t dispatch_no = 0;
  DispatchRequest request;
  std::optional<git::worktree::CampaignWorktree> worktree;
  std::string error;  // when none was made
  // The roster agent the job chose for the request (none: "Specialist").
  std::optional<agent::roster::Agent> agent;
};

// A finished dispatch's commit, merge and removal are done: the synthesis
// as it ends (the summary with any warning) and whether the checkout moved.
struct DispatchFinished {
  std::uint64_t channel_id = 0;
  std::uint64_t dispatch_no = 0;
  std::string synthesis;
  bool checkout_changed = false;
};

// An isolated chat's merge back is done: merged (the worktree removed) or
// the error entry to show, the worktree kept.
struct IsolatedMergeDone {
  std::uint64_t channel_id = 0;
  bool merged = false;
  std::string error;
  bool checkout_changed = false;
};

// A chat's "Run isolated" worktree was made (or not).
struct IsolatedWorktreeMade {
  std::uint64_t channel_id = 0;
  std::optional<git::worktree::CampaignWorktree> worktree;
  std::string error;
};

using DispatchGitResult = std::variant<DispatchWorktreeMade, DispatchFinished, IsolatedMergeDone, IsolatedWorktreeMade>;

struct DispatchBoard {
  // First in, first out; filled by open_dispatch, taken by the launcher.
  std::deque<DispatchRequest> dispatch_requests;
  std::shared_ptr<DispatchGitLanes> lanes = std::make_shared<DispatchGitLanes>();
  ChannelPtr<DispatchGitResult> results = make_channel<DispatchGitResult>();
  // Dispatches whose worktree job runs (their chats are not made yet), with
  // the agent each was given.
  std::map<std::uint64_t, std::optional<agent::roster::Agent>> preparing;
  // A request put back to wait for an idle tree is tried again from this
  // toolkit time on.
  double retry_after = 0;
  // Chats (by channel id) whose finishing or merge job runs, or whose
  // isolation worktree is being made: they stay listed, untouched, until
  // the answer is applied.
  std::set<std::uint64_t> git_in_flight;
  // Transcripts already scanned for dispatch numbers (by channel id and
  // entry count), so opening a saved chat raises the counter once.
  std::map<std::uint64_t, std::size_t> scanned_entries;
  // The workspaces whose kept "dispatch-N" branches were listed.
  std::set<std::filesystem::path> branches_listed;
};

}  // namespace vessarin::agent_panel
