#include "backup_dialogs/backup_dialogs.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <system_error>

#include "backup/backup.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::backup_dialogs {

namespace {

constexpr float kBody = 14;
constexpr float kSmall = 12;
constexpr float kModalMargin = 16;
// The project rows scroll past this height (a bundle may list hundreds).
constexpr float kProjectListMax = 300;

void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

void text(std::string_view t, float size, ui::Color32 colour, widgets::TextFit fit = widgets::TextFit::Wrap,
          bool strong = false, ui::FontFamily family = ui::FontFamily::proportional()) {
  widgets::card_label(t, widgets::CardText{size, std::move(family), colour, fit, strong});
}

void title_line(ui::Context& ctx, char32_t glyph, std::string_view title) {
  text(widgets::glyph_text(glyph), 18, ctx.visuals().text_color(), widgets::TextFit::Extend);
  ImGui::SameLine();
  text(title, 18, ctx.visuals().text_color(), widgets::TextFit::Extend, true);
}

void strong(ui::Context& ctx, std::string_view t) {
  text(t, kBody, widgets::strong_text_color(ctx.visuals()), widgets::TextFit::Wrap, true);
}

bool dialog_button(const std::string& label) {
  const bool clicked = ImGui::Button(label.c_str());
  if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::PointingHand);
  return clicked;
}

bool is_folder(const stdfs::path& p) {
  std::error_code ec;
  return !p.empty() && stdfs::is_directory(p, ec);
}

std::string display_name(const stdfs::path& folder) {
  const stdfs::path name = folder.filename();
  return name.empty() ? folder.string() : name.string();
}

}  // namespace

const std::array<const char*, kCategoryCount>& category_labels() {
  static const std::array<const char*, kCategoryCount> labels = {"Memory", "Skills", "Agents", "Artifacts",
                                                                 "Progress & missions"};
  return labels;
}

void open_backup_export_dialog(BackupState& state, const std::optional<stdfs::path>& active,
                               const std::vector<stdfs::path>& recents, bool global_brain_known) {
  BackupExportDialog dialog;
  auto offer = [&](const stdfs::path& folder, bool is_active) {
    if (folder.empty()) return;
    for (const BackupProjectChoice& row : dialog.projects) {
      if (row.folder == folder) return;
    }
    const stdfs::path brain = backup::brain_folder_of(folder);
    if (!is_folder(brain)) return;
    dialog.projects.push_back(BackupProjectChoice{display_name(folder), folder, brain, is_active, is_active});
  };
  if (active) offer(*active, true);
  for (const stdfs::path& folder : recents) offer(folder, false);
  dialog.categories = state.category_ticks;
  dialog.include_settings = true;
  dialog.include_themes = true;
  dialog.include_global_brain = global_brain_known;
  state.export_dialog = std::move(dialog);
  state.status.reset();
}

BackupImportDialog import_dialog_for(const stdfs::path& bundle, brain::BackupManifest manifest) {
  BackupImportDialog dialog;
  dialog.bundle = bundle;
  for (brain::BrainBundleCategory c : brain::parse_bundle_categories(manifest.categories)) {
    dialog.categories[static_cast<std::size_t>(c)] = true;
  }
  dialog.settings = manifest.has_settings;
  dialog.themes = manifest.has_themes;
  dialog.global_agents = manifest.has_global_agents;
  dialog.global_brain = manifest.has_global_brain;
  for (const brain::ProjectEntry& project : manifest.projects) {
    ImportRow row{project.name, project.slug, project.original_path, std::nullopt, false};
    if (is_folder(stdfs::path(project.original_path))) row.target = stdfs::path(project.original_path);
    row.include = row.target.has_value();
    dialog.rows.push_back(std::move(row));
  }
  dialog.manifest = std::move(manifest);
  return dialog;
}

ExportDialogAnswer draw_backup_export_dialog(ui::Context& ctx, BackupExportDialog& dialog, bool global_brain_known,
                                             const std::optional<std::string>& refusal) {
  ExportDialogAnswer answer;
  const ui::Visuals& v = ctx.visuals();
  ImGui::Dummy(ImVec2(kExportWidth, 0));
  // Text wraps at the body's own width, never the window's last one, so the
  // fitted window keeps its size from frame to frame.
  const ui::RightEdgeScope edge(ImGui::GetCursorScreenPos().x + kExportWidth);
  title_line(ctx, ui::code_point(ui::Icon::Export), "Create a backup");
  gap(2);
  text("Tick what you want to include, then choose where to save.", kBody, v.weak_text_color());
  gap(10);
  strong(ctx, "Categories");
  gap(2);
  ui::checkbox(ctx, "Settings & preferences", dialog.include_settings);
  ui::checkbox(ctx, "Themes", dialog.include_themes);
  for (std::size_t i = 0; i < kCategoryCount; ++i) ui::checkbox(ctx, category_labels()[i], dialog.categories[i]);
  gap(10);
  strong(ctx, "Include data from");
  gap(2);
  if (global_brain_known) {
    ui::checkbox(ctx, "The global (cross-project) brain", dialog.include_global_brain);
  } else {
    dialog.include_global_brain = false;
  }
  if (dialog.projects.empty()) {
    text("No projects with saved data yet.", kSmall, v.weak_text_color());
  }
  for (std::size_t i = 0; i < dialog.projects.size(); ++i) {
    BackupProjectChoice& row = dialog.projects[i];
    ImGui::PushID(static_cast<int>(i));
    ui::checkbox(ctx, row.name, row.include);
    if (ImGui::IsItemHovered()) ui::tooltip(row.folder.string());
    ImGui::PopID();
  }
  gap(12);
  text(ui::icon_label(ui::Icon::ShieldCheck, "API keys are never included."), kSmall, v.weak_text_color());
  if (refusal) {
    gap(8);
    text(ui::icon_label(ui::Icon::Warning, *refusal), kBody, v.error);
  }
  gap(10);
  if (dialog_button(ui::icon_label(ui::Icon::FolderOpen, "Choose folder & export"))) answer.export_requested = true;
  ImGui::SameLine();
  if (dialog_button("Cancel")) answer.cancel = true;
  return answer;
}

