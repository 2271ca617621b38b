// The main window frame in headless frames of the real App: the region sizes,
// the Alt+A toggle and its saves, the agent panel's ratio saved only when a
// drag ends, the input gate raised by typing alone, the commands carried out
// at their drain points, desktop control ended with no run, the Console's
// introduction recorded as shown, and the welcome.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "board_tab/board_feature.hpp"
#include "brain/base/layout.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "clone_dialog/clone_feature.hpp"
#include "credentials/codex_session.hpp"
#include "desktop/control_session.hpp"
#include "feedback/feedback_feature.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "mission_views/campaigns/campaign_launch.hpp"
#include "perf/job_gate.hpp"
#include "platform/process.hpp"
#include "recall/artifacts.hpp"
#include "settings_window/settings_window_feature.hpp"
#include "support/headless_ui.hpp"
#include "support/local_account.hpp"
#include "support/no_folder.hpp"
#include "support/peers.hpp"
#include "support/settings_change.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "terminal/terminal_feature.hpp"
#include "ui/regions.hpp"
#include "util/fs.hpp"

namespace vessarin::app {
namespace {

using testing::HeadlessUi;
using testing::NoFolder;
using testing::ScopedTempHome;

class AppFrame : public ::testing::Test {
 protected:
  void start(float w = 1280, float h = 800, bool with_workspace = true) {
    ui_.emplace(w, h);
    std::filesystem::create_directories(home_.path() / "proj");
    LaunchArgs args;
    if (with_workspace) args.args = {(home_.path() / "proj").string()};
    app_ = App::create(ui_->ctx(), args);
    ASSERT_TRUE(app_);
    frame();  // the queued font work runs, the first frame lays out
  }
  void frame() {
    ui_->frame([&](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    });
  }
  std::string settings_text() {
    app_->settings_file().flush();  // saves are written by a job
    auto text = fs::read_file(home_.config() / "settings.json");
    return text.ok() ? *text : std::string();
  }
  // The prompt waiting in the composer: in its slot, or already in the field.
  std::string composer() {
    const auto& slot = app_->agent_side().composer_prompt();
    return slot ? *slot : app_->agent_side().panel().visible().prompts.composer_text;
  }
  bool drew(const std::string& needle) {
    for (const std::string& t : ui_->texts()) {
      if (t.find(needle) != std::string::npos) return true;
    }
    return false;
  }

