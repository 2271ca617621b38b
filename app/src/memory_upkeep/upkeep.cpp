/*
 * Decides each frame whether a maintenance pass is due and words the outcome of a finished one for
 * the operator. The frame side and the posted job meet in the mutex-guarded Shared block: start
 * marks it running, the job leaves an Answer in the slot, and a later step swaps that out for
 * upkeep_report. The job holds shared pointers to that block and to the work, so it does not reach
 * back into MemoryUpkeep.
 */
#include "memory_upkeep/upkeep.hpp"

#include <exception>
#include <utility>
#include <vector>

namespace vessarin::app::memory_upkeep {

namespace {

std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

UpkeepReport upkeep_report(const brain::scheduler::MaintenancePassResult& result) {
  UpkeepReport report;
  if (result.error) {
    report.error_notice =
        "Automatic memory maintenance could not finish safely: " + *result.error + ". It will retry later.";
  }
  // With 3 clusters and 2 skills recommended the count is 5 and the notice says "3 duplicate
  // clusters and 2 unused skills"; without the recommendation both counts are ignored.
  report.review_suggestions =
      result.cleanup_recommended ? result.cleanup_candidates + result.skills_to_deprecate : 0;
  std::vector<std::string> parts;
  if (result.summary) {
    parts.push_back(result.reversible ? *result.summary + " All reversible in the Memory tab." : *result.summary);
  }
  if (result.cleanup_recommended) {
    std::string words;
    if (result.cleanup_candidates != 0) words = counted(result.cleanup_candidates, "duplicate cluster", "duplicate clusters");
    if (result.skills_to_deprecate != 0) {
      if (!words.empty()) words += " and ";
      words += counted(result.skills_to_deprecate, "unused skill", "unused skills");
    }
    if (words.empty()) words = "some redundant memories";
    parts.push_back("Your brain has " + words +
                    " building up that I can clean up - open the Memory tab's Review (reversible), or just ask me to.");
  }
  if (!parts.empty()) {
    std::string text = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) text += "\n\n" + parts[i];
    report.notice = std::move(text);
  }
  return report;
}

MemoryUpkeep::MemoryUpkeep(std::shared_ptr<UpkeepWork> work) : work_(std::move(work)) {}

bool MemoryUpkeep::running() const {
  std::lock_guard lock(shared_->mu);
  return shared_->running;
}

void MemoryUpkeep::wait_idle() {
  std::unique_lock lock(shared_->mu);
  shared_->ended.wait(lock, [&] { return !shared_->running; });
}

std::optional<UpkeepReport> MemoryUpkeep::step(double now, bool enabled,
                                               const std::optional<std::filesystem::path>& workspace) {
  std::optional<UpkeepReport> report;
  std::optional<Answer> answer;
  {
    std::lock_guard lock(shared_->mu);
    answer.swap(shared_->slot);
  }
  // An answer without a result leaves the 60 s spacing alone. A pass started at 100 moves the next
  // check from 160 to 220; max keeps a later time that checks during a long pass have already set.
  if (answer && answer->result) {
    next_check_ = std::max(next_check_, answer->checked_at + kAfterStartSeconds);
    report = upkeep_report(*answer->result);
  }
  if (now < next_check_) return report;
  // Moved on before the conditions below, so a check skipped for the setting, the workspace or a
  // running pass also waits 60 s.
  next_check_ = now + kCheckSeconds;
  if (!enabled || !workspace || running()) return report;
  start(now, *workspace);
  return report;
}

void MemoryUpkeep::start(double now, const std::filesystem::path& workspace) {
  {
    // Set before posting: set afterwards, it could overwrite the false of a job that had already
    // ended, and no pass would start again.
    std::lock_guard lock(shared_->mu);
    shared_->running = true;
  }
  work_->post([shared = shared_, work = work_, workspace, now] {
    Answer answer;
    answer.checked_at = now;
    try {
      if (work->work_waiting(workspace)) answer.result = work->pass(workspace);
    } catch (const std::exception& e) {
      // A throw becomes an ordinary failed result; if it escaped, the lines below that clear
      // running would be skipped.
      brain::scheduler::MaintenancePassResult failed;
      failed.error = e.what();
      answer.result = std::move(failed);
    } catch (...) {
      brain::scheduler::MaintenancePassResult failed;
      failed.error = "maintenance failed";
      answer.result = std::move(failed);
    }
    {
      std::lock_guard lock(shared->mu);
      // A newer answer replaces one the frame has not taken yet.
      shared->slot = std::move(answer);
    }
    work->wake();
    // Cleared last: the window's end waits for it, and nothing of the window
    // is touched after it.
    {
      std::lock_guard lock(shared->mu);
      shared->running = false;
    }
    shared->ended.notify_all();
  });
}

}  // namespace vessarin::app::memory_upkeep
