// The rows' context menu as drawn: opened by a secondary click on a row or on
// the empty area below the rows (which stands for the root folder), closed by
// a click outside, Escape or a chosen entry. What an entry asks for is
// collected in `TreeMenuRequests` and carried out after the rows are drawn.
#pragma once

#include <optional>

#include "file_tree/actions.hpp"

namespace vessarin::ui {
class Context;
}

namespace vessarin::app::file_tree {

struct MenuTarget {
  stdfs::path path;
  bool is_dir = false;
  bool operator==(const MenuTarget&) const = default;
};

struct CreateRequest {
  stdfs::path folder;
  bool is_folder = false;
};

struct TreeMenuRequests {
  std::optional<CreateRequest> create;
  std::optional<stdfs::path> preview;
  std::optional<stdfs::path> open_with_system;
  std::optional<stdfs::path> reveal;
};

// The label's width in the menu font plus 18 points, rounded up.
float menu_label_width(std::string_view label);

// The body of the menu for `target`, its width that of its widest label.
void tree_context_menu(ui::Context& ctx, const MenuTarget& target, const RefusesOpener& refuses_opener,
                       TreeMenuRequests& requests);

// Opens the menu for `open_for` (a row or the empty area was right-clicked
// this frame; kept in `target` while the menu shows) and draws it while open.
void attach_tree_context_menu(ui::Context& ctx, const std::optional<MenuTarget>& open_for,
                              std::optional<MenuTarget>& target, const RefusesOpener& refuses_opener,
                              TreeMenuRequests& requests);

}  // namespace vessarin::app::file_tree
