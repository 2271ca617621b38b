// The agent panel's pass in headless frames: its steps in order, the effects
// switch it leaves for the painters, the roster cache over a seeded project,
// the rail's clicks, the close confirmation, a very long transcript, and the
// codec above the transcript, folded by its hide button.
#include <gtest/gtest.h>

#include <imgui.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "agent/roster/roster_services.hpp"
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/agent_panel_pass.hpp"
#include "agent_panel/parts/agent_side_panel.hpp"
#include "agent_panel/parts/channel_tabs.hpp"
#include "agent_panel/parts/panel_upkeep.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "ui/frame_report.hpp"

namespace vessarin::agent_panel {
namespace {

using app::testing::HeadlessUi;

// A fake GPU: every upload gives a texture that owns nothing.
AgentPanel::TextureUploader fake_uploader() {
  return [](std::string_view name, const ui::RgbaImage& image) -> std::optional<ui::Texture> {
    return ui::Texture(ui::TextureHandle{reinterpret_cast<ImTextureID>(std::uintptr_t{1}), image.width, image.height,
                                         std::string(name)});
  };
}

// One pass in a host window of `width` × 600 at the window's top-left.
void host_pass(ui::Context& ctx, AgentPanel& panel, const AgentPanel::PassInputs& in, float width) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(width, 600));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("agent_host", nullptr, ImGuiWindowFlags_NoDecoration);
  ImGui::PopStyleVar();
  (void)panel.ui(ctx, in);
  ImGui::End();
}

