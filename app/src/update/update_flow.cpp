/*
 * Moves an UpdateState through check, download and hand-over without blocking the window's thread
 * on the feed. A trigger sets the state and posts a job; the job sends its result through the
 * channel and asks for a frame, where drain_update_results makes it the current state. A download
 * ends in Installing, which is the cue for apply_downloaded_update: it posts its own search for
 * the package and picks up the answer in a later call. Jobs hold copies and shared or weak
 * pointers, not the UpdateFlow itself.
 */
#include <unistd.h>

#include <condition_variable>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

#include "app_start/program_version.hpp"
#include "update/update_state.hpp"
#include "util/blocking_check.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app::updates {

std::string unreadable_version_text(std::string_view version) {
  return "The update feed offers an unreadable version " + std::string(version) + ".";
}

std::string not_newer_text(std::string_view version, std::string_view running) {
  return "Pending package " + std::string(version) + " is not newer than running " + std::string(running) + ".";
}

std::string status_text(const UpdateState& state) {
  switch (state.status) {
    case UpdateStatus::Idle: return "";
    case UpdateStatus::Checking: return "Checking\u2026";
    case UpdateStatus::UpToDate: return "Up to date.";
    case UpdateStatus::Available: return "Update available.";
    case UpdateStatus::Downloading: return "Downloading\u2026";
    case UpdateStatus::Installing: return "Installing\u2026";
    // The one state whose text carries a detail, taken from the error field.
    case UpdateStatus::Failed: return "Update failed: " + state.error;
  }
  return "";
}

// Owned by the channel and held weakly by the senders; the mutex guards items between the job
// threads and the receiver.
struct UpdateChannel::Sender::Queue {
  std::mutex mutex;
  std::deque<UpdateState> items;
};

bool UpdateChannel::Sender::send(UpdateState state) const {
  // The shared pointer keeps the queue alive through the push even if the channel is destroyed
  // meanwhile.
  const std::shared_ptr<Queue> queue = queue_.lock();
  if (!queue) return false;
  std::lock_guard lock(queue->mutex);
  queue->items.push_back(std::move(state));
  return true;
}

UpdateChannel::UpdateChannel() : queue_(std::make_shared<Sender::Queue>()) {}

UpdateChannel::Sender UpdateChannel::sender() const {
  Sender sender;
  sender.queue_ = queue_;
  return sender;
}

std::deque<UpdateState> UpdateChannel::take_all() {
  std::deque<UpdateState> out;
  std::lock_guard lock(queue_->mutex);
  // A swap holds the lock only briefly, however many states wait.
  out.swap(queue_->items);
  return out;
}

UpdateEnv build_update_env() {
  UpdateEnv env;
  const update::UpdateSources sources = update::update_sources_from_build();
  env.configured = !sources.feed_url.empty() && !sources.public_key.empty();
  // The sources are captured by value and the framework is built when a job asks, so each job
  // makes its own on the thread it runs on.
  env.make_framework = [sources] { return update::make_update_framework(sources); };
  env.app_version = std::string(app_start::kProgramVersion);
  return env;
}

namespace {

// The offer's version, or the text refusing it.
std::optional<UpdateState> refuse_unreadable(std::string_view version) {
  // An empty result means the version parses and the caller may go on. It must come before version
  // comparisons, which need a readable version.
  if (parse_version_triple(version)) return std::nullopt;
  return UpdateState::failed(unreadable_version_text(version));
}

}  // namespace

UpdateState check_for_update(const UpdateEnv& env) {
  Result<std::unique_ptr<update::UpdateFramework>> framework = env.make_framework();
  if (!framework) return UpdateState::failed(framework.error().message);
  Result<update::CheckResult> check = (*framework)->check_for_updates();
  if (!check) return UpdateState::failed(check.error().message);
  if (check->outcome != update::CheckOutcome::Available || !check->info) return {UpdateStatus::UpToDate, {}};
  const std::string& offered = check->info->offer.version;
  if (auto refused = refuse_unreadable(offered)) return *refused;
  // With 1.4.0 running, an offer of 1.4.0 ends here as up to date, while 1.5.0 goes on.
  if (version_at_least(env.app_version, offered)) return {UpdateStatus::UpToDate, {}};
  // The copy on disk can be newer than this process: with 1.4.0 running and 1.5.0 installed, an
  // offer of 1.5.0 is nothing new.
  Result<std::string> installed = (*framework)->installed_version();
  // An installed copy whose version cannot be read is no gate.
  if (installed && version_at_least(*installed, offered)) return {UpdateStatus::UpToDate, {}};
  return {UpdateStatus::Available, {}};
}

