// Authenticated encryption of one secrets-file entry: AES-256-GCM with a fresh
// random nonce per entry and the entry's key name bound in as associated data,
// so an entry copied under another name does not open.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vessarin::credentials {

inline constexpr std::size_t kFileKeyBytes = 32;

// Returns version byte | 12-byte nonce | ciphertext | 16-byte tag.
Result<std::string> seal_secret(std::string_view key, std::string_view key_name, std::string_view plaintext);

// The plaintext, or nullopt for a wrong key, a wrong name, a bad tag or a
// malformed entry.
std::optional<std::string> open_secret(std::string_view key, std::string_view key_name, std::string_view sealed);

}  // namespace vessarin::credentials
