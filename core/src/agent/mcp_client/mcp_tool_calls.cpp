#include "agent/mcp_client/mcp_tool_calls.hpp"

#include <algorithm>
#include <chrono>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/mcp_client/mcp_http.hpp"
#include "agent/mcp_client/mcp_protocol.hpp"
#include "agent/mcp_client/mcp_stdio_client.hpp"
#include "agent/mcp_client/mcp_token_refresh.hpp"
#include "tools/base/tool_names.hpp"
#include "util/channel.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::mcp_client {
namespace {

Json object_type_schema() {
  Json out = Json::object();
  out["type"] = "object";
  return out;
}

// Each element of the member `key` (when it is an array) made an object of
// type "object".
void objects_of_type_object(Json& schema, std::string_view key) {
  const auto it = schema.find(key);
  if (it == schema.end() || !it->is_array()) return;
  for (Json& element : *it) {
    if (element.is_object()) {
      element["type"] = "object";
    } else {
      element = object_type_schema();
      element["not"] = Json::object();
    }
  }
}

std::string trimmed_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == '.' || text[end - 1] == ' ' || text[end - 1] == '\t' ||
                     text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == '\f' ||
                     text[end - 1] == '\v')) {
    --end;
  }
  return std::string(text.substr(0, end));
}

// The server's entry in the workspace's accepted list. Errors: the list not
// accepted, "not configured", "disabled".
Result<tools::McpServerConfig> enabled_entry(const std::filesystem::path& workspace,
                                            const workspace::AcceptedFiles& accepted, std::string_view server) {
  Result<McpConfig> loaded = load_accepted_mcp_config(workspace, accepted);
  if (!loaded && loaded.error().kind == ErrorKind::PermissionDenied) return std::move(loaded).error();
  const std::string name(server);
  if (loaded) {
    for (tools::McpServerConfig& entry : loaded->servers) {
      if (entry.name != server) continue;
      if (!entry.enabled) return Error(ErrorKind::InvalidInput, "MCP server '" + name + "' is disabled");
      return std::move(entry);
    }
  }
  return Error(ErrorKind::NotFound, "MCP server '" + name + "' is not configured");
}

Result<std::string> call_stdio(McpConnections& connections, const std::filesystem::path& workspace,
                               std::string_view server, std::string_view tool, const Json& arguments,
                               const CancelFlag* cancel) {
  auto client = connections.manager().client(workspace, server);
  if (!client) return std::move(client).error();
  Result<Json> result = [&] {
    std::lock_guard lock((*client)->lock);
    return (*client)->client->request(kMcpToolsCallMethod, mcp_tool_call_params(tool, arguments), cancel);
  }();
  if (!result) return std::move(result).error();
  return mcp_tool_result_text(*result);
}

