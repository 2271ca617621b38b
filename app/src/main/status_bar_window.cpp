/*
 * Answers the status bar's questions from the App, looking the features up again on each call
 * instead of caching them. Where a feature is not found, the answer is a neutral one (null, false,
 * 0 or an empty value), so the bar needs no knowledge of which features exist. Two calls act
 * instead of reading: one invalidates the source-control state, the other opens an extension's
 * view.
 */
#include "main/status_bar_window.hpp"

#include "editor/editor.hpp"
#include "extension_dockable/extensions_feature.hpp"
#include "extension_widgets/workbench_snapshot.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "perf_panel/perf_feature.hpp"
#include "phone_companion/phone_feature.hpp"
#include "server/phone_server.hpp"
#include "source_control/source_control_feature.hpp"

namespace vessarin::app {

namespace {

// Null when the App has no such feature, so every caller tests the result before using it.
template <class F>
F* find_feature(const App& app) {
  return app.features().find<F>();
}

class AppStatusBarWindow final : public status_bar::StatusBarWindow {
 public:
  explicit AppStatusBarWindow(App& app) : app_(app) {}

  const scm::SharedStatus& scm_status() const override {
    const auto* scm = find_feature<source_control::SourceControlFeature>(app_);
    // The result is a reference, so the fallback has to be a member: a local would be gone by the
    // time the bar reads it. The same holds for no_extensions_.
    return scm != nullptr ? scm->state().status() : no_status_;
  }
  bool project_preparing() const override {
    const auto* scm = find_feature<source_control::SourceControlFeature>(app_);
    // Without a project root this is false, whatever the watcher reports.
    return scm != nullptr && scm->state().root().has_value() && scm->state().watcher_starting();
  }
  void invalidate_source_control() override {
    if (auto* scm = find_feature<source_control::SourceControlFeature>(app_)) scm->state().invalidate();
  }
  const editor::OpenTab* active_tab() const override {
    if (app_.shell().centre_view != CentreView::Editor) return nullptr;
    const std::unique_ptr<editor::Editor>& editor = app_.projects().active_project().editor;
    // Also covers an editor without tabs: index 0 is not below size 0, so the result is null
    // instead of an access past the end.
    if (!editor || editor->active() >= editor->tabs().size()) return nullptr;
    // Points into the editor's own tabs: use it at once and don't keep it, since opening or
    // closing tabs can invalidate it.
    return &editor->tabs()[editor->active()];
  }
  std::string_view text_colour() const override { return app_.themes().theme.status_bar_text; }
  std::uint8_t phone_server_state() const override {
    const auto* phone = find_feature<PhoneFeature>(app_);
    return phone != nullptr ? phone->state() : 0;
  }
  bool phone_start_failed() const override {
    const auto* phone = find_feature<PhoneFeature>(app_);
    // A failed start is reported only while the companion is enabled in the settings; switching it
    // off hides the failure.
    return phone != nullptr && phone->companion().start_failed() && app_.settings().phone_companion_enabled;
  }
  // The running server's relay link (its state, and whether the managed
  // relay reports a phone); none while no server runs.
  std::optional<status_bar::PhoneShared> phone_shared() const override {
    const auto* phone = find_feature<PhoneFeature>(app_);
    const remote::mod::PhoneServerHandle* server = phone != nullptr ? phone->server() : nullptr;
    if (server == nullptr) return std::nullopt;
    status_bar::PhoneShared shared;
    // Status and presence are tested separately: without a status the relay field keeps its
    // default, and without presence the phone counts as not connected.
    if (server->relay.status) shared.relay = server->relay.status->state_byte();
    shared.phone_connected = server->relay.presence && server->relay.presence->phone_connected();
    return shared;
  }
  const std::vector<extensions::InstalledExtension>& extensions() const override {
    const auto* ext = find_feature<extension_dockable::ExtensionsFeature>(app_);
    return ext != nullptr ? ext->installed_extensions() : no_extensions_;
  }
  extensions::WorkbenchSnapshot workbench_snapshot() const override {
    // The facts extension views read: the extensions feature gathers them.
    const auto* ext = find_feature<extension_dockable::ExtensionsFeature>(app_);
    return ext != nullptr ? ext->workbench_facts() : extensions::WorkbenchSnapshot{};
  }
  perf_panel::PerfSnapshot* perf_snapshot() override {
    auto* perf = find_feature<perf_panel::PerformanceFeature>(app_);
    // Hands out the feature's own snapshot, not a copy, so changes made through the pointer reach
    // the feature.
    return perf != nullptr ? &perf->snapshot() : nullptr;
  }
  void open_extension_view(const status_bar::ExtensionViewTarget& target) override {
    ExtensionViewChoice* choice = app_.registry().extension_view_choice();
    if (choice == nullptr) return;
    choice->open(ExtensionSideBarItem{target.extension_id, target.view_id, target.title, 0});
    // Choosing the view does not unfold the side bar, so without this a click made while it is
    // folded would show nothing.
    app_.shell().sidebar_visible = true;
  }

 private:
  App& app_;
  // What a window without source control or extensions reads.
  const scm::SharedStatus no_status_;
  const std::vector<extensions::InstalledExtension> no_extensions_;
};

}  // namespace

// The returned pointer owns only this adapter; the App is held by reference.
std::shared_ptr<status_bar::StatusBarWindow> app_status_bar_window(App& app) {
  return std::make_shared<AppStatusBarWindow>(app);
}

}  // namespace vessarin::app
