// Helpers shared by the provider tests: reading files of the source tree,
// running a whole stream through an adapter, and a readable form of chunks.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agent/model/provider_adapter.hpp"
#include "agent/providers/sse_framer.hpp"
#include "support/test_env.hpp"

namespace vessarin::agent::providers::test {

inline std::string source_dir() { return vessarin::testing::source_dir().string(); }

inline std::string providers_test_dir() { return source_dir() + "/core/tests/agent/providers"; }

inline std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The chunks a stream yields: events in order until the end marker.
inline std::vector<StreamChunk> chunks_of(const ProviderAdapter& adapter, const std::vector<SseEvent>& events) {
  std::vector<StreamChunk> out;
  for (const SseEvent& e : events) {
    if (adapter.is_done(e.data)) break;
    if (auto chunk = adapter.parse_event(e.event, e.data)) out.push_back(std::move(*chunk));
  }
  return out;
}

// One line of JSON per chunk, for failure messages that can be read.
inline std::string describe(const StreamChunk& c) {
  Json j = Json::object();
  if (c.text) j["text"] = *c.text;
  if (c.reasoning) j["reasoning"] = *c.reasoning;
  if (!c.tool_calls.empty()) {
    Json calls = Json::array();
    for (const auto& d : c.tool_calls) {
      Json p = Json::object();
      if (d.index) p["index"] = *d.index;
      if (d.id) p["id"] = *d.id;
      if (d.name) p["name"] = *d.name;
      if (d.arguments) p["arguments"] = *d.arguments;
      calls.push_back(p);
    }
    j["tool_calls"] = calls;
  }
  if (c.finish_reason) j["finish_reason"] = *c.finish_reason;
  if (c.item) j["item"] = *c.item;
  if (c.usage) j["usage"] = token_usage_to_json(*c.usage);
  return j.dump();
}

inline std::string describe(const std::vector<StreamChunk>& chunks) {
  std::string out;
  for (const auto& c : chunks) out += describe(c) + "\n";
  return out;
}

}  // namespace vessarin::agent::providers::test
