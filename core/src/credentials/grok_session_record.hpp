// The xAI sign-in record: OAuth tokens, their expiry and a few profile fields,
// with its JSON form (two-space, declaration order, absent fields as null).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vessarin::credentials {

struct GrokSession {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::uint64_t expires_at_ms = 0;
  std::uint64_t obtained_at_ms = 0;
  std::optional<std::string> scope;
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::string> picture;
  std::optional<std::string> user_id;
  std::optional<std::string> oidc_sub;

  bool operator==(const GrokSession&) const = default;
};

std::string grok_session_to_text(const GrokSession& session);
// Strict: a missing access_token, expires_at_ms or obtained_at_ms, or any
// mistyped known field, is an error (whose text names the field, never a value).
Result<GrokSession> grok_session_from_text(std::string_view text);

}  // namespace vessarin::credentials
