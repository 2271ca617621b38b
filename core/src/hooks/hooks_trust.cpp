#include "hooks/hooks_trust.hpp"

#include <nlohmann/json.hpp>

#include "workspace/workspace_paths.hpp"
#include "platform/paths.hpp"
#include "util/file_lock.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::hooks {

namespace stdfs = std::filesystem;

// The trust file:
//   {"workspaces": {"<workspace path>": {"hooks_sha256": "<hex>", "allowed_at": "<RFC 3339>"}}}
// One entry per workspace; trusting new content replaces the old hash.

namespace {

std::string workspace_key(const stdfs::path& workspace_root) { return workspace::workspace_path_key(workspace_root); }

}  // namespace

HooksTrustStore HooksTrustStore::per_user() {
  return HooksTrustStore{platform::user_config_dir() / std::string(kHooksTrustFileName)};
}

bool hooks_trusted(const HooksTrustStore& store, const stdfs::path& workspace_root, std::string_view content_hash) {
  if (content_hash.empty() || store.file.empty()) return false;
  auto bytes = fs::read_file(store.file);
  if (!bytes) return false;
  auto doc = json::parse(*bytes);
  if (!doc || !doc->is_object()) return false;
  auto ws = doc->find("workspaces");
  if (ws == doc->end() || !ws->is_object()) return false;
  auto entry = ws->find(workspace_key(workspace_root));
  if (entry == ws->end() || !entry->is_object()) return false;
  auto hash = entry->find("hooks_sha256");
  return hash != entry->end() && hash->is_string() && hash->get<std::string>() == content_hash;
}

Status record_hooks_trust(const HooksTrustStore& store, const stdfs::path& workspace_root,
                          std::string_view content_hash) {
  if (store.file.empty()) return Error(ErrorKind::NotFound, "no per-user configuration folder");
  const stdfs::path folder = store.file.parent_path();
  std::error_code ec;
  stdfs::create_directories(folder, ec);
  if (ec) return Error(ErrorKind::Io, folder.string() + ": " + ec.message());

  // Serialises read-modify-write of the trust file between processes (two
  // windows answering for different workspaces at once must not lose one).
  auto lock = FileLock::acquire(stdfs::path(store.file.string() + ".lock"));
  if (!lock) return std::move(lock).error();
  auto loaded = fs::load_json_state(store.file, system_clock());
  if (!loaded) return Error(loaded.error().kind, store.file.string() + ": " + loaded.error().message);
  Json doc = loaded->value && loaded->value->is_object() ? *loaded->value : Json::object();
  if (!doc.contains("workspaces") || !doc["workspaces"].is_object()) doc["workspaces"] = Json::object();
  Json entry = Json::object();
  entry["hooks_sha256"] = std::string(content_hash);
  entry["allowed_at"] = timefmt::rfc3339_ms(system_clock().now_ms());
  doc["workspaces"][workspace_key(workspace_root)] = std::move(entry);

  fs::WriteOptions options;
  options.mode = 0600;
  auto saved = fs::save_json_state(store.file, doc, options);
  if (!saved) return Error(saved.error().kind, store.file.string() + ": " + saved.error().message);
  return {};
}

std::optional<HooksConfig> pending_hooks_approval(const stdfs::path& workspace_root, const HooksTrustStore& store) {
  auto config = load_hooks_config(workspace_root);
  if (!config || config->hooks.empty()) return std::nullopt;
  if (hooks_trusted(store, workspace_root, config->content_hash)) return std::nullopt;
  return std::move(*config);
}

Status record_hooks_allowed(const stdfs::path& workspace_root, const HooksConfig& shown,
                            const HooksTrustStore& store) {
  return record_hooks_trust(store, workspace_root, shown.content_hash);
}

std::vector<HookDef> effective_hooks(const stdfs::path& workspace_root, const HooksTrustStore& store) {
  auto config = load_hooks_config(workspace_root);
  if (!config || config->hooks.empty()) return {};
  if (!hooks_trusted(store, workspace_root, config->content_hash)) return {};
  auto enabled = validate_hooks(config->hooks);
  if (!enabled) return {};
  return std::move(*enabled);
}

std::vector<std::string> hook_labels(const std::vector<HookDef>& hooks, std::size_t n) {
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < hooks.size() && i < n; ++i) {
    const HookDef& h = hooks[i];
    if (!text::trim(h.name).empty()) {
      labels.push_back(h.name);
    } else {
      labels.push_back(std::string(agent::hook_event_name(h.event)) + " (" + h.command + ")");
    }
  }
  return labels;
}

}  // namespace vessarin::hooks
