/*
 * Keeps named secrets in an optional credential-store backend and in an encrypted JSON file, which
 * reads consult first. File values are Base64 of a sealed entry; the sealing key lives in the
 * backend or in its own key file and is cached in cred_key_ and file_key_ under key_mu_. Writes
 * try the backend, read the value back and otherwise use the file. The file lock spans each load
 * and the write that follows it, while key work happens before or after it.
 */
#include "credentials/secret_store.hpp"

#include <nlohmann/json.hpp>

#include <openssl/crypto.h>

#include <cerrno>

#include "credentials/config_dirs.hpp"
#include "credentials/secret_cipher.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::credentials {
namespace {

constexpr unsigned kSecretFileMode = 0600;

std::string quoted_path(const stdfs::path& p) { return "\"" + p.string() + "\""; }

void wipe(std::string& s) {
  // A plain memset before clear() could be optimised away; OPENSSL_cleanse is not.
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

// Trimming accepts the newline that key_for_write puts after the key. Text that does not decode to
// exactly kFileKeyBytes counts as no key.
std::optional<std::string> decode_key_text(std::string_view text) {
  std::optional<std::string> raw = encoding::base64_decode(text::trim(text));
  if (!raw.has_value() || raw->size() != kFileKeyBytes) return std::nullopt;
  return std::optional<std::string>(std::move(*raw));
}

// The file key's own credential-store entry must not be read or replaced
// through the store's ordinary operations.
bool reserved(std::string_view key_name) { return key_name.rfind("file-key:", 0) == 0; }

Error reserved_error() { return Error(ErrorKind::InvalidInput, "the key name is reserved for the secret store"); }

}  // namespace

SecretStoreOptions user_secret_store_options(NoticeSink notices) {
  SecretStoreOptions o;
  o.config_dir = app_config_dir();
  o.backend = make_libsecret_backend();
  o.notices = std::move(notices);
  return o;
}

// clock_ is initialised from opts_, so opts_ must be declared first in the class: members are
// initialised in declaration order. The options parameter is already moved from by then.
SecretStore::SecretStore(SecretStoreOptions options)
    : opts_(std::move(options)), clock_(opts_.clock != nullptr ? *opts_.clock : system_clock()) {}

std::optional<stdfs::path> SecretStore::secrets_path() const {
  if (!opts_.config_dir) return std::nullopt;
  return *opts_.config_dir / kSecretsFileName;
}

std::optional<stdfs::path> SecretStore::key_path() const {
  if (!opts_.config_dir) return std::nullopt;
  return *opts_.config_dir / kSecretsKeyFileName;
}

// Call with the file lock held, even just to read, since a damaged file gets renamed here. No
// config directory or no file gives an empty map; other read failures are returned, so a writer
// does not take an unreadable file for an empty one and replace it.
Result<std::map<std::string, std::string>> SecretStore::load_secret_file() {
  std::map<std::string, std::string> entries;
  auto path = secrets_path();
  if (!path) return entries;
  auto bytes = fs::read_file(*path);
  if (!bytes) {
    if (bytes.error().os_code == ENOENT) return entries;
    return std::move(bytes).error();
  }
  std::string problem;
  auto parsed = json::parse(*bytes);
  if (!parsed) {
    problem = "it is not valid JSON";
  } else if (!parsed->is_object()) {
    problem = "it is not a JSON object";
  } else {
    for (auto it = parsed->begin(); it != parsed->end(); ++it) {
      // One value that is not a string condemns the whole file: {"a": "x", "b": 3} is moved aside
      // with "a" in it.
      if (!it.value().is_string()) {
        problem = "an entry is not a text";
        entries.clear();
        break;
      }
      entries.emplace(it.key(), it.value().get<std::string>());
    }
  }
  if (problem.empty()) return entries;

  // A damaged file is kept for the operator instead of being replaced by the
  // next write, which would lose every secret it might still hold.
  auto moved = fs::move_aside_corrupt(*path, clock_);
  if (!moved) {
    opts_.notices.notify("The secrets file " + quoted_path(*path) + " is damaged (" + problem +
                         ") and could not be moved aside: " + moved.error().message);
    // Returning an error here, not an empty map, stops the callers from writing over the damaged
    // file.
    return Error(ErrorKind::InvalidData, "the secrets file is damaged and could not be moved aside");
  }
  opts_.notices.notify("The secrets file " + quoted_path(*path) + " is damaged (" + problem + "); it was moved to " +
                       quoted_path(*moved) + " and stored secrets may need to be entered again.");
  return std::map<std::string, std::string>{};
}

// Replaces the whole file, so the caller must hold the file lock from its load up to this call;
// otherwise an entry written in between would be lost.
Status SecretStore::write_secret_file(const std::map<std::string, std::string>& entries) {
  auto path = secrets_path();
  if (!path) return Error(ErrorKind::NotFound, "no config directory");
  Json doc = Json::object();
  for (const auto& [name, stored] : entries) doc[name] = stored;  // std::map: ascending byte order
  std::string text = json::dump_pretty(doc);
  text.push_back('\n');
  fs::WriteOptions wo;
  wo.mode = kSecretFileMode;
  return fs::write_file_atomic(*path, text, wo);
}

// A missing, unreadable or malformed key file all give nullopt; key_for_write later checks whether
// a file is there at all.
std::optional<std::string> SecretStore::read_key_file() {
  auto path = key_path();
  if (!path) return std::nullopt;
  auto bytes = fs::read_file(*path);
  if (!bytes) return std::nullopt;
  auto key = decode_key_text(*bytes);
  wipe(*bytes);
  return key;
}

// Fills only the empty slots, so a cached key is not replaced and a failed read is tried again on
// the next call. It takes key_mu_ itself, which is why key_for_write calls it before locking.
void SecretStore::refresh_keys() {
  std::lock_guard lock(key_mu_);
  if (!cred_key_ && opts_.backend) {
    auto stored = opts_.backend->read(kCredentialService, kFileKeyAccount);
    if (stored && stored->has_value()) {
      cred_key_ = decode_key_text(**stored);
      wipe(**stored);
    }
  }
  if (!file_key_) file_key_ = read_key_file();
}

std::vector<std::string> SecretStore::known_keys() {
  std::lock_guard lock(key_mu_);
  std::vector<std::string> keys;
  if (cred_key_) keys.push_back(*cred_key_);
  // Both keys are offered because file entries may have been sealed under either; an equal one is
  // dropped to avoid trying it twice.
  if (file_key_ && file_key_ != cred_key_) keys.push_back(*file_key_);
  return keys;
}

// Reuses a key whenever one is found, as entries sealed under the old key would not open with a
// new one. The slots are tested again under the lock, which is then held until the new key is
// cached, so two threads sharing this store cannot each make one.
Result<std::string> SecretStore::key_for_write() {
  refresh_keys();
  std::lock_guard lock(key_mu_);
  if (cred_key_) return *cred_key_;
  if (file_key_) return *file_key_;

  std::string key = encoding::random_bytes(kFileKeyBytes);
  if (key.size() != kFileKeyBytes) return Error(ErrorKind::Other, "no random bytes for the secrets file key");
  std::string key_text = encoding::base64_encode(key);

  if (opts_.backend) {
    if (opts_.backend->write(kCredentialService, kFileKeyAccount, key_text)) {
      auto back = opts_.backend->read(kCredentialService, kFileKeyAccount);
      // The key is accepted only if it reads back unchanged. Sealing entries under a key the
      // backend had not kept would make them unreadable in the next run, so any mismatch falls
      // through to the key file.
      if (back && back->has_value() && **back == key_text) {
        cred_key_ = key;
        wipe(key_text);
        return key;
      }
    }
  }

  // No credential store: the key goes into its own file, readable by the
  // operator alone, never into the secrets file itself.
  auto path = key_path();
  if (!path) return Error(ErrorKind::NotFound, "no config directory");
  std::error_code ec;
  if (stdfs::exists(*path, ec)) {
    // Present but unusable (wrong length, not Base64): keep it for the operator.
    auto moved = fs::move_aside_corrupt(*path, clock_);
    if (!moved) return Error(ErrorKind::Io, "the secrets file key is damaged and could not be moved aside");
    opts_.notices.notify("The secrets file key " + quoted_path(*path) + " is damaged; it was moved to " +
                         quoted_path(*moved) + " and a new key was made.");
  }
  fs::WriteOptions wo;
  wo.mode = kSecretFileMode;
  std::string line = key_text + "\n";
  Status st = fs::write_file_atomic(*path, line, wo);
  wipe(line);
  wipe(key_text);
  if (!st) return st.error();
  // Cached only after the file write succeeded, so no entry is sealed under a key that was not
  // stored.
  file_key_ = key;
  return key;
}

std::optional<std::string> SecretStore::open_entry(std::string_view key_name, std::string_view stored) {
  auto sealed = encoding::base64_decode(stored);
  if (!sealed) return std::nullopt;
  auto try_keys = [&](const std::vector<std::string>& keys) -> std::optional<std::string> {
    for (const auto& key : keys) {
      if (auto plain = open_secret(key, key_name, *sealed)) {
        // A result that is not UTF-8 is wiped and the next key is tried, so callers receive only
        // valid text.
        if (text::is_valid_utf8(*plain)) return plain;
        wipe(*plain);
      }
    }
    return std::nullopt;
  };
  // Cached keys go first to spare the backend and the disk; one refresh and a second try pick up a
  // key that was not cached yet.
  if (auto plain = try_keys(known_keys())) return plain;
  refresh_keys();
  return try_keys(known_keys());
}

// The lenient read: a file that fails to load or an entry that does not open falls through to the
// backend, so nullopt can mean either absent or failed. lookup tells the two apart.
std::optional<std::string> SecretStore::get(std::string_view key_name) {
  if (reserved(key_name)) return std::nullopt;
  std::optional<std::string> stored;
  {
    auto lock = lock_file();
    auto entries = load_secret_file();
    if (entries) {
      auto it = entries->find(std::string(key_name));
      if (it != entries->end()) stored = it->second;
    }
  }
  // The keys may come from the credential store, which is asked without the
  // file lock held.
  if (stored) {
    if (auto plain = open_entry(key_name, *stored)) return plain;
  }
  if (!opts_.backend) return std::nullopt;
  if (auto current = opts_.backend->read(kCredentialService, key_name); current && current->has_value()) {
    return std::move(current).value();
  }
  // A value found under the former service is copied to the current one, so the next read finds it
  // there. A failed copy is ignored because the value is already in hand.
  if (auto former = opts_.backend->read(kFormerCredentialService, key_name); former && former->has_value()) {
    (void)opts_.backend->write(kCredentialService, key_name, **former);
    return std::move(former).value();
  }
  return std::nullopt;
}

// The strict read: an empty optional means no entry was found, and failures come back as errors. A
// file entry that does not open ends the search here, even if the backend holds a value for that
// name.
Result<std::optional<std::string>> SecretStore::lookup(std::string_view key_name) {
  if (reserved(key_name)) return reserved_error();
  std::optional<std::string> stored;
  {
    auto lock = lock_file();
    auto entries = load_secret_file();
    if (!entries) return std::move(entries).error();
    auto it = entries->find(std::string(key_name));
    if (it != entries->end()) stored = it->second;
  }
  if (stored) {
    if (auto plain = open_entry(key_name, *stored)) return plain;
    return Error(ErrorKind::Other, "the stored secret could not be opened");
  }
  if (!opts_.backend) return std::optional<std::string>();
  auto current = opts_.backend->read(kCredentialService, key_name);
  if (!current) return std::move(current).error();
  if (current->has_value()) return std::move(current).value();
  auto former = opts_.backend->read(kFormerCredentialService, key_name);
  if (!former) return std::move(former).error();
  if (former->has_value()) (void)opts_.backend->write(kCredentialService, key_name, **former);
  return std::move(former).value();
}

Status SecretStore::set(std::string_view key_name, std::string_view text) {
  if (reserved(key_name)) return reserved_error();
  if (opts_.backend) {
    // The backend replaces the entry in one step, so nothing is deleted before
    // the new value is stored.
    if (opts_.backend->write(kCredentialService, key_name, text)) {
      auto back = opts_.backend->read(kCredentialService, key_name);
      if (back && back->has_value() && **back == text) {
        // Lookups read the file first, so a stale file entry left behind would
        // shadow the new value: when it cannot be dropped, overwrite it.
        if (drop_file_entry(key_name)) return {};
        return write_file_entry(key_name, text);
      }
    }
  }
  // Reached without a backend, or when its write failed or did not read back. The file entry then
  // wins over whatever the backend holds, because reads look at the file first.
  return write_file_entry(key_name, text);
}

// Puts the value in the file even when the backend took it. Without a config directory this
// therefore fails with NotFound although set may have succeeded.
Status SecretStore::set_durable(std::string_view key_name, std::string_view text) {
  if (auto st = set(key_name, text); !st) return st;
  return write_file_entry(key_name, text);
}

Status SecretStore::write_file_entry(std::string_view key_name, std::string_view text) {
  if (reserved(key_name)) return reserved_error();
  if (!opts_.config_dir) return Error(ErrorKind::NotFound, "no config directory");
  // The key is fetched and the entry sealed before the file lock is taken, since key_for_write may
  // ask the credential store.
  auto key = key_for_write();
  if (!key) return std::move(key).error();
  auto sealed = seal_secret(*key, key_name, text);
  if (!sealed) return std::move(sealed).error();
  std::string stored = encoding::base64_encode(*sealed);

  auto lock = lock_file();
  // Loaded afresh under the lock, so entries that others have stored in the meantime are kept.
  auto entries = load_secret_file();
  if (!entries) return std::move(entries).error();
  (*entries)[std::string(key_name)] = std::move(stored);
  return write_secret_file(*entries);
}

Status SecretStore::drop_file_entry(std::string_view key_name) {
  auto lock = lock_file();
  auto entries = load_secret_file();
  if (!entries) return std::move(entries).error();
  // A name that is not in the file is a success and leaves the file untouched. Without a config
  // directory the map is empty and ends here too, which lets set succeed with a backend alone.
  if (entries->erase(std::string(key_name)) == 0) return {};
  return write_secret_file(*entries);
}

void SecretStore::remove_from_file(std::string_view key_name) { (void)drop_file_entry(key_name); }

// Clears both services as well as the file: an entry left under the former one would be found by
// the next get and copied back. Failures are not reported.
void SecretStore::delete_secret(std::string_view key_name) {
  if (reserved(key_name)) return;
  if (opts_.backend) {
    (void)opts_.backend->remove(kCredentialService, key_name);
    (void)opts_.backend->remove(kFormerCredentialService, key_name);
  }
  remove_from_file(key_name);
}

}  // namespace vessarin::credentials
