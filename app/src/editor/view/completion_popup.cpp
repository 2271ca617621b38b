/*
 * Runs the completion list from keystroke to accepted entry, around the one CompletionState kept
 * in the view's popups. Keys and typed text move, refilter, open or close that state, a finished
 * scan refreshes it, and show_completion_popup draws it once the rows have been painted. Accepting
 * by key or click only stores a copy of the entry in `accepted`; the document is changed later,
 * through apply_completion. A click is stored after the frame's input step has passed, so it takes
 * effect in the next frame.
 */
#include "editor/view/completion_popup.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "editor/base/motion.hpp"
#include "editor/base/unicode.hpp"
#include "editor/view/editor_view.hpp"
#include "ui/fonts.hpp"
#include "ui/visuals.hpp"

namespace vessarin::editor {

namespace {

constexpr float kLabelSize = 13;
constexpr float kDetailSize = 11;
constexpr float kRowPad = 6;
constexpr float kScreenMargin = 4;
constexpr float kRightKeep = 200;

// Takes 0xRRGGBB; each cast keeps the low eight bits, so 0x3366CC gives 51, 102, 204.
ui::Color32 rgb_of(std::uint32_t hex) {
  return ui::Color32::rgb(static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                          static_cast<std::uint8_t>(hex));
}

// The head is limited to the document's size, since a selection may still point past text that has
// become shorter.
std::size_t primary_caret(const EditorTab& tab) {
  return tab.selections.selections.empty() ? 0 : std::min(tab.selections.selections.front().head, tab.document.size());
}

}  // namespace

// Bytes of the form 10xxxxxx continue a character and are not counted, so the cut never falls
// inside one. For "naïve" and n = 3 the loop stops at "v" with i = 4, as "ï" takes two bytes. The
// result points into `text` and must not outlive it.
std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  std::size_t chars = 0;
  while (i < text.size()) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == n) break;
      ++chars;
    }
    ++i;
  }
  return text.substr(0, i);
}

bool completion_takes_key(EditorView& view, const ui::KeyPress& key) {
  complete::CompletionState& c = view.popups.completion.state;
  if (!c.open || key.mods != ui::Mods{}) return false;
  // An open popup with nothing listed is not drawn: only Escape is its.
  if (key.key == ui::Key::Escape) {
    c.close();
    return true;
  }
  // With nothing listed, the arrows, Enter and Tab keep their usual meaning in the text.
  if (c.items.empty()) return false;
  switch (key.key) {
    case ui::Key::Up:
      c.move_selection(-1);
      return true;
    case ui::Key::Down:
      c.move_selection(1);
      return true;
    case ui::Key::Enter:
    case ui::Key::Tab:
      if (c.selected < c.items.size()) view.popups.completion.accepted = c.items[c.selected];
      // Tab would otherwise also reach the toolkit, which uses it to move the keyboard focus.
      if (key.key == ui::Key::Tab) ui::hide_key_press_from_toolkit(ui::Key::Tab);
      return true;
    default:
      return false;
  }
}

void completion_after_input(EditorView& view, EditorTab& tab, const CompletionInput& input) {
  complete::CompletionState& c = view.popups.completion.state;
  const EditorDocument& doc = tab.document;
  // Completion works on one caret only. This comes before the test for input, so adding a second
  // caret closes the popup even in a frame without typing.
  if (tab.selections.selections.size() > 1) {
    if (c.open) c.close();
    return;
  }
  if (!input.any) return;
  const std::size_t caret = primary_caret(tab);
  if (input.explicit_ask) {
    c.update(doc, caret, true);
    return;
  }
  // Opens even when the word is still empty, as right after a trigger character. awaiting_results
  // then keeps the empty popup open in the branch below until entries can arrive.
  if (input.trigger) {
    auto [start, word] = complete::word_before_caret(doc, caret);
    c.anchor = start;
    c.prefix = std::move(word);
    c.explicit_request = false;
    c.awaiting_results = true;
    c.open = true;
    c.selected = 0;
    c.scroll_to_selected = true;
    c.refresh(doc, caret);
    return;
  }
  if (c.open) {
    auto [start, word] = complete::word_before_caret(doc, caret);
    // A different word start means the caret has left the word the popup was opened for: with the
    // anchor at 10, a reported start of 13 closes it. An empty word closes it too, unless the user
    // asked for the list or results are still due.
    if (start != c.anchor || (word.empty() && !c.explicit_request && !c.awaiting_results)) {
      c.close();
      return;
    }
    c.prefix = std::move(word);
    c.refresh(doc, caret);
    if (c.items.empty() && !c.explicit_request && !c.awaiting_results) {
      c.close();
      return;
    }
    // If entry 7 was selected and three remain, the selection becomes 2. The test for an empty
    // list keeps size() - 1 from wrapping around.
    if (!c.items.empty()) c.selected = std::min(c.selected, c.items.size() - 1);
    return;
  }
  if (input.word_text && view.options.auto_completion) c.update(doc, caret, false);
}

