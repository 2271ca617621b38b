// The /watch session over real loopback sockets: a Boost.Beast WebSocket
// client stands in for the phone's page, raw sockets for what no client
// would send. The server is the real one on a free port.
#include "hub_takes.hpp"
#include "server/session.hpp"

#include <signal.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devserver_child.hpp"
#include "platform/process.hpp"
#include "server/phone_server.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "util/json.hpp"
#include "util/time.hpp"
#include "watch_phone.hpp"
#include "webpush/push_store.hpp"

namespace vessarin::remote::mod {
namespace {

namespace vt = ::vessarin::testing;
using vt::WatchPhone;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Checks /watch from the phone's side, first on a server inside the test and then on the devserver
// as a child process. WatchSession pairs a phone during start and keeps its token; greeted_phone
// opens a session and reads the Hello, after which a test publishes frames or sends texts and
// looks at the hub. WatchDevserver does the same through control lines and printed lines. Messages
// of one phone are handled in order, so many tests read a Pong or a marker to know that earlier
// messages have taken effect.
class WatchSession : public ::testing::Test {
 protected:
  // A 20 second period keeps server pings out of the way; the ping test restarts with a short one.
  void SetUp() override { start(std::chrono::milliseconds(20'000)); }
  void TearDown() override {
    if (!handle_.has_exited()) {
      handle_.stop.fire();
      EXPECT_TRUE(vt::wait_until([&] { return handle_.has_exited(); }));
    }
  }

  // Makes new shared parts on each call, including an empty device list, so a token from before a
  // restart is replaced by the pairing at the end.
  void start(std::chrono::milliseconds ping_period) {
    args_.events = std::make_shared<EventChannel>();
    args_.hub = std::make_shared<PhoneHub>();
    args_.hub->set_project("demo");
    // The count is atomic because the hub may call this from the server's thread while the test
    // reads it.
    args_.hub->set_change_callback([this] { ++changes_; });
    args_.workspace = std::make_shared<CurrentWorkspaceSlot>();
    args_.label = std::make_shared<ConfiguredPhoneLabel>();
    args_.public_url = std::make_shared<PublicUrlSlot>();
    args_.devices = std::make_shared<RemoteDevices>(std::nullopt, system_clock());
    webpush::Store store;
    store.vapid_pub = "BPublicKey";
    args_.push = std::make_shared<webpush::PushStore>(std::move(store), std::nullopt);
    PhoneServerPorts ports;
    // One attempt on a port of the system's choice; the fallback range from 1 to 0 holds no port.
    ports.preferred = 0;
    ports.preferred_attempts = 1;
    ports.fallback_first = 1;
    ports.fallback_last = 0;
    ports.ping_period = ping_period;
    handle_ = start_phone_server(args_, ports);
    ASSERT_TRUE(handle_.address.has_value());
    // The port is what follows the last colon of the address. It has to be known before a phone
    // can connect or local_host() can name the server.
    port_ = static_cast<std::uint16_t>(std::stoi(handle_.address->substr(handle_.address->rfind(':') + 1)));
    token_ = pair();
  }

  void restart(std::chrono::milliseconds ping_period) {
    handle_.stop.fire();
    // The old server must be gone before start replaces the parts it was given.
    ASSERT_TRUE(vt::wait_until([&] { return handle_.has_exited(); }));
    handle_ = PhoneServerHandle();
    start(ping_period);
  }

  // Goes through the devices object directly, without HTTP: it issues a code, redeems it at once
  // and takes the token from the reply. A reply that is not JSON gives an empty token, which then
  // shows as a refused session.
  std::string pair() {
    HttpRequest request;
    request.method = "POST";
    request.target = "/pair";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = "{\"code\":\"" + args_.devices->issue_pairing_code() + "\",\"name\":\"Pixel\"}";
    auto reply = json::parse(args_.devices->handle_pair(request).body);
    return reply ? json::string_or(*reply, "token") : std::string();
  }

  std::string watch() const { return "/watch?token=" + token_; }
  std::string hello() const { return build_hello_text(*args_.hub, "BPublicKey"); }

  // A phone past its Hello.
  std::unique_ptr<WatchPhone> greeted_phone(int rcvbuf = 0) {
    auto phone = std::make_unique<WatchPhone>(port_, watch(), rcvbuf);
    EXPECT_TRUE(phone->open());
    EXPECT_EQ(phone->read(), hello());
    return phone;
  }

  void publish(std::string text) { args_.events->send(std::make_shared<const std::string>(std::move(text))); }

  // What a raw connection gets for these bytes: the whole reply, or the head
  // of a 101.
  std::string raw_exchange(const std::string& request) {
    asio::io_context ioc;
    tcp::socket sock(ioc);
    sock.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
    timeval limit{60, 0};
    ::setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    asio::write(sock, asio::buffer(request));
    std::string out;
    char buf[4096];
    beast::error_code ec;
    // A read can bring part of the head or head and body together, so the text is gathered and
    // examined after each read. The loop ends on an error or end of stream, at the head of a 101,
    // or when the announced body is complete.
    while (true) {
      const std::size_t n = sock.read_some(asio::buffer(buf), ec);
      if (ec) break;
      out.append(buf, n);
      const std::size_t head = out.find("\r\n\r\n");
      if (head == std::string::npos) continue;
      if (out.rfind("HTTP/1.1 101", 0) == 0) break;
      // A refusal keeps the connection: its body's length ends the reply.
      const std::size_t length = out.find("Content-Length: ");
      // The header must lie before the blank line, so the same words in a body do not count. 16 is
      // the length of "Content-Length: " and 4 that of the blank line: with head at 100 and a
      // length of 21, the reply is complete at 125 bytes.
      if (length != std::string::npos && length < head &&
          out.size() >= head + 4 + std::stoul(out.substr(length + 16))) {
        break;
      }
    }
    return out;
  }

  // The key is fixed, so the accept value in the server's answer is fixed too and can be compared
  // as text. The host is a parameter because the server also judges the name it is called by.
  std::string upgrade_request(const std::string& target, const std::string& host) const {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  }
  std::string local_host() const { return "127.0.0.1:" + std::to_string(port_); }

  PhoneServerArgs args_;
  PhoneServerHandle handle_;
  std::uint16_t port_ = 0;
  std::string token_;
  std::atomic<int> changes_{0};
};

TEST_F(WatchSession, GreetsThenSendsEveryFrameInOrderToEachPhone) {
  auto first = greeted_phone();
  auto second = greeted_phone();
  // Spelled out in full, because hello() is made by the server's own function and would follow any
  // change of wording.
  EXPECT_EQ(hello(), R"({"type":"Hello","data":{"protocol":1,"transports":["direct"],"project":"demo",)"
                     R"("vapid":"BPublicKey"}})");
  // Each Hello is followed by a change, so the desk publishes its state.
  EXPECT_TRUE(vt::wait_until([&] { return changes_.load() >= 2; }));
  // Both phones must be subscribed before the first frame is published, or one could miss the
  // start of the sequence.
  ASSERT_EQ(args_.events->subscriber_count(), 2u);
  for (int i = 0; i < 50; ++i) publish("frame " + std::to_string(i));
  // The second phone's frames wait unread until the first has read all of its 50; neither may lose
  // one or get them out of order.
  for (WatchPhone* phone : {first.get(), second.get()}) {
    for (int i = 0; i < 50; ++i) ASSERT_EQ(phone->read(), "frame " + std::to_string(i));
  }
}

TEST_F(WatchSession, AnswersTheExactKeepaliveAndHandsTheRestToTheHub) {
  auto phone = greeted_phone();
  ASSERT_TRUE(phone->send(R"({"type":"Ping"})"));
  EXPECT_EQ(phone->read(), R"({"type":"Pong"})");
  // A space: no Pong, and the intake drops it.
  ASSERT_TRUE(phone->send(R"({"type": "Ping"})"));
  ASSERT_TRUE(phone->send_binary("ignored"));
  ASSERT_TRUE(phone->send(R"({"type":"Resync"})"));
  // Whitespace around the keep-alive is accepted, though a space inside it is not. This Pong
  // answers a text sent after the Resync, so the Resync has been handled once it is read.
  ASSERT_TRUE(phone->send(" {\"type\":\"Ping\"}\n"));
  EXPECT_EQ(phone->read(), R"({"type":"Pong"})");
  EXPECT_TRUE(testing::take_resync(*args_.hub));

  auto steer = std::make_shared<SteeringTexts>();
  auto slot = std::make_shared<AnswerSlot>();
  // The run's own answer slot is a different object from the one listed under a1, so the answer
  // can reach slot only through its id.
  args_.hub->set_run_controls(CancelFlag(), steer, std::make_shared<AnswerSlot>());
  args_.hub->set_asks(PhoneAsks{{"a1", slot}});
  ASSERT_TRUE(phone->send(R"({"type":"Prompt","data":{"text":"fix it"}})"));
  ASSERT_TRUE(phone->send(R"({"type":"Steer","data":{"text":"left"}})"));
  ASSERT_TRUE(phone->send(R"({"type":"Answer","data":{"id":"a1","text":"yes"}})"));
  // Sent last on purpose: when its Pong is read, the prompt, the steering text and the answer
  // before it are already in place.
  ASSERT_TRUE(phone->send(R"({"type":"Ping"})"));
  EXPECT_EQ(phone->read(), R"({"type":"Pong"})");
  const std::vector<client::Prompt> prompts = testing::take_prompts(*args_.hub);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, "fix it");
  EXPECT_EQ(steer->take_all(), std::vector<std::string>{"left"});
  EXPECT_EQ(slot->take(), "yes");
}

TEST_F(WatchSession, PingsEveryPeriodWithAnEmptyPayload) {
  restart(std::chrono::milliseconds(30));
  auto phone = greeted_phone();
  // Control frames are seen while a read waits: the keep-alive's Pong ends each read.
  ASSERT_TRUE(vt::wait_until([&] {
    phone->send(R"({"type":"Ping"})");
    EXPECT_EQ(phone->read(), R"({"type":"Pong"})");
    // Three pings show a repeating timer and not a single ping at the start. The count is tested
    // after a read, since that is when pings are noticed.
    return phone->pings() >= 3;
  }));
  EXPECT_EQ(phone->nonempty_pings(), 0);
}

TEST_F(WatchSession, ClosesAPhoneThatLostFramesAndKeepsOneThatReads) {
  // Of the two phones, one has a 4096-byte receive buffer and is not read until the end; the other
  // is read all the time by a thread. Together the 600 frames hold 37.5 MiB of padding, far more
  // than the small buffer can take.
  auto lagging = greeted_phone(4096);
  auto reader = greeted_phone();
  const std::string pad(64 * 1024, 'x');
  std::atomic<int> read_count{0};
  std::vector<std::string> got;
  std::thread reading([&] {
    for (int i = 0; i < 600; ++i) {
      std::optional<std::string> text = reader->read();
      if (!text) return;
      // Keeps the number before the space and drops the padding: "17 xxx" becomes "17".
      got.push_back(text->substr(0, text->find(' ')));
      ++read_count;
    }
  });
  // The reader stays within the channel's ring; the other phone reads nothing.
  for (int i = 0; i < 600; ++i) {
    // Keeps the reader fewer than 256 frames behind: frame 300 is published only after at least 45
    // have been read.
    ASSERT_TRUE(vt::wait_until([&] { return i - read_count.load() < 256; }));
    publish(std::to_string(i) + " " + pad);
  }
  // got is filled by the other thread without a lock, so it may be read only after the join;
  // read_count is the one value shared before that.
  reading.join();
  ASSERT_EQ(got.size(), 600u);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(got[i], std::to_string(i));

  int last = -1;
  int count = 0;
  // Reads what had been sent before the close. The numbers must rise, so nothing is repeated or
  // reordered, and there must be fewer than 600 of them.
  while (std::optional<std::string> text = lagging->read()) {
    const int n = std::stoi(text->substr(0, text->find(' ')));
    EXPECT_GT(n, last);
    last = n;
    ++count;
  }
  EXPECT_LT(count, 600);
  EXPECT_EQ(lagging->close_code(), kPhoneLaggedCloseCode);
  // The remaining subscriber is the phone that kept reading.
  EXPECT_TRUE(vt::wait_until([&] { return args_.events->subscriber_count() == 1; }));
}

TEST_F(WatchSession, StoppingTheServerClosesEverySession) {
  auto first = greeted_phone();
  auto second = greeted_phone();
  handle_.stop.fire();
  // An empty read means that the session has ended; no frame was published, so none can come
  // before it.
  EXPECT_EQ(first->read(), std::nullopt);
  EXPECT_EQ(second->read(), std::nullopt);
  EXPECT_TRUE(vt::wait_until([&] { return handle_.has_exited(); }));
  EXPECT_EQ(args_.events->subscriber_count(), 0u);
}

TEST_F(WatchSession, AdmitsOverTheWireOnlyAPairedPhoneWithItsOwnNames) {
  // The same request is sent again at the end, after the device was revoked, so the pairing is the
  // only thing that differs between the 101 and the 401.
  const std::string accepted = raw_exchange(upgrade_request(watch(), local_host()));
  EXPECT_EQ(accepted.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << accepted;
  EXPECT_NE(accepted.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos) << accepted;

  struct Case {
    std::string request;
    std::string status;
    std::string body;
  };
  // Each case differs from an accepted request in one point. A doubled token is refused even
  // though the second one is valid, a token left out and a wrong one get the same answer, and a
  // foreign Host is refused despite a valid token.
  const std::vector<Case> cases = {
      {"GET " + watch() + " HTTP/1.1\r\nHost: " + local_host() + "\r\nConnection: close\r\n\r\n", "400",
       "Connection header did not include 'upgrade'"},
      {upgrade_request("/watch?token=x&token=" + token_, local_host()), "400",
       "Failed to deserialize query string: duplicate field `token`"},
      {upgrade_request("/watch", local_host()), "401", "pair this device first"},
      {upgrade_request("/watch?token=wrong", local_host()), "401", "pair this device first"},
      {upgrade_request(watch(), "evil.example"), "421", std::string(kUnknownHostMessage)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const std::string reply = raw_exchange(c.request);
    // The first 12 characters are "HTTP/1.1 " and the three-digit status. The body is looked for
    // right after the blank line, so the same words in a header would not do.
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + c.status) << reply;
    EXPECT_NE(reply.find("\r\n\r\n" + c.body), std::string::npos) << reply;
  }
  // A revoked phone is refused too.
  args_.devices->revoke_device(args_.devices->list_paired_devices().front().first);
  EXPECT_EQ(raw_exchange(upgrade_request(watch(), local_host())).substr(0, 12), "HTTP/1.1 401");
}

TEST_F(WatchSession, BadInputEndsOnlyThatSession) {
  // Stays open through all the endings below and has to work as before at the end.
  auto survivor = greeted_phone();
  {
    auto big = greeted_phone();
    // One byte over the limit, sent as binary: the size rule holds for messages whose content is
    // ignored as well.
    big->send_binary(std::string(kPhoneMessageLimit + 1, 'b'));
    EXPECT_EQ(big->read(), std::nullopt);
  }
  {
    auto invalid = greeted_phone();
    // The first byte announces a two-byte UTF-8 character, but the second is no continuation byte,
    // and WebSocket text has to be valid UTF-8. The length is given explicitly.
    invalid->send(std::string("\xc3\x28", 2));
    EXPECT_EQ(invalid->read(), std::nullopt);
  }
  {
    // An unmasked frame right after the upgrade.
    asio::io_context ioc;
    tcp::socket sock(ioc);
    sock.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
    timeval limit{60, 0};
    ::setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    asio::write(sock, asio::buffer(upgrade_request(watch(), local_host())));
    std::string head;
    beast::error_code ec;
    asio::read_until(sock, asio::dynamic_buffer(head), "\r\n\r\n", ec);
    ASSERT_FALSE(ec);
    // Seven bytes: a two-byte frame header and the payload "hello". A server has to refuse client
    // frames without a mask. The escape \x05 ends at the h only because h is no hex digit; a
    // payload starting with a to f would become part of it.
    asio::write(sock, asio::buffer(std::string("\x81\x05hello", 7)), ec);
    std::string rest;
    char buf[1024];
    while (true) {
      const std::size_t n = sock.read_some(asio::buffer(buf), ec);
      if (ec) break;
      rest.append(buf, n);
    }
    EXPECT_NE(ec, beast::error_code(asio::error::would_block));
  }
  {
    auto vanishing = greeted_phone(4096);
    // 64 frames of 64 KiB make 4 MiB, so with its small buffer the phone disappears while the
    // server still has data for it.
    for (int i = 0; i < 64; ++i) publish(std::string(64 * 1024, 'v'));
    vanishing->vanish();
  }
  // The survivor is subscribed to the same channel and got those 64 frames too; they have to be
  // read before anything later can be.
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(survivor->read().has_value());
  EXPECT_TRUE(vt::wait_until([&] { return args_.events->subscriber_count() == 1; }));

  // A burst of small frames: every one dispatched, in order.
  for (int i = 0; i < 10'000; ++i) {
    ASSERT_TRUE(survivor->send(R"({"type":"Prompt","data":{"text":")" + std::to_string(i) + "\"}}"));
  }
  std::vector<client::Prompt> prompts;
  ASSERT_TRUE(vt::wait_until([&] {
    // The burst may arrive over several polls, so each poll's prompts are added to the list. The
    // exact count below then shows that none was lost or doubled.
    for (client::Prompt& p : testing::take_prompts(*args_.hub)) prompts.push_back(std::move(p));
    return prompts.size() >= 10'000;
  }));
  ASSERT_EQ(prompts.size(), 10'000u);
  for (int i = 0; i < 10'000; ++i) ASSERT_EQ(prompts[i].text, std::to_string(i));
  publish("still here");
  EXPECT_EQ(survivor->read(), "still here");
}


// The devserver standing in for the desk, with phones on its /watch.
class WatchDevserver : public ::testing::Test {
 protected:
  // Starts the child and pairs a phone over HTTP. The order is fixed: the first printed line gives
  // the port, and the pairing link is printed only after the pair control. Without curl the tests
  // cannot pair and are reported as unavailable.
  void SetUp() override {
    if (auto why = vt::missing_peer("curl")) PEER_UNAVAILABLE(*why);
    ASSERT_TRUE(server_.start({"--config", (dir_.path() / "config").string(), "--port", "0"}));
    const std::string first = next_line();
    const std::string prefix = "{\"address\": \"http://127.0.0.1:";
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    // stoi stops at the first character that is no digit, so the closing quote and the rest of the
    // line do no harm.
    port_ = static_cast<std::uint16_t>(std::stoi(first.substr(prefix.size())));
    control(R"({"control":"pair"})");
    const std::string link = next_line();
    // The code is the 36 characters after "pair=", and 5 is the length of that prefix.
    const std::string code = link.substr(link.find("pair=") + 5, 36);
    const std::string reply = curl("-H 'Content-Type: application/json' -d '{\"code\":\"" + code +
                                   "\",\"name\":\"Pixel\"}' " + address() + "/pair");
    auto parsed = json::parse(reply);
    ASSERT_TRUE(parsed) << reply;
    token_ = json::string_or(*parsed, "token");
  }
  void TearDown() override { server_.stop(); }

  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void control(const std::string& line) { ASSERT_TRUE(server_.control(line)); }
  std::string next_line() { return server_.next_line(); }
  static std::string curl(const std::string& args) { return vt::DevserverChild::curl(args); }
  // Controls take effect in order with frame lines: once a phone got the
  // marker, every control before it has been applied.
  void settle(WatchPhone& phone, const std::string& marker) {
    control(marker);
    EXPECT_EQ(phone.read(), marker);
  }

  vt::TempDir dir_{"watch-devserver"};
  vt::DevserverChild server_;
  std::uint16_t port_ = 0;
  std::string token_;
};

TEST_F(WatchDevserver, PhonesHoldLiveSessionsThroughTheDevserver) {
  const std::filesystem::path project = dir_.path() / "demo";
  control(R"({"control":"workspace","path":")" + project.string() + "\"}");
  // The child has a push key of its own, so the expected Hello is put together from what the
  // server reports. The project name in it is the last part of the workspace path.
  auto vapid = json::parse(curl(address() + "/push/vapid"));
  ASSERT_TRUE(vapid);
  const std::string key = json::string_or(*vapid, "key");
  ASSERT_FALSE(key.empty());

  WatchPhone first(port_, "/watch?token=" + token_);
  WatchPhone second(port_, "/watch?token=" + token_);
  ASSERT_TRUE(first.open() && second.open());
  const std::string hello =
      R"({"type":"Hello","data":{"protocol":1,"transports":["direct"],"project":"demo","vapid":")" + key + "\"}}";
  EXPECT_EQ(first.read(), hello);
  EXPECT_EQ(second.read(), hello);

  // Frame lines reach both phones unchanged and in order.
  const std::vector<std::string> frames = {R"({"type":"Event","data":{"type":"Text","data":{"text":"a"}}})",
                                           R"({"type":"Event","data":{"type":"Text","data":{"text":"b"}}})"};
  // Lines that are not controls are passed to the phones as frames, and control() writes both
  // kinds.
  for (const std::string& f : frames) control(f);
  for (WatchPhone* phone : {&first, &second}) {
    for (const std::string& f : frames) EXPECT_EQ(phone->read(), f);
  }

  ASSERT_TRUE(first.send(R"({"type":"Ping"})"));
  EXPECT_EQ(first.read(), R"({"type":"Pong"})");
  ASSERT_TRUE(first.send(R"({"type": "Ping"})"));
  ASSERT_TRUE(second.send(R"({"type":"Resync"})"));
  // The first line printed after the spaced keep-alive is the resync, so that keep-alive caused no
  // output of its own.
  EXPECT_EQ(next_line(), R"({"resync":true})");

  control(R"({"control":"run"})");
  control(R"({"control":"ask","id":"q1"})");
  // Run and ask must be in force before a phone steers or answers q1; the marker coming back
  // proves it.
  settle(first, "ready");
  EXPECT_EQ(second.read(), "ready");
  ASSERT_TRUE(first.send(R"({"type":"Prompt","data":{"text":"fix it"}})"));
  // Each message's line is read before the next message is sent. The phones have separate
  // connections, so otherwise the order of their lines would not be fixed.
  EXPECT_EQ(next_line(), R"({"prompts":[{"text":"fix it","images":[]}]})");
  ASSERT_TRUE(first.send(R"({"type":"Steer","data":{"text":"left"}})"));
  EXPECT_EQ(next_line(), R"({"steer":"left"})");
  ASSERT_TRUE(second.send(R"({"type":"Answer","data":{"id":"q1","text":"yes"}})"));
  EXPECT_EQ(next_line(), R"({"answer":{"id":"q1","text":"yes"}})");
  ASSERT_TRUE(first.send(R"({"type":"Cancel"})"));
  EXPECT_EQ(next_line(), R"({"cancel":true})");
  // The spaced keep-alive got no answer: the next text is a fresh Pong.
  ASSERT_TRUE(first.send(R"({"type":"Ping"})"));
  EXPECT_EQ(first.read(), R"({"type":"Pong"})");
}

TEST_F(WatchDevserver, CurlIsRefusedBeforeAnySession) {
  // These headers make curl ask for a WebSocket. The first case leaves them out, and the others
  // add them to reach the later checks.
  const std::string upgrade = "-H 'Connection: Upgrade' -H 'Upgrade: websocket' -H 'Sec-WebSocket-Version: 13' "
                              "-H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' ";
  struct Case {
    std::string args;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"'" + address() + "/watch?token=" + token_ + "'", "400 Connection header did not include 'upgrade'"},
      {upgrade + "'" + address() + "/watch?token=" + token_ + "&token=" + token_ + "'",
       "400 Failed to deserialize query string: duplicate field `token`"},
      {upgrade + "'" + address() + "/watch'", "401 pair this device first"},
      {upgrade + "'" + address() + "/watch?token=wrong'", "401 pair this device first"},
      {upgrade + "-H 'Host: evil.example' '" + address() + "/watch?token=" + token_ + "'",
       "421 " + std::string(kUnknownHostMessage)},
  };
  for (const Case& c : cases) {
    // curl prints the body and then a space and the status, so the expected text is turned round:
    // "401 pair this device first" becomes "pair this device first 401".
    EXPECT_EQ(curl("-w ' %{http_code}' " + c.args), c.reply.substr(4) + " " + c.reply.substr(0, 3))
        << c.args;
  }
}

}  // namespace
}  // namespace vessarin::remote::mod
