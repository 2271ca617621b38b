// The desktop's VAPID key pair on P-256: the private scalar as 32 big-endian
// bytes and the public point as 65 uncompressed SEC1 bytes (0x04, X, Y). The
// public key is what phones hand their push manager; the private key signs
// every push and never leaves memory except into the secret store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vessarin::remote::webpush {

inline constexpr std::size_t kVapidPrivateBytes = 32;
inline constexpr std::size_t kVapidPublicBytes = 65;

struct VapidKeys {
  std::string private_key;  // 32 bytes
  std::string public_key;   // 65 bytes
};

// A fresh pair: 32 random bytes drawn again until they are a valid scalar
// (not zero, below the group order), times the generator. Fails only when
// the cryptographic library does.
Result<VapidKeys> generate_vapid_keys();

// The uncompressed public point of a 32-byte private scalar; none when the
// bytes are not a valid scalar.
std::optional<std::string> vapid_public_of(std::string_view private_key);

// Whether the unpadded base64url texts of a pair (as stored) decode to a
// scalar and the point it gives.
bool vapid_pair_matches(std::string_view private_text, std::string_view public_text);

}  // namespace vessarin::remote::webpush
