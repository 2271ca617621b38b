// Channel<T>: a small typed hand-off between threads (mutex + deque + condition
// variable). Unbounded unless given a capacity, when a send waits while that
// many values are queued (a fast producer is held back, not buffered without
// end) until a value is taken or the channel is closed. The receiver may poll
// (UI thread) or block (workers). An optional waker runs after every send,
// e.g. to request a repaint.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "util/blocking_check.hpp"

namespace vessarin {

template <typename T>
class Channel {
 public:
  using Waker = std::function<void()>;

  Channel() = default;
  // At most `capacity` queued values (0: no bound).
  explicit Channel(std::size_t capacity) : capacity_(capacity) {}

  // Returns false when the channel is closed (the value is dropped). With a
  // capacity, waits for room first.
  bool send(T value) {
    Waker waker;
    {
      std::unique_lock lock(mu_);
      if (capacity_ > 0 && !closed_ && items_.size() >= capacity_) note_blocking("wait for room in a channel");
      if (capacity_ > 0) space_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
      if (closed_) return false;
      items_.push_back(std::move(value));
      waker = waker_;
    }
    cv_.notify_one();
    if (waker) waker();
    return true;
  }

  std::optional<T> try_recv() {
    std::lock_guard lock(mu_);
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    if (capacity_ > 0) space_.notify_one();
    return v;
  }

  // Blocks until a value arrives or the channel is closed and drained.
  std::optional<T> recv() {
    note_blocking("wait on a channel");
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !items_.empty() || closed_; });
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    if (capacity_ > 0) space_.notify_one();
    return v;
  }

  template <typename Rep, typename Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    if (timeout.count() > 0) note_blocking("wait on a channel");
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return !items_.empty() || closed_; });
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    if (capacity_ > 0) space_.notify_one();
    return v;
  }

  // Every value queued now, oldest first, in one step: what a poller takes
  // as one batch (values sent while it works on them wait for the next).
  std::deque<T> take_all() {
    std::deque<T> out;
    {
      std::lock_guard lock(mu_);
      out.swap(items_);
    }
    if (capacity_ > 0) space_.notify_all();
    return out;
  }

  // The values at the front of the queue for which `pred` holds, oldest
  // first, up to the first for which it does not: the rest keep their order.
  template <typename Pred>
  std::deque<T> take_front_while(Pred pred) {
    std::deque<T> out;
    {
      std::lock_guard lock(mu_);
      while (!items_.empty() && pred(items_.front())) {
        out.push_back(std::move(items_.front()));
        items_.pop_front();
      }
    }
    if (capacity_ > 0 && !out.empty()) space_.notify_all();
    return out;
  }

  // Whether a queued value satisfies `pred`, looked at under the lock;
  // nothing is taken.
  template <typename Pred>
  bool any_queued(Pred pred) const {
    std::lock_guard lock(mu_);
    for (const T& v : items_) {
      if (pred(v)) return true;
    }
    return false;
  }

  // Marking closed wakes blocked receivers and senders; values already
  // queued can still be received.
  void mark_closed() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
    space_.notify_all();
  }
  std::size_t capacity() const { return capacity_; }
  bool is_closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }
  std::size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  void set_waker(Waker waker) {
    std::lock_guard lock(mu_);
    waker_ = std::move(waker);
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable space_;
  const std::size_t capacity_ = 0;
  std::deque<T> items_;
  Waker waker_;
  bool closed_ = false;
};

template <typename T>
using ChannelPtr = std::shared_ptr<Channel<T>>;

template <typename T>
ChannelPtr<T> make_channel() {
  return std::make_shared<Channel<T>>();
}

}  // namespace vessarin