// Asks the feed again, because nothing is carried over from the check that led here. If the offer
// is gone by now, the result is UpToDate and nothing is downloaded.
UpdateState download_update(const UpdateEnv& env) {
  Result<std::unique_ptr<update::UpdateFramework>> framework = env.make_framework();
  if (!framework) return UpdateState::failed(framework.error().message);
  Result<update::CheckResult> check = (*framework)->check_for_updates();
  if (!check) return UpdateState::failed(check.error().message);
  if (check->outcome != update::CheckOutcome::Available || !check->info) return {UpdateStatus::UpToDate, {}};
  const std::string& offered = check->info->offer.version;
  if (auto refused = refuse_unreadable(offered)) return *refused;
  if (version_at_least(env.app_version, offered)) return {UpdateStatus::UpToDate, {}};
  Result<std::filesystem::path> stored = (*framework)->download_update(*check->info);
  if (!stored) return UpdateState::failed(stored.error().message);
  // The package is stored, not yet installed. The path is not passed on: the apply step looks the
  // package up through the framework.
  return {UpdateStatus::Installing, {}};
}

void run_update_job(UpdateJobKind kind, const UpdateEnv& env, const UpdateChannel::Sender& sender,
                    const ui::Context& ctx) {
  UpdateState result;
  try {
    result = kind == UpdateJobKind::Check ? check_for_update(env) : download_update(env);
  } catch (const std::exception& e) {
    result = UpdateState::failed(e.what());
  }
  // Sent before the repaint is asked for, so the frame it causes finds the result. With the
  // receiver gone there is no frame to ask for.
  if (sender.send(std::move(result))) ctx.request_repaint("update");
}

