// The capabilities view and its pieces. The list lays out only the rows in
// sight (each row has the same height), so thousands of skills cost one
// filter pass a frame; every text that came from a file is drawn escaped.
#include "skills/skills_draw.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "perf/perf_recorder.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::skills_tab {

namespace {

// The height of every row outside the MCP section. The selectable area is 4 less, 36, which leaves
// a gap between rows.
constexpr float kRowHeight = 40;
constexpr ui::Color32 kSkillsErrorRed = ui::Color32::rgb(0xff, 0x6b, 0x6b);

// Rounds halves up: 255 gives 127.5 and so 128, and 1 stays 1 and doesn't vanish.
std::uint8_t halve_channel(std::uint8_t value) {
  return static_cast<std::uint8_t>(std::lround(static_cast<float>(value) * 0.5f));
}

void draw_skills_row(ui::Context& ctx, const ListedRow& row, bool selected, bool& clicked) {
  // All rows use the same hidden label, so the hash of the name is what gives each its own ImGui
  // id.
  ImGui::PushID(static_cast<int>(std::hash<std::string>{}(row.id.name)));
  // Read before the Selectable, which moves the cursor on; the text is then painted over the row
  // from this corner.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  clicked = ImGui::Selectable("##capability", selected, ImGuiSelectableFlags_None, ImVec2(width, kRowHeight - 4));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ui::Visuals& v = ctx.visuals();
  const float text_x = top.x + 4;
  // Text added to the draw list takes no part in the layout and would run past the row, so a long
  // title or detail is cut at these edges.
  const ImVec4 clip(top.x, top.y, top.x + width, top.y + kRowHeight);
  const std::string title = escape_controls(row.title);
  dl->AddText(nullptr, 0, ImVec2(text_x, top.y + 2), widgets::strong_text_color(v).packed(), title.c_str(), nullptr, 0,
              &clip);
  if (!row.detail.empty()) {
    const std::string detail = escape_controls(row.detail);
    dl->AddText(nullptr, 0, ImVec2(text_x, top.y + 2 + ImGui::GetTextLineHeight()), v.weak_text_color().packed(),
                detail.c_str(), nullptr, 0, &clip);
  }
  ImGui::PopID();
}

}  // namespace

std::string_view sandbox_mode_name(settings::SandboxMode mode) { return settings::stored_name(mode); }

std::string_view permission_mode_label(settings::PermissionMode mode) {
  switch (mode) {
    case settings::PermissionMode::Plan:
      return "Plan";
    case settings::PermissionMode::AcceptEdits:
      return "Accept edits";
    case settings::PermissionMode::Bypass:
      return "Full access";
  }
  // Reached only by a value outside the enum, which is labelled as the middle mode and not as full
  // access.
  return "Accept edits";
}

// Halves the colour channels along with alpha: 40, 40, 40, 255 becomes 20, 20, 20, 128.
ui::Color32 half_alpha(ui::Color32 color) {
  return ui::Color32::rgba(halve_channel(color.r), halve_channel(color.g), halve_channel(color.b),
                           halve_channel(color.a));
}

void draw_skills_section_row(ui::Context& ctx, SkillsTab& tab) {
  (void)ctx;
  struct Tab {
    Section section;
    const char* label;
  };
  static constexpr Tab kTabs[] = {{Section::Skills, "Skills"},
                                  {Section::Mcp, "MCP"},
                                  {Section::Secrets, "Secrets"},
                                  {Section::Envelope, "Envelope"}};
  bool first = true;
  for (const Tab& t : kTabs) {
    if (!first) ImGui::SameLine();
    first = false;
    const std::string label = std::string(t.label) + " " + std::to_string(tab.count(t.section)) + "##section";
    // The last argument leaves out the part after ##, which is not drawn, so the width fits the
    // visible text. Without a width the first Selectable would take the whole line and leave no
    // room for the others.
    const float width = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
    if (ImGui::Selectable(label.c_str(), tab.active_section == t.section, ImGuiSelectableFlags_None,
                          ImVec2(width, 0)) &&
        tab.active_section != t.section) {
      tab.active_section = t.section;
      // The selection belongs to the section being left, so it is dropped. Clicking the section
      // that is already active does not get here and keeps it.
      tab.selected.reset();
    }
  }
}

void draw_mcp_servers_intro(ui::Context& ctx, ui::Color32 accent) {
  const std::string heading = ui::icon_text(ui::Icon::Sparkle) + "  Agent MCP tools";
  ImGui::TextColored(accent.to_float(), "%s", heading.c_str());
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().to_float());
  ImGui::TextWrapped("Servers here expose tools to the agent as mcp__name__tool. Their tools are listed when they "
                     "are added and kept in .vessarin/mcp.json.");
  ImGui::PopStyleColor();
}

