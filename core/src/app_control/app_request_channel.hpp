// The way app-control requests travel from agent runs to the desktop window:
// one channel per program that has a window, an engine-wide service bound
// into the app-control tool bodies when they are registered. Any tool worker
// may post; the window takes everything pending once per frame, oldest
// first. Every post runs the waker the window made the channel with, which
// wakes its idle frame loop, so a request is acted on without waiting for the next input
// event. Nothing a run posts replaces an earlier request the window has not
// taken yet.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app_control/app_request.hpp"
#include "util/channel.hpp"

namespace vessarin::app_control {

// The run a request came from, so that the window can report the outcome of
// work it starts elsewhere (OpenProject with a prompt) back to that run's chat.
struct AppRequestOrigin {
  std::string session_id;  // empty when the run has no chat session
  std::filesystem::path workspace_root;
  bool operator==(const AppRequestOrigin&) const = default;
};

struct PostedAppRequest {
  AppRequest request;
  AppRequestOrigin origin;
  bool operator==(const PostedAppRequest&) const = default;
};

class AppRequestChannel {
 public:
  using Waker = std::function<void()>;

  // `waker` runs after every post, on the posting thread; empty: no waking.
  explicit AppRequestChannel(Waker waker = {});
  AppRequestChannel(const AppRequestChannel&) = delete;
  AppRequestChannel& operator=(const AppRequestChannel&) = delete;

  // Any thread: queues the request behind those not taken yet, then runs the
  // waker (outside the channel's lock).
  void post(AppRequest request, AppRequestOrigin origin = {});

  // The window's side: every pending request, oldest first; empty when none.
  std::vector<PostedAppRequest> take_all();
  std::size_t pending() const;

 private:
  Channel<PostedAppRequest> queue_;
};

}  // namespace vessarin::app_control
