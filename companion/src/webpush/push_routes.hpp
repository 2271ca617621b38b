// The phone web app's three push routes:
//   GET  /push/vapid      200 {"key": "<vapid_pub>"}, never cached
//   POST /push/subscribe  behind the device token: 204 stored, 400 unusable,
//                         503 while web push is off
//   POST /push/answer     an answer from a notification: 401 unless the id
//                         and the one-time token are the pending ask's; the
//                         token is then used up and the answer dispatched:
//                         204 when a waiting run took it, 409 when none did
// A body that is not the JSON a route reads is refused before its handler
// (415, 400, 422; over the server's body limit, 413).
#pragma once

#include <functional>
#include <memory>

#include "phone/router.hpp"
#include "remote/client_frame.hpp"

namespace vessarin::remote::mod {
class RemoteDevices;
}  // namespace vessarin::remote::mod

namespace vessarin::remote::webpush {

class PushStore;
class PendingPhoneAsk;

// Hands a notification's answer on as the phone's own Answer frame; true
// when a waiting run took it. The server passes its hub's dispatch, so web
// push knows the frames and not the hub they go into.
using PushAnswerSink = std::function<bool(remote::client::Answer)>;

struct PushRouteArgs {
  std::shared_ptr<PushStore> store;
  std::shared_ptr<PendingPhoneAsk> pending_ask;
  PushAnswerSink answer;                        // where an answer goes
  std::shared_ptr<mod::RemoteDevices> devices;  // the subscribe route's token check
};

// Mounts the routes; each needs its own handles (subscribe: store and
// devices; answer: pending ask and answer sink) and is left out without them.
void add_push_routes(mod::Router& router, const PushRouteArgs& args);

}  // namespace vessarin::remote::webpush
