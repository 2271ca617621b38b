// The phone hub: the dispatch of each of the 37 frames as one table, the
// cases at its edges (blank ids and texts, a capitalised provider, steering
// and stopping without a run, answers only to asked questions), the takes,
// the change callback after the lock (one that uses the hub, one that
// throws), failures inside the lock that leave the record as it was,
// dispatchers and a taker on many threads, the current-workspace slot and
// the shared text slot.
#include "remote/mod/hub.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>


namespace {
// Allocations on this thread before one fails with std::bad_alloc; -1: none
// fails. Lets a test fail the hub's work while it holds its lock.
thread_local long allocations_before_failure = -1;
}  // namespace

// Kept out of line: inlined into a caller, the compiler would pair the
// caller's operator new with this free and warn of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (allocations_before_failure == 0) {
    allocations_before_failure = -1;
    throw std::bad_alloc();
  }
  if (allocations_before_failure > 0) --allocations_before_failure;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vessarin::remote::mod {
namespace {

using namespace client;

// Dispatches the frame (made before) with the first allocation inside the
// dispatch failing.
void dispatch_failing_an_allocation(PhoneHub& hub, ClientFrame frame) {
  allocations_before_failure = 0;
  dispatch_client_frame(hub, std::move(frame));
  allocations_before_failure = -1;
}

// A hub with a run shown: its stop flag, steering queue, the answer slot of
// the question "q1" and the run's own answer slot (which no phone reaches).
struct RunningHub {
  PhoneHub hub;
  CancelFlag cancel;
  std::shared_ptr<SteeringTexts> steer = std::make_shared<SteeringTexts>();
  std::shared_ptr<AnswerSlot> asked = std::make_shared<AnswerSlot>();
  std::shared_ptr<AnswerSlot> run_slot = std::make_shared<AnswerSlot>();
  int changes = 0;

  RunningHub() {
    hub.set_run_controls(cancel, steer, run_slot);
    hub.set_asks({{"q1", asked}});
    hub.set_change_callback([this] { ++changes; });
  }
};

PhoneRequests with(const std::function<void(PhoneRequests&)>& fill) {
  PhoneRequests r;
  fill(r);
  return r;
}

struct DispatchRow {
  ClientFrame frame;
  PhoneRequests expected;
  std::optional<std::string> answered;  // what the asked question's slot holds
  std::vector<std::string> steered;
  bool cancelled = false;
};

const std::vector<std::string> kImage = {"data:image/png;base64,AA"};

// One row per frame, in declaration order.
std::vector<DispatchRow> dispatch_rows() {
  return {
      {Prompt{"  as sent  ", kImage}, with([](auto& r) { r.prompts = {{"  as sent  ", kImage}}; })},
      {Answer{"q1", " Yes "}, {}, " Yes "},
      {Steer{" use b.cpp "}, {}, std::nullopt, {" use b.cpp "}},
      {Cancel{}, {}, std::nullopt, {}, true},
      {SetMode{" Plan "}, with([](auto& r) { r.mode = " Plan "; })},
      {SetModel{"codex", "gpt-5"}, with([](auto& r) { r.model = ModelRequest{"codex", "gpt-5"}; })},
      {SetProject{"/home/op/site"}, with([](auto& r) { r.project_root = "/home/op/site"; })},
      {SetReasoningEffort{"high"}, with([](auto& r) { r.reasoning_effort = "high"; })},
      {Reauthenticate{"grok"}, with([](auto& r) { r.reauthenticate = "grok"; })},
      {FocusMission{" m1 "}, with([](auto& r) { r.focus_mission = "m1"; })},
      {ResumeMission{" m2"}, with([](auto& r) { r.resume_mission = "m2"; })},
      {CampaignMerge{"c1 "}, with([](auto& r) { r.campaign_merge = "c1"; })},
      {StartCampaign{"c2"}, with([](auto& r) { r.start_campaign = "c2"; })},
      {FocusCampaign{"\tc3\n"}, with([](auto& r) { r.focus_campaign = "c3"; })},
      {CampaignLaunchTest{"c4"}, with([](auto& r) { r.campaign_launch_test = "c4"; })},
      {CampaignDraftPr{"c5"}, with([](auto& r) { r.campaign_draft_pr = "c5"; })},
      {AbortCampaign{"c6"}, with([](auto& r) { r.abort_campaign = "c6"; })},
      {Resync{}, with([](auto& r) { r.resync = true; })},
      {SwitchSession{3}, with([](auto& r) { r.switch_session = 3; })},
      {QueuePrompt{"  later  ", kImage}, with([](auto& r) { r.queued_prompts = {{"later", kImage}}; })},
      {Dequeue{7}, with([](auto& r) { r.dequeued = {7}; })},
      {SetQueuePaused{false}, with([](auto& r) { r.queue_paused = false; })},
      {DraftAdd{" idea ", {}}, with([](auto& r) { r.draft_ops = {draft_op::Add{"idea", {}}}; })},
      {DraftEdit{2, " kept ", {}}, with([](auto& r) { r.draft_ops = {draft_op::Edit{2, " kept ", {}}}; })},
      {DraftRemove{2}, with([](auto& r) { r.draft_ops = {draft_op::Remove{2}}; })},
      {DraftMove{2, true}, with([](auto& r) { r.draft_ops = {draft_op::Move{2, true}}; })},
      {DraftRun{0}, with([](auto& r) { r.draft_ops = {draft_op::Run{0}}; })},
      {SyncSourceControl{}, with([](auto& r) { r.sync_source_control = true; })},
      {StageAllSourceControl{}, with([](auto& r) { r.stage_all_source_control = true; })},
      {CommitSourceControl{"  Fix the build\n"}, with([](auto& r) { r.commit_message = "Fix the build"; })},
      {GetFileDiff{" src/a.cpp "}, with([](auto& r) { r.file_diff = "src/a.cpp"; })},
      {KillBgJob{18446744073709551615ULL}, with([](auto& r) { r.kill_bg_job = 18446744073709551615ULL; })},
      {GetProgress{}, with([](auto& r) { r.progress_requested = true; })},
      {GetDraft{9}, with([](auto& r) { r.get_draft = 9; })},
      {GetMcpHub{}, with([](auto& r) { r.mcp_hub_requested = true; })},
      {SetMcpSecret{"  TOKEN  ", "  s3cret  "}, with([](auto& r) { r.mcp_secret = McpSecretRequest{"TOKEN", "  s3cret  "}; })},
      {AddMcpServer{" docs ", "npx", {"-y", "docs-server"}, std::nullopt, {{"KEY", "v"}}},
       with([](auto& r) { r.add_mcp_server = AddMcpServer{"docs", "npx", {"-y", "docs-server"}, std::nullopt, {{"KEY", "v"}}}; })},
  };
}

TEST(DispatchClientFrame, EachFrameLandsWhereItsTakerLooks) {
  const std::vector<DispatchRow> table = dispatch_rows();
  ASSERT_EQ(table.size(), std::variant_size_v<ClientFrame>);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const DispatchRow& row = table[i];
    ASSERT_EQ(row.frame.index(), i) << "the rows follow the frames' order";
    SCOPED_TRACE(std::string(client_frame_name(row.frame)));
    RunningHub h;
    dispatch_client_frame(h.hub, row.frame);
    EXPECT_EQ(h.changes, 1);
    EXPECT_EQ(h.hub.take_all(), row.expected);
    EXPECT_EQ(h.hub.take_all(), PhoneRequests{});  // each taken once
    EXPECT_EQ(h.asked->peek(), row.answered);
    EXPECT_EQ(h.steer->take_all(), row.steered);
    EXPECT_EQ(h.cancel.is_cancelled(), row.cancelled);
    // The run's own answer slot is never a phone's to write.
    EXPECT_EQ(h.run_slot->peek(), std::nullopt);
  }
}

TEST(DispatchClientFrame, BlankIdsAndTextsAreIgnoredYetTheCallbackRuns) {
  const std::vector<ClientFrame> ignored = {
      FocusMission{"   "},        ResumeMission{""},           CampaignMerge{" \t"},     StartCampaign{"\n"},
      FocusCampaign{" "},         CampaignLaunchTest{"  "},    CampaignDraftPr{""},      AbortCampaign{" "},
      QueuePrompt{"   ", {}},     DraftAdd{" ", {}},           CommitSourceControl{" "}, GetFileDiff{"\t"},
      SetMcpSecret{" ", "value"}, SetMcpSecret{"NAME", "   "}, AddMcpServer{"  ", "npx", {}, std::nullopt, {}},
      Reauthenticate{"codex"},    Reauthenticate{"grok2"}};
  RunningHub h;
  for (const ClientFrame& frame : ignored) dispatch_client_frame(h.hub, frame);
  EXPECT_EQ(h.changes, static_cast<int>(ignored.size()));
  EXPECT_EQ(h.hub.take_all(), PhoneRequests{});
}

TEST(DispatchClientFrame, TheEdgesOfTrimmingAndCase) {
  RunningHub h;
  dispatch_client_frame(h.hub, Reauthenticate{"GROK"});
  EXPECT_EQ(h.hub.take(&PhoneRequests::reauthenticate), std::optional<std::string>("grok"));
  // A blank queued prompt with an image is queued with an empty text; a
  // Prompt is recorded as sent, blank or not.
  dispatch_client_frame(h.hub, QueuePrompt{"  ", kImage});
  dispatch_client_frame(h.hub, DraftAdd{"\n", kImage});
  dispatch_client_frame(h.hub, Prompt{"", {}});
  dispatch_client_frame(h.hub, Prompt{"   ", {}});
  EXPECT_EQ(h.hub.take(&PhoneRequests::queued_prompts), (std::vector<PendingPrompt>{{"", kImage}}));
  EXPECT_EQ(h.hub.take(&PhoneRequests::draft_ops), (std::vector<DraftOp>{draft_op::Add{"", kImage}}));
  EXPECT_EQ(h.hub.take(&PhoneRequests::prompts), (std::vector<PendingPrompt>{{"", {}}, {"   ", {}}}));
  // The secret's name loses its spaces, its value keeps them.
  dispatch_client_frame(h.hub, SetMcpSecret{" API KEY ", " a b "});
  EXPECT_EQ(h.hub.take(&PhoneRequests::mcp_secret), std::make_optional(McpSecretRequest{"API KEY", " a b "}));
  EXPECT_EQ(h.changes, 6);
}

TEST(DispatchClientFrame, TheLastSingleRequestWinsListsKeepEveryOneInOrder) {
  RunningHub h;
  dispatch_client_frame(h.hub, SetMode{"Plan"});
  dispatch_client_frame(h.hub, SetMode{"Full access"});
  for (const char* p : {"one", "two", "three"}) dispatch_client_frame(h.hub, Prompt{p, {}});
  dispatch_client_frame(h.hub, SetQueuePaused{true});
  dispatch_client_frame(h.hub, SetQueuePaused{false});
  dispatch_client_frame(h.hub, DraftRemove{1});
  dispatch_client_frame(h.hub, DraftRun{2});
  dispatch_client_frame(h.hub, Resync{});
  dispatch_client_frame(h.hub, Resync{});
  EXPECT_EQ(h.hub.take(&PhoneRequests::mode), std::optional<std::string>("Full access"));
  EXPECT_EQ(h.hub.take(&PhoneRequests::prompts),
            (std::vector<PendingPrompt>{{"one", {}}, {"two", {}}, {"three", {}}}));
  EXPECT_EQ(h.hub.take(&PhoneRequests::queue_paused), std::optional<bool>(false));
  EXPECT_EQ(h.hub.take(&PhoneRequests::draft_ops), (std::vector<DraftOp>{draft_op::Remove{1}, draft_op::Run{2}}));
  EXPECT_TRUE(h.hub.take(&PhoneRequests::resync));
  EXPECT_FALSE(h.hub.take(&PhoneRequests::resync));
  EXPECT_EQ(h.hub.take(&PhoneRequests::mode), std::nullopt);

  // A thousand prompts before a take: all of them, in order.
  for (int i = 0; i < 1000; ++i) dispatch_client_frame(h.hub, Prompt{std::to_string(i), {}});
  const std::vector<PendingPrompt> taken = h.hub.take(&PhoneRequests::prompts);
  ASSERT_EQ(taken.size(), 1000U);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(taken[static_cast<std::size_t>(i)].text, std::to_string(i));
}

TEST(DispatchClientFrame, SteerCancelAndAnswerReachOnlyTheRunShownAndTheQuestionAsked) {
  RunningHub h;
  EXPECT_TRUE(dispatch_client_frame(h.hub, Steer{"first"}));
  dispatch_client_frame(h.hub, Steer{"second"});
  EXPECT_EQ(h.steer->take_all(), (std::vector<std::string>{"first", "second"}));

  // An answer to a question the run does not ask (an earlier one, another
  // chat's) reaches no slot, though the run has one.
  // The dispatch says so, for a sender that must tell the phone.
  EXPECT_FALSE(dispatch_client_frame(h.hub, Answer{"q-old", "Yes"}));
  EXPECT_EQ(h.asked->peek(), std::nullopt);
  EXPECT_EQ(h.run_slot->peek(), std::nullopt);
  EXPECT_TRUE(dispatch_client_frame(h.hub, Answer{"q1", "No"}));
  dispatch_client_frame(h.hub, Answer{"q1", "Yes after all"});
  EXPECT_EQ(h.asked->take(), std::optional<std::string>("Yes after all"));

  // Without a run: Steer and Cancel are lost, and nothing carries over to
  // the next run.
  h.hub.clear_run_controls();
  EXPECT_FALSE(h.hub.has_run_controls());
  EXPECT_FALSE(dispatch_client_frame(h.hub, Steer{"lost"}));
  EXPECT_FALSE(dispatch_client_frame(h.hub, Cancel{}));
  EXPECT_EQ(h.steer->take_all(), std::vector<std::string>{});
  EXPECT_FALSE(h.cancel.is_cancelled());
  CancelFlag next;
  auto next_steer = std::make_shared<SteeringTexts>();
  h.hub.set_run_controls(next, next_steer, nullptr);
  EXPECT_TRUE(h.hub.has_run_controls());
  EXPECT_FALSE(next.is_cancelled());
  EXPECT_EQ(next_steer->size(), 0U);
  EXPECT_TRUE(dispatch_client_frame(h.hub, Cancel{}));
  EXPECT_TRUE(next.is_cancelled());

  // The asks are replaced whole.
  auto other = std::make_shared<AnswerSlot>();
  h.hub.set_asks({{"q2", other}});
  dispatch_client_frame(h.hub, Answer{"q1", "gone"});
  dispatch_client_frame(h.hub, Answer{"q2", "here"});
  EXPECT_EQ(h.asked->peek(), std::nullopt);
  EXPECT_EQ(other->peek(), std::optional<std::string>("here"));
  EXPECT_EQ(h.changes, 10);
}

TEST(PhoneHub, TheChangeCallbackRunsAfterTheLockSoItMayUseTheHub) {
  PhoneHub hub;
  hub.notify_change();  // none installed: nothing
  std::vector<std::string> seen;
  hub.set_change_callback([&] {
    // Under the hub's lock each of these would never return.
    for (const PendingPrompt& p : hub.take(&PhoneRequests::prompts)) seen.push_back(p.text);
    seen.push_back(hub.project().value_or("-"));
  });
  dispatch_client_frame(hub, Prompt{"from the phone", {}});
  hub.set_project(std::string("site"));
  hub.notify_change();
  EXPECT_EQ(seen, (std::vector<std::string>{"from the phone", "-", "site"}));
  hub.set_change_callback({});
  dispatch_client_frame(hub, Prompt{"unseen", {}});
  EXPECT_EQ(seen.size(), 3U);
}

TEST(PhoneHub, ACallbackThatThrowsLeavesTheHubUsable) {
  PhoneHub hub;
  int calls = 0;
  hub.set_change_callback([&] {
    ++calls;
    throw std::runtime_error("repaint failed");
  });
  EXPECT_THROW(dispatch_client_frame(hub, Prompt{"kept", {}}), std::runtime_error);
  EXPECT_THROW(hub.notify_change(), std::runtime_error);
  EXPECT_EQ(calls, 2);
  // The frame was recorded, and the lock is free for this thread and others.
  std::jthread other([&] { hub.set_project(std::string("site")); });
  other.join();
  EXPECT_EQ(hub.take(&PhoneRequests::prompts), (std::vector<PendingPrompt>{{"kept", {}}}));
  EXPECT_EQ(hub.project(), std::optional<std::string>("site"));
}

TEST(PhoneHub, AFailureInsideTheLockLeavesTheRecordAsItWas) {
  RunningHub h;
  dispatch_client_frame(h.hub, Prompt{"first", {}});
  // The list must grow to take the second prompt, and that fails.
  EXPECT_THROW(dispatch_failing_an_allocation(h.hub, Prompt{"second", {}}), std::bad_alloc);
  // The steering queue fails the same way, inside both locks.
  EXPECT_THROW(dispatch_failing_an_allocation(h.hub, Steer{"lost"}), std::bad_alloc);
  EXPECT_EQ(h.changes, 1);  // only the frame that was recorded
  std::jthread other([&] { dispatch_client_frame(h.hub, Steer{"after"}); });
  other.join();
  EXPECT_EQ(h.steer->take_all(), (std::vector<std::string>{"after"}));
  EXPECT_EQ(h.hub.take(&PhoneRequests::prompts), (std::vector<PendingPrompt>{{"first", {}}}));
  EXPECT_EQ(h.changes, 2);
}

TEST(PhoneHub, FourDispatchersAndATakerLoseNothingAndKeepEachPhonesOrder) {
  PhoneHub hub;
  std::atomic<int> changes{0};
  hub.set_change_callback([&] { changes.fetch_add(1); });
  constexpr int kPhones = 4;
  constexpr int kEach = 2000;
  std::vector<PendingPrompt> taken;
  std::atomic<bool> done{false};
  std::jthread taker([&] {
    // The window's thread: takes every frame while the phones send, and
    // sets the run's handles meanwhile.
    CancelFlag stop;
    auto steer = std::make_shared<SteeringTexts>();
    for (int round = 0; !done.load() || round == 0; ++round) {
      for (PendingPrompt& p : hub.take(&PhoneRequests::prompts)) taken.push_back(std::move(p));
      if (round % 2 == 0) {
        hub.set_run_controls(stop, steer, nullptr);
      } else {
        hub.clear_run_controls();
      }
      (void)hub.take(&PhoneRequests::mode);
    }
    for (PendingPrompt& p : hub.take(&PhoneRequests::prompts)) taken.push_back(std::move(p));
  });
  {
    std::vector<std::jthread> phones;
    for (int phone = 0; phone < kPhones; ++phone) {
      phones.emplace_back([&hub, phone] {
        for (int i = 0; i < kEach; ++i) {
          dispatch_client_frame(hub, Prompt{std::to_string(phone) + ":" + std::to_string(i), {}});
          if (i % 10 == 0) {
            dispatch_client_frame(hub, Steer{"s"});
            dispatch_client_frame(hub, SetMode{"Plan"});
            hub.notify_change();
          }
        }
      });
    }
  }
  done.store(true);
  taker.join();
  ASSERT_EQ(taken.size(), static_cast<std::size_t>(kPhones * kEach));
  std::map<int, int> next;
  for (const PendingPrompt& p : taken) {
    const auto colon = p.text.find(':');
    const int phone = std::stoi(p.text.substr(0, colon));
    ASSERT_EQ(std::stoi(p.text.substr(colon + 1)), next[phone]++) << p.text;
  }
  EXPECT_EQ(changes.load(), kPhones * (kEach + 3 * (kEach / 10)));
}

TEST(CurrentWorkspaceSlot, HoldsTheOpenFolderUntilTheApplicationClearsIt) {
  CurrentWorkspaceSlot slot;
  EXPECT_EQ(slot.current_workspace(), std::nullopt);
  slot.set_current_workspace(std::filesystem::path("/home/op/site"));
  EXPECT_EQ(slot.current_workspace(), std::make_optional(std::filesystem::path("/home/op/site")));
  slot.set_current_workspace(std::nullopt);
  EXPECT_EQ(slot.current_workspace(), std::nullopt);
}

}  // namespace
}  // namespace vessarin::remote::mod
