/*
 * Draws the extension manager's buttons, switches and row menus, and does the list edits and
 * folder deletion that follow from them. The draw functions only record clicks in objects the
 * caller passes in, so acting on a click is left to the caller. Deletion runs in a fixed order:
 * the folder is checked against the given roots, a trailing separator is dropped, then the tree is
 * removed from the leaves up. Nothing is remembered between calls, so each switch shows the state
 * it is handed.
 */
#include "extension_dockable/extensions_manager.hpp"

#include <imgui.h>

#include <algorithm>
#include <system_error>

#include "extensions/folders.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "util/folder_listing.hpp"

namespace vessarin::app::extension_dockable {

namespace {

// The joined text also serves as the button's ImGui id, so two buttons with the same glyph and
// word need different id scopes.
std::string with_glyph(char32_t glyph, std::string_view word) {
  std::string label;
  text::append_utf8(label, glyph);
  label.push_back(' ');
  label += word;
  return label;
}

bool button(std::string_view label, std::string_view hover) {
  // ImGui reads the label up to a terminating null, which a string_view does not promise, hence
  // the copy.
  const std::string text(label);
  const bool clicked = ImGui::Button(text.c_str());
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ui::tooltip(hover);
  }
  return clicked;
}

// Keeps the next button on the row when it fits the region's width; a
// narrow side bar puts it on the next line, so every button stays reachable.
void next_on_row(std::string_view next_label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string text(next_label);
  // Predicts the coming button's size as text plus padding on both sides. With the last button
  // ending at 200, spacing 8, text 50 and padding 4, the row must reach 266. It has to run
  // straight after the previous button, whose rectangle it reads.
  const float width = ImGui::CalcTextSize(text.c_str()).x + 2 * style.FramePadding.x;
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + width <= right) ImGui::SameLine();
}

// Removes `path` without following any link: a link (to a folder or not) is
// removed itself, a folder is emptied first.
void remove_tree_no_follow(const stdfs::path& path, std::error_code& first) {
  std::error_code ec;
  // The status is that of the link itself, so a link to a folder is not taken for a directory and
  // goes straight to the remove below.
  const stdfs::file_status st = stdfs::symlink_status(path, ec);
  if (ec) {
    if (!first) first = ec;
    return;
  }
  if (stdfs::is_directory(st)) {
    // Children go first because remove deletes only an empty directory. A child that fails makes
    // its parent fail too, but the first error is kept, so the report names the cause and not the
    // follow-up.
    const fs::FolderListing children = fs::list_folder(path);
    if (children.error && !first) first = children.error;
    for (const fs::FolderEntry& child : children.entries) remove_tree_no_follow(child.path, first);
  }
  stdfs::remove(path, ec);
  if (ec && !first) first = ec;
}

// Works for paths that do not fully exist: the existing leading part has its links resolved, the
// rest is only normalised. On an error the comparison falls back to the plain normalised text.
stdfs::path resolved(const stdfs::path& p) {
  std::error_code ec;
  stdfs::path r = stdfs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : r;
}

}  // namespace

void draw_extensions_manager_buttons(ui::Context& ctx, ExtensionsManagerRequests& requests) {
  (void)ctx;
  // Labels are built ahead of the buttons because next_on_row measures each one before it is
  // drawn.
  const std::string reload = with_glyph(ui::code_point(ui::Icon::ArrowsClockwise), "Reload");
  const std::string folder = with_glyph(ui::code_point(ui::Icon::FolderOpen), "Folder");
  const std::string scaffold = with_glyph(ui::code_point(ui::Icon::Plus), "New");
  const std::string install = with_glyph(ui::code_point(ui::Icon::DownloadSimple), "Install zip");
  if (button(reload, "Rescan the extensions folders")) requests.rescan = true;
  next_on_row(folder);
  if (button(folder, "Open the global extensions folder")) requests.open_global_folder = true;
  next_on_row(scaffold);
  if (button(scaffold, "Scaffold a starter extension.json (project folder when a workspace is open)")) {
    requests.scaffold = true;
  }
  next_on_row("Samples");
  if (button("Samples", "Install the Hello and Pulse sample extensions")) requests.install_samples = true;
  next_on_row(install);
  if (button(install, "Install a .zip share-pack you already trust (no marketplace)")) requests.install_zip = true;
}

