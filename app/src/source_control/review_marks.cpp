/*
 * Keeps review marks in a string-keyed map and draws the two editors that change them. Both
 * editors follow the same path: fetch a mutable reference to the mark, let the buttons and the
 * note field write through it, then erase the entry last if it was cleared or says nothing.
 * Drawing therefore adds an entry first and may take it out again in the same frame. Whether a
 * hunk popup shows is decided by the caller's `open` key, not by the mark, so closing a popup
 * leaves a filled mark in place.
 */
#include "source_control/review_marks.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "source_control/header.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::source_control {

namespace {

constexpr ui::Color32 kAccentTeal = ui::Color32::rgb(86, 182, 194);
constexpr ui::Color32 kQuietStroke = ui::Color32::rgba(47, 100, 107, 140);
constexpr ui::Color32 kBlockFill = ui::Color32::rgba(5, 10, 11, 14);
constexpr ui::Color32 kPopupStroke = ui::Color32::rgba(67, 142, 151, 199);
constexpr ui::Color32 kHunkMarkedFill = ui::Color32::rgba(62, 131, 140, 184);
constexpr ui::Color32 kHunkPlainFill = ui::Color32::rgba(9, 18, 19, 26);
constexpr ui::Color32 kHunkButtonStroke = ui::Color32::rgba(73, 155, 165, 217);

// The colour's red, green and blue × k, then the given alpha.
ui::Color32 shade(ui::Color32 c, float k, std::uint8_t alpha) {
  // Whatever scale_color does with the alpha is overwritten on the next line, so `k` affects the
  // three colour channels alone.
  ui::Color32 out = ui::scale_color(c, k);
  out.a = alpha;
  return out;
}

ui::Color32 decision_color(ReviewDecision d) { return d == ReviewDecision::Approved ? kApprovedColor : kRejectedColor; }

bool decision_button(ui::Context& ctx, std::string_view id, ReviewDecision value, ReviewMark& mark, char32_t icon,
                     std::string_view word, std::string_view hover) {
  // Read before the click is applied. The pushes and pops below depend on this value, so they stay
  // balanced even though the click changes the mark at the end.
  const bool selected = mark.decision == value;
  const ui::Color32 colour = decision_color(value);
  int colours = 1;
  ImGui::PushStyleColor(ImGuiCol_Text, (selected ? colour : ctx.visuals().text_color()).packed());
  if (selected) {
    ImGui::PushStyleColor(ImGuiCol_Button, shade(colour, 0.22f, 56).packed());
    ImGui::PushStyleColor(ImGuiCol_Border, shade(colour, 1.0f, 179).packed());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.1f);
    colours = 3;
  }
  // ImGui hashes the text after ## into the widget's id but does not show it, so the caller's id
  // tells the buttons apart without appearing in the label.
  const std::string label = widgets::glyph_text(icon) + " " + std::string(word) + "##" + std::string(id);
  const bool clicked = ImGui::Button(label.c_str());
  if (selected) ImGui::PopStyleVar();
  ImGui::PopStyleColor(colours);
  if (ImGui::IsItemHovered()) ui::tooltip(hover);
  // A second click on the chosen button withdraws it: Approved and a click on Approve gives None,
  // while Approved and a click on Reject goes straight to Rejected.
  if (clicked) mark.decision = selected ? ReviewDecision::None : value;
  return clicked;
}

