// The dispatch-override card above the composer: shown while the visible
// chat holds a prompt for the operator's confirmation of its agent. Top to
// bottom: the header ("Dispatch to", "· best guess" when the ranking had no
// clear winner), a wrapping row of the ranked candidates' chips, the
// drop-down "dispatch_override" over the whole roster (when the roster holds
// more agents than the ranking kept), the chosen agent's "posture: {}" line
// and the "Run" / "Cancel" row. Run starts the held prompt with the chosen
// agent and the parameters it was held with; Cancel hands its text back to
// an empty composer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"

namespace vessarin::agent_panel {
class ComposerToolsHost;
struct ComposerToolsState;
struct ChatChannel;

// A candidate's score in whole percent (halves away from zero, saturating
// at the limits of int; not a number shows 0).
int score_percent(float score);

// "{glyph} {name} · {class} · {n}%" and "{glyph} {name} · {class}".
std::string candidate_chip_caption(const mission_board::RankedCandidate& candidate);
std::string roster_entry_caption(const agent::roster::Agent& agent);

// A candidate's chip: its caption and the width it takes in the current font.
struct CandidateChip {
  std::string caption;
  float width = 0;
};
std::vector<CandidateChip> measure_candidate_chips(const std::vector<mission_board::RankedCandidate>& candidates);

// The card's pieces. The chips and entries overwrite `chosen_agent_id`
// with the id clicked when it differs (true then); the chips wrap within
// `wrap_width` from the cursor's x. The buttons only ever set their flags.
void draw_dispatch_header(bool confident);
bool draw_candidate_chips(const std::vector<mission_board::RankedCandidate>& candidates, std::string& chosen_agent_id,
                          float wrap_width);
// The same with the chips already measured (`chips[i]` is `candidates[i]`'s).
bool draw_candidate_chips(const std::vector<mission_board::RankedCandidate>& candidates,
                          const std::vector<CandidateChip>& chips, std::string& chosen_agent_id, float wrap_width);
bool draw_roster_entries(const std::vector<agent::roster::Agent>& roster, std::string& chosen_agent_id);
void draw_dispatch_buttons(bool& run_requested, bool& cancel_requested);

// The height the card takes at `width` (0 when nothing is held). The chips
// it measures are kept for the card's drawing in the same frame.
float dispatch_card_height(ChatChannel& chat, ComposerToolsState& state, float width);

// Draws the card of the visible chat's held prompt and carries out its
// button; `started` is set when Run started the run.
void draw_dispatch_card(ComposerToolsHost& host, ChatChannel& chat, ui::Context& ctx, const std::filesystem::path& workspace, bool& started);

// Run: the held prompt starts with the chosen roster agent (else the best
// candidate, else none) in the folders, with the model and the mode it was
// held with (`workspace` only for a hold that kept no folder); true when a
// run was started. Cancel: the held text goes back to an empty composer,
// else it is dropped.
bool run_held_dispatch(ComposerToolsHost& host, ChatChannel& chat, const ui::Context& ctx, const std::filesystem::path& workspace);
void cancel_held_dispatch(ChatChannel& chat);

}  // namespace vessarin::agent_panel
