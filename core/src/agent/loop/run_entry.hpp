// The run entry: opens the run's log, writes "run-start", assembles the first
// conversation and the run context, and drives the turn loop to its end on the
// calling thread (a run is one thread of its own).
//
// What the area holds (core/ARCHITECTURE.md points here):
// The turn loop (`agent::loop`), which knows only the shared model and the providers: this run entry, the turn loop
// with its request and stream phases (`turn_loop.hpp`, `response_checks.hpp`), the closeout decisions and their
// texts (`closeout_texts.hpp`), `finish_run` (`finish_run.hpp`), the memories a run keeps in force
// (`active_memories.hpp`), `turn_text.hpp`, which keeps two turns' replies apart in the run's Text events (a new
// paragraph), and the seams everything else is reached through (`run_seams.hpp`), filled by the engine's wiring. A
// run whose required seams are missing ends at once with "the run cannot start: its … is not wired".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/loop/turn_loop.hpp"

namespace vessarin::agent::loop {

// The turn loop's input and the parts of the first conversation. The caller
// fills the loop's adapter, sink, prompt, run context (a context whose
// first-edit flag is null gets the one its review flags call for), turn
// limit, lead (may delegate), seams and timing, and the images' URLs; the run
// entry fills in the run label, the log, the conversation and the images'
// message.
struct AgentRunArgs : TurnLoopInput {
  std::string system_prompt;
  Conversation history;  // the chat session's stored conversation
  // The attached workspace files, already rendered as one text (empty: none).
  std::string attached_files_text;
};

// The first request's conversation: the system prompt (when not empty), the
// history without its System messages, the attached files as one System
// message, then the prompt as a User message.
Conversation first_conversation(const std::string& system_prompt, const Conversation& history,
                                const std::string& attached_files_text, const std::string& prompt);

// Runs the whole run; the outcome is also delivered as History and End.
RunOutcome start_agent_run(AgentRunArgs args);

}  // namespace vessarin::agent::loop
