/*
 * Passes every event on in call order and changes only the first non-blank text of a new turn,
 * putting in the line feeds still missing for a blank line.
 */
#include "agent/loop/turn_text.hpp"

#include <string>

#include "util/text.hpp"

namespace vessarin::agent::loop {

bool starts_own_row(const AgentEvent& event) {
  return std::holds_alternative<ev::RunStart>(event) || std::holds_alternative<ev::Reasoning>(event) ||
         std::holds_alternative<ev::ToolStart>(event) || std::holds_alternative<ev::Notice>(event) ||
         std::holds_alternative<ev::Image>(event) || std::holds_alternative<ev::OpenWorkspace>(event) ||
         std::holds_alternative<ev::Hook>(event) || std::holds_alternative<ev::Handoff>(event) ||
         std::holds_alternative<ev::Error>(event) || std::holds_alternative<ev::End>(event);
}

TurnTextBoundary::TurnTextBoundary(EventSink out) : state_(std::make_shared<State>()) {
  state_->out = std::move(out);
  // The lambda shares ownership of the state, so copies of the sink work even after the boundary
  // object is gone.
  sink_ = EventSink([state = state_](AgentEvent event) { pass(*state, std::move(event)); });
}

void TurnTextBoundary::pass(State& state, AgentEvent event) {
  if (auto* text = std::get_if<ev::Text>(&event)) {
    // Blank pieces (a lone line feed before the words) do not open the
    // turn's text: the boundary goes before its first words.
    if (!text::is_blank_ascii(text->text) && state.new_turn.exchange(false) && state.after_text &&
        state.trailing_breaks < 2) {
      text->text.insert(0, std::string(2 - state.trailing_breaks, '\n'));
    }
    if (!text->text.empty()) {
      std::size_t breaks = 0;
      for (auto it = text->text.rbegin(); it != text->text.rend() && *it == '\n' && breaks < 2; ++it) ++breaks;
      // A piece of line feeds alone adds to the earlier count: "Done.\n" followed by "\n" gives 2,
      // and nothing is inserted. Other text starts the count afresh.
      state.trailing_breaks = breaks == text->text.size() ? std::min<std::size_t>(2, state.trailing_breaks + breaks)
                                                          : breaks;
      state.after_text = true;
    }
  } else if (starts_own_row(event)) {
    state.after_text = false;
    state.trailing_breaks = 0;
  }
  state.out(std::move(event));
}

}  // namespace vessarin::agent::loop