Result<std::string> call_http(McpConnections& connections, const std::filesystem::path& workspace,
                              tools::McpServerConfig entry, std::string_view tool, const Json& arguments,
                              const CancelFlag* cancel) {
  const McpClientKey key = McpClientKey::of(workspace, entry.name);
  McpHttpInFlight& in_flight = connections.http_in_flight();
  in_flight.add(key);
  const Clock& clock = connections.http_setup().clock ? *connections.http_setup().clock : system_clock();
  const std::int64_t deadline = timefmt::saturating_add(clock.monotonic_ms(), kMcpRequestLimitMs);

  auto outcome = make_channel<Result<std::string>>();
  const CancelFlag stop;
  McpRefreshSetup refresh;
  refresh.secrets = connections.secrets();
  refresh.locks = &connections.refresh_locks();
  McpHttpSetup http = connections.http_setup();
  http.caller_keeps_time = true;
  const bool started = connections.http_workers().start(
      [entry = std::move(entry), tool = std::string(tool), arguments, http, refresh, outcome](const CancelFlag& stop) {
        McpHttpSetup mine = http;
        mine.cancel = &stop;
        McpRefreshSetup renew = refresh;
        renew.cancel = &stop;
        (void)outcome->send(call_mcp_http_with_refresh(entry, tool, arguments, mine, renew));
        outcome->mark_closed();
      },
      stop);

  const std::string method(kMcpToolsCallMethod);
  const auto result = [&]() -> Result<std::string> {
    if (!started) return Error(ErrorKind::Other, "MCP '" + method + "' worker ended unexpectedly");
    while (true) {
      if (cancel != nullptr && cancel->is_cancelled()) {
        return Error(ErrorKind::Cancelled, std::string(kMcpCancelledText));
      }
      const std::int64_t now = clock.monotonic_ms();
      if (now >= deadline) return Error(ErrorKind::TimedOut, mcp_timed_out_text(method));
      auto got = outcome->recv_for(std::chrono::milliseconds(std::min(kMcpWaitSliceMs, deadline - now)));
      if (got) return std::move(*got);
      if (outcome->is_closed()) return Error(ErrorKind::Other, "MCP '" + method + "' worker ended unexpectedly");
    }
  }();
  // A worker nobody waits for any more is stopped; its outcome is dropped.
  stop.cancel();
  in_flight.remove(key);
  return result;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> split_mcp_tool_id(std::string_view id) {
  return tools::split_mcp_tool_name(id);
}

std::vector<DiscoveredMcpTool> parse_mcp_tool_list(const Json& result, std::string_view server) {
  std::vector<DiscoveredMcpTool> out;
  if (!result.is_object()) return out;
  const auto list = result.find("tools");
  if (list == result.end() || !list->is_array()) return out;
  for (const Json& element : *list) {
    if (!element.is_object()) continue;
    const std::string* name = json::text_member(element, "name");
    if (name == nullptr) continue;
    DiscoveredMcpTool tool;
    tool.server = std::string(server);
    tool.name = *name;
    tool.description = json::string_or(element, "description");
    const auto schema = element.find("inputSchema");
    tool.input_schema = schema != element.end() ? *schema : object_type_schema();
    out.push_back(std::move(tool));
  }
  return out;
}

Result<std::vector<DiscoveredMcpTool>> list_mcp_tools(McpStdioClient& client, std::string_view server) {
  auto result = client.request("tools/list", Json::object(), nullptr);
  if (!result) return std::move(result).error();
  return parse_mcp_tool_list(*result, server);
}

Result<std::vector<DiscoveredMcpTool>> probe_mcp_server(const tools::McpServerConfig& server,
                                                        const McpStdioSetup& stdio, const McpHttpSetup& http) {
  if (server.transport == tools::McpTransport::Http) {
    auto session = McpHttpSession::open(server, http);
    if (!session) return std::move(session).error();
    if (auto ready = (*session)->request_on_worker("initialize", mcp_initialize_params()); !ready) {
      return std::move(ready).error();
    }
    (*session)->notify_initialized();
    auto listed = (*session)->request_on_worker("tools/list", Json::object());
    if (!listed) return std::move(listed).error();
    return parse_mcp_tool_list(*listed, server.name);
  }
  auto client = McpStdioClient::spawn(server, stdio);
  if (!client) return std::move(client).error();
  // The server is the probe's alone: it ends with the probe, whatever the
  // outcome.
  Result<std::vector<DiscoveredMcpTool>> out = [&]() -> Result<std::vector<DiscoveredMcpTool>> {
    if (Status ready = (*client)->initialize(); !ready) return ready.error();
    return list_mcp_tools(**client, server.name);
  }();
  (*client)->stop();
  return out;
}

bool store_discovered_tools(const std::filesystem::path& workspace, const workspace::AcceptedFiles& accepted,
                            const Clock& clock, std::string_view server, const std::vector<DiscoveredMcpTool>& tools) {
  if (!mcp_config_accepted(workspace, accepted)) return false;
  bool found = false;
  const Status saved = update_mcp_config(workspace, accepted, clock, [&](std::vector<McpServerConfig>& servers) {
    for (McpServerConfig& entry : servers) {
      if (entry.name != server) continue;
      entry.tools.clear();
      for (const DiscoveredMcpTool& tool : tools) {
        entry.tools.push_back({tool.name, tool.description, json::dump_compact(tool.input_schema)});
      }
      found = true;
      return true;
    }
    return false;
  });
  return saved && found;
}

std::string mcp_tool_description(std::string_view description) {
  const std::string_view whole = text::trim(description);
  if (whole.empty()) return {};
  std::string_view chosen = whole;
  std::string_view rest = whole;
  while (true) {
    const std::size_t cut = rest.find("\n\n");
    const std::string_view piece = rest.substr(0, cut);
    if (!text::is_blank(piece)) {
      chosen = text::trim(piece);
      break;
    }
    if (cut == std::string_view::npos) break;
    rest = rest.substr(cut + 2);
  }
  if (text::char_count(chosen) <= kMcpDescriptionChars) return std::string(chosen);
  return trimmed_end(text::take_chars(chosen, kMcpDescriptionChars)) + "\u2026";
}

Json mcp_tool_parameters(const Json& schema) {
  if (!schema.is_object()) {
    Json out = object_type_schema();
    out["additionalProperties"] = true;
    return out;
  }
  Json out = schema;
  out["type"] = "object";
  objects_of_type_object(out, "anyOf");
  objects_of_type_object(out, "oneOf");
  return out;
}

std::optional<Json> mcp_tool_definition(const tools::McpServerConfig& server, bool read_only,
                                        const tools::CachedMcpTool& tool) {
  if (read_only && !tools::is_read_shaped_mcp_tool(tool.name, tool.description)) return std::nullopt;
  auto schema = json::parse(tool.input_schema);
  Json function = Json::object();
  function["name"] = "mcp__" + server.name + "__" + tool.name;
  function["description"] = mcp_tool_description(tool.description);
  function["parameters"] = mcp_tool_parameters(schema ? *schema : Json());
  Json out = Json::object();
  out["type"] = "function";
  out["function"] = std::move(function);
  return out;
}

Result<std::string> call_mcp_tool(McpConnections& connections, const std::filesystem::path& workspace,
                                  std::string_view tool_id, const Json& arguments, const CancelFlag* cancel) {
  const auto split = split_mcp_tool_id(tool_id);
  if (!split) return Error(ErrorKind::InvalidInput, "not an MCP tool id: " + std::string(tool_id));
  const auto& [server, tool] = *split;
  // The list is read anew for every call.
  auto entry = enabled_entry(workspace, connections.accepted(), server);
  if (!entry) return std::move(entry).error();
  if (entry->transport == tools::McpTransport::Http) {
    return call_http(connections, workspace, std::move(*entry), tool, arguments, cancel);
  }
  return call_stdio(connections, workspace, server, tool, arguments, cancel);
}

}  // namespace vessarin::agent::mcp_client
