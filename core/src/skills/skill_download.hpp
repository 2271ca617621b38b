// The one download of a skill's text from a web address: a single GET with
// fixed limits that gives back the file's text or a one-line message. The
// skill installation calls it for an https address of a single SKILL.md.
// Each call sets up and releases an HTTP client of its own, keeps nothing,
// writes no file and logs nothing, so several calls may run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::skills {

// A skill's text may hold at most this many bytes.
inline constexpr std::size_t kSkillTextLimitBytes = 262'144;
// The wait for the reply's head, and then the reading of its body, each.
inline constexpr std::int64_t kSkillFetchLimitMs = 15'000;
inline constexpr std::string_view kSkillFetchUserAgent = "halvicor-kestro";

struct SkillFetchOptions {
  const Clock* clock = nullptr;  // the two time limits; null: the system clock
  std::string ca_file;           // the certificate roots; empty: the system's
};

// GET `url` (user agent above, "Accept: */*", nothing else) and return the
// body byte for byte. Redirects are followed, at most 10 in a row and only to
// https addresses; the reply head must come within 15 s of the start and the
// body within 15 s after it; only one byte more than the limit is ever read.
// Failures, the first that applies (the URL as the client writes it back):
//   "builder error"                                   client or URL unusable
//   "builder error for url (URL)"                     a URL without a host
//   "error sending request for url (URL)"             no reply head (also in time)
//   "error following redirect for url (URL)"          a redirect not followed
//   "fetch failed: HTTP 404 Not Found"                a status outside 200-299
//                                                     ("<unknown status code>"
//                                                     for a code without a phrase)
//   "error decoding response body"                    the body not in time
//   the client's description of another body failure
//   "Skill content exceeds the size limit."           over 262,144 bytes
//   "Skill content is not valid UTF-8."
Result<std::string> fetch_skill_text(std::string_view url, const SkillFetchOptions& options = {});

}  // namespace vessarin::skills
