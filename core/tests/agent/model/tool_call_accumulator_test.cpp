/*
 * Checks how streamed fragments of tool calls are put together into whole calls. Chunks built by
 * delta and chunk_of are merged one after another; the accumulator picks an entry by index, by id
 * or by fallback, appends argument text and keeps the first useful id and name. drain and
 * finalize_tool_calls then hand out the calls in index order. A caller object comes on a separate
 * stream item and has to find its call among those already merged, so in these tests it follows
 * them. The last test repeats the joining with many random pieces.
 */
#include "agent/model/tool_call_accumulator.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace vessarin::agent {
namespace {

// Each part is optional because a provider may send index, id, name and arguments in different
// pieces; nullopt means the field was not in the piece, which is distinct from an empty string.
ToolCallDelta delta(std::optional<std::uint32_t> index, std::optional<std::string> id,
                    std::optional<std::string> name, std::optional<std::string> args) {
  return ToolCallDelta{index, std::move(id), std::move(name), std::move(args)};
}

StreamChunk chunk_of(std::vector<ToolCallDelta> deltas) {
  StreamChunk c;
  c.tool_calls = std::move(deltas);
  return c;
}

TEST(ToolCallAccumulator, JoinsArgumentPiecesOfOneIndex) {
  ToolCallAccumulator acc;
  acc.merge(chunk_of({delta(0, "call_1", "Read", "{\"pa")}));
  // A later piece carries just the index, so the id and name of the first piece must survive while
  // the argument text is appended.
  acc.merge(chunk_of({delta(0, std::nullopt, std::nullopt, "th\":\"a.txt\"}")}));
  auto calls = finalize_tool_calls(acc);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (ToolCall{"call_1", "Read", "{\"path\":\"a.txt\"}", std::nullopt}));
  EXPECT_TRUE(acc.empty());
  // Finalizing empties the accumulator, so a second call yields nothing and no call can be run
  // twice.
  EXPECT_TRUE(finalize_tool_calls(acc).empty());
}

TEST(ToolCallAccumulator, IdsWithoutIndexGetTheNextFreeIndex) {
  ToolCallAccumulator acc;
  accumulate_stream_delta(acc, chunk_of({delta(std::nullopt, "first", "A", "{")}));
  accumulate_stream_delta(acc, chunk_of({delta(std::nullopt, "second", "B", "[")}));
  // The id is already known, so the piece goes back to the first entry even though another call
  // was started in between.
  accumulate_stream_delta(acc, chunk_of({delta(std::nullopt, "first", std::nullopt, "}")}));
  auto calls = finalize_tool_calls(acc);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (ToolCall{"first", "A", "{}", std::nullopt}));
  // The unfinished "[" is handed on as it is; assembly does not check whether arguments are valid
  // JSON.
  EXPECT_EQ(calls[1], (ToolCall{"second", "B", "[", std::nullopt}));
}

TEST(ToolCallAccumulator, NoIndexAndNoIdGoesToIndexZero) {
  ToolCallAccumulator acc;
  acc.merge(chunk_of({delta(std::nullopt, std::nullopt, "Bash", "{\"a\"")}));
  // An empty id is treated like a missing one, so this piece also lands at index 0 and completes
  // {"a":1}.
  acc.merge(chunk_of({delta(std::nullopt, std::string(), std::nullopt, ":1}")}));
  auto calls = acc.drain();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "Bash");
  EXPECT_EQ(calls[0].arguments, "{\"a\":1}");
}

TEST(ToolCallAccumulator, EmptyNameOrIdNeverOverwritesAndEmptyFragmentsStillCount) {
  ToolCallAccumulator acc;
  // An empty argument text is still a fragment: the call exists and is returned with empty
  // arguments. Index 2 without 0 and 1 gives one call and no empty entries before it.
  acc.merge(chunk_of({delta(2, "x", "Grep", "")}));
  acc.merge(chunk_of({delta(2, "", "", std::nullopt)}));
  auto calls = acc.drain();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (ToolCall{"x", "Grep", "", std::nullopt}));
}

TEST(ToolCallAccumulator, UnknownIdsFillGapsBetweenExplicitIndexes) {
  ToolCallAccumulator acc;
  acc.merge(chunk_of({delta(0, "a", "A", ""), delta(2, "c", "C", "")}));
  // Indexes 0 and 2 are taken, so the new id gets 1 and comes out between them, not after the
  // highest index.
  acc.merge(chunk_of({delta(std::nullopt, "b", "B", "")}));
  auto calls = acc.drain();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].id, "b");
  EXPECT_EQ(calls[2].id, "c");
}