  ScopedTempHome home_;
  std::optional<HeadlessUi> ui_;
  std::unique_ptr<App> app_;
};

TEST_F(AppFrame, RegionsTakeTheirSizesAt1920x1080) {
  start(1920, 1080);
  frame();
  ui::Context& ctx = ui_->ctx();
  EXPECT_EQ(ui::remembered_size(ctx, "side_bar"), std::optional<float>(300));
  // 0.38 of what the activity bar (46) and the side bar (300) leave.
  const auto agent = ui::remembered_size(ctx, "agent_panel");
  ASSERT_TRUE(agent);
  EXPECT_NEAR(*agent, 0.38f * (1920 - 346), 0.01);
  // What is left for the centre: below the title strip, above the status bar.
  const ui::Rect centre = ui::available_rect(ctx);
  EXPECT_FLOAT_EQ(centre.y0, 36);
  EXPECT_FLOAT_EQ(centre.y1, 1080 - 26);
  EXPECT_FLOAT_EQ(centre.x0, 346);
  EXPECT_NEAR(centre.x1, 1920 - *agent, 0.01);
}

TEST_F(AppFrame, AltATwiceHidesAndRestoresThePanelSavingEachTime) {
  start();
  ui_->key(ui::Key::A, ui::Mods::alt_only());
  frame();
  EXPECT_FALSE(app_->settings().agent_panel_visible);
  EXPECT_NE(settings_text().find("\"agent_panel_visible\": false"), std::string::npos);
  frame();
  // The strip stands in for the panel: the centre reaches 30 points from the right.
  EXPECT_FLOAT_EQ(ui::available_rect(ui_->ctx()).x1, 1280 - 30);
  ui_->key(ui::Key::A, ui::Mods::alt_only());
  frame();
  EXPECT_TRUE(app_->settings().agent_panel_visible);
  EXPECT_NE(settings_text().find("\"agent_panel_visible\": true"), std::string::npos);
}

TEST_F(AppFrame, DraggingThePanelEdgeSavesTheRatioOnlyOnRelease) {
  start(1600, 900);
  frame();
  ui::Context& ctx = ui_->ctx();
  const float width = *ui::remembered_size(ctx, "agent_panel");
  const float edge = 1600 - width + 2;
  ui_->move(edge, 400);
  frame();
  ui_->press();
  frame();
  for (float x = edge; x > edge - 150; x -= 30) {
    ui_->move(x, 400);
    frame();
  }
  EXPECT_GT(*ui::remembered_size(ctx, "agent_panel"), width + 100);
  EXPECT_FLOAT_EQ(app_->settings().agent_panel_ratio, 0.38f);
  EXPECT_EQ(settings_text().find("agent_panel_ratio\": 0.4"), std::string::npos);
  ui_->release();
  frame();
  const float ratio = app_->settings().agent_panel_ratio;
  EXPECT_NEAR(ratio, *ui::remembered_size(ctx, "agent_panel") / (1600 - 346), 0.001);
  EXPECT_GT(ratio, 0.45f);
  // The new ratio keeps the width: later frames do not reset it.
  const float kept = *ui::remembered_size(ctx, "agent_panel");
  frame();
  EXPECT_FLOAT_EQ(*ui::remembered_size(ctx, "agent_panel"), kept);
}

TEST_F(AppFrame, ANonFiniteStoredRatioGivesTheDefaultWidth) {
  ScopedTempHome& h = home_;
  std::filesystem::create_directories(h.config());
  for (const char* bad : {"NaN", "Infinity", "1e999"}) {
    (void)fs::write_file_atomic(h.config() / "settings.json",
                                std::string("{\"agent_panel_ratio\": ") + bad + "}\n");
    app_.reset();
    ui_.reset();
    start(1920, 1080);
    frame();
    const auto agent = ui::remembered_size(ui_->ctx(), "agent_panel");
    ASSERT_TRUE(agent) << bad;
    EXPECT_TRUE(std::isfinite(*agent)) << bad;
    EXPECT_GE(*agent, 380) << bad;
  }
  // A ratio that is not a number in memory: the frame sizes by 0.38.
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    testing::change_settings(*app_, [bad](settings::Settings& s) { s.agent_panel_ratio = bad; });
    ui::set_remembered_size(ui_->ctx(), "agent_panel", 900);
    ui_->release();
    app_.reset();
    ui_.reset();
    start(1920, 1080);
    testing::change_settings(*app_, [bad](settings::Settings& s) { s.agent_panel_ratio = bad; });
    frame();
    frame();
    EXPECT_NEAR(*ui::remembered_size(ui_->ctx(), "agent_panel"), 0.38f * (1920 - 346), 0.01) << bad;
  }
}

TEST_F(AppFrame, TypingAloneRaisesTheInputGate) {
  start();
  frame();
  const std::uint64_t quiet = app_->job_gate().not_before_ms();
  frame();
  EXPECT_EQ(app_->job_gate().not_before_ms(), quiet);  // no input: no raise
  const std::uint64_t before = perf::elapsed_ms_since_start();
  ui_->text("a");
  frame();
  EXPECT_GE(app_->job_gate().not_before_ms(), before + perf::kInputQuietMs);
}

TEST_F(AppFrame, CommandsAreCarriedOutInTheFrameTheyArePushedIn) {
  start();
  CommandList& r = app_->commands();
  ShellState& s = app_->shell();
  // A tied view whose side-bar view is gone falls back to the editor.
  s.sidebar_view = SidebarView::Files;
  s.centre_view = CentreView::Agents;
  frame();
  EXPECT_EQ(s.centre_view, CentreView::Editor);
  // The board is tied to the Missions view now: beside another side bar it
  // falls back too.
  s.centre_view = CentreView::Board;
  frame();
  EXPECT_EQ(s.centre_view, CentreView::Editor);
  EXPECT_EQ(s.sidebar_view, SidebarView::Files);
  // Compose replaces a composer of spaces, keeps any other text.
  app_->agent_side().composer_prompt() = "   ";
  r.push(cmd::BoardAction{BoardRequestKind::Compose, "hello"});
  frame();
  EXPECT_EQ(composer(), "hello");
  r.push(cmd::BoardAction{BoardRequestKind::Compose, "other"});
  frame();
  EXPECT_EQ(composer(), "hello");
  EXPECT_TRUE(r.empty());
  // Two prompts in one frame are carried out in their order: the composer
  // holds the later one, and the panel is shown.
  testing::change_settings(*app_, [](settings::Settings& s) { s.agent_panel_visible = false; });
  r.push(cmd::SubmitPrompt{"first", "First"});
  r.push(cmd::SubmitPrompt{"second", "Second"});
  frame();
  EXPECT_EQ(composer(), "second");
  EXPECT_TRUE(app_->settings().agent_panel_visible);
  EXPECT_TRUE(r.empty());
  // A text file opens in the editor; an executable is never handed on.
  const auto exe = home_.path() / "proj" / "setup.exe";
  (void)fs::write_file_atomic(exe, "MZ");
  r.push(cmd::OpenFile{exe, std::nullopt, std::nullopt});
  frame();
  EXPECT_EQ(s.file_open_error,
            std::optional<std::string>("Could not open " + exe.string() + ": executable files are not opened from here"));
  // A script with an execute bit is text: it opens in the editor.
  for (const char* name : {"notes.txt", "build.sh"}) {
    const stdfs::path file = home_.path() / "proj" / name;
    (void)fs::write_file_atomic(file, "echo hi\n");
    stdfs::permissions(file, stdfs::perms::owner_exec, stdfs::perm_options::add);
    s.centre_view = CentreView::Projects;
    r.push(cmd::OpenFile{file, 3, std::nullopt});
    frame();
    ASSERT_NE(app_->projects().active_project().editor, nullptr);
    const editor::OpenTab* tab = app_->projects().active_project().editor->active_tab();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->file.path, file);
    EXPECT_FALSE(app_->projects().editor_requests_waiting());
    EXPECT_EQ(s.centre_view, CentreView::Editor);
  }
  // Showing a board item switches the centre, and the Missions side bar
  // comes along beside the board.
  r.push(cmd::ShowBoardItem{false, "m-1"});
  frame();
  EXPECT_EQ(s.centre_view, CentreView::Board);
  EXPECT_EQ(s.sidebar_view, SidebarView::Missions);
  // A campaign is focused on the project's board: expanded and asked into view.
  board::BoardTab* board = app_->projects().project_board(home_.path() / "proj");
  ASSERT_NE(board, nullptr);
  board->collapsed_campaigns["qst_c"] = true;
  board->kanban_mode = true;
  s.centre_view = CentreView::Editor;
  r.push(cmd::ShowBoardItem{true, "qst_c"});
  frame();
  EXPECT_EQ(s.centre_view, CentreView::Board);
  EXPECT_FALSE(board->is_campaign_collapsed("qst_c"));
  EXPECT_EQ(board->pending_campaign_focus, "qst_c");
  EXPECT_FALSE(board->kanban_mode);
  // A command another command leads to is carried out in the same frame: a
  // campaign's launch test puts its prompt in the composer.
  app_->agent_side().composer_prompt().reset();
  r.push(cmd::BoardAction{BoardRequestKind::LaunchTest, "c-9"});
  frame();
  EXPECT_NE(composer().find("Campaign `c-9` is ready for user review."), std::string::npos) << composer();
  // A campaign shown from elsewhere lands in the side bar's Campaigns mode.
  EXPECT_EQ(s.sidebar_view, SidebarView::Missions);
  board_tab::MissionsViewState* side = app_->feature<board_tab::BoardFeature>().side_bar_state();
  ASSERT_NE(side, nullptr);
  EXPECT_EQ(side->section, board_tab::BoardSection::Campaigns);
  // A campaign's report (an artifact id) opens its body file in the editor.
  recall::Artifact report;
  report.id = "art_report";
  report.title = "Campaign report";
  report.kind = recall::ArtifactKind::Runbook;
  report.slug = "campaign-report-c";
  report.created_at = report.updated_at = "2026-01-01T00:00:00.000Z";
  ASSERT_TRUE(recall::save_artifacts(home_.path() / "proj", {report}));
  const auto body = *recall::artifact_path(home_.path() / "proj", report.slug);
  (void)fs::write_file_atomic(body, "# Report\n");
  // The artifacts are read on the pool: frames go on until the answer.
  auto editor_shows = [&](const stdfs::path& want) {
    return vessarin::testing::wait_until([&] {
      frame();
      auto* editor = app_->projects().active_project().editor.get();
      return editor && editor->active_tab() && editor->active_tab()->file.path == want;
    });
  };
  r.push(cmd::BoardAction{BoardRequestKind::OpenArtifact, "art_report"});
  frame();
  ASSERT_TRUE(editor_shows(body));
  ASSERT_NE(app_->projects().active_project().editor, nullptr);
  ASSERT_NE(app_->projects().active_project().editor->active_tab(), nullptr);
  EXPECT_EQ(app_->projects().active_project().editor->active_tab()->file.path, body);
  // The Missions side bar it was asked from gives way to the Explorer.
  EXPECT_EQ(s.sidebar_view, SidebarView::Files);
  // A card hands the report's path: it opens as a file, and from Missions
  // the side bar goes to the Explorer again. Neither an id nor a file:
  // nothing opens, the side bar stays and the status line says so.
  const stdfs::path by_path = home_.path() / "proj" / "report-by-path.md";
  (void)fs::write_file_atomic(by_path, "# By path\n");
  r.push(cmd::ShowSideBarView{SidebarView::Missions});
  r.push(cmd::BoardAction{BoardRequestKind::OpenArtifact, "report-by-path.md"});
  frame();
  ASSERT_TRUE(editor_shows(by_path));
  EXPECT_EQ(app_->projects().active_project().editor->active_tab()->file.path, by_path);
  EXPECT_EQ(s.sidebar_view, SidebarView::Files);
  r.push(cmd::ShowSideBarView{SidebarView::Missions});
  r.push(cmd::BoardAction{BoardRequestKind::OpenArtifact, "art_gone"});
  frame();
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return app_->agent_side().panel().notice() == "Could not open file: art_gone does not exist";
  }));
  EXPECT_EQ(s.sidebar_view, SidebarView::Missions);
  EXPECT_EQ(app_->agent_side().panel().notice(), "Could not open file: art_gone does not exist");
  EXPECT_EQ(app_->projects().active_project().editor->active_tab()->file.path, by_path);
  // The theme section's restyle: the prompt waits in the composer, the panel
  // shows, the settings window closes.
  testing::change_settings(*app_, [](settings::Settings& s) { s.agent_panel_visible = false; });
  app_->commands().push(cmd::OpenDialog{std::string(kSettingsWindow)});
  app_->run_commands();
  r.push(cmd::PutPromptInComposer{"Restyle my theme"});
  r.push(cmd::ShowAgentPanel{});
  r.push(cmd::CloseSettingsWindow{});
  frame();
  EXPECT_EQ(composer(), "Restyle my theme");
  EXPECT_TRUE(app_->settings().agent_panel_visible);
  EXPECT_FALSE(app_->feature<SettingsWindowFeature>().settings_open());
  EXPECT_TRUE(r.empty());
}

