// What the Explorer's rows do beyond opening a file: the inline new file or
// folder (when its name field commits, the naming rules, making the item) and
// the rows' context menu (its entries, their words, the folder an entry acts
// on, revealing a file in the file manager). The drawing of the menu is
// `tree_context_menu` (tree_menu.cpp); what needs the system (the opener, the
// file manager) goes back to the Explorer's wiring as requests.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::app::file_tree {

namespace stdfs = std::filesystem;

// Whether a file must not reach the system opener (a program would run).
using RefusesOpener = std::function<bool(const stdfs::path&)>;

// ---- the new item's name ----

// The name without surrounding white space.
std::string trim_new_name(std::string_view name);
// The first naming rule the trimmed name breaks, as the notice says it; none
// for a usable name. The Windows rules hold here too: workspaces are shared
// with machines where such names break a checkout.
std::optional<std::string> new_name_problem(std::string_view trimmed);

enum class NameFieldStep { Keep, Commit, Cancel };
// What a frame of the name field means: Escape cancels; losing the focus with
// Enter commits; losing it otherwise cancels a blank name and commits any other.
NameFieldStep name_field_step(bool lost_focus, bool enter, bool escape, std::string_view name);

struct NewItemResult {
  std::optional<stdfs::path> made;   // the new item's path on success
  std::optional<std::string> notice;  // why nothing was made
};
// Tests the name and makes the folder (one level) or the empty file in
// `parent`. The file is made exclusively, so a file of that name that
// appeared since the existence test keeps its bytes and is reported as there.
NewItemResult make_new_item(const stdfs::path& parent, std::string_view name, bool is_folder);

// ---- the context menu ----

enum class MenuEntry { NewFile, NewFolder, OpenPreview, OpenInBrowser, OpenInDefaultApp, Reveal };

// The text after the last '.' of a file name; none without a '.' or when
// the only '.' starts the name.
std::optional<std::string> name_extension(std::string_view file_name);
// The entries a row shows, in order. "Open in default app" is not offered for
// a file the opener refuses (a program), so no click runs one.
std::vector<MenuEntry> tree_menu_entries(const stdfs::path& path, bool is_dir, const RefusesOpener& refuses_opener);
// The label: the entry's glyph, two spaces, its words.
std::string menu_entry_label(MenuEntry entry);
// The hover text (some entries show the path).
std::string menu_entry_hover(MenuEntry entry, const stdfs::path& path);
// The folder "New File" and "New Folder" act on: a folder row's path, a file
// row's folder (the path itself when it has none).
stdfs::path menu_folder(const stdfs::path& path, bool is_dir);

// ---- the reveal ----

// "file://" and the absolute path, every byte but unreserved ones and '/'
// percent-encoded.
std::string file_uri(const stdfs::path& path);
// The file manager's ShowItems call for one URI, as gdbus takes it.
std::vector<std::string> show_items_argv(const std::string& uri);

struct RevealRunner {
  // Runs argv to its end: whether it started and exited 0, or the error text.
  std::function<std::optional<std::string>(const std::vector<std::string>&)> run;
  // Starts argv detached: the error text when it could not start.
  std::function<std::optional<std::string>(const std::vector<std::string>&)> start;
};
// The real processes (gdbus waited for, bounded; xdg-open detached).
RevealRunner system_reveal_runner();
// Shows `path` selected in the file manager (ShowItems over the session
// bus) or, when that is missing or fails, opens its folder with xdg-open.
// Blocking: run it on the blocking pool. The "Could not reveal {}: {}" text
// when both fail.
std::optional<std::string> reveal_in_file_manager(const stdfs::path& path, const RevealRunner& runner);

}  // namespace vessarin::app::file_tree
