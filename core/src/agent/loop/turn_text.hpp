// Replies of two model turns kept apart. The window, the saved chat and the
// phone build a reply by appending the run's Text events to the last
// assistant text while nothing else was drawn between them. A turn that
// follows a text-only reply (the reflection turn, the closeout, a nudge)
// sends nothing visible before its own text, so without a boundary the two
// replies would read as one sentence ("...now names vessarin.Nothing worth
// keeping..."). The run's events pass through `TurnTextBoundary`: the first
// text of a new turn that directly follows earlier text starts a new
// paragraph (a blank line before it). The model's own messages in the
// conversation are left as they were written.
#pragma once

#include <atomic>
#include <memory>

#include "agent/model/events.hpp"

namespace vessarin::agent::loop {

class TurnTextBoundary {
 public:
  explicit TurnTextBoundary(EventSink out);

  // The sink the run reports through; events reach `out` in call order.
  const EventSink& sink() const { return sink_; }
  // What the run sends from here on belongs to a new model turn. Any thread.
  void next_turn() { state_->new_turn.store(true); }

 private:
  struct State {
    EventSink out;
    std::atomic<bool> new_turn{false};
    // Guarded by the wrapping sink, which delivers one event at a time.
    bool after_text = false;         // the last drawn event was text
    std::size_t trailing_breaks = 0;  // line feeds at the end of that text (up to 2)
  };
  static void pass(State& state, AgentEvent event);

  std::shared_ptr<State> state_;
  EventSink sink_;
};

// Whether the window draws `event` as a transcript row of its own (so text
// after it starts a new reply anyway).
bool starts_own_row(const AgentEvent& event);

}  // namespace vessarin::agent::loop
