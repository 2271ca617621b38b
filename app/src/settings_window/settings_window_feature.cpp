// The settings window's place among the registered dialogs and the commands
// that open and close it.
#include "settings_window/settings_window_feature.hpp"

#include <optional>

#include <utility>
#include <vector>

#include "settings_pages/page_frame.hpp"

namespace vessarin::app {

SettingsWindowFeature::SettingsWindowFeature(ui::Context ctx) : ctx_(std::move(ctx)) {}

void SettingsWindowFeature::install(FeatureSetup& setup) {
  places_ = &setup.places;
  // After the report window among the dialogs, before the welcome.
  setup.places.add_dialog(WindowEntry{std::string(kSettingsWindow), "Settings", [this] { open_ = true; },
                                      [this] { return open_; }, [this](ui::Context& ctx) { draw(ctx); }});
  setup.handlers.on<cmd::CloseSettingsWindow>([this](const cmd::CloseSettingsWindow&) { close_settings_window(); });
  setup.handlers.on<cmd::OpenSettingsPage>([this](const cmd::OpenSettingsPage& open) {
    open_settings_page(open.page);
  });
}

void SettingsWindowFeature::open_settings_page(SettingsCategory category) {
  open_ = true;
  category_ = category;
  ctx_.request_repaint("settings page");
}

void SettingsWindowFeature::draw(ui::Context& ctx) {
  const bool was_open = open_;
  if (open_ && first_step_) first_step_();
  // The categories that have a page, registered by the App and the features.
  std::vector<SettingsCategory> listed;
  for (const SettingsPageEntry& page : places_->settings_pages()) listed.push_back(page.category);
  layout_ = draw_settings_window(
      ctx, open_, category_,
      [this](ui::Context& c, SettingsCategory category) {
        const SettingsPageEntry* page = places_->settings_page(category);
        if (!page) return;
        // The Phone page draws its own heading.
        std::optional<std::string_view> heading;
        if (category != SettingsCategory::Phone) heading = settings_category_row(category).label;
        settings_pages::draw_page_frame(c, heading, [&] { page->draw(c); });
      },
      listed);
  // Closed by the strip's X: the next frame draws the window away at once.
  if (was_open && !open_) ctx.request_repaint("settings closed");
}

}  // namespace vessarin::app