// A framed group: what `content` draws, on `fill` with a `stroke` outline.
void framed(ui::Color32 fill, ui::Color32 stroke, float stroke_width, float rounding, ImVec2 margin,
            const std::function<void()>& content) {
  // The frame's height is known only once the content is laid out, so the content is drawn first
  // into channel 1 and the frame afterwards into channel 0, which the merge puts underneath. The
  // draw list's own channels do not nest, so `content` must not split this same list again.
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  ImGui::BeginGroup();
  // ImGui adds the item spacing after the Dummy, so it is taken off here: a margin of 8 with a
  // spacing of 3 gives a Dummy of 5 and a gap of 8. A spacing larger than the margin leaves a
  // Dummy of height 0.
  ImGui::Dummy(ImVec2(width, std::max(0.0f, margin.y - ImGui::GetStyle().ItemSpacing.y)));
  ImGui::Indent(margin.x);
  ImGui::PushItemWidth(std::max(1.0f, width - 2 * margin.x));
  content();
  ImGui::PopItemWidth();
  ImGui::Unindent(margin.x);
  ImGui::Dummy(ImVec2(width, std::max(0.0f, margin.y - ImGui::GetStyle().ItemSpacing.y)));
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group, so its bottom is the content's bottom. The
  // right edge comes from the measured width instead, so content that runs over does not widen the
  // frame.
  const ImVec2 end(at.x + width, ImGui::GetItemRectMax().y);
  list->ChannelsSetCurrent(0);
  list->AddRectFilled(at, end, fill.packed(), rounding);
  list->AddRect(at, end, stroke.packed(), rounding, 0, stroke_width);
  list->ChannelsMerge();
}

}  // namespace

bool ReviewMark::empty() const { return decision == ReviewDecision::None && text::trim(note).empty(); }

std::string file_review_key(bool staged, std::string_view path) {
  return std::string(staged ? "staged" : "worktree") + "\t" + std::string(path);
}

// The header text is the hunk's whole identity within its file, so a mark is found again only
// while the header reads the same.
std::string hunk_review_key(std::string_view file_key, std::string_view header) {
  return std::string(file_key) + "\t" + std::string(header);
}

// operator[] inserts a default mark for an unknown key. The reference survives later insertions
// into the unordered_map and ends when this key is erased.
ReviewMark& review_mark_entry(ReviewMarks& marks, const std::string& key) { return marks[key]; }

// Erasing a key that is not in the map does nothing, so callers need not look first.
void remove_review_mark(ReviewMarks& marks, const std::string& key) { marks.erase(key); }

// The map's size would count too many, because drawing a block puts an empty entry in before
// anything is typed.
std::size_t count_review_marks(const ReviewMarks& marks) {
  return static_cast<std::size_t>(
      std::count_if(marks.begin(), marks.end(), [](const auto& entry) { return !entry.second.empty(); }));
}

// The decision wins over the note: a rejected mark with a note gets the rejected sentence. The
// returned views point at string literals, so they stay valid after the mark is erased.
std::string_view file_review_sentence(const ReviewMark& mark) {
  switch (mark.decision) {
    case ReviewDecision::Approved:
      return "File marked approved for the agent.";
    case ReviewDecision::Rejected:
      return "File marked rejected for the agent.";
    case ReviewDecision::None:
      break;
  }
  if (!text::trim(mark.note).empty()) return "Comment-only note for the agent.";
  return "Optional: leave blank for AI-only review, or add guidance for this file.";
}

bool draw_review_decision_buttons(ui::Context& ctx, std::string_view id, ReviewMark& mark) {
  // The buttons report clicks, so the change is found by comparing with this copy. Approve is
  // handled before Reject is drawn: on a rejected mark, a click on Approve already shows Reject
  // unselected in the same frame.
  const ReviewDecision before = mark.decision;
  decision_button(ctx, std::string(id) + "_approve", ReviewDecision::Approved, mark, ui::code_point(ui::Icon::Check),
                  "Approve", "Tell the agent this change is acceptable");
  ImGui::SameLine();
  decision_button(ctx, std::string(id) + "_reject", ReviewDecision::Rejected, mark, ui::code_point(ui::Icon::X),
                  "Reject", "Tell the agent this change should be revised");
  return mark.decision != before;
}

