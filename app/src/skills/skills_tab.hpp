// The skills tab: what agents can use in a workspace (its skills, the MCP
// servers of .vessarin/mcp.json, the stored MCP secrets and the envelope the
// runs are held in), the section shown, the filter, the selection, the MCP
// monitor's figures and the add-capability dialog's state. One per window;
// the side bar's capabilities view and the skills centre draw it.
//
// No file-system or keyring work runs on the UI thread. At most once a second
// a job on the blocking pool reads the stamps of what the tab shows (both
// skills folders and each SKILL.md in them, mcp.json, skills.json, the secret
// index) and, when they moved since the last load, loads it all again and
// hands it back over a channel. Every two seconds another job asks which
// configured servers run (a live process for a stdio server, a call in
// flight for an HTTP one) and how much memory each holds. The dialog's three
// kinds of addition run as jobs too; their button is off while one runs.
// So do the rows' actions (accepting the server list, switching a server on
// or off, reconnecting it, signing it in with Connect, which Cancel ends,
// signing it out, removing a secret): one at a time
// per row, the row's button off while it runs, its outcome or error kept on
// the row, and a load after each, whatever moved.
// All fields are touched on the UI thread only.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// The engine-backed services are `engine_skills_tab_services` (engine_services.cpp); the drawing is skills_draw.cpp
// (side bar, only the rows in sight laid out, texts from files escaped), skills_rows.cpp (the MCP server and secret
// rows, the acceptance: `kMcpNotAcceptedText` and "Accept" of exactly the reviewed hash) and skills_centre.cpp (the
// add-capability dialog and the skills centre). The MCP monitor asks the engine's `McpServerPids` and
// `McpHttpInFlight`; a server switched, reconnected or signed out also forgets its client
// (`McpConnections::forget_mcp_client`).
// The commit watch that gives skills experience for new commits is `commit_watch_feature.hpp`.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/progression_services.hpp"
#include "tools/base/mcp_services.hpp"
#include "ui/context.hpp"
#include "util/cancel.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"
#include "widgets/view_jobs.hpp"

namespace vessarin::engine {
class Engine;
}