// The catch covers the posting alone; the job itself runs later on the pool, outside this try.
JobPoster blocking_pool_poster() {
  return [](std::function<void()> job) {
    try {
      BlockingPool::global().post(std::move(job));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
}

void start_update_job(UpdateFlow& flow, UpdateJobKind kind, const UpdateEnv& env, const JobPoster& post,
                      const ui::Context& ctx) {
  bool started = false;
  if (post) {
    // The job gets copies and a sender. It never touches flow, which belongs to the UI thread.
    started = post([kind, env, sender = flow.channel.sender(), ctx] { run_update_job(kind, env, sender, ctx); });
  }
  if (!started) {
    flow.state = UpdateState::failed(kind == UpdateJobKind::Check ? "The update check could not be started."
                                                                  : "The update download could not be started.");
  }
}

void start_manual_check(UpdateFlow& flow, const UpdateEnv& env, const JobPoster& post, const ui::Context& ctx) {
  // Set before the post: in the other order, Checking would overwrite the Failed that a refused
  // job leaves.
  flow.state = {UpdateStatus::Checking, {}};
  start_update_job(flow, UpdateJobKind::Check, env, post, ctx);
}

void start_download(UpdateFlow& flow, const UpdateEnv& env, const JobPoster& post, const ui::Context& ctx) {
  if (flow.state.status != UpdateStatus::Available) return;
  flow.state = {UpdateStatus::Downloading, {}};
  start_update_job(flow, UpdateJobKind::Download, env, post, ctx);
}

void start_update_check_once(UpdateFlow& flow, const UpdateEnv& env, const JobPoster& post, const ui::Context& ctx) {
  if (flow.startup_update_check_started) return;
  // Marked before the tests below, so neither a missing feed nor a refused post is tried again in
  // later frames.
  flow.startup_update_check_started = true;
  if (!env.configured) return;
  // The automatic check shows nothing until it answers; one that cannot
  // start says nothing either.
  if (post) {
    (void)post([env, sender = flow.channel.sender(), ctx] { run_update_job(UpdateJobKind::Check, env, sender, ctx); });
  }
}

void drain_update_results(UpdateFlow& flow) {
  std::deque<UpdateState> results = flow.channel.take_all();
  // An empty queue keeps the current state. With UpToDate and then Available waiting, only
  // Available is kept.
  if (!results.empty()) flow.state = std::move(results.back());
}

namespace {

// The apply job's body: the framework, the pending package (its stored feed
// verified and the package hashed) or else the feed's release, and the
// version gates.
ApplyFinding find_package_to_apply(const UpdateEnv& env) {
  ApplyFinding found;
  // Moves the finding out, so a caller must return the value at once and not use found again.
  auto fail = [&](std::string text) {
    found.failed = UpdateState::failed(std::move(text));
    return std::move(found);
  };
  Result<std::unique_ptr<update::UpdateFramework>> framework = env.make_framework();
  if (!framework) return fail(framework.error().message);
  // Two kinds of absence: an error means the pending package could not be determined and ends the
  // search, while an empty optional means there is none and the feed is asked.
  Result<std::optional<update::PendingPackage>> pending = (*framework)->pending_package();
  if (!pending) return fail(pending.error().message);
  update::PendingPackage package;
  if (*pending) {
    package = **pending;
  } else {
    Result<update::CheckResult> check = (*framework)->check_for_updates();
    if (!check) return fail(check.error().message);
    if (check->outcome != update::CheckOutcome::Available || !check->info) {
      return fail(std::string(kNothingToApplyText));
    }
    package.version = check->info->offer.version;
    package.file = (*framework)->layout().packages() / check->info->offer.package;
  }
  if (auto refused = refuse_unreadable(package.version)) {
    found.failed = *refused;
    return found;
  }
  // A pending package can be as old as the running program: 1.4.0 waiting under a running 1.4.0 is
  // refused.
  if (version_at_least(env.app_version, package.version)) return fail(not_newer_text(package.version, env.app_version));
  // The framework travels with the package, because the hand-over is called on it later, from the
  // UI thread.
  found.framework = std::move(*framework);
  found.package = std::move(package);
  return found;
}

}  // namespace

void apply_downloaded_update(UpdateFlow& flow, const UpdateEnv& env, const ApplyHooks& hooks, const JobPoster& post,
                             const ui::Context& ctx) {
  // Meant to be called each frame while Installing. The call without a job in flight saves, checks
  // for runs and posts one; every call then looks for an answer and returns if there is none. A
  // poster that ran the job inline would have its answer taken in the same call.
  if (flow.state.status != UpdateStatus::Installing || flow.handed_over) return;
  if (!flow.apply_job) {
    if (hooks.save_settings) hooks.save_settings();
    // The updater would end this process under a run's work: the package
    // stays pending and the next start installs it.
    if (hooks.any_run_active && hooks.any_run_active()) {
      flow.state = UpdateState::failed(std::string(kRunsActiveText));
      return;
    }
    // Shared with the job, so the slot stays valid for whichever side finishes last.
    auto slot = std::make_shared<ApplySlot>();
    flow.apply_job = slot;
    bool started = false;
    if (post) {
      started = post([slot, env, ctx] {
        // The search runs outside the lock. Held across the hashing or fetching, the lock would
        // stall the frame that looks for the answer.
        ApplyFinding found = find_package_to_apply(env);
        {
          std::lock_guard lock(slot->mu);
          slot->answer = std::move(found);
        }
        ctx.request_repaint("update package found");
      });
    }
    if (!started) {
      flow.apply_job.reset();
      flow.state = UpdateState::failed("The update could not be started.");
      return;
    }
  }
  std::optional<ApplyFinding> found;
  {
    std::lock_guard lock(flow.apply_job->mu);
    found.swap(flow.apply_job->answer);
  }
  if (!found) return;  // still "Installing…"
  // Cleared before the answer is judged, so after a failure a later attempt posts a fresh job.
  flow.apply_job.reset();
  if (found->failed) {
    flow.state = *found->failed;
    return;
  }
  // A run may have started while the package was checked.
  if (hooks.any_run_active && hooks.any_run_active()) {
    flow.state = UpdateState::failed(std::string(kRunsActiveText));
    return;
  }
  Status started;
  {
    // The hand-over: the updater is started and the window closes next.
    const AllowBlocking hand_over(BlockingReason::HandOver);
    started = found->framework->wait_exit_then_apply(found->package, hooks.pid);
  }
  if (!started) {
    flow.state = UpdateState::failed(started.error().message);
    return;
  }
  // Set only once the updater has started, and before the window is told to close: the state stays
  // Installing, and frames drawn during the close would otherwise start the updater again.
  flow.handed_over = true;
  if (hooks.close_window) hooks.close_window();
}

std::uint32_t this_process_id() { return static_cast<std::uint32_t>(::getpid()); }

void ExitWatchdog::start(int seconds) {
  // A second start is ignored; the first deadline stands.
  if (thread_.joinable()) return;
  try {
    thread_ = std::jthread([seconds](std::stop_token stop) {
      std::mutex mu;
      std::condition_variable_any cv;
      std::unique_lock lock(mu);
      // Nothing signals the variable: the wait ends at the time or at a stop.
      (void)cv.wait_for(lock, stop, std::chrono::seconds(seconds), [] { return false; });
      // Destroying the jthread requests a stop and joins, so a normal close wakes the wait and
      // leaves here without ending the process.
      if (stop.stop_requested()) return;
      // _Exit runs no exit handlers or static destructors and need not flush stdio, so buffered
      // output is written first.
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(0);
    });
  } catch (const std::exception&) {
    // Without a watchdog the window's normal close still ends the process.
  }
}

}  // namespace vessarin::app::updates
