// Delivers one notification payload to a list of push subscriptions: each
// gets its own encrypted message and VAPID token and is posted to its push
// service; the services that answer 404 or 410 have dropped the
// subscription, so it is removed once the whole job is done. Nothing is
// reported and nothing logged: a push that fails is simply not seen.
//
// The endpoints come from phones and relay peers, so before any byte is sent
// an endpoint must be https and name a host whose every address is public;
// the request then goes to exactly those checked addresses. A refused
// endpoint is skipped and kept.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/web/address_policy.hpp"
#include "webpush/push_crypto.hpp"
#include "webpush/push_store.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::remote::webpush {

// Who the desk is to the push services, in every token's `sub`.
inline constexpr std::string_view kVapidContact = "mailto:push@vessarin.invalid";
// How long a push service may take over one request.
inline constexpr std::int64_t kPushRequestTimeoutMs = 10'000;
// How far ahead of signing a token expires.
inline constexpr std::int64_t kVapidTokenLifetimeSeconds = 43'200;

// Environment overrides for whole-program tests, both off by default: a CA
// file the push services' certificates are checked against instead of the
// system store, and a switch that lets endpoints on this computer's loopback
// addresses through the address check.
inline constexpr std::string_view kPushCaFileVariable = "VESSARIN_WEBPUSH_CA_FILE";
inline constexpr std::string_view kPushAllowLoopbackVariable = "VESSARIN_WEBPUSH_ALLOW_LOOPBACK";

// Everything one send needs, owned by the thread that runs it.
struct PushJob {
  std::string vapid_private;  // unpadded base64url of the 32-byte scalar
  std::vector<Subscription> subscriptions;  // in store order
  std::string payload;  // the notification's JSON text
  std::shared_ptr<PushStore> store;
  std::shared_ptr<PendingPhoneAsk> pending_ask;  // carried for the hooks
  std::uint64_t ttl_seconds = 86'400;
};

// What the sender reaches the world through.
struct PushSenderEnvironment {
  const Clock* clock = nullptr;  // `exp` and the request limit; null: the system clock
  std::string contact = std::string(kVapidContact);
  std::string ca_file;  // empty: the system store
  tools::web::HostResolver resolve;  // empty: the system resolver
  tools::web::AddressPolicy blocked;  // empty: every non-public address is refused
  // A fresh key and salt for each message; empty: the system's random source.
  std::function<std::optional<PushEphemeral>()> ephemeral;
};

// The sender's environment with the two overrides read from the process
// environment.
PushSenderEnvironment push_sender_environment(const Clock& clock);

// The address rule with loopback let through (for the override above):
// every other non-public address is still refused.
bool push_blocked_allowing_loopback(const tools::web::IpAddress& address);

// Runs the job to its end on the calling thread.
void send_web_push(const PushJob& job, const PushSenderEnvironment& environment);

}  // namespace vessarin::remote::webpush
