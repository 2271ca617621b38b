// A window feature as a module: one object per feature (a side-bar view and
// its centre, a dialog, a dockable, the palette, the phone companion ...)
// that registers its places and its command handlers once while the App is
// built, takes its step in the logic pass, draws only through the entries it
// registered, and is stopped at shutdown. It is given the narrow facilities
// it names when it is made (the command list, the job gate, a frame on
// request, the engine services it reads, `WindowFacts`), never the App.
//
// The App keeps its features in one list (main/features.cpp): the logic pass
// runs their steps in that order, and each kind of place draws its entries in
// registration order, which is the same order. A feature that is not built is
// simply not in the list: its places have no button and its commands cannot
// be pushed (`CommandList::push` refuses a command nobody handles).
#pragma once

#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <variant>

#include "ui/context.hpp"
#include "window_api/app_command.hpp"
#include "window_api/registry.hpp"

namespace vessarin::settings {
struct Settings;
}

namespace vessarin::app {

// One handler per command kind; every command the window can carry out has
// exactly one. A second handler for the same kind, or an empty one, is a
// programming error and throws std::invalid_argument.
class CommandHandlers final : public CommandCheck {
 public:
  template <class T>
  void on(std::function<void(const T&)> handler) {
    if (!handler) throw std::invalid_argument("empty handler for command " + std::string(command_name(AppCommand(T{}))));
    add(AppCommand(std::in_place_type<T>).index(),
        [h = std::move(handler)](const AppCommand& command) { h(std::get<T>(command)); });
  }
  bool handles(const AppCommand& command) const override { return static_cast<bool>(handlers_[command.index()]); }
  // Runs the command's handler; false when it has none.
  bool run(const AppCommand& command) const;

 private:
  void add(std::size_t index, std::function<void(const AppCommand&)> handler);
  std::array<std::function<void(const AppCommand&)>, std::variant_size_v<AppCommand>> handlers_;
};

// What a feature fills while the App is built: the window's places and the
// command handlers.
struct FeatureSetup {
  Registry& places;
  CommandHandlers& handlers;
};

// What every feature may read of the window while it steps or draws (UI
// thread only): the active project's folder, the file the editor shows, the
// centre view and the operator's settings. Writes go through commands.
class WindowFacts {
 public:
  virtual ~WindowFacts() = default;
  virtual const std::optional<std::filesystem::path>& workspace() const = 0;
  virtual std::optional<std::filesystem::path> active_file() const = 0;
  virtual CentreView centre_view() const = 0;
  virtual const settings::Settings& settings() const = 0;
  // The last frames' durations (seconds, at most 120), the time the last UI
  // pass took to build (milliseconds), and whether any chat of any open
  // project runs: what the performance figures are made of.
  virtual const std::deque<float>& frame_times() const = 0;
  virtual float ui_build_ms() const = 0;
  virtual bool any_run_active() const = 0;
};

class Feature {
 public:
  virtual ~Feature() = default;
  // A short name for traces and test messages ("skills", "memory views").
  virtual std::string_view name() const = 0;
  // Registers the feature's places and command handlers; called once.
  virtual void install(FeatureSetup& setup) = 0;
  // The feature's step in the logic pass: takes in what its jobs answered,
  // without blocking.
  virtual void logic(ui::Context& ctx) { (void)ctx; }
  // Frees the feature's GPU objects; called on the UI thread, with the GL
  // context current, when the window closes.
  virtual void release_gpu() {}
  // Stops the feature's work and waits for its threads and jobs; called once
  // at shutdown, in reverse list order, before the engine goes.
  virtual void stop() {}
};

}  // namespace vessarin::app
