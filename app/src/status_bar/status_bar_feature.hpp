// The status bar as a window feature: one status-bar item that gathers the
// bar's inputs every frame (source control's snapshot, the editor's active
// text tab, the theme's text colour, the phone companion, the extensions,
// the Performance dock's figures, the clock) and draws them
// (status_bar.hpp), then carries out what was clicked: the branch chip shows
// Source Control, the readout toggles the Performance dock, the phone chip
// opens Settings on Phone, an extension item runs its action or opens the
// extension's first view. What it reads of the window is `StatusBarWindow`.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "editor/find_bars.hpp"
#include "editor/open_tab.hpp"
#include "status_bar/status_bar.hpp"
#include "window_api/feature.hpp"

namespace vessarin::app::status_bar {

class StatusBarWindow {
 public:
  virtual ~StatusBarWindow() = default;
  // Source control's snapshot of the active project (null: none yet).
  virtual const scm::SharedStatus& scm_status() const = 0;
  // The project is still being prepared (its file watcher is not ready).
  virtual bool project_preparing() const = 0;
  virtual void invalidate_source_control() = 0;
  // The editor's active tab while the editor is the centre view; null otherwise.
  virtual const editor::OpenTab* active_tab() const = 0;
  // The theme's `status_bar_text`, as written in the theme.
  virtual std::string_view text_colour() const = 0;
  // The phone server's state byte and the companion's shared state (none:
  // the companion shares none).
  virtual std::uint8_t phone_server_state() const = 0;
  virtual std::optional<PhoneShared> phone_shared() const = 0;
  // The companion's last start found no port.
  virtual bool phone_start_failed() const { return false; }
  // The installed extensions, and the workbench facts their texts read.
  virtual const std::vector<extensions::InstalledExtension>& extensions() const = 0;
  virtual extensions::WorkbenchSnapshot workbench_snapshot() const = 0;
  // The Performance dock's figures; null when the window has no such dock.
  virtual perf_panel::PerfSnapshot* perf_snapshot() = 0;
  // Opens an extension's view in the side bar and shows the side bar.
  virtual void open_extension_view(const ExtensionViewTarget& target) = 0;
};

class StatusBarFeature final : public Feature {
 public:
  using Now = std::function<std::time_t()>;
  // `now` is the wall clock (empty: the system's).
  StatusBarFeature(ui::Context ctx, CommandList& commands, const WindowFacts& window,
                   std::shared_ptr<StatusBarWindow> sources, Now now = {});
  std::string_view name() const override { return "status bar"; }
  void install(FeatureSetup& setup) override;

  // The bar's content this frame (refreshes the dock's figures at most
  // every 500 ms).
  StatusBarContent content();
  // The bar, drawn in the status-bar panel, and its clicks carried out.
  void draw(ui::Context& ctx);
  // Carries out a click the bar answered.
  void apply(const StatusBarResult& result, const StatusBarContent& content);

 private:
  std::optional<CaretRecord> caret_record();

  ui::Context ctx_;
  CommandList& commands_;
  const WindowFacts& window_;
  std::shared_ptr<StatusBarWindow> sources_;
  Now now_;
  // The search for a server's programs is too slow for every frame.
  editor::LspBadgeCache lsp_;
};

// The caret record of a text tab (none for another kind of tab or a tab
// without a selection).
std::optional<CaretRecord> caret_record_of(const editor::OpenTab& tab, std::optional<lsp::LspStatusSummary> lsp);

}  // namespace vessarin::app::status_bar
