// Our framer against a second, independent one: the eventsource-parser npm
// package, run by node on exactly the same byte pieces. Both must yield the
// same events (name and data) for every stream and every way of cutting it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

#include "agent/providers/sse_framer.hpp"
#include "platform/process.hpp"
#include "provider_test_support.hpp"
#include "support/script_server.hpp"
#include "util/encoding.hpp"
#include "support/peers.hpp"
#include "support/test_env.hpp"

namespace vessarin::agent::providers {
namespace {

namespace stdfs = std::filesystem;

std::string npm_dir() { return vessarin::testing::npm_dir().string(); }

using Case = std::vector<std::string>;  // the pieces of one stream

// Runs the node framer on every case at once.
std::vector<std::vector<SseEvent>> node_frames(const std::vector<Case>& cases) {
  Json input = Json::object();
  Json list = Json::array();
  for (const Case& pieces : cases) {
    Json encoded = Json::array();
    for (const std::string& p : pieces) encoded.push_back(encoding::base64_encode(p));
    list.push_back(Json{{"pieces", encoded}});
  }
  input["cases"] = list;
  platform::ProcessSpec spec;
  spec.argv = {"node", test::providers_test_dir() + "/sse_crosscheck.mjs", npm_dir()};
  spec.stdin_payload = input.dump();
  spec.timeout = std::chrono::seconds(120);
  auto run = platform::run_process(spec);
  EXPECT_TRUE(run.ok());
  if (!run.ok()) return {};
  EXPECT_TRUE(run->success()) << run->stderr_text;
  std::vector<std::vector<SseEvent>> out;
  Json parsed = Json::parse(run->stdout_text, nullptr, false);
  if (parsed.is_discarded()) {
    ADD_FAILURE() << "node printed no JSON: " << run->stdout_text.substr(0, 500);
    return {};
  }
  for (const Json& events : parsed["results"]) {
    std::vector<SseEvent> list;
    for (const Json& e : events) list.push_back({e["event"].get<std::string>(), e["data"].get<std::string>(), ""});
    out.push_back(std::move(list));
  }
  return out;
}

std::vector<SseEvent> our_frames(const Case& pieces) {
  auto events = frame_all(pieces);
  EXPECT_TRUE(events.ok());
  std::vector<SseEvent> out;
  if (!events.ok()) return out;
  for (auto& e : *events) out.push_back({std::move(e.event), std::move(e.data), ""});  // ids are compared elsewhere
  return out;
}

std::string quoted(const Case& pieces) {
  Json j = Json::array();
  for (const auto& p : pieces) j.push_back(p);
  return j.dump(-1, ' ', true, Json::error_handler_t::replace);
}

TEST(SseCrossCheck, SameEventsAsEventsourceParser) {
  REQUIRE_PEER("node");
  ASSERT_TRUE(stdfs::exists(npm_dir() + "/eventsource-parser"))
      << "eventsource-parser is missing from " << npm_dir() << "; run scripts/deps";

  std::vector<std::string> streams;
  for (const char* name : {"responses.sse", "anthropic.sse", "chat_completions.sse"}) {
    auto text = test::read_file(test::providers_test_dir() + "/streams/" + name);
    ASSERT_TRUE(text) << name;
    streams.push_back(*text);
  }
  streams.push_back("\xEF\xBB\xBF" "event: caf\xC3\xA9\r\ndata: \xF0\x9F\x8E\x89 one\r\ndata:two\r\r: note\rdata\n\n"
                    "id: 4\nretry: 10\nevent:\ndata:  spaced\n\ndata: last");
  streams.push_back("data: a\r\n\r\ndata: b\r\r\ndata: c\n\r\n");
  streams.push_back(": only comments\n\n:\n\nevent: x\n\n");
  streams.push_back("data: bad \xFF\xFE bytes \xC3\n\ndata: cut \xE2\x82");
  streams.push_back("field-without-colon\ndata:x\nunknown: y\n\n\n\n\ndata:y\r");
  streams.push_back(std::string("data: ") + std::string(200000, 'z') + "\n\n");

  std::vector<Case> cases;
  for (const std::string& stream : streams) {
    cases.push_back({stream});
    std::vector<std::string> bytes;
    for (char c : stream) bytes.emplace_back(1, c);
    if (stream.size() < 5000) cases.push_back(bytes);
    for (std::uint32_t seed = 1; seed <= 15; ++seed) {
      cases.push_back(testing::split_at(stream, testing::random_splits(stream.size(), 3 + seed * 5, seed * 31)));
    }
  }
  auto theirs = node_frames(cases);
  ASSERT_EQ(theirs.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto ours = our_frames(cases[i]);
    ASSERT_EQ(ours.size(), theirs[i].size()) << "case " << i << ": " << quoted(cases[i]).substr(0, 400);
    for (std::size_t k = 0; k < ours.size(); ++k) {
      EXPECT_EQ(ours[k].event, theirs[i][k].event) << "case " << i << " event " << k;
      ASSERT_EQ(ours[k].data, theirs[i][k].data) << "case " << i << " event " << k;
    }
  }
}

}  // namespace
}  // namespace vessarin::agent::providers
