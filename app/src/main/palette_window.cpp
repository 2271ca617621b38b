/*
 * Answers the palette's questions by reading the App at the time of each call. The adapter keeps a
 * reference and no cached data, so there is nothing to refresh when a theme, extension or project
 * changes. Most answers are new vectors that the caller owns; the extensions are handed out as a
 * view.
 */
#include "main/palette_window.hpp"

#include "extension_dockable/extensions_feature.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "settings_window/settings_window.hpp"
#include "main/sidebar/activity_button.hpp"

namespace vessarin::app {

namespace {

namespace cp = command_palette;

class AppPaletteWindow final : public cp::PaletteWindow {
 public:
  explicit AppPaletteWindow(App& app) : app_(app) {}

  std::vector<cp::NamedPage> settings_categories() const override {
    std::vector<cp::NamedPage> out;
    // The label is copied into a string, so the result does not depend on the row table's storage.
    for (const SettingsCategoryRow& row : settings_category_rows()) out.push_back({row.category, std::string(row.label)});
    return out;
  }
  std::vector<cp::NamedView> views() const override {
    std::vector<cp::NamedView> out;
    // Walks the enum by number, which needs contiguous values from 0 with Extensions last.
    for (int v = 0; v <= static_cast<int>(SidebarView::Extensions); ++v) {
      const auto view = static_cast<SidebarView>(v);
      out.push_back({view, activity_item_hover(view, 0)});
    }
    return out;
  }
  std::vector<cp::NamedTheme> themes() const override {
    std::vector<cp::NamedTheme> out;
    for (const themes::ThemeSpec& theme : app_.themes().registry.themes) out.push_back({theme.slug, theme.label});
    return out;
  }
  // A span owns nothing: it must not be kept past a change to the list it points into.
  std::span<const extensions::InstalledExtension> extensions() const override {
    return app_.feature<extension_dockable::ExtensionsFeature>().installed_extensions();
  }
  cp::FileSnapshot file_snapshot() const override {
    cp::FileSnapshot snap;
    // The active project is looked up afresh, so a snapshot after a project switch describes the
    // new one.
    const ProjectRecord& project = app_.projects().active_project();
    const FileIndex& index = project.file_index;
    snap.entries = index.entries();
    snap.revision = index.revision();
    snap.indexing = index.indexing();
    snap.error = index.error();
    // A project may have no editor, and then the recent files stay empty.
    if (project.editor) {
      const auto& recent = project.editor->recent_files();
      snap.recent_files.assign(recent.begin(), recent.end());
    }
    return snap;
  }

 private:
  App& app_;
};

}  // namespace

std::shared_ptr<const command_palette::PaletteWindow> app_palette_window(App& app) {
  return std::make_shared<AppPaletteWindow>(app);
}

}  // namespace vessarin::app
