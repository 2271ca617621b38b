/*
 * Draws the manager's button row, the load problems and one bordered card per installed extension,
 * and returns the frame's clicks as a single value. That value starts empty on each call and is
 * passed down by reference, so the buttons, switches, view buttons and row menus all write into
 * it. Nothing is carried out while drawing, which leaves the extension list unchanged during the
 * loop over it. A card's border is drawn after its body, since the height is known only then.
 */
#include "extension_dockable/extensions_view.hpp"

#include <imgui.h>

#include <algorithm>

#include "agent_panel/parts/panel_helpers.hpp"
#include "extension_widgets/widget_lookups.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::extension_dockable {

namespace {

// Passing both ends means the view needs no terminating null, and percent signs in an extension's
// text are shown as they are.
void label(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

void weak_label(ui::Context& ctx, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().to_float());
  label(text);
  ImGui::PopStyleColor();
}

// `right`: the card's inner right edge (screen points), where the switch ends.
void draw_card_body(ui::Context& ctx, const extensions::InstalledExtension& ext, bool enabled, float right,
                    ExtensionsViewRequests& out) {
  const extensions::Manifest& m = ext.manifest;
  // Header row: name, version, where it lives, and the switch at the right.
  label(m.name);
  if (!m.version.empty()) {
    ImGui::SameLine();
    weak_label(ctx, "v" + m.version);
  }
  ImGui::SameLine();
  weak_label(ctx, ext.in_project ? "project" : "global");
  // Must match the width draw_extension_enable_toggle computes, or the switch misses the card's
  // edge. A frame height of 20 gives 28.8, so with the edge at 300 the switch starts at 271.2.
  const float toggle_w = ImGui::GetFrameHeight() * 0.8f * 1.8f;
  ImGui::SameLine();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // When a long name leaves too little room, the larger value keeps the switch behind the text
  // instead of on top of it.
  ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, right - toggle_w), at.y));
  draw_extension_enable_toggle(ctx, m.id, enabled, out.manager.toggles);
  if (!m.author.empty()) weak_label(ctx, "by " + m.author);
  if (!m.description.empty()) label(m.description);
  // View ids are scoped by the extension id, so two extensions may use the same view id and title
  // without their buttons clashing.
  ImGui::PushID(m.id.c_str());
  for (const extensions::ViewContribution& view : m.views) {
    const bool dock = view.placement == extensions::ViewPlacement::Dock;
    const std::string text = widgets::glyph_text(extension_widgets::named_icon_glyph(view.icon)) + "  " +
                             (dock ? "Dockable" : "View") + ": " + view.title;
    ImGui::PushID(view.id.c_str());
    if (ImGui::Button(text.c_str())) {
      out.open_view = extensions::ExtensionViewSelection{m.id, view.id};
    }
    if (ImGui::IsItemHovered()) ui::tooltip(dock ? "Open this Dockable" : "Open this view");
    ImGui::PopID();
  }
  ImGui::PopID();
  if (m.status_bar) {
    label(widgets::glyph_text(extension_widgets::named_icon_glyph(m.status_bar->icon)) + "  Status bar: " +
          status_bar_label(*m.status_bar));
  }
  for (const extensions::CommandContribution& command : m.commands) {
    label(ui::icon_text(ui::Icon::FileText) + "  " + command.title);
  }
  for (const extensions::ToolContribution& tool : m.tools) {
    label(ui::icon_text(ui::Icon::Robot) + "  Tool: " + tool.name);
    // The hover test refers to the last item drawn, so it has to follow the tool's label directly.
    if (ImGui::IsItemHovered()) ui::tooltip(tool.description + " \u2014 agent tool (project extensions only)");
  }
  ImGui::Dummy(ImVec2(0, 4));
  draw_extension_row_menu(ctx, m.id, out.manager.share, out.manager.uninstall);
}

void draw_cards(ui::Context& ctx, const ExtensionsViewScene& scene, ExtensionsViewRequests& out) {
  const ui::Visuals& v = ctx.visuals();
  constexpr float kMargin = 6;
  for (const extensions::InstalledExtension& ext : scene.extensions) {
    // Looked up afresh for each card on every frame, so a switch moves as soon as the disabled
    // list has changed.
    const bool enabled = extensions::extension_enabled(ext.manifest.id, scene.disabled);
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // ImGui adds the item spacing after the dummy, so it is subtracted here: with a spacing of 4
    // the dummy is 2 high and the body starts 6 below the card's top.
    ImGui::Dummy(ImVec2(0, kMargin - ImGui::GetStyle().ItemSpacing.y));
    ImGui::Indent(kMargin);
    ImGui::BeginGroup();
    draw_card_body(ctx, ext, enabled, top.x + width - kMargin, out);
    ImGui::EndGroup();
    ImGui::Unindent(kMargin);
    ImGui::Dummy(ImVec2(0, kMargin - ImGui::GetStyle().ItemSpacing.y));
    // The cursor already stands one spacing below the last dummy; taking that off puts the border
    // 6 below the body, matching the top margin.
    const float bottom = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y;
    ImGui::GetWindowDrawList()->AddRect(top, ImVec2(top.x + width, bottom),
                                        v.noninteractive.bg_stroke.color.packed(), ImGui::GetStyle().FrameRounding,
                                        0, std::max(1.0f, v.noninteractive.bg_stroke.width));
    ImGui::Dummy(ImVec2(0, 4));
  }
}

}  // namespace

// The item's text wins, then its source, then a fixed word, so the label is never blank. A text of
// only spaces with the source " git " gives "git".
std::string status_bar_label(const extensions::StatusBarContribution& item) {
  std::string_view word = text::trim(item.text);
  if (word.empty()) word = text::trim(item.source);
  return word.empty() ? std::string("chip") : std::string(word);
}

void draw_extension_view_title(ui::Context& ctx, std::string_view title) {
  weak_label(ctx, title);
  ImGui::Separator();
}

ExtensionsViewRequests draw_extensions_view(ui::Context& ctx, const ExtensionsViewScene& scene) {
  ExtensionsViewRequests out;
  ImGui::Dummy(ImVec2(0, 2));
  draw_extensions_manager_buttons(ctx, out.manager.buttons);
  ImGui::Separator();
  if (!scene.problems.empty()) {
    // Pushed once around the whole loop, so the pop after it must stay outside the loop.
    ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().error.to_float());
    for (const extensions::ExtensionLoadError& problem : scene.problems) {
      label(ui::icon_text(ui::Icon::Warning) + "  " + problem.subject + ": " + problem.message);
    }
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 4));
  }
  if (scene.extensions.empty()) {
    ImGui::Dummy(ImVec2(0, 6));
    agent_panel::draw_empty_state(ctx, ui::code_point(ui::Icon::PuzzlePiece), "No extensions installed",
                                  "New scaffolds a starter, Samples installs Hello and Pulse, Install zip opens a "
                                  "share-pack, or drop a folder with extension.json and Reload.");
    // Clicks on the button row are already in the result, so New, Samples and Install zip work
    // with an empty list too.
    return out;
  }
  // The zero size takes all the space left, so the cards scroll while the buttons and problems
  // stay in place. EndChild is due even when BeginChild returns false, which is why it stands
  // outside the condition.
  if (ImGui::BeginChild("extension_cards", ImVec2(0, 0))) draw_cards(ctx, scene, out);
  ImGui::EndChild();
  return out;
}

}  // namespace vessarin::app::extension_dockable
