// The per-request context breakdown.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/context/context_breakdown.hpp"

namespace vessarin::agent::context {
namespace {

// Checks how a request's messages and schema tokens are split into labelled sections with token
// estimates. This helper reduces a breakdown to label and token pairs, so one comparison covers
// which sections exist, their order and their sizes. Text counts as a quarter of its characters,
// rounded down, which is why most inputs are multiples of four. Detail texts and totals are
// checked separately where they matter.
std::vector<std::pair<std::string, std::uint32_t>> shape(const ContextBreakdown& b) {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  for (const ContextSection& s : b.sections) out.emplace_back(s.label, s.tokens);
  return out;
}

using Shape = std::vector<std::pair<std::string, std::uint32_t>>;

TEST(ContextBreakdown, EmptyAndSchemasOnly) {
  EXPECT_EQ(build_context_breakdown({}, 0), ContextBreakdown{});
  const ContextBreakdown only = build_context_breakdown({}, 900);
  EXPECT_EQ(shape(only), (Shape{{"Tool schemas", 900}}));
  EXPECT_EQ(only.sections[0].detail, "Built-in and MCP tool definitions sent with the request.");
  EXPECT_EQ(only.total_tokens, 900u);
}

TEST(ContextBreakdown, SystemMessageParts) {
  // Three characters round down to 0 tokens, yet the system section stays. Tool results that come
  // to zero are left out instead, as the end of the next test shows.
  EXPECT_EQ(shape(build_context_breakdown({ChatMessage::system("abc")}, 0)), (Shape{{"System instructions", 0}}));

  const std::string head(400, 's');
  // The heading with its two line breaks is 30 characters and belongs to the guide's own section,
  // hence the 370 of filler.
  const std::string guide = "\n\n## Project guide (AGENTS.md)" + std::string(370, 'g');  // 400 characters
  const std::string brief = "\n\n# Substrate brief for: x" + std::string(174, 'b');        // 200 characters
  ASSERT_EQ(guide.size(), 400u);
  ASSERT_EQ(brief.size(), 200u);

  EXPECT_EQ(shape(build_context_breakdown({ChatMessage::system(head + guide + brief)}, 0)),
            (Shape{{"System instructions", 100}, {"Project guides", 100}, {"Substrate brief", 50}}));
  // The brief before the guides: each part still counted once.
  EXPECT_EQ(shape(build_context_breakdown({ChatMessage::system(head + brief + guide)}, 0)),
            (Shape{{"System instructions", 100}, {"Project guides", 100}, {"Substrate brief", 50}}));
  EXPECT_EQ(shape(build_context_breakdown({ChatMessage::system(guide)}, 0)), (Shape{{"Project guides", 100}}));
  EXPECT_EQ(shape(build_context_breakdown({ChatMessage::system(head)}, 0)), (Shape{{"System instructions", 100}}));
  // Two system messages give their sections twice, in message order.
  EXPECT_EQ(shape(build_context_breakdown({ChatMessage::system(head), ChatMessage::system(brief)}, 0)),
            (Shape{{"System instructions", 100}, {"Substrate brief", 50}}));
}

TEST(ContextBreakdown, MessagesBySection) {
  const std::string attached = std::string(kAttachedFilesMarker) + std::string(46, 'a');  // 100 characters
  // The second message resembles the marker text but does not match it, so it stays with the
  // system instructions. The last user message is the current prompt (20 / 4 = 5) and the earlier
  // one a prior turn (40 / 4 = 10).
  const Conversation c = {
      ChatMessage::system(attached),
      ChatMessage::system("the operator explicitly attached these workspace files" + std::string(46, 'a')),
      ChatMessage::user(std::string(40, 'u')),
      ChatMessage::assistant(std::string(8, 't'), {ToolCall{"id-not-counted-at-all", "Read", std::string(12, 'r'), {}}}),
      ChatMessage::tool("call-id-never-counted", std::string(10, 'x')),
      ChatMessage::tool("b", "abc"),
      ChatMessage::opaque(nlohmann::ordered_json{{"type", "compaction"}}),  // {"type":"compaction"}: 21 characters
      ChatMessage::user(std::string(20, 'n')),
  };
  const ContextBreakdown b = build_context_breakdown(c, 5);
  // Assistant history adds text 8 / 4, tool name 4 / 4, arguments 12 / 4 and the opaque item 21 /
  // 4, rounded down to 5. Each piece is rounded before adding: results of 10 and 3 characters give
  // 2 + 0, where 13 together would give 3. Call ids add nothing.
  EXPECT_EQ(shape(b), (Shape{{"System instructions", 25},
                             {"Attached files", 25},
                             {"Current prompt", 5},
                             {"Prior user turns", 10},
                             {"Assistant history", 2 + 1 + 3 + 5},
                             {"Tool results", 2},
                             {"Tool schemas", 5}}));
  EXPECT_EQ(b.total_tokens, 25u + 25 + 5 + 10 + 11 + 2 + 5);

  // Ten results of three characters add nothing, and a zero section is left out.
  Conversation tiny;
  for (int i = 0; i < 10; ++i) tiny.push_back(ChatMessage::tool("i", "abc"));
  EXPECT_TRUE(build_context_breakdown(tiny, 0).sections.empty());
}

TEST(ContextBreakdown, SectionTokensAreClamped) {
  // The low 32 bits of 2^40 are all zero, so a plain narrowing would report 0 tokens for a huge
  // section instead of the maximum.
  const ContextSection s = context_section("L", 1ull << 40, "D");
  EXPECT_EQ(s.tokens, 4294967295u);
  EXPECT_EQ(s.label, "L");
  EXPECT_EQ(s.detail, "D");
}

}  // namespace
}  // namespace vessarin::agent::context
