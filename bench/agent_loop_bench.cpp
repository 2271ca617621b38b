// 50k streamed text deltas through the whole turn loop (request, SSE framing,
// parsing, Text events into a sink) against a loopback server. Aim: under
// 20 µs per delta.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "agent/loop/run_entry.hpp"
#include "agent/providers/chat_completions_adapter.hpp"
#include "engine/run_wiring.hpp"
#include "jobs/job_table.hpp"
#include "tools/base/execute_tool.hpp"

namespace {

using namespace vessarin;
using namespace vessarin::agent;

constexpr int kDeltas = 50'000;

// Answers every connection with one fixed response and closes it.
class OneShotServer {
 public:
  // Binds to port 0 so that the kernel picks a free port, which getsockname then reads back. The
  // socket is listening before the thread starts, so a client that connects right after
  // construction waits in the backlog instead of being refused.
  explicit OneShotServer(std::string response) : response_(std::move(response)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  // The thread normally sits in accept; shutting the listening socket down makes that call return
  // an error, which ends serve and lets join finish.
  ~OneShotServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  // Handles one connection at a time. The request is read to its end before the answer is sent.
  void serve() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      // Read the request head and its body (Content-Length).
      std::string in;
      char buf[65536];
      // npos means that the head has not fully arrived; afterwards this is the total request size
      // to wait for.
      std::size_t need = std::string::npos;
      while (true) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
        auto head_end = in.find("\r\n\r\n");
        if (head_end != std::string::npos && need == std::string::npos) {
          auto cl = in.find("Content-Length: ");
          if (cl == std::string::npos) cl = in.find("content-length: ");
          // 16 is the length of the header name with its colon and space; stoul stops at the first
          // character that is no digit. Without the header the body counts as empty.
          std::size_t body_len = cl == std::string::npos ? 0 : std::stoul(in.substr(cl + 16));
          // The 4 covers the blank line: a head ending at 200 with a 50-byte body needs 254 bytes.
          need = head_end + 4 + body_len;
        }
        if (need != std::string::npos && in.size() >= need) break;
      }
      std::size_t sent = 0;
      // send may take only part of this large response, so it goes on from where the last call
      // stopped. MSG_NOSIGNAL turns a client that hung up into an error instead of a fatal
      // SIGPIPE.
      while (sent < response_.size()) {
        ssize_t n = ::send(c, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::close(c);
    }
  }
  std::string response_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Builds the response once, outside the timing. It carries no Content-Length, so the closed
// connection marks the end of the body. The i % 10 keeps every delta the same size.
std::string stream_body() {
  std::string body;
  for (int i = 0; i < kDeltas; ++i) {
    body += "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"tok" + std::to_string(i % 10) + " \"}}]}\n\n";
  }
  body += "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n" + body;
}

void BM_LoopDeltas(benchmark::State& state) {
  OneShotServer server(stream_body());
  std::random_device rd;
  const auto ws = std::filesystem::temp_directory_path() / ("vessarin-loop-bench-" + std::to_string(rd()));
  std::filesystem::create_directories(ws);
  std::size_t texts = 0;
  tools::ToolRegistry registry;
  jobs::JobTable jobs;
  for (auto _ : state) {
    // Built anew for each run because start_agent_run takes the arguments by move.
    loop::AgentRunArgs args;
    args.prompt = "go";
    args.seams = engine::default_run_seams(engine::RunWiring{&registry, &jobs});
    args.ctx = make_attended_run_context();
    args.ctx.workspace_root = ws;
    args.ctx.project_root = ws;
    providers::ChatCompletionsConfig config;
    config.name = "custom";
    config.base_url = "http://127.0.0.1:" + std::to_string(server.port()) + "/v1";
    config.model = "bench";
    args.adapter = std::make_shared<providers::ChatCompletionsAdapter>(config);
    args.sink = EventSink([&texts](AgentEvent e) {
      if (std::holds_alternative<ev::Text>(e)) ++texts;
    });
    RunOutcome outcome = loop::start_agent_run(std::move(args));
    // A turn that ended in another way did not stream the whole body, so its time would mean
    // nothing.
    if (outcome.stop_reason != "EndTurn") state.SkipWithError(outcome.stop_reason.c_str());
  }
  state.SetItemsProcessed(state.iterations() * kDeltas);
  // Summed over all runs: 250000 after five if each delta gives one Text event.
  state.counters["texts"] = static_cast<double>(texts);
  std::error_code ec;
  std::filesystem::remove_all(ws, ec);
}
BENCHMARK(BM_LoopDeltas)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
