// Scheduled automations over real files: an automations file that came with
// the project fires nothing until its bytes are accepted; an accepted one
// fires the first due automation in a background chat, one at a time, only
// while nothing runs or waits to run (a phone prompt of the same frame too); the
// drain closes finished chats (the later first), records the outcome in the
// file and leaves notes and review results; the program's own writes keep
// the file accepted and a shell edit makes it wait again.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "agent/roster/roster_services.hpp"
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/agent_panel_pass.hpp"
#include "agent_panel/hosts/panel_dispatch_host.hpp"
#include "dispatch/automation_runs.hpp"
#include "agent_panel/hosts/review_controls.hpp"
#include "brain/base/automations.hpp"
#include "chat_parts/run_services.hpp"
#include "support/headless_ui.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::agent_panel {
namespace {

namespace rq = review_queue;

// A paired phone that has sent prompts and hears nothing back.
class PromptingPhone final : public PhoneInbox {
 public:
  std::vector<PhonePrompt> prompts;
  std::vector<remote::ClientFrame> take_frames() override {
    std::vector<remote::ClientFrame> out;
    for (PhonePrompt& p : std::exchange(prompts, {})) out.emplace_back(remote::client::Prompt{p.text, p.images});
    return out;
  }
  bool prompts_waiting() const override { return !prompts.empty(); }
  void publish(const agent::AgentEvent&) override {}
  std::size_t phone_count() const override { return 1; }
  void set_asks(PhoneAskSlots) override {}
  void set_run_handles(std::optional<PhoneRunHandles>) override {}
};

class AutomationRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    roster_.accepted = workspace::AcceptedFiles::in_folder(store_dir_.path());
    roster_.clock = &clock_;
    services_ = std::make_shared<PanelRunServices>();
    services_->roster = &roster_;
    services_->clock = &clock_;
    panel_.services.run_services = services_;
    panel_.shown().folder = ws();
    panel_.visible().project_folder = ws();
  }
  std::filesystem::path ws() const { return ws_dir_.path(); }
  brain::Automation automation(std::string id, std::string title, brain::Schedule schedule) {
    brain::Automation a;
    a.id = std::move(id);
    a.title = std::move(title);
    a.prompt = "Summarise the open issues";
    a.schedule = schedule;
    a.created_at = "2026-01-01T00:00:00.000Z";
    return a;
  }
  void save(const std::vector<brain::Automation>& list) {
    ASSERT_TRUE(brain::save_automations(ws(), list, clock_).ok());
  }
  void accept_current() {
    std::ifstream in(ws() / kAutomationsRelative, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(workspace::accept_file(roster_.accepted, ws(), kAutomationsRelative,
                                       workspace::accepted_content_hash(bytes), clock_)
                    .ok());
  }
  bool accepted() const { return automations_file_accepted(roster_.accepted, ws()); }
  // One pass of step 9, two seconds after the last.
  // The pass starts the job that reads the file; a later pass takes its
  // answer.
  bool check() {
    ui_.advance(2.1);
    bool started = false;
    ui_.frame([&](ui::Context& ctx) { started = run_automations(host_, ws(), ctx); });
    EXPECT_TRUE(vessarin::testing::wait_until([&] {
      if (!panel_.automations.check_job.valid()) return true;
      ui_.frame([&](ui::Context& ctx) { started = run_automations(host_, ws(), ctx) || started; });
      return !panel_.automations.check_job.valid();
    }));
    return started;
  }
  // One drain, then frames until the records it started answered.
  void drain() {
    ui_.frame([&](ui::Context& ctx) { finish_automation_runs(host_, ctx); });
    EXPECT_TRUE(vessarin::testing::wait_until([&] {
      ui_.frame([&](ui::Context& ctx) { finish_automation_runs(host_, ctx); });
      return !panel_.automations.finishing();
    }));
  }
  std::vector<std::string> notes() const {
    std::vector<std::string> out;
    for (const auto& e : panel_.visible().transcript.entries) out.push_back(e.text);
    return out;
  }
  bool noted(std::string_view part) const {
    for (const auto& n : notes()) {
      if (n.find(part) != std::string::npos) return true;
    }
    return false;
  }
  brain::Automation stored(std::string_view id) {
    auto loaded = brain::load_automations(ws(), clock_);
    EXPECT_TRUE(loaded.ok());
    if (!loaded) return {};
    for (const auto& a : loaded->automations) {
      if (a.id == id) return a;
    }
    ADD_FAILURE() << "no automation " << id;
    return {};
  }
  ChatChannel& finished_chat(std::string id, std::optional<std::string> error, std::string reply) {
    ChatChannel c = panel_.new_chat();
    c.automation_id = std::move(id);
    c.project_folder = ws();
    c.report.last_error = std::move(error);
    if (!reply.empty()) c.transcript.entries.push_back(new_transcript_entry(sessions::EntryRole::Assistant, reply));
    panel_.automations.running_automation_ids.insert(*c.automation_id);
    panel_.shown().channels.push_back(std::move(c));
    return panel_.shown().channels.back();
  }

  vessarin::testing::TempDir ws_dir_{"automation-ws"};
  vessarin::testing::TempDir store_dir_{"automation-store"};
  vessarin::testing::SteppedClock clock_{0};
  agent::roster::RosterServices roster_;
  std::shared_ptr<PanelRunServices> services_;
  app::testing::HeadlessUi ui_{400, 300};
  AgentPanel panel_ = AgentPanel::create(ui_.ctx());
  PanelDispatchHost host_{panel_};
};

