/*
 * Pins how run state is shared, copied or reset as a RunContext is passed around, together with
 * the small rules read from it. lead_context builds a filled context on top of
 * make_attended_run_context; the sharing tests copy it or pass it through derive_sub_run_context,
 * then write on one side and read on the other. The rest checks gates, names, label and phrase
 * matching, the slot and queue cells, and the text form of tool results. Because cells are held
 * through shared pointers, a write in a test reaches each context that shares the cell, so the
 * order of writes and checks matters.
 */
#include "agent/model/run_context.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/model/tool_run_result.hpp"

namespace vessarin::agent {
namespace {

// Starts from the attended context so that the operator channel exists, then sets values that
// differ from the defaults wherever a later test must tell a copied field from a reset one.
RunContext lead_context() {
  RunContext ctx = make_attended_run_context();
  ctx.workspace_root = "/w/worktree";
  ctx.project_root = "/w/project";
  ctx.session_id = "s1";
  ctx.agent_id = "a1";
  ctx.agent_name = "Ada";
  ctx.auto_continue = true;
  ctx.long_run = true;
  ctx.quality_gate = true;
  ctx.full_access = true;
  ctx.review_first_edit = true;
  // With review_first_edit on and the second flag false the cell starts as true, the one
  // combination that does so.
  ctx.first_edit_pending = make_first_edit_pending(true, false);
  ctx.tool_posture = ToolPosture::Full;
  ctx.sandbox_mode = SandboxMode::Os;
  return ctx;
}

// A plain copy duplicates strings and flags but not the cells: the name written to the copy stays
// there, while the four writes through pointers or the cancel handle are visible in the original.
TEST(RunContext, CopiesShareCellsAndCopyValues) {
  RunContext ctx = lead_context();
  RunContext worker = ctx;
  worker.agent_name = "changed in the copy";
  worker.deferred_unlocked->store(true);
  worker.marks->remembered.store(true);
  worker.running_call->put("call_1");
  // The cancel member is held by value, yet its copies refer to one cancellation state, so
  // cancelling the worker cancels the source context too.
  worker.cancel.cancel();
  EXPECT_EQ(ctx.agent_name, "Ada");
  EXPECT_TRUE(ctx.deferred_tools_unlocked());
  EXPECT_TRUE(ctx.marks->remembered.load());
  EXPECT_EQ(ctx.running_call->peek(), "call_1");
  EXPECT_TRUE(ctx.cancel.is_cancelled());
}

TEST(RunContext, DefaultContextHasCellsButNoOptionalChannels) {
  RunContext ctx;
  // These five cells exist even in a default context, so callers can dereference them directly;
  // the channels checked below may be null and need a test first.
  ASSERT_TRUE(ctx.deferred_unlocked && ctx.mission_active && ctx.first_edit_pending && ctx.running_call && ctx.marks);
  EXPECT_FALSE(ctx.can_ask_operator());
  EXPECT_EQ(ctx.steering, nullptr);
  EXPECT_EQ(ctx.pending_image, nullptr);
  EXPECT_EQ(ctx.image_outbox, nullptr);
  EXPECT_EQ(ctx.sandbox_mode, SandboxMode::Advisory);
  EXPECT_FALSE(ctx.tool_posture.has_value());
}

TEST(RunContext, SubRunSharesTheOperatorChannelAndCancelButGetsFreshCatalogueCells) {
  RunContext lead = lead_context();
  // Both catalogue cells are set before deriving, so the false values expected below prove new
  // cells and not a copy of the lead's state.
  lead.deferred_unlocked->store(true);
  lead.mission_active->store(true);
  lead.running_call->put("delegate_call");
  RunContext sub = derive_sub_run_context(lead, ToolPosture::ReadWeb);

  // Shared with the lead.
  EXPECT_EQ(sub.operator_channel, lead.operator_channel);
  EXPECT_EQ(sub.first_edit_pending, lead.first_edit_pending);
  EXPECT_EQ(sub.marks, lead.marks);
  // Cancelled after the sub-run was derived, which shows a live link and not a flag copied at
  // creation.
  lead.cancel.cancel();
  EXPECT_TRUE(sub.cancel.is_cancelled());
  // The answer is put in by the sub-run and taken by the lead, so both really use one slot.
  sub.operator_channel->put("Allow once");
  EXPECT_EQ(lead.operator_channel->take(), "Allow once");

  // Copied.
  EXPECT_EQ(sub.workspace_root, lead.workspace_root);
  EXPECT_EQ(sub.project_root, lead.project_root);
  EXPECT_EQ(sub.session_id, "s1");
  EXPECT_TRUE(sub.quality_gate);
  EXPECT_TRUE(sub.full_access);
  EXPECT_EQ(sub.sandbox_mode, SandboxMode::Os);

  // New or absent.
  EXPECT_FALSE(sub.deferred_tools_unlocked());
  EXPECT_FALSE(sub.mission_tools_active());
  // The lead's slot holds delegate_call at this point; the sub-run needs a separate, empty slot so
  // that its own calls do not replace that id.
  EXPECT_NE(sub.running_call, lead.running_call);
  EXPECT_FALSE(sub.running_call->has_value());
  EXPECT_EQ(sub.steering, nullptr);
  EXPECT_EQ(sub.pending_image, nullptr);
  EXPECT_EQ(sub.image_outbox, nullptr);
  EXPECT_EQ(sub.open_workspace_request, nullptr);
  EXPECT_EQ(sub.dispatch_request, nullptr);

  // Switched.
  EXPECT_FALSE(sub.lead);
  // The helper never sets plan_mode, so this value comes from the derivation with the ReadWeb
  // posture, even though full_access was copied as true.
  EXPECT_TRUE(sub.plan_mode);
  EXPECT_FALSE(sub.auto_continue);
  EXPECT_FALSE(sub.long_run);
  EXPECT_EQ(sub.tool_posture, ToolPosture::ReadWeb);
}

// The four calls cover the whole truth table: the second flag overrides the first, and without the
// first the cell stays false.
TEST(RunContext, FirstEditPendingStartsSetOnlyWhenOnlyTheFirstEditIsReviewed) {
  EXPECT_TRUE(make_first_edit_pending(true, false)->load());
  EXPECT_FALSE(make_first_edit_pending(true, true)->load());
  EXPECT_FALSE(make_first_edit_pending(false, false)->load());
  EXPECT_FALSE(make_first_edit_pending(false, true)->load());
}

// The gate applies when approval is on, an operator channel exists and full access is off. Without
// a channel nobody could answer, so the gate is skipped and the run does not wait.
TEST(RunContext, CommandGateIsSkippedByFullAccessAndWithoutAnOperator) {
  struct Case {
    bool approval, channel, full_access, applies;
  } cases[] = {
      {true, true, false, true},   {true, true, true, false}, {true, false, false, false},
      {false, true, false, false}, {false, false, true, false},
  };
  for (const auto& c : cases) {
    // A default RunContext has no operator channel, which makes it the unattended half of the
    // table.
    RunContext ctx = c.channel ? make_attended_run_context() : RunContext{};
    ctx.command_approval = c.approval;
    ctx.full_access = c.full_access;
    EXPECT_EQ(command_gate_applies(ctx), c.applies) << c.approval << c.channel << c.full_access;
  }
}

TEST(RunContext, EnumNames) {
  EXPECT_EQ(sandbox_mode_name(SandboxMode::Advisory), "advisory");
  EXPECT_EQ(sandbox_mode_name(SandboxMode::Off), "off");
  EXPECT_EQ(sandbox_mode_name(SandboxMode::Os), "os");
  EXPECT_EQ(parse_sandbox_mode("os"), SandboxMode::Os);
  // Parsing is by exact name: a wrong case gives no value and does not fall back to a default
  // mode.
  EXPECT_FALSE(parse_sandbox_mode("On").has_value());
  EXPECT_EQ(tool_posture_label(ToolPosture::ReadWeb), "read+web");
  EXPECT_EQ(tool_posture_label(ToolPosture::DocsOnly), "docs-only");
  EXPECT_EQ(parse_tool_posture("read-only"), ToolPosture::ReadOnly);
  EXPECT_FALSE(parse_tool_posture("readonly").has_value());
}

TEST(RunLabel, DelegatedOnlyWithTheColon) {
  EXPECT_TRUE(is_delegated_run_label("delegate:Scout"));
  // An empty name after the colon still counts, since the prefix including the colon decides; the
  // match is case-sensitive, as the last check shows.
  EXPECT_TRUE(is_delegated_run_label("delegate:"));
  EXPECT_FALSE(is_delegated_run_label("delegate"));
  EXPECT_FALSE(is_delegated_run_label("main"));
  EXPECT_FALSE(is_delegated_run_label("Delegate:x"));
}

TEST(DeferredUnlockPhrases, AnyCaseSubstringOfTheEighteenPhrases) {
  EXPECT_EQ(std::size(kDeferredUnlockPhrases), 18u);
  EXPECT_TRUE(mentions_deferred_unlock_phrase("Please OPEN A PR for this"));
  EXPECT_TRUE(mentions_deferred_unlock_phrase("start the campaign"));
  // A phrase may match inside ordinary requests, so an everyday wording such as this one unlocks
  // as well.
  EXPECT_TRUE(mentions_deferred_unlock_phrase("finish the docs"));
  EXPECT_FALSE(mentions_deferred_unlock_phrase("a promotion is due"));
  EXPECT_FALSE(mentions_deferred_unlock_phrase("fix the parser"));
}

TEST(SharedCells, SlotAndQueue) {
  SharedSlot<std::string> slot;
  EXPECT_FALSE(slot.take().has_value());
  slot.put("a");
  // A slot holds one value: the second put replaces the unread "a", peek leaves "b" in place and
  // take empties the slot.
  slot.put("b");
  EXPECT_EQ(slot.peek(), "b");
  EXPECT_EQ(slot.take(), "b");
  EXPECT_FALSE(slot.has_value());

  SharedQueue<int> queue;
  queue.push(1);
  queue.push(2);
  EXPECT_TRUE(queue.any_of([](int v) { return v == 2; }));
  // any_of did not consume anything, so take_all still returns both entries in push order before
  // leaving the queue empty.
  EXPECT_EQ(queue.take_all(), (std::vector<int>{1, 2}));
  EXPECT_EQ(queue.size(), 0u);
}

TEST(ToolRunResult, FailuresCarryTheErrorMarker) {
  EXPECT_EQ(ToolRunResult::failure("file not found"), (ToolRunResult{false, "[error] file not found"}));
  EXPECT_EQ(ToolRunResult::success("ok"), (ToolRunResult{true, "ok"}));
  // refused keeps its text as given, without the marker that failure puts in front, and both
  // report ran as false.
  EXPECT_EQ(ToolRunResult::refused("[denied] no").text, "[denied] no");
  EXPECT_FALSE(ToolRunResult::refused("[denied] no").ran);
}

}  // namespace
}  // namespace vessarin::agent
