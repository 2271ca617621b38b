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

  // Runs `f` on a worker; the future is ready once the worker that ran it
  // counts as free again, so a caller that waits for each result before
  // submitting the next finds that worker waiting instead of starting a new
  // thread per job.
  template <typename F>
  auto submit(F&& f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto result = std::make_shared<std::promise<R>>();
    auto fut = result->get_future();
    post_with_completion([task] { (*task)(); },
                         [task, result] {
                           auto done = task->get_future();
                           try {
                             if constexpr (std::is_void_v<R>) {
                               done.get();
                               result->set_value();
                             } else {
                               result->set_value(done.get());
                             }
                           } catch (...) {
                             result->set_exception(std::current_exception());
                           }
                         });
    return fut;
  }

  // Workers alive right now (busy or idle).
  std::size_t thread_count() const;

 private:
  // `job`, then `completion` once the worker is counted as waiting for work.
  void post_with_completion(std::function<void()> job, std::function<void()> completion);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessarin
