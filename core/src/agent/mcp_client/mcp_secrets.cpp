#include "agent/mcp_client/mcp_secrets.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <system_error>

#include "credentials/secret_store.hpp"
#include "util/env.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::mcp_client {
namespace {

constexpr std::size_t kMaxNameBytes = 64;

bool reserved(std::string_view trimmed) { return trimmed == kReservedSecretName; }

std::optional<std::string> look_up(bool secret, std::string_view name, const PlaceholderSources& sources) {
  if (secret) return sources.secret ? sources.secret(name) : std::nullopt;
  std::optional<std::string> value = sources.env ? sources.env(name) : env::text(name);
  // A variable that is not valid Unicode counts as unset.
  if (value && !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// The whole value when it is one placeholder (blanks around it aside) whose
// name holds neither "${" nor "}".
std::optional<std::string> whole_value(std::string_view value, const PlaceholderSources& sources) {
  const std::string_view t = text::trim(value);
  for (const bool secret : {false, true}) {
    const std::string_view marker = secret ? kSecretMarker : kEnvMarker;
    if (!t.starts_with(marker) || !t.ends_with('}') || t.size() < marker.size() + 1) continue;
    const std::string_view name = text::trim(t.substr(marker.size(), t.size() - marker.size() - 1));
    if (name.empty() || name.find("${") != std::string_view::npos || name.find('}') != std::string_view::npos) {
      continue;
    }
    return look_up(secret, name, sources).value_or("");
  }
  return std::nullopt;
}

// The index is a JSON array of texts and the keyring's account a UTF-8
// text, so a name that is not valid UTF-8 would be listed (or found) under
// another name than its own; a control character would make a name that
// reads like another in every list that shows it.
bool storable_name(std::string_view name) {
  while (!name.empty()) {
    const text::DecodedChar c = text::decode_char(name);
    if (!c.valid || c.cp < 0x20 || (c.cp >= 0x7f && c.cp <= 0x9f)) return false;
    name.remove_prefix(c.length);
  }
  return true;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A legacy file counts only as one JSON object of texts.
Status object_of_texts(const Json& value) {
  if (!value.is_object()) return Error(ErrorKind::InvalidData, "not a JSON object");
  for (const auto& [name, secret] : value.items()) {
    if (!secret.is_string()) return Error(ErrorKind::InvalidData, "a value is not a text");
  }
  return {};
}

}  // namespace

std::mutex& mcp_secret_lock() {
  static std::mutex lock;
  return lock;
}

std::string mcp_secret_key(std::string_view name) {
  return std::string(kMcpSecretPrefix) + std::string(text::trim(name));
}

std::string mcp_oauth_key(std::string_view server) { return mcp_secret_key(server) + ":oauth"; }

McpSecrets::McpSecrets(credentials::SecretStore& store, std::optional<std::filesystem::path> config_dir,
                       NoticeSink notices, const Clock* clock)
    : store_(&store), config_dir_(std::move(config_dir)), notices_(std::move(notices)), clock_(clock) {}

std::optional<std::filesystem::path> McpSecrets::legacy_path() const {
  if (!config_dir_) return std::nullopt;
  return *config_dir_ / std::string(kLegacyMcpSecretsName);
}

std::optional<std::string> McpSecrets::get(std::string_view name) const {
  if (reserved(text::trim(name))) return std::nullopt;
  std::lock_guard lock(mcp_secret_lock());
  migrate_legacy_locked();
  return store_->get(mcp_secret_key(name));
}

Status McpSecrets::set(std::string_view name, std::string_view value) const {
  std::lock_guard lock(mcp_secret_lock());
  migrate_legacy_locked();
  const std::string trimmed(text::trim(name));
  if (trimmed.empty()) return Error(ErrorKind::InvalidInput, std::string(kSecretNameEmpty));
  if (reserved(trimmed)) return Error(ErrorKind::InvalidInput, std::string(kSecretNameReserved));
  if (!storable_name(trimmed)) return Error(ErrorKind::InvalidInput, std::string(kSecretNameInvalid));
  if (auto st = store_->set(mcp_secret_key(trimmed), value); !st) return st;
  std::vector<std::string> names = index_locked();
  if (std::find(names.begin(), names.end(), trimmed) != names.end()) return {};
  names.push_back(trimmed);
  return save_index_locked(names);
}

Status McpSecrets::remove(std::string_view name) const {
  std::lock_guard lock(mcp_secret_lock());
  migrate_legacy_locked();
  const std::string trimmed(text::trim(name));
  if (reserved(trimmed)) return Error(ErrorKind::InvalidInput, std::string(kSecretNameReserved));
  if (!storable_name(trimmed)) return Error(ErrorKind::InvalidInput, std::string(kSecretNameInvalid));
  store_->delete_secret(mcp_secret_key(trimmed));
  std::vector<std::string> names = index_locked();
  if (std::erase(names, trimmed) == 0) return {};
  return save_index_locked(names);
}

std::vector<std::string> McpSecrets::load_index() const {
  std::lock_guard lock(mcp_secret_lock());
  migrate_legacy_locked();
  return index_locked();
}

std::optional<std::string> McpSecrets::oauth_entry(std::string_view server) const {
  std::lock_guard lock(mcp_secret_lock());
  return store_->get(mcp_oauth_key(server));
}

Status McpSecrets::set_oauth_entry(std::string_view server, std::string_view text) const {
  std::lock_guard lock(mcp_secret_lock());
  return store_->set(mcp_oauth_key(server), text);
}

void McpSecrets::forget_oauth_token(std::string_view server) const {
  std::lock_guard lock(mcp_secret_lock());
  store_->delete_secret(mcp_oauth_key(server));
}

std::vector<std::string> McpSecrets::index_locked() const {
  const std::optional<std::string> stored = store_->get(kMcpSecretIndexKey);
  if (!stored) return {};
  auto parsed = json::parse(*stored);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> names;
  for (const Json& name : *parsed) {
    if (!name.is_string()) return {};
    names.push_back(name.get<std::string>());
  }
  return names;
}

Status McpSecrets::save_index_locked(const std::vector<std::string>& names) const {
  return store_->set(kMcpSecretIndexKey, json::dump_compact(Json(names)));
}

void McpSecrets::migrate_legacy_locked() const {
  const std::optional<std::filesystem::path> path = legacy_path();
  std::error_code ec;
  if (!path || !std::filesystem::exists(*path, ec)) return;
  json::ParseOptions lenient;
  lenient.reject_duplicate_keys = false;  // a name given twice keeps its last value
  auto loaded = fs::load_json_state_checked(*path, clock_ ? *clock_ : system_clock(), object_of_texts, lenient);
  // A file that cannot be read stays where it is for the next operation.
  if (!loaded) return;
  if (loaded->moved_to) {
    notices_.notify("The old MCP secrets file " + path->string() +
                    " is not a JSON object of texts, so none of its secrets were moved into the secret store; it "
                    "was moved aside to " +
                    loaded->moved_to->string() + ".");
    return;
  }
  if (!loaded->value) return;
  // In ascending byte order of the names.
  std::map<std::string, std::string> members;
  for (const auto& [name, secret] : loaded->value->items()) members.emplace(name, secret.get<std::string>());
  if (members.empty()) {
    std::filesystem::remove(*path, ec);
    return;
  }
  std::vector<std::string> names = index_locked();
  for (const auto& [name, secret] : members) {
    const std::string trimmed(text::trim(name));
    // A blank name cannot be stored; the reserved one would replace the index.
    if (trimmed.empty() || reserved(trimmed)) continue;
    if (!store_->set(mcp_secret_key(trimmed), secret)) return;  // kept for the next try
    if (std::find(names.begin(), names.end(), trimmed) == names.end()) names.push_back(trimmed);
  }
  if (save_index_locked(names)) std::filesystem::remove(*path, ec);
}

PlaceholderSources placeholder_sources(const McpSecrets& secrets) {
  PlaceholderSources sources;
  sources.secret = [&secrets](std::string_view name) { return secrets.get(name); };
  return sources;
}

void scan_mcp_placeholders(std::string_view value,
                           const std::function<void(std::string_view text)>& on_text,
                           const std::function<void(bool secret, std::string_view name)>& on_placeholder) {
  std::size_t pos = 0;
  while (true) {
    const std::size_t env_at = value.find(kEnvMarker, pos);
    const std::size_t secret_at = value.find(kSecretMarker, pos);
    if (env_at == std::string_view::npos && secret_at == std::string_view::npos) {
      on_text(value.substr(pos));
      return;
    }
    const bool secret = secret_at < env_at;
    const std::size_t start = secret ? secret_at : env_at;
    const std::size_t marker = secret ? kSecretMarker.size() : kEnvMarker.size();
    on_text(value.substr(pos, start - pos));
    const std::size_t close = value.find('}', start + marker);
    if (close == std::string_view::npos) {
      on_text(value.substr(start));
      return;
    }
    on_placeholder(secret, text::trim(value.substr(start + marker, close - start - marker)));
    pos = close + 1;
  }
}

std::string expand_mcp_placeholders(std::string_view value, const PlaceholderSources& sources) {
  if (auto whole = whole_value(value, sources)) return std::move(*whole);
  std::string out;
  scan_mcp_placeholders(
      value, [&](std::string_view text) { out.append(text); },
      [&](bool secret, std::string_view name) {
        if (auto found = look_up(secret, name, sources)) out += *found;
      });
  return out;
}

bool has_stored_token(const tools::McpServerConfig& server, const PlaceholderSources& sources) {
  for (const auto& [name, value] : server.headers) {
    if (!text::equals_ignore_ascii_case(name, "authorization")) continue;
    const std::string expanded = expand_mcp_placeholders(value, sources);
    std::string_view token = text::trim(expanded);
    if (token.size() >= 6 && (token.starts_with("Bearer") || token.starts_with("bearer"))) {
      token = text::trim(token.substr(6));
    }
    if (!token.empty() && token.find(kSecretMarker) == std::string_view::npos &&
        token.find(kEnvMarker) == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

Result<std::string> validate_mcp_name(std::string_view name) {
  const std::string trimmed(text::trim(name));
  if (trimmed.empty()) return Error(ErrorKind::InvalidInput, "name is empty");
  if (trimmed.size() > kMaxNameBytes) return Error(ErrorKind::InvalidInput, "name is too long");
  if (!std::all_of(trimmed.begin(), trimmed.end(), is_name_char)) {
    return Error(ErrorKind::InvalidInput, "name must be letters, digits, _ or -");
  }
  if (reserved(trimmed)) return Error(ErrorKind::InvalidInput, std::string(kSecretNameReserved));
  return trimmed;
}

}  // namespace vessarin::agent::mcp_client