// Sizes follow the frame height: a frame of 20 gives a switch 16 high and 28.8 wide, with a knob
// of radius 6 centred 8 from the left when off and 20.8 when on. draw_card_body repeats the width
// factors to align the switch, so both must change together.
void draw_extension_enable_toggle(ui::Context& ctx, std::string_view extension_id, bool enabled,
                                  std::vector<ExtensionToggle>& toggles) {
  const ui::Visuals& v = ctx.visuals();
  const float h = ImGui::GetFrameHeight() * 0.8f;
  const float w = h * 1.8f;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The button's own id is the same for every switch, so the extension id keeps them apart.
  ImGui::PushID(std::string(extension_id).c_str());
  const bool flipped = ImGui::InvisibleButton("##enabled", ImVec2(w, h));
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ui::Color32 track = enabled ? v.selection_bg : v.faint_bg;
  list->AddRectFilled(at, ImVec2(at.x + w, at.y + h), track.packed(), h / 2);
  const float r = h / 2 - 2;
  const float cx = enabled ? at.x + w - h / 2 : at.x + h / 2;
  list->AddCircleFilled(ImVec2(cx, at.y + h / 2), r, IM_COL32(255, 255, 255, 235));
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ui::tooltip(enabled ? "Disable this extension" : "Enable this extension");
  }
  // Reports the opposite of the state just drawn; the picture changes only once the caller passes
  // the new state.
  if (flipped) toggles.push_back(ExtensionToggle{std::string(extension_id), !enabled});
}

void draw_extension_row_menu(ui::Context& ctx, std::string_view extension_id, std::vector<std::string>& share,
                             std::vector<std::string>& uninstall) {
  (void)ctx;
  // Share and Uninstall have the same labels on every card, so without this scope their ids would
  // clash.
  ImGui::PushID(std::string(extension_id).c_str());
  if (button(with_glyph(ui::code_point(ui::Icon::Share), "Share"),
             "Save this extension as a .zip others can Install")) {
    share.emplace_back(extension_id);
  }
  ImGui::SameLine();
  if (button(with_glyph(ui::code_point(ui::Icon::Trash), "Uninstall"),
             "Remove this folder from the extensions directory")) {
    uninstall.emplace_back(extension_id);
  }
  ImGui::PopID();
}

void forget_disabled_extension(std::vector<std::string>& disabled, std::string_view id) {
  std::erase_if(disabled, [&](const std::string& d) { return d == id; });
}

void apply_extension_toggle(std::vector<std::string>& disabled, const ExtensionToggle& toggle) {
  if (toggle.enabled) {
    forget_disabled_extension(disabled, toggle.extension_id);
  } else if (std::find(disabled.begin(), disabled.end(), toggle.extension_id) == disabled.end()) {
    disabled.push_back(toggle.extension_id);
  }
}

bool uninstallable_extension_folder(const stdfs::path& folder, const std::vector<stdfs::path>& roots) {
  const stdfs::path plain = folder.lexically_normal();
  // A path ending in a separator has no filename, so "/ext/hello/" takes its name from the parent
  // path and gives "hello", as "/ext/hello" does. With "/ext" as a root, "/ext/hello/.."
  // normalises to "/ext/", whose parent is no root, so the root itself is refused.
  const stdfs::path name = plain.has_filename() ? plain.filename() : plain.parent_path().filename();
  if (name.empty() || name == "." || name == "..") return false;
  // Only the parent is resolved. Resolving the folder too would move an extension that is itself a
  // link to its target's place, and it would no longer count as lying in the root.
  const stdfs::path parent = resolved((plain.has_filename() ? plain : plain.parent_path()).parent_path());
  return std::any_of(roots.begin(), roots.end(), [&](const stdfs::path& root) {
    // An empty root is skipped, as it could otherwise match the empty parent of a bare relative
    // name.
    return !root.empty() && resolved(root) == parent;
  });
}

Status remove_extension_folder(const stdfs::path& folder, const std::vector<stdfs::path>& roots) {
  if (!uninstallable_extension_folder(folder, roots)) {
    return Error(ErrorKind::InvalidInput, folder.string() + " is not inside an extensions folder");
  }
  stdfs::path plain = folder.lexically_normal();
  // The separator must go before the deletion: on POSIX a link's path with a trailing slash is
  // looked up as its target, not as the link.
  if (!plain.has_filename()) plain = plain.parent_path();
  std::error_code first;
  remove_tree_no_follow(plain, first);
  // Removal goes on past a failure and nothing is restored, so an error here can mean a partly
  // deleted folder.
  if (first) return Error(ErrorKind::Io, "cannot remove " + plain.string() + ": " + first.message());
  return Status{};
}

std::string proposed_share_pack_name(const stdfs::path& folder) {
  stdfs::path plain = folder.lexically_normal();
  // Without this step a trailing separator would make the name read as empty.
  if (!plain.has_filename()) plain = plain.parent_path();
  const std::string name = plain.filename().string();
  return (extensions::is_valid_slug(name) ? name : std::string("extension")) + ".zip";
}

}  // namespace vessarin::app::extension_dockable
