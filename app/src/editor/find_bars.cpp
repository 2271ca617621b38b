/*
 * Draws the header, find, replace and go-to-line rows of a text tab and applies what the user does
 * in them. Most state lives in the caller's `FindBar`: fields and toggles write into it, and
 * stepping, replacing and jumping go through helpers that take the document and the selections.
 * Focus requests are consumed by the frame that draws the field. The server summary for the badge
 * comes from a cache that asks again only when its entry is stale, and number input is parsed
 * separately from being carried out.
 */
#include "editor/find_bars.hpp"

#include <imgui.h>

#include <algorithm>
#include <limits>

#include "editor/file_views.hpp"
#include "editor/common/view_helpers.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::editor {

namespace {

void find_bar_label(std::string_view text, ui::Color32 colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// A label that flips `flag` when clicked; true when it did.
bool find_bar_toggle(const char* label, const char* id, bool& flag, std::string_view hover) {
  const std::string name = std::string(label) + "##" + id;
  // ImGui hides what follows "##" but uses it for the item's identity. The size is measured from
  // the bare label, so the id adds no width; without a size the Selectable would stretch across
  // the row.
  const bool clicked = ImGui::Selectable(name.c_str(), flag, 0, ImGui::CalcTextSize(label));
  ui::hover_text(hover);
  if (clicked) flag = !flag;
  return clicked;
}

bool find_bar_button(const char* label, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label);
  ImGui::EndDisabled();
  return clicked && enabled;
}

}  // namespace

const std::optional<lsp::LspStatusSummary>& LspBadgeCache::summary(const std::string& extension,
                                                                   const settings::EditorLspSettings& settings) {
  // Without a clock the time stays 0, so entries never age and only changed settings cause a new
  // query.
  const std::int64_t now = clock_ ? clock_->monotonic_ms() : 0;
  auto it = entries_.find(extension);
  // An answer stored at 1000 ms serves until 5999 and is asked again at 6000. An empty answer is
  // stored too, so extensions without a server are not looked up every frame.
  if (it == entries_.end() || !(it->second.settings == settings) || now - it->second.at >= kRefreshMs) {
    Entry fresh{lsp::lsp_status_summary(extension, settings), settings, now};
    it = entries_.insert_or_assign(extension, std::move(fresh)).first;
  }
  // Refers into the map, whose nodes stay put when other extensions are added; a later refresh of
  // the same extension overwrites the value behind the reference.
  return it->second.summary;
}

ui::Color32 lsp_badge_color(const lsp::LspStatusSummary& summary, ui::Color32 weak) {
  // Tested first, so a server that is installed but switched off still gets the weak colour.
  if (!summary.enabled) return weak;
  if (summary.installed) return ui::Color32::rgb(kLspReadyRgb[0], kLspReadyRgb[1], kLspReadyRgb[2]);
  return ui::Color32::rgb(kLspMissingRgb[0], kLspMissingRgb[1], kLspMissingRgb[2]);
}

void show_lsp_badge(ui::Context& ctx, const std::optional<lsp::LspStatusSummary>& summary) {
  if (!summary) return;
  ImGui::SameLine();
  find_bar_label("LSP \u00b7 " + summary->summary, lsp_badge_color(*summary, ctx.visuals().weak_text_color()));
  ui::hover_text(summary->hint);
}

void show_document_header(ui::Context& ctx, const OpenTab& tab, const std::optional<lsp::LspStatusSummary>& summary) {
  find_bar_label(text::lossy_utf8(tab.file.path.native()), ctx.visuals().weak_text_color());
  if (tab.dirty()) {
    ImGui::SameLine();
    draw_unsaved_dot(ctx, 4);
  }
  show_lsp_badge(ctx, summary);
}

std::string find_count_text(std::size_t current, std::size_t count) {
  if (count == 0) return "0/0";
  // `current` counts from zero: index 2 of 7 matches reads "3/7".
  return std::to_string(current + 1) + "/" + std::to_string(count);
}

