// MCP secrets: named values that the values of a server's `env` and
// `headers` refer to as ${secret:NAME}, so .vessarin/mcp.json never holds one.
// Each lives in the engine's secret store under "mcp:" + the trimmed name; the
// entry "mcp:__index" lists the stored names (a compact JSON array, in the
// order first stored); "mcp:" + server + ":oauth" holds a signed-in server's
// refresh credentials. Secrets of older versions in the plain file
// mcp-secrets.json of the per-user configuration folder are moved into the
// store by the first operation that can move them all, and the file is then
// deleted; a file that is not an object of strings is moved aside
// ("mcp-secrets.json.corrupt-<ms>") and the operator told.
//
// Every read, store, deletion and index load runs under `mcp_secret_lock`,
// one per process because every engine of the process reaches the same
// keyring; the secret store's own lock is taken inside it, never the other
// way round. Nothing is cached: each expansion reads the store again.
//
// The name "__index" would share the index's key, so it is reserved: no
// secret is stored, read or deleted under it.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/base/mcp_services.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}
namespace vessarin::credentials {
class SecretStore;
}

namespace vessarin::agent::mcp_client {

inline constexpr std::string_view kMcpSecretPrefix = "mcp:";
inline constexpr std::string_view kReservedSecretName = "__index";
inline constexpr std::string_view kMcpSecretIndexKey = "mcp:__index";
inline constexpr std::string_view kLegacyMcpSecretsName = "mcp-secrets.json";
inline constexpr std::string_view kSecretNameEmpty = "secret name is empty";
inline constexpr std::string_view kSecretNameReserved = "secret name is reserved";
inline constexpr std::string_view kSecretNameInvalid = "secret name must be valid UTF-8 without control characters";
// How a placeholder opens.
inline constexpr std::string_view kEnvMarker = "${env:";
inline constexpr std::string_view kSecretMarker = "${secret:";

// The lock of every MCP secret operation in this process.
std::mutex& mcp_secret_lock();

// "mcp:" + the trimmed name.
std::string mcp_secret_key(std::string_view name);
// "mcp:" + the trimmed server name + ":oauth".
std::string mcp_oauth_key(std::string_view server);

class McpSecrets {
 public:
  // `store` outlives this; `config_dir` holds the legacy file (none: there is
  // no legacy file); `notices` is told of a legacy file moved aside.
  McpSecrets(credentials::SecretStore& store, std::optional<std::filesystem::path> config_dir, NoticeSink notices,
             const Clock* clock = nullptr);

  // The secret's value, or none (also for the reserved name).
  std::optional<std::string> get(std::string_view name) const;
  // Stores the value under the trimmed name and lists the name once in the
  // index. "secret name is empty", "secret name is reserved", "secret name
  // must be valid UTF-8 without control characters" (nothing is stored), or
  // the store's own failure (the index then stays as it was).
  Status set(std::string_view name, std::string_view value) const;
  // Deletes the secret everywhere and drops the name from the index. Refuses
  // the reserved name and one that is not valid UTF-8 or holds a control
  // character (as set does); otherwise only a failure to write the index is
  // reported.
  Status remove(std::string_view name) const;
  // The stored names (after the legacy move).
  std::vector<std::string> load_index() const;
  // The server's stored refresh credentials (their stored text), or none.
  std::optional<std::string> oauth_entry(std::string_view server) const;
  // Stores them; the store's own failure.
  Status set_oauth_entry(std::string_view server, std::string_view text) const;
  // Deletes the server's refresh credentials everywhere.
  void forget_oauth_token(std::string_view server) const;

  // The index and its writer, for callers that hold mcp_secret_lock().
  std::vector<std::string> index_locked() const;
  Status save_index_locked(const std::vector<std::string>& names) const;
  // The legacy file's move, with mcp_secret_lock() held.
  void migrate_legacy_locked() const;

  std::optional<std::filesystem::path> legacy_path() const;

 private:
  credentials::SecretStore* store_;
  std::optional<std::filesystem::path> config_dir_;
  NoticeSink notices_;
  const Clock* clock_;
};

// Where a placeholder's value comes from: `env` for ${env:NAME} (empty: the
// process environment), `secret` for ${secret:NAME} (empty: none stored).
struct PlaceholderSources {
  std::function<std::optional<std::string>(std::string_view name)> env;
  std::function<std::optional<std::string>(std::string_view name)> secret;
};

// The sources of a connection: the process environment and `secrets`.
PlaceholderSources placeholder_sources(const McpSecrets& secrets);

// One value with its placeholders replaced. A value that is one placeholder
// alone (blanks around it aside) is that value alone; otherwise each
// ${env:NAME} and ${secret:NAME} is replaced left to right, a missing one by
// nothing; a placeholder without its "}" stays as written with the rest.
// There is no escape and no nesting. Never fails.
std::string expand_mcp_placeholders(std::string_view value, const PlaceholderSources& sources);

// The value's pieces in order, as the embedded form reads them: plain text
// (an unterminated placeholder included) and placeholders with their
// trimmed names.
void scan_mcp_placeholders(std::string_view value, const std::function<void(std::string_view text)>& on_text,
                           const std::function<void(bool secret, std::string_view name)>& on_placeholder);

// Whether the entry carries a usable token: an `Authorization` header (any
// letter case) whose expanded value, less a leading "Bearer"/"bearer", is a
// token with no placeholder left in it.
bool has_stored_token(const tools::McpServerConfig& server, const PlaceholderSources& sources);

// A secret or server name from the phone: the trimmed name, or "name is
// empty", "name is too long" (over 64 bytes), "name must be letters, digits,
// _ or -", "secret name is reserved".
Result<std::string> validate_mcp_name(std::string_view name);

}  // namespace vessarin::agent::mcp_client
