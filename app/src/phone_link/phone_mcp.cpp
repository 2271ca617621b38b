/*
 * Carries out the phone's MCP commands on the project's server list and the secret store,
 * answering with a hub snapshot or an error in its place. `run_phone_mcp_commands` handles the
 * secret before the server, so a snapshot that follows the server reflects both writes. A new
 * server is saved disabled and handed back as a confirmation. `phone_mcp_confirm_text` words the
 * operator's question from it, and `enable_phone_mcp_server` later uses it to find the same entry,
 * so it must hold the very values that were written.
 */
#include "phone_link/phone_mcp.hpp"

#include <algorithm>
#include <utility>

#include "agent/mcp_client/mcp_hub.hpp"
#include "agent/mcp_client/mcp_secrets.hpp"
#include "tools/base/mcp_services.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

namespace mcp = agent::mcp_client;
using agent::ev::McpHub;

// Absent and blank text both come back as none, so a URL of spaces cannot turn a command server
// into an HTTP one.
std::optional<std::string> phone_mcp_trimmed(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string t(text::trim(*value));
  if (t.empty()) return std::nullopt;
  return t;
}

McpHub phone_mcp_snapshot(const PhoneMcpStores& stores, const std::filesystem::path& workspace) {
  if (stores.secrets == nullptr) return phone_mcp_error("the MCP secrets are not available");
  return mcp::build_mcp_hub(workspace, *stores.secrets);
}

// SetMcpSecret: the name rule, a value that is not blank, the store; then
// the snapshot.
McpHub phone_mcp_store_secret(const PhoneMcpStores& stores, const std::filesystem::path& workspace,
                              const PhoneMcpSecret& secret) {
  // The secret is stored under the name the validator returns, not under the phone's raw text.
  Result<std::string> name = mcp::validate_mcp_name(secret.name);
  if (!name) return phone_mcp_error(name.error().message);
  const std::string_view value = text::trim(secret.value);
  if (value.empty()) return phone_mcp_error(kPhoneMcpSecretEmpty);
  if (stores.secrets == nullptr) return phone_mcp_error("the MCP secrets are not available");
  if (Status stored = stores.secrets->set(*name, value); !stored) return phone_mcp_error(stored.error().message);
  return phone_mcp_snapshot(stores, workspace);
}

// `added` is set only once the entry has been saved; each earlier exit leaves it empty, so the
// operator is not asked about a server that was not written.
struct PhoneMcpAdded {
  McpHub reply;
  std::optional<PhoneMcpConfirmation> added;
};

// AddMcpServer: the entry is built (plain env values into the secret
// store), every entry of its name replaced, and it is written disabled.
PhoneMcpAdded phone_mcp_add_server(const PhoneMcpStores& stores, const std::filesystem::path& workspace,
                                   const PhoneMcpServer& request) {
  Result<std::string> name = mcp::validate_mcp_name(request.name);
  if (!name) return {phone_mcp_error(name.error().message), std::nullopt};
  const std::optional<std::string> command = phone_mcp_trimmed(request.command);
  const std::optional<std::string> url = phone_mcp_trimmed(request.url);
  if (!command && !url) return {phone_mcp_error(kPhoneMcpNeedsTarget), std::nullopt};
  // Counts the entries as sent, before blank ones are dropped: 101 entries are refused even if
  // some are blank.
  if (request.env.size() > kPhoneMcpEnvLimit) return {phone_mcp_error(kPhoneMcpTooManyEnv), std::nullopt};
  if (stores.servers == nullptr || stores.secrets == nullptr) {
    return {phone_mcp_error("the MCP server list is not available"), std::nullopt};
  }

  std::map<std::string, std::string> env;
  // This loop writes to the secret store, which is why the target, the entry count and the stores
  // are checked before it.
  for (const auto& [raw_key, raw_value] : request.env) {
    const std::string key(text::trim(raw_key));
    const std::string value(text::trim(raw_value));
    if (key.empty() || value.empty()) continue;
    // A value that already starts as a placeholder is kept as it is; storing it would create a
    // secret whose content is itself a placeholder.
    if (value.starts_with(mcp::kSecretMarker) || value.starts_with(mcp::kEnvMarker)) {
      env[key] = value;
      continue;
    }
    Result<std::string> secret_name = mcp::validate_mcp_name(phone_mcp_secret_name(key));
    if (!secret_name) return {phone_mcp_error(secret_name.error().message), std::nullopt};
    if (Status stored = stores.secrets->set(*secret_name, value); !stored) {
      return {phone_mcp_error(stored.error().message), std::nullopt};
    }
    // The key keeps its own spelling and only the secret's name is normalized: "Api.Token" maps to
    // "${secret:api_token}".
    env[key] = std::string(mcp::kSecretMarker) + *secret_name + "}";
  }
  std::vector<std::string> args;
  for (const std::string& a : request.args) {
    std::string t(text::trim(a));
    if (!t.empty()) args.push_back(std::move(t));
  }

  // The list's own load comes first: a file that does not read is the
  // error and nothing is written.
  if (Result<std::vector<tools::McpServerConfig>> loaded = stores.servers->load(workspace); !loaded) {
    return {phone_mcp_error(loaded.error().message), std::nullopt};
  }
  tools::McpServerConfig entry;
  entry.name = *name;
  // A URL wins when both are given; the command is still kept in the entry.
  entry.transport = url ? tools::McpTransport::Http : tools::McpTransport::Stdio;
  entry.command = command;
  // Copied, not moved: `args` and `env` are moved into the confirmation after the save, and both
  // sides must hold equal values for the later match.
  entry.args = args;
  entry.env = env;
  entry.url = url;
  // Off until the operator enables it on the desktop.
  entry.enabled = false;
  const Status saved = stores.servers->update(workspace, [&](std::vector<tools::McpServerConfig>& list) {
    // Removes all entries of that name, then appends, so the name occurs once and a replaced
    // server moves to the end of the list.
    std::erase_if(list, [&](const tools::McpServerConfig& s) { return s.name == entry.name; });
    list.push_back(entry);
    return true;
  });
  if (!saved) return {phone_mcp_error(saved.error().message), std::nullopt};
  PhoneMcpConfirmation added{workspace, *name, command, std::move(args), url, std::move(env)};
  return {phone_mcp_snapshot(stores, workspace), std::move(added)};
}

