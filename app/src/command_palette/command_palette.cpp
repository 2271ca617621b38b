/*
 * Draws the floating palette and turns typed text and taken keys into one picked action. A frame
 * starts with take_keys, which gathers presses into keys_; show then handles Escape or calls draw,
 * which reads the query field, rebuilds the rows, moves the selection and lays out the list.
 * Command rows are filtered anew on each call, while file rows are cached behind rank_key_ and
 * ranked from the snapshot stored at opening. show clears keys_ on every path, so a press counts
 * for one frame. The free functions hold the layout, filter and selection rules without touching
 * the palette's state.
 */
#include "command_palette/command_palette.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "perf/perf_recorder.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/input.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"

namespace vessarin::command_palette {

namespace {

constexpr float kPaletteIconInset = 8;
// Width kept for the icon: a row's label starts 8 + 22 = 30 points from the row's left edge.
constexpr float kPaletteIconColumn = 22;
constexpr float kPaletteLabelSize = 14;
constexpr float kPaletteDetailSize = 12.5f;
constexpr float kPalettePadding = 6;
// Bounds the repaints asked for while the field waits for focus, so a field that never gets it
// cannot keep the window drawing.
constexpr int kPaletteFocusFrames = 8;

// Rounds to a multiple of 1/32, a fraction a float holds exactly: 10.02 becomes 10.03125.
float round_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

// Takes every press of `key` without modifiers this frame; how many.
int take_palette_key(const ui::Context& ctx, ui::Key key) {
  int n = 0;
  for (const ui::KeyPress& k : ctx.input().keys) {
    if (k.key == key && k.mods == ui::Mods::none() && ctx.consume_key(key, ui::Mods::none())) ++n;
  }
  // ImGui reads its own key state, so a press taken from our input has to be hidden there as well.
  // With nothing taken, ImGui keeps the key.
  if (n > 0) ui::hide_key_press_from_toolkit(key);
  return n;
}

char32_t command_row_icon(const PaletteAction& action) {
  if (std::holds_alternative<app::cmd::OpenWorkspace>(action) || std::holds_alternative<app::cmd::PickWorkspace>(action)) {
    return ui::code_point(ui::Icon::FolderOpen);
  }
  if (std::holds_alternative<app::cmd::OpenSettingsPage>(action)) return ui::code_point(ui::Icon::GearSix);
  // The dialog command serves several dialogs, so the id is compared too: the settings window gets
  // the gear, another dialog falls through to the sparkle.
  if (const auto* open = std::get_if<app::cmd::OpenDialog>(&action); open && open->id == app::kSettingsWindow) {
    return ui::code_point(ui::Icon::GearSix);
  }
  if (std::holds_alternative<app::cmd::RunExtensionCommand>(action)) return ui::code_point(ui::Icon::Plug);
  return ui::code_point(ui::Icon::Sparkle);
}

std::string utf8_of(char32_t cp) {
  std::string s;
  text::append_utf8(s, cp);
  return s;
}

// One item of the list: a row, or the header of the section it starts.
struct ListItem {
  // For a header this is the row that follows it; for a row, its index in the palette's rows. The
  // header points into that row's section string, so items must not outlive the rows or a change
  // to them.
  std::size_t row = 0;
  const std::string* header = nullptr;
};

// Puts a header before each run of rows with the same section. Sections recent, recent, results
// give five items: header, row 0, row 1, header, row 2. Headers count towards kPaletteMaxItems,
// hence the second check after adding one. Command mode gets no headers.
std::vector<ListItem> list_items(const std::vector<PaletteRow>& rows, bool file_mode) {
  std::vector<ListItem> items;
  const std::string* section = nullptr;
  for (std::size_t i = 0; i < rows.size() && items.size() < kPaletteMaxItems; ++i) {
    if (file_mode && (section == nullptr || *section != rows[i].section)) {
      section = &rows[i].section;
      items.push_back({i, section});
      if (items.size() >= kPaletteMaxItems) break;
    }
    items.push_back({i, nullptr});
  }
  return items;
}

// Paints over the field that was just drawn, offset by the frame padding so the hint starts where
// typed text would, and clipped so a narrow field cuts it off.
void draw_palette_hint(const ui::Context& ctx, const ui::Rect& field, const char* hint) {
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(ImVec2(field.x0, field.y0), ImVec2(field.x1, field.y1), true);
  dl->AddText(ImVec2(field.x0 + pad.x, field.y0 + pad.y), ctx.visuals().weak_text_color().packed(), hint);
  dl->PopClipRect();
}

void draw_palette_header(const ui::Context& ctx, const std::string& text, float width) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImFont* font = ui::proportional_font(kPaletteDetailSize);
  const float y = p.y + (kPaletteRowHeight - kPaletteDetailSize) / 2;
  ImGui::GetWindowDrawList()->AddText(font, kPaletteDetailSize, ImVec2(p.x + kPaletteIconInset, y),
                                      ctx.visuals().weak_text_color().packed(), text.c_str());
  // The text goes straight to the draw list and takes no layout space, so the dummy claims it. It
  // must be exactly one row high, because the virtual list and the scroll arithmetic count every
  // item as kPaletteRowHeight.
  ImGui::Dummy(ImVec2(width, kPaletteRowHeight));
}

// Draws one row; true when it was clicked.
bool draw_palette_row(const ui::Context& ctx, const PaletteRow& row, bool selected, float width) {
  const ui::Visuals& v = ctx.visuals();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // The invisible button provides both the click and the row's layout space; everything after it
  // is painted over its rectangle from p, the cursor position saved beforehand.
  const bool clicked = ImGui::InvisibleButton("palette_row", ImVec2(width, kPaletteRowHeight));
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) ui::set_cursor(ui::Cursor::PointingHand);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (selected || hovered) {
    ui::Color32 fill = v.selection_bg;
    // A hovered row that is not selected gets the selection colour at half its alpha, so the two
    // stay distinguishable.
    if (!selected) fill.a = static_cast<std::uint8_t>(fill.a / 2);
    dl->AddRectFilled(ImVec2(p.x + 2, p.y + 1), ImVec2(p.x + width - 2, p.y + kPaletteRowHeight - 1), fill.packed(),
                      4.0f);
  }
  const ImU32 text = v.text_color().packed();
  const ImU32 weak = v.weak_text_color().packed();
  ImFont* label_font = ui::proportional_font(kPaletteLabelSize);
  ImFont* detail_font = ui::proportional_font(kPaletteDetailSize);
  // The label font may lack the icon's glyph, so a font that has it is looked up for this one
  // character.
  ImFont* icon_font = ui::font_with_glyph(label_font, row.icon, kPaletteLabelSize);
  const float label_y = p.y + (kPaletteRowHeight - kPaletteLabelSize) / 2;
  const float detail_y = p.y + (kPaletteRowHeight - kPaletteDetailSize) / 2;
  dl->AddText(icon_font, kPaletteLabelSize, ImVec2(p.x + kPaletteIconInset, label_y), weak, utf8_of(row.icon).c_str());
  const float text_x = p.x + kPaletteIconInset + kPaletteIconColumn;
  dl->PushClipRect(ImVec2(p.x, p.y), ImVec2(p.x + width - 4, p.y + kPaletteRowHeight), true);
  dl->AddText(label_font, kPaletteLabelSize, ImVec2(text_x, label_y), text, row.label.c_str());
  const float label_w = label_font->CalcTextSizeA(kPaletteLabelSize, FLT_MAX, 0, row.label.c_str()).x;
  // An empty section marks a command row, which shows its category; a file row shows its folder. A
  // file at the top of the workspace has an empty folder and gets no second text.
  const std::string& second = row.section.empty() ? row.category : row.detail;
  if (!second.empty()) {
    dl->AddText(detail_font, kPaletteDetailSize, ImVec2(text_x + label_w + 10, detail_y), weak, second.c_str());
  }
  if (row.shortcut) {
    // Measured first so the shortcut can be right-aligned, ending 10 points before the row's right
    // edge.
    const float w = detail_font->CalcTextSizeA(kPaletteDetailSize, FLT_MAX, 0, row.shortcut->c_str()).x;
    dl->AddText(detail_font, kPaletteDetailSize, ImVec2(p.x + width - 10 - w, detail_y), weak, row.shortcut->c_str());
  }
  dl->PopClipRect();
  return clicked;
}

}  // namespace

