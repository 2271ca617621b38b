// The skills tab over the engine: the skills folders and skills.json, the
// workspace's mcp.json, the MCP secrets' index in the keyring, the probe and
// save of a new server, and the running servers' process ids and calls.
#include <system_error>
#include <utility>
#include <variant>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "agent/mcp_client/mcp_config.hpp"
#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/mcp_client/mcp_secrets.hpp"
#include "agent/vessarin/mcp_tools.hpp"
#include "brain/rpg/skill_stats.hpp"
#include "engine/engine.hpp"
#include "platform/process_memory.hpp"
#include "skills/skill_authoring.hpp"
#include "skills/skills_library.hpp"
#include "skills/skills_tab.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::app::skills_tab {

namespace {

namespace mcp = ::vessarin::agent::mcp_client;
namespace mcp_tools = ::vessarin::agent::vessarin;
namespace lib = ::vessarin::skills;

std::optional<stdfs::file_time_type> stamp_of(const stdfs::path& path) {
  std::error_code ec;
  const stdfs::file_time_type t = stdfs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return t;
}

void stamp_skills_folder(CapabilityStamps& stamps, const stdfs::path& folder) {
  stamps.files.emplace_back(folder.string(), stamp_of(folder));
  std::error_code ec;
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const stdfs::path file = it->path() / "SKILL.md";
    stamps.files.emplace_back(file.string(), stamp_of(file));
  }
}

class EngineSkillsTabServices final : public SkillsTabServices {
 public:
  EngineSkillsTabServices(engine::Engine& engine, ui::Context ctx) : engine_(engine), ctx_(ctx) {}

  CapabilityStamps stamps(const stdfs::path& workspace) override {
    CapabilityStamps stamps;
    stamp_skills_folder(stamps, lib::project_skills_dir(workspace));
    stamp_skills_folder(stamps, lib::team_skills_dir(workspace));
    for (const stdfs::path& file : {mcp::mcp_config_path(workspace), brain::rpg::skill_stats_path(workspace)}) {
      stamps.files.emplace_back(file.string(), stamp_of(file));
    }
    stamps.secret_names = engine_.mcp_secrets().load_index();
    return stamps;
  }

  LoadedCapabilities load(const stdfs::path& workspace, const CapabilityStamps& stamps) override {
    LoadedCapabilities loaded;
    const brain::ProgressionServices& progression = engine_.progression();
    loaded.skills = progression.skills ? progression.skills->list_skills(workspace) : lib::list_skills(workspace);
    if (progression.stats) loaded.stats = progression.stats->load_skill_stats(workspace);
    Result<std::vector<tools::McpServerConfig>> servers = read_servers(workspace);
    if (servers) {
      loaded.servers = std::move(*servers);
    } else {
      loaded.mcp_error = servers.error().message;
    }
    loaded.secrets = stamps.secret_names;
    return loaded;
  }

  McpMonitorReport monitor(const stdfs::path& workspace,
                           const std::vector<tools::McpServerConfig>& servers) override {
    McpMonitorReport report;
    mcp::McpConnections& connections = engine_.mcp_connections();
    for (const tools::McpServerConfig& server : servers) {
      McpServerState& state = report[server.name];
      const mcp::McpClientKey key = mcp::McpClientKey::of(workspace, server.name);
      if (mcp::is_http(server)) {
        state.busy = connections.http_in_flight().count(key) > 0;
        state.running = state.busy;
        continue;
      }
      if (const auto pid = connections.pids().get(key)) {
        // A process that ended (or was never ours to read) has no figure.
        state.resident_bytes = platform::process_resident_bytes(static_cast<int>(*pid));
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

  Result<std::string> add_mcp_server(const stdfs::path& workspace, const tools::McpServerConfig& entry) override {
    auto name = mcp::validate_mcp_name(entry.name);
    if (!name) return Error("MCP server " + name.error().message);
    tools::McpServerConfig server = entry;
    server.name = *name;
    if (server.transport == tools::McpTransport::Http) {
      if (!mcp::is_http(server)) return Error("http MCP server needs a 'url'");
    } else if (!server.command || server.command->empty()) {
      return Error("stdio MCP server needs a 'command'");
    }
    // The probe may take long; the list is locked only for its change.
    const mcp_tools::ProbeOutcome outcome = mcp_tools::probe_with_oauth_hint(engine_.mcp_client().get(), server);
    if (const auto* failed = std::get_if<mcp_tools::ProbeFailed>(&outcome)) return Error(failed->error);
    std::string line;
    if (const auto* sign_in = std::get_if<mcp_tools::NeedsSignIn>(&outcome)) {
      server.tools.clear();
      line = "Added MCP server " + server.name + " (" + sign_in->hint + "); its tools load after sign-in.";
    } else {
      const auto& listed = std::get<mcp_tools::ToolsListed>(outcome).tools;
      server.tools = mcp_tools::cached_tools_from_probe(listed);
      line = "Added MCP server " + server.name + " with " + std::to_string(listed.size()) + " tools.";
    }
    const Status saved = mcp::update_mcp_config(workspace, engine_.mcp_connections().accepted(), system_clock(),
                                                [&](std::vector<tools::McpServerConfig>& list) {
                                                  mcp_tools::remove_mcp_server(list, server.name);
                                                  list.push_back(server);
                                                  return true;
                                                });
    if (!saved) return saved.error();
    return line;
  }

  Status set_secret(const std::string& name, const std::string& value) override {
    auto checked = mcp::validate_mcp_name(name);
    if (!checked) return Error("Secret " + checked.error().message);
    return engine_.mcp_secrets().set(*checked, value);
  }

  void post(std::function<void()> job) override { BlockingPool::global().post(std::move(job)); }
  void wake() override { ctx_.request_repaint("skills"); }

 private:
  Result<std::vector<tools::McpServerConfig>> read_servers(const stdfs::path& workspace) const {
    if (engine_.mcp_servers()) return engine_.mcp_servers()->load(workspace);
    auto config = mcp::McpConfig::load(workspace);
    if (!config) return config.error();
    return std::move(config->servers);
  }

  engine::Engine& engine_;
  ui::Context ctx_;
};

}  // namespace

std::shared_ptr<SkillsTabServices> engine_skills_tab_services(engine::Engine& engine, ui::Context ctx) {
  return std::make_shared<EngineSkillsTabServices>(engine, ctx);
}

}  // namespace vessarin::app::skills_tab