TEST_F(AutomationRuns, ACopiedInFileWaitsForApprovalAndFiresOnceAllowed) {
  save({automation("auto_nightly_0001", "Nightly", brain::ScheduleEvery{3600})});
  EXPECT_FALSE(accepted());
  EXPECT_FALSE(check());
  EXPECT_TRUE(panel_.shown().channels.empty());
  EXPECT_TRUE(noted(kAutomationsWaitNote));
  // The queue offers the approval; its jump opens the window.
  const auto items = build_review_queue(panel_.review_parts(), ws(), 0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "automation-approve:" + ws().string());
  EXPECT_TRUE(apply_review_jump(panel_.review_parts(), items[0].target));
  EXPECT_TRUE(panel_.automations.approval_open);
  // One note per session.
  EXPECT_FALSE(check());
  std::size_t waits = 0;
  for (const auto& n : notes()) waits += n == kAutomationsWaitNote;
  EXPECT_EQ(waits, 1u);

  accept_current();
  // No run services settings: the run cannot start, which pauses it.
  check();
  ASSERT_EQ(panel_.shown().channels.size(), 1u);
  EXPECT_EQ(panel_.shown().channels[0].automation_id, std::optional<std::string>("auto_nightly_0001"));
  EXPECT_TRUE(noted("Automation \"Nightly\" is due \u2014 starting a background run (auto_nig\u2026)."));
  EXPECT_FALSE(panel_.automations.approval_waiting);
  drain();
  EXPECT_TRUE(panel_.shown().channels.empty());
  EXPECT_TRUE(noted("Automation \"Nightly\" failed and was paused: run failed: the run did not start"));
  const brain::Automation a = stored("auto_nightly_0001");
  EXPECT_FALSE(a.enabled);
  EXPECT_EQ(a.paused_reason, std::optional<std::string>("run failed: the run did not start"));
  // The program's own write kept the file accepted.
  EXPECT_TRUE(accepted());
}

TEST_F(AutomationRuns, OneAtATimeAndARefusedAdmissionIsDeferred) {
  save({automation("auto_a_000001", "A", brain::ScheduleEvery{60}),
        automation("auto_b_000002", "B", brain::ScheduleEvery{60})});
  accept_current();
  // A campaign ship holds this checkout's writer lane: the fire is deferred.
  panel_.services.conductor.ships_in_flight["c"] = ws();
  EXPECT_FALSE(check());
  ASSERT_FALSE(panel_.services.deferred_notices.empty());
  EXPECT_EQ(panel_.services.deferred_notices.back().rfind("automation fire deferred: ", 0), 0u);
  panel_.services.conductor.ships_in_flight.clear();

  check();
  ASSERT_EQ(panel_.shown().channels.size(), 1u);
  EXPECT_EQ(panel_.shown().channels[0].automation_id, std::optional<std::string>("auto_a_000001"));
  // While A's chat exists, B waits.
  check();
  EXPECT_EQ(panel_.shown().channels.size(), 1u);
  drain();
  check();
  ASSERT_EQ(panel_.shown().channels.size(), 1u);
  EXPECT_EQ(panel_.shown().channels[0].automation_id, std::optional<std::string>("auto_b_000002"));
}

