/*
 * Draws one mission as a stack of sections and turns button presses into board actions. The small
 * functions first work out text, totals, indices and available buttons from the mission and the
 * clock; draw_mission_details then lays them out from the header down to the action row. The
 * settings section and the buttons share one local choice, which is handed to the caller's slot at
 * the very end. The buttons come from mission_actions, apart from the drawing, so the mission
 * list's right-click menu can offer the same ones.
 */
#include "board_tab/mission_details.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "board/board_text.hpp"
#include "board_tab/board_look.hpp"
#include "board_tab/board_rows.hpp"
#include "chat_text/text_helpers.hpp"
#include "tool_cards/mission_column.hpp"
#include "ui/icons.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::board_tab {

using board::BoardColumn;
using board::Quest;
namespace action = board::action;

namespace {

constexpr std::size_t kEventsShown = 8;

// The kind is matched exactly, case included, so "Blocked" or an unknown kind falls through to the
// muted colour.
ui::Color32 event_color(std::string_view kind) {
  if (kind == "todos" || kind == "claimed" || kind == "checkpoint") return kCyan;
  if (kind == "blocked") return kRed;
  if (kind == "verified" || kind == "completed") return kGreen;
  if (kind == "released") return kAmber;
  return kMuted;
}

// Runs the body at once, so lambdas may capture the caller's locals by reference. Indent, group
// and style colour are each undone after it, so a body must balance its own pushes.
void framed(ui::Color32 tint, const std::function<void()>& body) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(tint.r / 255.0f, tint.g / 255.0f, tint.b / 255.0f, 0.06f));
  ImGui::BeginGroup();
  ImGui::Indent(6);
  body();
  ImGui::Unindent(6);
  ImGui::EndGroup();
  ImGui::PopStyleColor();
}

void gap() { ImGui::Dummy(ImVec2(0, 8)); }

}  // namespace

// Works by elimination: each test that finds the description adding nothing returns false. Text
// after a first line that repeats the name does not save it: "Fix login\nSteps" under the name
// "fix login" gives no Goal.
bool goal_shown(std::string_view name_raw, std::string_view description_raw) {
  const std::string_view name = text::trim(name_raw);
  const std::string_view description = text::trim(description_raw);
  if (description.empty()) return false;
  if (text::equals_ignore_ascii_case(description, name)) return false;
  const std::string_view first_line = text::trim(description.substr(0, description.find('\n')));
  if (text::equals_ignore_ascii_case(first_line, name)) return false;
  // "Fix the par.." leaves the stem "Fix the par", which begins the first line "Fix the parser",
  // so the goal is hidden. This comparison respects case, unlike the two above. A name of just
  // ".." leaves an empty stem, which would match every line and is therefore excluded.
  if (name.size() >= 2 && name.substr(name.size() - 2) == "..") {
    const std::string_view stem = text::trim_end(name.substr(0, name.size() - 2));
    if (!stem.empty() && stem.size() <= first_line.size() && first_line.substr(0, stem.size()) == stem) return false;
  }
  return true;
}

std::optional<std::string> claim_chip_text(const Quest& mission, const Clock& clock) {
  if (!mission.claim) return std::nullopt;
  return brain::rpg::claim_is_live(*mission.claim, clock) ? "claim active" : "stale \u00b7 resumable";
}

// Not the plain opposite of a live claim: a mission without a claim is not stale either, and gets
// no Resume.
bool has_stale_claim(const Quest& mission, const Clock& clock) {
  return mission.claim && !brain::rpg::claim_is_live(*mission.claim, clock);
}

// level_ups counts awards flagged as levelling, not levels, so one award that goes from level 2 to
// 5 adds 1.
ExperienceTotals experience_totals(const Quest& mission) {
  ExperienceTotals totals;
  for (const auto& award : mission.xp_awards) {
    totals.gained += award.gained;
    if (award.leveled_up) ++totals.level_ups;
  }
  return totals;
}

// Counts back from the end: 10 events give 9 down to 2, and 3 events give 2, 1, 0. With an empty
// log the loop body never runs, so the unsigned n - 1 - i cannot wrap.
std::vector<std::size_t> recent_event_indices(const Quest& mission) {
  std::vector<std::size_t> out;
  const std::size_t n = mission.event_log.size();
  for (std::size_t i = 0; i < std::min(n, kEventsShown); ++i) out.push_back(n - 1 - i);
  return out;
}

