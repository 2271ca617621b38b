/*
 * Draws two sections whose rows write straight into the settings the caller passed in, each
 * answering whether it changed something. Those answers are or-ed upwards through the section
 * bodies to draw_editor_page, which settles the indent width and calls the store at most once per
 * frame. Check boxes, the indent controls and the server switches also record where they were
 * drawn when the caller asks for it. The table of servers is rebuilt from the rows passed in for
 * the frame, while its switches live in the settings.
 */
#include "settings_pages/editor_page.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::settings_pages {

namespace {

using settings::CompletionTrigger;
using settings::EditorFormatter;
using settings::EditorSettings;
using settings::IndentStyle;

constexpr std::string_view kTierInstalled = "Completions, diagnostics, navigation, format";
constexpr float kIndentSliderWidth = 140;

// Answers for the item ImGui submitted last, so it must be called before another item is drawn.
ui::Rect editor_item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return ui::Rect{a.x, a.y, b.x, b.y};
}

// Appends without looking for an earlier entry of the same name, so a list kept over several
// frames would grow; the caller decides when to empty it.
void note_editor(const EditorPageParts& parts, std::string name) {
  if (parts.controls) parts.controls->emplace_back(std::move(name), editor_item_rect());
}

bool editor_checkbox(ui::Context& ctx, const EditorPageParts& parts, std::string_view label, bool& value,
                       std::string_view hover = {}) {
  const bool changed = ui::checkbox(ctx, label, value);
  // The label doubles as the tooltip's name; an empty hover text means no tooltip.
  if (!hover.empty()) widgets::hover_tooltip(ctx, label, hover);
  note_editor(parts, std::string(label));
  return changed;
}

// A radio button storing `value` into `current`; true when that changed it.
template <class T>
bool radio_value(ui::Context& ctx, std::string_view label, T& current, T value, std::string_view hover = {}) {
  const bool clicked = ui::radio(ctx, label, current == value);
  if (!hover.empty()) widgets::hover_tooltip(ctx, label, hover);
  // Clicking the option that is already chosen counts as no change, so it does not cause a store.
  if (!clicked || current == value) return false;
  current = value;
  return true;
}

void editor_row_label(ui::Context& ctx, std::string_view text) {
  widgets::card_label(text, widgets::CardText{kRowText, ui::FontFamily::proportional(), ctx.visuals().text_color(),
                                              widgets::TextFit::Extend});
  ImGui::SameLine();
}

bool completion_trigger_row(ui::Context& ctx, EditorSettings& e) {
  editor_row_label(ctx, "Completion trigger");
  // A click on "Ctrl+Space only" makes this call return false and the next one true. The second
  // must run in any case, because the call also draws the button; that is why the results are
  // joined with |= and not with a short-circuiting ||.
  bool changed = radio_value(ctx, "Automatic", e.completion_trigger, CompletionTrigger::Automatic);
  ImGui::SameLine();
  changed |= radio_value(ctx, "Ctrl+Space only", e.completion_trigger, CompletionTrigger::ManualOnly);
  return changed;
}

bool indent_row(ui::Context& ctx, const EditorPageParts& parts, EditorSettings& e) {
  editor_row_label(ctx, "Indent");
  // A stored width out of range is shown settled; the page stores it so at
  // its next change.
  int width = settled_indent_width(e.indent_width);
  // Applies to the next item only, so it has to stand directly before the slider.
  ImGui::SetNextItemWidth(kIndentSliderWidth);
  bool changed = false;
  // The value goes beside the slider: drawn inside, the knob covers it.
  if (ImGui::SliderInt("##indent width", &width, kIndentWidthMin, kIndentWidthMax, "",
                       ImGuiSliderFlags_AlwaysClamp)) {
    // The slider works on an int while the setting is one byte; after the clamp to 1..8 the
    // narrowing cannot lose anything.
    const auto settled = static_cast<std::uint8_t>(std::clamp<int>(width, kIndentWidthMin, kIndentWidthMax));
    // Compared with the stored value, not the shown one. A stored 12 appears as 8, and dragging to
    // 5 stores 5.
    if (settled != e.indent_width) {
      e.indent_width = settled;
      changed = true;
    }
  }
  note_editor(parts, "indent");
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  // Built from the local width after the slider ran, so the number follows a drag in the same
  // frame.
  ImGui::TextUnformatted((std::to_string(width) + " cols").c_str());
  note_editor(parts, "indent value");
  ImGui::SameLine();
  changed |= radio_value(ctx, "Spaces", e.indent_style, IndentStyle::Spaces);
  ImGui::SameLine();
  changed |= radio_value(ctx, "Tabs", e.indent_style, IndentStyle::Tabs);
  return changed;
}

