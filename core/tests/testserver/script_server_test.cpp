/*
 * Pins down the helpers the server tests are scripted with: cutting a text into pieces at byte
 * offsets, choosing such offsets from a seed, building event-stream and JSON responses, and
 * reading a recorded request. The offsets that random_splits returns are meant to go straight into
 * split_at, and sse_response cuts its body by the same kind of list, so the splitting rules
 * checked first also carry the later tests. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/script_server.hpp"

namespace vessarin::testing {
namespace {

struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::size_t> points;
  std::vector<std::string> expected;
};

// Points are sorted, deduplicated and limited to offsets strictly inside the text, so no empty
// piece appears: {0, 6, 99, 3} on six bytes leaves only 3 and gives "abc" and "def". An empty text
// gives no pieces at all, not one empty piece.
TEST(SplitAt, CutsAtTheGivenOffsets) {
  const std::vector<SplitCase> cases = {
      {"no points", "abcdef", {}, {"abcdef"}},
      {"sorted", "abcdef", {2, 4}, {"ab", "cd", "ef"}},
      {"unsorted and duplicated", "abcdef", {4, 2, 4}, {"ab", "cd", "ef"}},
      {"edges and out of range ignored", "abcdef", {0, 6, 99, 3}, {"abc", "def"}},
      {"every byte", "abc", {1, 2}, {"a", "b", "c"}},
      {"empty text", "", {0, 1}, {}},
      // Byte offsets, not characters: a split may fall inside a UTF-8
      // sequence, which is exactly what stream parsers must survive.
      {"inside a character", "\xC3\xA9x", {1}, {"\xC3", "\xA9x"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(split_at(c.text, c.points), c.expected) << c.name;
  }
}

// Offsets 0 and 1000 would cut nothing off, so the valid range is 1 to 999, and strict growth
// rules out duplicates.
TEST(RandomSplits, DistinctSortedInsideTheText) {
  const auto points = random_splits(1000, 50, 7);
  ASSERT_EQ(points.size(), 50u);
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_GE(points[i], 1u);
    EXPECT_LT(points[i], 1000u);
    if (i > 0) {
      EXPECT_LT(points[i - 1], points[i]);
    }
  }
}

TEST(RandomSplits, SameSeedSameSplitsOtherSeedOtherSplits) {
  EXPECT_EQ(random_splits(500, 20, 42), random_splits(500, 20, 42));
  EXPECT_NE(random_splits(500, 20, 42), random_splits(500, 20, 43));
}

// A text of n bytes has n - 1 inner offsets: 4 bytes give 1, 2 and 3 although 10 were asked for,
// and 1 or 0 bytes give none. The zero case also guards against n - 1 wrapping round.
TEST(RandomSplits, AskingForMoreThanExistGivesEveryOffset) {
  EXPECT_EQ(random_splits(4, 10, 1), (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_TRUE(random_splits(1, 3, 1).empty());
  EXPECT_TRUE(random_splits(0, 3, 1).empty());
}

TEST(RandomSplits, PiecesJoinBackToTheText) {
  const std::string text = "data: {\"a\":1}\n\ndata: {\"b\":2}\n\n";
  std::string joined;
  for (const auto& piece : split_at(text, random_splits(text.size(), 9, 3))) joined += piece;
  EXPECT_EQ(joined, text);
}

TEST(ResponseHelpers, SseResponseIsAnEventStream) {
  const auto response = sse_response("data: x\n\n", {3});
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.chunked);
  // Offset 3 cuts after "dat", in the middle of the field name.
  EXPECT_EQ(response.pieces, (std::vector<std::string>{"dat", "a: x\n\n"}));
  // Compared as an ordered list, so a change of header order fails too.
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  EXPECT_EQ(response.headers, headers);
}

TEST(ResponseHelpers, JsonResponseHasALength) {
  const auto response = json_response(429, "{\"error\":1}");
  EXPECT_EQ(response.status, 429);
  EXPECT_FALSE(response.chunked);
  EXPECT_FALSE(response.close_delimited);
  EXPECT_EQ(response.pieces, (std::vector<std::string>{"{\"error\":1}"}));
  // Fatal on purpose, since the next check indexes the first header.
  ASSERT_EQ(response.headers.size(), 1u);
  EXPECT_EQ(response.headers[0].second, "application/json");
}

TEST(RecordedRequestTest, HeaderLookupIgnoresCaseAndPathDropsTheQuery) {
  RecordedRequest request;
  request.target = "/v1/messages?beta=true&x=1";
  request.headers = {{"X-Api-Key", "k"}, {"content-type", "application/json"}};
  EXPECT_EQ(request.header("x-api-key"), "k");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  // A missing header reads as empty text, so a caller cannot tell it from a header sent with an
  // empty value.
  EXPECT_EQ(request.header("Missing"), "");
  EXPECT_EQ(request.path(), "/v1/messages");
}

}  // namespace
}  // namespace vessarin::testing
