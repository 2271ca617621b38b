// The relay links of a real phone server against loopback relays: a Beast
// WebSocket server (relay_stand_in.hpp), behind a TLS front with a throw-away
// CA for the managed relay. Waits and deadlines run on a stepped clock.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hub_takes.hpp"
#include "relay_stand_in.hpp"
#include "server/phone_server.hpp"
#include "server/session.hpp"
#include "support/tls_front.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"
#include "webpush/push_store.hpp"

namespace vessarin::remote::mod {
namespace {

namespace vt = ::vessarin::testing;

// Runs a phone server against a local relay and checks both ends: the relay's record of dial
// targets, texts and pings, and the server's link state, presence and log lines. Tests call start
// with a managed or self-hosted configuration, act through relay_ or the ticket channel, then wait
// for the result to show. The server's callbacks fill lines_ and states_ under mu_, so tests read
// them as copies. A managed link greets a phone once presence says it is there; a self-hosted one
// greets on connecting. Tests of timeouts, pings and retries move a ManualClock.
constexpr const char* kPresenceOn = R"({"type":"vessarin.relay.presence","phone_connected":true,"phone_device_id":"phone:p1"})";
// There is no phone_device_id here: after this frame the stored id must be gone too, not left at
// phone:p1.
constexpr const char* kPresenceOff = R"({"type":"vessarin.relay.presence","phone_connected":false})";

class RelayLinks : public ::testing::Test {
 protected:
  // Waiting for the exit matters: the server's callbacks capture this and write lines_ and states_
  // under mu_, members that are destroyed before handle_. If no server was started, handle_.thread
  // is empty and nothing is stopped.
  void TearDown() override {
    if (handle_.thread) {
      handle_.stop.fire();
      EXPECT_TRUE(vt::wait_until([&] { return handle_.has_exited(); }));
    }
  }

  // Builds a fresh set of shared parts and starts the server on them. The ASSERT at the end
  // returns from start only, so after a failed start the calling test still goes on.
  void start(RelayConfig relay, const Clock* clock = nullptr) {
    args_.events = std::make_shared<EventChannel>();
    args_.hub = std::make_shared<PhoneHub>();
    args_.hub->set_project("demo");
    args_.relay_status = std::make_shared<RelayStatus>();
    // The callback holds its own reference to the status and records the state byte at each change
    // the hub reports. Tests can then check the sequence of states, including ones too short for
    // polling state() to catch.
    args_.hub->set_change_callback([this, status = args_.relay_status] {
      std::lock_guard lock(mu_);
      states_.push_back(status->state_byte());
    });
    args_.workspace = std::make_shared<CurrentWorkspaceSlot>();
    args_.label = std::make_shared<ConfiguredPhoneLabel>();
    args_.public_url = std::make_shared<PublicUrlSlot>();
    webpush::Store store;
    store.vapid_pub = "BPublicKey";
    args_.push = std::make_shared<webpush::PushStore>(std::move(store), std::nullopt);
    args_.relay = std::move(relay);
    PhoneServerPorts ports;
    // Port 0 lets the system pick a free port, and the fallback range from 1 to 0 is empty, so no
    // fixed port is needed that parallel runs could compete for.
    ports.preferred = 0;
    ports.preferred_attempts = 1;
    ports.fallback_first = 1;
    ports.fallback_last = 0;
    ports.clock = clock;
    // The link has to accept the front's throw-away CA, or dials to secure_origin would end in the
    // TLS handshake.
    ports.relay.ca_file = front_.ca_file();
    ports.relay.log = [this](const std::string& line) {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
    };
    handle_ = start_phone_server(args_, ports);
    ASSERT_TRUE(handle_.address.has_value());
  }

