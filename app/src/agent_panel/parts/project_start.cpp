/*
 * Draws the project start card and turns finished start jobs into pending kickoffs for their
 * chats. draw_project_start waits until both the marker's read and the folder test have answered,
 * then picks the texts, paints the frame and leaves the row inside it to draw_project_start_card.
 * It only reports a click; starting the project is up to the caller. project_start_card_room makes
 * the same two checks, so the reserved room and the drawn card appear together.
 * drain_project_starts runs apart from the drawing and finds each result's chat by its channel id.
 */
#include "agent_panel/parts/project_start.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "agent_panel/parts/panel_parts.hpp"
#include "chat_parts/chat_channel.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_parts/run_services.hpp"
#include "ui/icons.hpp"
#include "util/blocking_pool.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"
#include "widgets/row_widgets.hpp"
#include "workspace/local_state.hpp"
#include "workspace/project_start.hpp"

namespace vessarin::agent_panel {

namespace {

constexpr ProjectStartTexts kStartTexts{
    "Start this project", "tell the agent what you're building", "Start",
    "Set up a starter brain for a new folder \u2014 intent and AGENTS.md, not a fake architecture.",
    "Start this project"};
constexpr ProjectStartTexts kInitializeTexts{
    "Initialize this project", "so agents know how to build and launch", "Initialize",
    "Seed setup and architecture memories. Not a whole-repo dump.", "Initialize project memory"};

constexpr float kMarginX = 8;
constexpr float kMarginY = 5;
constexpr float kSpacing = 6;
constexpr float kGap = 4;  // below the card

// Both the reserved room and the drawn card take their row height from here, which keeps the two
// in step.
float card_row_height() { return std::max(ImGui::GetFrameHeight(), ImGui::GetTextLineHeight()); }

std::optional<bool> new_folder_of(PanelProjects& projects, ui::Context& ctx, const std::filesystem::path& root) {
  return projects.folder_newness.is_new_folder(root, ctx.time());
}

}  // namespace

const ProjectStartTexts& project_start_texts(bool new_folder) { return new_folder ? kStartTexts : kInitializeTexts; }

StartPulse start_project_pulse(bool idle, bool pulse_off, bool reduced_effects, double t) {
  StartPulse out;
  // The defaults of StartPulse are the resting look. A time that is not finite also ends here,
  // since its sine would be NaN and reach the colours.
  if (!idle || pulse_off || reduced_effects || !std::isfinite(t)) return out;
  // f swings between 0 and 1 about every 4.5 s (2 pi / 1.4), so the stroke runs from 0.35 to 0.85
  // and the fill from 0.12 to 0.28. At t = 0, f is 0.5, the stroke 0.6 and the fill 0.2.
  const float f = static_cast<float>(0.5 + 0.5 * std::sin(1.4 * t));
  out.stroke = 0.35f + 0.5f * f;
  out.fill = 0.12f + 0.16f * f;
  out.animating = true;
  return out;
}

bool project_start_card_shown(PanelProjects& projects, const std::optional<std::filesystem::path>& workspace) {
  if (!workspace) return false;
  // Not shown until the marker's read answers.
  const std::optional<bool> initialised = projects.initialised.is_initialized(*workspace);
  // Two questions in one: an empty optional means no answer yet, and a present true means already
  // initialised. Only a present false shows the card.
  return initialised && !*initialised;
}

float project_start_card_room(PanelProjects& projects, const std::optional<std::filesystem::path>& workspace,
                              double now) {
  if (!project_start_card_shown(projects, workspace)) return 0;
  // No room until the folder's first answer: the card is not drawn before it.
  if (!projects.folder_newness.is_new_folder(*workspace, now)) return 0;
  // Must add up to what draw_project_start lays out: the row, the frame's two margins, the gap,
  // and the item spacing ImGui adds after the closing Dummy. With a row of 20 and a spacing of 4
  // that is 20 + 10 + 4 + 4 = 38.
  return card_row_height() + 2 * kMarginY + kGap + ImGui::GetStyle().ItemSpacing.y;
}

bool draw_project_start_card(ui::Context& ctx, ui::Color32 accent, const ProjectStartTexts& texts, bool running,
                             float pulse) {
  const ui::Visuals& v = ctx.visuals();
  const float row_h = card_row_height();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float avail = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const std::string glyph = ui::icon_text(ui::Icon::TreeStructure);
  const std::string label = glyph + "  " + std::string(texts.action);
  const ImVec2 label_size = ImGui::CalcTextSize(label.c_str());
  // Measured before anything is drawn, because the texts on the left are clipped against the
  // button's left edge.
  const float button_w = label_size.x + 2 * ImGui::GetStyle().FramePadding.x;
  const float text_y = at.y + (row_h - ImGui::GetTextLineHeight()) / 2;
  // The texts left of the button, clipped so a narrow panel keeps the button.
  const float text_right = std::max(at.x, at.x + avail - button_w - kSpacing);
  // With 300 available and a button of 90, the texts end 204 from the left edge. With only 80
  // available the limit falls back to at.x, so the clip is empty rather than inverted and no text
  // shows.
  ImGui::PushClipRect(ImVec2(at.x, at.y), ImVec2(text_right, at.y + row_h), true);
  float x = at.x;
  ImGui::SetCursorScreenPos(ImVec2(x, text_y));
  ImGui::PushStyleColor(ImGuiCol_Text, accent.packed());
  ImGui::TextUnformatted(glyph.c_str());
  ImGui::PopStyleColor();
  // Each text starts 6 after the right edge of the one before. The cursor is set by hand because
  // ImGui would otherwise move to a new line after each item.
  x = ImGui::GetItemRectMax().x + kSpacing;
  ImGui::SetCursorScreenPos(ImVec2(x, text_y));
  ImGui::PushStyleColor(ImGuiCol_Text, widgets::strong_text_color(v).packed());
  // Begin and end are both passed because a string_view does not promise a terminating null.
  ImGui::TextUnformatted(texts.title.data(), texts.title.data() + texts.title.size());
  ImGui::PopStyleColor();
  x = ImGui::GetItemRectMax().x + kSpacing;
  const float small = widgets::small_text_size();
  ImGui::SetCursorScreenPos(ImVec2(x, at.y + (row_h - small) / 2));
  ImGui::PushFont(ui::proportional_font(small));
  ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
  ImGui::TextUnformatted(texts.subtitle.data(), texts.subtitle.data() + texts.subtitle.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::PopClipRect();
  // The button, right-aligned: its fill breathes with the pulse.
  const float k = 0.72f + 0.28f * std::clamp(pulse, 0.0f, 1.0f);
  // k runs from 0.72 to 1, so the fill moves between about 0.40 and 0.55 of the accent and stays
  // below the hovered 0.7 and the pressed 0.8.
  const ui::Color32 fill = ui::scale_color(accent, 0.55f * k);
  ImGui::SetCursorScreenPos(ImVec2(at.x + avail - button_w, at.y + (row_h - ImGui::GetFrameHeight()) / 2));
  ImGui::PushStyleColor(ImGuiCol_Button, fill.packed());
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::scale_color(accent, 0.7f).packed());
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui::scale_color(accent, 0.8f).packed());
  ImGui::PushStyleColor(ImGuiCol_Border, ui::scale_color(accent, std::clamp(pulse, 0.0f, 1.0f)).packed());
  ImGui::PushStyleColor(ImGuiCol_Text, v.text_color().packed());
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
  if (running) ImGui::BeginDisabled();
  // ImGui does not draw what follows the ##, but counts it in the button's id. The width was
  // measured without that suffix.
  const bool clicked = ImGui::Button((label + "##project_start_button").c_str(), ImVec2(button_w, 0));
  if (running) ImGui::EndDisabled();
  // A disabled item normally reports no hover; the flag keeps the tooltip available during a run.
  widgets::tooltip_while(ctx, "project_start_button", ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled),
                         texts.tooltip);
  // The counts must match the pushes above, two style variables and five colours, or the style
  // would leak into whatever is drawn next.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(5);
  // Back to the row's start, so that one Dummy covers the whole row and the layout sees a single
  // item, wherever the texts and the button were placed by hand.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(avail, row_h));
  return clicked && !running;
}

