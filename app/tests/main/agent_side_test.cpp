// The agent side of the real App in headless frames: the app-control actions
// a run's events leave on a chat take effect after the panel has drawn (a
// setting reaches settings.json, a project opens and is handed work, bad
// paths are answered), the panel's own requests are carried out, and the
// document preview keeps its place only while open.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>

#include "agent_panel/parts/agent_side_panel.hpp"
#include "agent_panel/parts/channel_tabs.hpp"
#include "composer_tools/dispatch_card.hpp"
#include "agent_panel/run_start/operator_queue.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "sessions/session_store.hpp"
#include "support/headless_ui.hpp"
#include "support/settings_change.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "ui/memory.hpp"
#include "ui/modal_chrome.hpp"
#include "util/fs.hpp"
#include "agent_panel/agent_panel.hpp"

namespace vessarin::app {
namespace {

namespace aa = agent::app_action;
using agent_panel::CrossProjectOrigin;
using agent_panel::PendingAppAction;
using testing::HeadlessUi;
using testing::ScopedTempHome;

class AgentSide : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_.emplace(1280, 800);
    proj_ = home_.path() / "proj";
    other_ = home_.path() / "other";
    std::filesystem::create_directories(proj_);
    std::filesystem::create_directories(other_);
    LaunchArgs args;
    args.args = {proj_.string()};
    app_ = App::create(ui_->ctx(), args);
    ASSERT_TRUE(app_);
    frame();
  }
  void frame() {
    ui_->frame([&](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    });
  }
  // An open asked in a frame finishes at a later frame, once its disk half
  // answered.
  void frames_until_opened() {
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      if (!app_->projects().opening()) return true;
      frame();
      return false;
    }));
  }
  agent_panel::AgentPanel& panel() { return app_->agent_side().panel(); }
  void ask(agent::AppAction action, std::optional<CrossProjectOrigin> origin = std::nullopt) {
    panel().visible().pending_app_actions.push_back(PendingAppAction{std::move(action), std::move(origin)});
  }
  std::string settings_text() {
    app_->settings_file().flush();  // saves are written by a job
    auto text = fs::read_file(home_.config() / "settings.json");
    return text.ok() ? *text : std::string();
  }
  static std::vector<std::string> notes(const agent_panel::ChatChannel& chat) {
    std::vector<std::string> out;
    for (const auto& e : chat.transcript.entries) {
      if (e.role == sessions::EntryRole::Note) out.push_back(e.text);
    }
    return out;
  }
  static bool has_note(const agent_panel::ChatChannel& chat, const std::string& text) {
    for (const std::string& n : notes(chat)) {
      if (n == text) return true;
    }
    return false;
  }

  ScopedTempHome home_;
  std::optional<HeadlessUi> ui_;
  std::unique_ptr<App> app_;
  std::filesystem::path proj_, other_;
};

TEST_F(AgentSide, APermissionModeSetByAnAgentReachesTheSettingsFileThatFrame) {
  ask(aa::SetSetting{"permission_mode", "plan"});
  EXPECT_EQ(settings_text().find("\"Plan\""), std::string::npos);
  frame();
  EXPECT_EQ(app_->settings().permission_mode, settings::PermissionMode::Plan);
  EXPECT_NE(settings_text().find("\"Plan\""), std::string::npos);
  EXPECT_TRUE(panel().visible().pending_app_actions.empty());
  // The panel's runs use it from the next pass on.
  frame();
  EXPECT_EQ(panel().services.agent_mode, settings::PermissionMode::Plan);
}

