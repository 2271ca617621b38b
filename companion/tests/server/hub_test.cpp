// The phone hub: the dispatch of each of the 37 frames as one table, the
// cases at its edges (blank ids and texts, a capitalised provider, steering
// and stopping without a run, answers only to asked questions), the queue
// in the order sent,
// the change callback after the lock (one that uses the hub, one that
// throws), failures inside the lock that leave the record as it was,
// dispatchers and a taker on many threads, the current-workspace slot and
// the shared text slot.
#include "server/hub.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <iterator>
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

// Every frame queued now, oldest first (the queue left empty).
std::vector<ClientFrame> queued(PhoneHub& hub) {
  std::deque<ClientFrame> all = hub.frames()->take_all();
  return {std::make_move_iterator(all.begin()), std::make_move_iterator(all.end())};
}

struct DispatchRow {
  ClientFrame frame;
  std::vector<ClientFrame> expected;  // what the queue holds after it
  std::optional<std::string> answered;  // what the asked question's slot holds
  std::vector<std::string> steered;
  bool cancelled = false;
};

const std::vector<std::string> kImage = {"data:image/png;base64,AA"};

// One row per frame, in declaration order.
std::vector<DispatchRow> dispatch_rows() {
  return {
      {Prompt{"  as sent  ", kImage}, {Prompt{"  as sent  ", kImage}}},
      {Answer{"q1", " Yes "}, {}, " Yes "},
      {Steer{" use b.cpp "}, {}, std::nullopt, {" use b.cpp "}},
      {Cancel{}, {}, std::nullopt, {}, true},
      {SetMode{" Plan "}, {SetMode{" Plan "}}},
      {SetModel{"codex", "gpt-5"}, {SetModel{"codex", "gpt-5"}}},
      {SetProject{"/home/op/site"}, {SetProject{"/home/op/site"}}},
      {SetReasoningEffort{"high"}, {SetReasoningEffort{"high"}}},
      {Reauthenticate{"grok"}, {Reauthenticate{"grok"}}},
      {FocusMission{" m1 "}, {FocusMission{"m1"}}},
      {ResumeMission{" m2"}, {ResumeMission{"m2"}}},
      {CampaignMerge{"c1 "}, {CampaignMerge{"c1"}}},
      {StartCampaign{"c2"}, {StartCampaign{"c2"}}},
      {FocusCampaign{"\tc3\n"}, {FocusCampaign{"c3"}}},
      {CampaignLaunchTest{"c4"}, {CampaignLaunchTest{"c4"}}},
      {CampaignDraftPr{"c5"}, {CampaignDraftPr{"c5"}}},
      {AbortCampaign{"c6"}, {AbortCampaign{"c6"}}},
      {Resync{}, {Resync{}}},
      {SwitchSession{3}, {SwitchSession{3}}},
      {QueuePrompt{"  later  ", kImage}, {QueuePrompt{"later", kImage}}},
      {Dequeue{7}, {Dequeue{7}}},
      {SetQueuePaused{false}, {SetQueuePaused{false}}},
      {DraftAdd{" idea ", {}}, {DraftAdd{"idea", {}}}},
      {DraftEdit{2, " kept ", {}}, {DraftEdit{2, " kept ", {}}}},
      {DraftRemove{2}, {DraftRemove{2}}},
      {DraftMove{2, true}, {DraftMove{2, true}}},
      {DraftRun{0}, {DraftRun{0}}},
      {SyncSourceControl{}, {SyncSourceControl{}}},
      {StageAllSourceControl{}, {StageAllSourceControl{}}},
      {CommitSourceControl{"  Fix the build\n"}, {CommitSourceControl{"Fix the build"}}},
      {GetFileDiff{" src/a.cpp "}, {GetFileDiff{"src/a.cpp"}}},
      {KillBgJob{18446744073709551615ULL}, {KillBgJob{18446744073709551615ULL}}},
      {GetProgress{}, {GetProgress{}}},
      {GetDraft{9}, {GetDraft{9}}},
      {GetMcpHub{}, {GetMcpHub{}}},
      {SetMcpSecret{"  TOKEN  ", "  s3cret  "}, {SetMcpSecret{"TOKEN", "  s3cret  "}}},
      {AddMcpServer{" docs ", "npx", {"-y", "docs-server"}, std::nullopt, {{"KEY", "v"}}},
       {AddMcpServer{"docs", "npx", {"-y", "docs-server"}, std::nullopt, {{"KEY", "v"}}}}},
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
    EXPECT_EQ(queued(h.hub), row.expected);
    EXPECT_EQ(queued(h.hub), std::vector<ClientFrame>{});  // each taken once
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
  EXPECT_EQ(queued(h.hub), std::vector<ClientFrame>{});
}

TEST(DispatchClientFrame, TheEdgesOfTrimmingAndCase) {
  RunningHub h;
  dispatch_client_frame(h.hub, Reauthenticate{"GROK"});
  EXPECT_EQ(queued(h.hub), std::vector<ClientFrame>{Reauthenticate{"grok"}});
  // A blank queued prompt with an image is queued with an empty text; a
  // Prompt is queued as sent, blank or not.
  dispatch_client_frame(h.hub, QueuePrompt{"  ", kImage});
  dispatch_client_frame(h.hub, DraftAdd{"\n", kImage});
  dispatch_client_frame(h.hub, Prompt{"", {}});
  dispatch_client_frame(h.hub, Prompt{"   ", {}});
  EXPECT_EQ(queued(h.hub), (std::vector<ClientFrame>{QueuePrompt{"", kImage}, DraftAdd{"", kImage}, Prompt{"", {}},
                                                     Prompt{"   ", {}}}));
  // The secret's name loses its spaces, its value keeps them.
  dispatch_client_frame(h.hub, SetMcpSecret{" API KEY ", " a b "});
  EXPECT_EQ(queued(h.hub), (std::vector<ClientFrame>{SetMcpSecret{"API KEY", " a b "}}));
  EXPECT_EQ(h.changes, 6);
}

TEST(DispatchClientFrame, EveryFrameWaitsInTheOrderSentRepeatsIncluded) {
  RunningHub h;
  dispatch_client_frame(h.hub, SetMode{"Plan"});
  dispatch_client_frame(h.hub, Prompt{"one", {}});
  dispatch_client_frame(h.hub, SetMode{"Full access"});
  for (const char* p : {"two", "three"}) dispatch_client_frame(h.hub, Prompt{p, {}});
  dispatch_client_frame(h.hub, SetQueuePaused{true});
  dispatch_client_frame(h.hub, SetQueuePaused{false});
  dispatch_client_frame(h.hub, DraftRemove{1});
  dispatch_client_frame(h.hub, DraftRun{2});
  dispatch_client_frame(h.hub, Resync{});
  dispatch_client_frame(h.hub, Resync{});
  EXPECT_TRUE(h.hub.prompts_waiting());
  EXPECT_EQ(queued(h.hub),
            (std::vector<ClientFrame>{SetMode{"Plan"}, Prompt{"one", {}}, SetMode{"Full access"}, Prompt{"two", {}},
                                      Prompt{"three", {}}, SetQueuePaused{true}, SetQueuePaused{false},
                                      DraftRemove{1}, DraftRun{2}, Resync{}, Resync{}}));
  EXPECT_FALSE(h.hub.prompts_waiting());
  // Only a Prompt counts as a prompt waiting.
  dispatch_client_frame(h.hub, QueuePrompt{"later", {}});
  EXPECT_FALSE(h.hub.prompts_waiting());
  EXPECT_EQ(queued(h.hub).size(), 1U);

  // A thousand prompts before a take: all of them, in order.
  for (int i = 0; i < 1000; ++i) dispatch_client_frame(h.hub, Prompt{std::to_string(i), {}});
  const std::vector<ClientFrame> taken = queued(h.hub);
  ASSERT_EQ(taken.size(), 1000U);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(std::get<Prompt>(taken[static_cast<std::size_t>(i)]).text, std::to_string(i));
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
    for (const ClientFrame& f : queued(hub)) seen.push_back(std::get<Prompt>(f).text);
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
  EXPECT_EQ(queued(hub), (std::vector<ClientFrame>{Prompt{"kept", {}}}));
  EXPECT_EQ(hub.project(), std::optional<std::string>("site"));
}

TEST(PhoneHub, AFailureInsideTheLockLeavesTheRecordAsItWas) {
  RunningHub h;
  dispatch_client_frame(h.hub, Prompt{"first", {}});
  // Prompts until the queue must grow to take one, and that fails.
  std::vector<ClientFrame> recorded = {Prompt{"first", {}}};
  bool failed = false;
  for (int i = 0; i < 64 && !failed; ++i) {
    ClientFrame next = Prompt{"p" + std::to_string(i), {}};
    try {
      dispatch_failing_an_allocation(h.hub, next);
      recorded.push_back(std::move(next));
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  }
  ASSERT_TRUE(failed);
  // The steering queue fails the same way, inside both locks.
  EXPECT_THROW(dispatch_failing_an_allocation(h.hub, Steer{"lost"}), std::bad_alloc);
  EXPECT_EQ(h.changes, static_cast<int>(recorded.size()));  // only the frames that were recorded
  std::jthread other([&] { dispatch_client_frame(h.hub, Steer{"after"}); });
  other.join();
  EXPECT_EQ(h.steer->take_all(), (std::vector<std::string>{"after"}));
  EXPECT_EQ(queued(h.hub), recorded);
  EXPECT_EQ(h.changes, static_cast<int>(recorded.size()) + 1);
}

TEST(PhoneHub, FourDispatchersAndATakerLoseNothingAndKeepEachPhonesOrder) {
  PhoneHub hub;
  std::atomic<int> changes{0};
  hub.set_change_callback([&] { changes.fetch_add(1); });
  constexpr int kPhones = 4;
  constexpr int kEach = 2000;
  std::vector<Prompt> taken;
  std::atomic<bool> done{false};
  std::jthread taker([&] {
    // The window's thread: takes every frame while the phones send, and
    // sets the run's handles meanwhile.
    CancelFlag stop;
    auto steer = std::make_shared<SteeringTexts>();
    for (int round = 0; !done.load() || round == 0; ++round) {
      for (ClientFrame& f : queued(hub)) {
        if (auto* p = std::get_if<Prompt>(&f)) taken.push_back(std::move(*p));
      }
      if (round % 2 == 0) {
        hub.set_run_controls(stop, steer, nullptr);
      } else {
        hub.clear_run_controls();
      }
      (void)hub.prompts_waiting();
    }
    for (ClientFrame& f : queued(hub)) {
      if (auto* p = std::get_if<Prompt>(&f)) taken.push_back(std::move(*p));
    }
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
  for (const Prompt& p : taken) {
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