// Start and Resume on a campaign card take the checked way in, over the
// project's real quest and campaigns files: a campaign without missions and
// one the run limits hold back leave the conductor's earlier campaign; an
// admitted one becomes current with the panel's approach, its failed
// mission active again, and the panel shown and saved.
TEST_F(AppFrame, StartOnACampaignCardChecksTheCampaignFirst) {
  REQUIRE_PEER("jq");
  start();
  const stdfs::path proj = home_.path() / "proj";
  std::shared_ptr<brain::missions::MissionEngine> missions = app_->engine().mission_engine();
  ASSERT_NE(missions, nullptr);
  brain::missions::CampaignEngine campaigns(missions);
  auto create = [&](const std::string& title, std::size_t count) {
    std::vector<brain::missions::CampaignDraftMission> plan;
    for (std::size_t i = 0; i < count; ++i) {
      brain::missions::CampaignDraftMission m;
      m.name = title + " step " + std::to_string(i);
      m.description = "do step " + std::to_string(i);
      plan.push_back(m);
    }
    auto created = campaigns.create_campaign(proj, title, "the goal", plan, false, std::nullopt);
    EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error().message);
    return created.ok() ? created.value() : brain::missions::CreatedCampaign{};
  };
  // Made with a mission that is then taken out of the quest file.
  const brain::missions::CreatedCampaign empty = create("Nothing inside", 1);
  ASSERT_TRUE(missions->store().save(proj, brain::rpg::QuestStoreFile{}));
  const brain::missions::CreatedCampaign full = create("Two steps", 2);
  ASSERT_EQ(full.mission_ids.size(), 2u);
  auto failed = missions->find_mission(proj, full.mission_ids[1]);
  ASSERT_TRUE(failed.ok());
  failed->status = brain::rpg::QuestStatus::Failed;
  ASSERT_TRUE(missions->store().upsert(proj, *failed));

  agent_panel::AgentPanel& panel = app_->agent_side().panel();
  const stdfs::path quests = brain::rpg::quest_file_path(proj);
  const stdfs::path campaigns_file = brain::brain_dir(proj) / brain::campaign::kCampaignsFile;
  auto jq = [](const std::string& filter, const stdfs::path& file) {
    platform::ProcessSpec spec;
    spec.argv = {"jq", "-c", filter, file.string()};
    auto r = platform::run_process(spec);
    return r && r->success() ? r->stdout_text : std::string("(jq failed)");
  };
  auto mission_status = [&](const std::string& id) {
    return jq("[.quests[] | select(.id == \"" + id + "\") | .status]", quests);
  };
  // Frames go on until the launch has answered (a notice, a deferral or a
  // new campaign), whichever frame that lands in.
  auto launch = [&](const std::string& id) {
    testing::change_settings(*app_, [](settings::Settings& s) { s.agent_panel_visible = false; });
    const std::size_t entries = panel.visible().transcript.entries.size();
    const std::size_t deferrals = panel.services.deferred_notices.size();
    const auto before = panel.services.conductor.conductor_campaign;
    app_->commands().push(cmd::BoardAction{BoardRequestKind::Launch, id});
    EXPECT_TRUE(vessarin::testing::wait_until([&] {
      frame();
      return panel.visible().transcript.entries.size() != entries ||
             panel.services.deferred_notices.size() != deferrals ||
             panel.services.conductor.conductor_campaign != before;
    }));
  };
  auto last_entry = [&]() -> std::string {
    const auto& entries = panel.visible().transcript.entries;
    return entries.empty() ? std::string() : entries.back().text;
  };
  const std::string earlier = "qst_earlier";

  // The conductor waits: its own passes would drop a campaign that is not
  // in the file, or start the admitted one's runs.
  panel.services.conductor.conductor_wait_until = std::numeric_limits<std::int64_t>::max();
  // No missions: the error in the shown chat, the earlier campaign kept.
  panel.services.conductor.conductor_campaign = earlier;
  launch(empty.campaign.id);
  EXPECT_EQ(last_entry(), agent_panel::campaigns::no_missions_notice("Nothing inside"));
  EXPECT_TRUE(last_entry().starts_with("Campaign \"Nothing inside\" has no missions, ")) << last_entry();
  EXPECT_EQ(panel.services.conductor.conductor_campaign, std::optional<std::string>(earlier));
  // An id that names no campaign, with quotes and control characters: the
  // same refusal, naming the id as given.
  const std::string odd = "qst_\"odd\"\n\t\x01";
  launch(odd);
  EXPECT_EQ(last_entry(), agent_panel::campaigns::no_missions_notice(odd));
  EXPECT_EQ(panel.services.conductor.conductor_campaign, std::optional<std::string>(earlier));

  // The run limit (one writer) taken by a running chat: deferred, kept, and
  // the failed mission stays failed.
  panel.services.deferred_notices.clear();
  panel.visible().run.running = true;
  launch(full.campaign.id);
  panel.visible().run.running = false;
  ASSERT_FALSE(panel.services.deferred_notices.empty());
  EXPECT_TRUE(panel.services.deferred_notices.back().starts_with("campaign start deferred: "))
      << panel.services.deferred_notices.back();
  EXPECT_EQ(panel.services.conductor.conductor_campaign, std::optional<std::string>(earlier));
  EXPECT_EQ(mission_status(full.mission_ids[1]), "[\"failed\"]\n");

  // Admitted: current, with the panel's isolation as its approach and its
  // failed mission active again; the panel shown and saved.
  testing::change_settings(*app_, [](settings::Settings& s) { s.worktree_isolation = true; });
  frame();
  launch(full.campaign.id);
  EXPECT_EQ(panel.services.conductor.conductor_campaign, std::optional<std::string>(full.campaign.id));
  EXPECT_EQ(mission_status(full.mission_ids[1]), "[\"active\"]\n");
  EXPECT_EQ(jq("[.. | objects | select(.id == \"" + full.campaign.id + "\") | .approach]", campaigns_file),
            "[\"isolated\"]\n");
  EXPECT_TRUE(app_->settings().agent_panel_visible);
  EXPECT_NE(settings_text().find("\"agent_panel_visible\": true"), std::string::npos);
}

