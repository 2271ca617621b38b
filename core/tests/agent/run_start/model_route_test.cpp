#include "agent/run_start/model_route.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_phase/delegation.hpp"

namespace vessarin::agent::run_start {
namespace {

using Kind = ModelRoute::Kind;

struct RouteCase {
  std::string text;
  Kind kind;
  RouteKind provider;
  std::optional<std::string> model;
  std::string account;
  std::string message;
};

TEST(ModelRoutes, ParsesTheRouteTexts) {
  const std::string need_model = "copilot bindings need a model after ':'";
  const std::vector<RouteCase> cases = {
      {"", Kind::Inherit, RouteKind::Grok, std::nullopt, "", ""},
      {"  \t ", Kind::Inherit, RouteKind::Grok, std::nullopt, "", ""},
      {" Grok ", Kind::Provider, RouteKind::Grok, std::nullopt, "", ""},
      {"xai:grok-4", Kind::Provider, RouteKind::Grok, "grok-4", "", ""},
      {"gpt:o3", Kind::Provider, RouteKind::Codex, "o3", "", ""},
      {"OpenAI : gpt-5.6-sol ", Kind::Provider, RouteKind::Codex, "gpt-5.6-sol", "", ""},
      {"chatgpt", Kind::Provider, RouteKind::Codex, std::nullopt, "", ""},
      {"github:claude-x", Kind::Provider, RouteKind::Copilot, "claude-x", "", ""},
      {"copilot:", Kind::Invalid, RouteKind::Grok, std::nullopt, "", need_model},
      {"grok:  ", Kind::Invalid, RouteKind::Grok, std::nullopt, "", "grok bindings need a model after ':'"},
      {"account:acc1:qwen3:8b", Kind::AccountModel, RouteKind::Grok, "qwen3:8b", "acc1", ""},
      {"account: a : m ", Kind::AccountModel, RouteKind::Grok, "m", "a", ""},
      {"account:a:", Kind::Invalid, RouteKind::Grok, std::nullopt, "", std::string(kAccountRouteMessage)},
      {"account::m", Kind::Invalid, RouteKind::Grok, std::nullopt, "", std::string(kAccountRouteMessage)},
      {"account:x", Kind::Invalid, RouteKind::Grok, std::nullopt, "", std::string(kUnknownRouteMessage)},
      {"Account:a:b", Kind::Invalid, RouteKind::Grok, std::nullopt, "", std::string(kUnknownRouteMessage)},
      {"gemini:pro", Kind::Invalid, RouteKind::Grok, std::nullopt, "", std::string(kUnknownRouteMessage)},
      {"gr\xc3\xb6k:m", Kind::Invalid, RouteKind::Grok, std::nullopt, "", std::string(kUnknownRouteMessage)},
      {"codex:\xe6\xa8\xa1\xe5\x9e\x8b", Kind::Provider, RouteKind::Codex, "\xe6\xa8\xa1\xe5\x9e\x8b", "", ""},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ModelRoute r = parse_agent_model_route(c.text);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.message, c.message);
    if (c.kind == Kind::Provider) {
      EXPECT_EQ(r.provider, c.provider);
    }
    if (c.kind == Kind::Provider || c.kind == Kind::AccountModel) {
      EXPECT_EQ(r.model, c.model);
    }
    EXPECT_EQ(r.account_id, c.account);
  }
  // The invalid form keeps the trimmed text it was given.
  EXPECT_EQ(parse_agent_model_route("  copilot:  ").text, "copilot:");
}

TEST(ModelRoutes, LongAndOddTextsNeverFail) {
  const std::string long_model(10'000, 'm');
  const ModelRoute r = parse_agent_model_route(std::string("codex:") + long_model);
  EXPECT_EQ(r.kind, Kind::Provider);
  EXPECT_EQ(r.model, long_model);
  EXPECT_EQ(parse_agent_model_route(std::string(10'000, 'x')).kind, Kind::Invalid);
  EXPECT_EQ(parse_agent_model_route(std::string(10'000, ':')).kind, Kind::Invalid);
}

TEST(ModelRoutes, AvailabilityFollowsTheChoices) {
  const std::vector<ModelChoice> none;
  EXPECT_TRUE(route_is_available("", none));
  EXPECT_TRUE(route_is_available("openai", none));
  EXPECT_FALSE(route_is_available("openai:o3", none));
  EXPECT_FALSE(route_is_available("account:a:m", none));
  EXPECT_FALSE(route_is_available("copilot:", none));

  const std::vector<ModelChoice> choices = {
      {"codex", "Codex", "o3", true},
      {"acc1", "Local box", "qwen3", false},
      // An account whose id reads like a provider is still an account.
      {"grok", "Odd account", "grok-4", false},
  };
  EXPECT_TRUE(route_is_available("gpt:o3", choices));
  EXPECT_FALSE(route_is_available("codex:O3", choices));
  EXPECT_TRUE(route_is_available("account:acc1:qwen3", choices));
  EXPECT_FALSE(route_is_available("account:acc1:o3", choices));
  EXPECT_FALSE(route_is_available("account:codex:o3", choices));
  EXPECT_FALSE(route_is_available("grok:grok-4", choices));
  EXPECT_TRUE(route_is_available("account:grok:grok-4", choices));
}

TEST(ModelRoutes, MissionConcurrency) {
  struct Case {
    std::uint64_t setting;
    std::optional<std::string> env;
    std::size_t cap;
    std::size_t want;
  };
  const std::vector<Case> cases = {
      {0, std::nullopt, 8, 1},
      {3, std::nullopt, 8, 3},
      {12, std::nullopt, 8, 8},
      {2, "+12", 8, 8},
      {2, " 5 ", 8, 5},
      {2, "0", 8, 2},
      {2, "-3", 8, 2},
      {2, "+-3", 8, 2},
      {2, "", 8, 2},
      {2, "4x", 8, 2},
      {2, "99999999999999999999", 8, 2},  // overflows: ignored
      {2, "18446744073709551615", 8, 8},
      {5, std::nullopt, 4, 4},
      {0, "+12", tool_phase::parallelism_cap(16), 8},
      {3, std::nullopt, tool_phase::parallelism_cap(0), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("(unset)"));
    EXPECT_EQ(mission_concurrency_limit(c.setting, c.env, c.cap), c.want);
  }
}

}  // namespace
}  // namespace vessarin::agent::run_start
