#include "agent/providers/http_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <thread>

#include "support/script_server.hpp"
#include "support/stepped_clock.hpp"
#include "support/wait.hpp"

namespace vessarin::agent::providers {
namespace {

using namespace std::chrono_literals;

class Recorder final : public HttpStreamHandler {
 public:
  bool on_head(const HttpResponseHead& h) override {
    head = h;
    if (on_head_seen) on_head_seen();
    return !stop_at_head;
  }
  bool on_data(std::string_view bytes) override {
    body.append(bytes);
    ++pieces;
    if (on_piece) on_piece();
    return true;
  }
  bool on_tick() override {
    ++ticks;
    return ticks < stop_after_ticks;
  }
  std::optional<HttpResponseHead> head;
  std::string body;
  int pieces = 0;
  int ticks = 0;
  int stop_after_ticks = 1'000'000;
  bool stop_at_head = false;
  std::function<void()> on_head_seen;
  std::function<void()> on_piece;
};

TEST(HttpStream, PostsBodyAndHeadersAndStreamsTheReply) {
  testing::ScriptServer server;
  testing::ScriptedResponse reply = testing::sse_response("data: one\n\ndata: two\n\n", {5, 11});
  reply.piece_delay = 20ms;
  reply.headers.emplace_back("retry-after-ms", "1500");
  server.add(reply);
  HttpStreamRequest request;
  request.url = server.base_url() + "/v1/chat/completions";
  request.headers = {{"Authorization", "Bearer k"}, {"X-Empty", ""}};
  request.body = R"({"model":"m"})";
  request.tick_interval_ms = 5;
  Recorder recorder;
  auto result = perform_http_stream(request, recorder);
  EXPECT_EQ(result.end, HttpStreamEnd::Complete) << result.error;
  ASSERT_TRUE(result.head);
  EXPECT_EQ(result.head->status, 200);
  EXPECT_EQ(result.head->header("Retry-After-Ms"), "1500");
  EXPECT_EQ(result.head->header("content-type"), "text/event-stream");
  EXPECT_EQ(recorder.body, "data: one\n\ndata: two\n\n");
  EXPECT_GE(recorder.pieces, 2);
  EXPECT_GT(recorder.ticks, 0);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].body, R"({"model":"m"})");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer k");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("expect"), "");
  bool has_empty = false;
  for (const auto& [n, v] : requests[0].headers) has_empty |= (n == "X-Empty" && v.empty());
  EXPECT_TRUE(has_empty);
}

