/*
 * Checks the helpers used between the steps of a run: collecting steering texts, turning side
 * slots into events, judging whether a time is recent and reporting hook results. The drains empty
 * what they read, so a second drain finds nothing, while steering_pending just looks. Time comes
 * from a ManualClock, which keeps the boundary checks exact.
 */
#include "agent/model/turn_helpers.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

#include "util/time.hpp"

namespace vessarin::agent {
namespace {

TEST(Steering, DrainTrimsDropsBlanksAndEmptiesTheQueue) {
  auto queue = std::make_shared<SteeringQueue>();
  queue->push("   ");
  queue->push("  use the other API  ");
  queue->push("");
  // Pending because one of the three texts is not blank; the blank ones do not count.
  EXPECT_TRUE(steering_pending(queue));
  EXPECT_EQ(drain_steering(queue), (std::vector<std::string>{"use the other API"}));
  EXPECT_EQ(queue->size(), 0u);
  EXPECT_FALSE(steering_pending(queue));
}

TEST(Steering, BlankTextsAreNotPendingAndNoQueueIsEmpty) {
  auto queue = std::make_shared<SteeringQueue>();
  queue->push(" \n ");
  // The queue has an entry, yet nothing worth delivering, so queue size alone would give the wrong
  // answer.
  EXPECT_FALSE(steering_pending(queue));
  EXPECT_EQ(queue->size(), 1u);  // looking takes nothing
  EXPECT_TRUE(drain_steering(nullptr).empty());
  EXPECT_FALSE(steering_pending(nullptr));
}

TEST(SideSlots, DrainedInOrderAndEmptied) {
  // The attended context supplies the outbox and both request slots; in a default one the outbox
  // is null.
  RunContext ctx = make_attended_run_context();
  ctx.image_outbox->push(Json::parse(R"({"data_url":"data:image/png;base64,AA==","caption":"one"})"));
  ctx.image_outbox->push(Json::parse(R"({"data_url":"data:image/jpeg;base64,AQ==","caption":"two"})"));
  ctx.dispatch_request->put(Json::parse(R"({"specialist":"Scout","task":"map the tree"})"));
  ctx.open_workspace_request->put(Json::parse(R"({"path":"/p"})"));
  auto events = drain_side_slots(ctx);
  std::vector<std::string> names;
  for (const auto& e : events) names.emplace_back(event_type_name(e));
  // The dispatch was put in before the workspace request but comes out last: the order is fixed by
  // the drain, and just the images keep their push order.
  EXPECT_EQ(names, (std::vector<std::string>{"Image", "Image", "OpenWorkspace", "Dispatch"}));
  EXPECT_EQ(std::get<ev::Image>(events[1]), (ev::Image{"data:image/jpeg;base64,AQ==", "two"}));
  EXPECT_EQ(std::get<ev::OpenWorkspace>(events[2]).path, "/p");
  EXPECT_EQ(std::get<ev::Dispatch>(events[3]), (ev::Dispatch{"Scout", "map the tree"}));
  EXPECT_TRUE(drain_side_slots(ctx).empty());
  // Channels that are absent are skipped, so a default context gives no events.
  EXPECT_TRUE(drain_side_slots(RunContext{}).empty());
}

TEST(FiveSecondFreshness, Boundaries) {
  ManualClock clock(10'000);
  EXPECT_TRUE(is_within_5s_after(10'000, clock));
  // An age of 4999 ms is fresh; exactly 5000 ms on the next line is not.
  EXPECT_TRUE(is_within_5s_after(5'001, clock));
  EXPECT_FALSE(is_within_5s_after(5'000, clock));
  // A time far in the future counts as fresh, and adding five seconds to this largest value would
  // wrap around.
  EXPECT_TRUE(is_within_5s_after(std::numeric_limits<std::uint64_t>::max(), clock));
  // The clock may be negative while the stamp is unsigned; a stamp of 0 lies ahead of it and is
  // fresh.
  ManualClock before_epoch(-50);
  EXPECT_TRUE(is_within_5s_after(0, before_epoch));
}

TEST(HookStatus, StopIsReportedAsRunFinished) {
  std::vector<AgentEvent> events;
  EventSink sink([&](AgentEvent e) { events.push_back(std::move(e)); });
  emit_hook_event(sink, HookEvent::PreToolUse, "blocked", "lint: no");
  emit_hook_event(sink, HookEvent::Stop, "ran", "done");
  emit_hook_skipped(sink, HookEvent::SessionStart, "no hooks");
  // Guards the indexing below in case an event was not delivered.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(std::get<ev::Hook>(events[0]), (ev::Hook{"PreToolUse", "blocked", "lint: no"}));
  EXPECT_EQ(std::get<ev::Hook>(events[1]), (ev::Hook{"RunFinished", "ran", "done"}));
  EXPECT_EQ(std::get<ev::Hook>(events[2]), (ev::Hook{"SessionStart", "skipped", "no hooks"}));
  EXPECT_EQ(parse_hook_event("PreMissionComplete"), HookEvent::PreMissionComplete);
  // Hook names are matched with their exact case.
  EXPECT_FALSE(parse_hook_event("pretooluse").has_value());
}

}  // namespace
}  // namespace vessarin::agent
