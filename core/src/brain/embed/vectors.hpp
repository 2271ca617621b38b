// Vectors of recall: the two embedding files' parsed form, unit length, and the
// local document vector cached by text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recall/embedding_cache.hpp"

namespace vessarin::brain::embed {

// Cache key (16 lower-case hex digits) -> vector, as the embedding files hold
// them.
using EmbeddingMap = recall::EmbeddingMap;

// Parses an embedding file's text: one JSON object whose every member is an
// array of numbers. Anything else (a member holding a null, a word, an
// object; duplicate keys; not an object) fails the whole text: none.
std::optional<EmbeddingMap> parse_embedding_map(std::string_view text);

// Divides every element by the Euclidean norm when its square is above 0;
// leaves the vector as it is otherwise.
void normalize_l2(std::vector<float>& vector);

// True for a vector recall may use: not empty, every element finite and the
// sum of squares positive and finite.
bool acceptable_vector(const std::vector<float>& vector);

// The local vectors of "embeddings.json" while an index is built: what was
// read, plus what this build embedded. `changed` tells the build to write the
// file back.
struct LocalEmbeddingCache {
  EmbeddingMap vectors;
  bool changed = false;
};

// The cached vector of the text when there is one (used as stored), else its
// hashed text embedding, which is added to the cache.
std::vector<float> document_embedding(LocalEmbeddingCache& cache, std::string_view text);

}  // namespace vessarin::brain::embed
