// The composer's run-settings chip: its text and hover text by the chat's
// state and the composer's text, and a click on it opening the run-settings
// popup in a headless frame; the CI watch strip's run ids and texts.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent_panel/hosts/panel_composer_host.hpp"
#include "agent_panel/agent_panel.hpp"
#include "composer_tools/ci_watch_strip.hpp"
#include "composer/composer_pane.hpp"
#include "composer/run_settings_footer.hpp"
#include "account_manager/model_picker.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "support/choice_writes.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace vessarin::agent_panel {
namespace composer_footer_test {

// Runs run_settings_chip over a table of states, with no window or frame. Long pieces lose their
// middle: about two fifths of the room left after the ellipsis goes to the head and the rest to
// the tail. At 18 characters that is 6 + 1 + 11, "Bench …5b-instruct"; at 12 it is 4 + 1 + 7,
// "Benc…nstruct".
TEST(RunSettingsChip, TextAndHoverByStateAndComposerText) {
  const std::string long_model = "Bench box \u00b7 qwen3-coder-480b-a35b-instruct";
  const std::string long_route = "account:acct_local:qwen3-coder-480b-a35b-instruct";
  struct Case {
    // Also picks the model label in the loop below, so it is more than a message for failures.
    const char* name;
    // Blanks alone count as empty: "Grok · grok-4" has 13 characters and would be cut to 12 if the
    // two spaces of the second case were taken for text.
    std::string composer;
    bool running;
    // Shown in place of the model label only while running. It keeps 24 characters with an empty
    // composer and 16 with text: 6 + 1 + 9 gives "accoun…-instruct".
    std::optional<std::string> run_label;
    bool connected;
    std::optional<std::string> effort;
    std::string text;
    std::string hover;
  };
  // Follows the chip's own text, as cut, in the hover. Two states do without it: no model
  // connected, and a run whose route is known, where the hover gives the route uncut.
  const std::string model_hover = "\n\nModel, thinking effort & permission mode";
  const Case cases[] = {
      {"no model", "", false, std::nullopt, false, std::nullopt, "Connect a model \u00b7 Accept",
       "No model connected yet - click to set one up"},
      {"short model, empty composer", "  ", false, std::nullopt, true, std::nullopt, "Grok \u00b7 grok-4 \u00b7 Accept",
       "Grok \u00b7 grok-4 \u00b7 Accept" + model_hover},
      // 18 characters of the model label, then 42 of the whole.
      {"long model, empty composer", "", false, std::nullopt, true, std::nullopt,
       "Bench \u20265b-instruct \u00b7 Accept", "Bench \u20265b-instruct \u00b7 Accept" + model_hover},
      // 12 characters of the model label with text in the composer.
      {"long model, text", "fix it", false, std::nullopt, true, std::nullopt, "Benc\u2026nstruct \u00b7 Accept",
       "Benc\u2026nstruct \u00b7 Accept" + model_hover},
      {"effort shown", "", false, std::nullopt, true, std::string("Extra High"),
       "Codex \u00b7 gpt-5.6 \u00b7 Extra High \u00b7 Accept",
       "Codex \u00b7 gpt-5.6 \u00b7 Extra High \u00b7 Accept" + model_hover},
      {"effort cut with text", "x", false, std::nullopt, true, std::string("Extra High"),
       "Code\u2026gpt-5\u2026\u00b7 Ex\u2026igh \u00b7 Accept",
       "Code\u2026gpt-5\u2026\u00b7 Ex\u2026igh \u00b7 Accept" + model_hover},
      // While the run's route shows, the effort is left out; 24 characters of the route.
      {"running route", "", true, long_route, true, std::string("Medium"),
       "account:a\u2026-a35b-instruct \u00b7 Accept",
       "This run: " + long_route +
           "\n\nClick to change model, thinking effort & permission mode for the next prompt."},
      {"running route, text", "more", true, long_route, true, std::string("Medium"), "accoun\u2026-instruct \u00b7 Accept",
       "This run: " + long_route +
           "\n\nClick to change model, thinking effort & permission mode for the next prompt."},
      // A run whose route is not known yet shows the choice.
      {"running, route unknown", "", true, std::nullopt, true, std::string("Medium"),
       "Grok \u00b7 grok-4 \u00b7 Medium \u00b7 Accept", "Grok \u00b7 grok-4 \u00b7 Medium \u00b7 Accept" + model_hover},
  };
  for (const Case& c : cases) {
    RunSettingsChipFacts f;
    f.composer_text = c.composer;
    f.running = c.running;
    f.run_label = c.run_label;
    f.connected = c.connected;
    // The case's name chooses the label: "long model" is looked for first, then "effort", and
    // other names get the Grok label. Renaming a case or adding one with either phrase in its name
    // changes its input.
    f.model_label = std::string(c.name).find("long model") != std::string::npos ? long_model
                    : std::string(c.name).find("effort") != std::string::npos ? "Codex \u00b7 gpt-5.6"
                                                                              : "Grok \u00b7 grok-4";
    f.effort = c.effort;
    f.mode = "Accept";
    const RunSettingsChip chip = run_settings_chip(f);
    EXPECT_EQ(chip.text, c.text) << c.name;
    EXPECT_EQ(chip.hover, c.hover) << c.name;
  }
}

// The pieces are shortened first and the joined text after them, so a text may carry two ellipses.
// With an empty composer, 18 + 3 + 6 + 3 + 6 = 36 characters stay under the limit of 42 and
// nothing is cut.
TEST(RunSettingsChip, TheWholeTextIsCutLast) {
  RunSettingsChipFacts f;
  f.connected = true;
  f.model_label = "abcdefghijklmnopqr";  // 18: kept whole
  f.effort = "Medium";
  f.mode = "Accept";
  EXPECT_EQ(run_settings_chip(f).text, "abcdefghijklmnopqr \u00b7 Medium \u00b7 Accept");
  // Text in the composer first makes the label "abcd…lmnopqr". The cut to 28 then keeps 10
  // characters, an ellipsis and 17, which takes "qr" and the space before the first dot.
  f.composer_text = "text";
  // 12 + " · " + 6 + " · " + 6 = 30 characters, cut to 28.
  EXPECT_EQ(run_settings_chip(f).text, "abcd\u2026lmnop\u2026\u00b7 Medium \u00b7 Accept");
}

TEST(RunSettingsChip, AClickOpensTheRunSettingsPopup) {
  app::testing::HeadlessUi h(700, 600, app::testing::vessarin_fonts());
  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);
  panel.services.run_services = std::make_shared<PanelRunServices>();
  credentials::Account local;
  local.id = "acct_local";
  local.provider = "lmstudio";
  local.mode = credentials::AccountMode::Local;
  local.label = "Bench box";
  local.models = {"qwen3-coder", "llama-tiny"};
  panel.services.accounts = {local};
  // Names the account by its id and one of its models; the chip joins the account's label and that
  // model as "Bench box · qwen3-coder", 23 characters cut to 18.
  panel.services.selected_account = settings::AccountSelection{"acct_local", "qwen3-coder"};
  std::string grok_model = "grok-build";
  settings::PermissionMode mode = settings::PermissionMode::AcceptEdits;
  bool open = false;
  const auto pass = [&](ui::Context& c) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 600));
    ImGui::Begin("footer_host", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(20, 500));
    draw_run_settings_footer(c, panel.services, panel.composer.focus, panel.visible(), panel.model_lists, panel.picker, *panel.commands, grok_model, mode, ui::Color32::rgb(80, 160, 255), 36, 400);
    // ImGui resolves a popup's name against the current window's id stack, so this has to be asked
    // before End, in the window that drew the footer.
    open = ImGui::IsPopupOpen("composer_ctx_popup");
    ImGui::End();
  };
  h.frame(pass);
  const auto shown = h.texts();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "\uE434 Bench \u2026qwen3-coder \u00b7 Accept"), shown.end())
      << ::testing::PrintToString(shown);
  EXPECT_FALSE(open);
  // The point is 40 right of and 18 below the cursor position that pass sets for the footer;
  // moving the footer means moving the click too.
  h.click(60, 518, pass);
  // One more frame after the click, so that the popup's own texts are among those read below.
  h.frame(pass);
  EXPECT_TRUE(open);
  const auto popup = h.texts();
  for (const char* want : {"Run settings", "qwen3-coder", "llama-tiny"}) {
    EXPECT_TRUE(std::any_of(popup.begin(), popup.end(),
                            [&](const std::string& t) { return t.find(want) != std::string::npos; }))
        << want << " in " << ::testing::PrintToString(popup);
  }
}

