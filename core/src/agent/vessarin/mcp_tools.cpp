#include "agent/vessarin/mcp_tools.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

#include "agent/vessarin/brain_args.hpp"
#include "agent/vessarin/dispatcher.hpp"
#include "util/text.hpp"

namespace vessarin::agent::vessarin {
namespace {

using tools::McpServerConfig;
using tools::ToolCallContext;
using tools::ToolOutput;

// A dispatcher handed no client or no server list (the engine then offers
// none of the tools that need it).
constexpr const char* kClientMissing = "no MCP client is available here";
constexpr const char* kListMissing = "no MCP server list is available here";

std::string mcp_unavailable(std::string_view tool, const char* missing = kListMissing) {
  return std::string(tool) + ": " + missing + ".";
}

std::string without_oauth_metadata(const std::string& failure) {
  return "returned 401 without OAuth metadata (" + failure +
         "); add a secret (Authorization header or env) \u2014 Vessarin will not guess a login flow";
}

// One step of the server list's locked load-change-save: `change` edits the
// list and says whether to save it. The answer is `change`'s text, or the
// lock's, load's or save's error.
ToolOutput edit_mcp_config(const BrainToolServices& s, const std::filesystem::path& workspace, std::string_view tool,
                           const std::function<ToolOutput(std::vector<McpServerConfig>&, bool& save)>& change) {
  if (!s.mcp_servers) return ToolOutput::error(mcp_unavailable(tool));
  ToolOutput out;
  auto st = s.mcp_servers->update(workspace, [&](std::vector<McpServerConfig>& list) {
    bool save = false;
    out = change(list, save);
    return out.ok && save;
  });
  if (!st) return ToolOutput::error(st.error().message);
  return out;
}

ToolOutput switch_mcp_server(const Json& args, const ToolCallContext& call, const BrainToolServices& s,
                             std::string_view tool, bool enabled) {
  const std::string name = text_arg(args, "name");
  if (name.empty()) return ToolOutput::error(std::string(tool) + ": missing name");
  return edit_mcp_config(s, brain_workspace(call.ctx), tool, [&](std::vector<McpServerConfig>& list, bool& save) {
    auto it = std::find_if(list.begin(), list.end(), [&](const McpServerConfig& c) { return c.name == name; });
    if (it == list.end()) return ToolOutput::success("No MCP server named '" + name + "'.");
    it->enabled = enabled;
    save = true;
    return ToolOutput::success("MCP server '" + name + "' " + (enabled ? "enabled" : "disabled") + ".");
  });
}

}  // namespace

Result<McpServerConfig> mcp_server_from_args(const Json& args) {
  McpServerConfig config;
  config.name = text_arg(args, "name");
  if (config.name.empty()) return Error(ErrorKind::InvalidInput, "missing 'name'");
  if (std::string command = text_arg(args, "command"); !command.empty()) config.command = std::move(command);
  if (args.is_object()) {
    if (auto it = args.find("args"); it != args.end() && it->is_array()) {
      for (const Json& item : *it) {
        if (item.is_string()) config.args.push_back(item.get<std::string>());
      }
    }
    if (auto it = args.find("env"); it != args.end() && it->is_object()) {
      for (auto member = it->begin(); member != it->end(); ++member) {
        if (member.value().is_string()) config.env[member.key()] = member.value().get<std::string>();
      }
    }
  }
  if (std::string url = text_arg(args, "url"); !url.empty()) {
    config.transport = tools::McpTransport::Http;
    config.url = std::move(url);
  } else if (eq_ignore_ascii_case(text_arg(args, "transport"), "http")) {
    return Error(ErrorKind::InvalidInput, "http MCP server needs a 'url'");
  } else {
    config.transport = tools::McpTransport::Stdio;
    if (!config.command) return Error(ErrorKind::InvalidInput, "stdio MCP server needs a 'command'");
  }
  config.enabled = true;
  return config;
}

bool is_auth_error(std::string_view error) {
  const std::string lower = text::to_lower_ascii(error);
  for (std::string_view needle :
       {"401", "unauthorized", "invalid_token", "session has expired", "no longer valid", "re-authorize"}) {
    if (lower.find(needle) != std::string::npos) return true;
  }
  return false;
}

ProbeOutcome probe_with_oauth_hint(const tools::McpClient* mcp, const McpServerConfig& config) {
  if (mcp == nullptr) return ProbeFailed{std::string(kClientMissing)};
  auto probed = mcp->probe_server(config);
  if (probed) return ToolsListed{std::move(*probed)};
  const std::string error = probed.error().message;
  if (config.transport != tools::McpTransport::Http || !is_auth_error(error)) return ProbeFailed{error};
  auto client = mcp->oauth_http_client();
  if (!client) return NeedsSignIn{without_oauth_metadata(client.error().message)};
  const std::string url = config.url.value_or("");
  auto server = mcp->discover_authorization_server(url);
  if (!server) return NeedsSignIn{without_oauth_metadata(server.error().message)};
  const std::optional<std::string> device = mcp->discover_device_flow(*client, url);
  const std::string hint = (server->scopes.empty() ? std::string("no advertised scopes") : "scopes " + server->scopes) +
                           "; " +
                           (server->registration_endpoint ? "dynamic registration" : "no registration endpoint") +
                           (device ? "; device-code flow advertised" : "");
  return NeedsSignIn{"requires browser OAuth advertised by the server (" + hint +
                     "); Vessarin will not invent tokens or scopes"};
}

std::string describe_mcp_server(const McpServerConfig& config) {
  std::string_view target;
  if (config.url && !config.url->empty()) {
    target = *config.url;
  } else if (config.command) {
    target = *config.command;
  }
  return "- " + config.name + " [" + (config.enabled ? "enabled" : "disabled") + "] " +
         std::string(text::take_chars(target, 60));
}

std::string describe_probed_tool(const tools::ProbedTool& tool) {
  return "- " + tool.name + " \u2014 " + std::string(text::take_chars(tool.description, 60));
}

const McpServerConfig* find_mcp_server(const std::vector<McpServerConfig>& list, std::string_view name) {
  for (const McpServerConfig& c : list) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::size_t remove_mcp_server(std::vector<McpServerConfig>& list, std::string_view name) {
  return std::erase_if(list, [&](const McpServerConfig& c) { return c.name == name; });
}

std::vector<tools::CachedMcpTool> cached_tools_from_probe(const std::vector<tools::ProbedTool>& tools) {
  std::vector<tools::CachedMcpTool> out;
  out.reserve(tools.size());
  for (const tools::ProbedTool& t : tools) out.push_back({t.name, t.description, t.input_schema});
  return out;
}

ToolOutput mcp_probe_arm(const Json& args, const ToolCallContext&, const BrainToolServices& s) {
  auto config = mcp_server_from_args(args);
  if (!config) return ToolOutput::error(config.error().message);
  const ProbeOutcome outcome = probe_with_oauth_hint(s.mcp.get(), *config);
  if (const auto* failed = std::get_if<ProbeFailed>(&outcome)) return ToolOutput::error(failed->error);
  if (const auto* sign_in = std::get_if<NeedsSignIn>(&outcome)) {
    return ToolOutput::success("MCP server '" + config->name + "' " + sign_in->hint +
                               ". Call McpAdd to save the URL, then the operator Connect / Sign in in Skills.");
  }
  const auto& listed = std::get<ToolsListed>(outcome).tools;
  if (listed.empty()) return ToolOutput::success("Server '" + config->name + "' started but exposed no tools.");
  std::string lines;
  for (const tools::ProbedTool& tool : listed) {
    if (!lines.empty()) lines += '\n';
    lines += describe_probed_tool(tool);
  }
  return ToolOutput::success("MCP server '" + config->name + "' exposes " + std::to_string(listed.size()) +
                             " tools (review with the operator, then call McpAdd to keep it):\n" + lines);
}

ToolOutput mcp_add_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  auto config = mcp_server_from_args(args);
  if (!config) return ToolOutput::error(config.error().message);
  // Nothing is started for a server that could not be saved.
  if (!s.mcp_servers) return ToolOutput::error(mcp_unavailable("McpAdd"));
  const ProbeOutcome outcome = probe_with_oauth_hint(s.mcp.get(), *config);
  if (const auto* failed = std::get_if<ProbeFailed>(&outcome)) return ToolOutput::error(failed->error);
  std::string message;
  if (const auto* sign_in = std::get_if<NeedsSignIn>(&outcome)) {
    config->tools.clear();
    message = "Added MCP server '" + config->name + "' to .vessarin/mcp.json (" + sign_in->hint +
              "). Tools load after the operator Connect / Sign in.";
  } else {
    const auto& listed = std::get<ToolsListed>(outcome).tools;
    config->tools = cached_tools_from_probe(listed);
    message = "Added MCP server '" + config->name + "' (" + std::to_string(listed.size()) +
              " tools) to .vessarin/mcp.json; its tools load on the next run as mcp__" + config->name + "__<tool>.";
  }
  // The probe may take long; the lock is taken only for the read-change-write.
  return edit_mcp_config(s, brain_workspace(call.ctx), "McpAdd", [&](std::vector<McpServerConfig>& list, bool& save) {
    remove_mcp_server(list, config->name);
    list.push_back(*config);
    save = true;
    return ToolOutput::success(message);
  });
}

ToolOutput mcp_list_arm(const Json&, const ToolCallContext& call, const BrainToolServices& s) {
  if (!s.mcp_servers) return ToolOutput::error(mcp_unavailable("McpList"));
  auto list = s.mcp_servers->load(brain_workspace(call.ctx));
  if (!list) return ToolOutput::error(list.error().message);
  if (list->empty()) return ToolOutput::success("No MCP servers configured for this workspace.");
  std::string out;
  for (const McpServerConfig& c : *list) {
    if (!out.empty()) out += '\n';
    out += describe_mcp_server(c);
  }
  return ToolOutput::success(std::move(out));
}

ToolOutput mcp_remove_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::string name = text_arg(args, "name");
  if (name.empty()) return ToolOutput::error("McpRemove: missing name");
  return edit_mcp_config(s, brain_workspace(call.ctx), "McpRemove",
                         [&](std::vector<McpServerConfig>& list, bool& save) {
                           if (remove_mcp_server(list, name) == 0) {
                             return ToolOutput::success("No MCP server named '" + name + "'.");
                           }
                           save = true;
                           return ToolOutput::success("Removed MCP server '" + name + "' from .vessarin/mcp.json.");
                         });
}

ToolOutput mcp_enable_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  return switch_mcp_server(args, call, s, "McpEnable", true);
}

ToolOutput mcp_disable_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  return switch_mcp_server(args, call, s, "McpDisable", false);
}

}  // namespace vessarin::agent::vessarin
