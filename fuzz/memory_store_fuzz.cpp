// memories.json travels with repositories (a clone brings another team's
// brain) and is edited by hand, so its reader meets any bytes. Whatever it
// accepts must write back to a store that reads as the same records and
// writes the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "memory/record.hpp"
#include "memory/store.hpp"

using namespace vessarin::memory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)parse_memory_record(input);
  auto records = parse_memory_store(input);
  if (!records) return 0;
  const std::string text = memory_store_text(*records);
  auto again = parse_memory_store(text);
  if (!again || memory_store_text(*again) != text) std::abort();
  return 0;
}