ProjectStartCard draw_project_start(PanelProjects& projects, const ChatChannel& chat, bool reduced_effects,
                                    ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                                    ui::Color32 accent, bool pulse_off, float width) {
  if (!project_start_card_shown(projects, workspace)) return {};
  const bool running = chat.run.running;
  // The card waits for the folder's first answer (listed on the pool in the window).
  const std::optional<bool> new_folder = new_folder_of(projects, ctx, *workspace);
  if (!new_folder) return {};
  const ProjectStartTexts& texts = project_start_texts(*new_folder);
  const StartPulse pulse = start_project_pulse(!running, pulse_off, reduced_effects, ctx.time());
  // Only a breathing card asks for further frames; a resting one causes no repaints.
  if (pulse.animating) ctx.request_repaint_after(std::chrono::milliseconds(250), "project start pulse");
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = std::max(1.0f, width);
  const float row_h = card_row_height();
  const ui::Rect frame{at.x, at.y, at.x + w, at.y + row_h + 2 * kMarginY};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ui::Painter p(dl);
  // Painted into the parent window's draw list. The child window below has no background of its
  // own, so this frame shows behind the row.
  p.rect_filled(frame, ui::CornerRadii::same(9), ui::scale_color(accent, pulse.fill));
  p.rect_stroke(frame, ui::CornerRadii::same(9), ui::Stroke{1.2f, ui::scale_color(accent, pulse.stroke)});
  ImGui::SetCursorScreenPos(ImVec2(at.x + kMarginX, at.y + kMarginY));
  ImGui::PushID("project_start_card");
  ImGui::BeginGroup();
  ImGui::PushItemWidth(std::max(1.0f, w - 2 * kMarginX));
  // The content lays itself out to the frame's inner width.
  ImGui::BeginChild("project_start_row", ImVec2(std::max(1.0f, w - 2 * kMarginX), row_h), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
  // Undoes the stroke formula of start_project_pulse to get f back: a stroke of 0.6 gives (0.6 -
  // 0.35) / 0.5 = 0.5. At rest the button is drawn at full strength instead.
  const float pulse_value = pulse.animating ? (pulse.stroke - 0.35f) / 0.5f : 1.0f;
  const bool clicked = draw_project_start_card(ctx, accent, texts, running, pulse_value);
  ImGui::EndChild();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImGui::PopID();
  ImGui::SetCursorScreenPos(ImVec2(at.x, frame.y1 + kGap));
  // An item without height that still registers the card's width and the moved cursor with ImGui's
  // layout.
  ImGui::Dummy(ImVec2(w, 0));
  return ProjectStartCard{true, clicked};
}

bool drain_project_starts(PanelServices& services, std::vector<ProjectSession>& sessions) {
  bool took = false;
  while (std::optional<ProjectStartResult> r = services.jobs.project_start->try_recv()) {
    // Set before the chat is looked up, so a result that is dropped still counts as taken.
    took = true;
    // A chat closed meanwhile, or its project, drops it.
    ChatChannel* chat = nullptr;
    for (ProjectSession& project : sessions) {
      // The session of a project shown before its first pass has no folder yet.
      if (!project.folder.empty() && !workspace::paths_equal(project.folder, r->workspace)) continue;
      // The folder only narrows the search; the channel id decides the match.
      project.for_each([&](ChatChannel& c) {
        if (c.channel_id == r->channel_id) chat = &c;
      });
    }
    if (!chat) continue;
    // Label and prompt both follow the answer the job brought back, not the variant the card last
    // showed, so the two always belong together.
    const ProjectStartTexts& texts = project_start_texts(r->new_folder);
    const std::string_view prompt =
        r->new_folder ? workspace::start_project_prompt() : workspace::initialize_project_prompt();
    // Both views are copied into strings owned by the chat. The assignment replaces a kickoff that
    // was still pending.
    chat->prompts.pending_kickoff = PendingKickoff{std::string(texts.run_label), std::string(prompt)};
  }
  return took;
}

}  // namespace vessarin::agent_panel