TEST_F(AgentSide, AnAppControlEventOfARunIsDrainedAndAppliedInTheSameFrame) {
  // The run's event reaches the chat's channel; the frame's drain applies it
  // and the agent side carries it out after the panel.
  panel().visible().events->send(agent::ev::AppControl{aa::SetSetting{"permission_mode", "plan"}});
  frame();
  EXPECT_EQ(app_->settings().permission_mode, settings::PermissionMode::Plan);
  EXPECT_NE(settings_text().find("\"Plan\""), std::string::npos);
  EXPECT_TRUE(panel().visible().pending_app_actions.empty());
  // An OpenProject with a prompt, from a chat without a run folder.
  panel().visible().events->send(
      agent::ev::AppControl{aa::OpenProject{other_.string(), std::string("Queue me"), std::nullopt, false}});
  frame();
  frames_until_opened();
  EXPECT_TRUE(workspace::paths_equal(*app_->projects().workspace(), other_));
  EXPECT_TRUE(has_note(panel().visible(), "Queued work in the newly opened project."));
}

TEST_F(AgentSide, ThreeActionsApplyInTheirOrderAndTheListIsLeftEmpty) {
  ask(aa::OpenPanel{"memory"});
  ask(aa::OpenPanel{"projects"});
  ask(aa::SetSetting{"reduced_effects", "Enabled"});
  frame();
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Memory);
  EXPECT_EQ(app_->shell().centre_view, CentreView::Projects);
  EXPECT_TRUE(app_->settings().reduced_effects);
  EXPECT_EQ(app_->settings().tab, settings::SidebarTab::Memory);
  EXPECT_NE(settings_text().find("\"Memory\""), std::string::npos);
  EXPECT_TRUE(panel().visible().pending_app_actions.empty());
  // A name in capitals only shows the side bar.
  app_->shell().sidebar_visible = false;
  ask(aa::OpenPanel{"Files"});
  frame();
  EXPECT_TRUE(app_->shell().sidebar_visible);
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Memory);
  // "missions" shows the Missions side bar with the board beside it.
  ask(aa::OpenPanel{"missions"});
  frame();
  frame();
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Missions);
  EXPECT_EQ(app_->shell().centre_view, CentreView::Board);
  // A theme by its name; an unknown key or theme changes nothing.
  ask(aa::SetSetting{"theme", " Win95 "});
  frame();
  EXPECT_EQ(app_->settings().theme, "win95");
  const std::string before = settings_text();
  ask(aa::SetSetting{"theme", std::string(10 * 1024, 't')});
  ask(aa::SetSetting{"nope", "1"});
  ask(aa::SetSetting{"permission_mode", std::string(10 * 1024, 'x')});
  frame();
  EXPECT_EQ(settings_text(), before);
}

TEST_F(AgentSide, OpenProjectWithAPromptOpensTheFolderAndQueuesTheWorkInItsChat) {
  ask(aa::OpenProject{other_.string(), std::string("Write the release notes"), std::nullopt, false});
  frame();
  frames_until_opened();
  ASSERT_TRUE(app_->projects().workspace());
  EXPECT_TRUE(workspace::paths_equal(*app_->projects().workspace(), other_));
  ASSERT_EQ(panel().visible().prompts.operator_queue.size(), 1u);
  EXPECT_EQ(panel().visible().prompts.operator_queue.front().prompt, "Write the release notes");
  EXPECT_EQ(panel().visible().prompts.operator_queue.front().display, "Write the release notes");
  EXPECT_TRUE(has_note(panel().visible(), "Queued work in the newly opened project."));
  // The project left is kept in the background; work for it goes to its chat.
  ASSERT_EQ(parked_sessions(panel().open_sessions()).size(), 1u);
  ask(aa::OpenProject{proj_.string(), std::string("Tidy up"), std::string("Ada"), false});
  frame();
  EXPECT_TRUE(workspace::paths_equal(*app_->projects().workspace(), other_));
  // The named agent is looked up in that project's roster on the pool first;
  // the work is then queued in that chat, which starts it when it is idle
  // (on a loaded machine that can come before this test looks).
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    const agent_panel::ChatChannel& chat = parked_sessions(panel().open_sessions())[0]->visible;
    const bool queued = chat.prompts.operator_queue.size() == 1u && chat.prompts.operator_queue.front().prompt == "Tidy up";
    const bool started = !chat.transcript.entries.empty() && chat.transcript.entries.front().text == "Tidy up";
    return queued || started;
  })) << [&] {
    std::string seen;
    for (const auto& e : parked_sessions(panel().open_sessions())[0]->visible.transcript.entries) seen += e.text + " | ";
    return seen;
  }();
  EXPECT_TRUE(has_note(panel().visible(), "Queued work in proj for Ada. It will start there in the background."));
  // Without a prompt the project only comes to the front.
  ask(aa::OpenProject{proj_.string(), std::nullopt, std::nullopt, true});
  frame();
  frames_until_opened();
  EXPECT_TRUE(workspace::paths_equal(*app_->projects().workspace(), proj_));
}

