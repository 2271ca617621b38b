// The skills tab over the engine: the skills folders and skills.json, the
// workspace's mcp.json and its acceptance, the MCP secrets' index in the
// keyring, the probe and save of a new server, the running servers' process
// ids and calls, and the rows' actions on them.
#include <algorithm>
#include <system_error>
#include <utility>
#include <variant>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "agent/mcp_client/mcp_config.hpp"
#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/mcp_client/mcp_secrets.hpp"
#include "agent/mcp_client/mcp_tool_calls.hpp"
#include "agent/mcp_oauth/browser_sign_in.hpp"
#include "agent/mcp_oauth/sign_in_store.hpp"
#include "agent/vessarin/mcp_tools.hpp"
#include "brain/rpg/skill_stats.hpp"
#include "credentials/browser_opener.hpp"
#include "engine/engine.hpp"
#include "platform/process_memory.hpp"
#include "skills/skill_authoring.hpp"
#include "skills/skills_library.hpp"
#include "skills/skills_tab.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"
#include "util/folder_listing.hpp"

namespace vessarin::app::skills_tab {

namespace {

namespace mcp = ::vessarin::agent::mcp_client;
namespace mcp_tools = ::vessarin::agent::vessarin;
namespace oauth = ::vessarin::agent::mcp_oauth;
namespace lib = ::vessarin::skills;

// Uses the error_code overload, so a file that is missing or can't be read gives nullopt and not
// an exception. That empty stamp still counts as a value: when the file appears later, its stamp
// goes from nullopt to a time and the two differ.
std::optional<stdfs::file_time_type> stamp_of(const stdfs::path& path) {
  std::error_code ec;
  const stdfs::file_time_type t = stdfs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return t;
}

// Records the folder itself and then one SKILL.md per child. The folder's own time moves when a
// child is added or removed, but not when a file inside a child is edited, so both kinds of stamp
// are needed. A folder with children a and b gives three entries; a child without a SKILL.md still
// gets its entry, with an empty time.
void stamp_skills_folder(CapabilityStamps& stamps, const stdfs::path& folder) {
  stamps.files.emplace_back(folder.string(), stamp_of(folder));
  for (const fs::FolderEntry& child : fs::list_folder(folder).entries) {
    const stdfs::path file = child.path / "SKILL.md";
    stamps.files.emplace_back(file.string(), stamp_of(file));
  }
}

Error server_gone(const std::string& server) {
  return Error(ErrorKind::NotFound, "MCP server '" + server + "' is no longer in .vessarin/mcp.json.");
}

// The pointer leads into the caller's vector, so it holds only while that vector is alive and
// unchanged. Null means no entry has the name; with duplicates the first one is returned.
const tools::McpServerConfig* find_server(const std::vector<tools::McpServerConfig>& servers,
                                          const std::string& name) {
  const auto it = std::find_if(servers.begin(), servers.end(),
                               [&](const tools::McpServerConfig& s) { return s.name == name; });
  return it == servers.end() ? nullptr : &*it;
}

class EngineSkillsTabServices final : public SkillsTabServices {
 public:
  EngineSkillsTabServices(engine::Engine& engine, ui::Context ctx) : engine_(engine), ctx_(ctx) {}

  // Gathers what load depends on without parsing any skill or config: the project's and the team's
  // skills folders, two single files and the names in the secrets' index.
  CapabilityStamps stamps(const stdfs::path& workspace) override {
    CapabilityStamps stamps;
    stamp_skills_folder(stamps, lib::project_skills_dir(workspace));
    stamp_skills_folder(stamps, lib::team_skills_dir(workspace));
    for (const stdfs::path& file : {mcp::mcp_config_path(workspace), brain::rpg::skill_stats_path(workspace)}) {
      stamps.files.emplace_back(file.string(), stamp_of(file));
    }
    // Only names are read here, not values. load takes its list of secrets from these stamps and
    // doesn't read the index again, so the names shown are the ones that were compared.
    stamps.secret_names = engine_.mcp_secrets().load_index();
    return stamps;
  }