bool formatter_row(ui::Context& ctx, EditorSettings& e) {
  editor_row_label(ctx, "Formatter");
  bool changed = radio_value(ctx, "Language server", e.formatter, EditorFormatter::LanguageServer,
                             "typescript-language-server / rust-analyzer formatting (default).");
  ImGui::SameLine();
  changed |= radio_value(ctx, "Prettier (if installed)", e.formatter, EditorFormatter::Prettier,
                         "Uses workspace node_modules/.bin/prettier or PATH. Vessarin will not npm install.");
  return changed;
}

void editor_separator(ui::Context& ctx) { widgets::card_separator(ctx.visuals(), 0); }

void editor_weak_label(ui::Context& ctx, std::string_view text) {
  page_text(text, kRowText, ctx.visuals().weak_text_color());
}

bool editing_body(ui::Context& ctx, const EditorPageParts& parts) {
  // A reference, not a copy: each row below changes the caller's section at once, and the returned
  // flag only tells that it happened.
  EditorSettings& e = parts.settings->editor;
  bool changed = false;
  changed |= editor_checkbox(ctx, parts, "Auto-pair brackets and quotes", e.auto_pairs,
                               "Insert matching closers, type over them, and pair-aware backspace.");
  changed |= editor_checkbox(ctx, parts, "Fuzzy completion matching", e.fuzzy_completion,
                               "Allow subsequence matches such as fb matching foo_bar. Prefix and substring matches "
                               "still rank higher.");
  changed |= completion_trigger_row(ctx, e);
  changed |= indent_row(ctx, parts, e);
  editor_separator(ctx);
  editor_weak_label(ctx, "Save actions (once, in order: Organize Imports \xE2\x86\x92 Format \xE2\x86\x92 write)");
  changed |= editor_checkbox(ctx, parts, "Organize Imports on save", e.organize_imports_on_save);
  changed |= editor_checkbox(ctx, parts, "Format on save", e.format_on_save,
                               "Skip stale formatter replies rather than overwriting newer typing.");
  changed |= editor_checkbox(ctx, parts, "Format on paste", e.format_on_paste);
  changed |= editor_checkbox(ctx, parts, "Format on type", e.format_on_type,
                               "Asks the language server after ; } or Enter when it supports on-type formatting.");
  changed |= formatter_row(ctx, e);
  editor_separator(ctx);
  editor_weak_label(ctx, "Reading aids (optional; stale LSP replies are dropped)");
  changed |= editor_checkbox(ctx, parts, "Semantic token underlines", e.semantic_highlight,
                               "Asks the language server for semanticTokens/range. Off by default; never blocks "
                               "typing.");
  changed |= editor_checkbox(ctx, parts, "Inlay hints", e.inlay_hints,
                               "Ghost labels from textDocument/inlayHint. Off by default; stale overlays are cleared.");
  return changed;
}

// Asks for the hint of a made-up row that is installed and switched on, so the note above the
// table and the tooltips in it take their wording from the same function.
std::string installed_paragraph() {
  lsp::LanguageServerRow installed;
  installed.installed = true;
  return lsp::language_server_hint(installed, true);
}

void lsp_tier_note(ui::Context& ctx, ui::Color32 accent) {
  page_text(ui::icon_text(ui::Icon::Code) + "  Vessarin LSP tier \xC2\xB7 " + std::string(kTierInstalled), kRowText,
            accent, true);
  page_text(installed_paragraph(), kSmallText, ctx.visuals().weak_text_color());
}

// A table cell's text on one line: the columns fit their texts.
void editor_cell(std::string_view text, float size, ui::Color32 colour, bool strong = false) {
  widgets::card_label(text, widgets::CardText{size, ui::FontFamily::proportional(), colour, widgets::TextFit::Extend,
                                              strong});
}

