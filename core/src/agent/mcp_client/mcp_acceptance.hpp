// The operator's acceptance of a workspace's .vessarin/mcp.json. The file
// names programs to start, addresses to reach and the secrets to send them,
// and a cloned repository can bring it, so its servers count only once the
// operator has accepted exactly its bytes for exactly that workspace (the
// per-user store of accepted power-granting files, keyed by the SHA-256 of
// the bytes). Until then no stdio server of it starts, no placeholder of it
// expands and no request goes to its URLs: every caller that would do one of
// these reads the list through `load_accepted_mcp_config`.
//
// A file this program writes through `update_mcp_config` keeps the
// acceptance it had (a new file counts as accepted: the program made it);
// one changed byte from anywhere else un-accepts it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/mcp_client/mcp_config.hpp"
#include "tools/base/mcp_services.hpp"
#include "util/result.hpp"
#include "workspace/accepted_files.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::agent::mcp_client {

inline constexpr std::string_view kMcpNotAcceptedText =
    "MCP servers of this project are not accepted yet: review .vessarin/mcp.json and accept it.";

// Whether the operator accepted the file's current bytes; true when there is
// no file (it starts nothing), false when it cannot be read.
bool mcp_config_accepted(const std::filesystem::path& workspace, const workspace::AcceptedFiles& store);

// The workspace's list when its bytes are accepted (a missing file: an empty
// list). Errors: kMcpNotAcceptedText (ErrorKind::PermissionDenied), or the
// load's own.
Result<McpConfig> load_accepted_mcp_config(const std::filesystem::path& workspace,
                                           const workspace::AcceptedFiles& store);

// What the operator is asked before accepting `servers`: per enabled server
// "name — command args" or "name — url", with the secret and variable names
// its values use.
std::string mcp_acceptance_question(const std::vector<McpServerConfig>& servers);

// The file as the operator reviews it: the hash of the bytes the question
// describes, so that accepting takes exactly those bytes.
struct McpConfigReview {
  std::string content_hash;
  std::string question;
  bool accepted = false;
};
// Errors: "{path}: there is no MCP server list to accept" for a missing
// file, or the load's own.
Result<McpConfigReview> review_mcp_config(const std::filesystem::path& workspace,
                                          const workspace::AcceptedFiles& store);

// Accepts the reviewed bytes for the workspace.
Status accept_mcp_config(const std::filesystem::path& workspace, const workspace::AcceptedFiles& store,
                         const McpConfigReview& review, const Clock& clock);

// The one load-change-save of the list: under the workspace's brain write
// lock, loads it, lets `change` edit it and, when `change` returns true,
// saves it; when the bytes it replaced were accepted (or there were none),
// the new ones are accepted in the same step. Errors: the lock's, the load's
// (nothing is written), the save's, the acceptance's (the list is saved).
Status update_mcp_config(const std::filesystem::path& workspace, const workspace::AcceptedFiles& store,
                         const Clock& clock, const tools::McpServerList::Change& change);

// The engine's server list over the files and the operator's acceptances.
class FileMcpServerList final : public tools::McpServerList {
 public:
  // `clock` (null: the system clock) paces the lock's retries.
  explicit FileMcpServerList(workspace::AcceptedFiles store, const Clock* clock = nullptr)
      : store_(std::move(store)), clock_(clock) {}
  Result<std::vector<McpServerConfig>> load(const std::filesystem::path& workspace) const override;
  Status update(const std::filesystem::path& workspace, const Change& change) const override;

 private:
  workspace::AcceptedFiles store_;
  const Clock* clock_;
};

}  // namespace vessarin::agent::mcp_client
