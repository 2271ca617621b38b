/*
 * Records and looks up content hashes in a JSON store nested by workspace key, then relative path.
 * Looking up takes no lock and treats an unreadable document as holding no acceptance, so doubt
 * ends in false. Recording is stricter: it reports each failure, and holds the lock file from
 * before the load until after the save. Both sides build the workspace key with workspace_path_key
 * and apply the same test to the relative path, so what one writes the other can find.
 */
#include "workspace/accepted_files.hpp"

#include <nlohmann/json.hpp>

#include <system_error>

#include "platform/paths.hpp"
#include "util/encoding.hpp"
#include "util/file_lock.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/time.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::workspace {

// The store file:
//   {"schemaVersion": 1,
//    "workspaces": {"<resolved workspace>": {"<relative file>": {"sha256": "<hex>", "acceptedAt": "<RFC 3339>"}}}}
// The legacy hooks trust file:
//   {"workspaces": {"<workspace path>": {"hooks_sha256": "<hex>", "allowed_at": "<RFC 3339>"}}}

namespace {

// A relative file names something below the workspace: not empty, not
// absolute, no "." or ".." step.
bool accepted_relative_ok(std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return false;
  // The path is split but not normalised, so "a/../b" is refused although it would stay inside.
  for (const stdfs::path& part : stdfs::path(relative)) {
    if (part == "." || part == "..") return false;
  }
  return true;
}

std::optional<Json> accepted_read_json(const stdfs::path& file) {
  // An empty path stands for no such file, as with an unset legacy_hooks.
  if (file.empty()) return std::nullopt;
  auto bytes = fs::read_file(file);
  if (!bytes) return std::nullopt;
  auto doc = json::parse(*bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  return std::move(*doc);
}

// Accepts null so that a failed find_member can be passed straight in.
bool text_equals(const Json* value, std::string_view text) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text;
}

}  // namespace

AcceptedFiles AcceptedFiles::in_folder(const stdfs::path& folder) {
  return AcceptedFiles{folder / std::string(kAcceptedFilesName), folder / std::string(kLegacyHooksTrustName)};
}

AcceptedFiles AcceptedFiles::per_user() { return in_folder(platform::user_config_dir()); }

std::string accepted_content_hash(std::string_view bytes) { return encoding::sha256_hex(bytes); }

bool file_accepted(const AcceptedFiles& store, const stdfs::path& workspace_root, std::string_view relative,
                   std::string_view content_hash) {
  // Without the first test, an empty hash would match an entry whose stored hash is an empty
  // string.
  if (content_hash.empty() || !accepted_relative_ok(relative)) return false;
  const std::string key = workspace_path_key(workspace_root);
  bool has_entry = false;
  if (auto doc = accepted_read_json(store.file)) {
    const Json* ws = json::find_member(*doc, "workspaces");
    const Json* files = ws != nullptr ? json::find_member(*ws, key) : nullptr;
    if (const Json* entry = files != nullptr ? json::find_member(*files, std::string(relative)) : nullptr) {
      // Set even when the hash differs, so that a newer acceptance shuts out the legacy one. If
      // the store holds hash B and the legacy file hash A, content A is refused.
      has_entry = true;
      if (text_equals(json::find_member(*entry, "sha256"), content_hash)) return true;
    }
  }
  // The first hooks release kept one hooks hash per workspace; it speaks for
  // the hooks file until the store records an acceptance of its own.
  if (has_entry || relative != kHooksFileRelative) return false;
  auto legacy = accepted_read_json(store.legacy_hooks);
  if (!legacy) return false;
  const Json* ws = json::find_member(*legacy, "workspaces");
  const Json* entry = ws != nullptr ? json::find_member(*ws, key) : nullptr;
  return entry != nullptr && text_equals(json::find_member(*entry, "hooks_sha256"), content_hash);
}

Status accept_file(const AcceptedFiles& store, const stdfs::path& workspace_root, std::string_view relative,
                   std::string_view content_hash) {
  return accept_file(store, workspace_root, relative, content_hash, system_clock());
}

Status accept_file(const AcceptedFiles& store, const stdfs::path& workspace_root, std::string_view relative,
                   std::string_view content_hash, const Clock& clock) {
  // Tested first, because the folder and lock paths below are derived from this one.
  if (store.file.empty()) return Error(ErrorKind::NotFound, "no per-user configuration folder");
  if (!accepted_relative_ok(relative)) {
    return Error(ErrorKind::InvalidInput, std::string(relative) + ": not a file below the workspace");
  }
  const stdfs::path folder = store.file.parent_path();
  std::error_code ec;
  // The lock file lies in this folder, so the folder has to exist before the lock is taken.
  stdfs::create_directories(folder, ec);
  if (ec) return Error(ErrorKind::Io, folder.string() + ": " + ec.message());

  // Serialises read-modify-write of the store between processes (two windows
  // accepting for different workspaces at once must not lose one).
  auto lock = FileLock::acquire(stdfs::path(store.file.string() + ".lock"));
  if (!lock) return std::move(lock).error();
  // Loaded only once the lock is held; an earlier read could miss another process's entry and the
  // save would then drop it.
  auto loaded = fs::load_json_state(store.file, clock);
  if (!loaded) return Error(loaded.error().kind, store.file.string() + ": " + loaded.error().message);
  // With no usable object the store starts afresh; otherwise members not touched below are kept.
  Json doc = loaded->value && loaded->value->is_object() ? *loaded->value : Json::object();
  doc["schemaVersion"] = 1;
  if (!doc.contains("workspaces") || !doc["workspaces"].is_object()) doc["workspaces"] = Json::object();
  Json& files = doc["workspaces"][workspace_path_key(workspace_root)];
  // operator[] inserts null for a new workspace, which becomes an object here. An existing object
  // keeps the entries of its other files.
  if (!files.is_object()) files = Json::object();
  Json entry = Json::object();
  entry["sha256"] = std::string(content_hash);
  entry["acceptedAt"] = timefmt::rfc3339_ms(clock.now_ms());
  files[std::string(relative)] = std::move(entry);

  fs::WriteOptions options;
  // Read and write for the owner only.
  options.mode = 0600;
  auto saved = fs::save_json_state(store.file, doc, options);
  if (!saved) return Error(saved.error().kind, store.file.string() + ": " + saved.error().message);
  return {};
}

}  // namespace vessarin::workspace
