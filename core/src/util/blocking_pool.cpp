#include "util/blocking_pool.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vessarin {

namespace {
constexpr std::chrono::milliseconds kDefaultIdleTimeout{10'000};
}  // namespace

struct BlockingPool::Impl {
  std::size_t max_threads;
  std::chrono::milliseconds idle_timeout;

  mutable std::mutex mu;
  std::condition_variable work_cv;   // jobs queued, or stopping
  std::condition_variable exit_cv;   // a worker left
  struct Job {
    std::function<void()> work;
    std::function<void()> completion;  // may be empty
  };
  std::deque<Job> queue;
  std::size_t live = 0;              // workers not yet finished
  std::size_t idle = 0;              // workers waiting for a job
  bool stopping = false;
  // Workers are owned here while they run; a leaving worker moves its own
  // handle to `finished`, and whoever holds the lock next joins it outside.
  std::unordered_map<std::thread::id, std::thread> running;
  std::vector<std::thread> finished;

  void worker_loop() {
    std::unique_lock lock(mu);
    for (;;) {
      if (queue.empty()) {
        if (stopping) break;
        ++idle;
        bool woke = work_cv.wait_for(lock, idle_timeout, [&] { return !queue.empty() || stopping; });
        --idle;
        if (!woke) break;  // idle for the whole timeout: give the thread back
        continue;
      }
      Job job = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      run(job.work);
      job.work = nullptr;  // destroy captured state outside the lock
      if (job.completion) {
        // Counted as waiting before the caller hears of the result, so its
        // next job finds this worker instead of starting another; the loop
        // takes that job first thing, so no wake-up is needed.
        lock.lock();
        ++idle;
        lock.unlock();
        run(job.completion);
        job.completion = nullptr;
        lock.lock();
        --idle;
        continue;
      }
      lock.lock();
    }
    // Leave: hand our own handle over for joining.
    auto it = running.find(std::this_thread::get_id());
    if (it != running.end()) {
      finished.push_back(std::move(it->second));
      running.erase(it);
    }
    --live;
    exit_cv.notify_all();
  }

  static void run(std::function<void()>& job) {
    // A throwing job must not take the worker (and the process) down with it.
    try {
      job();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "blocking pool: job failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "blocking pool: job failed with an unknown exception\n");
    }
  }

  std::vector<std::thread> take_finished() {
    std::vector<std::thread> out;
    out.swap(finished);
    return out;
  }
};

BlockingPool::BlockingPool(std::size_t max_threads) : BlockingPool(max_threads, kDefaultIdleTimeout) {}

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : impl_(std::make_unique<Impl>()) {
  impl_->max_threads = max_threads == 0 ? 1 : max_threads;
  impl_->idle_timeout = idle_timeout;
}

BlockingPool::~BlockingPool() {
  std::vector<std::thread> to_join;
  {
    std::unique_lock lock(impl_->mu);
    impl_->stopping = true;
    impl_->work_cv.notify_all();
    // Workers run the queue dry (jobs may post follow-ups) before leaving.
    impl_->exit_cv.wait(lock, [&] { return impl_->live == 0; });
    to_join = impl_->take_finished();
  }
  for (auto& t : to_join) t.join();
}

BlockingPool& BlockingPool::global() {
  // Never destroyed: a job still blocked at exit (a hung child process) must
  // not hold up process exit in a static destructor. Workers that already
  // left (idle past the timeout) are joined at exit, which never waits.
  static BlockingPool* pool = [] {
    auto* created = new BlockingPool();
    static Impl* impl = created->impl_.get();
    std::atexit([] {
      std::vector<std::thread> to_join;
      {
        std::lock_guard lock(impl->mu);
        to_join = impl->take_finished();
      }
      for (auto& t : to_join) t.join();
    });
    return created;
  }();
  return *pool;
}

void BlockingPool::post(std::function<void()> job) { post_with_completion(std::move(job), {}); }

void BlockingPool::post_with_completion(std::function<void()> job, std::function<void()> completion) {
  std::vector<std::thread> to_join;
  {
    std::lock_guard lock(impl_->mu);
    impl_->queue.push_back(Impl::Job{std::move(job), std::move(completion)});
    // Every queued job beyond the waiting workers gets a new worker, up to
    // the cap; blocking jobs must not wait behind each other.
    if (impl_->queue.size() > impl_->idle && impl_->live < impl_->max_threads) {
      std::thread t;
      try {
        t = std::thread([impl = impl_.get()] { impl->worker_loop(); });
      } catch (const std::system_error&) {
        // No thread to be had: a live worker will still take the job; with
        // none, the job is taken back and the caller told.
        if (impl_->live == 0) {
          impl_->queue.pop_back();
          throw;
        }
        impl_->work_cv.notify_one();
        return;
      }
      ++impl_->live;
      auto id = t.get_id();
      impl_->running.emplace(id, std::move(t));
    } else {
      impl_->work_cv.notify_one();
    }
    to_join = impl_->take_finished();
  }
  for (auto& t : to_join) t.join();
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->live;
}

}  // namespace vessarin
