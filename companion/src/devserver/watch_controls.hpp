// The devserver's side of the /watch sessions, standing in for the desk's
// window: standard-input lines that are not controls go into the event
// channel unchanged (as published frames), a few controls set what the
// window would set (the open workspace, a question a phone may answer, a
// running agent's controls), and every 50 ms the hub's requests are taken as
// the agent panel takes them and each non-empty one is printed as one JSON
// line, with the answers, steering and cancels that reach the stand-in run.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "remote/event_channel.hpp"
#include "server/hub.hpp"
#include "util/json.hpp"

namespace vessarin::devserver {

class WatchControls {
 public:
  WatchControls(std::shared_ptr<remote::EventChannel> events, std::shared_ptr<remote::mod::PhoneHub> hub,
                std::shared_ptr<remote::mod::CurrentWorkspaceSlot> workspace);

  // A control this handles ("workspace", "ask", "run"); false for others.
  bool handle_control(const std::string& kind, const Json& control);
  // A line that is no control object: a frame text for every phone.
  void publish_line(const std::string& line);
  // Prints what arrived since the last call, at most every 50 ms.
  void poll();

 private:
  void print(const Json& line) const;

  std::shared_ptr<remote::EventChannel> events_;
  std::shared_ptr<remote::mod::PhoneHub> hub_;
  std::shared_ptr<remote::mod::CurrentWorkspaceSlot> workspace_;
  remote::mod::PhoneAsks asks_;
  CancelFlag cancel_;
  bool cancel_printed_ = false;
  std::shared_ptr<remote::mod::SteeringTexts> steer_;
  std::chrono::steady_clock::time_point last_poll_{};
};

}  // namespace vessarin::devserver
