// The Extensions manager's controls and what they ask for. The controls only
// report a request for the frame: the button row (Reload, Folder, New,
// Samples, Install zip), each extension's enable switch and its row of Share
// and Uninstall. The side bar's Extensions view draws them and hands the
// frame's requests to `ExtensionsFeature::apply_manager_requests`
// (extensions_feature.hpp), which carries them out in a fixed order.
//
// An uninstall deletes only an extension folder that lies directly in one of
// the two extensions folders (links resolved when comparing), and deletes
// links inside it, or the folder itself when it is a link, as links: a
// cloned project's extension can hold a link, and following it would reach
// the operator's own files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ui/context.hpp"
#include "util/result.hpp"

namespace vessarin::app::extension_dockable {

namespace stdfs = std::filesystem;

// The button row's flags of one frame.
struct ExtensionsManagerRequests {
  bool rescan = false;
  bool open_global_folder = false;
  bool scaffold = false;
  bool install_samples = false;
  bool install_zip = false;
};

// One switch flipped: its extension and its new position.
struct ExtensionToggle {
  std::string extension_id;
  bool enabled = true;
};

// Everything the manager's controls asked for in one frame.
struct ExtensionManagerFrame {
  ExtensionsManagerRequests buttons;
  std::vector<std::string> share;      // extension ids, one per click
  std::vector<std::string> uninstall;  // extension ids, one per click
  std::vector<ExtensionToggle> toggles;
};

void draw_extensions_manager_buttons(ui::Context& ctx, ExtensionsManagerRequests& requests);
void draw_extension_enable_toggle(ui::Context& ctx, std::string_view extension_id, bool enabled,
                                  std::vector<ExtensionToggle>& toggles);
void draw_extension_row_menu(ui::Context& ctx, std::string_view extension_id, std::vector<std::string>& share,
                             std::vector<std::string>& uninstall);

// A toggle applied to the setting's list: enabling removes every copy of the
// id, disabling appends it unless it is there.
void apply_extension_toggle(std::vector<std::string>& disabled, const ExtensionToggle& toggle);
// Every copy of `id` removed from the list.
void forget_disabled_extension(std::vector<std::string>& disabled, std::string_view id);

// Whether `folder` may be deleted: its parent, links resolved, is one of
// `roots` (resolved too), and its own name is a plain one.
bool uninstallable_extension_folder(const stdfs::path& folder, const std::vector<stdfs::path>& roots);
// Deletes an uninstallable folder and everything in it, links as links;
// refuses anything else.
Status remove_extension_folder(const stdfs::path& folder, const std::vector<stdfs::path>& roots);

// The share pack's proposed file name: "{slug}.zip" from the folder's name
// when that is a valid slug, else "extension.zip".
std::string proposed_share_pack_name(const stdfs::path& folder);

}  // namespace vessarin::app::extension_dockable