// A campaign deleted from the Missions side bar is told in the shown chat
// once its job is in (the board's notice line stays empty); a refusal is an
// error entry there.
TEST_F(AppFrame, ACampaignDeletionIsToldInTheShownChat) {
  start();
  const stdfs::path proj = home_.path() / "proj";
  std::shared_ptr<brain::missions::MissionEngine> missions = app_->engine().mission_engine();
  ASSERT_NE(missions, nullptr);
  std::vector<brain::missions::CampaignDraftMission> plan(2);
  plan[0].name = "First";
  plan[1].name = "Second";
  auto created = brain::missions::CampaignEngine(missions).create_campaign(proj, "Doomed", "goal", plan, false,
                                                                           std::nullopt);
  ASSERT_TRUE(created.ok()) << created.error().message;
  const std::string id = created->campaign.id;
  board_tab::BoardFeature& feature = app_->feature<board_tab::BoardFeature>();
  board::BoardTab* board = app_->projects().project_board(proj);
  ASSERT_NE(board, nullptr);
  const auto& entries = app_->agent_side().panel().visible().transcript.entries;
  auto delete_now = [&] {
    const std::size_t before = entries.size();
    feature.side_bar_jobs().run([missions, proj, id] {
      return board_tab::delete_campaign_from_board(missions->store(), proj, id);
    });
    for (int i = 0; i < 500 && entries.size() == before; ++i) frame();
    return entries.size() > before;
  };
  ASSERT_TRUE(delete_now());
  EXPECT_EQ(entries.back().text, "Deleted the campaign and its 2 mission(s) from the board.");
  EXPECT_EQ(entries.back().role, sessions::EntryRole::Note);
  EXPECT_EQ(board->notice, std::nullopt);
  // Again: it is gone, which is an error entry.
  ASSERT_TRUE(delete_now());
  EXPECT_EQ(entries.back().text, "Couldn't delete the campaign: Campaign not found.");
  EXPECT_EQ(entries.back().role, sessions::EntryRole::Error);
  EXPECT_EQ(board->error, std::nullopt);
}