TEST_F(AgentSide, WorkQueuedInANewlyOpenedProjectSurvivesTheRestoreOfItsLastSession) {
  // The target's last conversation, its queue paused so nothing starts here.
  const std::string id = "0123abcd-0000-4000-8000-00000000000a";
  std::filesystem::create_directories(sessions::sessions_dir(other_));
  ASSERT_TRUE(fs::write_file_atomic(sessions::sessions_dir(other_) / (id + ".json"),
                                    R"({"id":")" + id + R"(","turns":[{"role":"user","text":"earlier work"}],)"
                                    R"("queuePaused":true,"queuedPrompts":[{"prompt":"saved next step"}]})")
                  .ok());
  ask(aa::OpenProject{other_.string(), std::string("Write the release notes"), std::nullopt, false});
  frame();
  frames_until_opened();
  // The last session is read on the pool; the queued work waits for it.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return panel().visible().record.session_id.has_value();
  }));
  ASSERT_TRUE(workspace::paths_equal(*app_->projects().workspace(), other_));
  const agent_panel::ChatChannel& chat = panel().visible();
  EXPECT_EQ(chat.record.session_id, id);
  ASSERT_FALSE(chat.transcript.entries.empty());
  EXPECT_EQ(chat.transcript.entries.front().text, "earlier work");
  EXPECT_TRUE(has_note(chat, "Queued work in the newly opened project."));
  ASSERT_EQ(chat.prompts.operator_queue.size(), 2u);
  EXPECT_EQ(chat.prompts.operator_queue[0].prompt, "saved next step");
  EXPECT_EQ(chat.prompts.operator_queue[1].prompt, "Write the release notes");
  EXPECT_LT(chat.prompts.operator_queue[0].sequence_id, chat.prompts.operator_queue[1].sequence_id);
}

TEST_F(AgentSide, AChatThatHandedWorkToAnotherProjectHoldsUntilTheWorkEndsAndIsThenWoken) {
  const std::string key = panel().visible().session_key;
  panel().visible().prompts.holding = true;
  ask(aa::OpenProject{other_.string(), std::string("Write the release notes"), std::nullopt, false},
      CrossProjectOrigin{proj_, key, other_});
  frame();
  frames_until_opened();
  ASSERT_EQ(parked_sessions(panel().open_sessions()).size(), 1u);
  const agent_panel::ChatChannel& issuer = parked_sessions(panel().open_sessions())[0]->visible;
  ASSERT_EQ(issuer.session_key, key);
  EXPECT_TRUE(issuer.prompts.holding);  // the work waits in the target's queue
  ASSERT_EQ(panel().visible().prompts.operator_queue.size(), 1u);
  // The target's queue starts it once the target's last session was looked for.
  // (the router then picks its agent on the pool, and the run starts).
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return panel().visible().prompts.operator_queue.empty() && !panel().visible().prompts.routing;
  }));
  EXPECT_TRUE(panel().visible().run.running);
  EXPECT_TRUE(issuer.prompts.holding);  // the work goes on there
  // However the run ends (here without a model it fails), the outcome comes
  // back to the parked chat, which stops holding and takes its wake-up.
  const std::string prefix = "Cross-project work in other ";
  auto reported = [&] {
    for (const std::string& n : notes(parked_sessions(panel().open_sessions())[0]->visible)) {
      if (n.starts_with(prefix)) return true;
    }
    return false;
  };
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return reported();
  }));
  const agent_panel::ChatChannel& woken = parked_sessions(panel().open_sessions())[0]->visible;
  EXPECT_FALSE(woken.prompts.holding);
  EXPECT_FALSE(woken.prompts.kickoff_requested);  // a parked chat's wake-up starts by itself
  EXPECT_FALSE(woken.prompts.pending_kickoff);
}