// Draws the rows and reports what happened, but doesn't change the selection itself;
// draw_capabilities_view settles that from the outcome.
ListOutcome draw_skills_tab(ui::Context& ctx, SkillsTab& tab, std::string_view query) {
  ListOutcome outcome;
  if (tab.active_section == Section::Mcp && tab.loaded().mcp_error) {
    ImGui::PushStyleColor(ImGuiCol_Text, kSkillsErrorRed.to_float());
    ImGui::TextWrapped("%s", escape_controls(*tab.loaded().mcp_error).c_str());
    ImGui::PopStyleColor();
  }
  const std::vector<ListedRow> rows = tab.rows(tab.active_section, query);
  // The first row is offered as the fallback selection; an empty list offers none.
  if (!rows.empty()) outcome.fallback = rows.front().id;
  if (tab.selected) {
    // False when the filter or a reload has taken the selected row out of the list. This is worked
    // out over all rows here, because the callback below runs only for those in sight.
    outcome.keep = std::any_of(rows.begin(), rows.end(), [&](const ListedRow& r) { return r.id == *tab.selected; });
  }
  // The list places rows by this height alone, so it must match what the row functions draw; MCP
  // rows have their own.
  const float height = tab.active_section == Section::Mcp ? mcp_row_height() : kRowHeight;
  ui::virtual_list(ctx, "capability_rows", rows.size(), height, [&](std::size_t i) {
    bool clicked = false;
    const bool selected = tab.selected == rows[i].id;
    if (rows[i].id.section == Section::Mcp) {
      draw_mcp_server_row(ctx, tab, rows[i], selected, clicked);
    } else if (rows[i].id.section == Section::Secrets) {
      draw_secret_row(ctx, tab, rows[i], selected, clicked, kRowHeight);
    } else {
      draw_skills_row(ctx, rows[i], selected, clicked);
    }
    if (clicked) outcome.clicked = rows[i].id;
  });
  return outcome;
}

void draw_capabilities_view(ui::Context& ctx, SkillsTab& tab, const std::optional<std::filesystem::path>& workspace,
                            const settings::Settings& settings, CentreView& centre) {
  perf::PerfScope scope("skills.sidebar");
  if (!workspace) {
    ImGui::TextUnformatted("No folder open.");
    centre = CentreView::Skills;
    // Returns before PushID, so there is no id to pop on this path.
    return;
  }
  {
    perf::PerfScope loading("skills.ensure_loaded");
    tab.ensure_loaded(*workspace, ctx.time());
  }
  // Copied every frame before the section row is drawn, because the Envelope rows, here and in the
  // skills centre, are built from these fields and not from the settings.
  tab.sandbox_mode_name = std::string(sandbox_mode_name(settings.sandbox_mode));
  tab.permission_mode_label = std::string(permission_mode_label(settings.permission_mode));
  tab.sandbox_grant_dirs = settings.sandbox_grant_dirs;
  tab.refresh_mcp_monitor(ctx.time());

  ImGui::PushID("capabilities_view");
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextColored(ctx.visuals().weak_text_color().to_float(), "CAPABILITIES");
  ImGui::Dummy(ImVec2(0, 4));
  draw_skills_section_row(ctx, tab);
  ImGui::Dummy(ImVec2(0, 4));
  ui::TextFieldOptions field;
  field.hint = "Filter\u2026";
  field.width = ImGui::GetContentRegionAvail().x;
  (void)ui::text_field(ctx, "capabilities_filter", tab.filter, field);
  ImGui::Dummy(ImVec2(0, 4));
  // Only opens the dialog's state; the dialog is drawn by draw_add_capability_dialog.
  if (ImGui::Button("+ Add capability", ImVec2(ImGui::GetContentRegionAvail().x, 24))) tab.open_dialog();
  if (tab.active_section == Section::Mcp) {
    ui::Frame box;
    box.margins(ui::Margin::symmetric(6, 5))
        .filled(half_alpha(ctx.visuals().faint_bg))
        .stroked(ui::Stroke{1, kMcpBoxStroke})
        .rounded(5)
        .fixed_width(ImGui::GetContentRegionAvail().x);
    box.show([&] { draw_mcp_servers_intro(ctx, kMcpAccent); });
    ImGui::Dummy(ImVec2(0, 4));
    std::size_t running = 0;
    // Counts only entries that are true: on, off, on gives 2. With none running the summary line
    // is left out.
    for (const auto& [name, on] : tab.mcp_running) running += on ? 1 : 0;
    if (running > 0) {
      std::uint64_t bytes = 0;
      for (const auto& [name, figure] : tab.mcp_figures) bytes += figure;
      const std::string line = std::to_string(running) + " running \u00b7 " + format_byte_size(bytes);
      ImGui::TextUnformatted(line.c_str());
    }
    draw_mcp_acceptance(ctx, tab);
  }
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::Separator();
  const std::string query = capability_query(tab.filter);
  // Declared outside the scroll area because the lambda fills it in and the selection is settled
  // after the area has closed.
  ListOutcome outcome;
  ui::scroll_area(ctx, "capabilities_list", {}, [&] { outcome = draw_skills_tab(ctx, tab, query); });
  // Runs after the rows are drawn, so a row clicked in this frame is highlighted from the next
  // one.
  tab.selected = select_after_list(tab.selected, outcome);
  ImGui::PopID();
  centre = CentreView::Skills;
}

}  // namespace vessarin::app::skills_tab
