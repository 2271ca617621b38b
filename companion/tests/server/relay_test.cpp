// The relay links' rules: which relays may be dialled, the dial URLs, the
// presence frame, and how the link state and presence change.
#include "server/relay.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vessarin::remote::mod {
namespace {

// Checks the relay rules as plain functions, without a socket or a server. The URL rules build on
// each other: a base URL is trimmed and given a socket scheme, judged secure or local, and then
// joined with encoded parts into a dial URL. Presence parsing is checked against near misses of
// the frame's shape. The last two tests count the hub's change callback to show which updates of
// status and presence count as a change.
TEST(RelayUrls, BaseUrlsAreTrimmedAndTakeTheSocketSchemes) {
  struct Case {
    const char* in;
    const char* out;
  };
  // In the first case the outer spaces go, then all three trailing slashes, and then https becomes
  // wss. A path such as /base stays, and an empty input stays empty.
  const Case cases[] = {
      {"  https://relay.example/// ", "wss://relay.example"},
      {"http://localhost:8080/", "ws://localhost:8080"},
      {"HTTPS://relay.example", "HTTPS://relay.example"},  // the prefixes are exact
      {"wss://relay.example/base/", "wss://relay.example/base"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_relay_base_url(c.in), c.out) << c.in;
}

TEST(RelayUrls, OnlySecureOrLocalRelaysAreAllowed) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"wss://relay.example", true},      {"https://relay.example/x", true},  {"ws://localhost:9", true},
      {"ws://LOCALHOST", true},           {"ws://[::1]:80", true},            {"ws://127.9.9.9", true},
      {"http://127.0.0.1:7", true},       {"ws://10.0.0.5", false},           {"http://relay.example", false},
      {"ws://127.evil.example", false},   {"ws://localhost.example", false},  {"ws://128.0.0.1", false},
      {"ftp://x", false},                 {"", false},                        {"https://", false},
      {"ws://[::2]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(relay_url_allowed(c.url), c.allowed) << c.url;
}

TEST(RelayUrls, ManagedDialsKeepOnlyTheTicketInTheQuery) {
  struct Case {
    const char* origin;
    const char* ticket;
    const char* url;   // empty: refused
    const char* error;
  };
  // The origin gives scheme, host and port; its own path and query, even an old ticket, are
  // dropped. The ticket "  a b+c&d=e/f  " is trimmed, its space becomes +, and + & = / become %2B
  // %26 %3D %2F.
  const Case cases[] = {
      {"http://localhost:8080", "t-1", "ws://localhost:8080/relay/cloud/desktop?ticket=t-1", ""},
      {"https://relay.example:8443/some/path?x=1&ticket=old", "  a b+c&d=e/f  ",
       "wss://relay.example:8443/relay/cloud/desktop?ticket=a+b%2Bc%26d%3De%2Ff", ""},
      {"https://relay.example", "t", "wss://relay.example/relay/cloud/desktop?ticket=t", ""},
      {"ws://[::1]:9", "t", "ws://[::1]:9/relay/cloud/desktop?ticket=t", ""},
      {"http://10.0.0.5", "t", "", "insecure_origin"},
      {"ftp://x", "t", "", "insecure_origin"},
      {"", "t", "", "invalid_origin"},
      {"https://", "t", "", "invalid_origin"},
  };
  for (const Case& c : cases) {
    Result<RelayDial> dial = managed_relay_dial(c.origin, c.ticket);
    // A first character other than the terminator means that a URL is expected; the empty string
    // marks a refusal and selects the error check.
    if (*c.url) {
      ASSERT_TRUE(dial.ok()) << c.origin << ": " << dial.error().message;
      EXPECT_EQ(dial->url, c.url);
    } else {
      ASSERT_FALSE(dial.ok()) << c.origin;
      EXPECT_EQ(dial.error().message, c.error) << c.origin;
    }
  }
  // The host comes without port or path, the short form that suits a log line.
  EXPECT_EQ(managed_relay_dial("https://relay.example:8443/x", "t")->host, "relay.example");
}

TEST(RelayUrls, SelfHostedLinksEncodeRoomAndKeyAsThePageDoes) {
  // URL, room and key are each trimmed before they are joined. The # in the key has to become %23,
  // or the rest of the key would be cut off as a fragment.
  SelfHostedDial dial = self_hosted_relay_dial(" http://127.0.0.1:9/ ", " a/b ", " x+y&z#1 ");
  ASSERT_TRUE(dial.url.has_value());
  EXPECT_EQ(*dial.url, "ws://127.0.0.1:9/relay/desktop/a%2Fb?key=x%2By%26z%231");
  // A space becomes %20 here, not + as in the managed ticket. The marks !~*'()-_. stay as they
  // are, and é is encoded byte by byte from its UTF-8 form, giving %C3%A9.
  EXPECT_EQ(encode_uri_component("room 1!~*'()-_.é"), "room%201!~*'()-_.%C3%A9");

  // Both refusals leave url empty; the insecure flag tells a readable but disallowed address from
  // one that cannot be read. normalized still holds the address, without room or key.
  SelfHostedDial insecure = self_hosted_relay_dial("http://10.0.0.5", "r", "k");
  EXPECT_FALSE(insecure.url.has_value());
  EXPECT_TRUE(insecure.insecure);
  EXPECT_EQ(insecure.normalized, "ws://10.0.0.5");
  SelfHostedDial broken = self_hosted_relay_dial("not a url", "r", "k");
  EXPECT_FALSE(broken.url.has_value());
  EXPECT_FALSE(broken.insecure);
}

TEST(RelayPresenceFrames, OnlyTheExactShapeIsPresence) {
  struct Case {
    const char* text;
    bool presence;
    bool connected;
    const char* id;  // null: none
  };
  // A null phone_device_id counts as none, but a number there rejects the whole frame instead of
  // dropping just the id. phone_connected must be present and a real boolean: the text "yes" is
  // not enough.
  const Case cases[] = {
      {R"({"type":"vessarin.relay.presence","phone_connected":true,"phone_device_id":"phone:1"})", true, true,
       "phone:1"},
      {R"({"type":"vessarin.relay.presence","phone_connected":false})", true, false, nullptr},
      {R"({"type":"vessarin.relay.presence","phone_connected":true,"phone_device_id":null})", true, true, nullptr},
      {R"({"type":"vessarin.relay.other","phone_connected":true})", false, false, nullptr},
      {R"({"type":"vessarin.relay.presence","phone_connected":"yes"})", false, false, nullptr},
      {R"({"type":"vessarin.relay.presence"})", false, false, nullptr},
      {R"({"type":"vessarin.relay.presence","phone_connected":true,"phone_device_id":7})", false, false, nullptr},
      {R"(["vessarin.relay.presence",true])", false, false, nullptr},
      {R"({"type":"Prompt","data":{"text":"x"}})", false, false, nullptr},
      {"not json", false, false, nullptr},
  };
  for (const Case& c : cases) {
    std::optional<RelayPresenceFrame> frame = parse_relay_presence(c.text);
    // An ASSERT, because the lines below read through the optional; a text that is rightly no
    // presence has no fields to compare.
    ASSERT_EQ(frame.has_value(), c.presence) << c.text;
    if (!frame) continue;
    EXPECT_EQ(frame->phone_connected, c.connected) << c.text;
    EXPECT_EQ(frame->phone_device_id, c.id ? std::optional<std::string>(c.id) : std::nullopt) << c.text;
  }
}

TEST(RelayStatusChanges, MessagesFollowTheStateAndChangesNotify) {
  PhoneHub hub;
  int changes = 0;
  hub.set_change_callback([&] { ++changes; });
  RelayStatus status;
  EXPECT_EQ(status.state(), RelayState::Idle);

  set_relay_status(status, &hub, RelayState::Connecting, "first");
  EXPECT_EQ(status.last_message(), "first");
  EXPECT_EQ(changes, 1);
  set_relay_status(status, &hub, RelayState::Offline);  // no text: kept
  EXPECT_EQ(status.last_message(), "first");
  set_relay_status(status, &hub, RelayState::Offline, "peer_closed");  // same state: replaced, no change
  EXPECT_EQ(status.last_message(), "peer_closed");
  EXPECT_EQ(changes, 2);
  // Being connected clears the message and ignores a text passed along, so an old failure reason
  // does not outlive the recovery.
  set_relay_status(status, &hub, RelayState::Connected, "ignored");
  EXPECT_EQ(status.last_message(), std::nullopt);
  set_relay_status(status, &hub, RelayState::Connecting);
  EXPECT_EQ(status.last_message(), std::nullopt);
  set_relay_status(status, &hub, RelayState::Offline, "x");
  // Going idle drops the message "x", whereas going offline without a text kept "first" above.
  set_relay_status(status, &hub, RelayState::Idle);
  EXPECT_EQ(status.last_message(), std::nullopt);
  EXPECT_EQ(status.state_byte(), 0);
  // Six of the seven updates changed the state: Connecting, Offline, Connected, Connecting,
  // Offline and Idle. The second Offline only replaced the text.
  EXPECT_EQ(changes, 6);
}

TEST(RelayPresenceState, ClearingNotifiesOnlyWhenAPhoneWasThere) {
  PhoneHub hub;
  int changes = 0;
  hub.set_change_callback([&] { ++changes; });
  RelayPresence presence;
  clear_relay_presence(presence, &hub);
  EXPECT_EQ(changes, 0);
  // store reports whether anything differs: the same phone again gives false, a new id gives true
  // although the phone was connected all along. It does not notify the hub itself, so the count
  // below is still 1 after three stores and one clearing.
  EXPECT_TRUE(presence.store(true, "phone:1"));
  EXPECT_FALSE(presence.store(true, "phone:1"));
  EXPECT_TRUE(presence.store(true, "phone:2"));
  EXPECT_EQ(presence.phone_device_id(), "phone:2");
  clear_relay_presence(presence, &hub);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(presence.phone_connected());
  EXPECT_EQ(presence.phone_device_id(), std::nullopt);
}

}  // namespace
}  // namespace vessarin::remote::mod
