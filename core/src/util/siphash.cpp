/*
 * Hashes a byte stream with one mixing round per 64-bit word and three closing rounds. Writes
 * gather bytes into a little-endian word and mix it into the four-word state once full; finishing
 * mixes in the leftover bytes together with the length. The running length also gives the next
 * free place in the pending word, so the two must change together.
 */
#include "util/siphash.hpp"

namespace vessarin {
namespace {

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

}  // namespace

void SipHasher13::compress(std::uint64_t m) {
  v3_ ^= m;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

void SipHasher13::write_u8(std::uint8_t byte) {
  // With length_ at 10, the byte lands in bits 16 to 23.
  tail_ |= static_cast<std::uint64_t>(byte) << (8 * (length_ % 8));
  ++length_;
  if (length_ % 8 == 0) {
    compress(tail_);
    tail_ = 0;
  }
}

void SipHasher13::write(std::string_view bytes) {
  std::size_t i = 0;
  // Finish a partly filled word, then take whole words at once.
  while (i < bytes.size() && length_ % 8 != 0) write_u8(static_cast<std::uint8_t>(bytes[i++]));
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t m = 0;
    for (int k = 7; k >= 0; --k) m = (m << 8) | static_cast<std::uint8_t>(bytes[i + k]);
    compress(m);
    length_ += 8;
  }
  for (; i < bytes.size(); ++i) write_u8(static_cast<std::uint8_t>(bytes[i]));
}

void SipHasher13::write_u64_le(std::uint64_t value) {
  for (int k = 0; k < 8; ++k) write_u8(static_cast<std::uint8_t>(value >> (8 * k)));
}

std::uint64_t SipHasher13::finish() const {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // At most seven bytes are pending, so the top byte is free for the length modulo 256.
  const std::uint64_t b = tail_ | (length_ << 56);
  v3 ^= b;
  sip_round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::string_view bytes) {
  SipHasher13 h;
  h.write(bytes);
  return h.finish();
}

}  // namespace vessarin
