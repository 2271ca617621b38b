// The standard 64-bit FNV-1a hash (offset basis 0xcbf29ce484222325, prime
// 0x100000001b3): the brain's hashed embedding features and the names of its
// embedding cache files, the editor's file stamps and recovery file names.
// Stored file names depend on it, so it never changes.
#pragma once

#include <cstdint>
#include <string_view>

namespace vessarin {

inline constexpr std::uint64_t kFnv1a64Offset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ULL;

// Feeds bytes in pieces; the value equals one-shot hashing of the
// concatenation, so a file can be hashed while it is read.
class Fnv1a64 {
 public:
  void write(std::string_view bytes) {
    std::uint64_t h = hash_;
    for (const char ch : bytes) {
      h ^= static_cast<unsigned char>(ch);
      h *= kFnv1a64Prime;
    }
    hash_ = h;
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = kFnv1a64Offset;
};

inline std::uint64_t fnv1a64(std::string_view bytes) {
  Fnv1a64 h;
  h.write(bytes);
  return h.value();
}

}  // namespace vessarin
