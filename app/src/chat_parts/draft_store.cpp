#include "chat_parts/draft_store.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace vessarin::agent_panel {

namespace stdfs = std::filesystem;

// What the pool's jobs and the window share: the read's answer and the
// writer's next list. Held by the jobs too, so a project closed while one
// runs leaves it nothing to write into.
struct DraftStore::Shared {
  mutable std::mutex mu;
  mutable std::condition_variable idle;
  std::optional<files::PromptDraftsLoad> loaded;
  // The newest list not yet written, and whether the writer job runs.
  std::optional<std::pair<stdfs::path, std::vector<files::PromptDraft>>> next;
  std::deque<std::function<void()>> chores;
  bool writer_running = false;
};

DraftStore::DraftStore() : shared_(std::make_shared<Shared>()) {}
DraftStore::~DraftStore() = default;
DraftStore::DraftStore(DraftStore&&) noexcept = default;
DraftStore& DraftStore::operator=(DraftStore&&) noexcept = default;

void DraftStore::start_load(const stdfs::path& workspace, const Clock& clock, BlockingPool& pool,
                            std::function<void()> wake) {
  if (phase_ != Phase::Unread) return;
  phase_ = Phase::Loading;
  pool.post([shared = shared_, workspace, &clock, wake = std::move(wake)] {
    files::PromptDraftsLoad load = files::load_prompt_drafts(workspace, clock);
    {
      std::lock_guard lock(shared->mu);
      shared->loaded = std::move(load);
    }
    if (wake) wake();
  });
}

std::optional<files::PromptDraftsLoad> DraftStore::take_load() {
  if (phase_ != Phase::Loading) return std::nullopt;
  std::lock_guard lock(shared_->mu);
  if (!shared_->loaded) return std::nullopt;
  phase_ = Phase::Ready;
  return std::exchange(shared_->loaded, std::nullopt);
}

void DraftStore::changed(TimePoint now) { due_ = now + kDraftSavePause; }

bool DraftStore::save_if_due(const stdfs::path& workspace, const std::vector<files::PromptDraft>& drafts,
                             TimePoint now, BlockingPool& pool) {
  if (!due_ || now < *due_) return false;
  due_.reset();
  post_write(workspace, drafts, pool);
  return true;
}

void DraftStore::flush(const stdfs::path& workspace, const std::vector<files::PromptDraft>& drafts,
                       BlockingPool& pool) {
  if (!due_) return;
  due_.reset();
  post_write(workspace, drafts, pool);
}

void DraftStore::post_write(const stdfs::path& workspace, const std::vector<files::PromptDraft>& drafts,
                            BlockingPool& pool) {
  std::lock_guard lock(shared_->mu);
  // A list waiting behind the running write is replaced: only the newest
  // is worth writing.
  shared_->next.emplace(workspace, drafts);
  start_writer(pool);
}

void DraftStore::post_chore(std::function<void()> chore, BlockingPool& pool) {
  std::lock_guard lock(shared_->mu);
  shared_->chores.push_back(std::move(chore));
  start_writer(pool);
}

void DraftStore::start_writer(BlockingPool& pool) {
  if (shared_->writer_running) return;
  shared_->writer_running = true;
  pool.post([shared = shared_] {
    for (;;) {
      std::unique_lock lock(shared->mu);
      if (!shared->chores.empty()) {
        std::function<void()> chore = std::move(shared->chores.front());
        shared->chores.pop_front();
        lock.unlock();
        chore();
        continue;
      }
      if (!shared->next) {
        shared->writer_running = false;
        shared->idle.notify_all();
        return;
      }
      auto [folder, list] = std::move(*shared->next);
      shared->next.reset();
      lock.unlock();
      // A failed write leaves the older file; the next change tries again.
      (void)files::save_prompt_drafts(folder, list);
    }
  });
}

bool DraftStore::writing() const {
  std::lock_guard lock(shared_->mu);
  return shared_->writer_running;
}

void DraftStore::wait_written() const {
  std::unique_lock lock(shared_->mu);
  shared_->idle.wait(lock, [&] { return !shared_->writer_running; });
}

}  // namespace vessarin::agent_panel