// The screen less its margin, at most 560 and never negative: a 1000 point screen gives 560, a 300
// point one 260, and one narrower than the margin 0.
float palette_width(float screen_width) {
  return round_32nd(std::max(0.0f, std::min(screen_width - kPaletteScreenMargin, kPaletteMaxWidth)));
}

// Centres the palette: on a 1000 point screen (1000 - 560) / 2 = 220.
float palette_left(float screen_width) { return round_32nd((screen_width - palette_width(screen_width)) / 2); }

// The joining space lets a query run across both parts: "file open" finds "Open Folder…" in
// category "File". Spaces in the query are matched literally, not as separators between words.
bool command_row_visible(std::string_view category, std::string_view label, std::string_view query) {
  if (query.empty()) return true;
  std::string haystack;
  haystack.reserve(category.size() + 1 + label.size());
  haystack.append(category);
  haystack += ' ';
  haystack.append(label);
  return text::to_lower_ascii(haystack).find(text::to_lower_ascii(query)) != std::string::npos;
}

std::size_t select_after_keys(std::size_t selected, std::size_t count, const PaletteKeys& keys) {
  if (count == 0) return 0;
  if (keys.down > 0) selected = (selected + 1) % count;
  // Adding count before subtracting keeps the unsigned value from wrapping below zero: from row 0
  // of 5, (0 + 5 - 1) % 5 = 4.
  if (keys.up > 0) selected = (selected + count - 1) % count;
  // Catches a selection left beyond a list that typing has shortened: row 7 with 3 rows left and
  // no keys becomes row 2.
  return std::min(selected, count - 1);
}