// The scoped blocks each use a new accumulator and cover one step of the lookup, from the most
// specific key to the fallback.
TEST(ToolCallAccumulator, CallerAttachesByCallIdThenIdThenOnlyEntry) {
  {
    ToolCallAccumulator acc;
    acc.merge(chunk_of({delta(0, "a", "A", ""), delta(1, "b", "B", "")}));
    StreamChunk item;
    // Both keys match a different call here; call_id wins, so the caller goes to "b" and "a" stays
    // without one.
    item.item = Json::parse(R"({"call_id":"b","id":"a","caller":{"type":"x"}})");
    acc.merge(item);
    auto calls = acc.drain();
    EXPECT_FALSE(calls[0].caller.has_value());
    // The caller is kept as compact JSON text, not as a parsed value.
    EXPECT_EQ(calls[1].caller, std::string(R"({"type":"x"})"));
  }
  {
    ToolCallAccumulator acc;
    acc.merge(chunk_of({delta(0, "a", "A", ""), delta(1, "b", "B", "")}));
    StreamChunk item;
    // With no call_id present, the item's own id is used to find the call.
    item.item = Json::parse(R"({"id":"a","caller":{"k":1}})");
    acc.merge(item);
    EXPECT_EQ(acc.drain()[0].caller, std::string(R"({"k":1})"));
  }
  {
    // No call id: attached when exactly one call is being assembled...
    ToolCallAccumulator acc;
    acc.merge(chunk_of({delta(0, "a", "A", "")}));
    StreamChunk item;
    item.item = Json::parse(R"({"caller":{"k":1}})");
    acc.merge(item);
    EXPECT_TRUE(acc.drain()[0].caller.has_value());
  }
  {
    // ...and dropped when there are two.
    ToolCallAccumulator acc;
    acc.merge(chunk_of({delta(0, "a", "A", ""), delta(1, "b", "B", "")}));
    StreamChunk item;
    item.item = Json::parse(R"({"caller":{"k":1}})");
    acc.merge(item);
    for (const auto& call : acc.drain()) EXPECT_FALSE(call.caller.has_value());
  }
  {
    // A caller that is not an object is ignored.
    ToolCallAccumulator acc;
    acc.merge(chunk_of({delta(0, "a", "A", "")}));
    StreamChunk item;
    item.item = Json::parse(R"({"call_id":"a","caller":"text"})");
    acc.merge(item);
    EXPECT_FALSE(acc.drain()[0].caller.has_value());
  }
}

TEST(ToolCallAccumulator, ManyInterleavedDeltasAssembleExactly) {
  // Eight calls whose argument texts arrive in random pieces, interleaved,
  // with the id and name only on each call's first piece.
  constexpr int kCalls = 8;
  std::vector<std::string> expected(kCalls);
  // The fixed seed makes a run repeatable, so a failure can be reproduced with the same pieces in
  // the same order.
  std::mt19937 rng(42);
  for (int i = 0; i < kCalls; ++i) {
    expected[i] = "{\"call\":" + std::to_string(i) + ",\"text\":\"";
    for (int j = 0; j < 500; ++j) expected[i] += static_cast<char>('a' + (rng() % 26));
    // The two multi-byte characters near the end give the random cuts a chance to fall inside a
    // character.
    expected[i] += "\u00e9\u2192\"}";
  }
  std::vector<std::size_t> sent(kCalls, 0);
  ToolCallAccumulator acc;
  int remaining = kCalls;
  while (remaining > 0) {
    const int i = static_cast<int>(rng() % kCalls);
    // Finished calls are skipped before a piece is made, otherwise an empty one would be sent and
    // remaining counted down again.
    if (sent[i] == expected[i].size()) continue;
    // Pieces are 1 to 7 bytes long and limited to what is left; with more than 500 bytes per text
    // each call needs over 70 of them.
    const std::size_t n = std::min<std::size_t>(1 + rng() % 7, expected[i].size() - sent[i]);
    ToolCallDelta d;
    d.index = static_cast<std::uint32_t>(i);
    // Tested before sent is advanced, so the id and name go out once, with the first piece; later
    // ones rely on the index alone.
    if (sent[i] == 0) {
      d.id = "call_" + std::to_string(i);
      d.name = "Tool" + std::to_string(i);
    }
    // Pieces may split multi-byte characters; the text is joined byte-exact.
    d.arguments = expected[i].substr(sent[i], n);
    sent[i] += n;
    if (sent[i] == expected[i].size()) --remaining;
    acc.merge(chunk_of({d}));
  }
  auto calls = acc.drain();
  // Stops here on a wrong count, since the loop below indexes calls directly.
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(calls[i].id, "call_" + std::to_string(i));
    EXPECT_EQ(calls[i].name, "Tool" + std::to_string(i));
    EXPECT_EQ(calls[i].arguments, expected[i]);
  }
}

}  // namespace
}  // namespace vessarin::agent
