/*
 * Draws the page top to bottom in one pass and gathers presses into one requests object, which the
 * row functions fill by reference and the page returns at the end. A click only sets a field, so a
 * press is lost unless the caller looks at the value returned for that frame. What appears depends
 * on the view: the folders that are set, the busy flag and the status of the last job.
 */
#include "settings_pages/data_backup_page.hpp"

#include <imgui.h>

#include <algorithm>

#include "settings_pages/page_frame.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::app::settings_pages {

namespace {

constexpr float kBody = 14;
constexpr float kSmall = 12;
constexpr ui::Color32 kSuccessGreen = ui::Color32::rgb(63, 174, 90);

constexpr std::string_view kIntro =
    "Everything Vessarin remembers lives in plain files on this computer. Below is where. Reinstalling does not "
    "delete these folders. Never copy or move them into the Vessarin install directory (the one holding "
    "current/bin/vessarin) — an update replaces that tree. Use Create a backup (copy, don't move) and Restore from "
    "a backup.";
constexpr std::string_view kTransfer =
    "Bundle your environment — settings, themes, memory, skills, agents, artifacts and progress — into a folder you "
    "can copy to another computer, then restore there. You choose exactly what travels.";

void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

void text(std::string_view t, float size, ui::Color32 colour, widgets::TextFit fit = widgets::TextFit::Wrap,
          bool strong = false, ui::FontFamily family = ui::FontFamily::proportional()) {
  widgets::card_label(t, widgets::CardText{size, std::move(family), colour, fit, strong});
}

// The hover test reads the item submitted last, so it has to follow the button directly. ImGui
// reports a disabled item as not hovered here, so a greyed-out button keeps the normal cursor.
bool page_button(const std::string& label) {
  const bool clicked = ImGui::Button(label.c_str());
  if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::PointingHand);
  return clicked;
}

}  // namespace

void data_location_row(ui::Context& ctx, char32_t icon, std::string_view title, const stdfs::path& path,
                       DataBackupRequests& requests) {
  const ui::Visuals& v = ctx.visuals();
  // Each row uses the ids "copy" and "open" again, so the title keeps them apart; titles on the
  // page must differ. Both ends are passed because a string_view need not end in a null character.
  ImGui::PushID(title.data(), title.data() + title.size());
  const float left = ImGui::GetCursorScreenPos().x;
  // The floor of 80 keeps the row's geometry usable when the window leaves almost no width.
  const float right = left + std::max(ImGui::GetContentRegionAvail().x, 80.0f);
  // Two 24-point buttons and their spacing at the right end.
  const float buttons = 2 * 24 + 3 * ImGui::GetStyle().ItemSpacing.x;
  // Taken before the icon is drawn, so that the buttons can return to the row's first line.
  const float top = ImGui::GetCursorScreenPos().y;
  text(widgets::glyph_text(icon), 15, v.text_color(), widgets::TextFit::Extend);
  ImGui::SameLine();
  ImGui::BeginGroup();
  {
    // The text ends where the button area starts. With a left edge of 0, 400 points of width and a
    // spacing of 8, the buttons take 72, so the text is cut at 328 and the first button starts at
    // 336. In a very narrow row the text still gets 20 points.
    const ui::RightEdgeScope edge(std::max(right - buttons, ImGui::GetCursorScreenPos().x + 20));
    text(title, kBody, widgets::strong_text_color(v), widgets::TextFit::Truncate, true);
    // A path's bytes are shown as text; the cut keeps a 4 KB path on one line.
    text(path.string(), kSmall, v.weak_text_color(), widgets::TextFit::Truncate, false, ui::FontFamily::monospace());
  }
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y;
  // Remembered before the jump to the buttons, which moves the cursor away from the line below the
  // text.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(right - buttons + ImGui::GetStyle().ItemSpacing.x, top));
  if (ui::icon_button(ctx, "copy", ui::code_point(ui::Icon::Copy), 16, "Copy path").clicked)
    requests.copy_path = path.string();
  ImGui::SameLine();
  if (ui::icon_button(ctx, "open", ui::code_point(ui::Icon::FolderOpen), 16, "Open in file manager").clicked)
    requests.open_folder = path;
  // Goes below the text group whatever the height of the buttons, so the next row cannot overlap a
  // two-line title and path.
  ImGui::SetCursorScreenPos(ImVec2(after.x, std::max(after.y, bottom + ImGui::GetStyle().ItemSpacing.y)));
  // ImGui counts a moved cursor towards the parent's size only once an item is submitted there;
  // the empty item does that without taking room.
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopID();
}

