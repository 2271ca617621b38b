// The command palette as a window feature: its two shortcuts (Ctrl+Shift+P
// for the command list, Ctrl+P for the files) and the keys the open palette
// takes, read at the window's global-shortcut point before any field sees
// them; the palette drawn over the window after its modals, with the command
// list made afresh every frame it is open (inside "main.commands"); the
// title bar's command pill, which acts as Ctrl+Shift+P does. What a picked
// row does is pushed as the window command that does it.
//
// The list is made of the commands the window's features registered, the
// settings pages and dialogs the window has, and what `PaletteWindow` says
// of the window's own parts (the views' names, the themes, the extensions);
// file mode searches the active project's files as `PaletteWindow` hands
// them over when it opens.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "command_palette/command_palette.hpp"
#include "command_palette/palette_entries.hpp"
#include "window_api/feature.hpp"

namespace vessarin::command_palette {

// What the palette reads of the window besides `WindowFacts` (UI thread).
class PaletteWindow {
 public:
  virtual ~PaletteWindow() = default;
  // Every settings category with its name, in the settings window's order;
  // the palette lists those that have a page.
  virtual std::vector<NamedPage> settings_categories() const = 0;
  // Every side-bar view with its name, in view order.
  virtual std::vector<NamedView> views() const = 0;
  // The theme registry, in its order.
  virtual std::vector<NamedTheme> themes() const = 0;
  // The installed extensions, in load order.
  virtual std::span<const extensions::InstalledExtension> extensions() const = 0;
  // The active project's tracked files and its editor's recent files, now.
  virtual FileSnapshot file_snapshot() const = 0;
};

class PaletteFeature final : public app::Feature {
 public:
  PaletteFeature(ui::Context ctx, app::CommandList& commands, const app::WindowFacts& window,
                 std::shared_ptr<const PaletteWindow> sources);
  std::string_view name() const override { return "command palette"; }
  void install(app::FeatureSetup& setup) override;

  // The palette (open, mode, query, file snapshot and rows) and the command
  // list it is drawn with while open.
  CommandPalette& command_palette() { return palette_; }
  const CommandPalette& command_palette() const { return palette_; }
  std::vector<PaletteEntry> palette_entries() const;
  // Pushes the window command that carries out a picked row.
  void run_palette_action(const PaletteAction& action);

 private:
  void read_shortcuts(ui::Context& ctx);
  void draw(ui::Context& ctx);
  void pill_pressed();
  void pill_clicked();

  ui::Context ctx_;
  app::CommandList& commands_;
  const app::WindowFacts& window_;
  std::shared_ptr<const PaletteWindow> sources_;
  // Both the App's, set by install and read while the palette is open.
  const app::Registry* places_ = nullptr;
  const app::CommandCheck* handlers_ = nullptr;
  CommandPalette palette_;
  // The pill's press found the palette open on its command list: the press
  // outside it closed it, so the click leaves it closed.
  bool pill_press_saw_commands_ = false;
};

}  // namespace vessarin::command_palette