// The docked Console open on Tasks in a project without background jobs:
// the frames that draw its introduction have the window record that it was
// shown, in the settings file too; the introduction stays.
TEST_F(AppFrame, TheConsolesIntroductionDrawnIsSavedAsShown) {
  start();
  ASSERT_FALSE(app_->settings().console_intro_seen);
  terminal::ConsoleFlags& console = app_->feature<TerminalFeature>().panel().console;
  console.open = true;
  console.tab = terminal::ConsoleTab::Tasks;
  for (int i = 0; i < 60 && !app_->settings().console_intro_seen; ++i) frame();
  EXPECT_TRUE(app_->settings().console_intro_seen);
  EXPECT_NE(settings_text().find("\"console_intro_seen\": true"), std::string::npos);
  frame();
  EXPECT_TRUE(drew("No background tasks"));
  EXPECT_TRUE(app_->commands().empty());
}

TEST_F(AppFrame, ThePanelsFocusChangingShowsItsCampaignOrMissionOnce) {
  start();
  ShellState& s = app_->shell();
  agent_panel::AgentPanel& panel = app_->agent_side().panel();
  board::BoardTab* board = app_->projects().project_board(home_.path() / "proj");
  ASSERT_NE(board, nullptr);
  // A review jump to a campaign: the board shows it, the side bar in its Campaigns mode.
  panel.focus = review_queue::PanelFocus{review_queue::PanelFocus::Kind::Campaign, "qst_c"};
  frame();
  frame();
  EXPECT_EQ(s.centre_view, CentreView::Board);
  EXPECT_EQ(s.sidebar_view, SidebarView::Missions);
  EXPECT_EQ(board->pending_campaign_focus, "qst_c");
  board_tab::MissionsViewState* side = app_->feature<board_tab::BoardFeature>().side_bar_state();
  ASSERT_NE(side, nullptr);
  EXPECT_EQ(side->section, board_tab::BoardSection::Campaigns);
  // The same focus is not shown again: the operator's own view stays.
  s.centre_view = CentreView::Editor;
  frame();
  EXPECT_EQ(s.centre_view, CentreView::Editor);
  // Another one, a mission: shown on the board.
  panel.focus = review_queue::PanelFocus{review_queue::PanelFocus::Kind::Mission, "m-1"};
  frame();
  frame();
  EXPECT_EQ(s.centre_view, CentreView::Board);
  EXPECT_FALSE(board->kanban_mode);
}

