/*
 * Hands out process-wide numbers from one atomic counter and runs jobs in turn per key. A post
 * queues behind the key's running job or marks the key running and starts at once; each pool job
 * then starts the next waiting one itself. One mutex guards both containers and is released before
 * a job runs.
 */
#include "chat_parts/dispatch_board.hpp"

#include <atomic>
#include <charconv>
#include <utility>

#include "util/blocking_pool.hpp"

namespace vessarin::agent_panel {

namespace {

// The last number handed out; the next one is one above.
std::atomic<std::uint64_t> g_last_dispatch_number{0};

}  // namespace

std::uint64_t next_dispatch_number() { return g_last_dispatch_number.fetch_add(1) + 1; }

void note_dispatch_number_in_use(std::uint64_t number) {
  std::uint64_t last = g_last_dispatch_number.load();
  // A failed exchange reloads last, so the counter only rises, even against other threads. At 7,
  // noting 5 changes nothing; noting 9 makes the next number 10.
  while (last < number && !g_last_dispatch_number.compare_exchange_weak(last, number)) {
  }
}

std::optional<std::uint64_t> dispatch_number_of_branch(std::string_view branch) {
  constexpr std::string_view kPrefix = "halvicor/dispatch-";
  if (!branch.starts_with(kPrefix)) return std::nullopt;
  const std::string_view digits = branch.substr(kPrefix.size());
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The whole rest must be a number that fits 64 bits: "12" gives 12, "12x" gives none.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

void DispatchGitLanes::post(const std::filesystem::path& key, std::function<void()> job, BlockingPool* pool) {
  {
    std::lock_guard lock(mutex_);
    if (running_.contains(key)) {
      waiting_[key].push_back(std::move(job));
      return;
    }
    running_.insert(key);
  }
  run(key, std::move(job), pool);
}

bool DispatchGitLanes::busy(const std::filesystem::path& key) const {
  std::lock_guard lock(mutex_);
  return running_.contains(key);
}

void DispatchGitLanes::run(std::filesystem::path key, std::function<void()> job, BlockingPool* pool) {
  BlockingPool& target = pool != nullptr ? *pool : BlockingPool::global();
  target.post([self = shared_from_this(), key = std::move(key), job = std::move(job), pool]() mutable {
    // A job that throws still hands the lane on.
    try {
      job();
    } catch (...) {
    }
    std::function<void()> next;
    {
      std::lock_guard lock(self->mutex_);
      auto it = self->waiting_.find(key);
      // Checked and released under one lock, so a concurrent post either queues before this or
      // finds the key free.
      if (it == self->waiting_.end() || it->second.empty()) {
        if (it != self->waiting_.end()) self->waiting_.erase(it);
        self->running_.erase(key);
        return;
      }
      next = std::move(it->second.front());
      it->second.pop_front();
    }
    // The key stays in running_ across the hand-over, so a post arriving now queues instead of
    // starting beside it.
    self->run(std::move(key), std::move(next), pool);
  });
}

}  // namespace vessarin::agent_panel
