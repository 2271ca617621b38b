// The agent panel's part of the agent side: the model id the next run uses,
// the profile dot's colours and the preview image's scale.
#include <gtest/gtest.h>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/agent_side_panel.hpp"
#include "agent_panel/run_start/panel_run.hpp"

namespace vessarin::agent_panel {
namespace {

TEST(AgentSidePanel, TheModelIdFollowsTheRouteThenTheProviderThenTheSetting) {
  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);
  panel.services.codex_model = "gpt-codex";
  panel.services.copilot_model = "copilot-x";
  credentials::Account live;
  live.id = "acc-1";
  live.enabled = true;
  credentials::Account off = live;
  off.id = "acc-off";
  off.enabled = false;
  panel.services.accounts = {live, off};
  const struct {
    settings::ActiveProvider family;
    std::optional<settings::AccountSelection> account;
    const char* want;
  } cases[] = {
      {settings::ActiveProvider::Grok, std::nullopt, "grok-from-settings"},
      {settings::ActiveProvider::Codex, std::nullopt, "gpt-codex"},
      {settings::ActiveProvider::Copilot, std::nullopt, "copilot-x"},
      {settings::ActiveProvider::Codex, settings::AccountSelection{"acc-1", "local-model"}, "local-model"},
      {settings::ActiveProvider::Grok, settings::AccountSelection{"acc-1", ""}, "grok-from-settings"},
      // A selection whose account is gone or turned off: the next rule.
      {settings::ActiveProvider::Grok, settings::AccountSelection{"acc-deleted", "qwen3"}, "grok-from-settings"},
      {settings::ActiveProvider::Codex, settings::AccountSelection{"acc-off", "qwen3"}, "gpt-codex"},
  };
  for (const auto& c : cases) {
    panel.services.provider_family = c.family;
    panel.services.selected_account = c.account;
    refresh_model_id(panel.services, "grok-from-settings");
    EXPECT_EQ(panel.services.model_override, c.want);
    EXPECT_EQ(current_model_id(panel.services), c.want);
  }
  // A model typed over the picker's choice still wins for the run.
  panel.services.typed_model = " typed ";
  EXPECT_EQ(current_model_id(panel.services), "typed");
}

TEST(AgentSidePanel, TheProfileDotTellsWhetherTheGrokSignInIsUsable) {
  const ManualClock clock(1'700'000'000'000);
  credentials::GrokSession valid;
  valid.access_token = "tok";
  valid.expires_at_ms = 1'700'000'000'000 + 60'000;
  credentials::GrokSession expired = valid;
  expired.expires_at_ms = 1'700'000'000'000 - 1;
  EXPECT_EQ(grok_sign_in_dot(std::nullopt, clock), SignInDot::Grey);
  EXPECT_EQ(grok_sign_in_dot(valid, clock), SignInDot::Green);
  EXPECT_EQ(grok_sign_in_dot(expired, clock), SignInDot::Amber);
  EXPECT_EQ(sign_in_dot_color(SignInDot::Grey), ui::Color32::rgb(128, 128, 128));
  EXPECT_EQ(sign_in_dot_color(SignInDot::Green), ui::Color32::rgb(63, 174, 90));
  EXPECT_EQ(sign_in_dot_color(SignInDot::Amber), ui::Color32::rgb(216, 162, 0));
}

TEST(AgentSidePanel, APreviewImageIsNeverEnlargedAndShrinksToATenthAtMost) {
  EXPECT_FLOAT_EQ(preview_image_scale(700, 460, 100, 50), 1.0f);
  EXPECT_FLOAT_EQ(preview_image_scale(700, 460, 1400, 460), 0.5f);
  EXPECT_FLOAT_EQ(preview_image_scale(700, 460, 70000, 100), 0.1f);
  EXPECT_FLOAT_EQ(preview_image_scale(700, 460, 0, 100), 1.0f);
}

}  // namespace
}  // namespace vessarin::agent_panel
