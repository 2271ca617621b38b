#include "app_control/app_request_channel.hpp"

#include <utility>

namespace vessarin::app_control {

AppRequestChannel::AppRequestChannel(Waker waker) { queue_.set_waker(std::move(waker)); }

void AppRequestChannel::post(AppRequest request, AppRequestOrigin origin) {
  // The channel is never closed: a window that has gone simply stops taking.
  (void)queue_.send(PostedAppRequest{std::move(request), std::move(origin)});
}

std::vector<PostedAppRequest> AppRequestChannel::take_all() {
  std::vector<PostedAppRequest> out;
  while (std::optional<PostedAppRequest> next = queue_.try_recv()) out.push_back(std::move(*next));
  return out;
}

std::size_t AppRequestChannel::pending() const { return queue_.size(); }


}  // namespace vessarin::app_control