// A prompt put in the composer slot shows in the composer's field.
TEST_F(AppFrame, APromptPutInTheComposerShowsInTheField) {
  start(1280, 800);
  app_->agent_side().put_prompt_in_composer("Review the release notes");
  frame();
  frame();
  EXPECT_EQ(app_->agent_side().panel().visible().prompts.composer_text, "Review the release notes");
  EXPECT_TRUE(drew("Review the release notes"));
  // A board's compose request fills only an empty composer.
  app_->commands().push(cmd::BoardAction{BoardRequestKind::Compose, "Write the changelog"});
  frame();
  EXPECT_EQ(app_->agent_side().panel().visible().prompts.composer_text, "Review the release notes");
  app_->agent_side().panel().visible().prompts.composer_text.clear();
  app_->commands().push(cmd::BoardAction{BoardRequestKind::Compose, "Write the changelog"});
  frame();
  EXPECT_EQ(app_->agent_side().panel().visible().prompts.composer_text, "Write the changelog");
}

TEST_F(AppFrame, TheStatusBarShowsThePanelsStatusLine) {
  start();
  EXPECT_FALSE(drew("Could not open file"));
  app_->commands().push(cmd::OpenNamedFile{"missing.txt"});
  frame();
  frame();
  EXPECT_EQ(app_->agent_side().panel().notice(), "Could not open file: missing.txt does not exist");
  EXPECT_TRUE(drew("Could not open file: missing.txt does not exist"));
  // It stays until a later result replaces it.
  frame();
  EXPECT_TRUE(drew("Could not open file: missing.txt does not exist"));
}

TEST_F(AppFrame, DesktopControlWithNoRunIsEndedOnTheNextFrame) {
  start();
  app_->engine().desktop_control().note_action("click");
  ASSERT_TRUE(app_->engine().desktop_control().active());
  frame();
  EXPECT_FALSE(app_->engine().desktop_control().active());
  // While a chat runs it stays on, and its overlay state starts collapsed.
  app_->agent_side().panel().visible().run.running = true;
  app_->engine().desktop_control().note_action("click");
  frame();
  EXPECT_TRUE(app_->engine().desktop_control().active());
  EXPECT_TRUE(app_->shell().hud_shown);
  EXPECT_FALSE(app_->shell().hud_expanded);
  app_->agent_side().panel().visible().run.running = false;
  frame();
  EXPECT_FALSE(app_->shell().hud_shown);
}


