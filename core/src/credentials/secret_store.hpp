// The secret store: named UTF-8 secrets (API keys, sign-in records, MCP and
// cloud secrets) kept in the operating system's credential store and, where
// that refuses them or a caller asks for a durable copy, in the enciphered
// file "account-secrets.enc" of the per-user configuration folder.
//
// The file is a JSON object: key name -> standard Base64 of an AES-256-GCM
// sealed entry (see secret_cipher.hpp). The 32-byte file key is random per
// installation and lives in the credential store; where there is none (no
// session bus) it lives in "account-secrets.key" beside the file, mode 0600.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/credential_backend.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::credentials {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kCredentialService = "dev.Vessarin";
inline constexpr std::string_view kFormerCredentialService = "dev.Halvicor.HalvicorKestro";
// Credential-store account name under which the secrets file key is kept. The
// "file-key:" prefix is not used by any secret's key name.
inline constexpr std::string_view kFileKeyAccount = "file-key:account-secrets";
inline constexpr std::string_view kSecretsFileName = "account-secrets.enc";
inline constexpr std::string_view kSecretsKeyFileName = "account-secrets.key";

struct SecretStoreOptions {
  std::optional<stdfs::path> config_dir;         // none: the platform cannot name it
  std::shared_ptr<CredentialBackend> backend;   // null: no credential store at all
  const Clock* clock = nullptr;                  // null: the system clock
  // Told when a damaged secrets file or key file is moved aside.
  NoticeSink notices = NoticeSink::standard_error();
};

// The options of the operator's own store: the per-user configuration folder
// and the system's credential store (libsecret).
SecretStoreOptions user_secret_store_options(NoticeSink notices);

// One store per secrets file: the store's file lock is what keeps concurrent
// read-modify-write cycles of the file from losing entries, so a program
// makes one store (its engine owns it) and passes it to every user.
class SecretStore {
 public:
  explicit SecretStore(SecretStoreOptions options);
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  // The secret, or none. Looks in the file first, then the credential store,
  // then the former product's credential-store entry (copied forward when found).
  std::optional<std::string> get(std::string_view key_name);
  // The same lookup for a caller that must tell "no such secret" (none) from
  // a store that could not be read: a secrets file that cannot be read, an
  // entry none of the known keys opens, or a credential store that fails is
  // an error here, where `get` answers none for all of them.
  Result<std::optional<std::string>> lookup(std::string_view key_name);
  // Stores a secret, preferring the credential store (verified by reading it
  // back); falls back to the file. The old value is never removed before the
  // new one is safely stored.
  Status set(std::string_view key_name, std::string_view text);
  // `set`, then also a copy in the file.
  Status set_durable(std::string_view key_name, std::string_view text);
  // Seals the secret into the file (replacing an earlier entry).
  Status write_file_entry(std::string_view key_name, std::string_view text);
  // Drops the key's file entry; a failure to write is ignored.
  void remove_from_file(std::string_view key_name);
  // Deletes the key everywhere: both credential-store services and the file.
  void delete_secret(std::string_view key_name);

  std::optional<stdfs::path> secrets_path() const;
  // The per-user configuration folder the store's file sits in; none when
  // the platform names none.
  const std::optional<stdfs::path>& config_dir() const { return opts_.config_dir; }
  std::optional<stdfs::path> key_path() const;

  // The file's entries (key name -> stored Base64 text). A missing file is
  // empty; a damaged one is moved aside (the operator is told) and counts as
  // empty; one that exists but cannot be read is an error, so no write
  // replaces it. Call with the file lock held (`lock_file`).
  Result<std::map<std::string, std::string>> load_secret_file();
  Status write_secret_file(const std::map<std::string, std::string>& entries);
  // The lock of every read-modify-write of this store's secrets file.
  std::unique_lock<std::mutex> lock_file() { return std::unique_lock<std::mutex>(file_mu_); }

 private:
  Status drop_file_entry(std::string_view key_name);
  std::optional<std::string> open_entry(std::string_view key_name, std::string_view stored);
  std::vector<std::string> known_keys();
  void refresh_keys();
  Result<std::string> key_for_write();
  std::optional<std::string> read_key_file();

  SecretStoreOptions opts_;
  const Clock& clock_;
  std::mutex file_mu_;
  std::mutex key_mu_;
  std::optional<std::string> cred_key_;  // the file key as kept in the credential store
  std::optional<std::string> file_key_;  // the file key as kept in the key file
};

}  // namespace vessarin::credentials