ImportDialogAnswer draw_backup_import_dialog(ui::Context& ctx, BackupImportDialog& dialog) {
  ImportDialogAnswer answer;
  const ui::Visuals& v = ctx.visuals();
  const brain::BackupManifest& m = dialog.manifest;
  ImGui::Dummy(ImVec2(kImportWidth, 0));
  const float left = ImGui::GetCursorScreenPos().x;
  const ui::RightEdgeScope edge(left + kImportWidth);
  title_line(ctx, ui::code_point(ui::Icon::UploadSimple), "Restore from a backup");
  gap(2);
  text("Made " + m.created_display + " on " + m.machine + " · Vessarin " + m.app_version, kBody, v.weak_text_color());
  gap(10);
  strong(ctx, "Bring in");
  gap(2);
  if (m.has_settings) ui::checkbox(ctx, "Settings & preferences", dialog.settings);
  if (m.has_themes) ui::checkbox(ctx, "Themes (" + std::to_string(m.theme_count) + ")", dialog.themes);
  for (std::size_t i = 0; i < kCategoryCount; ++i) {
    const auto named = std::find(m.categories.begin(), m.categories.end(),
                                 brain::to_text(static_cast<brain::BrainBundleCategory>(i)));
    if (named != m.categories.end()) ui::checkbox(ctx, category_labels()[i], dialog.categories[i]);
  }
  if (m.has_global_brain) ui::checkbox(ctx, "Global (cross-project) brain", dialog.global_brain);
  if (m.has_global_agents) ui::checkbox(ctx, "Global agents (personas)", dialog.global_agents);
  if (!dialog.rows.empty()) {
    gap(10);
    strong(ctx, "Projects");
    gap(2);
    const float row_height = ImGui::GetFrameHeightWithSpacing();
    const float height = std::min(kProjectListMax, row_height * static_cast<float>(dialog.rows.size()) + 4);
    ImGui::BeginChild("backup_import_projects", ImVec2(kImportWidth, height), false);
    // The modal brings itself to the front each frame; its list must lie
    // above it again to take the pointer.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    const std::string choose = "Choose folder…";
    const float choose_width = ImGui::CalcTextSize(choose.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
    for (std::size_t i = 0; i < dialog.rows.size(); ++i) {
      ImportRow& row = dialog.rows[i];
      ImGui::PushID(static_cast<int>(i));
      const ImVec2 start = ImGui::GetCursorScreenPos();
      // The name takes at most half the row; the target the rest.
      {
        const ui::RightEdgeScope half(start.x + kImportWidth * 0.38f);
        ui::checkbox(ctx, row.name, row.include);
        if (ImGui::IsItemHovered()) ui::tooltip("Originally at " + row.original_path);
      }
      const float name_right = ImGui::GetItemRectMax().x + 8;
      const ImVec2 next = ImGui::GetCursorScreenPos();
      const float button_x = right - choose_width;
      ImGui::SetCursorScreenPos(ImVec2(button_x, start.y));
      if (dialog_button(choose)) answer.choose_folder = i;
      const float target_left = std::max(name_right, start.x + kImportWidth * 0.38f);
      ImGui::SetCursorScreenPos(ImVec2(target_left, start.y + ImGui::GetStyle().FramePadding.y));
      {
        const ui::RightEdgeScope before(std::max(button_x - 8, target_left + 10));
        if (row.target) {
          text(row.target->string(), kSmall, v.text_color(), widgets::TextFit::Truncate, false,
               ui::FontFamily::monospace());
        } else {
          text("not found — choose a folder", kSmall, v.warn, widgets::TextFit::Truncate);
        }
      }
      ImGui::SetCursorScreenPos(ImVec2(next.x, std::max(next.y, start.y + row_height)));
      ImGui::Dummy(ImVec2(0, 0));
      ImGui::PopID();
    }
    ImGui::EndChild();
  }
  gap(12);
  text(ui::icon_label(ui::Icon::Warning, "Importing replaces the selected data on this computer."), kSmall, v.warn);
  gap(8);
  if (dialog_button(ui::icon_label(ui::Icon::UploadSimple, "Import"))) answer.import_requested = true;
  ImGui::SameLine();
  if (dialog_button("Cancel")) answer.cancel = true;
  return answer;
}

ExportDialogAnswer show_backup_export_modal(ui::Context& ctx, BackupExportDialog& dialog, bool global_brain_known,
                                            const std::optional<std::string>& refusal) {
  ExportDialogAnswer answer;
  // The response's close request (Escape, a backdrop click) is not an answer:
  // only the dialog's own buttons end it.
  (void)ui::Modal("backup_export_modal")
      .size(kExportWidth + 2 * kModalMargin, 0)
      .margin(ui::Margin::same(kModalMargin))
      .show(ctx, [&] { answer = draw_backup_export_dialog(ctx, dialog, global_brain_known, refusal); });
  return answer;
}

ImportDialogAnswer show_backup_import_modal(ui::Context& ctx, BackupImportDialog& dialog) {
  ImportDialogAnswer answer;
  (void)ui::Modal("backup_import_modal")
      .size(kImportWidth + 2 * kModalMargin, 0)
      .margin(ui::Margin::same(kModalMargin))
      .show(ctx, [&] { answer = draw_backup_import_dialog(ctx, dialog); });
  return answer;
}

}  // namespace vessarin::app::backup_dialogs
