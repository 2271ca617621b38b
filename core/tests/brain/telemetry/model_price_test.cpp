// The one price table: model names in their normal form, the pattern rule
// and the lookup the run footer and the usage dashboard share.
#include "brain/telemetry/model_price.hpp"

#include <gtest/gtest.h>

#include "agent/providers/model_rules.hpp"

namespace vessarin::brain::telemetry {
namespace {

TEST(ModelNames, NormalFormKeepsTheMatchingCharacters) {
  struct Case {
    const char* name;
    const char* normal;
  };
  // Letters become lower case, and characters outside the kept set turn into spaces, with runs
  // joined and the ends trimmed. In `Copilot auto -> gpt-5` the `>` and the space after it become
  // one space, while `::,,` leaves nothing at all.
  const Case cases[] = {
      {"Claude-Sonnet-4.5", "claude-sonnet-4.5"},
      {"  OpenAI/GPT-5.5  ", "openai/gpt-5.5"},
      {"qwen3:8b", "qwen3 8b"},
      {"Copilot auto -> gpt-5", "copilot auto - gpt-5"},
      {"model [x]_y", "model [x]_y"},
      {"caf\u00e9\u00e9 \t\n model", "caf model"},  // each other character a space, runs one space
      {"::,,", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(agent::providers::normalize_model_name(c.name), c.normal) << c.name;
}

TEST(ModelPrices, PatternsMatchTheNameOrOneOfItsSegments) {
  // A pattern has to stand at the start of the name or of a segment, where a slash or a space
  // begins a new one. `openai/o3-mini` matches `o3` through its second segment; `gpt-4o3` does
  // not, as a hyphen starts no segment.
  EXPECT_TRUE(model_pattern_matches("anthropic/claude-sonnet-4-5", "claude-sonnet-4"));
  EXPECT_TRUE(model_pattern_matches("openai/o3-mini", "o3"));
  EXPECT_TRUE(model_pattern_matches("copilot auto -> grok-4", "grok"));
  EXPECT_TRUE(model_pattern_matches("o3", "o3"));
  EXPECT_FALSE(model_pattern_matches("gpt-4o3", "o3"));
  EXPECT_FALSE(model_pattern_matches("openai/o", "o3"));
}

TEST(ModelPrices, TheFirstMatchGivesWayOnlyToALongerOrEqualPattern) {
  using P = std::optional<ModelPrice>;
  struct Case {
    const char* model;
    P price;
  };
  // Names arrive here unnormalised. In `xai:grok-build` the colon becomes a space, which lets
  // `grok` start a segment.
  const Case cases[] = {
      {"Claude-Sonnet-4.5", ModelPrice{3, 15}},
      {"gemini-2.5-pro-preview", ModelPrice{1.25, 10}},  // gemini-2.5-pro, longer than gemini
      {"gemini-2.5-flash-lite", ModelPrice{0.3, 2.5}},
      {"gemini-1.5", ModelPrice{1.25, 10}},
      {"claude-opus-4-8", ModelPrice{15, 75}},
      {"openai/gpt-5.5", ModelPrice{1.25, 10}},
      {"anthropic/claude-3-5-haiku-latest", ModelPrice{0.8, 4}},
      {"o4-mini", ModelPrice{2, 8}},
      {"xai:grok-build", ModelPrice{3, 15}},
      {"model unknown", std::nullopt},
      {"qwen3", std::nullopt},
      {"gpt-4o3", std::nullopt},
      {"   ", std::nullopt},
  };
  // An unknown or blank name gives no price at all, which callers can tell apart from a price of
  // zero.
  for (const Case& c : cases) EXPECT_EQ(lookup_model_price(c.model), c.price) << c.model;
}

}  // namespace
}  // namespace vessarin::brain::telemetry