TEST_F(AgentSide, PathsThatAreNotFoldersAreAnsweredAndReportedToTheIssuingChat) {
  const auto file = home_.path() / "notes.txt";
  ASSERT_TRUE(fs::write_file_atomic(file, "x").ok());
  std::filesystem::create_symlink(file, home_.path() / "file-link");
  std::filesystem::create_symlink(other_, home_.path() / "folder-link");
  const std::string key = panel().visible().session_key;
  const CrossProjectOrigin origin{proj_, key, {}};
  panel().visible().prompts.holding = true;
  const std::vector<std::string> bad_paths = {std::string(), std::string("/nonexistent"), file.string(),
                                              std::string("https://example.com/repo.git"),
                                (home_.path() / "file-link").string()};
  for (const std::string& bad : bad_paths) {
    ask(aa::OpenProject{bad, std::string("go"), std::nullopt, false}, origin);
    frame();
    EXPECT_TRUE(workspace::paths_equal(*app_->projects().workspace(), proj_)) << bad;
    EXPECT_TRUE(has_note(panel().visible(), "Could not open " + bad + ": that path is not a folder.")) << bad;
  }
  // Each failure comes back as the work's outcome, right after its toast, the
  // chat woken with it. (A wake-up that got to run in between shows its note
  // again after the run's answer: only the outcomes count here.)
  int reports = 0;
  const auto& entries = panel().visible().transcript.entries;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    reports += entries[i - 1].role == sessions::EntryRole::Note && entries[i - 1].text.starts_with("Could not open ") &&
               entries[i].text == "Cross-project work in  could not start: the target is not a local folder.";
  }
  EXPECT_EQ(reports, 5);
  EXPECT_TRUE(panel().visible().prompts.operator_queue.empty());
  EXPECT_FALSE(panel().visible().prompts.holding);  // the work will not start: the chat no longer waits
  ASSERT_TRUE(panel().visible().prompts.pending_kickoff);
  EXPECT_TRUE(panel().visible().prompts.pending_kickoff->prompt.starts_with(
      "[cross-project handoff] Cross-project work in  could not start: the target is not a local folder."));
  // A chat that is gone: the window's notice says so.
  ask(aa::OpenProject{"/nonexistent", std::string("go"), std::nullopt, false},
      CrossProjectOrigin{proj_, "ses-gone", "/nonexistent"});
  frame();
  EXPECT_TRUE(has_note(panel().visible(),
                       "Cross-project work in nonexistent could not start: the target is not a local folder, but its "
                       "originating conversation is no longer available."));
  // A link to a folder opens the folder it names.
  ask(aa::OpenProject{(home_.path() / "folder-link").string(), std::nullopt, std::nullopt, true});
  frame();
  frames_until_opened();
  EXPECT_TRUE(workspace::paths_equal(*app_->projects().workspace(), std::filesystem::canonical(other_)));
}

