/*
 * Tries the provider's compaction first and falls through to the local one unless the item was
 * applied. The two outcomes exclude each other in the report: `native` is set with `elided` at 0,
 * or `native` stays false and the texts are filled when something was elided.
 */
#include "agent/context/turn_compaction.hpp"

#include "agent/context/context_window.hpp"

namespace vessarin::agent::context {

TurnCompaction compact_for_turn(TurnCompactionInput& in) {
  TurnCompaction out;
  NativeCompactionRequest native{in.conversation,  in.adapter,  in.window_tokens,     in.window_known,
                                 in.reserve_tokens, in.workspace_root, in.cancel, in.services.clock, in.log};
  if (try_native_compaction(native) == NativeCompaction::Applied) {
    in.sink(ev::Notice{std::string(kNativeCompactionNotice)});
    out.native = true;
    return out;
  }
  // Reached for NotNeeded as well as Fallback, so local compaction makes its own decision about
  // the budget.
  out.elided = maybe_compact(in.conversation, in.window_tokens, in.reserve_tokens, in.workspace_root, in.services);
  if (out.elided > 0) {
    out.log_detail = "elided " + std::to_string(out.elided) + " older messages near " +
                     working_budget_text(in.window_tokens, in.window_known);
    out.notice = compaction_notice_text(in.window_tokens, in.window_known, out.elided);
  }
  return out;
}

}  // namespace vessarin::agent::context
