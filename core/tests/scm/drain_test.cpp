// The per-frame drain of the source-control channel: its budget of 32
// messages or 2 ms, the folding of repeated status and watcher messages and
// the order the held ones are applied in.
#include "scm/drain.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessarin::scm {
namespace {

using namespace std::chrono_literals;

// These messages are not folded, and the number in the path tells them apart, so they show both
// the count taken and the order.
msg::DiffFailed failure(int n) { return msg::DiffFailed{git::DiffKey{.path = "f" + std::to_string(n)}, "x"}; }

// A clock that never moves: the count budget alone ends these drains, however
// loaded the machine is.
const DrainClock kStill = [] { return std::chrono::steady_clock::time_point{}; };

// The snapshot is empty because the tests look just at the generation, which tells which of
// several statuses survived the folding.
msg::Status status(std::uint64_t generation) {
  return msg::Status{"/ws", make_status(git::GitStatusSnapshot{}), generation};
}

// What a drain applied, in order, and what it let go.
struct Recorded {
  std::vector<std::string> applied;
  std::vector<std::string> let_go;
  // The references flag of each applied watcher message, kept apart because the name shows only
  // the generation.
  std::vector<bool> references;

  // Gives each message a short word and the field that folding could change, so a whole drain can
  // be compared as one list of strings.
  static std::string name(const ScmMsg& m) {
    if (const auto* f = std::get_if<msg::DiffFailed>(&m)) return "failed " + f->key.path;
    if (const auto* c = std::get_if<msg::FilesChanged>(&m)) return "changed " + std::to_string(c->generation);
    if (const auto* s = std::get_if<msg::Status>(&m)) return "status " + std::to_string(s->generation);
    if (const auto* o = std::get_if<msg::OpFinished>(&m)) return std::string("finished ") + (o->reload_history ? "reload" : "keep");
    if (const auto* p = std::get_if<msg::SyncPhase>(&m)) return "phase " + std::to_string(p->phase);
    if (std::get_if<msg::Error>(&m)) return "error";
    if (const auto* f = std::get_if<msg::SyncFinished>(&m)) return std::string("synced ") + (f->ok ? "ok" : "failed");
    return "other";
  }
  // Both callbacks hold a pointer to this object, so it has to stay in place for as long as the
  // target is used.
  DrainTarget target() {
    return DrainTarget{[this](ScmMsg m) {
                         if (const auto* c = std::get_if<msg::FilesChanged>(&m)) references.push_back(c->references_changed);
                         applied.push_back(name(m));
                       },
                       [this](ScmMsg m) { let_go.push_back(name(m)); }};
  }
};

// The clock stands still, so the count of 32 ends the first drain with 8 messages waiting, and it
// reports being cut short. The second ends because the channel is empty and does not.
TEST(ScmDrain, FortyWaitingMessagesTakeTwoFramesOf32And8) {
  Channel<ScmMsg> channel;
  for (int i = 0; i < 40; ++i) channel.send(failure(i));
  Recorded rec;
  const DrainResult first = drain_scm_messages(channel, rec.target(), DrainBudget{}, kStill);
  EXPECT_EQ(first.taken, 32u);
  EXPECT_TRUE(first.cut_short);
  EXPECT_EQ(rec.applied.size(), 32u);
  EXPECT_EQ(rec.applied.back(), "failed f31");
  const DrainResult second = drain_scm_messages(channel, rec.target(), DrainBudget{}, kStill);
  EXPECT_EQ(second.taken, 8u);
  EXPECT_FALSE(second.cut_short);
  EXPECT_EQ(rec.applied.back(), "failed f39");
  EXPECT_EQ(drain_scm_messages(channel, rec.target(), DrainBudget{}, kStill).taken, 0u);
}

TEST(ScmDrain, HeldMessagesFoldAndComeAfterTheOthersWatcherFirst) {
  Channel<ScmMsg> channel;
  channel.send(status(1));
  // Only the fourth of the ten carries the references flag. The survivor is number 10, so the flag
  // must be carried over from a message that was folded away.
  for (std::uint64_t i = 1; i <= 10; ++i) channel.send(msg::FilesChanged{"/ws", i, i == 4});
  channel.send(failure(1));
  channel.send(status(2));
  channel.send(status(3));
  Recorded rec;
  const DrainResult result = drain_scm_messages(channel, rec.target(), DrainBudget{}, kStill);
  // Folded messages count as taken: 1 status, 10 watcher messages, 1 failure and 2 statuses make
  // 14.
  EXPECT_EQ(result.taken, 14u);
  EXPECT_FALSE(result.cut_short);
  EXPECT_EQ(rec.applied, (std::vector<std::string>{"failed f1", "changed 10", "status 3"}));
  EXPECT_EQ(rec.references, (std::vector<bool>{true})) << "the references flags are combined";
  // The replaced statuses are handed over in the order they came. The folded watcher messages are
  // not handed over at all.
  EXPECT_EQ(rec.let_go, (std::vector<std::string>{"status 1", "status 2"}));
}

TEST(ScmDrain, TwoMillisecondsEndTheDrainButOneMessageIsAlwaysTaken) {
  Channel<ScmMsg> channel;
  for (int i = 0; i < 10; ++i) channel.send(failure(i));
  // Every reading is 1.5 ms after the one before.
  auto t = std::chrono::steady_clock::time_point{};
  const DrainClock slow = [&] { return t += 1500us; };
  Recorded rec;
  // After the first message 1.5 ms have passed, which is under the limit of 2 ms; after the second
  // 3 ms have, and the drain stops.
  EXPECT_EQ(drain_scm_messages(channel, rec.target(), DrainBudget{}, slow).taken, 2u);
  // The first reading adds nothing and each later one adds 5 ms, so the limit has passed by the
  // first check. One message must be taken even so, or a slow frame could leave the channel stuck.
  const DrainClock frozen_after_start = [&, calls = 0]() mutable { return t += (calls++ == 0 ? 0ms : 5ms); };
  const DrainResult one = drain_scm_messages(channel, rec.target(), DrainBudget{}, frozen_after_start);
  EXPECT_EQ(one.taken, 1u);
  // Ten were sent and three are taken by now, so seven still wait.
  EXPECT_TRUE(one.cut_short);
}

TEST(ScmDrain, AClosedChannelEndsTheDrainWithWhatWaited) {
  Channel<ScmMsg> channel;
  channel.send(failure(1));
  channel.mark_closed();
  // A closed channel refuses new messages, but what was sent before the close is still delivered.
  EXPECT_FALSE(channel.send(failure(2)));
  Recorded rec;
  const DrainResult result = drain_scm_messages(channel, rec.target(), DrainBudget{}, kStill);
  EXPECT_EQ(result.taken, 1u);
  EXPECT_FALSE(result.cut_short);
  EXPECT_EQ(drain_scm_messages(channel, rec.target(), DrainBudget{}, kStill).taken, 0u);
}

}  // namespace
}  // namespace vessarin::scm