TEST(RunSettingsChip, AnEffortTheRouteDoesNotOfferIsResetAndSaved) {
  // Declared before choice_writes and therefore destroyed after it: the directory is still there
  // when the job helper goes.
  vessarin::testing::TempDir config;
  // The frame hands the effort's file to a job, as the window's does.
  app::testing::ChoiceWritesInJobs choice_writes;
  const char* before = std::getenv("XDG_CONFIG_HOME");
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  app::testing::HeadlessUi h(700, 300, app::testing::vessarin_fonts());
  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);
  panel.services.run_services = std::make_shared<PanelRunServices>();
  panel.services.provider_family = settings::ActiveProvider::Codex;
  panel.services.reasoning_effort = agent::ReasoningEffort::Auto;  // not a Codex level
  std::string grok_model = "grok-build";
  settings::PermissionMode mode = settings::PermissionMode::Plan;
  h.frame([&](ui::Context& c) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 300));
    ImGui::Begin("footer_host", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_run_settings_footer(c, panel.services, panel.composer.focus, panel.visible(), panel.model_lists, panel.picker, *panel.commands, grok_model, mode, ui::Color32::rgb(80, 160, 255), 36, 600);
    ImGui::End();
  });
  // Put back before the first check, so an ASSERT that leaves the test early cannot leak the
  // temporary path into later tests. An unset variable is unset again, not set to empty.
  if (kept) {
    ::setenv("XDG_CONFIG_HOME", kept->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
  // One drawn frame is enough to replace Auto with Medium, and the chip of that same frame already
  // shows the new level.
  EXPECT_EQ(panel.services.reasoning_effort, agent::ReasoningEffort::Medium);
  const auto shown = h.texts();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "\uE434 Connect a model \u00b7 Medium \u00b7 Plan"), shown.end())
      << ::testing::PrintToString(shown);
  // The file is written by a job, so it can be read only after the flush. It is expected under the
  // temporary directory although the variable has been restored by now.
  choice_writes.flush();
  const auto saved = fs::read_file(config.path() / "vessarin" / "reasoning-effort.txt");
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(*saved, "medium");
}