  std::string secure_origin() const { return "https://127.0.0.1:" + std::to_string(front_.port()); }
  std::string plain_origin() const { return "http://127.0.0.1:" + std::to_string(relay_.port()); }
  // Built from the live hub with build_hello_text, so comparisons with it check delivery and
  // order, not the exact wording of the Hello.
  std::string hello() const { return build_hello_text(*args_.hub, "BPublicKey"); }
  RelayState state() const { return handle_.relay.status->state(); }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::vector<std::uint8_t> states() const {
    std::lock_guard lock(mu_);
    return states_;
  }
  bool has_line(const std::string& line) const {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  bool wait_line(const std::string& line) {
    return vt::wait_until([&] { return has_line(line); });
  }
  // Waits for at least count texts, so a surplus text ends the wait too; tests that care compare
  // the whole list afterwards.
  bool wait_texts(std::size_t conn, std::size_t count) {
    return vt::wait_until([&] { return relay_.texts(conn).size() >= count; });
  }
  void publish(std::string text) { args_.events->send(std::make_shared<const std::string>(std::move(text))); }

  // A phone past its Hello on connection `conn`.
  void phone_joins(std::size_t conn) {
    // Counting from the present number lets a phone join again on a used connection: with three
    // texts there, the wait is for a fourth. The link must hold the phone as absent beforehand,
    // since a repeated presence brings no Hello, and nothing else may be published meanwhile, or
    // back() is not the Hello.
    const std::size_t before = relay_.texts(conn).size();
    relay_.send(conn, kPresenceOn);
    ASSERT_TRUE(wait_texts(conn, before + 1));
    EXPECT_EQ(relay_.texts(conn).back(), hello());
  }

  // The order matters: front_ takes relay_'s port when it is built, so the relay has to exist
  // first.
  vt::RelayStandIn relay_;
  vt::TlsFront front_{relay_.port(), {}};
  PhoneServerArgs args_;
  PhoneServerHandle handle_;
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  std::vector<std::uint8_t> states_;
};

TEST_F(RelayLinks, ManagedRelayDialsWithTheTicketAndGreetsEachPhoneOnce) {
  // The ticket is trimmed and then form-encoded: "  t k+1 " becomes "t k+1", its space turns into
  // + and its plus into %2B, which gives t+k%2B1.
  start(ManagedRelay{secure_origin(), "  t k+1 "});
  ASSERT_TRUE(vt::wait_until([&] { return state() == RelayState::Connected; }));
  EXPECT_EQ(relay_.target(0), "/relay/cloud/desktop?ticket=t+k%2B1");
  EXPECT_EQ(lines(), (std::vector<std::string>{"[remote] starting managed relay desktop dial-out",
                                                "[remote] dialing managed relay at 127.0.0.1",
                                                "[remote] managed relay desktop connected to 127.0.0.1"}));
  EXPECT_EQ(handle_.relay.status->last_message(), std::nullopt);
  // No phone yet: the link is not subscribed.
  EXPECT_EQ(args_.events->subscriber_count(), 0u);

  phone_joins(0);
  EXPECT_TRUE(handle_.relay.presence->phone_connected());
  EXPECT_EQ(handle_.relay.presence->phone_device_id(), "phone:p1");
  publish("frame-1");
  ASSERT_TRUE(wait_texts(0, 2));
  relay_.send(0, kPresenceOn);  // the same presence again: no second Hello
  // This prompt is a marker: texts are handled in order, so once it is in the hub, the repeated
  // presence before it has been handled too.
  relay_.send(0, R"({"type":"Prompt","data":{"text":"after"}})");
  ASSERT_TRUE(vt::wait_until([&] { return !testing::take_prompts(*args_.hub).empty(); }));
  publish("frame-2");
  ASSERT_TRUE(wait_texts(0, 3));

  relay_.send(0, kPresenceOff);
  ASSERT_TRUE(vt::wait_until([&] { return !handle_.relay.presence->phone_connected(); }));
  EXPECT_EQ(handle_.relay.presence->phone_device_id(), std::nullopt);
  // The subscription ends when the phone leaves. Waiting for that keeps the next join apart from
  // the old subscription.
  ASSERT_TRUE(vt::wait_until([&] { return args_.events->subscriber_count() == 0; }));
  phone_joins(0);
  publish("frame-3");
  // Five texts in all: Hello, frame-1, frame-2, a second Hello and frame-3. The full comparison
  // below would show a Hello sent for the repeated presence.
  ASSERT_TRUE(wait_texts(0, 5));
  EXPECT_EQ(relay_.texts(0), (std::vector<std::string>{hello(), "frame-1", "frame-2", hello(), "frame-3"}));
  EXPECT_EQ(state(), RelayState::Connected);
}

TEST_F(RelayLinks, ManagedRelayTextsGoToTheIntakeAndKeepAlivesAreAnswered) {
  start(ManagedRelay{secure_origin(), "t"});
  ASSERT_TRUE(vt::wait_until([&] { return state() == RelayState::Connected; }));
  // Presence-shaped but of another type, or with wrong field types: the
  // intake's, so no Hello.
  relay_.send(0, R"({"type":"vessarin.relay.other","phone_connected":true})");
  relay_.send(0, R"({"type":"vessarin.relay.presence","phone_connected":"yes"})");
  relay_.send(0, R"({"type":"vessarin.relay.presence","phone_connected":true,"phone_device_id":5})");
  relay_.send(0, std::string(10 * 1024 * 1024, 'x'));  // 10 MB of text the intake drops
  relay_.send(0, R"({"type":"Prompt","data":{"text":"fix it"}})");
  std::vector<client::Prompt> prompts;
  // When the prompt arrives, the four texts sent before it have been handled, so the checks below
  // can rule out a presence change and a Hello.
  ASSERT_TRUE(vt::wait_until([&] {
    for (auto& p : testing::take_prompts(*args_.hub)) prompts.push_back(std::move(p));
    return !prompts.empty();
  }));
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, "fix it");
  EXPECT_FALSE(handle_.relay.presence->phone_connected());
  relay_.send(0, R"({"type":"Ping"})");
  // The Pong must be the first text the relay gets at all, which shows that nothing before it was
  // answered.
  ASSERT_TRUE(wait_texts(0, 1));
  EXPECT_EQ(relay_.texts(0), (std::vector<std::string>{R"({"type":"Pong"})"}));
  EXPECT_EQ(state(), RelayState::Connected);
}

TEST_F(RelayLinks, ManagedRelaySkipsOversizedFramesAndStaysUp) {
  start(ManagedRelay{secure_origin(), "t"});
  ASSERT_TRUE(vt::wait_until([&] { return state() == RelayState::Connected; }));
  phone_joins(0);
  // One byte over the limit of 524288, then exactly the limit: the first is left out and logged
  // with its size, the second passes.
  publish(std::string(kManagedRelayFrameLimit + 1, 'a'));
  publish(std::string(kManagedRelayFrameLimit, 'b'));
  publish("small");
  // Hello, the frame at the limit and the small one; the oversized frame has no place in the
  // count.
  ASSERT_TRUE(wait_texts(0, 3));
  const auto texts = relay_.texts(0);
  EXPECT_EQ(texts[1], std::string(kManagedRelayFrameLimit, 'b'));
  EXPECT_EQ(texts[2], "small");
  EXPECT_TRUE(has_line("[remote] skipping oversized 524289-byte managed relay frame"));
  EXPECT_EQ(state(), RelayState::Connected);
}

TEST_F(RelayLinks, ManagedRelayEndsAreReasonsAndNewTicketsReplaceTheSession) {
  start(ManagedRelay{secure_origin(), "t0"});
  // end acts on one connection of the relay; reason is what the link must make of it, both in the
  // offline line and as the last message.
  struct Ending {
    std::function<void(vt::RelayStandIn&, std::size_t)> end;
    const char* reason;
  };
  // A close code and its text are carried into the reason, so 4001 with "bye now" gives
  // "close_frame 4001 bye now". A close frame without a payload gives the bare word, and a
  // connection cut without a frame gives peer_closed.
  const Ending endings[] = {
      {[](vt::RelayStandIn& r, std::size_t i) { r.close(i, 4001, "bye now"); }, "close_frame 4001 bye now"},
      {[](vt::RelayStandIn& r, std::size_t i) { r.close(i, std::nullopt); }, "close_frame"},
      {[](vt::RelayStandIn& r, std::size_t i) { r.drop(i); }, "peer_closed"},
  };
  std::size_t conn = 0;
  for (const Ending& e : endings) {
    // conn is the index of the newest connection, so conn + 1 dials are expected. Both conditions
    // are needed: state is the link's own view, while the relay ignores sends to an index it has
    // not recorded yet.
    ASSERT_TRUE(vt::wait_until([&] { return relay_.dials() == conn + 1 && state() == RelayState::Connected; }));
    phone_joins(conn);
    e.end(relay_, conn);
    ASSERT_TRUE(wait_line(std::string("[remote] managed relay offline: ") + e.reason)) << e.reason;
    ASSERT_TRUE(vt::wait_until([&] { return state() == RelayState::Offline; }));
    EXPECT_EQ(handle_.relay.status->last_message(), e.reason);
    EXPECT_FALSE(handle_.relay.presence->phone_connected());
    // Not retried by the link: the next dial waits for the next ticket.
    ++conn;
    // The number in the ticket follows conn: after the first ending t1 opens connection 1, and
    // after the third t3 opens connection 3.
    ASSERT_TRUE(handle_.relay.tickets->send(RelayTicket{secure_origin(), "t" + std::to_string(conn)}));
  }
  ASSERT_TRUE(vt::wait_until([&] { return relay_.dials() == conn + 1 && state() == RelayState::Connected; }));
  EXPECT_EQ(relay_.target(conn), "/relay/cloud/desktop?ticket=t3");

  // A new ticket while connected: the old session goes without an offline
  // line, and its connection's later end changes nothing.
  const auto offline_count = [&] {
    const auto all = lines();
    return std::count_if(all.begin(), all.end(), [](const std::string& l) {
      return l.starts_with("[remote] managed relay offline");
    });
  };
  EXPECT_EQ(offline_count(), 3);
  ASSERT_TRUE(handle_.relay.tickets->send(RelayTicket{secure_origin(), "t4"}));
  // conn is 3 here, so five dials are expected: the new session is connection 4, and connection 3
  // must end.
  ASSERT_TRUE(vt::wait_until([&] { return relay_.dials() == conn + 2 && state() == RelayState::Connected; }));
  ASSERT_TRUE(vt::wait_until([&] { return relay_.ended(conn); }));
  // The phone joins only after the old connection has ended, so the checks below would show if
  // that end had reset the state or the presence.
  phone_joins(conn + 1);
  EXPECT_EQ(offline_count(), 3);
  EXPECT_EQ(state(), RelayState::Connected);
  EXPECT_TRUE(handle_.relay.presence->phone_connected());

  // Once the server has stopped, the channel refuses tickets.
  handle_.stop.fire();
  ASSERT_TRUE(vt::wait_until([&] { return handle_.has_exited(); }));
  EXPECT_FALSE(handle_.relay.tickets->send(RelayTicket{secure_origin(), "late"}));
}

TEST_F(RelayLinks, ManagedRelayRefusesInsecureAndUnreadableOriginsBeforeDialling) {
  start(ManagedRelay{"http://10.0.0.5", "t"});
  ASSERT_TRUE(wait_line("[remote] managed relay offline: insecure_origin"));
  EXPECT_TRUE(has_line("[remote] refusing an insecure non-local managed relay URL: ws://10.0.0.5"));
  EXPECT_EQ(state(), RelayState::Offline);
  EXPECT_EQ(handle_.relay.status->last_message(), "insecure_origin");
  for (const char* origin : {"ftp://x", "", "https://"}) {
    ASSERT_TRUE(handle_.relay.tickets->send(RelayTicket{origin, "t"}));
  }
  ASSERT_TRUE(vt::wait_until([&] {
    const auto all = lines();
    return std::count(all.begin(), all.end(), "[remote] managed relay offline: invalid_origin") == 2;
  }));
  EXPECT_EQ(handle_.relay.status->last_message(), "invalid_origin");
  EXPECT_EQ(relay_.accepted(), 0u);
}

TEST_F(RelayLinks, ManagedRelayTimesOutOnTheClockAndPingsOnIt) {
  // A listener that never answers: the TCP connection is made, TLS never is.
  boost::asio::io_context ioc;
  // The system completes TCP handshakes from the listen queue without a call to accept, so the
  // dial gets past TCP and then waits in TLS.
  boost::asio::ip::tcp::acceptor silent(ioc, {boost::asio::ip::address_v4::loopback(), 0});
  ManualClock clock;
  start(ManagedRelay{"https://127.0.0.1:" + std::to_string(silent.local_endpoint().port()), "t"}, &clock);
  ASSERT_TRUE(wait_line("[remote] dialing managed relay at 127.0.0.1"));
  EXPECT_EQ(state(), RelayState::Connecting);
  // Twelve seconds on the clock end the attempt. The clock moves only after the dial was logged,
  // because time before the dial does not count towards its deadline.
  clock.advance_ms(12'000);
  ASSERT_TRUE(wait_line("[remote] managed relay offline: connect_timeout"));
  EXPECT_EQ(handle_.relay.status->last_message(), "connect_timeout");

  ASSERT_TRUE(handle_.relay.tickets->send(RelayTicket{secure_origin(), "t"}));
  ASSERT_TRUE(vt::wait_until([&] { return state() == RelayState::Connected; }));
  // This is connection 0 of relay_: the silent listener does not belong to it, so the timed-out
  // dial left no entry there.
  EXPECT_EQ(relay_.pings(0), 0u);
  clock.advance_ms(20'000);
  ASSERT_TRUE(vt::wait_until([&] { return relay_.pings(0) >= 1; }));
  // The second step comes after the first ping was seen, so each 20 seconds has to bring a ping of
  // its own.
  clock.advance_ms(20'000);
  ASSERT_TRUE(vt::wait_until([&] { return relay_.pings(0) >= 2; }));
  EXPECT_EQ(state(), RelayState::Connected);
}

TEST_F(RelayLinks, ManagedRelayWithACertificateForAnotherHostFails) {
  // The front's certificate names 127.0.0.1 only.
  start(ManagedRelay{"https://localhost:" + std::to_string(front_.port()), "t"});
  ASSERT_TRUE(vt::wait_until([&] { return state() == RelayState::Offline; }));
  const std::optional<std::string> reason = handle_.relay.status->last_message();
  ASSERT_TRUE(reason.has_value());
  // Only the prefix is compared, since the rest is error text that can differ between TLS library
  // builds.
  EXPECT_TRUE(reason->starts_with("connect_failed: ")) << *reason;
  EXPECT_EQ(relay_.dials(), 0u);
}

TEST_F(RelayLinks, SelfHostedRelayIsRetriedOnTheClockWhileRefused) {
  std::uint16_t closed_port = 0;
  {
    // Binding to port 0 yields a free port number; leaving the block closes the listener, so dials
    // to that number are refused.
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor probe(ioc, {boost::asio::ip::address_v4::loopback(), 0});
    closed_port = probe.local_endpoint().port();
  }
  ManualClock clock;
  start(SelfHostedRelay{"http://127.0.0.1:" + std::to_string(closed_port), "r", "k"}, &clock);
  ASSERT_TRUE(vt::wait_until([&] { return states().size() >= 2; }));
  EXPECT_EQ(states(), (std::vector<std::uint8_t>{1, 3}));
  // The start already made the first refused dial, so these are the second and third. Each dial
  // adds two states: round 2 waits for 4 entries and round 3 for 6, and waiting before the next
  // step ties one retry to each 3 seconds.
  for (std::size_t round = 2; round <= 3; ++round) {
    clock.advance_ms(3'000);
    ASSERT_TRUE(vt::wait_until([&] { return states().size() >= 2 * round; }));
  }
  EXPECT_EQ(states(), (std::vector<std::uint8_t>{1, 3, 1, 3, 1, 3}));
  // A refused self-hosted dial leaves neither a reason nor a log line, unlike a managed one, which
  // records why it went offline.
  EXPECT_EQ(handle_.relay.status->last_message(), std::nullopt);
  EXPECT_TRUE(lines().empty());
}

TEST_F(RelayLinks, SelfHostedRelaySpeaksTheWatchProtocolInTheEncodedRoom) {
  ManualClock clock;
  // The trailing slash and the spaces around the room are dropped before encoding. " a/b " becomes
  // a%2Fb and x+y&z becomes x%2By%26z, so the slash stays inside the room's path segment and the &
  // inside the key.
  start(SelfHostedRelay{plain_origin() + "/", " a/b ", "x+y&z"}, &clock);
  // No presence frame was sent: here the Hello comes with the connection itself.
  ASSERT_TRUE(wait_texts(0, 1));
  EXPECT_EQ(relay_.target(0), "/relay/desktop/a%2Fb?key=x%2By%26z");
  EXPECT_EQ(relay_.texts(0)[0], hello());
  EXPECT_EQ(state(), RelayState::Connected);
  relay_.send(0, R"({"type":"Ping"})");
  ASSERT_TRUE(wait_texts(0, 2));
  EXPECT_EQ(relay_.texts(0)[1], R"({"type":"Pong"})");
  relay_.send(0, R"({"type":"Prompt","data":{"text":"via room"}})");
  ASSERT_TRUE(vt::wait_until([&] { return !testing::take_prompts(*args_.hub).empty(); }));
  publish("event-1");
  ASSERT_TRUE(wait_texts(0, 3));
  EXPECT_EQ(relay_.texts(0)[2], "event-1");

  // A lost link comes back after the pause, with a new Hello.
  relay_.drop(0);
  ASSERT_TRUE(vt::wait_until([&] { return state() == RelayState::Offline; }));
  // The clock moves only once the link is offline, since the pause starts with the loss. The retry
  // is a new connection, so its texts are at index 1.
  clock.advance_ms(3'000);
  ASSERT_TRUE(wait_texts(1, 1));
  EXPECT_EQ(relay_.texts(1)[0], hello());
  EXPECT_EQ(state(), RelayState::Connected);
}

TEST_F(RelayLinks, SelfHostedRelayRefusedForGood) {
  ManualClock clock;
  start(SelfHostedRelay{"http://10.0.0.5/", "r", "secret-key"}, &clock);
  ASSERT_TRUE(wait_line("[remote] refusing an insecure non-local relay URL: ws://10.0.0.5"));
  ASSERT_TRUE(vt::wait_until([&] { return state() == RelayState::Offline; }));
  // The log names the refused address, but the key must not appear in any line of it.
  for (const std::string& line : lines()) EXPECT_EQ(line.find("secret-key"), std::string::npos);
  // Tickets belong to the managed relay, so with a self-hosted one this pointer is null.
  EXPECT_EQ(handle_.relay.tickets, nullptr);
}

}  // namespace
}  // namespace vessarin::remote::mod
