// The window's file dialogs take turns: one open at a time, whoever asked.
// A dialog runs on the blocking pool (its process waits for the operator for
// as long as the operator likes) and holds the gate until it returns; an ask
// while the gate is held starts nothing. When the window closes the gate is
// closed: the dialog still open is told to go, and none starts after.
#pragma once

#include <atomic>

#include "util/cancel.hpp"

namespace vessarin::app {

class PickerGate {
 public:
  // Takes the gate for one dialog; false while a dialog is open or once the
  // window closes. Any thread.
  bool try_enter() {
    if (closing_.is_cancelled()) return false;
    bool expected = false;
    return busy_.compare_exchange_strong(expected, true);
  }
  // The dialog returned (called by the job that entered).
  void leave() { busy_.store(false); }
  bool busy() const { return busy_.load(); }

  // Raised when the window closes: a dialog's process is ended with it.
  const CancelFlag& closing() const { return closing_; }
  void close() { closing_.cancel(); }

  // Leaves the gate when it goes out of scope (the dialog job's guard).
  class Held {
   public:
    explicit Held(PickerGate& gate) : gate_(gate) {}
    ~Held() { gate_.leave(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    PickerGate& gate_;
  };

 private:
  std::atomic<bool> busy_{false};
  CancelFlag closing_;
};

}  // namespace vessarin::app
