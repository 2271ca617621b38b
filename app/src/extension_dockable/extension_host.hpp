// The extension host: what the window does for extensions. It carries out
// the seven actions an operator clicks in an extension view, a status-bar
// item or a command, and fetches the data of the view records bound to an
// MCP tool (or to the extension's fixture.json) into the cache the widgets
// read.
//
// Everything that waits on the outside runs on the blocking pool: at most
// one "invoke-mcp" call and one data load at a time, each returning over a
// one-shot channel of its own and asking for a repaint. Everything else runs
// on the UI thread inside the frame; the window's logic pass applies the
// outcomes once per frame (`ExtensionHost::poll`), whether or not the agent
// panel is shown.
//
// Only project extensions (`in_project`) may type into the terminal or call
// MCP servers; every extension may open web links, files and panels, refresh
// its views and use its fixture. Web links go through the window's link
// opener, which opens http, https and mailto only; a document goes to the
// system opener (which refuses programs), any other file to the editor.
//
// One host per window, owned by the extensions feature (extensions_feature.hpp).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "extensions/ext_action.hpp"
#include "extensions/loader.hpp"
#include "extensions/view_data.hpp"
#include "tools/base/mcp_services.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::app::extension_dockable {

namespace stdfs = std::filesystem;

// A widget's cached data is known by (extension, view, source key); the
// entry holds its mapped rows or the text of why there are none.
using ViewDataKey = extensions::WidgetDataKey;
using ViewDataEntry = extensions::WidgetResult;
using ViewDataCache = extensions::WidgetDataCache;

// The file a fixture-bound record reads, in the extension's own folder.
inline constexpr std::string_view kFixtureFile = "fixture.json";
// Longer tool results are cut on the status line.
inline constexpr std::size_t kNoticeChars = 800;

// An accepted "invoke-mcp" waiting for the worker.
struct ExtensionMcpCall {
  stdfs::path workspace;
  std::string tool_id;
  extensions::JsonValue arguments;  // never null: null arguments go as {}
  std::string label;                // "{server}/{tool}" as written
};

// One data load: where its result goes, the map that turns it into rows and
// what to fetch.
struct ViewDataLoad {
  struct Fixture {
    stdfs::path folder;  // the extension's folder: the file may not leave it
  };
  struct Mcp {
    stdfs::path workspace;
    std::string tool_id;
    extensions::JsonValue arguments;  // placeholders filled
  };
  ViewDataKey key;
  extensions::McpResultMap map;
  std::variant<Fixture, Mcp> fetch;
};

struct ViewDataOutcome {
  ViewDataKey key;
  extensions::McpResultMap map;
  Result<std::string> result;
};

// What the window does for its extension host. The host shares the object
// with its workers, which call `call_tool` and `repaint` on the blocking
// pool; every other member is called on the UI thread.
class HostWindow {
 public:
  virtual ~HostWindow() = default;
  // Replaces the agent panel's one-line notice.
  virtual void set_notice(std::string text) = 0;
  // The window's link opener (http, https, mailto); the refusal or failure text.
  virtual std::optional<std::string> open_link(std::string_view target) = 0;
  // Whether a file goes to the system opener rather than the editor, and that opener.
  virtual bool opens_externally(const stdfs::path& path) = 0;
  virtual std::optional<std::string> open_with_system(const stdfs::path& path) = 0;
  // Shows the side bar and the panel of that name, and saves the tab.
  virtual void show_panel(std::string_view name) = 0;
  // The window's command list: files for the editor, the board's selection.
  virtual CommandList& commands() = 0;
  // The workspace's accepted MCP server list (only when a load is due).
  virtual Result<std::vector<tools::McpServerConfig>> load_mcp_servers(const stdfs::path& workspace) = 0;
  // Calls "mcp__{server}__{tool}" in a workspace (on a worker); stops
  // waiting when `cancel` is raised.
  virtual Result<std::string> call_tool(const stdfs::path& workspace, const std::string& tool_id,
                                        const Json& arguments, const CancelFlag& cancel) = 0;
  // Runs a job on the blocking pool.
  virtual void post(std::function<void()> job) = 0;
  // Asks the window for a frame (any thread).
  virtual void repaint() = 0;
};

