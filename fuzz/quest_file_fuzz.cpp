// quests.json is written by other instances, edited by hand and may come
// with a repository, so its reader meets any bytes. Whatever a tier reads
// must write a text the strict tier reads back as the same store, and that
// text must write again unchanged. A memory-use line is read the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brain/rpg/memory_use_log.hpp"
#include "brain/rpg/quest_codec.hpp"

using namespace vessarin::brain::rpg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto use = decode_memory_use_event(input)) (void)encode_memory_use_event(*use);
  const DecodedQuests decoded = decode_quest_store_tiered(input);
  const std::string text = encode_quest_store(decoded.store);
  const auto again = decode_quest_store_strict(text);
  if (!again || !(*again == decoded.store) || encode_quest_store(*again) != text) std::abort();
  return 0;
}
