/*
 * Carries out one background job per call: reads through a function the job struct holds, packs
 * the result into a message, sends it and asks for a frame. The message goes out before the wake,
 * so the frame asked for can already find it on the channel. The state is not touched from here;
 * it learns of results through the channel alone. The watcher job also leaves a handler behind,
 * which goes on sending for later batches after the job itself has returned.
 */
#include "source_control/jobs.hpp"

#include <iostream>
#include <utility>

#include "git/base/git_folders.hpp"
#include "perf/perf_recorder.hpp"
#include "util/env.hpp"

namespace vessarin::source_control {

void wake_for_scm(const ui::Context& ctx) {
  perf::PerfRecorder::global().record_count("scm_worker");
  ctx.request_repaint("scm_worker");
}

void run_status_job(const StatusJob& job) {
  scm::SharedStatus snapshot = scm::make_status(job.read_status(job.root));
  // Compared after the read, not before it, so a request made while git was running also
  // supersedes this one. The wake below happens either way.
  if (job.current_generation->load() == job.generation) {
    job.channel->send(scm::msg::Status{job.root, std::move(snapshot), job.generation});
  }
  wake_for_scm(job.ctx);
}

void run_diff_job(const DiffJob& job) {
  scm::DiffReply reply = job.load_diff(job.request);
  if (auto* ready = std::get_if<scm::DiffReady>(&reply)) {
    auto body = std::make_shared<const scm::DiffBody>(scm::DiffBody{std::move(ready->rows), std::move(ready->spans)});
    job.channel->send(scm::msg::DiffReady{std::move(ready->key), std::move(body)});
  } else {
    job.channel->send(std::get<scm::DiffFailed>(std::move(reply)));
  }
  wake_for_scm(job.ctx);
}

std::string watch_limit_text(std::size_t watched, std::size_t left) {
  return "the system's limit on watched folders (fs.inotify.max_user_watches) is reached: " + std::to_string(watched) +
         " folders are watched, " + std::to_string(left) + " are not";
}

void run_git_watcher_job(const GitWatcherJob& job) {
  // Read once, when the job starts.
  const bool trace = env::text("VESSARIN_IDLE_TRACE").has_value();
  const git::OutsideGitFolders outside = git::outside_git_folders(job.root);
  // The watcher lives in the state (or in a message on its way there): a
  // weak sender keeps the channel from owning what holds it.
  std::weak_ptr<Channel<scm::ScmMsg>> sender = job.channel;
  auto handler = [sender, root = job.root, generation = job.generation, ctx = job.ctx, outside,
                  trace](const git::WatchBatch& batch) {
    git::handle_watch_batch(root, outside, trace, batch, [&](bool git_meta) {
      // Once the channel is gone the lock yields null and the batch is dropped.
      const ChannelPtr<scm::ScmMsg> channel = sender.lock();
      if (!channel) return;
      channel->send(scm::msg::FilesChanged{root, generation, git_meta});
      wake_for_scm(ctx);
    }, std::cerr);
  };
  auto started = job.start_watcher(job.root, std::move(handler), outside.watches());
  scm::msg::WatcherReady ready{job.root, job.generation, nullptr, std::nullopt};
  if (!started) {
    ready.error = started.error().message;
  } else {
    ready.watcher = std::move(*started);
    // Reaching the limit is not a failed start: the working watcher travels together with the
    // text. With 500 watched and 20 left, the text ends in "500 folders are watched, 20 are not".
    if (ready.watcher->over_limit() > 0) {
      ready.error = watch_limit_text(ready.watcher->watch_count(), ready.watcher->over_limit());
    }
  }
  job.channel->send(std::move(ready));
  wake_for_scm(job.ctx);
}

}  // namespace vessarin::source_control