  // Each part is loaded on its own, so one that is absent or broken leaves the others usable.
  // Skills come from the progression service when there is one and straight from the library
  // otherwise; without a stats service the stats stay at their default.
  LoadedCapabilities load(const stdfs::path& workspace, const CapabilityStamps& stamps) override {
    LoadedCapabilities loaded;
    const brain::ProgressionServices& progression = engine_.progression();
    loaded.skills = progression.skills ? progression.skills->list_skills(workspace) : lib::list_skills(workspace);
    if (progression.stats) loaded.stats = progression.stats->load_skill_stats(workspace);
    Result<std::vector<tools::McpServerConfig>> servers = read_servers(workspace);
    if (servers) {
      loaded.servers = std::move(*servers);
    } else {
      // An unreadable server list doesn't fail the load: the message goes beside the skills and
      // secrets, and draw_skills_tab shows it above the MCP rows. The server list stays empty,
      // which also skips the acceptance check below.
      loaded.mcp_error = servers.error().message;
    }
    loaded.secrets = stamps.secret_names;
    if (!loaded.servers.empty()) read_acceptance(workspace, loaded);
    return loaded;
  }

  McpMonitorReport monitor(const stdfs::path& workspace,
                           const std::vector<tools::McpServerConfig>& servers) override {
    McpMonitorReport report;
    mcp::McpConnections& connections = engine_.mcp_connections();
    for (const tools::McpServerConfig& server : servers) {
      // Indexing creates the entry, so a server that is not running still appears in the report,
      // with its default state.
      McpServerState& state = report[server.name];
      const mcp::McpClientKey key = mcp::McpClientKey::of(workspace, server.name);
      if (mcp::is_http(server)) {
        // An HTTP server has no local process to look at, so a call in flight is the only sign of
        // life: running equals busy, and between calls both are false.
        state.busy = connections.http_in_flight().count(key) > 0;
        state.running = state.busy;
        continue;
      }
      if (const auto pid = connections.pids().get(key)) {
        // A process that ended (or was never ours to read) has no figure.
        state.resident_bytes = platform::process_resident_bytes(static_cast<int>(*pid));
        // A process id on record is not enough to count as running; its memory must also be
        // readable now. The id of a process that has ended therefore reports running as false with
        // no figure.
        state.running = state.resident_bytes.has_value();
      }
    }
    return report;
  }

  Result<std::string> create_skill(const stdfs::path& workspace, const brain::NewSkill& skill) override {
    return lib::create_skill(workspace, skill.slug, skill.title, skill.description, skill.body);
  }

  Result<brain::SkillSourcePreview> preview_skill(const std::string& source, const CancelFlag& stop) override {
    lib::SkillSourceOptions options;
    options.stop = stop;
    return lib::preview_skill(source, options);
  }

  Result<std::vector<std::string>> install_skill(const stdfs::path& workspace, const std::string& source,
                                                 const CancelFlag& stop) override {
    lib::SkillSourceOptions options;
    options.stop = stop;
    return lib::install_skill(workspace, source, options);
  }

  // Works in the order validate, probe, save. Every refusal before the save leaves mcp.json as it
  // was, and the probe runs on a local copy of the entry.
  Result<std::string> add_mcp_server(const stdfs::path& workspace, const tools::McpServerConfig& entry) override {
    auto name = mcp::validate_mcp_name(entry.name);
    if (!name) return Error("MCP server " + name.error().message);
    tools::McpServerConfig server = entry;
    // From here on the name returned by the validation is used, so the probe, the saved entry and
    // the message agree on it.
    server.name = *name;
    if (server.transport == tools::McpTransport::Http) {
      if (!mcp::is_http(server)) return Error("http MCP server needs a 'url'");
    } else if (!server.command || server.command->empty()) {
      return Error("stdio MCP server needs a 'command'");
    }
    // The probe may take long; the list is locked only for its change.
    const mcp_tools::ProbeOutcome outcome = mcp_tools::probe_with_oauth_hint(engine_.mcp_client().get(), server);
    // Only a failed probe ends here. A server that asks for a sign-in is saved as well, because
    // connect_server can sign in only to an entry it finds in the list.
    if (const auto* failed = std::get_if<mcp_tools::ProbeFailed>(&outcome)) return Error(failed->error);
    std::string line;
    if (const auto* sign_in = std::get_if<mcp_tools::NeedsSignIn>(&outcome)) {
      // Nothing could be listed before the sign-in, so tools that came with the entry are dropped
      // and not saved as if the server had reported them.
      server.tools.clear();
      line = "Added MCP server " + server.name + " (" + sign_in->hint + "); its tools load after sign-in.";
    } else {
      const auto& listed = std::get<mcp_tools::ToolsListed>(outcome).tools;
      server.tools = mcp_tools::cached_tools_from_probe(listed);
      line = "Added MCP server " + server.name + " with " + std::to_string(listed.size()) + " tools.";
    }
    // The callback edits the list and returns true to report a change. An entry of the same name
    // is removed before the new one is appended, so adding a server again replaces it and moves it
    // to the end: a, b with a added again becomes b, a.
    const Status saved = mcp::update_mcp_config(workspace, engine_.mcp_connections().accepted(), system_clock(),
                                                [&](std::vector<tools::McpServerConfig>& list) {
                                                  mcp_tools::remove_mcp_server(list, server.name);
                                                  list.push_back(server);
                                                  return true;
                                                });
    if (!saved) return saved.error();
    return line;
  }