TEST_F(AgentSide, WorkFromAChatGoesFirstOnlyWhileThatChatStillExists) {
  // A paused queue keeps its own prompts; handed-over work is not held by it.
  panel().visible().prompts.queue_paused = true;
  panel().visible().prompts.operator_queue.push_back({"older", "older", {}, {}, std::nullopt, 1, {}, {}});
  ask(aa::OpenProject{proj_.string(), std::string("From a gone chat"), std::nullopt, false},
      CrossProjectOrigin{other_, "ses-gone", proj_});
  frame();
  EXPECT_TRUE(has_note(panel().visible(),
                       "Could not queue cross-project work: its originating conversation is no longer waiting."));
  ASSERT_EQ(panel().visible().prompts.operator_queue.size(), 1u);
  // A chat that still exists but no longer holds for the hand-off.
  const std::size_t notes_before = notes(panel().visible()).size();
  ask(aa::OpenProject{proj_.string(), std::string("Late"), std::nullopt, false},
      CrossProjectOrigin{proj_, panel().visible().session_key, proj_});
  frame();
  EXPECT_EQ(notes(panel().visible()).size(), notes_before + 1);
  ASSERT_EQ(panel().visible().prompts.operator_queue.size(), 1u);
  panel().visible().prompts.holding = true;
  ask(aa::OpenProject{proj_.string(), std::string("From a waiting chat"), std::nullopt, false},
      CrossProjectOrigin{proj_, panel().visible().session_key, proj_});
  frame();
  ASSERT_EQ(panel().visible().prompts.operator_queue.size(), 2u);
  EXPECT_EQ(panel().visible().prompts.operator_queue.front().prompt, "From a waiting chat");
  EXPECT_TRUE(panel().visible().prompts.operator_queue.front().cross_project_origin);
  EXPECT_FALSE(panel().visible().prompts.holding);  // work it handed to itself is its own next prompt
  EXPECT_TRUE(has_note(panel().visible(), "Queued work in this project."));
}

TEST_F(AgentSide, APostedRequestTakesEffectWithItsRunsOrigin) {
  app_->agent_side().app_requests()->post(app_control::OpenProjectRequest{other_.string(), std::string("Ship it"), std::nullopt, true},
                             app_control::AppRequestOrigin{panel().visible().session_key, proj_});
  frame();
  frames_until_opened();
  EXPECT_TRUE(workspace::paths_equal(*app_->projects().workspace(), other_));
  EXPECT_TRUE(has_note(panel().visible(), "Queued work in the newly opened project."));
}

TEST_F(AgentSide, ThePanelsOwnCommandsAreCarriedOutAfterIt) {
  // The panel pushes on the window's list.
  ASSERT_EQ(panel().commands.get(), &app_->commands());
  // Two projects asked for in one frame: both open in turn, the later one stays.
  const auto third = home_.path() / "third";
  std::filesystem::create_directories(third);
  panel().commands->push(cmd::OpenWorkspace{other_});
  panel().commands->push(cmd::OpenWorkspace{third});
  frame();
  frames_until_opened();
  EXPECT_TRUE(workspace::paths_equal(*app_->projects().workspace(), third));
  EXPECT_TRUE(app_->commands().empty());
  // A folder is no file to open.
  panel().commands->push(cmd::OpenNamedFile{other_.string()});
  frame();
  EXPECT_EQ(panel().notice(), "Could not open file: " + other_.string() + " does not exist");
  // The console introduction seen, then the profile menu's account manager.
  panel().commands->push(cmd::MarkConsoleIntroSeen{});
  panel().commands->push(cmd::OpenAccountManager{});
  frame();
  EXPECT_TRUE(app_->settings().console_intro_seen);
  EXPECT_NE(settings_text().find("\"console_intro_seen\": true"), std::string::npos);
  EXPECT_TRUE(app_->agent_side().account_manager().open);
  EXPECT_TRUE(app_->commands().empty());
  // Choices the panel changed in its copies of the settings are stored and saved.
  panel().services.settings_mirror.chat_font = settings::ChatFont::Monospace;
  panel().services.settings_mirror.worktree_isolation = true;
  panel().commands->push(cmd::SavePanelSettings{});
  app_->run_commands();  // as the drain after the panel's pass does
  EXPECT_EQ(app_->settings().chat_font, settings::ChatFont::Monospace);
  EXPECT_TRUE(app_->settings().worktree_isolation);
  EXPECT_NE(settings_text().find("\"worktree_isolation\": true"), std::string::npos);
}

