// The /watch fan-out: 10,000 Text event frames published to three loopback
// phones, each a WebSocket client reading on its own thread, as frames a
// second delivered to every phone. The publisher stays within the event
// channel's ring of each phone, so no phone lags and each costs at most the
// ring's 512 frames.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/model/events.hpp"
#include "remote/event_channel.hpp"
#include "server/phone_server.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace {

namespace mod = vessarin::remote::mod;
namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

constexpr int kFanoutPhones = 3;
constexpr int kFanoutFrames = 10'000;

// Pairs through a request object handed straight to handle_pair, so no connection is needed. A
// reply that is not JSON gives an empty token.
std::string fanout_token(mod::RemoteDevices& devices) {
  mod::HttpRequest pair;
  pair.method = "POST";
  pair.target = "/pair";
  pair.headers = {{"Content-Type", "application/json"}};
  pair.body = "{\"code\":\"" + devices.issue_pairing_code() + "\",\"name\":\"bench\"}";
  auto reply = vessarin::json::parse(devices.handle_pair(pair).body);
  return reply ? vessarin::json::string_or(*reply, "token") : std::string();
}

void BM_WatchFanoutToThreePhones(benchmark::State& state) {
  mod::PhoneServerArgs args;
  args.events = std::make_shared<vessarin::remote::EventChannel>();
  args.hub = std::make_shared<mod::PhoneHub>();
  args.workspace = std::make_shared<mod::CurrentWorkspaceSlot>();
  args.label = std::make_shared<mod::ConfiguredPhoneLabel>();
  args.public_url = std::make_shared<mod::PublicUrlSlot>();
  args.devices = std::make_shared<mod::RemoteDevices>(std::nullopt, vessarin::system_clock());
  // The token must come from the same RemoteDevices object the server is given, since that is
  // where the pairing was made.
  const std::string token = fanout_token(*args.devices);
  mod::PhoneServerPorts ports;
  ports.preferred = 0;
  ports.preferred_attempts = 1;
  // From 1 to 0 the fallback range is empty, so the port in use has to be read back from the
  // server's address.
  ports.fallback_first = 1;
  ports.fallback_last = 0;
  mod::PhoneServerHandle server = mod::start_phone_server(args, ports);
  if (!server.address) {
    state.SkipWithError("the phone server did not start");
    return;
  }
  // The port is what follows the last colon: an address ending in ":40123" gives 40123.
  const auto port = static_cast<std::uint16_t>(std::stoi(server.address->substr(server.address->rfind(':') + 1)));

  // The frame is serialised once, outside the timed loop, so the figures cover delivery and not
  // the writing of JSON.
  const std::string text = *vessarin::remote::write_server_frame(
      vessarin::remote::Event{vessarin::agent::ev::Text{"a line of the agent's answer, as a phone receives it"}});
  for (auto _ : state) {
    // One counter per phone, raised by that phone's thread and read by the publisher. The vector
    // gets its full size at once because atomics cannot be moved.
    std::vector<std::atomic<int>> received(kFanoutPhones);
    std::vector<std::thread> phones;
    std::atomic<int> greeted{0};
    for (int p = 0; p < kFanoutPhones; ++p) {
      // p is captured by value because the loop changes it. Everything else is by reference and
      // stays alive until the threads are joined below.
      phones.emplace_back([&, p] {
        asio::io_context ioc;
        websocket::stream<tcp::socket> ws(ioc);
        ws.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
        ws.handshake("127.0.0.1:" + std::to_string(port), "/watch?token=" + token);
        boost::beast::flat_buffer buffer;
        ws.read(buffer);  // the Hello
        ++greeted;
        for (int i = 0; i < kFanoutFrames; ++i) {
          buffer.clear();
          boost::beast::error_code ec;
          ws.read(buffer, ec);
          if (ec) return;
          ++received[p];
        }
      });
    }
    while (greeted.load() < kFanoutPhones || args.events->subscriber_count() < kFanoutPhones) std::this_thread::yield();
    // Every send passes this one string, so publishing does not build the text again.
    const auto shared = std::make_shared<const std::string>(text);
    // Frame i waits until each phone has read more than i - 256 frames. With a phone at 100, frame
    // 355 may go but 356 waits, so at most 256 are outstanding, half of the ring.
    for (int i = 0; i < kFanoutFrames; ++i) {
      // Stay within the ring of the slowest phone.
      for (int p = 0; p < kFanoutPhones; ++p) {
        while (i - received[p].load() >= 256) std::this_thread::yield();
      }
      args.events->send(shared);
    }
    // Joining inside the iteration puts the last deliveries into the measured time, along with the
    // connects and handshakes.
    for (auto& t : phones) t.join();
  }
  // Each iteration counts 10,000 x 3 = 30,000 deliveries.
  state.SetItemsProcessed(state.iterations() * kFanoutFrames * kFanoutPhones);
  server.stop.fire();
}
// Real time is what counts here, as the reading happens on threads other than the benchmark's own.
BENCHMARK(BM_WatchFanoutToThreePhones)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
