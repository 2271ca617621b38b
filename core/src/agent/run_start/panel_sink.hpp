// The event sink of a run the window started. For each event, in this
// order: a copy to the phone companion (a History as RemoteHistory; window
// actions stay local), the phone notifications of a few variants, the chat's
// unbounded channel, the "stream" counter, and a repaint of the window at
// most once per interval, a throttled event scheduling a later repaint
// instead so the last update is never lost. Never blocks the run on a phone
// or on the window, and a closed channel drops events silently.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/model/events.hpp"
#include "agent/phone_notify/phone_notify.hpp"
#include "util/channel.hpp"

namespace vessarin {
class Clock;
}
namespace vessarin::perf {
class PerfRecorder;
}

namespace vessarin::agent::run_start {

// A chat's repaint throttle: the earliest instant (monotonic ms) of the next
// immediate repaint. Moves with its chat.
struct RepaintThrottle {
  std::mutex mu;
  std::int64_t next_ms = std::numeric_limits<std::int64_t>::min();
};

// What the sink tells paired phones through: the phone companion's side. A
// program without one copies no event to a phone and puts no question to
// one. Its presence does not mean a phone listens: the sink copies an event
// only while `PanelSinkConfig::phone_active` is set.
class PhoneLink {
 public:
  virtual ~PhoneLink() = default;
  // Sends one event to every paired phone.
  virtual void publish(const AgentEvent& event) = 0;
  // Web-push question: title, body, ask id, options. False when the link
  // cannot put questions (the notification then goes out as category Ask).
  virtual bool ask(const std::string& title, const std::string& body, const std::string& id,
                   const std::vector<std::string>& options) = 0;
  // Takes back the question with that ask id.
  virtual void withdraw(const std::string& id) = 0;
};

// A run's phone side; either part may be absent.
struct PhoneSide {
  // The notification fan-out (the web push and the operator's ntfy topic).
  // Null: no notifications.
  std::shared_ptr<phone_notify::PhoneNotifyHolders> notify;
  // Null: no phone companion server.
  std::shared_ptr<PhoneLink> link;
};

struct PanelSinkConfig {
  std::string root;           // workspace root as displayed (RemoteHistory's root)
  std::string project_label;  // notification titles
  std::shared_ptr<std::atomic<bool>> phone_active;  // read at every event; null: off
  // The run's chat is the one shown (its foreground flag, read at every
  // event): a hidden chat's run copies nothing to the phone, not even later.
  // Null: the run has no chat that could be hidden.
  std::shared_ptr<const std::atomic<bool>> foreground;
  PhoneSide phone;
  ChannelPtr<AgentEvent> channel;
  std::shared_ptr<RepaintThrottle> throttle;
  // The chat's repaint interval in ms, which the panel writes every frame
  // (50 with focus, 125 without); 0 counts as 1. Null: 50.
  std::shared_ptr<std::atomic<std::uint32_t>> interval_ms;
  // Asks the window for a repaint after `delay_ms` (0: now).
  std::function<void(std::int64_t delay_ms)> request_repaint;
  const Clock* clock = nullptr;          // null: the system clock
  perf::PerfRecorder* perf = nullptr;    // null: the process's recorder
};

// The phone notifications of an event, none of which waits for a phone: an
// End (except "parked-on-bg", "handed-off" and "idle") as "{label} — run
// finished" in its title's category with the stop reason as body, an Error
// as "{label} — run error" (a failure) with its message, an AskUser as
// "{label} is asking you" (put through the phone link, else as category 0,
// and to ntfy either way), an AskResolved withdrawn. The window's sink and
// the headless driver's both raise them.
void raise_run_notifications(const PhoneSide& phone, const std::string& project_label, const AgentEvent& event);

// The RemoteHistory a phone gets for a History: user texts trimmed (a leading
// "Phone:" marker taken off and the rest trimmed again), except the prompts a
// run writes itself ("Before we wrap up", "You are running the mission"), and
// non-blank assistant texts; system, tool and opaque messages stay out.
ev::RemoteHistory remote_history_for(const std::string& root, const Conversation& messages);

EventSink make_panel_sink(PanelSinkConfig config);

}  // namespace vessarin::agent::run_start
