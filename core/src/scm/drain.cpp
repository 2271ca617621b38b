/*
 * Empties the channel within a budget, sending each message either straight to the target or into
 * a slot that keeps the newest of its kind. The slots live for one call and are flushed at its
 * end, so nothing is carried over to the next frame.
 */
#include "scm/drain.hpp"

#include <optional>
#include <utility>

namespace vessarin::scm {

namespace {

// The held messages of one drain, one slot per folded kind.
struct HeldMessages {
  std::optional<msg::FilesChanged> files_changed;
  std::optional<msg::OpFinished> op_finished;
  std::optional<msg::SyncPhase> sync_phase;
  std::optional<msg::Status> status;

  // Holds `message` when it is of a folded kind (handing a replaced one to
  // `let_go`); false when it is to be applied at once.
  bool hold(ScmMsg& message, const DrainTarget& target) {
    if (auto* changed = std::get_if<msg::FilesChanged>(&message)) {
      // The old flag must be read before the next line overwrites the slot. A held true followed
      // by a new false stays true, so a moved reference is not forgotten.
      const bool references = changed->references_changed || (files_changed && files_changed->references_changed);
      files_changed = std::move(*changed);
      files_changed->references_changed = references;
      return true;
    }
    if (auto* finished = std::get_if<msg::OpFinished>(&message)) {
      const bool reload = finished->reload_history || (op_finished && op_finished->reload_history);
      op_finished = std::move(*finished);
      op_finished->reload_history = reload;
      return true;
    }
    if (auto* phase = std::get_if<msg::SyncPhase>(&message)) {
      sync_phase = *phase;
      return true;
    }
    if (auto* status_msg = std::get_if<msg::Status>(&message)) {
      // Without a `let_go`, the replaced snapshot is released right here, when `replaced` goes out
      // of scope.
      if (status) {
        ScmMsg replaced{std::move(*status)};
        if (target.let_go) target.let_go(std::move(replaced));
      }
      status = std::move(*status_msg);
      return true;
    }
    return false;
  }

  // `apply` must be set: unlike `let_go` it is called unchecked, and an empty std::function
  // throws.
  void apply_all(const DrainTarget& target) {
    if (files_changed) target.apply(ScmMsg{std::move(*files_changed)});
    if (op_finished) target.apply(ScmMsg{std::move(*op_finished)});
    if (sync_phase) target.apply(ScmMsg{*sync_phase});
    if (status) target.apply(ScmMsg{std::move(*status)});
  }
};

}  // namespace

DrainResult drain_scm_messages(Channel<ScmMsg>& channel, const DrainTarget& target, const DrainBudget& budget,
                               const DrainClock& now) {
  auto read_clock = [&] { return now ? now() : std::chrono::steady_clock::now(); };
  const auto start = read_clock();
  HeldMessages held;
  DrainResult result;
  while (std::optional<ScmMsg> message = channel.try_recv()) {
    ++result.taken;
    if (!held.hold(*message, target)) target.apply(std::move(*message));
    // The clock is read after applying, so slow handlers use up the budget. Taking the 32nd
    // message sets cut_short even if the channel is now empty.
    if (result.taken >= budget.messages || read_clock() - start >= budget.time) {
      result.cut_short = true;
      break;
    }
  }
  // Runs after a cut-short drain too, as held messages have already left the channel and would be
  // lost. For Status A, Error, Status B the target sees Error, then B.
  held.apply_all(target);
  return result;
}

}  // namespace vessarin::scm
