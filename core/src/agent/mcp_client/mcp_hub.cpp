#include "agent/mcp_client/mcp_hub.hpp"

#include <algorithm>
#include <set>

#include "agent/mcp_client/mcp_secrets.hpp"
#include "util/text.hpp"

namespace vessarin::agent::mcp_client {
namespace {

void collect_ref(std::string_view value, std::vector<std::string>& refs) {
  const std::string_view t = text::trim(value);
  // Only a value that begins with the placeholder counts, and only its first.
  if (t.size() < kSecretMarker.size() || !t.starts_with(kSecretMarker)) return;
  const std::size_t close = t.find('}', kSecretMarker.size());
  if (close == std::string_view::npos) return;
  const std::string name(text::trim(t.substr(kSecretMarker.size(), close - kSecretMarker.size())));
  if (name.empty() || std::find(refs.begin(), refs.end(), name) != refs.end()) return;
  refs.push_back(name);
}

std::string detail_of(const McpServerConfig& server) {
  if (server.transport == McpTransport::Http) return server.url.value_or("");
  std::string detail = server.command.value_or("");
  if (!server.args.empty()) detail += " " + text::join(server.args, " ");
  return detail;
}

}  // namespace

std::vector<std::string> mcp_secret_refs(const McpServerConfig& server) {
  std::vector<std::string> refs;
  for (const auto& [name, value] : server.env) collect_ref(value, refs);
  for (const auto& [name, value] : server.headers) collect_ref(value, refs);
  return refs;
}

McpHub build_mcp_hub(const std::filesystem::path& workspace, const McpSecrets& secrets) {
  McpHub hub;
  const std::vector<std::string> index = secrets.load_index();
  const std::set<std::string> stored(index.begin(), index.end());
  std::set<std::string> referred;
  auto config = McpConfig::load(workspace);
  if (!config) hub.error = config.error().message;
  for (const McpServerConfig& server : config ? config->servers : std::vector<McpServerConfig>{}) {
    McpHubServer entry;
    entry.name = server.name;
    entry.enabled = server.enabled;
    entry.transport = server.transport == McpTransport::Http ? "http" : "stdio";
    entry.detail = detail_of(server);
    entry.secret_refs = mcp_secret_refs(server);
    for (const std::string& ref : entry.secret_refs) {
      if (!stored.contains(ref)) entry.missing.push_back(ref);
      referred.insert(ref);
    }
    entry.tools = server.tools.size();
    hub.servers.push_back(std::move(entry));
  }
  for (const std::string& name : stored) hub.secrets.push_back({name, true});
  for (const std::string& name : referred) {
    if (!stored.contains(name)) hub.secrets.push_back({name, false});
  }
  std::sort(hub.secrets.begin(), hub.secrets.end(),
            [](const McpHubSecret& a, const McpHubSecret& b) { return a.name < b.name; });
  return hub;
}

}  // namespace vessarin::agent::mcp_client