namespace vessarin::app::skills_tab {

namespace stdfs = std::filesystem;

// The sections of the tab, in the order of the section row.
enum class Section : std::uint8_t { Skills, Mcp, Secrets, Envelope };

// One capability of a section: a skill's slug, a server's or a secret's
// name, an envelope row's label.
struct CapabilityId {
  Section section = Section::Skills;
  std::string name;
  bool operator==(const CapabilityId&) const = default;
};

// What a check saw of the files and the secret index; a load follows any
// change.
struct CapabilityStamps {
  std::vector<std::pair<std::string, std::optional<stdfs::file_time_type>>> files;
  std::vector<std::string> secret_names;
  bool operator==(const CapabilityStamps&) const = default;
};

// A server list the operator has not accepted while a server of it is
// switched on: what accepting it would take.
struct McpPendingAcceptance {
  std::string content_hash;  // of the bytes the question describes
  std::string question;
};

// One load of the workspace's capabilities.
struct LoadedCapabilities {
  std::vector<brain::InstalledSkill> skills;
  std::vector<brain::SkillStat> stats;  // by slug: a skill's level and uses
  std::vector<tools::McpServerConfig> servers;
  // The loader's text when mcp.json could not be read; the servers are none.
  std::optional<std::string> mcp_error;
  std::optional<McpPendingAcceptance> pending_acceptance;
  // HTTP servers of an accepted list by name: whether a token is stored
  // (an unaccepted list expands no placeholder, so it has no entries).
  std::map<std::string, bool> token_stored;
  std::vector<std::string> secrets;  // names only: a value is never loaded
};

// The last action of a row (or of the list's acceptance).
struct RowAction {
  bool running = false;
  std::optional<std::string> text;  // the outcome or error
  bool failed = false;
};

// What the monitor found of one configured server.
struct McpServerState {
  bool running = false;  // a live process (stdio) or a call in flight (HTTP)
  bool busy = false;     // HTTP: calls in flight
  std::optional<std::uint64_t> resident_bytes;
};
using McpMonitorReport = std::map<std::string, McpServerState>;

// The add-capability dialog's kinds.
enum class AddKind : std::uint8_t { Skill, McpServer, Secret };

struct AddCapabilityForm {
  AddKind kind = AddKind::Skill;
  // A skill: written here, or fetched from a source (git or https).
  bool skill_from_source = false;
  std::string slug;
  std::string title;
  std::string description;
  std::string body;
  std::string source;
  std::optional<brain::SkillSourcePreview> preview;  // the source previewed, waiting for Install
  // An MCP server: a command with its arguments, or an HTTP URL.
  bool server_http = false;
  std::string server_name;
  std::string command;
  std::string arguments;  // split at white space
  std::string url;
  // A secret: its name and value (the value leaves the form once stored).
  std::string secret_name;
  std::string secret_value;
};

// What the tab reads and writes through; every call but `post` and `wake`
// runs inside a job.
class SkillsTabServices {
 public:
  virtual ~SkillsTabServices() = default;
  virtual CapabilityStamps stamps(const stdfs::path& workspace) = 0;
  virtual LoadedCapabilities load(const stdfs::path& workspace, const CapabilityStamps& stamps) = 0;
  virtual McpMonitorReport monitor(const stdfs::path& workspace,
                                   const std::vector<tools::McpServerConfig>& servers) = 0;
  // The slug written.
  virtual Result<std::string> create_skill(const stdfs::path& workspace, const brain::NewSkill& skill) = 0;
  virtual Result<brain::SkillSourcePreview> preview_skill(const std::string& source, const CancelFlag& stop) = 0;
  virtual Result<std::vector<std::string>> install_skill(const stdfs::path& workspace, const std::string& source,
                                                         const CancelFlag& stop) = 0;
  // Probes the server and saves it with the tools it listed; the line the
  // dialog shows.
  virtual Result<std::string> add_mcp_server(const stdfs::path& workspace, const tools::McpServerConfig& server) = 0;
  virtual Status set_secret(const std::string& name, const std::string& value) = 0;
  // The rows' actions; each answers the line its row shows. An action on a
  // server that left mcp.json says so and writes nothing.
  // Accepts the list when its bytes are still those of `content_hash`.
  virtual Result<std::string> accept_servers(const stdfs::path& workspace, const std::string& content_hash) = 0;
  // Writes `enabled` and drops the server's connection.
  virtual Result<std::string> switch_server(const stdfs::path& workspace, const std::string& server, bool on) = 0;
  // Drops the connection, probes the server afresh and caches its tools.
  virtual Result<std::string> reconnect_server(const stdfs::path& workspace, const std::string& server) = 0;
  // Forgets the server's refresh credentials and its token secret, and
  // drops its connection.
  virtual Result<std::string> sign_out_server(const stdfs::path& workspace, const std::string& server) = 0;
  // Signs in to an HTTP server of the accepted list (the browser, or its
  // device-code sign-in), stores the result and caches its tools; `cancel`
  // ends the wait for the browser.
  virtual Result<std::string> connect_server(const stdfs::path& workspace, const std::string& server,
                                             const CancelFlag& cancel) = 0;
  virtual Result<std::string> remove_secret(const std::string& name) = 0;
  virtual void post(std::function<void()> job) = 0;  // runs a job off the UI thread
  virtual void wake() = 0;                           // asks for a frame (any thread)
};

// Longest secret name the dialog stores (the secret store's own rule).
inline constexpr std::size_t kSecretNameMax = 64;
// How often the stamps are checked and the monitor runs, in seconds.
inline constexpr double kStampCheckSeconds = 1.0;
inline constexpr double kMonitorSeconds = 2.0;

// "{} B" below 1024, "{} KB" below 1 MiB, else "{} MB" (counts truncated).
std::string format_byte_size(std::uint64_t bytes);

// A name for drawing: control characters shown as "\xNN" escapes, so a name
// from a file never moves the line or hides text.
std::string escape_controls(std::string_view text);

// The filter's query: the text trimmed and ASCII lower-cased.
std::string capability_query(std::string_view filter);

// The rows of a section under a query, by their ids.
struct ListedRow {
  CapabilityId id;
  std::string title;   // drawn escaped
  std::string detail;  // drawn escaped
};

// What a list returns: the row clicked, the first row shown and whether the
// selection was among the rows shown.
struct ListOutcome {
  std::optional<CapabilityId> clicked;
  std::optional<CapabilityId> fallback;
  bool keep = false;
};
// The selection after a list: the clicked row, else the selection kept
// when shown, else the fallback (which may be none).
std::optional<CapabilityId> select_after_list(const std::optional<CapabilityId>& selected,
                                              const ListOutcome& outcome);

// The envelope's rows: the sandbox mode, the permission mode and each
// folder the sandbox grants.
std::vector<ListedRow> envelope_rows(std::string_view sandbox_mode, std::string_view permission_mode,
                                     const std::vector<std::string>& grant_dirs);

class SkillsTab {
 public:
  explicit SkillsTab(std::shared_ptr<SkillsTabServices> services);
  // Waits for the jobs still out: they use what the window handed in.
  ~SkillsTab();
  SkillsTab(const SkillsTab&) = delete;
  SkillsTab& operator=(const SkillsTab&) = delete;

  // Takes the finished jobs' answers; at most once a second starts a check
  // of the stamps (another workspace empties the tab at once and checks now).
  void ensure_loaded(const stdfs::path& workspace, double now);
  // Every two seconds, once a load is in: which servers run and their figures.
  void refresh_mcp_monitor(double now);
  // Forgets the last load, so the next check loads again.
  void reload();
  // Takes the finished jobs' answers (the dialog's too).
  void poll();

