// The two cryptographic halves of one push, on OpenSSL 3 EVP: the message a
// push service relays to the browser (one "aes128gcm" record encrypted to the
// subscription's keys) and the VAPID token that proves the desk sent it.
// Push services refuse a message with a single wrong byte without saying
// why, so every length and label here is fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin::remote::webpush {

inline constexpr std::size_t kPushSaltBytes = 16;
inline constexpr std::uint32_t kPushRecordSize = 4096;
// salt, record size, key id length, key id
inline constexpr std::size_t kPushHeaderBytes = 16 + 4 + 1 + 65;
// The delimiter byte after the payload and the GCM tag.
inline constexpr std::size_t kPushOverheadBytes = 1 + 16;

// The sender's per-message secrets: a fresh P-256 scalar (32 bytes) and salt
// (16 bytes) for every subscription of every push.
struct PushEphemeral {
  std::string private_key;
  std::string salt;
};

// The keys derived on the way, kept for callers that check them.
struct PushDerivation {
  std::string shared_secret;  // ECDH X coordinate, 32 bytes
  std::string prk_key;        // 32
  std::string ikm;            // 32
  std::string prk;            // 32
  std::string cek;            // 16
  std::string nonce;          // 12
};

// The message body for `payload`: salt, record size 4096, the 65-byte
// ephemeral public key as key id, then AES-128-GCM of payload + 0x02 with
// its tag. None when `ua_public` is not a 65-byte point on P-256, `auth` is
// not 16 bytes, the ephemeral key is not a valid scalar or the salt is not
// 16 bytes.
std::optional<std::string> encrypt_push_message(std::string_view payload, std::string_view ua_public,
                                                std::string_view auth, const PushEphemeral& ephemeral,
                                                PushDerivation* derivation = nullptr);

// A fresh ephemeral key and salt from the system's random source.
std::optional<PushEphemeral> new_push_ephemeral();

// The JWT's claims text, members in the order aud, exp, sub.
std::string vapid_claims_text(std::string_view audience, std::int64_t expires, std::string_view subject);

// The ES256 JWT over those claims, signed with the 32-byte private scalar
// (signature as r || s, 64 bytes); none when the key is not a valid scalar.
std::optional<std::string> vapid_token(std::string_view private_key, std::string_view audience, std::int64_t expires,
                                       std::string_view subject);

// The token's audience for an endpoint: scheme "://" host, in lower case,
// without port, path or query; none when the URL does not parse or has no
// host.
std::optional<std::string> push_audience(std::string_view endpoint);

}  // namespace vessarin::remote::webpush
