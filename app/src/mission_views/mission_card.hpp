// The mission card a chat shows above its transcript while it works on a
// mission: a collapsible frame with the mission's badge, status, plan
// progress, route and gates in its header; in its body the current step and
// a window of five plan steps with the gates (each with a remove button), or,
// once the mission is done, the completion summary. The card only reads its
// view; a click raises one of its requests, which the host carries out after
// drawing (showing the mission on the board, cancelling its automatic fold,
// removing a gate). The expanded flag is kept in the toolkit's memory under
// "mission_card" salted with the mission id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brain/rpg/quest_records.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

struct MissionXpAward {
  std::uint32_t xp = 0;
  bool level_up = false;
};
struct MissionOutcome {
  std::string text;
  std::vector<std::string> details;
};
struct MissionCompletion {
  std::string summary;
  std::vector<MissionXpAward> xp_awards;
  std::vector<MissionOutcome> outcomes;
  std::optional<std::string> completed_at;  // ISO 8601
  std::size_t recalled = 0;
  std::size_t linked = 0;
};

struct MissionCardView {
  std::string mission_id;
  std::string title;
  std::string status;  // as the run reports it ("done" any case: done)
  std::vector<brain::rpg::TodoItem> todos;
  std::size_t todos_done = 0;
  std::vector<std::string> gates;  // verification commands
  std::optional<std::string> route_label;
  std::optional<MissionCompletion> completion;
  // A gate removal is under way: the remove buttons are disabled.
  bool gate_removal_pending = false;
};

// What a frame's clicks asked for; the host reads and clears them.
struct MissionCardRequests {
  bool show_on_board = false;
  bool toggled = false;
  std::optional<std::string> remove_gate;
};

inline constexpr std::size_t kStepWindow = 5;
inline constexpr std::size_t kGateChars = 56;
inline constexpr std::size_t kOutcomeChars = 92;
inline constexpr std::size_t kRouteChars = 18;
inline constexpr std::size_t kLeftRows = 5;

bool mission_card_done(std::string_view status);
// The first in-progress item, else the first not done; none when every item
// is done or there are none.
std::optional<std::size_t> current_step(const std::vector<brain::rpg::TodoItem>& todos);
// The plan rows shown: [begin, end) of the list.
std::pair<std::size_t, std::size_t> step_window(std::size_t n, std::optional<std::size_t> current);
// "{} gate{}".
std::string gate_count_text(std::size_t n);
// "$ {}" with the trimmed command, cut to 56 characters with an ellipsis.
std::string gate_label(std::string_view command);
// The outcome line's label and tooltip: the first outcome with text, else the
// summary; none when both are empty.
std::optional<std::pair<std::string, std::string>> outcome_line(const MissionCompletion& completion);

// Whether the card of `mission_id` is expanded (true when nothing is kept),
// and setting it (the host's automatic expand and fold).
bool mission_card_expanded(ui::Context& ctx, std::string_view mission_id);
void set_mission_card_expanded(ui::Context& ctx, std::string_view mission_id, bool expanded);

struct MissionCardColors {
  ui::Color32 accent;
  ui::Color32 badge_text;
  // The open card's outline, at 45 %; the accent's when none is given.
  std::optional<ui::Color32> frame_stroke = std::nullopt;
};
// What the card drew, for checks: the plan rows (list indices, the current
// step excluded), the more-line count, whether the body showed.
struct MissionCardDrawn {
  bool expanded = false;
  std::vector<std::size_t> step_rows;
  std::optional<std::size_t> more;
  std::optional<std::size_t> now_step;
  std::size_t gate_rows = 0;
  float height = 0;  // the frame's
};
// The card at the cursor, its frame included, `width` wide (the space left
// on the line when 0).
MissionCardDrawn draw_mission_card(ui::Context& ctx, const MissionCardView& view, const MissionCardColors& colors,
                                   MissionCardRequests& requests, float width = 0);

// The resume row's buttons around the mission's title: "{}  Resume" in
// `text` on `fill` (corner radius 6), the title cut to 26 characters with
// the whole title as its tooltip, and "Show on board" at the row's right
// end (`right`, a screen x); each button sets its flag when clicked.
inline constexpr std::size_t kResumeRowTitleChars = 26;
void draw_mission_resume_buttons(ui::Context& ctx, ui::Color32 text, ui::Color32 fill, std::string_view title,
                                 float right, bool& resume, bool& show_on_board);

}  // namespace vessarin::agent_panel
