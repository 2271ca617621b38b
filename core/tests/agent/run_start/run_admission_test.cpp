// The run admission (kind x traffic x isolated), the deferred-notice list and
// the run start's rules: internal prompts, local endpoints, the conversation
// window, project names, the first-edit switches per mode and setting, the
// effort kept per route, the route label and the trace switch.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "agent/run_start/run_admission.hpp"

namespace vessarin::agent::run_start {
namespace {

using K = RunAdmissionKind;
using R = DeferralReason;

TrafficSnapshot idle() { return TrafficSnapshot{}; }

TEST(RunAdmission, Table) {
  struct Case {
    const char* name;
    TrafficSnapshot snap;
    K kind;
    bool iso;
    Admission want;
  };
  TrafficSnapshot writer = idle();
  writer.writers = 1;
  TrafficSnapshot kickoff = idle();
  kickoff.pending_kickoff = true;
  TrafficSnapshot queued = idle();
  queued.queued_operator_prompts = 2;
  TrafficSnapshot confirm = idle();
  confirm.dispatch_confirmation_pending = true;
  TrafficSnapshot full = idle();
  full.writers = 1;
  full.worktrees = 2;
  full.worktree_limit = 2;
  TrafficSnapshot merges = idle();
  merges.pending_merges = 1;
  merges.worktree_limit = 1;
  merges.worktrees = 0;
  TrafficSnapshot merges_wide = merges;
  merges_wide.worktree_limit = 3;
  const Case cases[] = {
      {"idle admits a prompt", idle(), K::OperatorPrompt, false, {}},
      {"writer busy", writer, K::OperatorPrompt, false, {true, R::WriterBusy}},
      {"isolated skips the writer", writer, K::OperatorPrompt, true, {}},
      {"isolated ignored for wakeups", writer, K::BackgroundWakeup, true, {true, R::WriterBusy}},
      {"kickoff blocks a prompt", kickoff, K::OperatorPrompt, false, {true, R::PendingKickoffWaiting}},
      {"kickoff does not block itself", kickoff, K::PendingKickoff, false, {}},
      {"kickoff does not block isolated", kickoff, K::OperatorQueue, true, {}},
      {"queued prompts block a wakeup", queued, K::BackgroundWakeup, false, {true, R::OperatorPromptWaiting}},
      {"queued prompts let the queue go", queued, K::OperatorQueue, false, {}},
      {"queued prompts let a kickoff go", queued, K::PendingKickoff, false, {}},
      {"queued prompts block an automation", queued, K::AutomationFire, false, {true, R::OperatorPromptWaiting}},
      {"confirmation blocks a prompt", confirm, K::OperatorPrompt, false, {true, R::DispatchConfirmationWaiting}},
      {"confirmation lets a phone prompt go", confirm, K::PhonePrompt, false, {}},
      {"confirmation lets a kickoff go", confirm, K::PendingKickoff, false, {}},
      {"confirmation does not block isolated", confirm, K::MissionRun, true, {}},
      {"slots exhausted", full, K::MissionRun, true, {true, R::WorktreeSlotsExhausted}},
      {"merge backlog with one slot", merges, K::MissionRun, true, {true, R::MergeBacklog}},
      {"merge backlog with wide slots", merges_wide, K::MissionRun, true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_run_admission(c.snap, c.kind, c.iso), c.want) << c.name;
  }
}

TEST(RunAdmission, LabelsAndReasons) {
  EXPECT_EQ(admission_caller_label(K::MissionRun), "campaign conductor");
  EXPECT_EQ(admission_caller_label(K::AutomationFire), "automation fire");
  EXPECT_EQ(deferral_reason_text(R::MergeBacklog), "merge backlog serializes worktrees");
  EXPECT_EQ(deferral_reason_text(R::MissionInFlight), "mission already in flight");
}

TEST(DeferredNotices, KeepsNewestEightWithoutRepeats) {
  std::deque<std::string> notices;
  push_deferred_notice(notices, "operator queue", R::WriterBusy);
  push_deferred_notice(notices, "operator queue", R::WriterBusy);
  ASSERT_EQ(notices.size(), 1U);
  EXPECT_EQ(notices.back(), "operator queue deferred: main-tree writer busy");
  notices.clear();
  for (int i = 0; i < 9; ++i) {
    push_deferred_notice(notices, i % 2 == 0 ? "phone prompt" : "pending kickoff", R::WriterBusy);
  }
  ASSERT_EQ(notices.size(), 8U);
  EXPECT_EQ(notices.front(), "pending kickoff deferred: main-tree writer busy");
  EXPECT_EQ(notices.back(), "phone prompt deferred: main-tree writer busy");
}

TEST(RunStartRules, InternalPromptsAndEndpoints) {
  EXPECT_TRUE(is_internal_prompt("  Before we wrap up, summarise"));
  EXPECT_TRUE(is_internal_prompt("You are running the mission m1"));
  EXPECT_FALSE(is_internal_prompt("Fix the bug. Before we wrap up"));
  EXPECT_TRUE(is_local_endpoint("http://LOCALHOST:8080/v1"));
  EXPECT_TRUE(is_local_endpoint("http://10.0.0.5:11434"));
  EXPECT_TRUE(is_local_endpoint("http://[::1]:9000"));
  EXPECT_FALSE(is_local_endpoint("https://api.example.test/v1"));
}

TEST(RunStartRules, ConversationWindow) {
  Conversation chat;
  for (int i = 0; i < 75; ++i) chat.push_back(ChatMessage::user("m" + std::to_string(i)));
  Conversation window = run_conversation_window(chat);
  ASSERT_EQ(window.size(), 60U);
  EXPECT_EQ(*window.front().plain_text(), "m15");
  // Tool results at the window's front lost their call: they are left out.
  chat[15] = ChatMessage::tool("c1", "r1");
  chat[16] = ChatMessage::tool("c2", "r2");
  window = run_conversation_window(chat);
  ASSERT_EQ(window.size(), 58U);
  EXPECT_EQ(*window.front().plain_text(), "m17");
  EXPECT_TRUE(run_conversation_window({}).empty());
}

TEST(RunStartRules, ProjectNames) {
  EXPECT_EQ(project_name_for("/home/op/shop"), "shop");
  EXPECT_EQ(project_name_for("/home/op/shop/"), "shop");
  EXPECT_EQ(project_name_for("/"), "Vessarin");
}

TEST(RunStartRules, FirstEditSwitchesPerModeAndSetting) {
  struct Case {
    bool review_first_edit, edit_review, plan, full;
    FirstEditSwitches want;
  };
  const Case cases[] = {
      {true, false, false, false, {true, false}},   // accept edits, default settings: the first edit asks
      {true, false, false, true, {false, false}},   // full access: no gate
      {true, false, true, false, {true, false}},    // plan
      {false, false, false, false, {false, false}},  // setting off
      {true, true, false, false, {false, true}},    // every edit reviewed: no first-edit state
      {true, true, false, true, {false, false}},    // full access reviews nothing
  };
  for (const Case& c : cases) {
    const FirstEditSettings s = first_edit_settings(c.review_first_edit, c.edit_review);
    EXPECT_EQ(first_edit_switches(s, c.plan, c.full), c.want)
        << c.review_first_edit << c.edit_review << c.plan << c.full;
  }
  FirstEditSettings plan_only;
  plan_only.gate_unless_full_access = false;
  EXPECT_TRUE(first_edit_switches(plan_only, true, false).gate_on);
  EXPECT_FALSE(first_edit_switches(plan_only, false, false).gate_on);
}

TEST(RunStartRules, EffortPerRoute) {
  using E = ReasoningEffort;
  EXPECT_EQ(effort_for_route(RouteKind::Codex, "gpt-5.6-terra", E::Ultra), E::Ultra);
  EXPECT_EQ(effort_for_route(RouteKind::Codex, "gpt-6-astra-preview", E::Ultra), E::Ultra);
  EXPECT_EQ(effort_for_route(RouteKind::Codex, "gpt-5.3-codex-spark", E::Ultra), E::Auto);
  EXPECT_EQ(effort_for_route(RouteKind::Codex, "gpt-5.3-codex-spark", E::XHigh), E::XHigh);
  EXPECT_EQ(effort_for_route(RouteKind::Grok, "grok-build", E::Ultra), E::Auto);
  EXPECT_EQ(effort_for_route(RouteKind::Copilot, "auto", E::High), E::Auto);
}

TEST(RunStartRules, RouteLabels) {
  RouteLabelInput in;
  in.kind = RouteKind::Codex;
  in.model = "gpt-5.6-terra";
  in.effort = ReasoningEffort::Low;
  EXPECT_EQ(run_route_label(in), "Codex gpt-5.6-terra \xc2\xb7 Light");
  in.kind = RouteKind::Copilot;
  in.model = "auto";
  EXPECT_EQ(run_route_label(in), "Copilot auto");
  in.agent = std::pair<std::uint8_t, std::string>{1, "Ada"};
  in.account_label = "Local box";
  in.model = "qwen3";
  EXPECT_EQ(run_route_label(in), "\xee\x97\x94 Ada \xc2\xb7 Local box \xc2\xb7 qwen3");
}

TEST(RunStartRules, PerfTraceSwitch) {
  EXPECT_EQ(perf_trace_from_env(nullptr), std::nullopt);
  EXPECT_EQ(perf_trace_from_env("OFF"), false);
  EXPECT_EQ(perf_trace_from_env("No"), false);
  EXPECT_EQ(perf_trace_from_env("1"), true);
  EXPECT_EQ(perf_trace_from_env(""), true);
}

}  // namespace
}  // namespace vessarin::agent::run_start

