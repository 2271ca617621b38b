/*
 * Opens, feeds and draws the command palette, and turns a picked row into a window command.
 * install registers a callback for each way in: the keys, the overlay, and the pill's press and
 * click. They all work on the one palette_ object, and draw builds the rows afresh in each frame
 * it is open, so no list is kept between frames. A pick is not carried out here: it is pushed onto
 * the shared command list and a repaint is requested.
 */
#include "command_palette/palette_feature.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "perf/perf_recorder.hpp"
#include "settings/settings.hpp"
#include "tours/tour_catalogue.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::command_palette {

PaletteFeature::PaletteFeature(ui::Context ctx, app::CommandList& commands, const app::WindowFacts& window,
                               std::shared_ptr<const PaletteWindow> sources)
    : ctx_(std::move(ctx)), commands_(commands), window_(window), sources_(std::move(sources)) {}

void PaletteFeature::install(app::FeatureSetup& setup) {
  // Both pointers borrow from setup, so what they refer to must outlive the feature's use of it.
  // Until install has run they are null, and palette_entries then leaves out the rows that depend
  // on them. The callbacks below hold `this`, so the feature must stay at its address while they
  // are registered.
  places_ = &setup.places;
  handlers_ = &setup.handlers;
  setup.places.add_shortcut_reader(app::ShortcutReader{"command-palette", [this](ui::Context& ctx) {
                                                          read_shortcuts(ctx);
                                                        }});
  setup.places.add_top_overlay(app::FrameStepEntry{"command-palette", [this](ui::Context& ctx) { draw(ctx); }});
  setup.handlers.on<app::cmd::PressCommandPill>([this](const app::cmd::PressCommandPill&) { pill_pressed(); });
  setup.handlers.on<app::cmd::ClickCommandPill>([this](const app::cmd::ClickCommandPill&) { pill_clicked(); });
}

void PaletteFeature::read_shortcuts(ui::Context& ctx) {
  if (ctx.consume_key(ui::Key::P, ui::Mods::ctrl_shift())) {
    // Closes only when the command list is what shows. In file mode the same keys switch to the
    // commands, and a second press closes them.
    if (palette_.open() && !palette_.file_mode()) {
      palette_.close();
    } else {
      palette_.open_commands();
    }
    ctx.request_repaint("palette shortcut");
  }
  if (ctx.consume_key(ui::Key::P, ui::Mods::ctrl_only())) {
    if (palette_.open() && palette_.file_mode()) {
      palette_.close();
    } else {
      palette_.open_files(sources_->file_snapshot(), workspace::paths_equal);
    }
    ctx.request_repaint("palette shortcut");
  }
  // Taken before any field of the frame can see them.
  palette_.take_keys(ctx);
}

void PaletteFeature::pill_pressed() { pill_press_saw_commands_ = palette_.open() && !palette_.file_mode(); }

void PaletteFeature::pill_clicked() {
  // A press outside the open palette closed it already: when it showed the
  // command list that press was the toggle's close.
  if (pill_press_saw_commands_) {
    palette_.close();
  } else {
    palette_.open_commands();
  }
  // Cleared so that the answer of one press cannot decide a later click.
  pill_press_saw_commands_ = false;
  ctx_.request_repaint("command pill");
}

std::vector<PaletteEntry> PaletteFeature::palette_entries() const {
  PaletteSources sources;
  const std::vector<NamedPage> categories = sources_->settings_categories();
  const std::vector<NamedView> views = sources_->views();
  const settings::Settings& settings = window_.settings();
  // A row whose part of the window is not there is not listed.
  if (places_ != nullptr) {
    sources.offers.clone_repository = places_->dialog(app::kCloneDialog) != nullptr;
    sources.offers.connect_phone = places_->dialog(app::kConnectPhoneDialog) != nullptr;
    for (const app::PaletteCommand& command : places_->palette_commands()) {
      if (app::offered(command.shown)) sources.commands.push_back({command.title, command.category, command.command});
    }
    for (const NamedPage& page : categories) {
      if (places_->settings_page(page.page) != nullptr) sources.settings_pages.push_back(page);
    }
  }
  // handles is asked with a default-made command that is not pushed; the question is only whether
  // that kind of command has a handler.
  sources.offers.new_season = handlers_ != nullptr && handlers_->handles(app::cmd::StartNewSeason{});
  sources.offers.check_for_updates = handlers_ != nullptr && handlers_->handles(app::cmd::CheckForUpdates{});
  sources.offers.generate_agents_md = handlers_ != nullptr && handlers_->handles(app::cmd::GenerateAgentsMd{});
  sources.views = views;
  // The tours are listed only where the window can run them.
  if (handlers_ != nullptr && handlers_->handles(app::cmd::StartTour{})) {
    for (const app::tours::TourDef& tour : app::tours::tour_catalogue()) {
      sources.tours.push_back({std::string(tour.id), std::string(tour.title)});
    }
  }
  sources.themes = sources_->themes();
  // recents, extensions and disabled_extensions are spans, not copies: they view data held
  // elsewhere, which must stay unchanged until build_palette_entries returns.
  sources.recents = settings.recents;
  sources.extensions = sources_->extensions();
  sources.disabled_extensions = settings.disabled_extensions;
  return build_palette_entries(sources);
}

void PaletteFeature::draw(ui::Context& ctx) {
  if (!palette_.open()) {
    (void)palette_.show(ctx, {});
    return;
  }
  // Declared outside the block so that the pick outlives the rows, and the timing scope ends
  // before the action is pushed.
  std::optional<PaletteAction> picked;
  {
    perf::PerfScope scope("main.commands");
    const std::vector<PaletteEntry> entries = palette_entries();
    picked = palette_.show(ctx, entries);
  }
  if (picked) run_palette_action(*picked);
}

void PaletteFeature::run_palette_action(const PaletteAction& action) {
  commands_.push(action);
  ctx_.request_repaint("palette command");
}

}  // namespace vessarin::command_palette