  // Secret names follow the same rule as server names. A server's sign-in token is kept under the
  // server's name, so a secret set under that name is the same entry that sign_out_server removes.
  Status set_secret(const std::string& name, const std::string& value) override {
    auto checked = mcp::validate_mcp_name(name);
    if (!checked) return Error("Secret " + checked.error().message);
    return engine_.mcp_secrets().set(*checked, value);
  }

  // The hash is the one read_acceptance put into the pending question. The file is reviewed again
  // here, and an edit made between the question and the click gives another hash and is refused.
  Result<std::string> accept_servers(const stdfs::path& workspace, const std::string& content_hash) override {
    auto review = mcp::review_mcp_config(workspace, accepted());
    if (!review) return review.error();
    // Accepting takes exactly the bytes the operator was shown.
    if (review->content_hash != content_hash) {
      return Error(".vessarin/mcp.json changed since it was shown; review it again before accepting.");
    }
    // A list that is already accepted is a success with nothing written, so a repeated click does
    // no harm. Otherwise the review just compared is what gets recorded, with no further read in
    // between.
    if (!review->accepted) {
      if (Status st = mcp::accept_mcp_config(workspace, accepted(), *review, system_clock()); !st) return st.error();
    }
    return std::string("Accepted the MCP servers of this project.");
  }

  Result<std::string> switch_server(const stdfs::path& workspace, const std::string& server, bool on) override {
    // The callback returns false both when the server is missing and when it already has the
    // wanted state. This flag tells the two apart: switching on a server that is on sets found,
    // changes nothing and still reports success.
    bool found = false;
    const Status saved = mcp::update_mcp_config(workspace, accepted(), system_clock(),
                                                [&](std::vector<tools::McpServerConfig>& list) {
                                                  for (tools::McpServerConfig& entry : list) {
                                                    if (entry.name != server) continue;
                                                    found = true;
                                                    if (entry.enabled == on) return false;
                                                    entry.enabled = on;
                                                    return true;
                                                  }
                                                  return false;
                                                });
    // Checked before found, because an update that failed early may not have run the callback, and
    // a read error would then be reported as a missing server.
    if (!saved) return saved.error();
    if (!found) return server_gone(server);
    // The client is dropped in both directions: switching off must end the connection, and
    // switching on must not pick up an old one.
    engine_.mcp_connections().forget_mcp_client(server);
    return std::string(on ? "Switched on; the next call starts it." : "Switched off; its connection is closed.");
  }

  Result<std::string> reconnect_server(const stdfs::path& workspace, const std::string& server) override {
    // Only an accepted list may start a server or reach an address.
    auto config = mcp::load_accepted_mcp_config(workspace, accepted());
    if (!config) return config.error();
    const tools::McpServerConfig* entry = find_server(config->servers, server);
    if (!entry) return server_gone(server);
    if (!entry->enabled) return Error("MCP server '" + server + "' is disabled");
    mcp::McpConnections& connections = engine_.mcp_connections();
    // Dropped only after all the checks above, so a refused request leaves a working connection
    // alone. From here on a failing probe leaves the server disconnected. entry still points into
    // config, which has to live until the probe is done.
    connections.forget_mcp_client(server);
    auto tools = mcp::probe_mcp_server(*entry, connections.stdio_setup(), connections.http_setup());
    if (!tools) return tools.error();
    // The probe has succeeded by now, so this error concerns only the saved list of tools, not the
    // connection.
    if (!mcp::store_discovered_tools(workspace, accepted(), system_clock(), server, *tools)) {
      return Error("Reconnected, but its tools could not be saved to .vessarin/mcp.json.");
    }
    return "Reconnected: " + std::to_string(tools->size()) + " tools.";
  }

  Result<std::string> sign_out_server(const stdfs::path& workspace, const std::string& server) override {
    Result<std::vector<tools::McpServerConfig>> servers = read_servers(workspace);
    if (!servers) return servers.error();
    if (!find_server(*servers, server)) return server_gone(server);
    const mcp::McpSecrets& secrets = engine_.mcp_secrets();
    secrets.forget_oauth_token(server);
    // A sign-in stores the token as the secret named after the server.
    const Status removed = secrets.remove(server);
    // The connection is dropped before the result of the removal is looked at, so a client holding
    // the old token doesn't stay in use even when the keyring refuses.
    engine_.mcp_connections().forget_mcp_client(server);
    if (!removed) return removed.error();
    return std::string("Signed out: the stored token is forgotten.");
  }