void draw_file_review(ui::Context& ctx, ReviewMarks& marks, const std::string& key) {
  // This adds an entry when there is none, which the last line of the function takes out again if
  // the operator leaves it blank.
  ReviewMark& mark = review_mark_entry(marks, key);
  // The outline colour is fixed before the buttons run, so a decision made in this frame recolours
  // the frame on the next one.
  const ui::Color32 stroke = mark.decision == ReviewDecision::None ? kQuietStroke
                                                                   : shade(decision_color(mark.decision), 0.7f, 179);
  const ui::Visuals& v = ctx.visuals();
  bool clear = false;
  // The fixed id and the file's key together keep the short ids used inside, such as "file", apart
  // from the same ids in other blocks.
  ImGui::PushID("scm_file_review");
  ImGui::PushID(key.c_str());
  framed(kBlockFill, stroke, 1.5f, 7.0f, ImVec2(10, 8), [&] {
    const std::string title = ui::icon_text(ui::Icon::ChatCircleText) + " File review controls";
    ImGui::TextUnformatted(title.c_str());
    ImGui::SameLine();
    const std::string_view sentence = file_review_sentence(mark);
    ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
    ImGui::TextUnformatted(sentence.data(), sentence.data() + sentence.size());
    ImGui::PopStyleColor();
    // The help mark at the right end, "Clear" left of it.
    const float right = ImGui::GetWindowContentRegionMax().x + ImGui::GetWindowPos().x - 10.0f;
    // This is the width SmallButton will take, worked out beforehand because the button is placed
    // by its left edge.
    const float clear_width = ImGui::CalcTextSize("Clear").x + ImGui::GetStyle().FramePadding.x * 2;
    // Laid out from the right: with `right` at 500 and a Clear button 40 wide, the help mark
    // starts at 482 and Clear runs from 436 to 476, 6 short of the mark.
    if (!mark.empty()) {
      ImGui::SameLine();
      ImGui::SetCursorScreenPos(ImVec2(right - 18 - 6 - clear_width, ImGui::GetCursorScreenPos().y));
      // The click is only noted here. The decision buttons and the note field below still use
      // `mark`, so the entry has to live until the frame is closed.
      clear = ImGui::SmallButton("Clear");
      if (ImGui::IsItemHovered()) ui::tooltip("Clear this file review");
    }
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(right - 18, ImGui::GetCursorScreenPos().y));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Shapes painted on the draw list are not items. This Dummy reserves the square in the layout
    // and is what the hover test below refers to.
    ImGui::Dummy(ImVec2(18, 18));
    const ui::Color32 help = ui::scale_color(kAccentTeal, 0.74f);
    ImGui::GetWindowDrawList()->AddRect(at, ImVec2(at.x + 18, at.y + 18), help.packed(), 4.0f);
    const ImVec2 q = ImGui::CalcTextSize("?");
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + (18 - q.x) / 2, at.y + (18 - q.y) / 2), help.packed(), "?");
    if (ImGui::IsItemHovered()) {
      ui::tooltip("Use these only when you want to steer the agent for this whole file. Silence is ignored; comments "
                  "or decisions are sent as review notes.");
    }
    draw_review_decision_buttons(ctx, "file", mark);
    ui::TextFieldOptions note;
    note.multiline = true;
    note.hint = "Optional instruction for the agent about this file";
    note.height = ImGui::GetTextLineHeight() * 2 + ImGui::GetStyle().FramePadding.y * 2;
    (void)ui::text_field(ctx, "scm_file_review_note", mark.note, note);
  });
  ImGui::PopID();
  ImGui::PopID();
  // Must stay last, since erasing the entry ends the life of `mark`. Clear removes the entry
  // whatever it holds, the note included.
  if (clear || mark.empty()) remove_review_mark(marks, key);
}

