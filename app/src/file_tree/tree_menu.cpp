/*
 * Shows the context menu as an ImGui popup and turns the chosen entry into a request for the
 * caller. The caller keeps the target between frames: a right click sets it and opens the popup,
 * later frames draw the entries for it, and it is cleared once the popup is closed. Nothing is
 * created or opened here.
 */
#include "file_tree/tree_menu.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ui/context.hpp"
#include "widgets/card_text.hpp"
#include "widgets/menu_fit.hpp"

namespace vessarin::app::file_tree {

namespace {
constexpr const char* kMenuId = "file_tree_menu";
}

float menu_label_width(std::string_view label) {
  // The end is passed because a string_view needn't be null-terminated.
  const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
  return std::ceil(size.x + 18);
}

void tree_context_menu(ui::Context& ctx, const MenuTarget& target, const RefusesOpener& refuses_opener,
                       TreeMenuRequests& requests) {
  const std::vector<MenuEntry> entries = tree_menu_entries(target.path, target.is_dir, refuses_opener);
  float width = 0;
  for (MenuEntry e : entries) width = std::max(width, menu_label_width(menu_entry_label(e)));
  const widgets::MenuFillTint tint(ctx);
  for (MenuEntry e : entries) {
    const std::string label = menu_entry_label(e);
    // A click on a Selectable closes the popup by itself, so the switch just records the request.
    const bool chosen = ImGui::Selectable(label.c_str(), false, 0, ImVec2(width, 0));
    widgets::hover_tooltip(ctx, label, menu_entry_hover(e, target.path));
    if (!chosen) continue;
    switch (e) {
      case MenuEntry::NewFile:
      case MenuEntry::NewFolder:
        requests.create = CreateRequest{menu_folder(target.path, target.is_dir), e == MenuEntry::NewFolder};
        break;
      case MenuEntry::OpenPreview: requests.preview = target.path; break;
      case MenuEntry::OpenInBrowser:
      case MenuEntry::OpenInDefaultApp: requests.open_with_system = target.path; break;
      case MenuEntry::Reveal: requests.reveal = target.path; break;
    }
  }
}

void attach_tree_context_menu(ui::Context& ctx, const std::optional<MenuTarget>& open_for,
                              std::optional<MenuTarget>& target, const RefusesOpener& refuses_opener,
                              TreeMenuRequests& requests) {
  if (open_for) {
    // Set even while the menu is open, so a right click on another row moves it there.
    target = open_for;
    ImGui::OpenPopup(kMenuId);
  }
  // EndPopup may be called only when this returns true, hence the early return.
  if (!ImGui::BeginPopup(kMenuId)) {
    target.reset();
    return;
  }
  if (target) tree_context_menu(ctx, *target, refuses_opener, requests);
  if (!target || ctx.consume_key(ui::Key::Escape)) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace vessarin::app::file_tree
