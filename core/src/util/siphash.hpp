// SipHash-1-3 with both keys zero: the one fingerprint function of chat
// records and the brain (synthetic tool ids, session and transcript
// fingerprints, memory hashes). Stored files and paired phones compare these
// values, so the keys never change.
#pragma once

#include <cstdint>
#include <string_view>

namespace vessarin {

// Feeds bytes in pieces; the result equals one-shot hashing of the
// concatenation.
class SipHasher13 {
 public:
  void write(std::string_view bytes);
  void write_u8(std::uint8_t byte);
  // Eight little-endian bytes.
  void write_u64_le(std::uint64_t value);
  // The hash of everything written so far; the hasher can go on taking bytes.
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);

  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;  // pending bytes, little-endian
  std::uint64_t length_ = 0;
};

std::uint64_t siphash13(std::string_view bytes);

}  // namespace vessarin