void backup_buttons_row(ui::Context& ctx, bool busy, DataBackupRequests& requests) {
  ImGui::BeginDisabled(busy);
  const bool create = page_button(ui::icon_label(ui::Icon::Export, "Create a backup…"));
  ImGui::SameLine();
  const bool restore = page_button(ui::icon_label(ui::Icon::UploadSimple, "Restore from a backup…"));
  ImGui::EndDisabled();
  if (!busy) {
    // Or-ed in, so a request already set by the caller is not cleared by a frame without a click.
    requests.create_backup = requests.create_backup || create;
    requests.restore_backup = requests.restore_backup || restore;
    return;
  }
  ImGui::SameLine();
  widgets::add_small_spinner(ctx, ctx.visuals().weak_text_color());
  ImGui::SameLine();
  text("Working…", kBody, ctx.visuals().weak_text_color(), widgets::TextFit::Extend);
}

DataBackupRequests draw_data_backup_page(ui::Context& ctx, const DataBackupView& view) {
  DataBackupRequests requests;
  const ui::Visuals& v = ctx.visuals();
  text(kIntro, kBody, v.weak_text_color());
  gap(6);

  section_frame(ctx, "Where your data lives", [&] {
    if (view.config_dir)
      data_location_row(ctx, ui::code_point(ui::Icon::HardDrives), "Global data & settings", *view.config_dir,
                        requests);
    if (view.global_brain) {
      data_location_row(ctx, ui::code_point(ui::Icon::Brain), "Global brain (cross-project)", *view.global_brain,
                        requests);
    }
    // The two folders above are simply left out when unset; this one leaves a hint in its place.
    if (view.project_data) {
      data_location_row(ctx, ui::code_point(ui::Icon::FolderOpen), "This project's data", *view.project_data, requests);
    } else {
      text(kNoProjectHint, kSmall, v.weak_text_color());
    }
  });
  gap(6);

  section_frame(ctx, "Back up & transfer", [&] {
    text(kTransfer, kBody, v.weak_text_color());
    gap(8);
    backup_buttons_row(ctx, view.busy, requests);
    gap(4);
    text(ui::icon_label(ui::Icon::ShieldCheck,
                        "Your API keys are never included — you'll reconnect your models on the "
                        "new computer."),
         kSmall, v.weak_text_color());
    // Leaves before PushID, so the id stack stays balanced when there is no status.
    if (!view.status) return;
    gap(8);
    ImGui::PushID("backup status");
    if (!view.status->success) {
      text(ui::icon_label(ui::Icon::Warning, view.status->text), kBody, v.error);
      if (page_button("Dismiss")) requests.dismiss_status = true;
    } else {
      text(ui::icon_label(ui::Icon::Check, view.status->text), kBody, kSuccessGreen);
      if (view.last_backup_known) {
        if (page_button("Open folder")) requests.open_last_backup = true;
        ImGui::SameLine();
      }
      if (page_button("Dismiss")) requests.dismiss_status = true;
      // Left out in the frame of the dismissing click, since the flag was set just above.
      if (view.restart_suggested && !requests.dismiss_status) text(kRestartHint, kSmall, v.weak_text_color());
    }
    ImGui::PopID();
  });
  return requests;
}

}  // namespace vessarin::app::settings_pages
