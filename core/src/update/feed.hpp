// The signed update feed: feed.json ({"version", "package", "size",
// "sha256"}) and feed.json.sig, a detached Ed25519 signature over feed.json's
// exact bytes. The signature is checked before a byte of the feed is parsed;
// the feed then pins the package's file name, size and SHA-256.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vessarin::update {

inline constexpr std::string_view kFeedFile = "feed.json";
inline constexpr std::string_view kSignatureFile = "feed.json.sig";

// A key the build trusts: the 32 raw bytes of an Ed25519 public key.
struct TrustedKey {
  std::string raw;
};

// Reads "32 bytes, base64"; errors with the operator's text otherwise.
Result<TrustedKey> decode_trusted_key(std::string_view base64);

// True when `signature` (64 raw bytes) is the key's Ed25519 signature over
// exactly `message`.
bool ed25519_verify(const TrustedKey& key, std::string_view message, std::string_view signature);

// What a verified feed offers; `empty` when it offers nothing ("{}").
struct FeedOffer {
  bool empty = false;
  std::string version;
  std::string package;  // a plain file name
  std::uint64_t size = 0;
  std::string sha256;   // 64 lower-case hex digits
};

// The feed's bytes and signature as fetched or as kept beside a package.
struct SignedFeed {
  std::string bytes;
  std::string signature;
};

// Verifies the signature, then reads the feed. Every refusal has its text.
Result<FeedOffer> verify_feed(const TrustedKey& key, const SignedFeed& feed);

// A plain file name: not empty, no "/" or "\\", not "." or "..", no control
// bytes, not hidden.
bool plain_file_name(std::string_view name);

// The SHA-256 of a file's bytes as 64 lower-case hex digits, read in pieces.
Result<std::string> file_sha256_hex(const std::filesystem::path& file);

// Checks a stored package against its offer: size first, then the hash.
Status check_package_file(const std::filesystem::path& file, const FeedOffer& offer);

// Texts of the refusals, for callers and tests that compare them.
inline constexpr std::string_view kBadSignatureText = "The update feed's signature does not match this build's key.";
inline constexpr std::string_view kHashMismatchText = "The update package's SHA-256 does not match the feed.";

}  // namespace vessarin::update
