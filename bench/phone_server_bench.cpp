// The phone server's round trip over loopback: GET requests to a path no
// route names (the 404 every unknown path gets, through the name check and
// the router) on one kept-alive connection, as requests a second.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "remote/event_channel.hpp"
#include "server/phone_server.hpp"

namespace {

namespace mod = vessarin::remote::mod;

void BM_PhoneNotFoundRoundTrip(benchmark::State& state) {
  mod::PhoneServerArgs args;
  args.events = std::make_shared<vessarin::remote::EventChannel>();
  args.hub = std::make_shared<mod::PhoneHub>();
  args.workspace = std::make_shared<mod::CurrentWorkspaceSlot>();
  args.label = std::make_shared<mod::ConfiguredPhoneLabel>();
  args.public_url = std::make_shared<mod::PublicUrlSlot>();
  mod::PhoneServerPorts ports;
  ports.preferred = 0;
  ports.preferred_attempts = 1;
  ports.fallback_first = 1;
  ports.fallback_last = 0;
  mod::PhoneServerHandle server = mod::start_phone_server(args, ports);
  if (!server.address) {
    state.SkipWithError("the phone server did not start");
    return;
  }
  const int port = std::stoi(server.address->substr(server.address->rfind(':') + 1));

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    state.SkipWithError("no connection");
    ::close(fd);
    server.stop.fire();
    return;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::string request = "GET /nowhere HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  const std::string_view reply_end = "Content-Length: 0\r\n\r\n";
  std::string reply;
  char buf[1024];
  for (auto _ : state) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      state.SkipWithError("send failed");
      break;
    }
    reply.clear();
    while (reply.find(reply_end) == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<std::size_t>(n));
    }
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
  ::close(fd);
  server.stop.fire();
}
BENCHMARK(BM_PhoneNotFoundRoundTrip)->UseRealTime();

}  // namespace
