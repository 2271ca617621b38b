// The window's side of self-updating: the update state and its channel, the
// check and download jobs with their version gates, the per-frame drain, and
// the hand-over to the updater. The framework (core's update area) does the
// fetching, verifying and installing; this area decides when, and what the
// operator is told.
//
// A feed or package version that does not parse is refused outright: handed
// over, it would install a release that offers itself again after the
// restart. The hand-over waits until no agent run is active, then closes
// the window by its normal path (its exit saves run) with a watchdog that
// ends the process should closing hang.
//
// Files: update_state.hpp (the state, the jobs, the drain and the apply,
// update_flow.cpp), updates_feature.hpp (the feature: the logic step, the
// palette command, the banner).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "ui/context.hpp"
#include "update/update_framework.hpp"
#include "update/version_triple.hpp"

namespace vessarin::app::updates {

using update::parse_version_triple;
using update::version_at_least;

enum class UpdateStatus { Idle, Checking, UpToDate, Available, Downloading, Installing, Failed };

struct UpdateState {
  UpdateStatus status = UpdateStatus::Idle;
  std::string error;  // Failed only: the operator-readable text

  static UpdateState failed(std::string text) { return {UpdateStatus::Failed, std::move(text)}; }
  bool operator==(const UpdateState&) const = default;
};

inline constexpr std::string_view kNothingToApplyText = "No downloaded update is waiting to apply.";
inline constexpr std::string_view kRunsActiveText = "Finish or stop the running agents, then update again.";
// "The update feed offers an unreadable version {}."
std::string unreadable_version_text(std::string_view version);
// "Pending package {} is not newer than running {}."
std::string not_newer_text(std::string_view version, std::string_view running);

// The status row's text of the About page ("" for Idle).
std::string status_text(const UpdateState& state);

// An unbounded channel of states, many senders, one receiver. A sender
// outliving the receiver sends into nothing.
class UpdateChannel {
 public:
  class Sender {
   public:
    // False when the receiver is gone.
    bool send(UpdateState state) const;

   private:
    friend class UpdateChannel;
    struct Queue;
    std::weak_ptr<Queue> queue_;
  };
  UpdateChannel();
  Sender sender() const;
  // Every waiting state, in the order sent; never blocks.
  std::deque<UpdateState> take_all();

 private:
  std::shared_ptr<Sender::Queue> queue_;
};

// How the jobs reach the framework, and the running program's version.
struct UpdateEnv {
  std::function<Result<std::unique_ptr<update::UpdateFramework>>()> make_framework;
  std::string app_version;
  // A feed and a key are set: only then does the automatic check run.
  bool configured = false;
};

// The build's framework (core's sources from the build and environment).
UpdateEnv build_update_env();

// Blocking; return UpToDate, Available or Failed.
UpdateState check_for_update(const UpdateEnv& env);
// Blocking; return UpToDate, Installing or Failed.
UpdateState download_update(const UpdateEnv& env);

enum class UpdateJobKind { Check, Download };

// A job's body: runs the check or the download, sends the result, asks for
// a frame.
void run_update_job(UpdateJobKind kind, const UpdateEnv& env, const UpdateChannel::Sender& sender,
                    const ui::Context& ctx);

// Posts a job; false when it could not be started.
using JobPoster = std::function<bool(std::function<void()>)>;
JobPoster blocking_pool_poster();

// What the window holds of updating (UI thread only).
// What the apply job found: the framework and the package to hand over, or
// the failure to show. Filled on the blocking pool, taken by a later frame.
struct ApplyFinding {
  std::unique_ptr<update::UpdateFramework> framework;
  update::PendingPackage package;
  std::optional<UpdateState> failed;
};
struct ApplySlot {
  std::mutex mu;
  std::optional<ApplyFinding> answer;
};

struct UpdateFlow {
  UpdateState state;
  UpdateChannel channel;
  bool update_banner_dismissed = false;
  bool release_notes_requested = false;
  bool startup_update_check_started = false;
  bool handed_over = false;  // the updater was started; the window is closing
  // The apply job in flight (the package is found and hashed on the pool).
  std::shared_ptr<ApplySlot> apply_job;
};

// Starts a job after the trigger set the state; a job that cannot start
// leaves Failed.
void start_update_job(UpdateFlow& flow, UpdateJobKind kind, const UpdateEnv& env, const JobPoster& post,
                      const ui::Context& ctx);
// The window's "Check for Updates…" and the About page's check: Checking,
// then a check job.
void start_manual_check(UpdateFlow& flow, const UpdateEnv& env, const JobPoster& post, const ui::Context& ctx);
// "Update & restart": only from Available (a second click finds Downloading).
void start_download(UpdateFlow& flow, const UpdateEnv& env, const JobPoster& post, const ui::Context& ctx);
// Once per process, and only with a feed and key set; the state is kept.
void start_update_check_once(UpdateFlow& flow, const UpdateEnv& env, const JobPoster& post, const ui::Context& ctx);

// Every waiting result in arrival order; the latest wins.
void drain_update_results(UpdateFlow& flow);

// What the hand-over needs of the window.
struct ApplyHooks {
  std::function<void()> save_settings;
  std::function<bool()> any_run_active;
  // After the updater started: close the window by its normal path.
  std::function<void()> close_window;
  std::uint32_t pid = 0;
};

// In Installing (and not handed over yet): saves the settings, refuses while
// a run is active, then finds the package (the stored feeds checked, the
// package hashed, or the feed fetched) in a job posted with `post`; a later
// call takes its answer and hands the package over (the updater started
// while this frame waits: the window closes next). Every failure leaves
// Failed with its text.
void apply_downloaded_update(UpdateFlow& flow, const UpdateEnv& env, const ApplyHooks& hooks, const JobPoster& post,
                             const ui::Context& ctx);

std::uint32_t this_process_id();

// Ends the process with status 0 `seconds` after `start` when the window's
// close hangs; its owner (the updates feature) ends first on a normal close,
// which stops and joins the thread at once.
class ExitWatchdog {
 public:
  void start(int seconds);

 private:
  std::jthread thread_;
};

}  // namespace vessarin::app::updates
