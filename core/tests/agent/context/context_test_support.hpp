// Helpers of the context tests: a throw-away workspace, conversation
// builders (including random runs of tool calls) and the assertion that a
// conversation pairs every tool call with its results.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "agent/context/call_groups.hpp"
#include "agent/model/chat_message.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::agent::context::testing {

namespace stdfs = std::filesystem;

using TempDir = ::vessarin::testing::TempDir;

using vessarin::testing::read_text;

inline std::vector<stdfs::path> history_files(const stdfs::path& workspace) {
  std::vector<stdfs::path> out;
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(workspace / ".vessarin/cache/compaction-history", ec)) {
    out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// `n` characters of filler, tagged so that pieces can be found again.
inline std::string filler(std::size_t n, char c = 'x') { return std::string(n, c); }

// Succeeds when every tool call has its results and every result answers a
// call (see call_result_mismatch).
inline ::testing::AssertionResult CallsAndResultsMatch(const Conversation& conversation) {
  if (auto fault = call_result_mismatch(conversation)) return ::testing::AssertionFailure() << *fault;
  return ::testing::AssertionSuccess();
}

// A call/result group: one assistant message with `calls` calls and their
// results of `result_chars` characters each.
inline void add_group(Conversation& c, const std::string& tag, std::size_t calls, std::size_t result_chars,
                      bool with_text = true) {
  std::vector<ToolCall> tc;
  for (std::size_t k = 0; k < calls; ++k) {
    tc.push_back(ToolCall{tag + "-" + std::to_string(k), "Read", R"({"file_path":"src/)" + tag + R"(.rs"})", {}});
  }
  c.push_back(ChatMessage::assistant(with_text ? std::optional<std::string>("looking at " + tag) : std::nullopt, tc));
  for (std::size_t k = 0; k < calls; ++k) {
    c.push_back(ChatMessage::tool(tag + "-" + std::to_string(k), "result " + tag + " " + filler(result_chars)));
  }
}

inline Conversation start_conversation(std::string prompt = "fix the parser") {
  return {ChatMessage::system("You are a coding agent."), ChatMessage::user(std::move(prompt))};
}

// A random, well-paired run: groups with 0 to 4 calls (results of random
// size, sometimes huge), operator steering, final texts and now and then a
// provider item.
inline Conversation random_run(std::mt19937& rng, std::size_t groups) {
  Conversation c = start_conversation();
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<std::size_t> calls(0, 4);
  std::uniform_int_distribution<std::size_t> size(0, 3000);
  for (std::size_t g = 0; g < groups; ++g) {
    const int k = kind(rng);
    const std::string tag = "g" + std::to_string(g);
    if (k == 0) {
      c.push_back(ChatMessage::user("[operator steering, mid-run] also check " + tag + filler(size(rng) / 10)));
    } else if (k == 1) {
      c.push_back(ChatMessage::opaque(nlohmann::ordered_json{{"type", "compaction"}, {"id", tag}}));
    } else {
      add_group(c, tag, calls(rng), k == 9 ? 40000 : size(rng));
    }
  }
  return c;
}

}  // namespace vessarin::agent::context::testing