bool language_servers_table(ui::Context& ctx, const EditorPageParts& parts) {
  const ui::Visuals& v = ctx.visuals();
  bool changed = false;
  // The headings are ordinary cells: the first TableNextColumn opens the first row by itself. The
  // five names must match the five columns given to BeginTable, or the cells would wrap into the
  // wrong row.
  for (const std::string_view head : {"Language", "Use", "Binary", "Tier", "Install"}) {
    ImGui::TableNextColumn();
    editor_cell(head, kRowText, widgets::strong_text_color(v), true);
  }
  settings::EditorLspSettings& lsp_settings = parts.settings->editor.lsp;
  for (const lsp::LanguageServerRow& row : parts.servers) {
    ImGui::TableNextRow();
    // The "##use" check box has the same label in each row, so the server id has to tell them
    // apart.
    ImGui::PushID(std::string(row.id).c_str());
    ImGui::TableNextColumn();
    editor_cell(row.display_name, kRowText, v.text_color());
    ImGui::TableNextColumn();
    // A local copy of the switch. The check box changes the copy, and store_lsp_switch carries it
    // into the settings field that belongs to the id.
    bool on = lsp::lsp_enabled_for_language(lsp_settings, row.id);
    if (ui::checkbox(ctx, "##use", on)) {
      (void)store_lsp_switch(lsp_settings, row.id, on);
      changed = true;
    }
    note_editor(parts, "use " + std::string(row.id));
    ImGui::TableNextColumn();
    editor_cell(row.installed ? "Installed" : "Missing", kRowText, v.text_color());
    ImGui::TableNextColumn();
    // Uses the copy after the check box ran, so the tier and its tooltip already show the new
    // state in the frame of the click.
    editor_cell(language_server_tier(row, on), kSmallText, v.weak_text_color());
    widgets::hover_tooltip(ctx, "tier " + std::string(row.id), lsp::language_server_hint(row, on));
    ImGui::TableNextColumn();
    editor_cell(row.install_hint, kSmallText, v.weak_text_color());
    ImGui::PopID();
  }
  return changed;
}

bool language_servers_body(ui::Context& ctx, const EditorPageParts& parts) {
  const ui::Visuals& v = ctx.visuals();
  ui::Frame frame;
  // The border is the accent colour at an alpha of 102 of 255, which is 40 percent.
  frame.margins(ui::Margin{6, 6, 5, 5})
      .stroked(ui::Stroke{1, ui::Color32::rgba(kLspNoteAccent.r, kLspNoteAccent.g, kLspNoteAccent.b, 102)})
      .rounded(5)
      .filled(v.faint_bg);
  // The floor of 1 keeps the width positive when no room is left.
  frame.fixed_width(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  frame.show([&] { lsp_tier_note(ctx, kLspNoteAccent); });
  page_gap(6);
  bool changed = false;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5, 2));
  // BeginTable returns false when the table is clipped away, and EndTable may be called only when
  // it returned true. The padding pushed above is popped in both cases, and a skipped table counts
  // as unchanged.
  if (ImGui::BeginTable("editor_lsp_settings", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    changed = language_servers_table(ctx, parts);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  return changed;
}

}  // namespace

std::uint8_t settled_indent_width(std::uint8_t width) {
  return std::clamp(width, kIndentWidthMin, kIndentWidthMax);
}

// Ids are compared exactly, including case. An unknown id leaves all switches as they were, so a
// new server needs its own branch here.
bool store_lsp_switch(settings::EditorLspSettings& lsp, std::string_view id, bool on) {
  if (id == "rust") {
    lsp.rust = on;
  } else if (id == "typescript") {
    lsp.typescript = on;
  } else if (id == "python") {
    lsp.python = on;
  } else if (id == "go") {
    lsp.go = on;
  } else if (id == "clangd") {
    lsp.clangd = on;
  } else {
    return false;
  }
  return true;
}

std::string_view language_server_tier(const lsp::LanguageServerRow& row, bool enabled) {
  // The switch is tested first, so a server that is switched off reads "Off" even when its program
  // is missing. Switched on, the same server reads "Missing".
  if (!enabled) return "Off";
  return row.installed ? kTierInstalled : std::string_view("Missing");
}

void draw_editor_page(ui::Context& ctx, const EditorPageParts& parts) {
  // The settings pointer is used without a test and must be set; the store and the list of
  // controls may be empty.
  settings::EditorSection& s = *parts.settings;
  // Kept in a variable of its own so that the second section is drawn even when this one changed.
  const bool editing = section_frame_changed(ctx, "Editing", [&] { return editing_body(ctx, parts); });
  const bool servers =
      section_frame_changed(ctx, "Language servers", [&] { return language_servers_body(ctx, parts); });
  if (!editing && !servers) return;
  // Runs only after a change. A stored width of 12 stays 12 while the page is merely shown, and
  // becomes 8 once, say, a check box is toggled.
  s.editor.indent_width = settled_indent_width(s.editor.indent_width);
  if (parts.store) parts.store(s);
}

}  // namespace vessarin::app::settings_pages
