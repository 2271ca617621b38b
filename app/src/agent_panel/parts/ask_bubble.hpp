// The ask bubble: a question the chat's run waits on (an AskUser call, or an
// approval question of a command, an edit or a setting), drawn in a bubble
// that floats over the panel, and the hand-over of the operator's answer to
// the waiting run through the chat's approval slot. The run polls that slot;
// the bubble only ever writes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::codec {
struct CodecPanelSide;
}

namespace vessarin::agent_panel {

class AgentPanel;

inline constexpr std::string_view kDismissedAnswer = "(the operator dismissed the question without answering)";

// The option's caption: its text, with "  (recommended)" for the
// recommended one (an index outside the options marks none).
std::string ask_option_caption(const PendingQuestion& q, std::size_t i);

// What "Send answer" sends: the ticked options in order, then the typed
// answer trimmed when it is not blank. Empty: the button is disabled.
std::vector<std::string> ask_answer_list(const PendingQuestion& q);

// The content of the bubble: the question in a scroll area at most
// `max_scroll_height` high, one choice row per option (a single-choice click
// answers at once), the free-text field, "Send answer" and "Dismiss". Fills
// `answer` or sets `dismissed`; never closes anything itself.
void draw_ask_user_content(ui::Context& ctx, float width, PendingQuestion& q, float max_scroll_height,
                           ui::Color32 accent, std::optional<std::string>& answer, bool& dismissed);

// One choice row: the indicator (check box or radio), the caption, the
// selection fill and bar; true when clicked.
bool draw_choice_row(ui::Context& ctx, std::string_view caption, bool selected, ui::Color32 accent, bool multi);

// Whether `answer` approves the run's own first-edit card: the question is
// the edit gate's first-edit card (its id, text and three options) and the
// answer is exactly one of its two approving options. A question a model
// wrote itself never counts, whatever its options say.
bool approves_first_edit(const PendingQuestion& q, std::string_view answer);

// Hands the bubble's outcome to the waiting run: the answer (or the
// dismissal text) into the approval slot, the "Asked: …" note into the
// transcript, `edits_approved` for the first-edit card, and the question
// cleared. A question without text is only cleared. Nothing happens while no
// question is pending or neither outcome is set.
void apply_ask_outcome(ChatChannel& chat, const std::optional<std::string>& answer, bool dismissed);

// The bubble, hanging from the codec's agent portrait (a 96-point square
// whose right edge is 16 points inside the panel's right edge while there is
// none) in the panel's rectangle; animates open when a question arrives and
// disappears when it is cleared.
void draw_ask_bubble(ui::Context& ctx, ChatChannel& chat, float& bubble_t, std::shared_ptr<codec::CodecPanelSide>& codec_side, const ui::Rect& panel_rect, bool suppress_fx);

// The bubble's final width for a panel of available width `w`.
float ask_bubble_width(float w);

}  // namespace vessarin::agent_panel
