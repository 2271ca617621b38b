// The plan-ready card: which run ends offer a Plan-mode run's plan, the
// card in the composer of a headless panel (hidden while the chat runs),
// Approve (Accept edits, the go-ahead kickoff, which then starts) and
// Dismiss, and each chat's own offer.
#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/agent_panel_pass.hpp"
#include "agent_panel/parts/agent_side_panel.hpp"
#include "agent_panel/runs/apply_events.hpp"
#include "composer/plan_card.hpp"
#include "account_manager/model_picker.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "settings/model_choices.hpp"
#include "support/drawn_glyphs.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"

namespace vessarin::agent_panel {
namespace plan_card_test {

namespace rs = agent::run_start;
namespace ev = agent::ev;
using app::testing::glyph_centre;

// A panel whose runs are played from `script` instead of by an agent. `start` launches a run,
// `finish` waits for its thread and applies what it sent, and `run_prompts` tells which prompts
// were run. The panel's services keep a pointer to `settings` and the run task keeps `this`, so a
// fixture must stay where it was built.
struct PlanFixture {
  ui::Context ctx;
  settings::Settings settings;
  testing::TempDir dir{"plan-card"};
  // What the next run sends before it returns, and the prompts runs got.
  std::vector<agent::AgentEvent> script;
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::string>> prompts = std::make_shared<std::vector<std::string>>();
  AgentPanel panel = AgentPanel::create(ctx);

