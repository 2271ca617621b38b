// The operating system's per-user credential store, addressed by a service
// name and an account name. The secret store talks to it through this
// interface so tests can put a fake (or a refusing one) in its place.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vessarin::credentials {

class CredentialBackend {
 public:
  virtual ~CredentialBackend() = default;
  // The entry's secret; nullopt when there is no such entry; an error when the
  // store cannot be reached.
  virtual Result<std::optional<std::string>> read(std::string_view service, std::string_view account) = 0;
  // Creates or replaces the entry in one step; the previous value stays until
  // the new one is stored.
  virtual Status write(std::string_view service, std::string_view account, std::string_view secret) = 0;
  // Deletes the entry; a missing entry is not an error.
  virtual Status remove(std::string_view service, std::string_view account) = 0;
};

// The Secret Service (GNOME Keyring, KWallet ...) reached over the session
// D-Bus through libsecret. Without a session bus every call fails quickly
// with "no session bus" instead of trying to start one.
std::unique_ptr<CredentialBackend> make_libsecret_backend();

}  // namespace vessarin::credentials
