#include "agent/providers/sse_framer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/script_server.hpp"

namespace vessarin::agent::providers {
namespace {

using Events = std::vector<SseEvent>;
using namespace std::string_literals;

Events frame(const std::vector<std::string>& pieces) {
  auto r = frame_all(pieces);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : Events{};
}

SseEvent ev(std::string name, std::string data, std::string id = {}) { return {std::move(name), std::move(data), std::move(id)}; }

TEST(SseFramer, FramingRules) {
  struct Case {
    const char* what;
    std::string stream;
    Events expected;
  } cases[] = {
      {"LF", "data: a\n\ndata: b\n\n", {ev("message", "a"), ev("message", "b")}},
      {"CRLF", "event: x\r\ndata: a\r\n\r\n", {ev("x", "a")}},
      {"lone CR", "data: a\r\rdata: b\r\r", {ev("message", "a"), ev("message", "b")}},
      {"comments", ": keep-alive\n\n:\ndata: a\n: inside\n\n", {ev("message", "a")}},
      {"multi-line data", "data: {\"a\":\ndata:  1}\ndata\n\n", {ev("message", "{\"a\":\n 1}\n")}},
      {"one space removed", "data:no space\ndata:  two\n\n", {ev("message", "no space\n two")}},
      {"empty data dispatches", "data:\n\n", {ev("message", "")}},
      {"no data, no event", "event: x\n\nid: 1\n\ndata: y\n\n", {ev("message", "y", "1")}},
      {"last event without blank line", "data: a\n\ndata: b", {ev("message", "a"), ev("message", "b")}},
      {"last line ends the stream", "data: a\n", {ev("message", "a")}},
      {"id persists, NUL id ignored", "id: 7\ndata: a\n\nid: 8\0x\ndata: b\n\nid\ndata: c\n\n"s,
       {ev("message", "a", "7"), ev("message", "b", "7"), ev("message", "c", "")}},
      {"unknown fields ignored", "foo: bar\nretry: x\ndata: a\n\n", {ev("message", "a")}},
      {"byte-order mark dropped once", "\xEF\xBB\xBF" "data: a\n\n", {ev("message", "a")}},
      {"second mark kept", "\xEF\xBB\xBF\xEF\xBB\xBF" "data: a\n\n", {}},
      {"invalid UTF-8 becomes U+FFFD", "data: a\xFF" "b\xC3\n\n", {ev("message", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD")}},
      {"event name reset after dispatch", "event: x\ndata: 1\n\ndata: 2\n\n", {ev("x", "1"), ev("message", "2")}},
      {"empty stream", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(frame({c.stream}), c.expected) << c.what;
}

TEST(SseFramer, EverySplitOfEveryCaseGivesTheSameEvents) {
  const std::string stream =
      "\xEF\xBB\xBF: hello\r\nevent: caf\xC3\xA9\r\ndata: \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x89\r\n"
      "data: second\r\rdata: x\ndata:\n\nid: 5\r\ndata: last";
  const Events whole = frame({stream});
  ASSERT_EQ(whole.size(), 3u);
  EXPECT_EQ(whole[0], ev("caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x89\nsecond"));
  EXPECT_EQ(whole[1], ev("message", "x\n"));
  EXPECT_EQ(whole[2], ev("message", "last", "5"));
  // Two cuts anywhere, including inside the mark, CRLF pairs and characters.
  for (std::size_t i = 0; i <= stream.size(); ++i) {
    for (std::size_t j = i; j <= stream.size(); ++j) {
      Events got = frame({stream.substr(0, i), stream.substr(i, j - i), stream.substr(j)});
      ASSERT_EQ(got, whole) << "cuts at " << i << ", " << j;
    }
  }
  // One byte at a time.
  std::vector<std::string> bytes;
  for (char c : stream) bytes.emplace_back(1, c);
  EXPECT_EQ(frame(bytes), whole);
}

TEST(SseFramer, RetryField) {
  SseFramer f;
  SseHandler ignore = [](const SseEventView&) { return true; };
  ASSERT_TRUE(f.feed("retry: 1500\n\nretry: 12a\n\n", ignore).ok());
  EXPECT_EQ(f.retry_ms(), 1500u);
  ASSERT_TRUE(f.feed("retry: 99999999999999999999999\n\n", ignore).ok());
  EXPECT_EQ(f.retry_ms(), UINT64_MAX);
}

TEST(SseFramer, HandlerCanStopTheStream) {
  SseFramer f;
  int seen = 0;
  SseHandler stop_after_one = [&](const SseEventView&) {
    ++seen;
    return false;
  };
  ASSERT_TRUE(f.feed("data: 1\n\ndata: 2\n\n", stop_after_one).ok());
  ASSERT_TRUE(f.feed("data: 3\n\n", stop_after_one).ok());
  ASSERT_TRUE(f.finish(stop_after_one).ok());
  EXPECT_EQ(seen, 1);
}

TEST(SseFramer, TenMegabyteDataLineInSmallPieces) {
  std::string payload(10u << 20, 'x');
  payload.replace(5u << 20, 3, "\xE2\x9C\x93");  // a check mark in the middle
  const std::string stream = "data: " + payload + "\n\ndata: after\n\n";
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < stream.size(); at += 16 * 1024 + 7) pieces.push_back(stream.substr(at, 16 * 1024 + 7));
  Events got = frame(pieces);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data.size(), payload.size());
  EXPECT_TRUE(got[0].data == payload);
  EXPECT_EQ(got[1].data, "after");
}

TEST(SseFramer, EventAboveTheLimitIsAClearError) {
  // As one unfinished line, as several data lines, and in one piece.
  const std::string long_line = "data: " + std::string(2000, 'a');
  for (const auto& pieces : std::vector<std::vector<std::string>>{
           {long_line.substr(0, 900), long_line.substr(900)},
           {"data: " + std::string(600, 'a') + "\ndata: " + std::string(600, 'b') + "\n"},
           {long_line + "\n\n"}}) {
    auto r = frame_all(pieces, 1024);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("server-sent event larger than"), std::string::npos);
  }
  // Events below the limit pass; the limit is per event, not per stream.
  std::string many;
  for (int i = 0; i < 100; ++i) many += "data: " + std::string(500, 'z') + "\n\n";
  auto ok = frame_all({many}, 1024);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->size(), 100u);
}

TEST(SseFramer, FinishPreparesForANewStream) {
  SseFramer f;
  Events got;
  SseHandler collect = [&](const SseEventView& e) {
    got.push_back(SseEvent::from(e));
    return true;
  };
  ASSERT_TRUE(f.feed("id: 1\nevent: x\ndata: a", collect).ok());
  ASSERT_TRUE(f.finish(collect).ok());
  ASSERT_TRUE(f.feed("data: b\n\n", collect).ok());
  EXPECT_EQ(got, (Events{ev("x", "a", "1"), ev("message", "b")}));
}

TEST(SseFramer, RandomSplitsOfALongStream) {
  std::string stream;
  for (int i = 0; i < 300; ++i) {
    stream += (i % 3 == 0) ? "event: e" + std::to_string(i) + "\r\n" : std::string();
    stream += "data: {\"n\":" + std::to_string(i) + ",\"t\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}";
    stream += (i % 2 == 0) ? "\n\n" : "\r\n\r\n";
    if (i % 7 == 0) stream += ": ping\n\n";
  }
  const Events whole = frame({stream});
  ASSERT_EQ(whole.size(), 300u);
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    auto pieces = testing::split_at(stream, testing::random_splits(stream.size(), 200, seed));
    ASSERT_EQ(frame(pieces), whole) << "seed " << seed;
  }
}

}  // namespace
}  // namespace vessarin::agent::providers
