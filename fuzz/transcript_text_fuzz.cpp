// Tool-call descriptions, summaries and notes are written by the model and
// the tools: arbitrary bytes go through the transcript's readers. Nothing may
// crash, the glyph filter's output is drawable and valid UTF-8, and a run
// break insertion changes nothing but the inserted breaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chat_text/job_notes.hpp"
#include "chat_text/text_helpers.hpp"
#include "chat_text/tool_actions.hpp"
#include "chat_text/tool_intent.hpp"
#include "util/text.hpp"

using namespace vessarin;
using namespace vessarin::chat_text;

namespace {

std::string without_breaks(std::string_view s) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t at; (at = s.find("\u200b", pos)) != std::string_view::npos; pos = at + 3) {
    out.append(s.substr(pos, at - pos));
  }
  out.append(s.substr(pos));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)tool_call_intent(input);
  (void)scalar_field_pairs(input, 2);
  (void)find_json_string_field(input, "command");
  (void)parse_background_job_notes(input);
  (void)path_from_call_summary(input);
  (void)display_file_name(input);
  (void)count_diff_lines(input);
  (void)delegate_target_name(input);
  (void)uses_summary_as_label("", input);
  (void)truncate_chars(input, size % 64);
  (void)ellipsize_middle(input, size % 64);

  const std::string clean = replace_unsupported_glyphs(input);
  if (!text::is_valid_utf8(clean)) std::abort();
  const std::size_t run = 1 + size % 48;
  if (without_breaks(wrap_long_runs(input, run)) != without_breaks(input)) std::abort();
  return 0;
}