namespace vessarin::scm {
namespace {

// The error and the sync's end keep their sending order and go first. The held kinds follow in a
// fixed order, whatever order they came in: watcher, operation end, phase, status.
TEST(ScmDrain, RepeatedOperationEndsAndSyncPhasesFoldBetweenTheWatcherAndTheStatus) {
  Channel<ScmMsg> channel;
  channel.send(msg::SyncPhase{0});
  channel.send(status(4));
  channel.send(msg::OpFinished{"/ws", true});
  // Replaces phase 0, since only the latest phase is applied.
  channel.send(msg::SyncPhase{1});
  channel.send(msg::Error{"push refused"});
  // Asks for no history reload, but must not cancel the request of the earlier end; the folded one
  // reads "finished reload".
  channel.send(msg::OpFinished{"/ws", false});
  channel.send(msg::SyncFinished{false});
  channel.send(msg::FilesChanged{"/ws", 2, false});
  Recorded rec;
  EXPECT_EQ(drain_scm_messages(channel, rec.target(), DrainBudget{}, kStill).taken, 8u);
  // The history flags of the folded ends are kept together.
  EXPECT_EQ(rec.applied, (std::vector<std::string>{"error", "synced failed", "changed 2", "finished reload", "phase 1",
                                                   "status 4"}));
}

}  // namespace
}  // namespace vessarin::scm