TEST_F(AgentSide, ARevealFindsTheToolEntryOrTheCiWatchByTitle) {
  auto tool_entry = [](std::string id, std::string name, std::string summary) {
    sessions::TranscriptEntry e;
    e.role = sessions::EntryRole::Tool;
    e.tool = sessions::TranscriptTool{std::move(id), std::move(name), std::move(summary), "", {}, {}, {}, {}};
    return e;
  };
  panel().visible().transcript.entries.push_back(tool_entry("call-1", "read_file", "src/a.cpp"));
  panel().visible().transcript.entries.push_back(tool_entry("call-2", "ci_watch", "Watching build #7"));
  // Carried out where the panel's own commands are, right after its pass (the
  // next pass scrolls to the entry and takes the mark).
  panel().commands->push(cmd::RevealCall{std::string("call-1"), ""});
  app_->run_commands();
  EXPECT_EQ(panel().visible().view.highlighted_entry, std::optional<std::string>("call-1"));
  EXPECT_EQ(panel().visible().view.scroll_to_entry, std::optional<std::string>("call-1"));
  frame();  // the pass scrolls to it
  panel().commands->push(cmd::RevealCall{std::string("missing"), "  build #7 "});
  app_->run_commands();
  EXPECT_EQ(panel().visible().view.highlighted_entry, std::optional<std::string>("call-2"));
  EXPECT_EQ(panel().visible().view.scroll_to_entry, std::optional<std::string>("call-2"));
}

// "Open in chat" on a background job's card reaches here as a reveal: the
// chat that started the job, when it is not the one shown, is brought
// forward with the job's shell card marked, found by the tool call's id or,
// without one, by the command on the card.
TEST_F(AgentSide, ARevealOfAJobStartedInABackgroundChatBringsThatChatUp) {
  struct Case {
    const char* name;
    std::optional<std::string> tool_call_id;
    std::string title;
  };
  const Case cases[] = {
      {"by the call's id", std::string("call-serve"), "npm run dev -- --port 5173"},
      {"by the command", std::nullopt, "npm run dev -- --port 5173"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sessions::TranscriptEntry bash;
    bash.role = sessions::EntryRole::Tool;
    bash.tool = sessions::TranscriptTool{"call-serve", "Bash", "npm run dev -- --port 5173", "", {}, {}, {}, {}};
    agent_panel::ChatChannel& starter = panel().visible();
    starter.transcript.entries.push_back(bash);
    const std::uint64_t starter_id = starter.channel_id;
    // A new chat is shown; the one that started the job waits behind it.
    agent_panel::RailOutcomes outcomes;
    outcomes.new_chat = true;
    agent_panel::apply_rail_outcomes(panel().chat_tab_parts(), outcomes);
    frame();
    ASSERT_NE(panel().visible().channel_id, starter_id);
    panel().commands->push(cmd::RevealCall{c.tool_call_id, c.title});
    app_->run_commands();
    EXPECT_EQ(panel().visible().channel_id, starter_id);
    EXPECT_EQ(panel().visible().view.highlighted_entry, std::optional<std::string>("call-serve"));
    EXPECT_EQ(panel().visible().view.scroll_to_entry, std::optional<std::string>("call-serve"));
    frame();
    panel().visible().transcript.entries.clear();
    panel().visible().view.highlighted_entry.reset();
  }
}

TEST_F(AgentSide, ADocumentPreviewOpensAtTheDefaultPlaceAndForgetsWhereItWasDragged) {
  const ImVec2 default_pos(1280 * 0.5f - 210, 800 * 0.5f - 180);
  const ui::WidgetId key = ui::modal_pos_key(agent_panel::kDocumentPreviewId);
  panel().windows.document_preview = std::make_pair(std::string("notes.md"), std::string("# Notes\nline two"));
  frame();
  frame();  // a window fits its content from its second frame
  ASSERT_TRUE(ui_->ctx().memory().contains(key));
  ImGuiWindow* w = ImGui::FindWindowByName("notes.md##agent_document_preview");
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->Pos.x, default_pos.x);
  EXPECT_FLOAT_EQ(w->Pos.y, default_pos.y);
  EXPECT_NEAR(w->Size.x, agent_panel::kPreviewWidth, 1.0f);
  EXPECT_NEAR(w->Size.y, agent_panel::kPreviewHeight, 1.0f) << w->Size.x << "x" << w->Size.y;
  // Drag the title strip by (80, 40).
  const ImVec2 grab(default_pos.x + 60, default_pos.y + 20);
  ui_->move(grab.x, grab.y);
  frame();
  ui_->press();
  frame();
  for (int i = 1; i <= 4; ++i) {
    ui_->move(grab.x + 20.0f * i, grab.y + 10.0f * i);
    frame();
  }
  ui_->release();
  frame();
  w = ImGui::FindWindowByName("notes.md##agent_document_preview");
  ASSERT_NE(w, nullptr);
  EXPECT_GT(w->Pos.x, default_pos.x + 40);
  // Closed by its owner, then opened again: back at the default place.
  panel().windows.document_preview.reset();
  frame();
  EXPECT_FALSE(ui_->ctx().memory().contains(key));
  panel().windows.document_preview = std::make_pair(std::string("notes.md"), std::string("again"));
  frame();
  w = ImGui::FindWindowByName("notes.md##agent_document_preview");
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->Pos.x, default_pos.x);
  // Without a Grok session the profile button is drawn with its grey dot.
  EXPECT_TRUE(app_->agent_side().profile_anchor());
}