TEST(HttpStream, HeaderDeadlineReadsTheClock) {
  testing::ScriptServer server;
  testing::ScriptedResponse slow = testing::sse_response("data: late\n\n");
  slow.delay_before_headers = testing::kHold;
  server.add(slow);
  // Ten seconds a reading: the 90-second limit passes after a few polls.
  testing::SteppedClock clock(10'000);
  HttpStreamRequest request;
  request.url = server.base_url() + "/";
  request.header_timeout_ms = 90'000;
  request.clock = &clock;
  Recorder recorder;
  auto result = perform_http_stream(request, recorder);
  EXPECT_EQ(result.end, HttpStreamEnd::HeaderTimeout);
  EXPECT_FALSE(result.head);
  EXPECT_GE(result.elapsed_ms, 90'000);
  EXPECT_NE(result.error.find("timed out"), std::string::npos);
}

TEST(HttpStream, StallDeadlineAfterTheHeaders) {
  testing::ScriptServer server;
  testing::ScriptedResponse stalls = testing::sse_response("data: a\n\ndata: b\n\n", {9});
  stalls.piece_delay = testing::kHold;
  server.add(stalls);
  // Time stands still until the head arrives, so the first-header limit
  // cannot fire on a slow start; from then on each reading is ten seconds.
  testing::SteppedClock clock(0);
  HttpStreamRequest request;
  request.url = server.base_url() + "/";
  request.header_timeout_ms = 90'000;
  request.stall_timeout_ms = 120'000;
  request.clock = &clock;
  Recorder recorder;
  recorder.on_head_seen = [&] { clock.set_step(10'000); };
  auto result = perform_http_stream(request, recorder);
  EXPECT_EQ(result.end, HttpStreamEnd::Stalled);
  ASSERT_TRUE(result.head);
  EXPECT_EQ(recorder.body, "data: a\n\n");
  EXPECT_EQ(result.error, "no data from the server for 120s");
}

TEST(HttpStream, CancelStopsASilentTransferAtOnce) {
  testing::ScriptServer server;
  testing::ScriptedResponse silent = testing::sse_response("data: a\n\ndata: b\n\n", {9});
  silent.piece_delay = testing::kHold;  // only the cancel can end the transfer
  server.add(silent);
  CancelFlag cancel;
  HttpStreamRequest request;
  request.url = server.base_url() + "/";
  request.cancel = &cancel;
  request.tick_interval_ms = 1'000'000;  // no ticks: only the flag may end the wait
  Recorder recorder;
  testing::Signal first_piece;
  recorder.on_piece = [&] { first_piece.set(); };
  std::jthread canceller([&] {
    if (first_piece.wait()) cancel.cancel();
  });
  auto result = perform_http_stream(request, recorder);
  EXPECT_EQ(result.end, HttpStreamEnd::Cancelled);
  EXPECT_EQ(recorder.body, "data: a\n\n");
}

TEST(HttpStream, CallbacksCanStop) {
  testing::ScriptServer server;
  testing::ScriptedResponse slow = testing::sse_response("data: a\n\n");
  slow.delay_before_headers = testing::kHold;
  server.add(slow);
  HttpStreamRequest request;
  request.url = server.base_url() + "/";
  request.tick_interval_ms = 10;
  Recorder ticks;
  ticks.stop_after_ticks = 3;
  auto result = perform_http_stream(request, ticks);
  EXPECT_EQ(result.end, HttpStreamEnd::Stopped);
  EXPECT_EQ(ticks.ticks, 3);

  testing::ScriptServer server2;
  server2.add(testing::json_response(500, R"({"error":"x"})"));
  request.url = server2.base_url() + "/";
  Recorder at_head;
  at_head.stop_at_head = true;
  auto stopped = perform_http_stream(request, at_head);
  EXPECT_EQ(stopped.end, HttpStreamEnd::Stopped);
  ASSERT_TRUE(stopped.head);
  EXPECT_EQ(stopped.head->status, 500);
}

TEST(HttpStream, TransportErrorsAreWordedForTheRetryRules) {
  std::string url;
  {
    testing::ScriptServer gone;
    url = gone.base_url() + "/";
  }  // nothing listens there any more
  HttpStreamRequest request;
  request.url = url;
  Recorder recorder;
  auto refused = perform_http_stream(request, recorder);
  EXPECT_EQ(refused.end, HttpStreamEnd::TransportError);
  EXPECT_TRUE(refused.error.starts_with("error sending request for url (" + url + "): ")) << refused.error;
  EXPECT_NE(refused.error.find("onnection refused"), std::string::npos) << refused.error;

  testing::ScriptServer server;
  testing::ScriptedResponse cut = testing::sse_response("data: a\n\ndata: b", {9});
  cut.close_after = true;
  server.add(cut);
  request.url = server.base_url() + "/";
  Recorder partial;
  auto broken = perform_http_stream(request, partial);
  EXPECT_EQ(broken.end, HttpStreamEnd::TransportError);
  EXPECT_TRUE(broken.error.starts_with("error decoding response body: ")) << broken.error;
  EXPECT_EQ(partial.body, "data: a\n\ndata: b");

  request.url = "ftp://127.0.0.1/";
  auto wrong_scheme = perform_http_stream(request, recorder);
  EXPECT_EQ(wrong_scheme.end, HttpStreamEnd::TransportError);
}

TEST(HttpStream, BodyLimit) {
  testing::ScriptServer server;
  server.add(testing::json_response(200, std::string(5000, 'x')));
  HttpStreamRequest request;
  request.method = "GET";
  request.url = server.base_url() + "/";
  request.max_body_bytes = 1000;
  Recorder recorder;
  auto result = perform_http_stream(request, recorder);
  EXPECT_EQ(result.end, HttpStreamEnd::TooLarge);
  EXPECT_EQ(server.requests().at(0).method, "GET");
}

class EventCollector final : public SseStreamHandler {
 public:
  bool on_event(const SseEventView& e) override {
    events.push_back(SseEvent::from(e));
    return true;
  }
  std::vector<SseEvent> events;
};

TEST(SseStream, ErrorStatusBodyIsCollectedNotFramed) {
  testing::ScriptServer server;
  server.add(testing::json_response(400, R"({"error":{"message":"maximum context length exceeded"}})"));
  HttpStreamRequest request;
  request.url = server.base_url() + "/";
  EventCollector collector;
  auto result = perform_sse_stream(request, collector);
  EXPECT_EQ(result.http.end, HttpStreamEnd::Complete);
  EXPECT_EQ(result.http.head->status, 400);
  EXPECT_TRUE(collector.events.empty());
  EXPECT_EQ(result.error_body, R"({"error":{"message":"maximum context length exceeded"}})");
}

TEST(SseStream, LastEventWithoutBlankLineAndOversizedEvents) {
  testing::ScriptServer server;
  testing::ScriptedResponse first = testing::sse_response("data: 1\n\ndata: 2", {3});
  first.times = 1;
  server.add(first);
  server.add(testing::sse_response("data: " + std::string(4096, 'x') + "\n\n", {100, 2000}));
  HttpStreamRequest request;
  request.url = server.base_url() + "/";
  EventCollector collector;
  auto result = perform_sse_stream(request, collector);
  EXPECT_EQ(result.http.end, HttpStreamEnd::Complete);
  ASSERT_EQ(collector.events.size(), 2u);
  EXPECT_EQ(collector.events[1].data, "2");

  EventCollector small;
  auto too_big = perform_sse_stream(request, small, 1024);
  ASSERT_TRUE(too_big.framing);
  EXPECT_NE(too_big.framing->find("larger than"), std::string::npos);
  EXPECT_TRUE(small.events.empty());
}

}  // namespace
}  // namespace vessarin::agent::providers
