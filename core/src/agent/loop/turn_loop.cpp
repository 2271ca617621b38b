// Set-up, the order of one turn and the end by budget.
#include <nlohmann/json.hpp>


#include "agent/loop/finish_run.hpp"
#include "agent/loop/loop_internal.hpp"
#include "agent/model/turn_helpers.hpp"
#include "util/env.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::loop {

namespace {

std::size_t compact_chars(const Json& value) {
  // Characters (scalar values) of the compact JSON text.
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

const Clock& LoopTiming::clock_ref() const { return clock ? *clock : system_clock(); }

std::string ms_text(std::int64_t ms) { return std::to_string(ms) + "ms"; }

// The order decides: an explicit limit wins, even 0, which sends run() to end_by_budget before any
// turn. A delegated run with auto_continue set gets 18, not 200, because delegation is tested
// first.
std::uint32_t turn_limit_for(std::optional<std::uint32_t> max_turns, bool delegated, bool auto_continue,
                             bool long_run) {
  if (max_turns) return *max_turns;
  if (delegated) return kDelegatedTurnLimit;
  if (auto_continue || long_run) return kLongTurnLimit;
  return kDefaultTurnLimit;
}

bool auto_diagnostics_enabled() { return env::flag("VESSARIN_AUTO_DIAGNOSTICS", true); }

TurnLoop::TurnLoop(TurnLoopInput input)
    : in_(std::move(input)), text_boundary_(in_.sink), clock_(in_.timing.clock_ref()), run_(std::make_shared<Run>()) {
  // The boundary has already taken the original sink, so replacing it here makes every later event
  // pass through the boundary. The copy for run_->sink must come after this line, or events sent
  // through it would bypass the paragraph handling.
  in_.sink = text_boundary_.sink();
  // The context is moved, so from here on it lives in run_->ctx and in_.ctx must not be read.
  run_->ctx = std::move(in_.ctx);
  run_->label = in_.run_label;
  run_->prompt = in_.prompt;
  run_->sink = in_.sink;
  // A lead run offers its tool bodies a way to start a delegated sub-run.
  if (in_.lead) run_->start_sub_run = sub_run_starter();
  state_.run_label = in_.run_label;
  state_.lead = in_.lead;
  // Delegation follows from the run label alone, separately from the lead flag.
  state_.delegated = is_delegated_run_label(in_.run_label);
}

void TurnLoop::log(std::string_view tag, std::string_view detail) const {
  append_agent_log(in_.log, in_.run_label, tag, detail);
}

// Sets outcome_, which run() takes as the signal to stop. It does not leave the calling method, so
// a caller must return after it.
void TurnLoop::finish(std::string_view reason) {
  outcome_ = finish_run(in_.log, in_.run_label, in_.sink, in_.conversation, state_.final_text, std::string(reason));
}

void TurnLoop::finish_with_error(std::string error, std::string_view reason) {
  in_.sink(ev::Error{std::move(error)});
  finish(reason);
}

// Blank text changes nothing: final_text keeps its earlier words and no empty assistant message
// enters the conversation. Otherwise both are updated together, so the outcome and the next
// request agree.
void TurnLoop::keep_partial_text(const std::string& text) {
  if (text::is_blank_ascii(text)) return;
  state_.final_text = text;
  in_.conversation.push_back(ChatMessage::assistant(text));
}

void TurnLoop::cancelled_bookkeeping() {
  if (in_.seams.missions.upkeep) in_.seams.missions.upkeep->on_run_cancelled(run_->ctx, in_.sink);
}

RunOutcome run_turn_loop(TurnLoopInput input) {
  TurnLoop loop(std::move(input));
  return loop.run();
}

RunOutcome TurnLoop::run() {
  if (auto missing = missing_required_seam(in_.seams)) {
    // A wiring fault of the program, not of the run: say which part is missing.
    finish_with_error("the run cannot start: its " + std::string(*missing) + " is not wired",
                      stop_reason::kClientError);
    return std::move(*outcome_);
  }
  // A false result means set_up has already stored an outcome, which makes the dereference valid.
  if (!set_up()) return std::move(*outcome_);
  bool ended = false;
  while (!ended) {
    if (state_.turn >= state_.turn_limit) {
      end_by_budget();
      break;
    }
    run_turn(ended);
    // Tested besides `ended`, because run_turn can finish the run without setting that flag, for
    // example at its stop check or when the report prompts are used up.
    if (outcome_) break;
    // Retried and steered turns count against the limit too: a stall in turn 3 is tried again as
    // turn 4.
    if (!ended) ++state_.turn;
  }
  return std::move(*outcome_);
}

bool TurnLoop::set_up() {
  state_.auto_diagnostics = auto_diagnostics_enabled();

  if (in_.seams.hooks.run_setup_hooks) {
    SetupHooksRequest request{*run_,         run_->ctx, in_.sink,   in_.log,
                              in_.run_label, in_.lead,  in_.prompt, in_.conversation};
    SetupHooksResult result = in_.seams.hooks.run_setup_hooks(request);
    using O = SetupHooksResult::Outcome;
    switch (result.outcome) {
      case O::Continue:
        break;
      case O::HooksDenied:
        // This ending has its own finishing function; the two prompt outcomes below send an Error
        // event and go through finish instead.
        outcome_ = finish_run_hooks_denied(in_.sink, in_.conversation, result.error_message);
        return false;
      case O::PromptBlocked:
        finish_with_error(result.error_message, stop_reason::kPromptBlocked);
        return false;
      case O::PromptDenied:
        finish_with_error(result.error_message, stop_reason::kPromptDenied);
        return false;
    }
  }

  state_.turn_limit = turn_limit_for(in_.max_turns, state_.delegated, run_->ctx.auto_continue, run_->ctx.long_run);

  // Either pointer may be null. Both flags are cleared at the start so that a value left from
  // before does not carry over, and mission_active is raised again only if the session holds a
  // claimed mission.
  if (run_->ctx.deferred_unlocked) run_->ctx.deferred_unlocked->store(false);
  if (run_->ctx.mission_active) run_->ctx.mission_active->store(false);
  if (in_.seams.missions.session_has_claimed_mission && run_->ctx.mission_active &&
      in_.seams.missions.session_has_claimed_mission(run_->ctx)) {
    run_->ctx.mission_active->store(true);
  }
  std::string last_user;
  // Searches from the back for the newest user message. If there is none, last_user stays empty
  // and the preload is still called with it.
  for (auto it = in_.conversation.rbegin(); it != in_.conversation.rend(); ++it) {
    if (const auto* user = it->as<UserMessage>()) {
      last_user = user->text;
      break;
    }
  }
  if (in_.seams.missions.preload_deferred_tools) in_.seams.missions.preload_deferred_tools(run_->ctx, last_user);
  return true;
}

Json TurnLoop::build_body() const {
  Json body = in_.adapter->build_body(in_.conversation, turn_images_, tools_.builtin, tools_.extra);
  // The adapter is always given the catalogue; on a report-only turn the tool fields are taken out
  // of the finished body.
  if (tools_withheld_) strip_tool_fields(body);
  return body;
}

SubRunStarter TurnLoop::sub_run_starter() const {
  if (!in_.lead) return {};
  TurnLoopInput base;
  base.adapter = in_.adapter;
  base.log = in_.log;
  base.seams = in_.seams;
  base.timing = in_.timing;
  // Captures by value and keeps no pointer to this loop. Each call copies the base again, so one
  // sub-run's label, conversation, context and sink cannot reach the next.
  return [base](SubRunSpec spec) {
    TurnLoopInput input = base;
    input.run_label = std::move(spec.run_label);
    input.conversation = std::move(spec.conversation);
    input.ctx = std::move(spec.ctx);
    input.sink = std::move(spec.sink);
    input.max_turns = spec.max_turns;
    // With lead false the constructor sets no starter, so a sub-run cannot start further sub-runs.
    input.lead = false;
    // A sub-run's images go with its first User message (index 1 after the system prompt).
    input.images.message_index = 1;
    return run_turn_loop(std::move(input));
  };
}

void TurnLoop::run_turn(bool& ended) {
  const std::uint32_t i = state_.turn;

  // 1. The turn's tool catalogue and its size estimate.
  run_->catalogue_options = ToolCatalogueOptions{run_->ctx.deferred_tools_unlocked(),
                                                 run_->ctx.mission_tools_active(), run_->ctx.plan_mode};
  CatalogueRequest catalogue{run_->ctx, run_->catalogue_options, state_.delegated};
  tools_ = in_.seams.catalogue.turn_tools(catalogue);
  std::size_t extra_chars = 0;
  for (const Json& def : tools_.extra) extra_chars += compact_chars(def);
  // Estimates one token per four characters, each part rounded down: 4,000 characters of extra
  // tools and 2,000 of built-in ones give 1000 + 500 = 1500. The reserve below then becomes
  // 33,500.
  tool_tokens_ = extra_chars / 4 + compact_chars(tools_.builtin) / 4;

  // 2. Stop check.
  if (run_->ctx.cancel.is_cancelled()) {
    finish(stop_reason::kCancelled);
    return;
  }

  // 3. The turn line.
  log("turn", "#" + std::to_string(i) + " msgs=" + std::to_string(in_.conversation.size()) +
                  " tools_so_far=" + std::to_string(run_->tools_so_far));

  // 4. Operator steering.
  for (const std::string& text : drain_steering(run_->ctx.steering)) {
    log("steer", text);
    in_.conversation.push_back(ChatMessage::user(std::string(kSteeringPrefix) + text));
  }

  // 5. Finished background jobs.
  if (!run_->ctx.plan_mode && in_.seams.context) {
    for (const std::string& report : in_.seams.context->finished_background_jobs(run_->ctx)) {
      log("bg-job", report);
      std::string shown = report;
      // The notice is shortened while the conversation gets the whole report: "job done — collect
      // it" is shown as "job done".
      if (auto cut = shown.find(" — collect"); cut != std::string::npos) shown.resize(cut);
      while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\n' || shown.back() == '\t')) shown.pop_back();
      in_.sink(ev::Notice{shown});
      in_.conversation.push_back(ChatMessage::user(report));
    }
  }

  // 6. Scope nudge.
  if (in_.seams.context) {
    if (auto nudge = in_.seams.context->scope_nudge(i, state_.turn_limit, state_.delegated)) {
      log("scope-nudge", *nudge);
      in_.conversation.push_back(ChatMessage::user(*nudge));
    }
  }

  // 7-9. Context window, reserve and compaction.
  window_ = in_.seams.context ? in_.seams.context->context_window(in_.adapter->model()) : ContextWindow{};
  reserve_ = tool_tokens_ + 32000;
  if (in_.seams.context) {
    TurnCompactionRequest request{run_->ctx, in_.sink, in_.log, in_.run_label, in_.conversation, *in_.adapter,
                                  window_, reserve_};
    CompactionReport report = in_.seams.context->compact_for_turn(request);
    // Notice and memory job belong to compaction that removed something and was not native; other
    // reports pass silently.
    if (report.elided > 0 && !report.native) {
      log("compact", report.log_detail);
      if (!report.notice.empty()) in_.sink(ev::Notice{report.notice});
      if (in_.seams.memory.start_compaction_memory_job) {
        in_.seams.memory.start_compaction_memory_job(
            MemoryJobRequest{run_->ctx, in_.lead, run_->edits_made, in_.conversation, in_.sink});
      }
    }
  }

  // 10. Images of the request, then the context breakdown.
  if (in_.seams.context) {
    // Chosen after compaction, so the images are matched to the conversation as it will be sent.
    ImageRequest request{run_->ctx, in_.conversation, in_.images};
    turn_images_ = in_.seams.context->request_images(request);
  } else {
    turn_images_ = in_.images;
  }
  if (in_.seams.context) {
    if (auto breakdown = in_.seams.context->context_breakdown(in_.conversation, tool_tokens_, window_)) {
      in_.sink(ev::ContextBreakdown{*breakdown});
    }
  }

  // 11. Report-only phase of a delegated run.
  tools_withheld_ = false;
  if (state_.delegated) {
    // Keeps the last two turns for the report: with a limit of 18 tools are offered in turns 0 to
    // 15, and 16 and 17 are left. Limits below 2 give 0, since the unsigned subtraction would wrap
    // around. Report mode or 25 tool calls end the offer earlier.
    const std::uint32_t tools_until = state_.turn_limit < 2 ? 0 : state_.turn_limit - 2;
    const bool offer = !run_->report_mode && i < tools_until && run_->tools_so_far < 25;
    if (!offer) {
      tools_withheld_ = true;
      // Two report prompts are allowed. If report mode begins in turn 5, turns 5 and 6 carry the
      // prompt and turn 7 ends the run without a request.
      if (state_.report_prompts >= 2) {
        finish(stop_reason::kReportExhausted);
        return;
      }
      run_->report_mode = true;
      ++state_.report_prompts;
      in_.conversation.push_back(ChatMessage::user(std::string(kReportPhasePrompt)));
    }
  }

  // 12-14. Request, stream, then the reply.
  ExchangeResult result = exchange();
  switch (result.kind) {
    case ExchangeResult::Kind::Ended:
      ended = true;
      return;
    case ExchangeResult::Kind::NextTurn:
      return;
    case ExchangeResult::Kind::Reply:
      if (after_reply(result.reply) == TurnEnd::Ended) ended = true;
      return;
  }
}

void TurnLoop::end_by_budget() {
  if (in_.seams.closeout.checkpoints) {
    // Committed before the substitute sentence below is set, so the checkpoint receives the
    // model's own last text, even if blank.
    in_.seams.closeout.checkpoints->commit(*run_, state_.final_text);
  }
  // Only a run that used tools but left no text gets this sentence, such as "30-turn limit after
  // 12 tool call(s)". It is also sent as a Text event, so the reader sees the same words as the
  // outcome holds.
  if (text::is_blank_ascii(state_.final_text) && run_->tools_so_far > 0) {
    state_.final_text = "(The run reached the " + std::to_string(state_.turn_limit) + "-turn limit after " +
                        std::to_string(run_->tools_so_far) + " tool call(s) without a written summary.)";
    in_.sink(ev::Text{state_.final_text});
  }
  if (in_.seams.missions.upkeep) in_.seams.missions.upkeep->publish_claimed_mission_card(run_->ctx, in_.sink);
  if (in_.seams.memory.start_run_end_memory_job) {
    in_.seams.memory.start_run_end_memory_job(
        MemoryJobRequest{run_->ctx, in_.lead, run_->edits_made, in_.conversation, in_.sink});
  }
  // Comes last because finish_run takes final_text as it stands now.
  finish(stop_reason::kMaxTurnsReached);
}

}  // namespace vessarin::agent::loop