TEST_F(AppFrame, TheWelcomeShowsSixRecentsTheProjectCardAndTheConnectCard) {
  NoFolder no_folder(home_.path() / "gone");
  start(1280, 900, /*with_workspace=*/false);
  ASSERT_FALSE(app_->projects().workspace());
  testing::change_settings(*app_, [&](settings::Settings& s) {
    for (int i = 1; i <= 8; ++i) s.recents.push_back(home_.path() / ("recent" + std::to_string(i)));
  });
  frame();
  frame();
  // (The 26-point greeting is drawn scaled from the 28-point font, which the
  // draw-list reader does not follow; the screenshot test sees it.)
  EXPECT_TRUE(drew("Open a project folder for the agent to work in"));
  EXPECT_TRUE(drew("Connect a model"));
  EXPECT_TRUE(drew("Recent projects"));
  for (int i = 1; i <= 6; ++i) EXPECT_TRUE(drew("recent" + std::to_string(i))) << i;
  EXPECT_FALSE(drew("recent7"));
  EXPECT_FALSE(drew("recent8"));
  // A usable account takes the model card away (the accounts are read again
  // at most once a second of the frame clock).
  ASSERT_TRUE(testing::seed_local_account(home_.config(), "http://127.0.0.1:9"));
  for (int i = 0; i < 90 && drew("Connect a model"); ++i) frame();
  EXPECT_FALSE(drew("Connect a model"));
  // So does a signed-in subscription with no usable account: the signed-in
  // providers are asked first.
  std::filesystem::remove(home_.config() / "accounts.json");
  for (int i = 0; i < 90 && !drew("Connect a model"); ++i) frame();
  ASSERT_TRUE(drew("Connect a model"));
  credentials::CodexSession codex;
  codex.access_token = "codex-token";
  codex.email = "ada@example.com";
  ASSERT_TRUE(fs::write_file_atomic(home_.config() / std::string(credentials::kCodexSessionFileName),
                                    credentials::codex_session_to_text(codex))
                  .ok());
  for (int i = 0; i < 90 && drew("Connect a model"); ++i) frame();
  EXPECT_FALSE(drew("Connect a model"));
  // The Projects home shows in the centre instead, even with no project:
  // no ACTIVE section, the recents as cards.
  app_->shell().centre_view = CentreView::Projects;
  frame();
  EXPECT_TRUE(drew("Click a project to switch. Open projects stay warm; switching back is instant."));
  EXPECT_TRUE(drew("RECENT"));
  EXPECT_FALSE(drew("ACTIVE"));
  EXPECT_FALSE(drew("Open a project folder"));
}

TEST_F(AppFrame, TheTitleBarShowsTheMarkThePillAndNoWorkspaceWithoutAProject) {
  NoFolder no_folder(home_.path() / "gone");
  start(1280, 900, /*with_workspace=*/false);
  frame();
  frame();
  EXPECT_TRUE(drew("Vessarin"));
  EXPECT_TRUE(drew("No workspace"));
  // A 200-point window still draws the bar (the pill keeps its 200 points).
  start(200, 400, /*with_workspace=*/false);
  frame();
  EXPECT_TRUE(drew("No workspace"));
}

TEST_F(AppFrame, TheTitleBarTogglesOnTheWindowSystemsDoubleClickHoweverSlowTheFrames) {
  start();
  auto press_twice = [&](bool counted_as_double) {
    ui_->move(250, 17);
    frame();
    ui_->press();
    frame();
    ui_->release();
    frame();
    // Slow frames: far more frame time between the presses than the
    // toolkit's own double-click limit.
    for (int i = 0; i < 40; ++i) frame();
    (void)ui_->ctx().take_viewport_commands();
    if (counted_as_double) {
      ui_->double_press();
    } else {
      ui_->press();
    }
    frame();
    ui_->release();
    frame();
    return ui_->ctx().take_viewport_commands();
  };
  EXPECT_EQ(press_twice(true), std::vector<ui::ViewportCommand>{ui::ViewportCommand::maximize()});
  EXPECT_EQ(press_twice(false), std::vector<ui::ViewportCommand>{});
}

TEST_F(AppFrame, TheProjectsHomeListsTheActiveAndWarmProjectsOnce) {
  start();
  const auto other = home_.path() / "other";
  app_->projects().open_workspace(other);
  testing::change_settings(*app_, [&](settings::Settings& s) { s.recents.push_back(home_.path() / "gone-elsewhere"); });
  app_->projects().handle_switcher_action({SwitcherAction::Kind::ProjectsHome, {}});
  frame();
  frame();
  EXPECT_TRUE(drew("ACTIVE"));
  EXPECT_TRUE(drew("OPEN \u00b7 WARM"));
  EXPECT_TRUE(drew("RECENT"));
  EXPECT_TRUE(drew("gone-elsewhere"));
  EXPECT_TRUE(drew("other"));
  // The past-conversations window, with nothing saved anywhere.
  app_->projects().handle_switcher_action({SwitcherAction::Kind::PastConversations, {}});
  frame();
  frame();
  EXPECT_TRUE(drew("Reopen a saved chat. Picking one in another project switches to it."));
  // The sessions are listed by a job: frames until its answer is drawn.
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return drew("No saved conversations yet.");
  }));
}