// Goes through draw_composer rather than the footer function alone. A model label without a
// connected account still reads "Connect a model".
TEST(RunSettingsChip, TheComposerDrawsItInTheFooterRow) {
  app::testing::HeadlessUi h(700, 300, app::testing::vessarin_fonts());
  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);
  panel.services.run_services = std::make_shared<PanelRunServices>();
  panel.services.model_label = "grok-build";
  // Without the sandbox chip beside it, the chip's text is a run of its own.
  panel.services.settings_mirror.sandbox_mode = settings::SandboxMode::Off;
  const auto pass = [&](ui::Context& c) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 300));
    ImGui::Begin("composer_host", nullptr, ImGuiWindowFlags_NoDecoration);
    PanelComposerHost host(panel);
    (void)draw_composer(host, c, std::nullopt, 680, ui::Color32::rgb(80, 160, 255));
    ImGui::End();
  };
  h.frame(pass);
  const auto shown = h.texts();
  // Compares whole text runs, icon included, so the chip has to be drawn as one piece.
  EXPECT_NE(std::find(shown.begin(), shown.end(), "\uE434 Connect a model \u00b7 Accept"), shown.end())
      << ::testing::PrintToString(shown);
}

// The id is the word after "gh run watch": repeated spaces are skipped and later flags left out.
// With nothing or only a tab after it, the id is "?".
TEST(CiWatchStrip, RunIdsAndTexts) {
  struct IdCase {
    const char* command;
    const char* id;
  } ids[] = {
      {"gh run watch 123", "123"},
      {"gh run watch   456 --exit-status", "456"},
      {"sleep 1 # gh run watch", "?"},
      {"gh run watch\t", "?"},
  };
  for (const IdCase& c : ids) EXPECT_EQ(ci_watch_run_id(c.command), c.id) << c.command;
  EXPECT_EQ(ci_watch_text({}), "");
  EXPECT_EQ(ci_watch_text({{"?", 5, "gh run watch"}}), "watching run ? \u00b7 5.0s");
  // Several runs share one time: 65 seconds, shown as 1m05s, and not the sum of 70, which would be
  // 1m10s.
  EXPECT_EQ(ci_watch_text({{"123", 5, ""}, {"456", 65, ""}}), "watching 2 runs \u00b7 1m05s");
  EXPECT_FLOAT_EQ(ci_watch_pulse(0), 0.525f);
}

}  // namespace composer_footer_test
}  // namespace vessarin::agent_panel
