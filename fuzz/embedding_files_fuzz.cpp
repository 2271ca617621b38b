// The embedding files ("embeddings.json", "embeddings-learned.json"), the
// provider file and a provider's embeddings reply all come from outside: a
// repository can ship the index folder, any program may write the
// configuration folder, and the reply comes from the network. The first byte
// picks the reader; a parsed map only holds numeric vectors.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brain/embed/provider.hpp"
#include "brain/embed/remote.hpp"
#include "brain/embed/vectors.hpp"

using namespace vessarin::brain::embed;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto map = parse_embedding_map(input);
      if (!map) return 0;
      for (auto& [key, vector] : *map) {
        if (acceptable_vector(vector)) {
          normalize_l2(vector);
          if (!acceptable_vector(vector)) std::abort();
        }
      }
      return 0;
    }
    case 1: {
      auto provider = parse_embedding_provider(input);
      if (provider) (void)embedding_signature_for(*provider, std::nullopt);
      return 0;
    }
    default:
      (void)parse_embedding_reply(input);
      return 0;
  }
}