// The order sets the priority: indexing hides an error, and an error hides the message about an
// empty index.
std::optional<std::string> file_status_line(const FileSnapshot& snapshot) {
  if (snapshot.indexing) return "Indexing Git-tracked files\u2026";
  if (snapshot.error) return "No Git file index: " + *snapshot.error;
  if (snapshot.entries.empty()) return "No Git-tracked files found.";
  return std::nullopt;
}

char32_t file_row_icon(std::string_view rel) {
  const std::size_t dot = rel.rfind('.');
  const std::size_t slash = rel.rfind('/');
  // A dot before the last slash belongs to a folder name, not an extension: "docs/v1.2/README"
  // gets the plain file icon.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return ui::code_point(ui::Icon::File);
  const std::string ext = text::to_lower_ascii(rel.substr(dot + 1));
  if (ext == "md" || ext == "markdown" || ext == "txt" || ext == "pdf" || ext == "rst")
    return ui::code_point(ui::Icon::FileText);
  if (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "gif" || ext == "svg" || ext == "webp" ||
      ext == "bmp" || ext == "ico") {
    return ui::code_point(ui::Icon::Camera);
  }
  return ui::code_point(ui::Icon::File);
}

// The reset both modes share. Clearing the text alone is not enough, so query_replaced_ tells the
// field to take the new value; focus_asks_ restarts the count of focus repaints.
void CommandPalette::open_common(bool file_mode) {
  open_ = true;
  file_mode_ = file_mode;
  query_.clear();
  selected_ = 0;
  focus_field_ = true;
  focus_asks_ = 0;
  query_replaced_ = true;
  keys_ = {};
}

void CommandPalette::open_commands() {
  open_common(false);
  snapshot_ = {};
  recent_entries_ = {};
  rank_key_.reset();
  file_rows_.clear();
}

void CommandPalette::open_files(FileSnapshot snapshot, const git::PathsEqual& equal) {
  open_common(true);
  snapshot_ = std::move(snapshot);
  // Matched against the stored snapshot, since the parameter has been moved from by now.
  recent_entries_ = git::find_recent_entries(snapshot_.entries, snapshot_.recent_files, equal);
  // A new snapshot can have the same revision, recents and empty query as the last one. If the old
  // key stayed, ranking would be skipped and the cleared rows would remain empty.
  rank_key_.reset();
  file_rows_.clear();
}