  // Counts of the section row.
  std::size_t count(Section section) const;
  // The installed skills (the workbench's skills count).
  std::size_t skills_count() const { return loaded_.skills.size(); }
  // The rows of a section under the query (the filter's, lower-cased).
  std::vector<ListedRow> rows(Section section, std::string_view query) const;
  const LoadedCapabilities& loaded() const { return loaded_; }
  std::uint64_t loads_done() const { return loads_done_; }
  std::uint64_t monitors_done() const { return monitors_done_; }
  // A stamp check (and the load it may start) or a monitor pass is out:
  // what the rows show may still change.
  bool refreshing() const { return checking_ || monitoring_; }
  const brain::SkillStat* stat_of(std::string_view slug) const;
  const tools::McpServerConfig* server(std::string_view name) const;

  // The dialog's jobs; `busy` while one runs.
  void open_dialog();
  void start_add(const stdfs::path& workspace);
  void start_preview();
  bool busy() const { return busy_; }

  // The rows' actions on the loaded workspace; a row whose action runs
  // starts nothing more.
  void start_accept();
  void start_switch(const std::string& server, bool on);
  void start_reconnect(const std::string& server);
  void start_sign_out(const std::string& server);
  // Connect: one sign-in per server (a row whose action runs starts none);
  // Cancel raises its flag.
  void start_connect(const std::string& server);
  void cancel_connect(const std::string& server);
  bool connecting(std::string_view server) const;
  void start_remove_secret(const std::string& name);
  // A row's last action (none: it had none), the acceptance's.
  const RowAction* row_action(const CapabilityId& id) const;
  const RowAction& acceptance_action() const { return acceptance_; }

  // The fields the views read and write.
  Section active_section = Section::Skills;
  std::string filter;
  std::string sandbox_mode_name;
  std::string permission_mode_label;
  std::vector<std::string> sandbox_grant_dirs;
  std::vector<tools::McpServerConfig> mcp_servers;  // as loaded, with the monitor's running flags below
  std::map<std::string, bool> mcp_running;
  std::map<std::string, bool> mcp_busy;
  std::map<std::string, std::uint64_t> mcp_figures;  // resident bytes by server
  bool add_dialog_open = false;
  std::optional<std::string> add_dialog_text;  // the dialog's last outcome or error
  bool add_dialog_failed = false;
  AddCapabilityForm form;
  std::optional<CapabilityId> selected;

 private:
  struct LoadReply;
  struct MonitorReply;
  struct AddReply;
  struct PreviewReply;
  struct ActionReply;
  using ActionWork = std::function<Result<std::string>(SkillsTabServices&, const stdfs::path&)>;
  void post(std::function<void()> job);
  // Runs `work` for the row `id` (none: the acceptance) unless its action runs.
  void start_action(std::optional<CapabilityId> id, ActionWork work);
  // Whether an action that may write mcp.json (a server's, the acceptance) runs.
  bool mcp_list_writing() const;
  void start_check(const stdfs::path& workspace);

  std::shared_ptr<SkillsTabServices> services_;
  widgets::ViewJobs<SkillsTabServices> jobs_;
  std::shared_ptr<Channel<LoadReply>> loads_;
  std::shared_ptr<Channel<MonitorReply>> monitors_;
  std::shared_ptr<Channel<AddReply>> adds_;
  std::shared_ptr<Channel<PreviewReply>> previews_;
  std::shared_ptr<Channel<ActionReply>> actions_;
  std::map<std::pair<Section, std::string>, RowAction> row_actions_;
  std::map<std::string, CancelFlag, std::less<>> connect_cancels_;  // by server, while its Connect runs
  RowAction acceptance_;
  CancelFlag stop_;
  std::optional<stdfs::path> workspace_;
  std::shared_ptr<const CapabilityStamps> stamps_;  // of the last load applied
  LoadedCapabilities loaded_;
  bool checking_ = false;
  bool monitoring_ = false;
  bool have_load_ = false;
  std::optional<double> checked_at_;
  std::optional<double> monitored_at_;
  std::uint64_t generation_ = 0;  // moves at every workspace change
  std::uint64_t reloads_ = 0;     // moves at every reload
  std::uint64_t loads_done_ = 0;
  std::uint64_t monitors_done_ = 0;
  bool busy_ = false;
};

// The engine's services: its skills library and statistics, its server list
// and MCP client (the probe), its MCP secrets and the process ids and HTTP
// calls of its MCP connections; jobs on the blocking pool, frames asked of
// `ctx`.
std::shared_ptr<SkillsTabServices> engine_skills_tab_services(engine::Engine& engine, ui::Context ctx);

}  // namespace vessarin::app::skills_tab