TEST_F(AutomationRuns, ADueAutomationWaitsUntilEverythingIsIdle) {
  save({automation("auto_idle_0001", "Idle", brain::ScheduleEvery{3600})});
  accept_current();
  // Each hold on its own; cleared, the next check starts the automation.
  const struct {
    const char* what;
    std::function<void(AgentPanel&, bool)> hold;
  } rows[] = {
      {"a run of another chat",
       [](AgentPanel& p, bool on) {
         if (on) {
           p.shown().channels.push_back(p.new_chat());
           p.shown().channels.back().run.running = true;
         } else {
           p.shown().channels.clear();
         }
       }},
      {"a pending prompt",
       [](AgentPanel& p, bool on) {
         p.visible().prompts.pending_kickoff =
             on ? std::optional<PendingKickoff>(PendingKickoff{"Phone: hi", "hi"}) : std::nullopt;
       }},
      {"a dispatch confirmation",
       [](AgentPanel& p, bool on) {
         if (on) {
           p.visible().pending_dispatch_confirmation.emplace();
         } else {
           p.visible().pending_dispatch_confirmation.reset();
         }
       }},
      {"a queued prompt",
       [](AgentPanel& p, bool on) {
         p.visible().prompts.operator_queue.clear();
         if (!on) return;
         OperatorQueueEntry queued;
         queued.display = queued.prompt = "later";
         queued.sequence_id = 1;
         p.visible().prompts.operator_queue.push_back(std::move(queued));
       }},
      {"a phone prompt",
       [](AgentPanel& p, bool on) {
         p.phone.prompts.clear();
         if (on) p.phone.prompts.push_back(PhonePrompt{"from the phone", {}});
       }},
      {"a queued dispatch",
       [this](AgentPanel& p, bool on) {
         p.services.dispatches.dispatch_requests.clear();
         if (on) p.services.dispatches.dispatch_requests.push_back(DispatchRequest{"Scout", "look", 7, ws()});
       }},
      {"a worktree being made",
       [](AgentPanel& p, bool on) {
         p.services.dispatches.preparing.clear();
         if (on) p.services.dispatches.preparing[8] = std::nullopt;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.hold(panel_, true);
    const std::size_t before = panel_.shown().channels.size();
    // However often it is checked while the hold lasts.
    for (int i = 0; i < 2; ++i) {
      check();
      EXPECT_EQ(panel_.shown().channels.size(), before);
      EXPECT_TRUE(panel_.automations.running_automation_ids.empty());
    }
    row.hold(panel_, false);
    check();
    ASSERT_EQ(panel_.shown().channels.size(), 1u);
    EXPECT_EQ(panel_.shown().channels[0].automation_id, std::optional<std::string>("auto_idle_0001"));
    // The failed start closes the chat and pauses the automation: enable it
    // again for the next row.
    drain();
    ASSERT_TRUE(panel_.shown().channels.empty());
    save({automation("auto_idle_0001", "Idle", brain::ScheduleEvery{3600})});
    accept_current();
  }
}

TEST_F(AutomationRuns, APhonePromptArrivingInTheChecksFrameHoldsTheAutomationBack) {
  save({automation("auto_phone_0001", "Phone", brain::ScheduleEvery{3600})});
  accept_current();
  auto phone = std::make_shared<PromptingPhone>();
  AgentPanel::PassInputs in;
  in.workspace = ws();
  in.draw = false;
  in.phone = phone;
  const auto pass = [&] {
    ui_.advance(2.1);
    ui_.frame([&](ui::Context& ctx) { (void)panel_.ui(ctx, in); });
  };
  const auto automation_chats = [&] {
    return std::count_if(panel_.shown().channels.begin(), panel_.shown().channels.end(),
                         [](const ChatChannel& c) { return c.automation_id.has_value(); });
  };
  // The check reads the file in a job; the pass the phone's prompt arrives
  // in is the one that takes its answer.
  pass();
  ASSERT_TRUE(panel_.automations.check_job.valid());
  panel_.automations.check_job.wait();
  phone->prompts.push_back(PhonePrompt{"from the phone", {}});
  pass();
  EXPECT_TRUE(phone->prompts.empty());
  EXPECT_EQ(automation_chats(), 0);
  EXPECT_TRUE(noted("from the phone"));
  // The phone's prompt had its turn (its run could not start here): a later
  // check finds everything idle.
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    pass();
    return automation_chats() == 1;
  }));
}