#include "agent/run_start/model_offer.hpp"

namespace vessarin::agent::run_start {
namespace {

TEST(ModelOffer, SignInsAccountsAndRoutes) {
  ModelOfferFacts facts;
  EXPECT_FALSE(has_model_connection(facts));
  facts.codex_signed_in = true;
  std::vector<ModelChoice> offer = available_models_for_route(facts);
  ASSERT_EQ(offer.size(), 5U);
  EXPECT_EQ(offer[2].model, "gpt-5.6-terra");
  EXPECT_EQ(offer[2].group, "Codex");
  facts.codex_models = {"gpt-5.4", "gpt-5.6-luna"};
  offer = available_models_for_route(facts);
  ASSERT_EQ(offer.size(), 1U);
  EXPECT_EQ(offer[0].model, "gpt-5.6-luna");

  ModelOfferFacts copilot;
  copilot.github_login = "octo";
  copilot.copilot_models = {"auto", "gpt-5.4"};
  EXPECT_TRUE(has_model_connection(copilot));
  EXPECT_EQ(available_models_for_route(copilot).size(), 2U);
  copilot.github_login.reset();
  EXPECT_TRUE(available_models_for_route(copilot).empty());

  credentials::Account with_default;
  with_default.id = "a1";
  with_default.label = "Box";
  with_default.mode = credentials::AccountMode::Local;
  with_default.default_model = "qwen3";
  credentials::Account bare = with_default;
  bare.id = "a2";
  bare.default_model.reset();
  ModelOfferFacts accounts;
  accounts.usable_accounts = {with_default, bare};
  offer = available_models_for_route(accounts);
  ASSERT_EQ(offer.size(), 1U);
  const auto routes = route_options(offer, accounts.usable_accounts);
  ASSERT_EQ(routes.size(), 1U);
  EXPECT_EQ(routes[0].route, "account:a1:qwen3");
  EXPECT_EQ(routes[0].cost_class, 2);
  EXPECT_EQ(route_options({{"gone", "Gone", "m", false}}, {})[0].cost_class, 1);
  EXPECT_TRUE(route_options({{"codex", "Codex", "gpt-5.6-sol", true}}, {})[0].reasoning_effort_control);
}

}  // namespace
}  // namespace vessarin::agent::run_start

namespace vessarin::agent::run_start {
namespace {

TEST(ModelOffer, SignInNamesAndGithubRecheck) {
  EXPECT_EQ(sign_in_display_name(std::string("a@b.test"), std::string("Ann")), "a@b.test");
  EXPECT_EQ(sign_in_display_name(std::nullopt, std::string("Ann")), "Ann");
  EXPECT_EQ(sign_in_display_name(std::nullopt, std::nullopt), "Signed in");
  EXPECT_TRUE(github_recheck_due(true, false, std::nullopt, 0));
  EXPECT_FALSE(github_recheck_due(true, false, 1000, 2999));
  EXPECT_TRUE(github_recheck_due(true, false, 1000, 3000));
  EXPECT_FALSE(github_recheck_due(true, true, std::nullopt, 0));
  EXPECT_FALSE(github_recheck_due(false, false, std::nullopt, 0));
}

}  // namespace
}  // namespace vessarin::agent::run_start