// The enabled flag is not compared, so an entry that has already been switched on still counts as
// the phone's.
bool phone_mcp_entry_is(const tools::McpServerConfig& s, const PhoneMcpConfirmation& added) {
  return s.name == added.name && s.command == added.command && s.args == added.args && s.url == added.url &&
         s.env == added.env;
}

}  // namespace

McpHub phone_mcp_error(std::string_view message) {
  McpHub hub;
  hub.error = std::string(message);
  return hub;
}

// The result may still break the name rule, for instance when the key holds other characters, so
// the caller validates it before storing.
std::string phone_mcp_secret_name(std::string_view key) {
  std::string name = text::to_lower_ascii(text::trim(key));
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

PhoneMcpOutcome run_phone_mcp_commands(const PhoneMcpStores& stores, const std::filesystem::path& workspace,
                                       bool get_hub, const std::optional<PhoneMcpSecret>& secret,
                                       const std::optional<PhoneMcpServer>& server) {
  PhoneMcpOutcome out;
  if (secret) out.replies.push_back(phone_mcp_store_secret(stores, workspace, *secret));
  if (server) {
    PhoneMcpAdded added = phone_mcp_add_server(stores, workspace, *server);
    out.replies.push_back(std::move(added.reply));
    out.added = std::move(added.added);
  }
  // A reply of the other two answers GetMcpHub as well.
  if (get_hub && out.replies.empty()) out.replies.push_back(phone_mcp_snapshot(stores, workspace));
  return out;
}

std::string phone_mcp_confirm_text(const PhoneMcpConfirmation& added) {
  std::string reach;
  // Same precedence as the transport choice: with both given, the operator sees the URL.
  if (added.url) {
    reach = *added.url;
  } else if (added.command) {
    reach = *added.command;
    for (const std::string& a : added.args) reach += " " + a;
  }
  std::string names;
  for (const auto& [key, placeholder] : added.env) {
    if (!names.empty()) names += ", ";
    // For a plain value the map holds the placeholder, so the text shows where the value is read
    // from, not the value.
    names += key + " = " + placeholder;
  }
  if (names.empty()) names = "nothing";
  return "A paired phone wants to add the MCP server \"" + added.name + "\": " + reach +
         ". Its environment reads: " + names + ".";
}

Status enable_phone_mcp_server(const tools::McpServerList& servers, const PhoneMcpConfirmation& added) {
  // Tells "no such entry" apart from "already enabled": the callback returns false for both, as
  // neither changes the list.
  bool found = false;
  // The workspace comes from the confirmation, so the answer reaches the right project even if
  // another one has been opened meanwhile.
  const Status saved = servers.update(added.workspace, [&](std::vector<tools::McpServerConfig>& list) {
    for (tools::McpServerConfig& s : list) {
      if (!phone_mcp_entry_is(s, added)) continue;
      found = true;
      if (s.enabled) return false;
      s.enabled = true;
      return true;
    }
    return false;
  });
  // Checked before `found`, which is also false when the update failed before the callback ran;
  // the real error would otherwise be reported as a changed entry.
  if (!saved) return saved;
  if (!found) {
    return Error("The MCP server \"" + added.name + "\" changed since the phone added it; it was left as it is.");
  }
  return {};
}

}  // namespace vessarin::agent_panel
