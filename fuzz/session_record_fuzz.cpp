// Saved chat sessions are files on disk that other programs and damaged disks
// may have written: the record reader takes arbitrary bytes, and a record it
// accepts must write out and read back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sessions/session_record.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

using namespace vessarin;
using namespace vessarin::sessions;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)matches_cached_regex(input);
  (void)summarize_first_prompt(input);
  ManualClock clock;
  auto session = parse_chat_session(input, clock);
  if (!session) return 0;
  Json written = session_to_json(*session);
  auto summary = summary_from_session(*session);
  (void)summary_to_json(summary);
  std::string text = json::dump_pretty(written);
  auto again = parse_chat_session(text, clock);
  if (!again) std::abort();
  if (json::dump_pretty(session_to_json(*again)) != text) std::abort();
  if (!(summary_from_session(*again) == summary)) std::abort();
  return 0;
}
