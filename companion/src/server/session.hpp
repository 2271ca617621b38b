// The /watch phone session: a paired phone's one WebSocket to the desk.
//
// The route admits the upgrade (the WebSocket headers, then the query, then
// the device token) and the server's transport hands the upgraded socket to
// the session (session_socket.hpp). The session sends the Hello first, then
// every frame text of the event channel in channel order, answers the
// keep-alive text with {"type":"Pong"}, pings on a period and hands every
// other text to the intake. A phone that falls so far behind that frames were
// lost is closed (1013) rather than left with holes it never learns of; its
// page reconnects and resyncs. Any error ends the session silently.
//
// Everything here is free of the HTTP library, for the relay links and tests.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "phone/remote_devices.hpp"
#include "phone/router.hpp"
#include "remote/event_channel.hpp"
#include "server/hub.hpp"

namespace vessarin::remote::webpush {
class PushStore;
}

namespace vessarin::remote::mod {

// The limits of what a phone may send on its socket.
inline constexpr std::size_t kPhoneMessageLimit = 64u * 1024 * 1024;
inline constexpr std::size_t kPhoneFrameLimit = 16u * 1024 * 1024;
inline constexpr std::chrono::milliseconds kPhonePingPeriod{20'000};

// The close code a phone gets when it fell behind and frames were lost.
inline constexpr int kPhoneLaggedCloseCode = 1013;

// What every session of a server shares.
struct PhoneSessionArgs {
  std::shared_ptr<EventChannel> events;
  std::shared_ptr<PhoneHub> hub;
  std::shared_ptr<webpush::PushStore> push;  // none: push messages are dropped, the Hello has no key
  std::chrono::milliseconds ping_period = kPhonePingPeriod;
};

// The keep-alive text, exactly {"type":"Ping"} with white space around it
// allowed and none inside.
bool is_keepalive_ping(std::string_view text);

// The Hello text: protocol 1, transports ["direct"], the hub's project and
// the push key (left out when empty); "{}" should writing fail.
std::string build_hello_text(const PhoneHub& hub, std::string_view vapid_key);

// A phone's text, from a socket or a relay room: the keep-alive does
// nothing, SubscribePush / UnsubscribePush go to the push store, anything
// else is decoded and dispatched into the hub (a text that does not decode
// is dropped). Never answers the phone; never throws.
void handle_phone_text(std::string_view text, PhoneHub& hub, webpush::PushStore* push);

// The refusal for a /watch request, or none when it is to be upgraded: the
// WebSocket headers (405 / 400), a `token` given twice (400 "Failed to
// deserialize query string: ..."), then the device token (401 "pair this
// device first"; no store admits nobody).
std::optional<HttpResponse> check_watch_upgrade(const HttpRequest& request, const RemoteDevices* devices);

// Mounts GET /watch: a refusal, or a 101 with no headers that tells the
// server's transport to upgrade the connection and start the session.
void add_watch_route(Router& router, std::shared_ptr<RemoteDevices> devices);

}  // namespace vessarin::remote::mod
