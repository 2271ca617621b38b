// The side bar's Extensions view: the manager's button row, the loader's
// problems, one card per installed extension (its name, version, where it
// is installed, its switch, author, description, the buttons of its views,
// its status-bar item, commands and tools, and its row of Share and
// Uninstall), or the empty state. Drawing only collects the frame's
// requests; the extensions feature carries them out after the view.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extension_dockable/extensions_manager.hpp"
#include "extensions/loader.hpp"
#include "ui/context.hpp"

namespace vessarin::app::extension_dockable {

// Everything the view asked for in one frame: the manager's requests and the
// view a card's button opens.
struct ExtensionsViewRequests {
  ExtensionManagerFrame manager;
  std::optional<extensions::ExtensionViewSelection> open_view;
};

struct ExtensionsViewScene {
  const std::vector<extensions::InstalledExtension>& extensions;
  const std::vector<extensions::ExtensionLoadError>& problems;
  const std::vector<std::string>& disabled;
};

ExtensionsViewRequests draw_extensions_view(ui::Context& ctx, const ExtensionsViewScene& scene);

// An open extension view's title row in the side bar: its title in the weak
// text colour over a separator.
void draw_extension_view_title(ui::Context& ctx, std::string_view title);

// The status-bar line's word: the trimmed text, else the trimmed source,
// else "chip".
std::string status_bar_label(const extensions::StatusBarContribution& item);

}  // namespace vessarin::app::extension_dockable
