// A team folder comes with the repository: its record files are whatever a
// clone ships. Whatever the record reader accepts must write back to the
// one-record file form, which reads back to the same file, and the summary derived
// from its text must stay a short, valid text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "memory/ops.hpp"
#include "memory/record.hpp"
#include "memory/team.hpp"
#include "util/text.hpp"

using namespace vessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string summary = memory::derive_summary(input);
  if (text::char_count(summary) > memory::kSummaryMaxChars) std::abort();
  if (text::is_valid_utf8(input) && !text::is_valid_utf8(summary)) std::abort();
  (void)memory::normalize_tags({std::string(input), std::string(input)});
  (void)memory::team_record_path("/w", input);
  auto parsed = memory::parse_memory_record(input);
  if (!parsed) return 0;
  const std::string file = memory::memory_record_pretty(*parsed);
  auto again = memory::parse_memory_record(file);
  if (!again || memory::memory_record_pretty(*again) != file) std::abort();
  return 0;
}