TEST_F(AppFrame, AWelcomeRowClickOpensThatProject) {
  NoFolder no_folder(home_.path() / "gone");
  start(1280, 900, /*with_workspace=*/false);
  testing::change_settings(*app_, [&](settings::Settings& s) { s.recents = {home_.path() / "beta", home_.path() / "alpha"}; });
  // A click on "Open a folder…" on the way down cancels the picker; one on
  // "Clone a repository…" opens the clone dialog, which is cancelled.
  struct Cancel final : FolderPicker {
    std::optional<stdfs::path> pick(const CancelFlag&) override { return std::nullopt; }
  };
  app_->feature<CloneFeature>().set_folder_picker(std::make_unique<Cancel>());
  frame();
  // The rows are the last buttons of the column; find "beta" by scanning
  // down (a row opens its project: the welcome gives way to it).
  const auto draw = [&](ui::Context& ctx) {
    app_->logic(ctx);
    app_->ui(ctx);
  };
  for (float y = 300; y < 900 && !app_->projects().workspace() && !app_->projects().opening(); y += 10) {
    ui_->click(640, y, draw);
    if (app_->feature<CloneFeature>().clone_dialog().is_open()) {
      // The fitted dialog takes its place a frame after it appears.
      ui_->frame(draw);
      ui_->frame(draw);
      const ui::Rect cancel = app_->feature<CloneFeature>().clone_dialog().layout().cancel;
      ui_->click((cancel.x0 + cancel.x1) / 2, (cancel.y0 + cancel.y1) / 2, draw);
      ASSERT_FALSE(app_->feature<CloneFeature>().clone_dialog().is_open());
    }
  }
  // The open's disk half answers at a later frame.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    if (!app_->projects().opening()) return true;
    ui_->frame(draw);
    return false;
  }));
  EXPECT_EQ(app_->projects().workspace(), std::make_optional(home_.path() / "beta"));
  EXPECT_TRUE(stdfs::is_directory(home_.path() / "beta" / ".vessarin"));
}

}  // namespace
}  // namespace vessarin::app

namespace vessarin::app {
namespace {

ui::RgbaImage picture(int w, int h, std::size_t short_by = 0) {
  ui::RgbaImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(static_cast<std::size_t>(w) * h * 4 - short_by, 200);
  return img;
}

TEST_F(AppFrame, OnDemandCapturesAreSavedBesideTheSettingsAndNeverReplaceEachOther) {
  start();
  const stdfs::path dir = home_.config() / "screenshots";
  // Two requests in one frame make one capture; the command goes out on the next frame.
  app_->feature<FeedbackFeature>().request_screenshot();
  app_->feature<FeedbackFeature>().request_screenshot();
  (void)ui_->ctx().take_viewport_commands();
  frame();
  EXPECT_EQ(ui_->ctx().take_viewport_commands(), std::vector<ui::ViewportCommand>{ui::ViewportCommand::screenshot()});
  EXPECT_TRUE(app_->feature<FeedbackFeature>().capture().in_flight);
  // A short pixel buffer: nothing saved, nothing left in flight.
  ui_->deliver_screenshot(picture(40, 30, 4));
  frame();
  EXPECT_FALSE(app_->feature<FeedbackFeature>().capture().in_flight);
  EXPECT_TRUE(app_->feature<FeedbackFeature>().capture().error);
  EXPECT_FALSE(stdfs::exists(dir) && !stdfs::is_empty(dir));
  // Two good captures (within one second): two files.
  for (int i = 0; i < 2; ++i) {
    app_->feature<FeedbackFeature>().request_screenshot();
    frame();
    ui_->deliver_screenshot(picture(40, 30));
    frame();
    // Frames until the writer thread has finished.
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      frame();
      return !app_->feature<FeedbackFeature>().capture().in_flight;
    }));
    ASSERT_TRUE(app_->feature<FeedbackFeature>().capture().last);
  }
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  for (const auto& n : names) EXPECT_EQ(n.rfind("vessarin-", 0), 0u) << n;
  EXPECT_EQ(app_->feature<FeedbackFeature>().capture().last->first.parent_path(), dir);
}

TEST_F(AppFrame, NonUtf8RecentPathsAndOpenRequestsDoNotBreakTheFrame) {
  NoFolder no_folder(home_.path() / "gone");
  start(1280, 900, /*with_workspace=*/false);
  const stdfs::path odd = home_.path() / std::string("caf\xe9-\xff");
  stdfs::create_directories(odd);
  // A save drops the paths that are not UTF-8 from the list: kept in memory,
  // the frames below draw them.
  app_->settings_file().keep_in_memory();
  testing::change_settings(*app_, [&](settings::Settings& s) { s.recents = {odd, stdfs::path("/")}; });
  frame();
  frame();
  EXPECT_TRUE(drew("Recent projects"));
  EXPECT_TRUE(drew("/"));  // a root is labelled with the whole path
  app_->commands().push(cmd::OpenFile{odd / "x.exe", std::nullopt, std::nullopt});
  frame();
  ASSERT_TRUE(app_->shell().file_open_error);
  EXPECT_NE(app_->shell().file_open_error->find("executable files are not opened from here"),
            std::string::npos);
}

}  // namespace
}  // namespace vessarin::app
