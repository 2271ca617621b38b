// The built-in MCP server over loopback HTTP: "tools/list" requests one after
// another on one keep-alive connection (aim: p99 under 5 ms), and eight
// clients at once, each on its own connection. Each reports p50 and p99 of
// single requests in microseconds.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mcp_server/http_endpoint.hpp"
#include "mcp_server/mcp_server.hpp"

namespace {

using namespace vessarin;

// Measures whole HTTP round trips to the built-in MCP server, from sending a request to having its
// full reply. BenchServer starts the server inside this process and finds out its port; Client
// speaks just enough HTTP over a raw socket to keep one connection open. Both sides use this
// token, the server to check requests and the client in its Authorization header. Samples are
// taken around single calls and reduced to percentiles after the timed loop.
const std::string kToken = "bench-token-0123456789abcdefghijklmnopqrstuv";

// The request handler captures this, so the object must stay where it was built. Members are
// destroyed in reverse order, so the server goes before the services and registry its handler
// uses.
struct BenchServer {
  tools::ToolRegistry registry;
  mcp_server::McpServerServices services{registry, {}};
  std::unique_ptr<mcp_server::BuiltinMcpServer> server;
  int port = 0;
  BenchServer() {
    mcp_server::McpEndpointOptions options;
    // Port 0 leaves the choice to the system, so runs side by side do not compete for a fixed
    // port. The real one is read from the server's URL below.
    options.first_port = options.last_port = 0;
    server = std::make_unique<mcp_server::BuiltinMcpServer>(
        [this](const std::optional<std::filesystem::path>& ws, const Json& body) {
          return mcp_server::handle_mcp_request(services, ws, body);
        },
        std::make_shared<mcp_server::McpServerWorkspace>(), kToken, options);
    if (!server->url()) std::abort();
    const std::string& url = *server->url();
    // Cuts off the 17 characters before the port; stoi then stops at the first character that is
    // not a digit.
    port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
  }
};

// Sends one request and reads its reply before the next, so a connection belongs to one thread at
// a time.
class Client {
 public:
  explicit Client(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  }
  ~Client() { ::close(fd_); }
  // One tools/list, its whole reply read.
  void tools_list() {
    static constexpr std::string_view kBody = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(kBody.size()) + "\r\n\r\n" + std::string(kBody);
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE. A partial
    // send counts as a failure too.
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) std::abort();
    for (;;) {
      const std::size_t end = buf_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const std::size_t at = buf_.find("Content-Length: ");
        // The header name with its colon and space is 16 characters long, and stoul stops at the
        // line end after the number.
        const std::size_t length = std::stoul(buf_.substr(at + 16));
        // The reply may arrive in pieces, so reading goes on until the body is complete. With the
        // blank line at 120 and a body of 300 bytes, 424 bytes are needed.
        if (buf_.size() >= end + 4 + length) {
          buf_.erase(0, end + 4 + length);
          return;
        }
      }
      char chunk[65536];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      // Zero means the server closed the connection and a negative value an error; either way the
      // reply can no longer be completed.
      if (n <= 0) std::abort();
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buf_;
};

void report_micros(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  // With 1000 sorted samples this picks index 990, and the median above index 500.
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_McpHttpToolsListKeepAlive(benchmark::State& state) {
  BenchServer server;
  Client client(server.port);
  std::vector<double> micros;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    client.tools_list();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  report_micros(state, micros);
}
BENCHMARK(BM_McpHttpToolsListKeepAlive)->Iterations(1000);

void BM_McpHttpEightClients(benchmark::State& state) {
  BenchServer server;
  std::vector<double> micros;
  std::mutex mu;
  for (auto _ : state) {
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
      clients.emplace_back([&] {
        Client client(server.port);
        // Each thread gathers its own samples and takes the lock once at the end, so waiting for
        // the mutex never falls inside a measured request. Connecting is outside the samples as
        // well.
        std::vector<double> own;
        for (int i = 0; i < 25; ++i) {
          const auto t0 = std::chrono::steady_clock::now();
          client.tools_list();
          own.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        std::lock_guard lock(mu);
        micros.insert(micros.end(), own.begin(), own.end());
      });
    }
    // The threads refer to the server, the mutex and the shared samples, so they must end before
    // the iteration does.
    for (auto& t : clients) t.join();
  }
  report_micros(state, micros);
}
// Five rounds of 8 clients with 25 requests give 1000 samples. Real time is used because the main
// thread mostly waits in join.
BENCHMARK(BM_McpHttpEightClients)->Iterations(5)->UseRealTime();

}  // namespace