float hunk_pointer_x(float button_centre, float popup_left, float popup_right) {
  const float low = popup_left + 14.0f;
  const float high = popup_right - 14.0f;
  // std::clamp needs its low bound no higher than its high one, which a popup under 28 wide
  // breaks. From 100 to 120 the bounds would be 114 and 106, so the middle, 110, is used. From 100
  // to 520 a centre of 90 moves to 114.
  if (high < low) return (popup_left + popup_right) * 0.5f;
  return std::clamp(button_centre, low, high);
}

void draw_hunk_review(ui::Context& ctx, ReviewMarks& marks, std::optional<std::string>& open, const std::string& key,
                      const ui::Rect& row, float text_right) {
  // Looks the key up without inserting, so rows whose popup is closed add nothing to the map.
  const auto found = marks.find(key);
  const bool marked = found != marks.end() && !found->second.empty();
  // The button starts 16 past the header text but at least 260 from the row's left edge, so short
  // headers line up. With the row at 50, a text ending at 200 gives 310 and one ending at 400
  // gives 416. Half the height of 20 is taken off to centre it in the row.
  const ImVec2 at(std::max(text_right + 16.0f, row.x0 + 260.0f), (row.y0 + row.y1) * 0.5f - 10.0f);
  const ImVec2 size(122.0f, 20.0f);
  ImGui::PushID("scm-hunk-review-button");
  ImGui::PushID(key.c_str());
  // The button is placed over the row by hand, so the cursor is kept and put back and the rows
  // below do not shift.
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(at);
  ImGui::PushStyleColor(ImGuiCol_Text, (marked ? ctx.visuals().extreme_bg : kAccentTeal).packed());
  ImGui::PushStyleColor(ImGuiCol_Button, (marked ? kHunkMarkedFill : kHunkPlainFill).packed());
  ImGui::PushStyleColor(ImGuiCol_Border, kHunkButtonStroke.packed());
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 1));
  const std::string label = ui::icon_text(ui::Icon::ChatCircleText) + " Hunk review";
  const bool clicked = ImGui::Button(label.c_str(), size);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(3);
  if (ImGui::IsItemHovered()) ui::tooltip("Add approve/reject feedback or a comment for this hunk");
  const ImVec2 button_min = ImGui::GetItemRectMin();
  const ImVec2 button_max = ImGui::GetItemRectMax();
  // The plain hover test fails when a popup or an overlapping item blocks the button. The press
  // test at the end of the function needs to know about the pointer in those cases too.
  const bool over_button = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup |
                                                ImGuiHoveredFlags_AllowWhenOverlapped);
  // The item id already includes the hunk's key, so each hunk gets a popup window with a name of
  // its own.
  const std::string area_id = std::to_string(ImGui::GetItemID()) + "popover";
  ImGui::SetCursorScreenPos(cursor);
  ImGui::PopID();
  ImGui::PopID();
  if (clicked) {
    // One key holds the open state, so opening hunk B while A is open replaces A, and A's popup is
    // not drawn the next time its row is reached.
    if (open == key) {
      open.reset();
    } else {
      open = key;
    }
  }
  if (open != key) return;

  ReviewMark& mark = review_mark_entry(marks, key);
  const ui::Visuals& v = ctx.visuals();
  bool clear = false;
  bool close = false;
  // Set on every frame so the popup follows its button when the diff scrolls. The gap of 18 leaves
  // room for the pointer, which rises 7 above the popup.
  ImGui::SetNextWindowPos(ImVec2(button_min.x, button_max.y + 18.0f), ImGuiCond_Always);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, v.window_fill.packed());
  ImGui::PushStyleColor(ImGuiCol_Border, kPopupStroke.packed());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.25f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 8));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, v.window_rounding);
  ImGui::Begin(("##" + area_id).c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing);
  // Begin has already read these, and leaving them pushed would restyle windows opened from inside
  // the popup, such as tooltips.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  // The popup does not take focus when it appears, so it is raised on each frame to stay above the
  // window it belongs to.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImGui::PushID(key.c_str());
  const float left = ImGui::GetCursorScreenPos().x;
  ImGui::PushStyleColor(ImGuiCol_Text, kAccentTeal.packed());
  ImGui::TextUnformatted(label.c_str());
  ImGui::PopStyleColor();
  const float clear_width = ImGui::CalcTextSize("Clear").x + ImGui::GetStyle().FramePadding.x * 2;
  if (!mark.empty()) {
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(left + kHunkPopupWidth - 20 - 6 - clear_width, ImGui::GetCursorScreenPos().y));
    clear = ImGui::SmallButton("Clear");
    if (ImGui::IsItemHovered()) ui::tooltip("Clear hunk review");
  }
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(left + kHunkPopupWidth - 20, ImGui::GetCursorScreenPos().y));
  close = ui::icon_button(ctx, "scm_hunk_review_close", ui::code_point(ui::Icon::X), 16, "Close hunk review").clicked;
  ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
  ImGui::TextUnformatted("Review only this diff hunk; blank feedback is ignored.");
  ImGui::PopStyleColor();
  // The window sizes itself to its content, and this Dummy's width holds that content at
  // kHunkPopupWidth or more.
  ImGui::Dummy(ImVec2(kHunkPopupWidth, 4.0f - ImGui::GetStyle().ItemSpacing.y));
  draw_review_decision_buttons(ctx, "hunk", mark);
  ui::TextFieldOptions note;
  note.multiline = true;
  note.width = kHunkPopupWidth;
  note.hint = "Optional hunk instruction";
  note.height = ImGui::GetTextLineHeight() * 3 + ImGui::GetStyle().FramePadding.y * 2;
  (void)ui::text_field(ctx, "scm_hunk_review_note", mark.note, note);
  ImGui::PopID();
  // Position, size and hover refer to the current window, so they are read before End.
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 extent = ImGui::GetWindowSize();
  const bool over_popup = ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows |
                                                 ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  // The pointer from the popup's top edge up to the button.
  ImDrawList* list = ImGui::GetForegroundDrawList();
  const float cx = hunk_pointer_x((button_min.x + button_max.x) * 0.5f, pos.x, pos.x + extent.x);
  const float top = pos.y;
  // The base lies just inside the popup's top edge and the tip 7 above it, which is why the shape
  // goes on the foreground list: the popup's own list would clip the tip.
  const ImVec2 a(cx - 8, top + 0.75f), b(cx + 8, top + 0.75f), tip(cx, top - 7);
  list->AddTriangleFilled(a, b, tip, v.window_fill.packed());
  // A line in the fill colour covers the popup's border between the two base corners, so popup and
  // pointer share one outline.
  list->AddLine(ImVec2(cx - 8, top), ImVec2(cx + 8, top), v.window_fill.packed(), 2.0f);
  list->AddLine(a, tip, kPopupStroke.packed(), 1.25f);
  list->AddLine(b, tip, kPopupStroke.packed(), 1.25f);
  ImGui::End();

  bool pressed_outside = false;
  for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) {
    if (ImGui::IsMouseClicked(button)) pressed_outside = true;
  }
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const bool inside_popup = over_popup || (mouse.x >= pos.x && mouse.x < pos.x + extent.x && mouse.y >= pos.y &&
                                           mouse.y < pos.y + extent.y);
  // A press on the button must not count as outside. It would close the popup at once, and the
  // button, which fires on release, would then find it closed and open it again.
  const bool inside_button =
      over_button || (mouse.x >= button_min.x && mouse.x < button_max.x && mouse.y >= button_min.y &&
                      mouse.y < button_max.y);
  if (close || (pressed_outside && !inside_popup && !inside_button)) open.reset();
  // Last use of the entry, as in the file block. While a popup stays open with nothing entered,
  // its mark is added and erased once per frame.
  if (clear || mark.empty()) remove_review_mark(marks, key);
}

}  // namespace vessarin::source_control
