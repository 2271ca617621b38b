// The /watch route's admission, the Hello, the keep-alive test and the
// intake of a phone's texts. The socket itself is session_socket.cpp.
#include "server/session.hpp"

#include <utility>

#include "remote/client_frame.hpp"
#include "remote/frames.hpp"
#include "util/encoding.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "webpush/push_store.hpp"

namespace vessarin::remote::mod {
namespace {

constexpr std::string_view kKeepaliveText = R"({"type":"Ping"})";

// Whether a comma-separated header value names `token` (without case).
bool watch_header_lists(std::optional<std::string_view> value, std::string_view token) {
  if (!value) return false;
  std::string_view rest = *value;
  while (true) {
    const std::size_t comma = rest.find(',');
    // Without a comma, substr(0, npos) takes all that is left, so the last item is tested before
    // the loop gives up.
    if (text::to_lower_ascii(text::trim_ascii(rest.substr(0, comma))) == token) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

// How many `token` pairs the query holds.
int watch_token_count(std::string_view query) {
  int count = 0;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The name is decoded before the comparison, so an escaped spelling counts too:
    // "token=a&x=1&tok%65n=b" gives 2. A pair without "=" is taken whole as a name, so a bare
    // "token" counts as well.
    if (!pair.empty() && encoding::form_decode(pair.substr(0, pair.find('='))) == "token") ++count;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return count;
}

// The endpoint an UnsubscribePush names: data.endpoint, else a top-level one.
std::string intake_unsubscribe_endpoint(const Json& message) {
  if (const Json* data = json::find_member(message, "data"); data && data->is_object()) {
    if (const std::string* endpoint = json::text_member(*data, "endpoint")) return *endpoint;
  }
  if (const std::string* endpoint = json::text_member(message, "endpoint")) return *endpoint;
  return {};
}

}  // namespace

bool is_keepalive_ping(std::string_view text) { return text::trim_ascii(text) == kKeepaliveText; }

std::string build_hello_text(const PhoneHub& hub, std::string_view vapid_key) {
  return hello_text(make_hello(hub.project(), vapid_key));
}

void handle_phone_text(std::string_view text, PhoneHub& hub, webpush::PushStore* push) {
  // No Pong is sent from here; the socket session catches the keep-alive itself before it calls
  // this.
  if (is_keepalive_ping(text)) return;
  try {
    if (auto message = json::parse(text); message && message->is_object()) {
      if (const std::string* type = json::text_member(*message, "type")) {
        if (*type == "UnsubscribePush") {
          const std::string endpoint = intake_unsubscribe_endpoint(*message);
          // With no store or no endpoint the message is still used up: the return below keeps it
          // from reaching the frame decoder.
          if (push && !endpoint.empty()) webpush::remove_push_subscription(*push, endpoint);
          return;
        }
        if (*type == "SubscribePush") {
          const Json* data = json::find_member(*message, "data");
          // The subscription may sit under "data" or be the message itself; `data` points into
          // `message`, which must outlive this call.
          std::optional<webpush::Subscription> sub = webpush::parse_push_subscription(data ? *data : *message);
          if (push && sub) webpush::upsert_push_subscription(*push, std::move(*sub));
          return;
        }
      }
    }
    // Reached by every text that is not a push message, even one that is no JSON object; the
    // decoder gets the raw text and judges it afresh.
    Result<ClientFrame> frame = decode_client_frame(text);
    if (!frame) return;
    dispatch_client_frame(hub, std::move(*frame));
  } catch (const std::exception&) {
    // A failing store write or change callback ends only this text.
  }
}

// The order of the tests decides which refusal a request with several faults gets: a doubled token
// answers 400 before any token is looked up, so it never shows as 401.
std::optional<HttpResponse> check_watch_upgrade(const HttpRequest& request, const RemoteDevices* devices) {
  if (request.method != "GET") return text_response(405, "Request method must be `GET`");
  if (!watch_header_lists(request.header("Connection"), "upgrade")) {
    return text_response(400, "Connection header did not include 'upgrade'");
  }
  if (!watch_header_lists(request.header("Upgrade"), "websocket")) {
    return text_response(400, "`Upgrade` header did not include 'websocket'");
  }
  const auto version = request.header("Sec-WebSocket-Version");
  if (!version || text::trim_ascii(*version) != "13") {
    return text_response(400, "`Sec-WebSocket-Version` header did not include '13'");
  }
  if (!request.header("Sec-WebSocket-Key")) return text_response(400, "`Sec-WebSocket-Key` header missing");
  if (watch_token_count(request.query()) > 1) {
    return text_response(400, "Failed to deserialize query string: duplicate field `token`");
  }
  // The null test must come first, since `devices` is dereferenced right after it.
  if (!devices || !devices->check_device_token(presented_device_token(request, true))) {
    return text_response(401, "pair this device first");
  }
  return std::nullopt;
}

void add_watch_route(Router& router, std::shared_ptr<RemoteDevices> devices) {
  // The handler holds its own share of the device store, so the store lives at least as long as
  // the route.
  router.add("/watch", "GET", [devices = std::move(devices)](const HttpRequest& request, const PathParams&) {
    if (std::optional<HttpResponse> refusal = check_watch_upgrade(request, devices.get())) return std::move(*refusal);
    return empty_response(101);
  });
}

}  // namespace vessarin::remote::mod
