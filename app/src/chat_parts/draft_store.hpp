// A project's prompt drafts file as the window keeps it: read once on the
// blocking pool (the drafts read "Loading…" until the answer is taken), and
// written there a short pause after the last change, so a burst of typing
// costs one write. One write runs at a time; a change made while one runs
// waits for it and then the newest list wins. A closing window waits for
// the last write, so typing is lost to a crash (at most the pause), never
// to a close.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "files/prompt_drafts.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

inline constexpr std::chrono::milliseconds kDraftSavePause{500};

class DraftStore {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  DraftStore();
  ~DraftStore();
  DraftStore(DraftStore&&) noexcept;
  DraftStore& operator=(DraftStore&&) noexcept;

  // Read: the answer was taken (or the drafts were set without a file).
  bool ready() const { return phase_ == Phase::Ready; }
  bool loading() const { return phase_ == Phase::Loading; }
  // The drafts are the project's without a read (a project opened fresh in
  // tests, a session of no folder).
  void mark_ready() { phase_ = Phase::Ready; }

  // Starts the read of `workspace`'s drafts once; `wake` runs on the pool
  // when the answer is there.
  void start_load(const std::filesystem::path& workspace, const Clock& clock, BlockingPool& pool,
                  std::function<void()> wake);
  // The read's answer, once, when it has come (the store is ready then).
  std::optional<files::PromptDraftsLoad> take_load();

  // The drafts changed at `now`: a write follows the pause after the last.
  void changed(TimePoint now);
  bool save_pending() const { return due_.has_value(); }
  // Hands the drafts to the writer once the pause after the last change is
  // over; true when it did.
  bool save_if_due(const std::filesystem::path& workspace, const std::vector<files::PromptDraft>& drafts,
                   TimePoint now, BlockingPool& pool);
  // Hands a pending change to the writer at once.
  void flush(const std::filesystem::path& workspace, const std::vector<files::PromptDraft>& drafts,
             BlockingPool& pool);
  // Runs `chore` (a staged copy's removal) in the writer's turn, after the
  // chores and writes handed over before it.
  void post_chore(std::function<void()> chore, BlockingPool& pool);
  // Whether a write or a chore runs or waits.
  bool writing() const;
  // Blocks until the writer is done (the window's close).
  void wait_written() const;

 private:
  enum class Phase { Unread, Loading, Ready };
  struct Shared;
  void post_write(const std::filesystem::path& workspace, const std::vector<files::PromptDraft>& drafts,
                  BlockingPool& pool);
  void start_writer(BlockingPool& pool);

  Phase phase_ = Phase::Unread;
  std::optional<TimePoint> due_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vessarin::agent_panel
