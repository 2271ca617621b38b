/*
 * Turns the operator's review marks and the working-tree snapshot into messages for the agent, and
 * draws the buttons and finding rows around them. A click leads to one of the request functions,
 * which copies the marks into the prompt builders' maps, has the text built and stores it in
 * SourceControl as the pending hand-off. When there is nothing to send, that hand-off is cleared
 * instead, so an older one does not linger. Findings take the other direction: they are read from
 * the state, and a click on one selects its change.
 */
#include "source_control/handoff.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "source_control/header.hpp"
#include "source_control/sidebar.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "widgets/menu_fit.hpp"

namespace vessarin::source_control {

namespace {

// OpenPopup and BeginPopup must use this same id at the same level of ImGui's id stack, or the
// menu never appears.
constexpr const char* kAskAiPopup = "scm_ask_ai_menu";

// Items of the row go on the line while they fit, else on the next one.
void handoff_same_line(bool first, float width) {
  if (first) return;
  ImGui::SameLine();
  // After SameLine the available width is what the line has left. With 60 points left, a button 75
  // wide makes NewLine undo the SameLine and starts the next line.
  if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
}

// Predicts the width before the button is drawn: a text of 40 with a padding of 4 gives 48. The
// whole label is measured, so a "##" suffix would count although ImGui does not show it.
float button_width(std::string_view label) {
  return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + ImGui::GetStyle().FramePadding.x * 2;
}

// Clears `first`, so whichever item comes next in the row knows that it has a neighbour to line up
// with.
bool handoff_button(bool& first, const std::string& label, std::string_view hover) {
  handoff_same_line(first, button_width(label));
  first = false;
  const bool clicked = ImGui::Button(label.c_str());
  if (ImGui::IsItemHovered()) ui::tooltip(hover);
  return clicked;
}

// Translates the state's decision into the prompt builders' own enum. There is no default case, so
// a compiler that checks switches can point out a decision added later; None leaves the switch and
// reaches the last return.
scm_handoff::MarkDecision mark_decision(ReviewDecision decision) {
  switch (decision) {
    case ReviewDecision::Approved: return scm_handoff::MarkDecision::Approved;
    case ReviewDecision::Rejected: return scm_handoff::MarkDecision::Rejected;
    case ReviewDecision::None: break;
  }
  return scm_handoff::MarkDecision::None;
}

// A request is built only over a tree with something to review.
bool handoff_has_changes(const git::GitStatusSnapshot& snapshot) {
  // One non-empty list is enough, so a tree with nothing but untracked files or conflicts still
  // counts as changed.
  return !snapshot.staged.empty() || !snapshot.unstaged.empty() || !snapshot.untracked.empty() ||
         !snapshot.conflicted.empty();
}

}  // namespace

scm_handoff::MarkMap handoff_marks(const ReviewMarks& marks) {
  scm_handoff::MarkMap out;
  out.reserve(marks.size());
  // Each mark is copied under its own key, also one whose decision is None; nothing is filtered
  // here.
  for (const auto& [key, mark] : marks) out.emplace(key, scm_handoff::MarkNote{mark_decision(mark.decision), mark.note});
  return out;
}

scm_handoff::HandoffInput handoff_input(const SourceControl& scm, const git::GitStatusSnapshot& snapshot,
                                        const scm_handoff::MarkMap& files, const scm_handoff::MarkMap& hunks) {
  // The two maps go in by address, so they must outlive the returned input. That is why the
  // callers hold them in named locals rather than passing temporaries.
  return scm_handoff::HandoffInput{snapshot, &files, &hunks, scm.linked_mission_ids(), scm.root()};
}

std::size_t handoff_note_count(const SourceControl& scm) {
  // File and hunk marks are added up: 2 notes on files and 3 on hunks give 5.
  return count_review_marks(scm.file_marks()) + count_review_marks(scm.hunk_marks());
}

// Only appends an "s", so it suits nouns with a regular plural: "1 note", but "0 notes" and "2
// notes".
std::string counted(std::size_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

void send_review_notes(SourceControl& scm, const git::GitStatusSnapshot& snapshot) {
  const scm_handoff::MarkMap files = handoff_marks(scm.file_marks());
  const scm_handoff::MarkMap hunks = handoff_marks(scm.hunk_marks());
  std::optional<std::string> message =
      scm_handoff::build_review_feedback_message(handoff_input(scm, snapshot, files, hunks));
  // Here the builder decides whether there is anything to say. No message means no hand-off, and
  // one stored earlier is dropped too.
  if (!message) {
    scm.set_agent_handoff(std::nullopt);
    return;
  }
  scm.set_agent_handoff(
      scm_handoff::AgentHandoff{std::string(scm_handoff::kReviewFeedbackLabel), std::move(*message)});
}

void request_ai_review(SourceControl& scm, const git::GitStatusSnapshot& snapshot,
                       scm_handoff::LinkedContextSource& context) {
  // Tested before any prompt is built. Over an unchanged tree the click removes a waiting hand-off
  // instead of leaving the old one to be delivered.
  if (!handoff_has_changes(snapshot)) {
    scm.set_agent_handoff(std::nullopt);
    return;
  }
  // The marks travel with the request as well, so the builder sees the decisions and notes made so
  // far.
  const scm_handoff::MarkMap files = handoff_marks(scm.file_marks());
  const scm_handoff::MarkMap hunks = handoff_marks(scm.hunk_marks());
  scm.set_agent_handoff(scm_handoff::AgentHandoff{
      std::string(scm_handoff::kReviewWithAiLabel),
      scm_handoff::build_code_review_request(handoff_input(scm, snapshot, files, hunks), context)});
}

// Follows the same steps as request_ai_review, with another label and builder; a change to the
// guard or to the marks passed on belongs in both.
void request_pr_notes(SourceControl& scm, const git::GitStatusSnapshot& snapshot,
                      scm_handoff::LinkedContextSource& context) {
  if (!handoff_has_changes(snapshot)) {
    scm.set_agent_handoff(std::nullopt);
    return;
  }
  const scm_handoff::MarkMap files = handoff_marks(scm.file_marks());
  const scm_handoff::MarkMap hunks = handoff_marks(scm.hunk_marks());
  scm.set_agent_handoff(scm_handoff::AgentHandoff{
      std::string(scm_handoff::kPreparePrLabel),
      scm_handoff::build_pr_prep_request(handoff_input(scm, snapshot, files, hunks), context)});
}

void clear_review_notes(SourceControl& scm) {
  scm.file_marks().clear();
  scm.hunk_marks().clear();
  // The hunk popup is closed along with the marks, so that it does not stay open over a note that
  // has just been erased.
  scm.open_hunk_popup().reset();
}

void draw_handoff_row(ui::Context& ctx, bool has_changes, SourceControl& scm, const git::GitStatusSnapshot& snapshot,
                      std::size_t note_count, scm_handoff::LinkedContextSource& context) {
  // Shared by both halves of the row: without changes no button is drawn, and the note count then
  // starts the line itself.
  bool first = true;
  if (has_changes) {
    if (handoff_button(first, ui::icon_text(ui::Icon::GitDiff) + "  Review",
                       "Open the working-tree diffs in the center pane")) {
      // Review stores no hand-off; it only drops the selected change.
      scm.clear_selection();
    }
    if (handoff_button(first, ui::icon_text(ui::Icon::Sparkle) + "  Ask AI",
                       "Review the diff or draft PR notes with the focused agent")) {
      ImGui::OpenPopup(kAskAiPopup);
    }
    // Runs on every frame with changes, not just on the click, because OpenPopup merely marks the
    // popup as open. EndPopup belongs inside the branch, as ImGui wants it only when BeginPopup
    // gave true.
    if (ImGui::BeginPopup(kAskAiPopup)) {
      draw_ask_ai_menu(ctx, scm, snapshot, context);
      ImGui::EndPopup();
    }
  }
  if (note_count == 0) return;
  const std::string notes = counted(note_count, "note");
  // Plain text has no frame, so its bare width is used here instead of button_width.
  handoff_same_line(first, ImGui::CalcTextSize(notes.c_str()).x);
  first = false;
  // Moves the text down by the frame padding, which puts it on one baseline with the buttons
  // beside it.
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
  ImGui::TextUnformatted(notes.c_str());
  ImGui::PopStyleColor();
  if (handoff_button(first, "Send notes", "Send your approve/reject marks to the focused agent")) {
    send_review_notes(scm, snapshot);
  }
  if (handoff_button(first, "Clear", "Remove all approve/reject marks and comments")) clear_review_notes(scm);
}

void draw_ask_ai_menu(ui::Context& ctx, SourceControl& scm, const git::GitStatusSnapshot& snapshot,
                      scm_handoff::LinkedContextSource& context) {
  const std::array<std::string, 2> labels{ui::icon_text(ui::Icon::Bug) + "  Review with AI",
                                          ui::icon_text(ui::Icon::FileText) + "  Draft PR notes"};
  // Both labels are measured together, so the two buttons share one width.
  const float width = widgets::set_width_to_fit(ctx, labels);
  if (ImGui::Button(labels[0].c_str(), ImVec2(width, 0))) {
    request_ai_review(scm, snapshot, context);
    // A plain button does not close the popup around it the way a menu item does.
    ImGui::CloseCurrentPopup();
  }
  if (ImGui::IsItemHovered()) ui::tooltip("Read-only pass over the working-tree diff; returns structured findings.");
  if (ImGui::Button(labels[1].c_str(), ImVec2(width, 0))) {
    request_pr_notes(scm, snapshot, context);
    ImGui::CloseCurrentPopup();
  }
  if (ImGui::IsItemHovered()) ui::tooltip("Draft a PR summary, verification, and risks. Does not create a PR.");
}

void draw_findings_header(ui::Context& ctx, SourceControl& scm) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Findings");
  ImGui::SameLine();
  const std::string items = counted(scm.review_findings().size(), "item");
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
  ImGui::TextUnformatted(items.c_str());
  ImGui::PopStyleColor();
  const float clear_width = ImGui::CalcTextSize("Clear").x + ImGui::GetStyle().FramePadding.x * 2;
  // Aligns the button to the right edge: with the content ending at 300 and a button 50 wide it
  // starts at 250. If the count already reaches 260, the cursor position wins and the two do not
  // overlap.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - clear_width));
  // The suffix is not shown but keeps this id apart from the "Clear" button of the hand-off row.
  if (ImGui::SmallButton("Clear##scm_findings")) scm.clear_review_findings();
  if (ImGui::IsItemHovered()) ui::tooltip("Dismiss AI review findings");
}

ui::Color32 finding_severity_color(const ui::Visuals& visuals, std::string_view severity) {
  if (severity == "medium") return kSeverityMedium;
  if (severity == "high") return kSeverityHigh;
  return visuals.weak_text_color();
}

namespace {

void draw_one_finding(ui::Context& ctx, SourceControl& scm, const git::GitStatusSnapshot& snapshot,
                      const scm_handoff::Finding& finding, std::size_t index) {
  const ui::Visuals& v = ctx.visuals();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  // All rows use the same button name, so the index is what tells their ids apart.
  ImGui::PushID(static_cast<int>(index));
  // This button is the row's only layout item. Everything after it is painted over it through the
  // draw list, so it neither moves the cursor nor takes the click.
  const bool clicked = ImGui::InvisibleButton("scm_finding", ImVec2(width, kFindingRowHeight));
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + width, at.y + kFindingRowHeight);
  if (hovered) {
    ui::set_cursor(ui::Cursor::PointingHand);
    list->AddRectFilled(at, end, ui::scale_color(v.hovered.weak_bg_fill, 0.24f).packed(), 4.0f);
  }
  const ui::Color32 colour = finding_severity_color(v, finding.severity);
  // The badge is 16 high in a row of 26, which leaves 5 points above and below.
  const ImVec2 badge_min(at.x + 4.0f, at.y + (kFindingRowHeight - 16.0f) * 0.5f);
  const ImVec2 badge_max(badge_min.x + 58.0f, badge_min.y + 16.0f);
  list->AddRectFilled(badge_min, badge_max, ui::scale_color(colour, 0.18f).packed(), 3.0f);
  list->AddRect(badge_min, badge_max, ui::scale_color(colour, 0.75f).packed(), 3.0f, 0, 1.0f);
  const std::string badge = scm_handoff::severity_badge_text(finding.severity);
  const ImVec2 badge_size = ImGui::CalcTextSize(badge.c_str());
  // A severity text wider than 58 would start left of the badge, because centring makes its offset
  // negative; the clip cuts both ends. Passing true keeps the clip within the scrolling list's
  // own.
  list->PushClipRect(badge_min, badge_max, true);
  list->AddText(ImVec2(badge_min.x + (58.0f - badge_size.x) * 0.5f, badge_min.y + (16.0f - badge_size.y) * 0.5f),
                colour.packed(), badge.c_str());
  list->PopClipRect();
  const float text_left = badge_max.x + 8.0f;
  // The text starts 70 points into the row, so a row narrower than 78 would turn the clip
  // rectangle inside out; the max makes it empty instead.
  const float text_right = std::max(text_left, end.x - 8.0f);
  // Splits the row into two lines: the title is clipped to 3 to 13 points from the top, the file
  // name to 13 to 24.
  const float middle = at.y + kFindingRowHeight * 0.5f;
  list->PushClipRect(ImVec2(text_left, at.y + 3.0f), ImVec2(text_right, middle), true);
  list->AddText(ImVec2(text_left, at.y + 3.0f), v.text_color().packed(), finding.title.c_str());
  list->PopClipRect();
  const std::string where =
      finding.line ? finding.file + ":" + std::to_string(*finding.line) : finding.file;
  list->PushClipRect(ImVec2(text_left, middle), ImVec2(text_right, end.y - 2.0f), true);
  list->AddText(ImVec2(text_left, middle), v.weak_text_color().packed(), where.c_str());
  list->PopClipRect();
  if (!clicked) return;
  // The model wrote this path: only a change of this snapshot opens.
  if (const auto target = scm_handoff::finding_target(snapshot, scm.workspace_prefix(), finding.file)) {
    scm.select_change(target->status_path, target->staged);
  }
}

}  // namespace

void draw_finding_rows(ui::Context& ctx, SourceControl& scm, const git::GitStatusSnapshot& snapshot) {
  // A copy: a click may replace the list under the loop.
  const std::vector<scm_handoff::Finding> findings = scm.review_findings();
  // Exactly 8 findings still go straight into the parent window; from the ninth on they get a
  // child of their own.
  const bool scrolls = findings.size() > kFindingRowsShown;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  if (scrolls) {
    ImGui::BeginChild("scm_findings", ImVec2(0, kFindingRowsShown * (kFindingRowHeight + spacing)), false);
  }
  ImGuiListClipper clipper;
  // The clipper works out the visible rows from this fixed step, so each row must take up exactly
  // kFindingRowHeight plus the spacing.
  clipper.Begin(static_cast<int>(findings.size()), kFindingRowHeight + spacing);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      draw_one_finding(ctx, scm, snapshot, findings[static_cast<std::size_t>(i)], static_cast<std::size_t>(i));
    }
  }
  // EndChild follows every BeginChild, whatever that returned, so the result is not looked at.
  if (scrolls) ImGui::EndChild();
}

}  // namespace vessarin::source_control
