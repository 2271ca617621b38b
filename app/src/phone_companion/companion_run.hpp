// The phone companion's run state, owned by the window's thread: whether the
// phone server runs, its handle, the start report still to be taken in and
// whether a restart waits for the old server's end. Starting and stopping
// never block the window: a start runs on a short-lived start thread that
// hands its server handle over a one-shot channel, and the per-frame step
// takes the report in and watches the server's exited flag.
//
// Beside the run state it holds what the step reads and the dialogs share:
// the managed relay session in use, the connect-phone dialog's state and its
// open flag.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/cloud_records.hpp"
#include "connect_phone/state.hpp"
#include "server/phone_server.hpp"
#include "server/relay_config.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::settings {
struct Settings;
}

namespace vessarin::app {

enum class CompanionRunState : std::uint8_t { Stopped = 0, Starting = 1, Running = 2, Stopping = 3 };

// The relay a start hands the server: the managed relay of the held session,
// else the operator's own relay when its address is set, else none.
remote::mod::RelayConfig companion_relay_config(const std::optional<cloud::RelaySession>& session,
                                                const settings::Settings& settings);

// Starts a phone server with the process's shared objects and the given
// relay (runs on the start thread), answering to the given stop also while
// it is still trying ports. A starter that takes no stop runs on to its
// report, and a stop asked for meanwhile is carried out when it arrives.
class PhoneServerStarter {
 public:
  using Start = std::function<remote::mod::PhoneServerHandle(const remote::mod::RelayConfig&,
                                                             const remote::mod::PhoneStopSignal&)>;
  PhoneServerStarter() = default;
  template <class F>
    requires std::invocable<F&, const remote::mod::RelayConfig&, const remote::mod::PhoneStopSignal&>
  PhoneServerStarter(F start) : start_(std::move(start)) {}
  template <class F>
    requires(std::invocable<F&, const remote::mod::RelayConfig&> &&
             !std::invocable<F&, const remote::mod::RelayConfig&, const remote::mod::PhoneStopSignal&>)
  PhoneServerStarter(F start)
      : start_([start = std::move(start)](const remote::mod::RelayConfig& relay,
                                          const remote::mod::PhoneStopSignal&) mutable { return start(relay); }) {}
  remote::mod::PhoneServerHandle operator()(const remote::mod::RelayConfig& relay,
                                            const remote::mod::PhoneStopSignal& stop) const {
    return start_(relay, stop);
  }

 private:
  Start start_;
};

struct CompanionRunHooks {
  PhoneServerStarter start;
  std::function<void()> repaint;
  const Clock* clock = nullptr;  // the wait for an old server's end; null: the system clock
  // Called on the start thread once its report is sent (so it must be safe
  // from any thread). Given, the step waits for it rather than asking for
  // a frame after every frame while a start is on its way.
  std::function<void()> reported = nullptr;
};

class CompanionRun {
 public:
  // How long a start waits for a server still stopping to let go of its port.
  static constexpr std::int64_t kOldServerWaitMs = 5000;

  explicit CompanionRun(CompanionRunHooks hooks);
  ~CompanionRun();
  CompanionRun(const CompanionRun&) = delete;
  CompanionRun& operator=(const CompanionRun&) = delete;

  // The server started during construction of the window, already reported.
  void adopt(remote::mod::PhoneServerHandle handle);
  // The window's first start: like `start`, and its report, when it carries
  // an address, is announced with the command that exposes it.
  void start_at_launch(const settings::Settings& settings);

  // Starts a server unless one is starting or running.
  void start(const settings::Settings& settings);
  // Asks a starting or running server to stop.
  void stop();
  // Stops, and starts again once the old server has gone (if still enabled).
  void request_restart();
  // A restart asked for no longer follows the stop.
  void cancel_restart() { restart_pending_ = false; }
  // Once per frame on the window's thread.
  void step(const settings::Settings& settings);

  CompanionRunState state() const { return state_; }
  std::uint8_t state_byte() const { return static_cast<std::uint8_t>(state_); }
  bool restart_pending() const { return restart_pending_; }
  bool report_pending() const { return report_.valid(); }
  // The last start's report came without an address (no port was free, or
  // the start failed) and no start has been made since.
  bool start_failed() const { return start_failed_; }
  const remote::mod::PhoneServerHandle* handle() const { return handle_ ? &*handle_ : nullptr; }

  std::optional<cloud::RelaySession> relay_session;
  connect_phone::ConnectPhoneState connect;
  bool connect_open = false;

 private:
  struct StartThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void take_report();
  void finish_stopping(const settings::Settings& settings);
  void join_finished_threads();

  CompanionRunHooks hooks_;
  CompanionRunState state_ = CompanionRunState::Stopped;
  bool restart_pending_ = false;
  std::future<remote::mod::PhoneServerHandle> report_;
  // The stop of the start whose report is on its way (fired by a stop, or
  // when the run goes, so a server still trying ports gives up).
  std::optional<remote::mod::PhoneStopSignal> starting_stop_;
  bool launch_report_ = false;
  bool start_failed_ = false;
  std::optional<remote::mod::PhoneServerHandle> handle_;
  std::vector<StartThread> threads_;
};

}  // namespace vessarin::app