  Result<std::string> connect_server(const stdfs::path& workspace, const std::string& server,
                                     const CancelFlag& cancel) override {
    // Only an accepted list's address is signed in to.
    auto config = mcp::load_accepted_mcp_config(workspace, accepted());
    if (!config) return config.error();
    const tools::McpServerConfig* entry = find_server(config->servers, server);
    if (!entry) return server_gone(server);
    // Has to come before the sign-in below, which dereferences the entry's url.
    if (!mcp::is_http(*entry)) return Error("MCP server '" + server + "' is not an HTTP server");
    // The token is stored under the server's name, so an unusable name is refused before the
    // browser opens and not after the user has signed in.
    auto name = mcp::validate_mcp_name(server);
    if (!name) return Error("MCP server " + name.error().message);
    oauth::McpSignInSetup setup;
    setup.open_browser = credentials::default_browser_opener();
    auto signed_in = oauth::mcp_oauth_sign_in(*entry->url, cancel, setup);
    if (!signed_in) return signed_in.error();
    auto stored = oauth::apply_mcp_sign_in_result(engine_.mcp_connections(), workspace, server, *signed_in);
    if (!stored) return stored.error();
    // The token is already stored at this point. An error from here means that the probe after the
    // sign-in failed, not that the sign-in was lost.
    if (stored->probe_error) return Error(oauth::mcp_sign_in_stored_text(*stored));
    return oauth::mcp_sign_in_stored_text(*stored);
  }

  Result<std::string> remove_secret(const std::string& name) override {
    if (Status removed = engine_.mcp_secrets().remove(name); !removed) return removed.error();
    return "Removed secret " + name + ".";
  }

  void post(std::function<void()> job) override { BlockingPool::global().post(std::move(job)); }
  void wake() override { ctx_.request_repaint("skills"); }

 private:
  // Prefers the engine's own server service and reads mcp.json directly when there is none. The
  // direct read makes no acceptance check, so callers that start a server or reach an address use
  // load_accepted_mcp_config instead.
  Result<std::vector<tools::McpServerConfig>> read_servers(const stdfs::path& workspace) const {
    if (engine_.mcp_servers()) return engine_.mcp_servers()->load(workspace);
    auto config = mcp::McpConfig::load(workspace);
    if (!config) return config.error();
    return std::move(config->servers);
  }

  const workspace::AcceptedFiles& accepted() const { return engine_.mcp_connections().accepted(); }

  // The operator is asked while the list's bytes are not accepted and a
  // server of it is on; the sign-in state is judged only for an accepted
  // list, whose placeholders may expand.
  void read_acceptance(const stdfs::path& workspace, LoadedCapabilities& loaded) const {
    auto review = mcp::review_mcp_config(workspace, accepted());
    // When the review fails, no question is raised and no token state is filled in; the rest of
    // the loaded data stands.
    if (!review) return;
    if (!review->accepted) {
      const bool any_on = std::any_of(loaded.servers.begin(), loaded.servers.end(),
                                      [](const tools::McpServerConfig& s) { return s.enabled; });
      // With every server switched off there is nothing to ask about, and the question comes up
      // once one of them is on.
      if (any_on) loaded.pending_acceptance = McpPendingAcceptance{review->content_hash, review->question};
      return;
    }
    const mcp::PlaceholderSources sources = mcp::placeholder_sources(engine_.mcp_secrets());
    for (const tools::McpServerConfig& server : loaded.servers) {
      // Only HTTP servers get an entry, so a name missing from the map means not judged, which
      // differs from an entry that says false.
      if (mcp::is_http(server)) loaded.token_stored[server.name] = mcp::has_stored_token(server, sources);
    }
  }

  // Held by reference: the engine must outlive this object and every job posted through it. The
  // shared pointer handed out by engine_skills_tab_services doesn't extend the engine's life.
  engine::Engine& engine_;
  ui::Context ctx_;
};

}  // namespace

std::shared_ptr<SkillsTabServices> engine_skills_tab_services(engine::Engine& engine, ui::Context ctx) {
  return std::make_shared<EngineSkillsTabServices>(engine, ctx);
}

}  // namespace vessarin::app::skills_tab