void CommandPalette::close() {
  open_ = false;
  keys_ = {};
}

// Adds to the counts, which show clears, so it has to run before show in a frame. While the
// palette is closed the keys are left for others.
void CommandPalette::take_keys(const ui::Context& ctx) {
  if (!open_) return;
  keys_.down += take_palette_key(ctx, ui::Key::Down);
  keys_.up += take_palette_key(ctx, ui::Key::Up);
  keys_.enter += take_palette_key(ctx, ui::Key::Enter);
  keys_.escape += take_palette_key(ctx, ui::Key::Escape);
}

void CommandPalette::rank_file_rows() {
  RankKey key{query_, snapshot_.recent_files, snapshot_.revision};
  // Unchanged query, recents and revision mean the cached rows still hold, so a frame without
  // typing costs one comparison.
  if (rank_key_ && *rank_key_ == key) return;
  perf::PerfScope scope("command_palette.file_rank");
  ++rank_runs_;
  file_rows_.clear();
  for (const git::FileCandidate& c : git::rank_files(snapshot_.entries, recent_entries_, query_)) {
    // Candidates refer to entries by index, which stays valid because the snapshot does not change
    // while the palette is open.
    const git::FileIndexEntry& entry = snapshot_.entries[c.entry];
    const std::size_t slash = entry.rel.rfind('/');
    PaletteRow row;
    // Splits at the last slash: "src/ui/main.cpp" gives label "main.cpp" and detail "src/ui".
    row.label = slash == std::string::npos ? entry.rel : entry.rel.substr(slash + 1);
    row.detail = slash == std::string::npos ? std::string() : entry.rel.substr(0, slash);
    row.section = c.recent ? kRecentSection : kResultsSection;
    row.icon = file_row_icon(entry.rel);
    row.action = app::cmd::OpenFile{entry.abs, std::nullopt, std::nullopt};
    file_rows_.push_back(std::move(row));
  }
  rank_key_ = std::move(key);
}

void CommandPalette::update_rows(std::span<const PaletteEntry> entries) {
  if (file_mode_) {
    rank_file_rows();
    return;
  }
  rows_.clear();
  for (const PaletteEntry& e : entries) {
    if (!command_row_visible(e.category, e.label, query_)) continue;
    // Filled by position in PaletteRow's field order. The two empty values are section and detail;
    // the empty section makes draw_palette_row show the category.
    rows_.push_back({e.label, e.category, {}, {}, e.shortcut, command_row_icon(e.action), e.action});
  }
}

std::optional<PaletteAction> CommandPalette::show(ui::Context& ctx, std::span<const PaletteEntry> entries) {
  if (!open_) {
    keys_ = {};
    return std::nullopt;
  }
  // Checked before drawing, so Escape wins over an Enter pressed in the same frame and nothing is
  // picked.
  if (keys_.escape > 0) {
    close();
    ctx.request_repaint("palette closed");
    return std::nullopt;
  }
  std::optional<PaletteAction> picked = draw(ctx, entries);
  keys_ = {};
  // The popup may have cleared open_ itself after a press outside; close and the repaint then run
  // just as they do after a pick.
  if (picked || !open_) {
    close();
    ctx.request_repaint("palette closed");
  }
  return picked;
}

