// A backup bundle's manifest.json is read back on import from a folder the
// operator picked, possibly copied from another machine. What the reader
// accepts must write back to text that reads as the same manifest. A missing
// global summary is written as all zeros, so it reads back as a zero summary.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brain/base/bundle.hpp"

using namespace vessarin::brain;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto manifest = parse_manifest(input);
  if (!manifest) return 0;
  auto again = parse_manifest(manifest_text(*manifest));
  if (!again) std::abort();
  if (!manifest->global_summary) manifest->global_summary = BrainSummary{};
  if (!(*again == *manifest)) std::abort();
  return 0;
}
