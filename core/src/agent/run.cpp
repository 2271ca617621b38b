/*
 * A derived run shares only the lead's prompt and `ask`; its context, label and sink come from the
 * caller.
 */
#include "agent/run.hpp"

namespace vessarin::agent {

bool Run::delegated() const { return is_delegated_run_label(label); }

std::shared_ptr<Run> derive_sub_run(const Run& lead, RunContext ctx, std::string label, EventSink sink) {
  auto run = std::make_shared<Run>();
  run->ctx = std::move(ctx);
  run->label = std::move(label);
  run->prompt = lead.prompt;
  run->sink = std::move(sink);
  run->ask = lead.ask;
  return run;
}

}  // namespace vessarin::agent