void show_find_row(ui::Context& ctx, FindBar& bar, const EditorDocument& doc, ViewSelections& sel,
                   const FindMatchList& matches) {
  ui::TextFieldOptions field;
  field.hint = "Find";
  field.width = kFindFieldWidth;
  field.request_focus = bar.focus_request;
  // Cleared once handed over; left set, it would pull the focus back into the field on every
  // frame.
  bar.focus_request = false;
  const ui::TextFieldResponse typed = ui::text_field(ctx, "editor_find_query", bar.query, field);
  // The index belonged to the former query's matches, so any edit or option change starts again at
  // the first one.
  if (typed.changed) bar.current = 0;
  // Enter steps forward and Shift+Enter backward, the same direction flag the two buttons below
  // pass.
  if (typed.submitted) find_step(bar, doc, sel, ImGui::GetIO().KeyShift);
  ImGui::SameLine();
  if (find_bar_toggle("Aa", "find_match_case", bar.options.match_case, "Match case")) bar.current = 0;
  ImGui::SameLine();
  if (find_bar_toggle("W", "find_whole_word", bar.options.whole_word, "Whole word")) bar.current = 0;
  ImGui::SameLine();
  if (find_bar_toggle(".*", "find_regex", bar.options.regex, "Regular expression")) bar.current = 0;
  std::size_t count = matches ? matches->size() : 0;
  if (bar.engine.error) {
    ImGui::SameLine();
    find_bar_label(*bar.engine.error, ui::Color32::rgb(kNoticeRgb[0], kNoticeRgb[1], kNoticeRgb[2]));
    // With an error the count reads "0/0", whatever the match list holds.
    count = 0;
  }
  ImGui::SameLine();
  find_bar_label(find_count_text(bar.current, count), ctx.visuals().weak_text_color());
  ImGui::SameLine();
  if (ui::icon_button(ctx, "editor_find_previous", ui::code_point(ui::Icon::CaretUp), 16, "Previous (Shift+F3)")
          .clicked) {
    find_step(bar, doc, sel, true);
  }
  ImGui::SameLine();
  if (ui::icon_button(ctx, "editor_find_next", ui::code_point(ui::Icon::CaretDown), 16, "Next (F3)").clicked)
    find_step(bar, doc, sel, false);
}

void show_replace_row(ui::Context& ctx, FindBar& bar, EditorDocument& doc, ViewSelections& sel,
                      const FindMatchList& matches) {
  ui::TextFieldOptions field;
  field.hint = "Replace with";
  field.width = kFindFieldWidth;
  (void)ui::text_field(ctx, "editor_find_replacement", bar.replacement, field);
  // Also protects the dereferences below: `matches` may be null, and a disabled button never
  // reports a click, so `*matches` is reached only with a list that has entries.
  const bool any = matches && !matches->empty();
  ImGui::SameLine();
  if (find_bar_button("Replace", any)) replace_current_match(doc, sel, *matches, bar.current, bar.replacement);
  ImGui::SameLine();
  if (find_bar_button("Replace all", any)) replace_all_matches(doc, sel, *matches, bar.query, bar.replacement);
  ImGui::SameLine();
  if (ImGui::Button("Close##editor_find_close")) bar.open = false;
}

GoToLineInput parse_go_to_line(std::string_view input) {
  std::string_view s = text::trim(input);
  if (s.empty()) return {};
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return {GoToLineInput::Kind::Invalid, 0};
  std::uint64_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return {GoToLineInput::Kind::Invalid, 0};
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying, so `n` cannot wrap. With `n` at 1844674407370955161 a digit 5
    // just fits the 64-bit maximum, while a 6 lowers the limit to ...160 and is refused.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return {GoToLineInput::Kind::Invalid, 0};
    n = n * 10 + digit;
  }
  return {GoToLineInput::Kind::Line, n};
}

bool submit_go_to_line(FindBar& bar, const EditorDocument& doc, ViewSelections& sel) {
  const GoToLineInput in = parse_go_to_line(bar.go_to_line_input);
  if (in.kind == GoToLineInput::Kind::Blank) return false;
  if (in.kind == GoToLineInput::Kind::Line) {
    // Where size_t is narrower than 64 bits, a plain cast would wrap 4294967297 to 1; limiting it
    // first keeps a huge number huge.
    const std::uint64_t most = std::numeric_limits<std::size_t>::max();
    go_to_line(sel, doc, static_cast<std::size_t>(std::min(in.line, most)));
  }
  // Reached by invalid input as well, which closes the bar and drops the text without moving the
  // selection.
  bar.go_to_line_open = false;
  bar.go_to_line_input.clear();
  return true;
}

void show_go_to_line_bar(ui::Context& ctx, FindBar& bar, const EditorDocument& doc, ViewSelections& sel) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Go to line:");
  ImGui::SameLine();
  ui::TextFieldOptions field;
  field.hint = "line number";
  field.width = kGoToLineFieldWidth;
  field.request_focus = bar.go_to_line_focus;
  bar.go_to_line_focus = false;
  const bool submitted = ui::text_field(ctx, "editor_go_to_line", bar.go_to_line_input, field).submitted;
  ImGui::SameLine();
  const bool go = ImGui::Button("Go##editor_go_to_line_go");
  if (submitted || go) {
    (void)submit_go_to_line(bar, doc, sel);
    // The submission may have closed the bar, so the rest of the row is skipped this frame; blank
    // input leaves it open, and Close is back on the next one.
    return;
  }
  ImGui::SameLine();
  // Closing this way keeps the typed text, whereas a submission that closes the bar empties it.
  if (ImGui::Button("Close##editor_go_to_line_close")) bar.go_to_line_open = false;
}

}  // namespace vessarin::editor
