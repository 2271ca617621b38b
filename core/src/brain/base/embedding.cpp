/*
 * Turns text into distinct lower-case tokens, hashes tokens, trigrams and neighbouring pairs into
 * signed slots of a fixed-size vector, and scales that to length 1 so that a dot product compares
 * two texts. Token order matters, because pairs come from neighbours in the filtered list.
 * Changing the stop words, weights or hash changes the vectors, so older ones would no longer be
 * comparable.
 */
#include "brain/base/embedding.hpp"

#include <cmath>
#include <string>
#include <unordered_set>

#include "util/fnv.hpp"

namespace vessarin::brain {

namespace {

bool is_stop_word(std::string_view w) {
  for (std::string_view s : kEmbeddingStopWords) {
    if (w == s) return true;
  }
  return false;
}

// Length of the UTF-8 sequence starting with `c` (1 for a stray byte) and its
// scalar value; invalid input counts as a separator.
char32_t next_scalar(std::string_view s, std::size_t i, std::size_t& len) {
  const auto u = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = u(0);
  len = 1;
  std::size_t need = 0;
  char32_t cp = 0;
  // C0 and C1 are left out because they could only start overlong forms.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
  } else {
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text leaves len at 1, so the caller steps over one byte
  // and looks at the next one afresh.
  if (i + need >= s.size()) return 0xFFFD;
  for (std::size_t k = 1; k <= need; ++k) {
    if ((u(k) & 0xC0) != 0x80) return 0xFFFD;
    // The Kelvin sign, E2 84 AA, builds up as 0x2, 0x84, 0x212A.
    cp = (cp << 6) | (u(k) & 0x3F);
  }
  len = need + 1;
  return cp;
}

}  // namespace

std::vector<std::string> keyword_tokens(std::string_view text) {
  // Only ASCII letters and digits survive the split, so lower-casing matters
  // only for the characters whose lower case contains one: A-Z, the Kelvin
  // sign (k) and the capital I with a dot above ("i" and a combining dot,
  // which then separates).
  std::vector<std::string> tokens;
  std::unordered_set<std::string> seen;
  std::string piece;
  const auto flush = [&] {
    // "The Big big C3PO-x" gives "big" and "c3po": "the" is a stop word, the second "big" is a
    // repeat and "x" is too short.
    if (piece.size() >= 2 && !is_stop_word(piece) && seen.insert(piece).second) tokens.push_back(piece);
    piece.clear();
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') {
        piece += static_cast<char>(c - 'A' + 'a');
      } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        piece += static_cast<char>(c);
      } else {
        flush();
      }
      ++i;
      continue;
    }
    std::size_t len = 1;
    const char32_t cp = next_scalar(text, i, len);
    if (cp == 0x212A) {
      piece += 'k';
    } else if (cp == 0x0130) {
      piece += 'i';
      flush();
    } else {
      flush();
    }
    i += len;
  }
  // The last piece has no separator after it to flush it.
  flush();
  return tokens;
}

void add_hashed_feature(std::span<float> vec, std::string_view feature, float weight) {
  if (vec.size() != kEmbeddingDims) return;
  const std::uint64_t h = fnv1a64(feature);
  float& slot = vec[h % kEmbeddingDims];
  // Features that share a slot add up or cancel, depending on their signs.
  if ((h >> 40) & 1u) {
    slot -= weight;
  } else {
    slot += weight;
  }
}

std::vector<float> hashed_text_embedding(std::string_view text) {
  std::vector<float> vec(kEmbeddingDims, 0.0f);
  const std::vector<std::string> tokens = keyword_tokens(text);
  for (const std::string& t : tokens) {
    add_hashed_feature(vec, t, 1.0f);
    if (t.size() >= 3) {
      // "code" adds "cod" and "ode"; a three-letter token is its own trigram, so its slot gets
      // 1.45 in total.
      for (std::size_t k = 0; k + 3 <= t.size(); ++k) add_hashed_feature(vec, std::string_view(t).substr(k, 3), 0.45f);
    } else if (t.size() == 2) {
      add_hashed_feature(vec, t, 0.45f);
    }
  }
  std::string pair;
  // Written as k + 1 < size because size() - 1 would wrap around for an empty list.
  for (std::size_t k = 0; k + 1 < tokens.size() && k < 24; ++k) {
    pair.assign(tokens[k]);
    pair += ' ';
    pair += tokens[k + 1];
    add_hashed_feature(vec, pair, 0.5f);
  }
  float sum = 0.0f;
  for (const float x : vec) sum += x * x;
  // Without tokens the sum is 0 and dividing would give NaN.
  if (sum > 0.0f) {
    const float norm = std::sqrt(sum);
    for (float& x : vec) x /= norm;
  }
  return vec;
}

float dot_product(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size()) return 0.0f;
  float sum = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

}  // namespace vessarin::brain
