// The process-wide blocking pool: tool calls, git commands, hook processes and
// briefings run here, never on the UI thread. Grows on demand up to a cap and
// lets idle threads go after a while.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace vessarin {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 64);
  // `idle_timeout`: how long a worker waits for work before it exits (10 s by default).
  BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout);
  ~BlockingPool();  // runs every queued job, then joins the workers
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  static BlockingPool& global();

  void post(std::function<void()> job);

  template <typename F>
  auto submit(F&& f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto fut = task->get_future();
    post([task] { (*task)(); });
    return fut;
  }

  // Workers alive right now (busy or idle).
  std::size_t thread_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessarin
