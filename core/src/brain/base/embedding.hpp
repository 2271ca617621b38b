// Comparing texts without a model: keyword tokens, a 384-dimension hashed
// text embedding and the dot product between two embeddings.
//
// All three are pure and deterministic: the same text gives the same tokens
// and the same vector on every machine and in every run (no seed, no learned
// weights), so scores computed at different times can be compared and tests
// can pin exact values. Memory recall, the memory maintenance passes, the
// project briefing and CodeSearch all call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::brain {

inline constexpr std::size_t kEmbeddingDims = 384;

// The words that never become tokens.
inline constexpr std::string_view kEmbeddingStopWords[] = {"and",  "for",     "from",   "how",  "into",
                                                           "need", "project", "recent", "that", "the",
                                                           "this", "what",    "with"};

// The distinct keywords of a text in order of first occurrence: the text
// lower-cased (full Unicode lower-casing), split at every character that is
// not an ASCII letter or digit, pieces shorter than 2 characters and stop
// words dropped.
std::vector<std::string> keyword_tokens(std::string_view text);

// Adds one weighted feature: slot = hash % 384, subtracted when bit 40 of the
// hash is set, added otherwise. `vec` must hold 384 floats.
void add_hashed_feature(std::span<float> vec, std::string_view feature, float weight);

// The text's embedding: 384 floats of Euclidean length 1, or all zeros for a
// text without tokens. Each token adds itself (1.0) and its trigrams (0.45
// each; a 2-character token adds itself once more at 0.45); the first 24
// neighbouring token pairs add "a b" (0.5).
std::vector<float> hashed_text_embedding(std::string_view text);

// Sum of the products, accumulated in single precision from the first
// component on; 0 when the lengths differ. The cosine of two embeddings.
float dot_product(std::span<const float> a, std::span<const float> b);

}  // namespace vessarin::brain
