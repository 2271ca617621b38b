#include "agent/providers/model_rules.hpp"

#include <gtest/gtest.h>

namespace vessarin::agent::providers {
namespace {

using E = ReasoningEffort;

TEST(GrokModelIds, FilteredAndInByteOrder) {
  EXPECT_EQ(grok_model_ids(),
            (ModelList{"grok-4", "grok-4.20-0309", "grok-4.20-0309-non-reasoning", "grok-4.20-0309-reasoning",
                       "grok-4.3", "grok-4.5", "grok-4.6", "grok-build", "grok-build-0.1", "grok-composer-2.5-fast"}));
}

TEST(ChatModelFilter, KeepsChatCapableXaiIdsTrimmedInTheirOwnCase) {
  EXPECT_EQ(filter_chat_model_ids({"grok-imagine-1", "grok-4", "  Grok-4  ", "grok-4", "xai-chat", "gpt-4o",
                                   "grok-2-image", "grok-voice", "grok-embed-small", "grok-4-multi-agent",
                                   "grok-realtime", "grok-tts", "grok-stt", "grok-speech", "grok-audio",
                                   "grok-video", "grok-moderation", ""}),
            (ModelList{"Grok-4", "grok-4", "xai-chat"}));
  EXPECT_TRUE(is_chat_model_id("XAI-Latest"));
  EXPECT_FALSE(is_chat_model_id("my-grok"));
}

TEST(GrokReasoning, Table) {
  struct Case {
    const char* id;
    bool reasoning;
  } cases[] = {{"grok-4.5", true},
               {"grok-4.6-fast", true},
               {"  GROK-4.6 ", true},
               {"grok-4.20-0309-reasoning", false},
               {"grok-build", false},
               {"grok-4.5-composer", false},
               {"grok-4.6-non-reasoning", false},
               {"grok-4", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(grok_model_is_reasoning(c.id), c.reasoning) << c.id;
}

TEST(Gpt5MinorVersion, DigitsAfterTheFirstMarker) {
  EXPECT_EQ(gpt5_minor_version("gpt-5.2"), 2u);
  EXPECT_EQ(gpt5_minor_version("openai/GPT-5.12-mini"), 12u);
  EXPECT_EQ(gpt5_minor_version("gpt-5"), std::nullopt);
  EXPECT_EQ(gpt5_minor_version("gpt-5.x"), std::nullopt);
  EXPECT_EQ(gpt5_minor_version("gpt-5.4294967295"), 4294967295u);
  EXPECT_EQ(gpt5_minor_version("gpt-5.4294967296"), std::nullopt);  // does not fit in 32 bits
  EXPECT_EQ(gpt5_minor_version("gpt-5.99999999999999999999"), std::nullopt);
}

TEST(ModelSupportsEffort, Table) {
  struct Case {
    const char* id;
    E effort;
    bool yes;
  } cases[] = {
      {"gpt-5", E::Minimal, true},      {"gpt-5", E::None, false},        {"gpt-5.1", E::None, true},
      {"gpt-5.1", E::Minimal, false},   {"gpt-5.1", E::XHigh, false},     {"gpt-5.2", E::None, true},
      {"gpt-5.2", E::XHigh, true},      {"openai/gpt-5.2", E::XHigh, true}, {"gpt-5", E::XHigh, false},
      {"o3-mini", E::High, true},       {"o3-mini", E::None, false},      {"o1", E::Low, true},
      {"grok-4.5", E::Medium, true},    {"grok-4", E::Medium, false},     {"llama3", E::Low, false},
      {"llama3", E::Auto, true},        {"", E::Auto, true},              {"", E::Low, false},
      {"gpt-5.6", E::Ultra, false},     {"grok-4.5", E::Ultra, false},    {"o4-mini", E::Minimal, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model_supports_effort(c.id, c.effort), c.yes) << c.id << " " << reasoning_effort_name(c.effort);
  }
}

TEST(ModelSupportsMaxEffort, LastSegmentDecides) {
  EXPECT_TRUE(model_supports_max_effort("gpt-5.6"));
  EXPECT_TRUE(model_supports_max_effort("openai/gpt-5.6-mini"));
  EXPECT_TRUE(model_supports_max_effort("provider:gpt-5.6-terra"));
  EXPECT_TRUE(model_supports_max_effort("gpt-6-astra-preview"));
  EXPECT_FALSE(model_supports_max_effort("gpt-5.5"));
  EXPECT_FALSE(model_supports_max_effort("my-gpt-5.6"));
  EXPECT_FALSE(model_supports_max_effort(""));
}

TEST(GrokModelForImages, SwapsModelsThatCannotReadImages) {
  EXPECT_EQ(grok_model_for_images("grok-3", false), (ImageModelChoice{"grok-3", false}));
  EXPECT_EQ(grok_model_for_images("grok-composer-2.5-fast", true), (ImageModelChoice{"grok-build", true}));
  EXPECT_EQ(grok_model_for_images("x-composer_2", true), (ImageModelChoice{"grok-build", true}));
  EXPECT_EQ(grok_model_for_images("grok-3", true), (ImageModelChoice{"grok-build", true}));
  EXPECT_EQ(grok_model_for_images("grok-4.20-0309", true), (ImageModelChoice{"grok-4.20-0309", false}));
  EXPECT_EQ(grok_model_for_images("grok-2-vision-1212", true), (ImageModelChoice{"grok-2-vision-1212", false}));
  EXPECT_EQ(grok_model_for_images("grok-build", true), (ImageModelChoice{"grok-build", false}));
  EXPECT_EQ(grok_model_for_images("grok-build-0.1", true), (ImageModelChoice{"grok-build-0.1", false}));
  EXPECT_EQ(grok_model_for_images("", true), (ImageModelChoice{"grok-build", true}));
}

TEST(CodexUnsupported, SegmentTrimmedAndLowerCased) {
  EXPECT_TRUE(is_codex_unsupported_model("codex:GPT-5.4"));
  EXPECT_TRUE(is_codex_unsupported_model(" openai/ gpt-5.3-codex "));
  EXPECT_TRUE(is_codex_unsupported_model("gpt-5.4-mini"));
  EXPECT_FALSE(is_codex_unsupported_model("gpt-5.4-pro"));
  EXPECT_FALSE(is_codex_unsupported_model("gpt-5.6-terra"));
  EXPECT_EQ(codex_unsupported_notice("gpt-5.5"), "Codex ChatGPT does not support gpt-5.5; using gpt-5.6-terra instead.");
}

}  // namespace
}  // namespace vessarin::agent::providers
