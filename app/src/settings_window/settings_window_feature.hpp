// The settings window, as a feature: the floating window with the category
// list and the pages the App and the features registered, in its place among
// the dialogs (after the report window, under the welcome). cmd::OpenDialog
// {kSettingsWindow} opens it where the operator left it; cmd::OpenSettingsPage
// opens it on a page; cmd::CloseSettingsWindow closes it (the theme section
// does, before it hands a theme to the editor or the agent).
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "settings_window/settings_window.hpp"
#include "window_api/feature.hpp"

namespace vessarin::app {

class SettingsWindowFeature final : public Feature {
 public:
  explicit SettingsWindowFeature(ui::Context ctx);
  std::string_view name() const override { return "settings window"; }
  void install(FeatureSetup& setup) override;

  // Whether the window shows.
  bool settings_open() const { return open_; }
  // The category the window shows: kept while it is closed, so that it
  // reopens where the operator left it.
  SettingsCategory settings_category() const { return category_; }
  // Opens the window on `category`.
  void open_settings_page(SettingsCategory category);
  void close_settings_window() { open_ = false; }
  // Runs before the window draws each frame it shows (the update results'
  // drain, so the About page reads the latest state).
  void set_first_step(std::function<void()> step) { first_step_ = std::move(step); }
  // What the window drew in the last frame it was shown.
  const SettingsWindowLayout& settings_window_layout() const { return layout_; }

 private:
  void draw(ui::Context& ctx);

  ui::Context ctx_;
  // The window's places, for the settings pages (registered by the App and
  // the features after this one is installed, so read when drawing).
  const Registry* places_ = nullptr;
  bool open_ = false;
  SettingsCategory category_ = SettingsCategory::General;
  SettingsWindowLayout layout_;
  std::function<void()> first_step_;
};

}  // namespace vessarin::app
