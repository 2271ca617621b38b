// One chat through a run's whole life, with the panel's own run start, event
// applier and run end (the run task replaced by one that sends the End the
// test names): a Plan run that asked a question and ended, a run the
// operator stopped, a conductor's run parked on a background job, and the
// wake-up that resumes it. After every start and every end the run's flags
// are those of a fresh run, apart from what the start or end keeps on
// purpose, and what the previous run reported is gone at the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account_manager/model_picker.hpp"
#include "agent/model/run_outcome.hpp"
#include "agent_panel/hosts/panel_composer_host.hpp"
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/runs/apply_events.hpp"
#include "composer/composer_actions.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {
namespace {

namespace rs = agent::run_start;
namespace sr = agent::stop_reason;

struct Lifecycle {
  ui::Context ctx;
  settings::Settings settings;
  ManualClock clock{1'700'000'000'000};
  AgentPanel panel = AgentPanel::create(ctx);
  testing::TempDir dir{"run-lifecycle"};
  // The End the next run's task sends (none: the run goes on until the test
  // sends one).
  std::shared_ptr<std::optional<std::string>> end_reason = std::make_shared<std::optional<std::string>>();

  Lifecycle() {
    auto svc = std::make_shared<PanelRunServices>();
    svc->settings = &settings;
    svc->clock = &clock;
    svc->intake_budget = std::chrono::hours(1);
    svc->run_task = [end = end_reason](rs::RunStartRequest r) {
      if (*end) r.sink(agent::AgentEvent(agent::ev::End{**end}));
    };
    panel.services.run_services = svc;
    chat().session_key = "ses-1";
    chat().project_folder = dir.path();
  }

  ChatChannel& chat() { return panel.visible(); }

  void join() {
    if (chat().run.run_thread && chat().run.run_thread->thread.joinable()) chat().run.run_thread->thread.join();
  }

  void start(settings::PermissionMode mode, std::optional<std::string> ends_with) {
    *end_reason = std::move(ends_with);
    RunStartArgs a;
    a.project_folder = dir.path();
    a.run_folder = dir.path();
    a.prompt = "go on";
    a.model = current_model_id(panel.services);
    a.mode = mode;
    start_run_from_panel(panel.services, panel.visible(), ctx, std::move(a));
    join();
  }

  void send(agent::AgentEvent e) { ASSERT_TRUE(chat().events->send(std::move(e))); }
  void apply() { apply_events(panel.services, *panel.commands, panel.open_sessions(), ctx, dir.path(), true); }
};

// The flags a fresh run has, one by one: what survives a start or an end
// without being meant to shows up here by name.
void expect_fresh_flags(const ChatRun& run, bool conductor_run, bool memory_cleanup_run, const char* when) {
  SCOPED_TRACE(when);
  EXPECT_FALSE(run.running);
  EXPECT_FALSE(run.plan_run);
  EXPECT_EQ(run.conductor_run, conductor_run);
  EXPECT_EQ(run.memory_cleanup_run, memory_cleanup_run);
  EXPECT_FALSE(run.cross_project_origin.has_value());
  EXPECT_FALSE(run.live_run_start.has_value());
  EXPECT_FALSE(run.pending_question.has_value());
  EXPECT_FALSE(run.run_perf_key.has_value());
}

void expect_fresh_report(const RunReport& report, const char* when) {
  SCOPED_TRACE(when);
  EXPECT_FALSE(report.plan_ready);
  EXPECT_FALSE(report.last_error.has_value());
  EXPECT_FALSE(report.context_breakdown.has_value());
  EXPECT_FALSE(report.last_usage.has_value());
  EXPECT_FALSE(report.created_campaign.has_value());
  EXPECT_FALSE(report.pending_progression.has_value());
  EXPECT_FALSE(report.review_findings.has_value());
  EXPECT_FALSE(report.first_output_at.has_value());
  EXPECT_EQ(report.run_cost_usd, 0);
}

TEST(RunLifecycle, NoRunFlagOfThePreviousRunSurvivesAStartOrAnEnd) {
  Lifecycle f;

  // 1. A Plan run that carries the memory clean-up, asks a question and ends.
  f.chat().run.memory_cleanup_run = true;
  f.chat().report.last_error = "the run before failed";
  f.chat().report.run_cost_usd = 0.5;
  f.start(settings::PermissionMode::Plan, std::nullopt);
  ASSERT_TRUE(f.chat().run.running);
  EXPECT_TRUE(f.chat().run.plan_run);
  EXPECT_TRUE(f.chat().run.memory_cleanup_run);
  expect_fresh_report(f.chat().report, "the first start");
  f.send(agent::ev::AskUser{"q1", "Which file?", {"a", "b"}, false, std::nullopt});
  f.apply();
  ASSERT_TRUE(f.chat().run.pending_question.has_value());
  f.send(agent::ev::End{std::string(sr::kEndTurn)});
  f.apply();
  expect_fresh_flags(f.chat().run, false, false, "the Plan run's end");
  EXPECT_TRUE(f.chat().report.plan_ready);

  // 2. A run the operator stops: its start forgets the plan offer.
  f.start(settings::PermissionMode::AcceptEdits, std::nullopt);
  ASSERT_TRUE(f.chat().run.running);
  EXPECT_FALSE(f.chat().run.plan_run);
  EXPECT_FALSE(f.chat().run.memory_cleanup_run);
  expect_fresh_report(f.chat().report, "the second start");
  f.chat().run.run_cancel.cancel();
  f.send(agent::ev::End{std::string(sr::kCancelled)});
  f.apply();
  expect_fresh_flags(f.chat().run, false, false, "the stopped run's end");
  EXPECT_FALSE(f.chat().report.plan_ready);

  // 3. A conductor's run parks on a background job: the chat waits, and the
  // run stays the conductor's, since it goes on.
  f.chat().run.conductor_run = true;
  f.start(settings::PermissionMode::AcceptEdits, std::string(sr::kParkedOnBg));
  f.apply();
  expect_fresh_flags(f.chat().run, true, false, "the parked run's end");
  EXPECT_TRUE(f.chat().prompts.parked_on_background);

  // 4. The wake-up resumes it (still the conductor's); its end leaves a fresh
  // run behind.
  f.chat().prompts.pending_kickoff = PendingKickoff{"Background job finished", "The job finished; go on."};
  f.chat().prompts.wakeup_pending = true;
  *f.end_reason = std::string(sr::kEndTurn);
  PanelComposerHost host(f.panel);
  ASSERT_TRUE(start_pending_prompt(host, f.ctx, f.dir.path()));
  f.join();
  EXPECT_FALSE(f.chat().prompts.parked_on_background);
  EXPECT_FALSE(f.chat().prompts.wakeup_pending);
  EXPECT_FALSE(f.chat().prompts.pending_kickoff.has_value());
  EXPECT_TRUE(f.chat().run.running);
  EXPECT_TRUE(f.chat().run.conductor_run);
  f.apply();
  expect_fresh_flags(f.chat().run, false, false, "the resumed run's end");
  EXPECT_FALSE(f.chat().report.plan_ready);
}

}  // namespace
}  // namespace vessarin::agent_panel