void completion_after_scan(EditorView& view, EditorTab& tab) {
  complete::CompletionState& c = view.popups.completion.state;
  if (!c.take_scans()) return;
  if (tab.selections.selections.size() > 1) return;
  if (c.open) {
    // With only `any` set, this reaches the branch for an open popup, so a scan refreshes or
    // closes the list under the same rules as typing.
    completion_after_input(view, tab, CompletionInput{.any = true});
    return;
  }
  if (!c.unanswered_anchor || !view.options.auto_completion) return;
  const std::size_t caret = primary_caret(tab);
  if (complete::word_before_caret(tab.document, caret).first != *c.unanswered_anchor) return;
  c.update(tab.document, caret, false);
}

void EditorView::apply_completion(EditorTab& tab, const complete::CompletionEntry& entry) {
  ViewSelections& sel = tab.selections;
  const std::size_t caret = primary_caret(tab);
  // The popup's anchor is needed for the edit, so the popup is closed only at the end. Here `c` is
  // the caret position after the edit, and one collapsed selection there replaces all earlier
  // ones.
  const std::size_t c =
      complete::apply_completion_edits(tab.document, sel.snapshot(), caret, popups.completion.state.anchor, entry);
  sel.selections = {Selection{std::nullopt, c, c}};
  sel.goal_column.reset();
  sel.reveal_caret = true;
  sel.reveal_mode = RevealMode::Both;
  sel.blink_reset = true;
  popups.completion.state.close();
}

void EditorView::set_selection(ViewSelections& sel, std::size_t anchor, std::size_t head, RevealMode mode) {
  // The qualifier is required: the plain name would find this member again and recurse without
  // end. The popup closes because the caret may have left its word.
  editor::set_selection(sel, anchor, head, mode);
  popups.completion.state.close();
}