TEST_F(AutomationRuns, FinishedChatsAreRecordedLaterFirst) {
  save({automation("auto_once_0001", "Once job", brain::ScheduleOnce{"2020-01-01T00:00:00Z"}),
        automation("auto_daily_0002", "Daily job", brain::ScheduleDailyAt{9, 0})});
  accept_current();
  finished_chat("auto_once_0001", std::nullopt, "");
  finished_chat("auto_daily_0002", std::nullopt, "All issues are summarised in the report.");
  finished_chat("auto_gone_0003", std::nullopt, "done");
  drain();
  EXPECT_TRUE(panel_.shown().channels.empty());
  EXPECT_TRUE(panel_.automations.running_automation_ids.empty());
  const auto n = notes();
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[0], "Automation \"Automation\" finished but mark_fired failed: Automation not found.");
  EXPECT_EQ(n[1].rfind("Automation \"Daily job\" finished: All issues", 0), 0u);
  EXPECT_EQ(n[2], "Automation \"Once job\" finished: completed");
  EXPECT_FALSE(stored("auto_once_0001").enabled);
  EXPECT_TRUE(stored("auto_once_0001").last_run);
  EXPECT_TRUE(stored("auto_daily_0002").enabled);
  EXPECT_TRUE(accepted());
  // Newest first in the queue's results.
  ASSERT_EQ(panel_.review.automation_results.size(), 2u);
  EXPECT_EQ(panel_.review.automation_results.front().title, "Once job \u2014 completed");
  EXPECT_EQ(panel_.review.automation_results.front().kind, rq::ReviewKind::AutomationResult);
  EXPECT_EQ(panel_.review.automation_results.front().id.rfind("automation-result:auto_once_0001:", 0), 0u);
}

TEST_F(AutomationRuns, TheChatClosesAtOnceAndNoCheckStartsBeforeItsRecordLanded) {
  save({automation("auto_every_0001", "Every", brain::ScheduleEvery{60})});
  accept_current();
  check();
  ASSERT_EQ(panel_.shown().channels.size(), 1u);
  // The drain's frame closes the chat; the record is still the job's.
  ui_.frame([&](ui::Context& ctx) { finish_automation_runs(host_, ctx); });
  EXPECT_TRUE(panel_.shown().channels.empty());
  EXPECT_TRUE(panel_.automations.running_automation_ids.empty());
  ASSERT_TRUE(panel_.automations.finishing());
  EXPECT_FALSE(noted("failed and was paused"));
  // Checks meanwhile read nothing and fire nothing: the file may not hold
  // the pause yet.
  for (int i = 0; i < 3; ++i) {
    check();
    EXPECT_FALSE(panel_.automations.check_job.valid());
    EXPECT_TRUE(panel_.shown().channels.empty());
  }
  drain();
  EXPECT_TRUE(noted("Automation \"Every\" failed and was paused: run failed: the run did not start"));
  EXPECT_FALSE(stored("auto_every_0001").enabled);
  clock_.advance_ms(120'000);
  check();
  EXPECT_TRUE(panel_.shown().channels.empty());
}

TEST_F(AutomationRuns, AShellEditWaitsAgainAndAWriteToAnUnacceptedFileLeavesItSo) {
  save({automation("auto_x_000001", "X", brain::ScheduleEvery{60})});
  accept_current();
  EXPECT_TRUE(accepted());
  // The program's write keeps it accepted.
  ASSERT_TRUE(write_automations_keeping_acceptance(&roster_.accepted, ws(), clock_, [&] {
                return brain::mark_fired(ws(), "auto_x_000001", clock_.now_ms(), clock_);
              }).ok());
  EXPECT_TRUE(accepted());
  // Someone else edits it: it waits again, and the program's next write
  // does not make it accepted.
  {
    std::ofstream(ws() / kAutomationsRelative, std::ios::app) << "\n";
  }
  EXPECT_FALSE(accepted());
  clock_.advance_ms(1000);
  ASSERT_TRUE(write_automations_keeping_acceptance(&roster_.accepted, ws(), clock_, [&] {
                return brain::mark_fired(ws(), "auto_x_000001", clock_.now_ms(), clock_);
              }).ok());
  EXPECT_FALSE(accepted());
  EXPECT_FALSE(check());
  EXPECT_TRUE(panel_.shown().channels.empty());
}

TEST_F(AutomationRuns, ADamagedStoreAcceptsNothingAndABrokenFileFiresNothing) {
  save({automation("auto_x_000001", "X", brain::ScheduleEvery{60})});
  accept_current();
  std::ofstream(roster_.accepted.file) << "{ damaged";
  EXPECT_FALSE(accepted());
  EXPECT_FALSE(check());
  EXPECT_TRUE(panel_.shown().channels.empty());
  // An automations file that does not parse gives no automations.
  std::ofstream(ws() / kAutomationsRelative) << "[ not json";
  EXPECT_FALSE(check());
  EXPECT_TRUE(panel_.shown().channels.empty());
}

}  // namespace
}  // namespace vessarin::agent_panel
