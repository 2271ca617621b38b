/*
 * Keeps the team row's ready count and last share outcome current by posting jobs and folding
 * their answers in on the frame. Both kinds of job send into one channel, and each answer carries
 * the serial of the project it was started for, so `poll` can tell current answers from outdated
 * ones. At most one count and one share are out at a time; a count asked for meanwhile is
 * remembered and started by `poll`.
 */
#include "memory_views/team_share.hpp"

#include <exception>
#include <utility>

#include "brain/team/outbox.hpp"
#include "brain/team/publish.hpp"

namespace vessarin::memory_views {

namespace {

class BrainTeamSharing final : public TeamSharing {
 public:
  Result<std::size_t> ready_count(const stdfs::path& workspace) override {
    auto proposals = team::select_verified_proposals(workspace, std::nullopt);
    if (!proposals) return proposals.error();
    return proposals->size();
  }
  Result<relaunch::PublishReport> share(const stdfs::path& workspace) override {
    team::PublishOptions options;
    options.deliver = true;
    return team::publish_to_team(workspace, std::nullopt, options);
  }
};

}  // namespace

std::shared_ptr<TeamSharing> brain_team_sharing() { return std::make_shared<BrainTeamSharing>(); }

TeamShareRow::TeamShareRow(std::shared_ptr<TeamSharing> sharing, Post post, std::function<void()> wake)
    : sharing_service_(std::move(sharing)), post_(std::move(post)), wake_(std::move(wake)) {}

void TeamShareRow::refresh(const std::optional<stdfs::path>& workspace) {
  if (workspace != workspace_) {
    // Another project's row starts empty; answers for the old one are dropped.
    workspace_ = workspace;
    // Jobs still out keep the serial they captured. Going from project A (serial 1) to B (serial
    // 2), A's count answer frees `count_out_` but leaves `ready_` at 0, and `poll` then starts B's
    // count.
    ++serial_;
    ready_ = 0;
    message_.reset();
    failed_ = false;
    count_again_ = false;
  }
  if (!workspace_ || !sharing_service_) return;
  if (count_out_ || sharing_) {
    count_again_ = true;
    return;
  }
  start_count(*workspace_);
}

void TeamShareRow::start_count(const stdfs::path& workspace) {
  count_out_ = true;
  // The job holds copies and shared pointers instead of `this`, so it can still finish and send
  // after the row is gone.
  post_([answers = answers_, sharing = sharing_service_, wake = wake_, workspace, serial = serial_] {
    Answer a;
    a.serial = serial;
    a.workspace = workspace;
    try {
      auto count = sharing->ready_count(workspace);
      // A count that cannot be read shows nothing to share.
      a.ready = count ? *count : 0;
    } catch (const std::exception&) {
      a.ready = 0;
    }
    answers->send(std::move(a));
    if (wake) wake();
  });
}

void TeamShareRow::start_share(const stdfs::path& workspace) {
  if (sharing_ || !sharing_service_) return;
  // Must come before the serial is captured below: under the old project's serial, `poll` would
  // drop this share's outcome.
  if (workspace_ != workspace) refresh(workspace);
  sharing_ = true;
  ++shares_started_;
  post_([answers = answers_, sharing = sharing_service_, wake = wake_, workspace, serial = serial_] {
    Answer a;
    a.is_share = true;
    a.serial = serial;
    a.workspace = workspace;
    try {
      auto report = sharing->share(workspace);
      if (report) {
        a.message = report->summary;
      } else {
        a.message = "Share failed: " + report.error().message;
        a.failed = true;
      }
    } catch (const std::exception& e) {
      a.message = std::string("Share failed: ") + e.what();
      a.failed = true;
    }
    answers->send(std::move(a));
    if (wake) wake();
  });
}

void TeamShareRow::poll() {
  while (auto a = answers_->try_recv()) {
    if (a->is_share) {
      sharing_ = false;
      if (a->serial == serial_) {
        message_ = std::move(a->message);
        failed_ = a->failed;
        count_again_ = true;
      }
    } else {
      // Cleared for outdated answers too, otherwise no later count could start.
      count_out_ = false;
      if (a->serial == serial_) ready_ = a->ready;
    }
  }
  if (count_again_ && !count_out_ && !sharing_ && workspace_) {
    count_again_ = false;
    start_count(*workspace_);
  }
}

}  // namespace vessarin::memory_views
