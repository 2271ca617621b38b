// achievements.json is written by other instances and may be edited by hand
// or restored from a backup, so its reader meets any bytes. A file that
// reads must write a text that reads back as the same record and writes
// again unchanged; the day of any `at` text is ten bytes on a character
// boundary, and a streak never exceeds the days it walks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "brain/progress/progression.hpp"

using namespace vessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  namespace progress = brain::progress;
  if (auto file = progress::decode_earned_file(input)) {
    const std::string text = progress::encode_earned_file(*file);
    const auto again = progress::decode_earned_file(text);
    if (!again || *again != *file || progress::encode_earned_file(*again) != text) std::abort();
  }
  std::vector<std::string> days;
  std::string_view rest = input;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (auto day = progress::active_day(rest.substr(0, end))) {
      if (day->size() != 10) std::abort();
      days.emplace_back(*day);
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (progress::day_streak(days) > days.size()) std::abort();
  return 0;
}
