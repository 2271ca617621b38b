// Operator notices: short texts about something the program did on the
// operator's behalf (a damaged file moved aside, a sign-in that could not be
// saved). The owner of the engine makes one sink and hands it to every service
// that may need to tell the operator something; the window's sink shows the
// notices, the headless programs' sink writes them to standard error. A run
// has a sink of its own, whose notices become the run's events: its tool
// calls get it as `ToolCallContext::notices`, its start as
// `RunStartRequest::notices()`.
#pragma once

#include <functional>
#include <string>

#include "util/channel.hpp"

namespace vessarin {

class NoticeSink {
 public:
  // Receives each notice; called from whichever thread noticed the problem, so
  // it must be safe to call from several threads at once.
  using Handler = std::function<void(const std::string& text)>;

  explicit NoticeSink(Handler handler);
  // One line per notice on standard error, for programs without a window.
  static NoticeSink standard_error();
  // Each notice is sent on `channel` (whose waker, if any, wakes its reader),
  // so that a window's UI thread shows it on its next frame and no other
  // thread touches the window's state. Once the channel is closed the notice
  // goes to standard error instead of being lost.
  static NoticeSink to_channel(ChannelPtr<std::string> channel);

  // Texts never hold secrets: callers name files and settings, not values.
  void notify(const std::string& text) const;

 private:
  Handler handler_;
};

}  // namespace vessarin
