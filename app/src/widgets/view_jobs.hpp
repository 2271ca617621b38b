// The jobs a view posts off the UI thread through its services (their
// `post` runs a job on the blocking pool, `wake` asks the window for a
// frame), counted so the view's end can wait for the last one: a job holds
// only what it shares with the view, never the view itself.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace vessarin::widgets {

template <class Services>
class ViewJobs {
 public:
  explicit ViewJobs(std::shared_ptr<Services> services)
      : services_(std::move(services)), state_(std::make_shared<State>()) {}
  ViewJobs(const ViewJobs&) = delete;
  ViewJobs& operator=(const ViewJobs&) = delete;
  ~ViewJobs() { wait(); }

  // Runs `job` through the services; the window is woken once it ends.
  void post(std::function<void()> job) {
    {
      std::lock_guard lock(state_->mu);
      ++state_->out;
    }
    services_->post([state = state_, services = services_, job = std::move(job)] {
      job();
      services->wake();
      std::lock_guard lock(state->mu);
      --state->out;
      state->done.notify_all();
    });
  }
  // Waits until no posted job is left.
  void wait() {
    std::unique_lock lock(state_->mu);
    state_->done.wait(lock, [&] { return state_->out == 0; });
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable done;
    int out = 0;
  };
  std::shared_ptr<Services> services_;
  std::shared_ptr<State> state_;
};

}  // namespace vessarin::widgets
