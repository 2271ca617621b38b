#include "webpush/push_sender.hpp"

#include <openssl/crypto.h>

#include <utility>

#include "platform/http_client.hpp"
#include "tools/web/url_rules.hpp"
#include "util/encoding.hpp"
#include "util/env.hpp"
#include "util/time.hpp"

namespace vessarin::remote::webpush {
namespace {

// Bodies of push service answers are not read; this only bounds them.
constexpr std::size_t kPushAnswerCap = 16 * 1024;

bool push_is_loopback(const tools::web::IpAddress& a) {
  if (!a.v6) return a.bytes[0] == 127;
  for (int i = 0; i < 15; ++i) {
    if (a.bytes[i] != 0) return false;
  }
  return a.bytes[15] == 1;
}

struct PushTarget {
  std::string audience;
  tools::web::CheckedUrl checked;
};

std::optional<PushTarget> push_target(const std::string& endpoint, const PushSenderEnvironment& environment) {
  std::optional<std::string> audience = push_audience(endpoint);
  if (!audience) return std::nullopt;
  Result<tools::web::CheckedUrl> checked =
      tools::web::check_fetch_url(endpoint, tools::web::FetchPolicy{environment.resolve, environment.blocked});
  if (!checked) return std::nullopt;
  return PushTarget{std::move(*audience), std::move(checked).value()};
}

// The status the push service answered with; none when it did not answer.
std::optional<long> push_post(platform::HttpClient& client, const PushTarget& target, std::string body,
                              std::string authorization, const PushJob& job, const PushSenderEnvironment& environment,
                              const Clock& clock) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = target.checked.url;
  request.headers = {{"TTL", std::to_string(job.ttl_seconds)},
                     {"Content-Encoding", "aes128gcm"},
                     {"Content-Type", "application/octet-stream"},
                     {"Urgency", "high"},
                     {"Authorization", std::move(authorization)}};
  request.body = std::move(body);
  request.https_only = true;
  request.proxy = platform::HttpProxy::None;
  request.follow_redirects = false;
  request.ca_file = environment.ca_file;
  std::vector<std::string> addresses;
  for (const tools::web::IpAddress& a : target.checked.addresses) addresses.push_back(a.to_string());
  request.pin = platform::HttpPin{target.checked.host, target.checked.port, std::move(addresses)};
  // Pinning's last line: a socket only ever opens toward a checked address.
  request.allow_socket = [&target](const platform::SocketAddress& address) {
    if (!address.known) return false;
    tools::web::IpAddress ip;
    ip.v6 = address.v6;
    ip.bytes = address.bytes;
    for (const tools::web::IpAddress& a : target.checked.addresses) {
      if (a == ip) return true;
    }
    return false;
  };
  request.connect_timeout_ms = kPushRequestTimeoutMs;
  request.header_timeout_ms = kPushRequestTimeoutMs;
  request.body_timeout_ms = kPushRequestTimeoutMs;
  request.total_timeout_ms = kPushRequestTimeoutMs;
  request.max_body_bytes = kPushAnswerCap;
  request.clock = &clock;
  platform::HttpResponse response = client.fetch(request);
  if (!response.outcome.head) return std::nullopt;
  return response.outcome.head->status;
}

}  // namespace

bool push_blocked_allowing_loopback(const tools::web::IpAddress& address) {
  return !push_is_loopback(address) && tools::web::is_blocked_address(address);
}

PushSenderEnvironment push_sender_environment(const Clock& clock) {
  PushSenderEnvironment environment;
  environment.clock = &clock;
  if (std::optional<std::string> ca = env::text(kPushCaFileVariable)) environment.ca_file = std::move(*ca);
  if (env::flag(kPushAllowLoopbackVariable, false)) environment.blocked = push_blocked_allowing_loopback;
  return environment;
}

void send_web_push(const PushJob& job, const PushSenderEnvironment& environment) {
  std::optional<std::string> vapid_private = encoding::base64url_decode_unpadded(job.vapid_private);
  if (!vapid_private || vapid_private->size() != 32 || !job.store) {
    if (vapid_private) OPENSSL_cleanse(vapid_private->data(), vapid_private->size());
    return;
  }
  const SystemClock system_clock;
  const Clock& clock = environment.clock != nullptr ? *environment.clock : system_clock;
  const std::string public_text = vapid_public_key(*job.store);
  Result<std::unique_ptr<platform::HttpClient>> client = platform::HttpClient::create();
  if (!client) {
    OPENSSL_cleanse(vapid_private->data(), vapid_private->size());
    return;
  }
  std::vector<std::string> gone;
  for (const Subscription& subscription : job.subscriptions) {
    std::optional<std::pair<std::string, std::string>> keys = usable_subscription_keys(subscription);
    if (!keys) continue;
    std::optional<PushTarget> target = push_target(subscription.endpoint, environment);
    if (!target) continue;
    std::optional<PushEphemeral> ephemeral = environment.ephemeral ? environment.ephemeral() : new_push_ephemeral();
    if (!ephemeral) continue;
    std::optional<std::string> body = encrypt_push_message(job.payload, keys->first, keys->second, *ephemeral);
    OPENSSL_cleanse(ephemeral->private_key.data(), ephemeral->private_key.size());
    if (!body) continue;
    const std::int64_t expires = clock.now_ms() / 1000 + kVapidTokenLifetimeSeconds;
    std::optional<std::string> token = vapid_token(*vapid_private, target->audience, expires, environment.contact);
    if (!token) continue;
    std::optional<long> status = push_post(**client, *target, std::move(*body), "vapid t=" + *token + ", k=" + public_text,
                                           job, environment, clock);
    if (status && (*status == 404 || *status == 410)) gone.push_back(subscription.endpoint);
  }
  OPENSSL_cleanse(vapid_private->data(), vapid_private->size());
  for (const std::string& endpoint : gone) remove_push_subscription(*job.store, endpoint);
}

}  // namespace vessarin::remote::webpush
