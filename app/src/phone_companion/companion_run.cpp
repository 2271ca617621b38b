#include "phone_companion/companion_run.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "phone_companion/phone_start.hpp"
#include "settings/settings.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::app {

namespace mod = remote::mod;

remote::mod::RelayConfig companion_relay_config(const std::optional<cloud::RelaySession>& session,
                                                const settings::Settings& settings) {
  if (session) return mod::ManagedRelay{session->relay_origin, session->desktop_ticket};
  if (!text::trim(settings.remote_relay_url).empty()) {
    return mod::SelfHostedRelay{settings.remote_relay_url, settings.remote_relay_room, settings.remote_relay_key};
  }
  return mod::NoRelay{};
}

CompanionRun::CompanionRun(CompanionRunHooks hooks) : hooks_(std::move(hooks)) {}

CompanionRun::~CompanionRun() {
  if (handle_) handle_->stop.fire();
  // A server still trying ports gives up at its next pause, so the join
  // below waits at most that long.
  if (starting_stop_) starting_stop_->fire();
  // A report still on its way is dropped with its channel: the start thread's
  // handle then goes with the thread, which stops and joins that server.
  report_ = {};
  for (StartThread& t : threads_) {
    if (t.thread.joinable()) t.thread.join();
  }
}

void CompanionRun::adopt(mod::PhoneServerHandle handle) {
  if (handle.address) {
    handle_ = std::move(handle);
    state_ = CompanionRunState::Running;
  } else {
    handle_.reset();
    state_ = CompanionRunState::Stopped;
  }
}

void CompanionRun::start(const settings::Settings& settings) {
  if (state_ == CompanionRunState::Starting || state_ == CompanionRunState::Running) return;
  // A server still stopping holds its port until it has exited: the new start
  // waits for that (on its own thread), so it binds the usual port again
  // rather than a fallback that an exposed address does not lead to.
  std::optional<mod::PhoneServerHandle> old;
  if (state_ == CompanionRunState::Stopping) old = std::exchange(handle_, std::nullopt);
  state_ = CompanionRunState::Starting;
  const mod::RelayConfig relay = companion_relay_config(relay_session, settings);
  std::promise<mod::PhoneServerHandle> report;
  report_ = report.get_future();  // an older pending report is dropped here
  launch_report_ = false;
  start_failed_ = false;
  const mod::PhoneStopSignal stop;
  starting_stop_ = stop;
  auto done = std::make_shared<std::atomic<bool>>(false);
  const Clock* clock = hooks_.clock ? hooks_.clock : &system_clock();
  const std::int64_t deadline = clock->monotonic_ms() + kOldServerWaitMs;
  try {
    std::thread thread([start = hooks_.start, reported = hooks_.reported, relay, stop, report = std::move(report),
                        old = std::move(old), done, clock, deadline]() mutable {
      if (old && old->exited) {
        while (!old->has_exited() && clock->monotonic_ms() < deadline) clock->sleep_ms(10);
      }
      // A start that throws drops the channel unsent: the step reads that as
      // no server.
      try {
        report.set_value(start(relay, stop));
      } catch (...) {
        report = {};
      }
      old.reset();
      done->store(true);
      if (reported) reported();
    });
    threads_.push_back(StartThread{std::move(thread), std::move(done)});
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

void CompanionRun::start_at_launch(const settings::Settings& settings) {
  start(settings);
  if (state_ == CompanionRunState::Starting) launch_report_ = true;
}

void CompanionRun::stop() {
  if (state_ != CompanionRunState::Starting && state_ != CompanionRunState::Running) return;
  state_ = CompanionRunState::Stopping;
  if (handle_) handle_->stop.fire();
  // A start still trying ports gives up; its report (without an address)
  // then completes the stop.
  if (starting_stop_) starting_stop_->fire();
  if (hooks_.repaint) hooks_.repaint();
}

void CompanionRun::request_restart() {
  restart_pending_ = true;
  stop();
}

void CompanionRun::take_report() {
  if (report_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  std::optional<mod::PhoneServerHandle> got;
  try {
    got = report_.get();
  } catch (const std::future_error&) {
    // The start thread ended without a report: no server.
  }
  report_ = {};
  starting_stop_.reset();
  if (got && got->address) {
    const std::string line = launch_report_ ? phone_address_line(*got->address)
                                            : "[remote] phone-watch server: " + *got->address;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
  launch_report_ = false;
  if (state_ == CompanionRunState::Stopping) {
    if (got) {
      got->stop.fire();
      handle_ = std::move(got);
    }
    return;
  }
  const bool running = got && got->address;
  state_ = running ? CompanionRunState::Running : CompanionRunState::Stopped;
  start_failed_ = !running;
  if (running) {
    handle_ = std::move(got);
  } else {
    handle_.reset();
  }
  if (running && relay_session && !relay_session->phone_url.empty()) {
    connect_phone::set_managed_link(connect, relay_session->phone_url);
    connect_open = true;
  }
}

void CompanionRun::finish_stopping(const settings::Settings& settings) {
  // A stop asked for while the start report was on its way ends when that
  // report has come in and its server has gone.
  if (report_.valid()) return;
  if (handle_ && !handle_->has_exited()) return;
  handle_.reset();
  state_ = CompanionRunState::Stopped;
  if (restart_pending_) {
    restart_pending_ = false;
    if (settings.phone_companion_enabled) start(settings);
  } else {
    relay_session.reset();
    connect_phone::set_managed_link(connect, std::nullopt);
  }
}

void CompanionRun::join_finished_threads() {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

void CompanionRun::step(const settings::Settings& settings) {
  if (!threads_.empty()) join_finished_threads();
  if (state_ == CompanionRunState::Stopped || state_ == CompanionRunState::Running) return;
  if (report_.valid()) take_report();
  if (state_ == CompanionRunState::Stopping) finish_stopping(settings);
  // A start with a report hook asks for its frame itself; a stop's end is
  // only seen by looking.
  const bool look_again = state_ == CompanionRunState::Stopping ||
                          (state_ == CompanionRunState::Starting && !hooks_.reported);
  if (look_again && hooks_.repaint) hooks_.repaint();
}

}  // namespace vessarin::app