TEST_F(AgentSide, TheManualAgentPickSettingHoldsTheNextPromptWithoutARestart) {
  // A router with a choice of two agents; runs stop at the task.
  agent_panel::PanelRunServices& svc = *panel().services.run_services;
  svc.route_prompt = [](const std::filesystem::path&, std::string_view) {
    mission_board::AgentAssignment a;
    for (const char* id : {"agt_ada", "agt_bo"}) {
      agent::roster::Agent agent;
      agent.id = id;
      agent.display_name = id;
      a.candidates.push_back(mission_board::RankedCandidate{agent, 0.5f, agent::ToolPosture::Full});
    }
    a.agent = a.candidates.front().agent;
    return std::optional<mission_board::AgentAssignment>(a);
  };
  svc.run_task = [](agent::run_start::RunStartRequest) {};
  auto send = [&] {
    agent_panel::send_operator_prompt(panel().services, panel().shown(), panel().visible(), proj_, ui_->ctx(),
                                      agent_panel::OperatorPrompt{{"fix it"}, "Fix it"}, "m",
                                      settings::PermissionMode::AcceptEdits);
    // The router answers on the pool; a later frame goes on with its pick.
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      frame();
      return !panel().visible().prompts.routing;
    }));
  };
  ASSERT_FALSE(app_->settings().manual_agent_pick);
  testing::change_settings(*app_, [](settings::Settings& s) { s.manual_agent_pick = true; });
  frame();
  send();
  EXPECT_TRUE(panel().visible().pending_dispatch_confirmation.has_value());
  EXPECT_FALSE(panel().visible().run.running);

  agent_panel::cancel_held_dispatch(panel().visible());
  testing::change_settings(*app_, [](settings::Settings& s) { s.manual_agent_pick = false; });
  frame();
  send();
  EXPECT_FALSE(panel().visible().pending_dispatch_confirmation.has_value());
  EXPECT_TRUE(panel().visible().run.running);
  if (panel().visible().run.run_thread && panel().visible().run.run_thread->thread.joinable()) {
    panel().visible().run.run_thread->thread.join();
  }
}

}  // namespace
}  // namespace vessarin::app