void show_completion_popup(EditorView& view, ui::Context& ctx) {
  complete::CompletionState& c = view.popups.completion.state;
  // caret_valid is reset at the start of each frame and set again by painting, so the popup stays
  // open but undrawn while it is false.
  if (!c.open || !view.text.caret_valid || c.items.empty()) return;
  const ui::Visuals& visuals = ctx.visuals();
  ImFont* label_font = ui::monospace_font(kLabelSize);
  ImFont* detail_font = ui::proportional_font(kDetailSize);
  ImGui::PushFont(label_font);
  const float lh = std::max(1.0f, std::round(ImGui::GetTextLineHeight()));
  ImGui::PopFont();
  const float row_h = lh + kRowPad;
  const std::size_t shown = std::min(c.items.size(), kCompletionVisibleRows);
  const float estimate = static_cast<float>(shown) * row_h + 10;
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  const float top = screen->Pos.y;
  const float bottom = screen->Pos.y + screen->Size.y;
  const float left = screen->Pos.x;
  const float right = screen->Pos.x + screen->Size.x;
  float y = view.text.caret_pos.y;
  // With the bottom at 1000, the caret at 900, lh 15 and an estimate of 178, 1078 does not fit and
  // y becomes 900 - 15 - 178 = 707. The lower limit keeps the popup's top on the screen.
  if (y + estimate > bottom) y = std::max(top + kScreenMargin, view.text.caret_pos.y - lh - estimate);
  const float x =
      std::clamp(view.text.caret_pos.x, left + kScreenMargin, std::max(left + kScreenMargin, right - kRightKeep));

  // The rows' width: the widest row, within the popup's bounds.
  const ImGuiStyle& style = ImGui::GetStyle();
  // All entries are measured, not just those in sight, so the width holds still while the list
  // scrolls.
  float widest = 0;
  for (const complete::CompletionEntry& e : c.items) {
    const complete::CompletionBadge badge = complete::badge_of(e.category);
    float w =
        label_font->CalcTextSizeA(kLabelSize, FLT_MAX, 0, badge.glyph.data(), badge.glyph.data() + badge.glyph.size())
            .x;
    const std::string label = "  " + e.label;
    w += label_font->CalcTextSizeA(kLabelSize, FLT_MAX, 0, label.c_str()).x;
    if (e.detail && !e.detail->empty()) {
      const std::string detail = "  " + std::string(first_chars(*e.detail, kCompletionDetailChars));
      w += detail_font->CalcTextSizeA(kDetailSize, FLT_MAX, 0, detail.c_str()).x;
    }
    widest = std::max(widest, w);
  }
  // Room for the scrollbar is always counted. A widest row of 230 with frame padding 4, scrollbar
  // 14 and window padding 8 gives 252, less 16 for the window's own padding: 236.
  const float inner =
      std::clamp(widest + 2 * style.FramePadding.x + style.ScrollbarSize, kCompletionMinWidth, kCompletionMaxWidth) -
      2 * style.WindowPadding.x;

  ImGui::SetNextWindowPos(ImVec2(x, y));
  ImGui::SetNextWindowSizeConstraints(ImVec2(kCompletionMinWidth, 0), ImVec2(kCompletionMaxWidth, FLT_MAX));
  const std::string id(kCompletionPopupId);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  std::optional<std::size_t> clicked;
  if (ImGui::Begin(id.c_str(), nullptr, flags)) {
    // The window never takes focus on appearing, so it is raised explicitly to lie above the
    // editor while typing goes on there.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const bool scroll = c.scroll_to_selected;
    // Cleared once read, so the list jumps to the selection a single time and can then be scrolled
    // freely.
    c.scroll_to_selected = false;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 0));
    const ImGuiWindowFlags rows_flags = c.items.size() > kCompletionVisibleRows ? 0 : ImGuiWindowFlags_NoScrollbar;
    if (ImGui::BeginChild("rows", ImVec2(inner, static_cast<float>(shown) * row_h), false, rows_flags)) {
      ImDrawList* draw = ImGui::GetWindowDrawList();
      for (std::size_t i = 0; i < c.items.size(); ++i) {
        const complete::CompletionEntry& e = c.items[i];
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Taken on the press: the click moves the keyboard to the popup's
        // area, and the view closes the popup when it loses the keyboard.
        if (ImGui::Selectable("##row", i == c.selected, ImGuiSelectableFlags_SelectOnClick, ImVec2(0, row_h))) {
          clicked = i;
        }
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // Comes before the visibility test below, because the selected row may be the one out of
        // sight that has to be scrolled in.
        if (scroll && i == c.selected) ImGui::SetScrollHereY(0.5f);
        ImGui::PopID();
        if (!ImGui::IsItemVisible()) continue;
        const complete::CompletionBadge badge = complete::badge_of(e.category);
        const std::u32string glyph = decode_utf8(badge.glyph);
        // A badge missing from the monospace font is drawn with the proportional one.
        ImFont* badge_font =
            glyph.empty() || ui::has_glyph(label_font, glyph.front()) ? label_font : ui::proportional_font(kLabelSize);
        float pen = at.x + style.FramePadding.x;
        const float text_y = at.y + (row_h - lh) / 2;
        const ui::Color32 badge_colour = rgb_of(visuals.dark ? badge.dark : badge.light);
        draw->AddText(badge_font, kLabelSize, ImVec2(pen, text_y), badge_colour.packed(), badge.glyph.data(),
                      badge.glyph.data() + badge.glyph.size());
        pen += badge_font
                   ->CalcTextSizeA(kLabelSize, FLT_MAX, 0, badge.glyph.data(), badge.glyph.data() + badge.glyph.size())
                   .x;
        const std::string label = "  " + e.label;
        draw->AddText(label_font, kLabelSize, ImVec2(pen, text_y), visuals.text_color().packed(), label.c_str());
        pen += label_font->CalcTextSizeA(kLabelSize, FLT_MAX, 0, label.c_str()).x;
        if (e.detail && !e.detail->empty()) {
          const std::string detail = "  " + std::string(first_chars(*e.detail, kCompletionDetailChars));
          // The smaller detail text is lowered by (13 - 11) / 2 = 1 point to sit centred beside
          // the label.
          draw->AddText(detail_font, kDetailSize, ImVec2(pen, text_y + (kLabelSize - kDetailSize) / 2),
                        visuals.weak_text_color().packed(), detail.c_str());
        }
      }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    if (c.selected < c.items.size()) {
      const std::optional<std::string>& doc = c.items[c.selected].documentation;
      if (doc && !doc->empty()) {
        ImGui::Separator();
        ImGui::PushFont(detail_font);
        ImGui::PushStyleColor(ImGuiCol_Text, visuals.weak_text_color().to_float());
        // Wrapping at the rows' width keeps a long text from widening the window, which sizes
        // itself to its content.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
        const std::string_view shown_doc = first_chars(*doc, kCompletionDocChars);
        ImGui::TextUnformatted(shown_doc.data(), shown_doc.data() + shown_doc.size());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        ImGui::PopFont();
      }
    }
  }
  // ImGui wants End for every Begin, even one that returned false.
  ImGui::End();
  if (clicked && *clicked < c.items.size()) {
    view.popups.completion.accepted = c.items[*clicked];
    // Without this request an idle window might draw no further frame, and the stored entry would
    // wait for the next event.
    ctx.request_repaint("completion accepted");
  }
}

}  // namespace vessarin::editor
