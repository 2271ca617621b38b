// The search tab drawn: header, query and replace fields, the status line,
// and the result rows (in a list that lays out only the rows in view) or the
// empty state that stands in for them.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "search_tab/search_rows.hpp"
#include "search_tab/search_tab.hpp"
#include "search_tab/search_widgets.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::search_tab {

namespace {

struct HeaderAction {
  char32_t glyph;
  const char* hover;
};
constexpr HeaderAction kHeaderActions[] = {{ui::code_point(ui::Icon::ArrowsClockwise), "Search again"},
                                           {ui::code_point(ui::Icon::ListBullets), "Collapse results"},
                                           {ui::code_point(ui::Icon::FilePlus), "Open search editor"}};

}  // namespace

void SearchTab::draw_header(ui::Context& ctx) {
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
  ImGui::TextUnformatted("SEARCH");
  ImGui::PopStyleColor();
  // The header's actions carry no action yet; they stay at the right edge.
  const float button = 16 + 8;  // an icon button's square side at 16 points
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Three square buttons and the two gaps between them: with a spacing of 8 that is 3 * 24 + 2 * 8
  // = 88.
  const float width = 3 * button + 2 * spacing;
  const float right = ImGui::GetWindowContentRegionMax().x;
  // The offset counts from the window's left edge. The max stops a narrow side bar from pushing
  // the buttons left of where a line starts.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - width));
  for (const HeaderAction& action : kHeaderActions) {
    (void)ui::icon_button(ctx, action.hover, action.glyph, 16, action.hover);
    // Comparing addresses finds the last button, which works because the loop binds references to
    // the array's own elements. After it the line has to end, so that the gap below starts a new
    // one.
    if (&action != &kHeaderActions[2]) ImGui::SameLine();
  }
  ImGui::Dummy(ImVec2(0, 6));
}

void SearchTab::draw_fields(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace) {
  const float available = ImGui::GetContentRegionAvail().x;
  ui::TextFieldOptions query_options;
  query_options.hint = "Search";
  query_options.width = std::max(available, 80.0f);
  // Reads the flag and resets it in one step, so one clear() is reported to the text field for a
  // single frame.
  query_options.text_replaced = std::exchange(query_replaced_, false);
  ImGui::BeginDisabled(!workspace);
  const ui::TextFieldResponse field = ui::text_field(ctx, "search_query", query_, query_options);
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::Text);
  // Enter submits too, so unchanged text can be searched again. submit() empties the results at
  // once, which means the status line and the list drawn later in this frame already show the new
  // state.
  if (workspace && (field.changed || field.submitted)) submit(*workspace);
  ImGui::Dummy(ImVec2(0, 4));
  // The replace field keeps no text: it is empty again on the next frame.
  std::string replace;
  ui::TextFieldOptions replace_options;
  replace_options.hint = "Replace";
  // Leaves 32 points at the right for the clear button, with a floor of 80 that wins over it in a
  // very narrow side bar.
  replace_options.width = std::max(available - 32, 80.0f);
  (void)ui::text_field(ctx, "search_replace", replace, replace_options);
  if (!query_.empty()) {
    ImGui::SameLine();
    // clear() runs after the query field was drawn, so the emptied text shows there on the next
    // frame.
    if (ui::icon_button(ctx, "search_clear", ui::code_point(ui::Icon::X), 16, "Clear search").clicked) clear();
  }
  ImGui::Dummy(ImVec2(0, 8));
}

void SearchTab::draw_status(ui::Context& ctx) {
  // The hits are grouped here just to count the files; draw_list() groups them again for its rows.
  draw_search_status_line(ctx, search_status_line(searching_, last_query_, results_.size(),
                                                  group_hits(results_).size(), capped_));
}

std::optional<SearchOpenRequest> SearchTab::ui(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace) {
  // Going from no workspace to a first one keeps the typed text. A change from one folder to
  // another, or to none, clears the search, and it does so before apply_results(), so a late
  // message for the old query no longer matches.
  if (workspace != workspace_) {
    // Another project's results never show here.
    if (workspace_) clear();
    workspace_ = workspace;
  }
  // Done before drawing, so the status line and the list of one frame describe the same results.
  apply_results();
  ImGui::PushID("search_tab");
  draw_header(ctx);
  draw_fields(ctx, workspace);
  draw_status(ctx);
  std::optional<SearchOpenRequest> request;
  const std::optional<EmptyState> empty = search_empty_state(workspace.has_value(), searching_, last_query_,
                                                             results_.empty());
  if (empty) {
    ui::scroll_area(ctx, "search_status_block", {}, [&] {
      ImGui::Dummy(ImVec2(0, 8));
      draw_sidebar_empty_state(ctx, empty->glyph, empty->title, empty->body);
    });
  } else {
    request = draw_list(ctx);
  }
  ImGui::PopID();
  return request;
}

std::optional<SearchOpenRequest> SearchTab::draw_list(ui::Context& ctx) {
  const std::vector<FileGroup> groups = group_hits(results_);
  const std::vector<SearchRow> rows = build_search_rows(groups);
  // The cap counts rows, not hits, so file headers use it up too. With kRowCap + 30 rows the list
  // stops at kRowCap and the button below offers the other 30.
  const std::size_t shown = show_all_results_ ? rows.size() : std::min(rows.size(), kRowCap);
  const bool more = rows.size() > kRowCap && !show_all_results_;
  std::optional<SearchOpenRequest> request;
  ui::ScrollAreaOptions options;
  // Keeps one button row free under the list for "show more"; the list itself does not shrink
  // below 22 points.
  if (more) options.height = std::max(ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing(), 22.0f);
  // Without vertical spacing the rows touch, and `height` below, read while this is in force,
  // comes to kRowHeight.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ui::scroll_area(ctx, "search_results", options, [&] {
    const float height = kRowHeight + ImGui::GetStyle().ItemSpacing.y;
    // The clipper works out the rows in view from one fixed height, so each row has to advance the
    // cursor by exactly `height`.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(shown), height);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        // Rows share the button id "row"; the index tells them apart.
        ImGui::PushID(i);
        const float y = ImGui::GetCursorPosY();
        RowClick click = draw_search_row(ctx, rows[static_cast<std::size_t>(i)], groups, results_, last_query_,
                                         active_hit_);
        // Row kinds leave the cursor at different places, so it is set to the next row's top. The
        // empty item after it makes ImGui count the moved cursor in the content size.
        ImGui::SetCursorPosY(y + height);
        ImGui::Dummy(ImVec2(0, 0));
        ImGui::PopID();
        if (!click) continue;
        const SearchHit& hit = results_[click->hit];
        if (click->header || hit.line == 0) {
          request = SearchOpenRequest{hit.path, std::nullopt, std::nullopt};
        } else {
          active_hit_ = std::make_pair(hit.path, hit.line);
          request = SearchOpenRequest{hit.path, hit.line, last_query_};
        }
      }
    }
    clipper.End();
  });
  ImGui::PopStyleVar();
  if (more) {
    if (ImGui::Button(ui::show_more_label(rows.size() - kRowCap).c_str())) {
      // `shown` is already fixed for this frame, so the longer list needs another one, which the
      // repaint request brings.
      show_all_results_ = true;
      ctx.request_repaint("search shows every row");
    }
    widgets::hover_tooltip(ctx, "search_show_more", "Show every search result row");
  }
  return request;
}

}  // namespace vessarin::app::search_tab