// Keeps the order and any duplicates of depends_on. The id serves as the name until the first
// loaded match replaces it, so each dependency gets a line, at the cost of one scan per
// dependency.
std::vector<std::string> blocked_on_lines(const Quest& mission, const std::vector<Quest>& missions) {
  std::vector<std::string> out;
  for (const std::string& id : mission.depends_on) {
    std::string name = id;
    for (const Quest& q : missions) {
      if (q.id == id) {
        name = q.name;
        break;
      }
    }
    out.push_back("\u2022 " + name + " (" + board::short_id(id) + ")");
  }
  return out;
}

// The column is taken as given, not worked out from the mission. In progress with a stale claim
// gives Resume, Advance to Review, Abort; without the stale claim, just the last two.
std::vector<MissionActionEntry> mission_actions(const Quest& mission, BoardColumn column, bool stale_claim) {
  std::vector<MissionActionEntry> out;
  const std::string& id = mission.id;
  if (stale_claim) out.push_back({ui::icon_text(ui::Icon::Play) + "  Resume", action::Resume{id}});
  switch (column) {
    case BoardColumn::Hailing: out.push_back({"Assign best", action::AssignBest{id}}); break;
    case BoardColumn::Assigned:
      out.push_back({"Advance to In progress", action::MoveToColumn{id, BoardColumn::InProgress}});
      break;
    case BoardColumn::InProgress:
      out.push_back({"Advance to Review", action::MoveToColumn{id, BoardColumn::Review}});
      break;
    case BoardColumn::Review:
      out.push_back({ui::icon_text(ui::Icon::Check) + "  Mark Done", action::MoveToColumn{id, BoardColumn::Done}});
      break;
    // No next step here. Blocked still gets Abort below, while done and aborted missions get an
    // empty list unless a stale claim added Resume.
    case BoardColumn::Done:
    case BoardColumn::Blocked:
    case BoardColumn::Aborted: break;
  }
  if (column != BoardColumn::Done && column != BoardColumn::Aborted) out.push_back({"Abort", action::Abort{id}});
  return out;
}

