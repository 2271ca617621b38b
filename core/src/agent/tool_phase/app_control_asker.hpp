// Questions that a tool body puts to the operator in the middle of its own
// work (OpenProject before it queues a run in another project). A tool body
// sees only its arguments and the run context, not the run's event sink, so
// the tool phase makes the sink findable for the length of its pass, keyed by
// the run's operator channel (shared by a lead run and its sub-runs), and
// installs the asker through which app-control tools reach `ask_operator`.
#pragma once

#include "agent/events.hpp"
#include "agent/run_context.hpp"

namespace vessarin::tool_phase {

// Registers `sink` as the place where questions of runs with ctx's operator
// channel go while this object lives. Nested passes (a sub-run inside a
// Delegate call) stack; the newest is used.
class ScopedAskSink {
 public:
  ScopedAskSink(const agent::RunContext& ctx, const agent::EventSink& sink);
  ~ScopedAskSink();
  ScopedAskSink(const ScopedAskSink&) = delete;
  ScopedAskSink& operator=(const ScopedAskSink&) = delete;

 private:
  const void* key_ = nullptr;
};

// Installs the app-control tools' operator asker (once per process; later
// calls do nothing).
void install_app_control_asker();

}  // namespace vessarin::tool_phase
