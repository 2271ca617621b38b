// After a complete reply: the tool phase when it asks for tools, otherwise the
// end decisions in their fixed order (output cap, quality gate, mission
// auto-continue, automatic diagnostics, reflection and closeout prompts, Stop
// hooks, finishing).
#include <nlohmann/json.hpp>

#include "agent/loop/finish_run.hpp"
#include "agent/loop/closeout_texts.hpp"
#include "agent/loop/loop_internal.hpp"
#include "util/text.hpp"

namespace vessarin::agent::loop {

TurnEnd TurnLoop::after_reply(const StreamReply& reply) {
  // After the wrap-up turn nothing more is carried out, whatever the reply holds.
  if (state_.wrap_up) {
    if (in_.seams.missions.upkeep) in_.seams.missions.upkeep->publish_claimed_mission_card(run_->ctx, in_.sink);
    finish(stop_reason::kLength);
    return TurnEnd::Ended;
  }
  if (reply.calls.empty()) return final_answer(reply, false);

  ToolPhaseDecision decision;
  if (in_.seams.tool_phase.run_tool_phase) {
    ToolPhaseRequest request{*run_,       run_->ctx,           in_.sink,   in_.log, clock_, in_.conversation,
                             reply.calls, reply.finish_reason, reply.text, state_,  *in_.adapter};
    decision = in_.seams.tool_phase.run_tool_phase(request);
  }
  switch (decision.next) {
    case ToolPhaseDecision::Next::NextTurn:
      return TurnEnd::NextTurn;
    case ToolPhaseDecision::Next::FinalAnswer:
      return final_answer(reply, decision.had_malformed_calls);
    case ToolPhaseDecision::Next::End:
      if (decision.error) in_.sink(ev::Error{*decision.error});
      finish(decision.stop_reason.empty() ? std::string(stop_reason::kCancelled) : decision.stop_reason);
      return TurnEnd::Ended;
  }
  return TurnEnd::NextTurn;
}

TurnEnd TurnLoop::final_answer(const StreamReply& reply, bool had_malformed_calls) {
  auto next_turn_with = [&](std::string message) {
    in_.conversation.push_back(ChatMessage::user(std::move(message)));
    return TurnEnd::NextTurn;
  };
  MissionUpkeep* upkeep = in_.seams.missions.upkeep.get();
  auto publish_card = [&] {
    if (upkeep) upkeep->publish_claimed_mission_card(run_->ctx, in_.sink);
  };
  const bool cancelled = run_->ctx.cancel.is_cancelled();

  // 1. The stop reason.
  const std::string reason = final_stop_reason(reply.finish_reason, reply.text, had_malformed_calls);

  // 2. Output cap.
  if (reply.finish_reason == "length" && !state_.wrap_up) {
    state_.wrap_up = true;
    in_.sink(ev::Notice{std::string(kOutputCapNotice)});
    return next_turn_with(std::string(kOutputCapPrompt));
  }

  // 3. Quality gate.
  if (run_->ctx.quality_gate && run_->edits_made && !state_.quality_gate_nudged && !cancelled &&
      upkeep && upkeep->mission_needs_plan(run_->ctx)) {
    state_.quality_gate_nudged = true;
    in_.sink(ev::Reasoning{std::string(kQualityGateReasoning)});
    return next_turn_with(std::string(kQualityGatePrompt));
  }

  // 4. Mission auto-continue.
  if (run_->ctx.auto_continue && !run_->auto_continue_off && state_.auto_continue_passes < kAutoContinuePasses &&
      !cancelled && upkeep) {
    if (auto nudge = upkeep->mission_continue_nudge(run_->ctx)) {
      if (upkeep->background_job_running(run_->ctx)) {
        in_.sink(ev::Notice{std::string(kParkedOnBackgroundNotice)});
        publish_card();
        finish(stop_reason::kParkedOnBg);
        return TurnEnd::Ended;
      }
      ++state_.auto_continue_passes;
      in_.sink(ev::Reasoning{"[mission] Not complete yet — auto-continuing (pass " +
                             std::to_string(state_.auto_continue_passes) + " of " +
                             std::to_string(kAutoContinuePasses) + "). Stop anytime to halt.\n"});
      publish_card();
      return next_turn_with(*nudge);
    }
  }

  // 5. Automatic diagnostics.
  if (state_.auto_diagnostics && run_->edits_made && state_.diagnostics_passes < 2 && !cancelled &&
      in_.seams.closeout.diagnostics) {
    if (auto report = in_.seams.closeout.diagnostics->report(*run_)) {
      ++state_.diagnostics_passes;
      state_.diagnostics_fed_back = true;
      in_.sink(ev::Notice{std::string(kDiagnosticsNotice)});
      return next_turn_with(std::string(kDiagnosticsPromptPrefix) + *report);
    }
    state_.diagnostics_fed_back = false;
    // Stop ended the check: the run ends cancelled, not with a finish.
    if (run_->ctx.cancel.is_cancelled()) {
      cancelled_bookkeeping();
      finish(stop_reason::kCancelled);
      return TurnEnd::Ended;
    }
  }

  // 6. Reflection, then the closeout prompt.
  if (run_->edits_made && !state_.reflection_asked) {
    state_.reflection_asked = true;
    state_.reply_before_reflection_had_text = !text::is_blank_ascii(reply.text) && !had_malformed_calls;
    return next_turn_with(reflection_prompt());
  }
  if (text::is_blank_ascii(reply.text) && run_->tools_so_far != 0 && !run_->closeout_asked &&
      !state_.reply_before_reflection_had_text) {
    run_->closeout_asked = true;
    return next_turn_with(closeout_prompt());
  }

  // 7. Finishing.
  if (in_.seams.closeout.checkpoints) {
    in_.seams.closeout.checkpoints->commit(*run_, state_.final_text);
  }
  if (upkeep) {
    upkeep->auto_close_mission(*run_, in_.sink, state_.diagnostics_fed_back);
  }
  if (in_.seams.hooks.run_stop_hooks) {
    StopHooksRequest request{*run_,           run_->ctx,         in_.sink, in_.log,
                             in_.run_label,   in_.conversation,  state_.final_text, reason};
    StopHooksResult result = in_.seams.hooks.run_stop_hooks(request);
    if (result.blocked) {
      if (state_.stop_hook_blocks < 3 && !run_->ctx.cancel.is_cancelled()) {
        ++state_.stop_hook_blocks;
        return next_turn_with(result.block_message);
      }
      if (!result.still_blocking_notice.empty()) in_.sink(ev::Notice{result.still_blocking_notice});
    }
  }
  if (text::is_blank_ascii(reply.text) && run_->tools_so_far != 0) {
    state_.final_text = "(The run ended without a written summary after " + std::to_string(run_->tools_so_far) +
                        " tool call(s); stop reason: " + reason + ".)";
    in_.sink(ev::Text{state_.final_text});
  }
  publish_card();
  if (in_.seams.memory.start_run_end_memory_job) {
    in_.seams.memory.start_run_end_memory_job(
        MemoryJobRequest{run_->ctx, in_.lead, run_->edits_made, in_.conversation, in_.sink});
  }
  finish(reason);
  return TurnEnd::Ended;
}

}  // namespace vessarin::agent::loop
