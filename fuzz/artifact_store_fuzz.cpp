// artifacts.json, the corpus stamps and the artifact bodies come with a
// repository or from the disk, where anything may have written them. Whatever
// the store reader accepts must write back to text that reads as the same
// list; passages never exceed their limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "recall/artifact_passages.hpp"
#include "recall/artifacts.hpp"
#include "recall/corpus_hash.hpp"

using namespace vessarin::recall;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)parse_corpus_stamp(input);
  const auto split = input.find('\n');
  const std::string_view title = split == std::string_view::npos ? std::string_view() : input.substr(0, split);
  if (split_artifact_passages(title, input).size() > kMaxArtifactPassages) std::abort();
  auto store = parse_artifact_store(input);
  if (!store) return 0;
  auto again = parse_artifact_store(artifact_store_text(store->artifacts));
  if (!again || again->artifacts != store->artifacts) std::abort();
  return 0;
}
