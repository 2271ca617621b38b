// Identifiers and encodings: UUIDv4, Base64 (standard and URL-safe), percent-encoding, hex, SHA-256.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin::encoding {

// Random version-4 UUID, lower case with hyphens.
std::string uuid_v4();
// `n` cryptographically random bytes.
std::string random_bytes(std::size_t n);

std::string base64_encode(std::string_view bytes);            // standard, padded
std::string base64url_encode(std::string_view bytes);         // URL-safe, no padding
// Decoders accept padded or unpadded input; whitespace or a foreign
// character makes the whole input invalid (nullopt).
std::optional<std::string> base64_decode(std::string_view text);
std::optional<std::string> base64url_decode(std::string_view text);
// The URL-safe decoder for keys and tokens that must travel unpadded: any "="
// makes the input invalid, so one value has one spelling.
std::optional<std::string> base64url_decode_unpadded(std::string_view text);

// application/x-www-form-urlencoded: "+" is a space and "%XX" a byte; a "%"
// without two hex digits stays as it is. The result is bytes, not checked UTF-8.
std::string form_decode(std::string_view text);
// The same without the "+" rule: "%XX" decoded, "+" kept (a URL path).
std::string percent_decode(std::string_view text);
// Every byte outside A-Z a-z 0-9 - . _ ~ as "%XX" (upper-case hex): the text
// stays one path segment or one query value.
std::string percent_encode(std::string_view text);

std::string hex_encode(std::string_view bytes);  // lower case
// `text` as a TOML basic string: quoted, with quote, backslash and control
// characters escaped (\b \t \n \f \r, others as \u00XX); other bytes as they are.
std::string toml_basic_string(std::string_view text);
std::optional<std::string> hex_decode(std::string_view text);

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
// The MD5 digest as 32 lower-case hex digits. Only for addresses that a
// service keys by MD5 (never for anything that must resist forgery).
std::string md5_hex(std::string_view bytes);

}  // namespace vessarin::encoding