// Clicks and Enter are only noted inside the popup and resolved after it, once it is known whether
// the palette is still open.
std::optional<PaletteAction> CommandPalette::draw(ui::Context& ctx, std::span<const PaletteEntry> entries) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float width = palette_width(vp->Size.x);
  const ImVec2 anchor(vp->Pos.x + palette_left(vp->Size.x), vp->Pos.y + kPaletteTop);
  const float inner = std::max(1.0f, width - 2 * kPalettePadding);
  std::optional<std::size_t> clicked;
  bool pick_selected = false;
  const ui::PopupResponse response = ui::popup(ctx, "command_palette", open_, anchor, [&] {
    ui::TextFieldOptions field;
    field.width = inner;
    field.request_focus = focus_field_;
    field.submit_on_enter = false;
    // A field still being edited from before the palette reopened drops its
    // own copy of the old query.
    field.text_replaced = std::exchange(query_replaced_, false);
    const ui::TextFieldResponse typed = ui::text_field(ctx, "command_palette_query", query_, field);
    focus_field_ = !typed.focused && !ImGui::IsAnyMouseDown();
    // The focus lands a frame after it is asked for: frames follow until the
    // field has it, so what is typed at once after opening reaches it.
    if (focus_field_ && focus_asks_++ < kPaletteFocusFrames) ctx.request_repaint("palette field focus");
    // The hint stays while the field is empty, focused or not: the field
    // keeps the focus the whole time the palette is open.
    if (query_.empty()) draw_palette_hint(ctx, typed.rect, file_mode_ ? kFileHint : kCommandHint);
    // The rows follow what was typed in this frame.
    update_rows(entries);
    const std::vector<PaletteRow>& shown = rows();
    const std::size_t before = selected_;
    // Runs after update_rows, so the selection is fitted to the rows of the query typed in this
    // frame.
    selected_ = select_after_keys(selected_, shown.size(), keys_);
    // Also true when a key left the selection in place, as with a single row, so an arrow press
    // brings back a selected row that was scrolled away.
    keys_moved_ = selected_ != before || keys_.down > 0 || keys_.up > 0;
    // Enter on an empty list does nothing and leaves the palette open.
    if (keys_.enter > 0 && !shown.empty()) pick_selected = true;
    if (file_mode_) {
      ImGui::Dummy(ImVec2(inner, 2));
      if (const auto status = file_status_line(snapshot_)) {
        ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().to_float());
        ImGui::TextUnformatted(status->c_str());
        ImGui::PopStyleColor();
      }
    }
    const std::vector<ListItem> items = list_items(shown, file_mode_);
    if (items.empty()) return;
    // The list shrinks to fit: 3 items take 96 points, 25 items stop at 10 rows, 320 points.
    const float height = kPaletteRowHeight * static_cast<float>(std::min(items.size(), kPaletteListRows));
    // Spacing between items would make rows sit further apart than kPaletteRowHeight and throw off
    // the offsets computed below.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ui::ScrollAreaOptions area;
    area.height = height;
    area.width = inner;
    (void)ui::scroll_area(ctx, "command_palette_list", area, [&] {
      const float row_width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
      if (keys_moved_) {
        // The selected row into sight.
        std::size_t at = 0;
        while (at < items.size() && (items[at].header != nullptr || items[at].row != selected_)) ++at;
        // Headers take up space too, so the offset uses the item's position, not the row number.
        // Item 12 has its top at 384; in a 320 point list scrolled to 0 its bottom, 416, is out of
        // sight, so the scroll becomes 416 - 320 = 96.
        const float top = kPaletteRowHeight * static_cast<float>(at);
        if (top < ImGui::GetScrollY()) ImGui::SetScrollY(top);
        if (top + kPaletteRowHeight > ImGui::GetScrollY() + height) ImGui::SetScrollY(top + kPaletteRowHeight - height);
      }
      (void)ui::virtual_list(ctx, "command_palette_rows", items.size(), kPaletteRowHeight, [&](std::size_t i) {
        const ListItem& item = items[i];
        if (item.header != nullptr) {
          draw_palette_header(ctx, *item.header, row_width);
        } else if (draw_palette_row(ctx, shown[item.row], item.row == selected_, row_width)) {
          clicked = item.row;
        }
      });
    });
    ImGui::PopStyleVar();
  });
  (void)response;
  if (!open_) return std::nullopt;  // a press outside closed it
  const std::vector<PaletteRow>& shown = rows();
  // A click takes precedence over Enter in the same frame, and the action is copied out before
  // show closes the palette.
  if (clicked && *clicked < shown.size()) return shown[*clicked].action;
  if (pick_selected && selected_ < shown.size()) return shown[selected_].action;
  return std::nullopt;
}

}  // namespace vessarin::command_palette