bool contains_text(const std::vector<std::string>& texts, const std::string& needle) {
  for (const std::string& t : texts) {
    if (t.find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST(AgentPanelPass, RunsItsStepsInOrderWithAndWithoutAProject) {
  HeadlessUi h(400, 600, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(h.ctx());
  testing::TempDir dir("panel-pass");
  const std::vector<PassStep> order{PassStep::Scope,        PassStep::SettingsCopy, PassStep::DrainEvents,
                                    PassStep::LeadChat,     PassStep::PhoneCommands, PassStep::PhoneMirror,
                                    PassStep::Upkeep,       PassStep::CampaignAndDispatch, PassStep::Automations,
                                    PassStep::PromptsAndComposer, PassStep::Codec, PassStep::RailAndMissionCard,
                                    PassStep::Transcript,   PassStep::End};
  ASSERT_EQ(order.size(), kPassSteps);
  for (const bool with_project : {false, true}) {
    AgentPanel::PassInputs in;
    if (with_project) in.workspace = dir.path();
    in.agent_model = "model-x";
    in.agent_mode = settings::PermissionMode::Plan;
    h.frame([&](ui::Context& ctx) { host_pass(ctx, panel, in, 400); });
    EXPECT_EQ(last_pass_steps(panel.last_pass_trace()), order);
    EXPECT_EQ(panel.services.model_label, "model-x");
    EXPECT_EQ(panel.services.agent_mode, settings::PermissionMode::Plan);
    EXPECT_TRUE(panel.visible().is_lead);
  }
  // With a project open the shown chat takes its folder.
  EXPECT_EQ(panel.visible().project_folder, dir.path());
  // The label is the effective model, not the raw setting.
  panel.services.provider_family = settings::ActiveProvider::Codex;
  panel.services.codex_model = "gpt-5.6-terra";
  AgentPanel::PassInputs in;
  in.agent_model = "model-x";
  refresh_model_id(panel.services, in.agent_model);
  h.frame([&](ui::Context& ctx) { host_pass(ctx, panel, in, 400); });
  EXPECT_EQ(panel.services.model_label, "gpt-5.6-terra");
}

TEST(AgentPanelPass, ChromeEffectsSwitchReadsWhatThePassWrote) {
  HeadlessUi h(400, 600, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(h.ctx());
  EXPECT_FALSE(chrome_fx_suppressed(h.ctx()));
  for (const bool suppress : {true, false, true}) {
    AgentPanel::PassInputs in;
    in.suppress_chrome_fx = suppress;
    bool seen = !suppress;
    h.frame([&](ui::Context& ctx) {
      host_pass(ctx, panel, in, 400);
      seen = chrome_fx_suppressed(ctx);
    });
    EXPECT_EQ(seen, suppress);
  }
}

TEST(AgentPanelPass, RepaintIntervalFollowsFocus) {
  AgentPanel panel = AgentPanel::create(ui::Context());
  EXPECT_EQ(set_repaint_interval(panel.visible(), true), 50u);
  EXPECT_EQ(panel.visible().repaint_interval_ms->load(), 50u);
  EXPECT_EQ(set_repaint_interval(panel.visible(), false), 125u);
  EXPECT_EQ(panel.visible().repaint_interval_ms->load(), 125u);
}

TEST(AgentPanelRoster, SeededProjectFillsSixAgentsOnceAndReloadsForAnotherProject) {
  testing::TempDir a("panel-roster-a"), b("panel-roster-b");
  const agent::roster::RosterServices services;
  ASSERT_TRUE(agent::roster::seed_default_agents(a.path(), services).ok());
  ASSERT_TRUE(agent::roster::seed_default_agents(b.path(), services).ok());
  HeadlessUi h(400, 600, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(h.ctx());
  panel.roster_cache.avatar_uploader = fake_uploader();
  AgentPanel::PassInputs in;
  in.workspace = a.path();
  in.draw = false;
  // The roster is read by a job; the frames take its answer when it lands.
  const auto frames_until_read = [&] {
    return vessarin::testing::wait_until([&] {
      h.frame([&](ui::Context& ctx) { (void)panel.ui(ctx, in); });
      return !panel.roster_reading();
    });
  };
  ASSERT_TRUE(frames_until_read());
  ASSERT_EQ(panel.services.roster.size(), 6u);
  EXPECT_EQ(panel.roster_cache.agent_avatars.size(), 6u);
  EXPECT_EQ(panel.roster_cache.agent_factors.size(), 6u);
  EXPECT_EQ(panel.roster_cache.agent_stats.size(), 6u);
  EXPECT_EQ(panel.roster_cache.avatar_uploads, 6u);
  for (const auto& agent : panel.services.roster) {
    EXPECT_EQ(panel.roster_cache.agent_avatars.at(agent.id).handle().name, "agent-avatar-" + agent.id);
    EXPECT_EQ(panel.roster_cache.agent_factors.at(agent.id)[0], panel.roster_cache.agent_stats.at(agent.id).reliability);
  }
  EXPECT_TRUE(panel.avatars_cover(a.path(), panel.services.roster));
  EXPECT_FALSE(panel.avatars_cover(b.path(), panel.services.roster));
  // The same project again: nothing is loaded.
  h.frame([&](ui::Context& ctx) { (void)panel.ui(ctx, in); });
  EXPECT_EQ(panel.roster_cache.avatar_uploads, 6u);
  EXPECT_FALSE(panel.roster_reading());
  // Another project: loaded once.
  in.workspace = b.path();
  ASSERT_TRUE(frames_until_read());
  h.frame([&](ui::Context& ctx) { (void)panel.ui(ctx, in); });
  EXPECT_EQ(panel.roster_cache.avatar_uploads, 12u);
  // A refresh without avatars drops only those of agents that left.
  panel.roster_cache.avatar_cache.emplace("gone:idle", ui::Texture());
  panel.roster_cache.avatar_cache.emplace("nocolon", ui::Texture());
  panel.roster_cache.avatar_cache.emplace(panel.services.roster[0].id + ":idle", ui::Texture());
  panel.roster_cache.agent_avatars.emplace("gone", ui::Texture());
  panel.refresh_roster(h.ctx(), b.path(), false);
  ASSERT_TRUE(frames_until_read());
  EXPECT_EQ(panel.roster_cache.agent_avatars.size(), 6u);
  EXPECT_EQ(panel.roster_cache.avatar_cache.size(), 1u);
  EXPECT_EQ(panel.roster_cache.avatar_uploads, 12u);
}

// Reads held where they are posted: only the last ask's answer applies, and
// a read asked to keep covering avatars makes them again only for a roster
// with an agent the cache has none of.
TEST(AgentPanelRoster, TheLastAskWinsAndCoveredAvatarsAreKept) {
  testing::TempDir a("panel-roster-last-a"), b("panel-roster-last-b");
  const agent::roster::RosterServices services;
  ASSERT_TRUE(agent::roster::seed_default_agents(a.path(), services).ok());
  ASSERT_TRUE(agent::roster::save_agents(b.path(), {agent::roster::default_team()[0]}, services).ok());
  AgentPanel panel = AgentPanel::create(ui::Context());
  panel.roster_cache.avatar_uploader = fake_uploader();
  std::vector<std::function<void()>> held;
  panel.roster_cache.post = [&](std::function<void()> job) { held.push_back(std::move(job)); };
  const auto run_held = [&] {
    for (auto& job : held) job();
    held.clear();
    return panel.take_roster();
  };

  panel.refresh_roster(ui::Context(), a.path(), true);
  panel.refresh_roster(ui::Context(), b.path(), true);
  EXPECT_TRUE(panel.roster_reading(b.path()));
  EXPECT_FALSE(panel.roster_reading(a.path()));
  EXPECT_TRUE(panel.services.roster.empty()) << "nothing applies before the answer";
  ASSERT_TRUE(run_held());
  EXPECT_FALSE(panel.roster_reading());
  EXPECT_EQ(panel.services.roster_workspace, b.path());
  ASSERT_EQ(panel.services.roster.size(), 1u);
  EXPECT_EQ(panel.roster_cache.avatar_uploads, 1u);

  // The same roster again: the cached avatar covers it.
  panel.refresh_roster(ui::Context(), b.path(), RosterAvatars::IfUncovered);
  ASSERT_TRUE(run_held());
  EXPECT_EQ(panel.roster_cache.avatar_uploads, 1u);
  // A second agent has none: all are made again.
  ASSERT_TRUE(agent::roster::save_agents(b.path(), {agent::roster::default_team()[0], agent::roster::default_team()[1]},
                                         services)
                  .ok());
  panel.refresh_roster(ui::Context(), b.path(), RosterAvatars::IfUncovered);
  ASSERT_TRUE(run_held());
  EXPECT_EQ(panel.services.roster.size(), 2u);
  EXPECT_EQ(panel.roster_cache.avatar_uploads, 3u);
  EXPECT_EQ(panel.roster_cache.agent_avatars.size(), 2u);
}

TEST(AgentPanelRoster, DamagedRosterFileGivesAnEmptyRoster) {
  testing::TempDir a("panel-roster-bad");
  std::filesystem::create_directories(a.path() / ".vessarin" / "brain");
  std::ofstream(a.path() / ".vessarin" / "brain" / "agents.json") << "{ not json";
  AgentPanel panel = AgentPanel::create(ui::Context());
  panel.roster_cache.avatar_uploader = fake_uploader();
  panel.refresh_roster(ui::Context(), a.path(), true);
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return panel.take_roster(); }));
  EXPECT_TRUE(panel.services.roster.empty());
  EXPECT_TRUE(panel.roster_cache.agent_avatars.empty());
  EXPECT_EQ(panel.services.roster_workspace, a.path());
}

TEST(AgentPanelRail, PlusTwiceTileClickAndCornerCloseOnA200PointPanel) {
  testing::TempDir dir("panel-rail");
  HeadlessUi h(200, 600, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(h.ctx());
  AgentPanel::PassInputs in;
  in.workspace = dir.path();
  auto draw = [&](ui::Context& ctx) { host_pass(ctx, panel, in, 200); };
  h.frame(draw);
  // The rail's column starts 4 points inside its 48-point frame at the right.
  const float x = 200 - kRailWidth + kRailMargin + 20;
  h.click(x, 8 + 14, draw);
  h.click(x, 8 + 14, draw);
  ASSERT_EQ(panel.shown().channels.size(), 2u);
  EXPECT_EQ(build_channel_tabs(panel.shown(), panel.roster_cache)[2].initials, "\u00b7\u00b7");
  // Tiles: 44 points each with 4 between, under the "+" and its 6 points.
  const float tiles_top = 8 + 28 + 6;
  const std::uint64_t second = build_channel_tabs(panel.shown(), panel.roster_cache)[1].sort_key;
  h.click(x - 10, tiles_top + 48 + 30, draw);
  EXPECT_EQ(panel.visible().channel_id, second);
  // The corner of an idle tile that is not the lead closes it.
  h.click(200 - kRailMargin - 8, tiles_top + 2 * 48 + 8, draw);
  EXPECT_EQ(panel.shown().channels.size() + 1, 2u);
  EXPECT_TRUE(panel.visible().is_lead || panel.shown().channels[0].is_lead);
}

TEST(AgentPanelConfirm, EscapeKeepsTheChatAndCloseChatDropsIt) {
  HeadlessUi h(800, 600, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(h.ctx());
  apply_rail_outcomes(panel.chat_tab_parts(), RailOutcomes{.new_chat = true});
  mark_lead_chat(panel.shown());
  panel.visible().run.running = true;
  panel.pending_close = std::optional<std::size_t>();
  CloseConfirmFrame shown;
  auto draw = [&](ui::Context& ctx) { shown = draw_close_confirmation(ctx, panel.chat_tab_parts()); };
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(shown.shown);
  EXPECT_TRUE(contains_text(h.texts(), "Close this chat?"));
  h.key(ui::Key::Escape);
  h.frame(draw);
  EXPECT_FALSE(panel.pending_close);
  EXPECT_EQ(panel.shown().channels.size(), 1u);

  panel.pending_close = std::optional<std::size_t>();
  h.frame(draw);
  h.frame(draw);
  const ui::Rect button = shown.close_chat;
  ASSERT_GT(button.width(), 0);
  const std::uint64_t lead = panel.shown().channels[0].channel_id;
  h.click((button.x0 + button.x1) / 2, (button.y0 + button.y1) / 2, draw);
  EXPECT_FALSE(panel.pending_close);
  EXPECT_TRUE(panel.shown().channels.empty());
  EXPECT_EQ(panel.visible().channel_id, lead);
}

TEST(AgentPanelTranscript, TimelineShowsEntriesAndBoundsALongChat) {
  HeadlessUi h(600, 600, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(h.ctx());
  sessions::TranscriptEntry note;
  note.role = sessions::EntryRole::Note;
  note.text = "Theme reload: bad colour";
  panel.visible().transcript.entries.push_back(note);
  AgentPanel::PassInputs in;
  h.frame([&](ui::Context& ctx) { host_pass(ctx, panel, in, 600); });
  // A plain note is slanted small text; the reader of drawn text splits it at the colon.
  EXPECT_TRUE(contains_text(h.texts(), "Theme reload"));

  panel.visible().transcript.entries.assign(10000, note);
  h.frame([&](ui::Context& ctx) { host_pass(ctx, panel, in, 600); });
  h.frame([&](ui::Context& ctx) { host_pass(ctx, panel, in, 600); });
  EXPECT_TRUE(contains_text(h.texts(), "older history collapsed: 9940 of 10000 timeline steps"));
  const ImDrawData* data = ImGui::GetDrawData();
  int vertices = 0;
  for (int i = 0; i < data->CmdListsCount; ++i) vertices += data->CmdLists[i]->VtxBuffer.Size;
  // Only the newest rows near the view are laid out: far below one quad per
  // glyph of ten thousand notes.
  EXPECT_LT(vertices, 200000);
}

std::optional<ui::Rect> codec_drawn_rect(std::string_view needle) {
  for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
    if (t.text.find(needle) != std::string::npos) return t.rect;
  }
  return std::nullopt;
}

TEST(AgentPanelCodec, TheTranscriptStartsBelowTheCodecAndTheStripFolds) {
  HeadlessUi h(600, 600, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(h.ctx());
  sessions::TranscriptEntry note;
  note.role = sessions::EntryRole::Note;
  note.text = "Theme reload: bad colour";
  panel.visible().transcript.entries.push_back(note);
  AgentPanel::PassInputs in;
  h.frame([&](ui::Context& ctx) { host_pass(ctx, panel, in, 600); });
  h.frame([&](ui::Context& ctx) { host_pass(ctx, panel, in, 600); });
  const auto op = codec_drawn_rect("OPERATOR");
  const auto row = codec_drawn_rect("Theme reload");
  ASSERT_TRUE(op && row);
  EXPECT_GE(row->y0, 207);  // the full codec is 207 points high
  EXPECT_TRUE(codec_drawn_rect("---.--").has_value());
  // The hide button at the codec's bottom centre folds it into the strip.
  h.click(300, 197, [&](ui::Context& ctx) { host_pass(ctx, panel, in, 600); });
  EXPECT_TRUE(panel.services.settings_mirror.codec_collapsed);
  EXPECT_TRUE(panel.services.settings_mirror.codec_change_pending);
  for (int i = 0; i < 30; ++i) h.frame([&](ui::Context& ctx) { host_pass(ctx, panel, in, 600); });
  const auto strip = codec_drawn_rect("OFFLINE");
  const auto moved = codec_drawn_rect("Theme reload");
  ASSERT_TRUE(strip && moved);
  EXPECT_LT(strip->y1, 24);
  EXPECT_GE(moved->y0, 24);
  EXPECT_LT(moved->y0, 207);
  EXPECT_FALSE(codec_drawn_rect("OPERATOR").has_value());
}

}  // namespace
}  // namespace vessarin::agent_panel