// What the host reads of the window at each call.
struct HostScene {
  const std::vector<extensions::InstalledExtension>& extensions;
  const std::optional<stdfs::path>& workspace;
  // The side bar's extension view; show-panel and focus-mission clear it.
  std::optional<extensions::ExtensionViewSelection>& selected;
};

class ExtensionHost {
 public:
  explicit ExtensionHost(std::shared_ptr<HostWindow> window);
  // Stops waiting on a running call and waits for the workers to go, so
  // nothing they hold outlives the window's engine.
  ~ExtensionHost();
  ExtensionHost(const ExtensionHost&) = delete;
  ExtensionHost& operator=(const ExtensionHost&) = delete;

  // Runs one action clicked in `view_id` of `extension_id` (none: a
  // status-bar item or a command). Every refusal is the notice.
  void run_command(const HostScene& scene, const extensions::ExtAction& action, std::string_view extension_id,
                   std::optional<std::string_view> view_id);
  // Queues the due loads of one view: with `force` every "mcp.result"
  // record, without it only "on-open" ones that have no entry yet. Records
  // that cannot load get their error entry at once. Costs no file access
  // when nothing is due.
  void refresh_extension_view(const HostScene& scene, std::string_view extension_id, std::string_view view_id,
                              bool force);
  // Starts the next queued load when none runs.
  void spawn_extension_mcp_worker();

  // The frame's steps over the outcomes, in order: the accepted call is
  // started, a finished call's text becomes the notice, a finished load's
  // entry is stored, and the next load starts. The terminal command is
  // taken by the window first (take_terminal_command).
  void poll();
  std::optional<std::string> take_terminal_command();

  // A new workspace: the fetched data and the typed form texts of the one
  // left are dropped (with its queued loads; a running one's result too).
  void forget_workspace_data();

  const ViewDataCache& cache() const { return cache_; }
  // The texts typed into extension forms, by form_store_key.
  extensions::FormStore& form_values() { return form_values_; }
  const extensions::FormStore& form_values() const { return form_values_; }

  // For the window's description and tests.
  bool mcp_call_pending() const { return pending_mcp_call_.has_value(); }
  bool mcp_call_running() const { return mcp_call_result_ != nullptr; }
  const std::optional<ViewDataKey>& view_data_in_flight() const { return view_data_in_flight_; }
  std::size_t queued_loads() const { return view_data_queue_.size(); }
  const std::optional<std::string>& pending_terminal_command() const { return pending_terminal_command_; }

  // What a data load's text becomes: its rows through `map`, or the error
  // the record shows.
  static ViewDataEntry entry_from_result(const Result<std::string>& result, const extensions::McpResultMap& map);
  // What a call's outcome shows on the notice line.
  static std::string notice_from_result(const Result<std::string>& result);

  // The worker bodies (any thread).
  static Result<std::string> run_view_data_load(const ViewDataLoad& load, HostWindow& window,
                                                const CancelFlag& cancel);

 private:
  struct Workers;
  void run_invoke_mcp(const HostScene& scene, const extensions::ExtAction::InvokeMcp& invoke,
                      const extensions::InstalledExtension* extension);
  void run_refresh_view(const HostScene& scene, std::string_view extension_id,
                        std::optional<std::string_view> view_id);
  void open_path(const HostScene& scene, const std::string& path);
  void set_notice(std::string text) { window_->set_notice(std::move(text)); }
  void start_mcp_call();
  void apply_mcp_call_result();
  void apply_view_data_result();
  bool load_pending(const ViewDataKey& key) const;
  // Runs `job` on the pool, counted, so the destructor can wait for it.
  void post_counted(std::function<void()> job);

  std::shared_ptr<HostWindow> window_;
  std::shared_ptr<Workers> workers_;
  std::optional<std::string> pending_terminal_command_;
  std::optional<ExtensionMcpCall> pending_mcp_call_;
  std::shared_ptr<Channel<Result<std::string>>> mcp_call_result_;
  std::deque<ViewDataLoad> view_data_queue_;
  std::optional<ViewDataKey> view_data_in_flight_;
  std::shared_ptr<Channel<ViewDataOutcome>> view_data_result_;
  bool view_data_stale_ = false;  // the running load belongs to a workspace left
  ViewDataCache cache_;
  extensions::FormStore form_values_;
};

}  // namespace vessarin::app::extension_dockable