void draw_mission_details(ui::Context& ctx, const Quest& mission, BoardColumn column, const board::BoardTab& board,
                          std::span<const RouteChoice> route_choices, std::optional<board::BoardAction>& slot) {
  // Collects this frame's choice; if several controls set it in one frame, the one handled last
  // wins.
  std::optional<board::BoardAction> chosen;
  // Keeps equal labels such as "Abort" on different missions from sharing a widget ID. A return
  // added before the matching PopID would unbalance the ID stack.
  ImGui::PushID(mission.id.c_str());
  // 1. The header.
  framed(column_color(column), [&] {
    // TextWrapped takes a format string, so mission text goes in through "%s"; a percent sign in a
    // name would otherwise be read as a conversion.
    ImGui::TextWrapped("%s", shown(mission.name).c_str());
    ImGui::Dummy(ImVec2(0, 6));
    const ui::Color32 c = column_color(column);
    const std::string label(column_label(column));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 0.22f));
    ImGui::PushStyleColor(ImGuiCol_Text, c.to_float());
    ImGui::SmallButton(label.c_str());
    ImGui::PopStyleColor(2);
    ImGui::SameLine(0, 6);
    // No assigned agent and an agent id missing from the roster both give end(), so either shows
    // "unassigned".
    const auto agent = mission.assigned_agent ? board.agents.find(*mission.assigned_agent) : board.agents.end();
    if (agent != board.agents.end()) {
      colored_text(kCyan, widgets::glyph_text(tool_cards::agent_class_icon(agent->second.agent.agent_class)) + "  " +
                              shown(agent->second.agent.display_name));
    } else {
      weak_text("unassigned");
    }
    if (auto claim = claim_chip_text(mission, board.clock())) {
      ImGui::SameLine(0, 6);
      colored_text(has_stale_claim(mission, board.clock()) ? kAmber : kGreen, *claim);
    }
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::TextUnformatted(board::short_id(mission.id).c_str());
    widgets::hover_tooltip(ctx, "mission_id_tip", mission.id);
  });
  gap();
  // 2. Settings.
  framed(kCyan, [&] { draw_mission_settings(ctx, mission, board, route_choices, chosen); });
  gap();
  // 3. The board button.
  if (mission.archived) {
    if (button_clicked(ctx, "Restore")) chosen = action::Restore{mission.id};
    widgets::hover_tooltip(ctx, "restore_tip", "Bring this mission back to the active board");
  } else {
    if (button_clicked(ctx, "Show on board")) chosen = action::ShowOnBoard{mission.id};
    widgets::hover_tooltip(ctx, "show_tip", "Center this mission's card on the board (revealing its column if hidden)");
  }
  gap();
  // 4. Experience.
  if (!mission.xp_awards.empty()) {
    section_heading(ctx, ui::icon_text(ui::Icon::Chalkboard) + "  Experience gained");
    framed(kCyan, [&] {
      const ExperienceTotals totals = experience_totals(mission);
      colored_text(kCyan, ui::icon_text(ui::Icon::Chalkboard) + "  +" + std::to_string(totals.gained) + " XP");
      if (totals.level_ups > 0) {
        ImGui::SameLine(0, 8);
        colored_text(kAmber,
                     ui::icon_text(ui::Icon::ArrowURightUp) + "  " + std::to_string(totals.level_ups) + " LEVEL UP");
      }
      colored_text(kCyan, ui::icon_text(ui::Icon::Browsers));
      ImGui::SameLine(0, 4);
      ImGui::Text("recalled %zu - linked %zu", mission.recalled_memories.size(), mission.linked_memories.size());
      ImGui::Dummy(ImVec2(0, 8));
      for (const auto& award : mission.xp_awards) {
        ImGui::TextUnformatted(shown(award.slug).c_str());
        ImGui::SameLine(0, 6);
        colored_text(kGreen, "+" + std::to_string(award.gained) + " XP");
        ImGui::SameLine(0, 6);
        if (award.leveled_up) {
          colored_text(kAmber, ui::icon_text(ui::Icon::ArrowURightUp) + "  Lv " + std::to_string(award.old_level) +
                                   " > " + std::to_string(award.new_level));
        } else {
          ImGui::Text("Lv %u", award.new_level);
        }
        // The bar takes a fraction, so strength is held to 0..1 for drawing. The tooltip uses the
        // stored value times 100: 0.42 reads "mastery 42%".
        const float strength = std::clamp(award.new_strength, 0.0f, 1.0f);
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, kCyan.to_float());
        ImGui::ProgressBar(strength, ImVec2(-1, 6), "");
        ImGui::PopStyleColor();
        char pct[32];
        std::snprintf(pct, sizeof pct, "mastery %.0f%%", static_cast<double>(award.new_strength) * 100.0);
        widgets::hover_tooltip(ctx, "mastery_tip", pct);
        ImGui::Dummy(ImVec2(0, 6));
      }
    });
    gap();
  }
  // 5. Checklist.
  if (!mission.todos.empty()) {
    const auto done = std::count_if(mission.todos.begin(), mission.todos.end(),
                                    [](const auto& t) { return t.status == brain::rpg::TodoStatus::Done; });
    section_heading(ctx, "Checklist \u00b7 " + std::to_string(done) + "/" + std::to_string(mission.todos.size()));
    // Submits only the rows in view, which keeps long checklists cheap. The clipper takes one
    // row's height for all of them, so rows should stay equally high.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(mission.todos.size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const auto& todo = mission.todos[static_cast<std::size_t>(i)];
        switch (todo.status) {
          case brain::rpg::TodoStatus::Pending:
            weak_text("\u25cb");
            ImGui::SameLine(0, 6);
            ImGui::TextUnformatted(shown(todo.text).c_str());
            break;
          case brain::rpg::TodoStatus::InProgress:
            colored_text(kAmber, "\u25d0");
            ImGui::SameLine(0, 6);
            ImGui::TextUnformatted(shown(todo.text).c_str());
            break;
          case brain::rpg::TodoStatus::Done:
            colored_text(kGreen, "\u2713");
            ImGui::SameLine(0, 6);
            weak_text(shown(todo.text));
            {
              // Reads the rectangle of the last item, the text just drawn, so the strike-through
              // leaves out the tick. With y from 100 to 116 the line lies at 108. Nothing may be
              // drawn in between.
              const ImVec2 a = ImGui::GetItemRectMin();
              const ImVec2 b = ImGui::GetItemRectMax();
              const float y = (a.y + b.y) / 2;
              ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, y), ImVec2(b.x, y),
                                                  ImGui::GetColorU32(ImGuiCol_TextDisabled));
            }
            break;
        }
      }
    }
    gap();
  }
  // 6. Goal.
  if (goal_shown(mission.name, mission.description)) {
    section_heading(ctx, "Goal");
    ImGui::TextWrapped("%s", shown(mission.description).c_str());
    gap();
  }
  // 7. Next action.
  section_heading(ctx, "Next action");
  // Text of whitespace alone counts as no action; the heading above stays either way.
  if (mission.next_action && !text::trim(*mission.next_action).empty()) {
    framed(kCyan, [&] {
      ImGui::PushStyleColor(ImGuiCol_Text, kCyan.to_float());
      ImGui::TextWrapped("%s", shown(*mission.next_action).c_str());
      ImGui::PopStyleColor();
    });
  } else {
    weak_text("none recorded");
  }
  gap();
  // 8-9. Acceptance and verification.
  if (!mission.acceptance_criteria.empty()) {
    section_heading(ctx, "Acceptance");
    for (const std::string& c : mission.acceptance_criteria) ImGui::TextWrapped("\u2022 %s", shown(c).c_str());
    gap();
  }
  if (!mission.verification_plan.empty()) {
    section_heading(ctx, "Verification");
    for (const auto& step : mission.verification_plan) {
      ImGui::TextWrapped("\u2022 %s: %s", shown(step.kind).c_str(), shown(step.value).c_str());
    }
    gap();
  }
  // 10. Blocked on.
  if (!mission.depends_on.empty()) {
    section_heading(ctx, "Blocked on");
    for (const std::string& line : blocked_on_lines(mission, board.missions)) ImGui::TextUnformatted(shown(line).c_str());
    gap();
  }
  // 11. Child missions.
  bool child_heading = false;
  // Scans the loaded missions for those naming this one as parent. The heading waits for the first
  // match, so without children neither heading nor gap appears.
  for (const Quest& q : board.missions) {
    if (q.parent_mission != mission.id) continue;
    if (!child_heading) section_heading(ctx, "Child missions");
    child_heading = true;
    ImGui::TextUnformatted(("\u2022 " + board::truncate_with_dots(shown(q.name), 40)).c_str());
  }
  if (child_heading) gap();
  // 12. Linked memories.
  if (!mission.linked_memories.empty()) {
    section_heading(ctx, "Linked memories");
    for (const std::string& id : mission.linked_memories) ImGui::TextUnformatted(id.c_str());
    gap();
  }
  // 13. Recent events.
  if (!mission.event_log.empty()) {
    section_heading(ctx, "Recent events");
    for (const std::size_t i : recent_event_indices(mission)) {
      const auto& event = mission.event_log[i];
      colored_text(event_color(event.kind), shown(event.kind));
      ImGui::SameLine(0, 6);
      ImGui::TextUnformatted(board::truncate_with_dots(shown(event.summary), 60).c_str());
    }
    gap();
  }
  // 14. The action row.
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 4));
  bool first = true;
  for (const MissionActionEntry& entry : mission_actions(mission, column, has_stale_claim(mission, board.clock()))) {
    if (!first) {
      // Predicts this button's right edge: the previous button's end, a gap of 6, the label and 12
      // for padding. From 200 with a label 80 wide that is 298, which stays on the line for a
      // content edge of 300 and wraps for 290. The last item must still be the previous button
      // here.
      const float next = ImGui::GetItemRectMax().x + 6 + ImGui::CalcTextSize(entry.label.c_str()).x + 12;
      if (next < ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine(0, 6);
    }
    first = false;
    if (button_clicked(ctx, entry.label)) chosen = entry.action;
  }
  ImGui::PopID();
  // Written only when something was chosen, so an idle card leaves an action already in the slot
  // untouched.
  if (chosen) slot = std::move(chosen);
}

}  // namespace vessarin::board_tab
