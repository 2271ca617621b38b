// The source-control state's backend for its tests: each step a test
// scripts answers in place of the backend beneath (the window's own in the
// integration tests, none in the headless ones); a step neither scripts nor
// has beneath answers empty, and a post without either throws as a closed
// pool does.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "source_control/source_control.hpp"

namespace vessarin::app::testing {

// Routes source control steps to a test's hook, then to the wrapped backend, then to a default,
// choosing again on each call. What is offered is decided separately from what is answered:
// offers() looks at the hooks, the withheld set and the backend beneath, while the steps
// themselves never consult withheld. Work handed to post() follows the same route, so whichever
// side takes a job decides when it runs.
class FakeSourceControlBackend final : public source_control::SourceControlBackend {
 public:
  using Offer = source_control::ScmOffer;

  explicit FakeSourceControlBackend(std::shared_ptr<source_control::SourceControlBackend> under = nullptr)
      : under_(std::move(under)) {}

  // Receives ownership of the job; a hook that neither runs nor stores it drops the work for good.
  std::function<void(std::function<void()>)> on_post;
  // A hook that wraps the real step must call under()->read_status(folder); calling read_status on
  // this object would enter the hook again without end.
  std::function<git::GitStatusSnapshot(const std::filesystem::path&)> on_read_status;
  std::function<git::HistoryResult(const std::filesystem::path&)> on_read_history;
  std::function<scm::DiffReply(const git::DiffRequest&)> on_load_diff;
  std::function<Result<std::unique_ptr<git::DebouncedWatcher>>(const std::filesystem::path&, git::WatchBatchHandler,
                                                               const git::ExtraWatches&)>
      on_start_watcher;
  std::function<git::CommitFilesResult(const std::filesystem::path&, const std::string&)> on_read_commit_files;
  std::function<std::optional<std::string>(const std::string&)> on_fetch_avatar;
  std::function<intel::ChangeImpactReport(const std::filesystem::path&)> on_analyze_change_impact;
  // What the backend beneath has but is not offered (a step scripted here
  // still is).
  std::set<Offer> withheld;

  // The backend beneath, for a step that wraps it.
  const std::shared_ptr<source_control::SourceControlBackend>& under() const { return under_; }

  void post(std::function<void()> job) override {
    if (on_post) return on_post(std::move(job));
    // Throws before the job is moved, and nothing has run by then.
    if (!under_) throw std::runtime_error("no worker is available");
    under_->post(std::move(job));
  }
  git::GitStatusSnapshot read_status(const std::filesystem::path& folder) override {
    if (on_read_status) return on_read_status(folder);
    return under_ ? under_->read_status(folder) : git::GitStatusSnapshot{};
  }
  git::HistoryResult read_history(const std::filesystem::path& folder) override {
    if (on_read_history) return on_read_history(folder);
    return under_ ? under_->read_history(folder) : git::HistoryResult{};
  }
  scm::DiffReply load_diff(const git::DiffRequest& request) override {
    if (on_load_diff) return on_load_diff(request);
    return under_ ? under_->load_diff(request) : scm::DiffReply{};
  }
  // The handler is moved into exactly one receiver, since each branch returns. With no hook and no
  // backend the caller gets an Error, never a successful Result around a null watcher.
  Result<std::unique_ptr<git::DebouncedWatcher>> start_watcher(const std::filesystem::path& root,
                                                               git::WatchBatchHandler handler,
                                                               const git::ExtraWatches& extra) override {
    if (on_start_watcher) return on_start_watcher(root, std::move(handler), extra);
    if (!under_) return Error("no watcher");
    return under_->start_watcher(root, std::move(handler), extra);
  }
  // Has no hook, so commit statistics come from the backend beneath or are default-built.
  git::CommitStats read_commit_stats(const std::filesystem::path& folder, const std::string& hash) override {
    return under_ ? under_->read_commit_stats(folder, hash) : git::CommitStats{};
  }
  git::CommitFilesResult read_commit_files(const std::filesystem::path& folder, const std::string& hash) override {
    if (on_read_commit_files) return on_read_commit_files(folder, hash);
    return under_ ? under_->read_commit_files(folder, hash) : git::CommitFilesResult{};
  }
  std::optional<std::string> fetch_avatar(const std::string& email) override {
    if (on_fetch_avatar) return on_fetch_avatar(email);
    return under_ ? under_->fetch_avatar(email) : std::nullopt;
  }
  intel::ChangeImpactReport analyze_change_impact(const std::filesystem::path& root) override {
    if (on_analyze_change_impact) return on_analyze_change_impact(root);
    return under_ ? under_->analyze_change_impact(root) : intel::ChangeImpactReport{};
  }
  // Set hooks return true straight from the switch, ahead of the withheld check. With Avatars in
  // withheld and on_fetch_avatar set the answer is true; clear the hook and it is false, even if
  // the backend beneath offers avatars.
  bool offers(Offer offer) const override {
    switch (offer) {
      case Offer::CommitFiles:
        if (on_read_commit_files) return true;
        break;
      case Offer::Avatars:
        if (on_fetch_avatar) return true;
        break;
      case Offer::ChangeImpact:
        if (on_analyze_change_impact) return true;
        break;
      // No hook can supply this one, so it always falls to the check below.
      case Offer::CommitStats:
        break;
    }
    // The null test must come before the call through under_; without a backend, an unscripted
    // offer is false.
    return !withheld.contains(offer) && under_ && under_->offers(offer);
  }

 private:
  std::shared_ptr<source_control::SourceControlBackend> under_;
};

}  // namespace vessarin::app::testing
