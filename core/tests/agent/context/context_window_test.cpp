// The model window table and the budget texts.
#include <gtest/gtest.h>

#include "agent/context/context_window.hpp"

namespace vessarin::agent::context {
namespace {

// Checks how a model name is turned into a context window and how that window is worded for the
// operator. Names are normalised, then matched against family patterns, where the longest match
// decides: gpt-5.4-mini gives 400000 although gpt-5.4 alone gives 1050000. A one-million marker is
// enough without a known family, as my-model-1m shows.
TEST(ContextWindow, FamiliesLongestPatternAndOneMillionMarkers) {
  struct Case {
    const char* model;
    bool known;
    std::uint64_t tokens;
  };
  const Case cases[] = {
      {"claude-sonnet-4-5[1m]", true, 1000000},
      {"gpt-5.4-mini", true, 400000},
      {"gpt-5.4", true, 1050000},
      {"openai/o4-mini", true, 200000},
      {"llama3", false, 0},
      {"GPT-5.3-Codex", true, 400000},
      {"gpt-5.2", true, 400000},
      {"grok-4.6-fast", true, 500000},
      {"grok-3", true, 256000},
      {"gemini-2.5-flash-lite", true, 1000000},
      {"my-model-1m", true, 1000000},
      {"Claude Opus 4", false, 0},  // "claude opus 4" starts with no pattern
      {"anthropic/claude-opus-4-1", true, 200000},
      {"  o3  ", true, 200000},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const WindowLookup w = context_window_for_model(c.model);
    EXPECT_EQ(w.known, c.known);
    EXPECT_EQ(w.tokens, c.tokens);
  }
  // The fallback supplies a usable size but keeps `known` false, so the budget text can still say
  // that the capacity is unknown.
  EXPECT_EQ(effective_context_window("llama3"), (WindowLookup{false, 128000}));
}

TEST(ContextWindow, NormalisesNames) {
  // The closing bracket and the accented letter next to it become a single space, and outer spaces
  // go.
  EXPECT_EQ(normalise_model_name("  GPT-5.4 (Mini)\u00e9x "), "gpt-5.4 mini x");
  EXPECT_EQ(normalise_model_name("a__b/[c]"), "a__b/[c]");
  EXPECT_TRUE(model_name_matches("openai/gpt-5.4-mini", "gpt-5.4-mini"));
  EXPECT_TRUE(model_name_matches("vendor x o3-pro", "o3"));
  // A pattern may start at the beginning, after a slash or after a space, but not after a hyphen.
  EXPECT_FALSE(model_name_matches("pro-o3", "o3"));
}

TEST(ContextWindow, BudgetTexts) {
  EXPECT_EQ(working_budget_text(400000, true),
            "Vessarin's ~400k-token working budget (based on a model-family context estimate, not a live provider "
            "limit)");
  EXPECT_EQ(working_budget_text(128000, false),
            "Vessarin's conservative ~128k-token fallback working budget (model context capacity unknown)");
  // Sizes are shown in thousands, so 1050000 reads ~1050k.
  EXPECT_EQ(compaction_notice_text(1050000, true, 7),
            "Vessarin compacted context \u2014 elided 7 older message(s) near Vessarin's ~1050k-token working budget "
            "(based on a model-family context estimate, not a live provider limit). This is local context "
            "management, not a provider limit error. Facts already saved in the project brain remain available.");
}

}  // namespace
}  // namespace vessarin::agent::context
