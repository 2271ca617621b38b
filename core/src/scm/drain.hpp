// The per-frame drain of the source-control channel: takes messages without
// blocking until the channel is empty, 32 messages were taken or 2 ms passed
// (checked after each message, so every frame takes at least one). Repeated
// messages of the kinds that only the newest matters of are held back and
// folded, the newest replacing the held one (a FilesChanged keeps the OR of
// the references flags, an OpFinished that of the history flags); every
// other message is applied at once, in arrival order. The held ones are
// applied last, in a fixed order: FilesChanged, OpFinished, SyncPhase,
// Status. Messages folded away are handed to `let_go`, so a replaced
// snapshot is freed where it does not cost a frame.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "scm/messages.hpp"
#include "util/channel.hpp"

namespace vessarin::scm {

struct DrainBudget {
  std::size_t messages = 32;
  std::chrono::nanoseconds time = std::chrono::milliseconds(2);
};

// The monotonic clock the budget reads (empty: the steady clock).
using DrainClock = std::function<std::chrono::steady_clock::time_point()>;

struct DrainTarget {
  std::function<void(ScmMsg)> apply;
  std::function<void(ScmMsg)> let_go;
};

struct DrainResult {
  std::size_t taken = 0;
  // The budget ended the drain, not an empty (or closed) channel: messages
  // may wait for the next frame.
  bool cut_short = false;
};

DrainResult drain_scm_messages(Channel<ScmMsg>& channel, const DrainTarget& target, const DrainBudget& budget = {},
                               const DrainClock& now = {});

}  // namespace vessarin::scm
