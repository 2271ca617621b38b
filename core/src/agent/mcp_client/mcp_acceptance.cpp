/*
 * Ties the use of a workspace's MCP server list to an acceptance stored for the exact content of
 * its file. A review reads the file once and yields a question and a content hash; accepting
 * records that hash, and loading compares the hash of the bytes it read with the store. Changes
 * made through the server list run under the workspace's write lock and carry an existing
 * acceptance over to the new content. A file edited by other means no longer matches and needs a
 * new acceptance.
 */
#include "agent/mcp_client/mcp_acceptance.hpp"

#include <algorithm>

#include "agent/mcp_client/mcp_secrets.hpp"
#include "brain/base/write_lock.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::mcp_client {
namespace {

bool bytes_accepted(const std::filesystem::path& workspace, const workspace::AcceptedFiles& store,
                    const std::optional<std::string>& bytes) {
  // No file means no servers to start, so nothing needs accepting. Otherwise the raw bytes are
  // compared, not the parsed servers, so a change of spacing also counts as a change.
  if (!bytes) return true;
  return workspace::file_accepted(store, workspace, kMcpConfigRelative, workspace::accepted_content_hash(*bytes));
}

void add_once(std::vector<std::string>& names, std::string_view name) {
  if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) return;
  names.emplace_back(name);
}

std::string server_line(const McpServerConfig& server) {
  std::string target;
  if (server.transport == McpTransport::Http) {
    target = server.url.value_or("");
  } else {
    target = server.command.value_or("");
    for (const std::string& arg : server.args) target += " " + arg;
  }
  std::vector<std::string> secrets;
  std::vector<std::string> variables;
  // Collects the placeholder names in the values, each once, so the question can say which secrets
  // and variables are used without showing the environment or header values themselves. A line may
  // end in "(secrets: TOKEN; variables: HOME)".
  auto scan = [&](const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values) {
      scan_mcp_placeholders(
          value, [](std::string_view) {},
          [&](bool secret, std::string_view name) { add_once(secret ? secrets : variables, name); });
    }
  };
  scan(server.env);
  scan(server.headers);
  std::string line = "- " + server.name + " \u2014 " + target;
  std::vector<std::string> uses;
  if (!secrets.empty()) uses.push_back("secrets: " + text::join(secrets, ", "));
  if (!variables.empty()) uses.push_back("variables: " + text::join(variables, ", "));
  if (!uses.empty()) line += " (" + text::join(uses, "; ") + ")";
  return line;
}

}  // namespace

bool mcp_config_accepted(const std::filesystem::path& workspace, const workspace::AcceptedFiles& store) {
  auto bytes = fs::read_file(mcp_config_path(workspace));
  // Only a missing file passes as accepted; one that exists but cannot be read counts as not
  // accepted.
  if (!bytes) return bytes.error().kind == ErrorKind::NotFound;
  return bytes_accepted(workspace, store, *bytes);
}

Result<McpConfig> load_accepted_mcp_config(const std::filesystem::path& workspace,
                                           const workspace::AcceptedFiles& store) {
  // The bytes that are checked are the bytes that are read.
  auto file = read_mcp_config_file(workspace);
  if (!file) return std::move(file).error();
  if (!bytes_accepted(workspace, store, file->bytes)) {
    return Error(ErrorKind::PermissionDenied, std::string(kMcpNotAcceptedText));
  }
  return std::move(file->config);
}

std::string mcp_acceptance_question(const std::vector<McpServerConfig>& servers) {
  std::string out =
      "Accept the MCP servers of .vessarin/mcp.json for this workspace? Once accepted, Vessarin may start these "
      "programs and send requests to these addresses, with the secrets and variables named:";
  std::vector<std::string> off;
  std::size_t on = 0;
  for (const McpServerConfig& server : servers) {
    if (!server.enabled) {
      // Servers switched off are named apart from those that may start. The acceptance covers the
      // whole file, so switching one on by hand changes the bytes and voids it.
      off.push_back(server.name);
      continue;
    }
    out += "\n" + server_line(server);
    ++on;
  }
  if (on == 0) out += "\n- (no server is switched on)";
  if (!off.empty()) out += "\nSwitched off, starting nothing until switched on: " + text::join(off, ", ");
  return out;
}

Result<McpConfigReview> review_mcp_config(const std::filesystem::path& workspace,
                                          const workspace::AcceptedFiles& store) {
  auto file = read_mcp_config_file(workspace);
  if (!file) return std::move(file).error();
  if (!file->bytes) {
    return Error(ErrorKind::NotFound, mcp_config_path(workspace).string() + ": there is no MCP server list to accept");
  }
  McpConfigReview review;
  // Hash and question come from the same read, so the hash stands for what the question shows.
  review.content_hash = workspace::accepted_content_hash(*file->bytes);
  review.question = mcp_acceptance_question(file->config.servers);
  review.accepted = workspace::file_accepted(store, workspace, kMcpConfigRelative, review.content_hash);
  return review;
}

Status accept_mcp_config(const std::filesystem::path& workspace, const workspace::AcceptedFiles& store,
                         const McpConfigReview& review, const Clock& clock) {
  // Records the reviewed hash without reading the file again. If the file changed after the
  // review, its new bytes do not match and stay unaccepted.
  return workspace::accept_file(store, workspace, kMcpConfigRelative, review.content_hash, clock);
}

Status update_mcp_config(const std::filesystem::path& workspace, const workspace::AcceptedFiles& store,
                         const Clock& clock, const tools::McpServerList::Change& change) {
  // Held from the read to the recorded acceptance, so two updates that both take the lock cannot
  // overwrite each other's changes.
  auto lock = brain::BrainWriteLock::acquire(workspace, clock);
  if (!lock) return std::move(lock).error();
  auto file = read_mcp_config_file(workspace);
  if (!file) return std::move(file).error();
  // Must be judged before the save, on the old bytes. A missing file counts as accepted, so a
  // first list written here is recorded as accepted too.
  const bool was_accepted = bytes_accepted(workspace, store, file->bytes);
  std::vector<McpServerConfig>& servers = file->config.servers;
  // A change that returns false leaves the file unwritten and is still a success.
  if (!change(servers)) return {};
  if (auto st = McpConfig::save(workspace, servers); !st) return st;
  // A list that was not accepted before is saved but stays unaccepted; an edit here does not
  // replace the operator's answer.
  if (!was_accepted) return {};
  // What was just written, not a second read: a writer outside the lock
  // cannot slip its bytes into the acceptance.
  const std::string written = mcp_config_text(servers);
  if (auto st = workspace::accept_file(store, workspace, kMcpConfigRelative, workspace::accepted_content_hash(written),
                                       clock);
      !st) {
    // The save is not undone: the new list stays on disk without an acceptance, and the message
    // says so.
    return Error(st.error().kind, std::string(kMcpConfigRelative) +
                                      " was saved, but its acceptance could not be recorded: " + st.error().message);
  }
  return {};
}

// Returns the list whether or not it is accepted; load_accepted_mcp_config is the variant that
// checks.
Result<std::vector<McpServerConfig>> FileMcpServerList::load(const std::filesystem::path& workspace) const {
  auto config = McpConfig::load(workspace);
  if (!config) return std::move(config).error();
  return std::move(config->servers);
}

Status FileMcpServerList::update(const std::filesystem::path& workspace, const Change& change) const {
  return update_mcp_config(workspace, store_, clock_ ? *clock_ : system_clock(), change);
}

}  // namespace vessarin::agent::mcp_client