  PlanFixture() {
    auto svc = std::make_shared<PanelRunServices>();
    svc->settings = &settings;
    // Reads `script` through `this`, so the script must be set before `start` and left alone until
    // the run is joined. The mutex and the prompt list are held by shared pointers of the task's
    // own.
    svc->run_task = [this, mu = mu, prompts = prompts](rs::RunStartRequest r) {
      for (const agent::AgentEvent& e : script) r.sink(e);
      std::lock_guard lock(*mu);
      prompts->push_back(r.prompt);
    };
    panel.services.run_services = svc;
    panel.visible().session_key = "s1";
    panel.visible().project_folder = dir.path();
    settings::ModelChoices choices;
    adopt_model_choices(panel.services, choices);
  }
  // The run may still be reading `script`, so its thread has to end before the members go.
  ~PlanFixture() { join(); }
  void join() {
    ChatChannel& c = panel.visible();
    // Works with no run at all and after an earlier join, so `finish`, `run_prompts` and the
    // destructor can each call it. It looks only at the visible chat's run.
    if (c.run.run_thread && c.run.run_thread->thread.joinable()) c.run.run_thread->thread.join();
  }
  void start(settings::PermissionMode mode) {
    RunStartArgs a;
    a.project_folder = dir.path();
    a.run_folder = dir.path();
    a.prompt = "plan the parser";
    a.model = current_model_id(panel.services);
    a.mode = mode;
    start_run_from_panel(panel.services, panel.visible(), ctx, std::move(a));
  }
  // The run's events applied as the drain applies them.
  void finish() {
    // The join comes first so that every scripted event has been sent when they are applied;
    // otherwise the outcome would depend on the thread's timing.
    join();
    apply_events(panel.services, *panel.commands, panel.open_sessions(), ctx, dir.path(), true);
  }
  std::vector<std::string> run_prompts() {
    // Joined before reading, since a run records its prompt only after it has sent its events.
    join();
    std::lock_guard lock(*mu);
    return *prompts;
  }
};

TEST(PlanReady, ARunsEndOffersThePlanOfAPlanModeRunOnly) {
  using settings::PermissionMode;
  struct Case {
    PermissionMode mode;
    std::vector<agent::AgentEvent> events;
    bool ready;
  };
  // A Plan-mode run keeps its offer after an error, and an end that follows the error doesn't
  // withdraw it; "cancelled" is the one end here that gives none. In the other modes even a
  // completed run offers nothing.
  const std::vector<Case> cases = {
      {PermissionMode::Plan, {ev::End{"completed"}}, true},
      {PermissionMode::Plan, {ev::End{"EndTurn"}}, true},
      {PermissionMode::Plan, {ev::End{"cancelled"}}, false},
      {PermissionMode::Plan, {ev::Error{"HTTP 500"}}, true},
      {PermissionMode::Plan, {ev::Error{"HTTP 500"}, ev::End{"network-error"}}, true},
      {PermissionMode::AcceptEdits, {ev::End{"completed"}}, false},
      {PermissionMode::AcceptEdits, {ev::Error{"HTTP 500"}}, false},
      {PermissionMode::Bypass, {ev::End{"EndTurn"}}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    PlanFixture f;
    f.script = c.events;
    f.panel.visible().report.plan_ready = true;  // an earlier offer: the new run's start takes it away
    f.start(c.mode);
    // The events are applied only in `finish`, so a false value at this point comes from the start
    // itself.
    EXPECT_FALSE(f.panel.visible().report.plan_ready) << i;
    f.finish();
    EXPECT_FALSE(f.panel.visible().run.running) << i;
    EXPECT_EQ(f.panel.visible().report.plan_ready, c.ready) << i;
  }
}

TEST(PlanReady, ApproveSwitchesToAcceptEditsAndReplacesTheKickoff) {
  PlanFixture f;
  f.panel.services.agent_mode = settings::PermissionMode::Plan;
  ChatChannel& chat = f.panel.visible();
  chat.report.plan_ready = true;
  // A kickoff already waiting, with other texts, so the check below shows that approving
  // overwrites it and doesn't queue behind it.
  chat.prompts.pending_kickoff = PendingKickoff{"Tidy", "Tidy this project's chat"};
  approve_plan(f.panel.services, chat);
  EXPECT_EQ(f.panel.services.agent_mode, settings::PermissionMode::AcceptEdits);
  EXPECT_EQ(chat.prompts.pending_kickoff, (PendingKickoff{"Approve & implement",
                                                  "The plan looks good \u2014 proceed and implement it now. Make the "
                                                  "changes, then verify."}));
  EXPECT_FALSE(chat.report.plan_ready);
  // Approving changes the mode held by the panel's services; this call carries it into the
  // settings.
  store_run_choices(f.panel.services, f.settings);
  EXPECT_EQ(f.settings.permission_mode, settings::PermissionMode::AcceptEdits);

  chat.report.plan_ready = true;
  dismiss_plan(chat);
  EXPECT_FALSE(chat.report.plan_ready);
  EXPECT_EQ(chat.prompts.pending_kickoff->display, "Approve & implement");  // Dismiss leaves the kickoff alone
}

// The whole panel in a headless window, its mode written back to the
// settings after each pass and read again at the next, as the window does.
struct PanelHost {
  app::testing::ScopedTempHome home{"plan-card"};
  app::testing::HeadlessUi h{480, 640, app::testing::vessarin_fonts()};
  PlanFixture f;
  AgentPanel::PassInputs in;
  PanelHost() {
    in.workspace = f.dir.path();
    in.agent_model = "model-x";
    in.agent_mode = settings::PermissionMode::Plan;
    f.settings.permission_mode = settings::PermissionMode::Plan;
  }
  void pass(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(480, 640));
    ImGui::Begin("agent_host", nullptr, ImGuiWindowFlags_NoDecoration);
    (void)f.panel.ui(ctx, in);
    ImGui::End();
    store_run_choices(f.panel.services, f.settings);
    // Without this the next pass would be handed Plan again after Approve had switched to Accept
    // edits.
    in.agent_mode = f.settings.permission_mode;
  }
  void frame() {
    h.frame([&](ui::Context& ctx) { pass(ctx); });
  }
  void click(ImVec2 at) {
    h.click(at.x, at.y, [&](ui::Context& ctx) { pass(ctx); });
  }
  std::optional<ImVec2> approve() const { return glyph_centre(U'A', U"pprove"); }
  std::optional<ImVec2> dismiss() const { return glyph_centre(U'D', U"ismiss"); }
};

TEST(PlanCard, HiddenWhileTheChatRunsThenApproveStartsTheGoAhead) {
  PanelHost c;
  ChatChannel& chat = c.f.panel.visible();
  chat.transcript.entries.push_back(new_transcript_entry(sessions::EntryRole::User, "plan it"));
  chat.report.plan_ready = true;
  // Set by hand with no thread behind it: the card is hidden by the flag alone, although the plan
  // is ready.
  chat.run.running = true;
  c.frame();
  c.frame();
  EXPECT_FALSE(c.approve()) << "no card while the chat runs";
  chat.run.running = false;
  c.frame();
  c.frame();
  const std::optional<ImVec2> at = c.approve();
  ASSERT_TRUE(at);
  EXPECT_TRUE(c.dismiss());
  c.click(*at);
  EXPECT_EQ(c.f.settings.permission_mode, settings::PermissionMode::AcceptEdits);
  // The go-ahead starts by itself at the next pass, in Accept edits.
  c.frame();
  // Exactly one prompt is expected, so a go-ahead that started twice would fail too. `run_prompts`
  // joins the run before it is compared.
  EXPECT_EQ(c.f.run_prompts(), (std::vector<std::string>{std::string(kApprovePlanPrompt)}));
  EXPECT_FALSE(chat.run.plan_run);
  EXPECT_FALSE(chat.report.plan_ready);
}

TEST(PlanCard, DismissHidesTheCardAndEachChatKeepsItsOwnOffer) {
  PanelHost c;
  c.f.panel.visible().report.plan_ready = true;
  c.frame();
  c.frame();
  const std::optional<ImVec2> at = c.dismiss();
  ASSERT_TRUE(at);
  c.click(*at);
  c.frame();
  EXPECT_FALSE(c.approve());
  EXPECT_FALSE(c.f.panel.visible().report.plan_ready);
  // Dismissing must neither change the mode nor start a run; both are checked after a further
  // frame, in which a waiting kickoff would have started.
  EXPECT_EQ(c.f.settings.permission_mode, settings::PermissionMode::Plan);
  EXPECT_TRUE(c.f.run_prompts().empty());

  // A second chat with an offer of its own: shown while it is the visible one.
  ChatChannel other = c.f.panel.new_chat();
  other.report.plan_ready = true;
  c.f.panel.shown().channels.push_back(std::move(other));
  // Swaps the contents of the two slots: the new chat becomes the visible one and the first moves
  // into `channels`. `visible()` therefore names a place, not a fixed chat, and the second swap
  // below brings back the dismissed one.
  std::swap(c.f.panel.shown().visible, c.f.panel.shown().channels.back());
  c.frame();
  c.frame();
  EXPECT_TRUE(c.approve());
  std::swap(c.f.panel.shown().visible, c.f.panel.shown().channels.back());
  c.frame();
  c.frame();
  EXPECT_FALSE(c.approve());
}

}  // namespace plan_card_test
}  // namespace vessarin::agent_panel
