// The commit history's side of the source-control state: loading the history
// (one load at a time, requests meanwhile folded into one more), a commit's
// statistics and changed files (asked once per commit and workspace), and the
// author pictures (asked once per e-mail for the program's life, at most
// kAvatarJobsAtOnce downloads at a time). Every job runs on the blocking pool
// and replies with the workspace root and the load generation it was started
// for; a reply for a workspace left behind is dropped.
#include <span>
#include <utility>

#include "avatars/avatars.hpp"
#include "platform/http_client.hpp"
#include "source_control/jobs.hpp"
#include "source_control/source_control.hpp"
#include "ui/image.hpp"

namespace vessarin::source_control {

std::optional<std::string> fetch_commit_avatar(std::string_view base, const std::string& email) {
  auto client = platform::HttpClient::create();
  if (!client) return std::nullopt;
  return avatars::fetch_avatar_bytes(**client, git::commit_avatar_address(base, email));
}

void SourceControl::refresh() {
  invalidate();
  spawn_git_history_worker();
}

void SourceControl::spawn_git_history_worker() {
  if (history_in_flight_) {
    history_reload_pending_ = true;
    return;
  }
  if (!root_) return;
  history_in_flight_ = true;
  ++counters_.history_jobs;
  post_job([channel = channel_, root = *root_, ctx = ctx_, generation = history_generation_,
            backend = services_.backend] {
    auto result = backend->read_history(root);
    if (!result.ok) channel->send(scm::msg::Error{result.error});
    channel->send(scm::msg::History{root, generation, result.ok, std::move(result.error), std::move(result.commits)});
    wake_for_scm(ctx);
  });
}

void SourceControl::forget_history() {
  // A load or a details job still running for the workspace left is dropped
  // when it arrives. The avatars stay: they belong to e-mails, not workspaces.
  ++history_generation_;
  let_go(std::move(history_));
  history_.reset();
  graph_width_ = 1;
  history_in_flight_ = false;
  history_reload_pending_ = false;
  expanded_commit_.reset();
  commit_stats_.clear();
  commit_files_.clear();
}

void SourceControl::apply_history(scm::msg::History& loaded) {
  // A load of a workspace left behind, or one started before it was opened
  // again, is not this history.
  if (!root_matches(loaded.root) || loaded.generation != history_generation_) return;
  if (show_commit_avatars_) request_avatars(loaded.commits);
  if (expanded_commit_ && std::none_of(loaded.commits.begin(), loaded.commits.end(),
                                       [&](const git::LogCommit& c) { return c.hash == *expanded_commit_; }))
    expanded_commit_.reset();
  auto layout = git::layout_history_lanes(loaded.commits);
  let_go(std::move(loaded.commits));
  let_go(std::exchange(history_, std::move(layout.rows)));
  graph_width_ = layout.width;
  history_in_flight_ = false;
  if (std::exchange(history_reload_pending_, false)) spawn_git_history_worker();
}

void SourceControl::request_commit_stats(const std::string& hash) {
  if (!root_ || !offers(ScmOffer::CommitStats) || commit_stats_.contains(hash)) return;
  commit_stats_.emplace(hash, CommitStatsEntry{});
  post_job([channel = channel_, root = *root_, ctx = ctx_, generation = history_generation_, hash,
            backend = services_.backend] {
    git::CommitStats stats = backend->read_commit_stats(root, hash);
    channel->send(scm::msg::CommitStats{root, generation, hash, stats});
    wake_for_scm(ctx);
  });
}

void SourceControl::request_commit_files(const std::string& hash) {
  if (!root_ || !offers(ScmOffer::CommitFiles) || commit_files_.contains(hash)) return;
  commit_files_.emplace(hash, CommitFilesEntry{});
  post_job([channel = channel_, root = *root_, ctx = ctx_, generation = history_generation_, hash,
            backend = services_.backend] {
    git::CommitFilesResult listed = backend->read_commit_files(root, hash);
    channel->send(scm::msg::CommitFiles{root, generation, hash, listed.ok, std::move(listed.error),
                                        std::move(listed.files)});
    wake_for_scm(ctx);
  });
}

void SourceControl::toggle_commit(const std::string& hash) {
  if (expanded_commit_ == hash) {
    expanded_commit_.reset();
    return;
  }
  expanded_commit_ = hash;
  request_commit_stats(hash);
  request_commit_files(hash);
}

void SourceControl::apply_commit_stats(scm::msg::CommitStats& counted) {
  if (!root_matches(counted.root) || counted.generation != history_generation_) return;
  commit_stats_[counted.hash] = CommitStatsEntry{false, counted.stats};
}

void SourceControl::apply_commit_files(scm::msg::CommitFiles& listed) {
  if (!root_matches(listed.root) || listed.generation != history_generation_) return;
  CommitFilesEntry entry;
  entry.state = listed.ok ? CommitFilesState::Loaded : CommitFilesState::Failed;
  entry.files = std::move(listed.files);
  entry.error = std::move(listed.error);
  commit_files_[listed.hash] = std::move(entry);
}

void SourceControl::request_avatars(const std::vector<git::LogCommit>& commits) {
  for (const auto& commit : commits) {
    request_avatar(commit.author_email);
    for (const auto& co : git::co_authors_of(commit.body)) request_avatar(co.email);
  }
  start_avatar_jobs();
}

void SourceControl::request_avatar(const std::string& email) {
  if (email.empty() || avatars_.contains(email)) return;
  avatars_.emplace(email, CommitAvatar{});
  avatar_queue_.push_back(email);
}

void SourceControl::start_avatar_jobs() {
  if (!offers(ScmOffer::Avatars)) {
    // Nothing to ask: every waiting picture is drawn as initials.
    for (const auto& email : avatar_queue_) avatars_[email].state = AvatarState::Unavailable;
    avatar_queue_.clear();
    return;
  }
  while (avatar_jobs_running_ < kAvatarJobsAtOnce && !avatar_queue_.empty()) {
    std::string email = std::move(avatar_queue_.front());
    avatar_queue_.pop_front();
    ++avatar_jobs_running_;
    ++counters_.avatar_jobs;
    post_job([channel = channel_, ctx = ctx_, email = std::move(email), backend = services_.backend] {
      std::optional<std::string> bytes = backend->fetch_avatar(email);
      channel->send(scm::msg::Avatar{email, std::move(bytes)});
      wake_for_scm(ctx);
    });
  }
}

CommitAvatar decode_commit_avatar(std::string_view bytes, ui::GlTextures* textures) {
  CommitAvatar avatar;
  avatar.state = AvatarState::Unavailable;
  const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // The header first: a small answer may still declare a picture whose
  // pixels would not fit in memory.
  const auto size = ui::measure_image(raw);
  if (!size || size->width > kAvatarLongestSide || size->height > kAvatarLongestSide) return avatar;
  auto image = ui::decode_image(raw);
  if (!image || image->empty()) return avatar;
  avatar.state = AvatarState::Ready;
  avatar.width = image->width;
  avatar.height = image->height;
  if (textures) avatar.texture = textures->load("commit-avatar", *image, ui::TextureFilter::Linear);
  return avatar;
}

void SourceControl::apply_avatar(scm::msg::Avatar& answer) {
  if (avatar_jobs_running_ > 0) --avatar_jobs_running_;
  start_avatar_jobs();
  auto found = avatars_.find(answer.email);
  if (found == avatars_.end()) return;
  if (!answer.bytes) {
    found->second.state = AvatarState::Unavailable;
    return;
  }
  found->second = decode_commit_avatar(*answer.bytes, ctx_.textures());
}

}  // namespace vessarin::source_control
