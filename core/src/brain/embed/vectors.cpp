/*
 * Parses the embedding files, scales and checks vectors, and serves a text's local vector from a
 * cache that the index build fills and writes back.
 */
#include "brain/embed/vectors.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "brain/base/embedding.hpp"
#include "util/json.hpp"

namespace vessarin::brain::embed {

std::optional<EmbeddingMap> parse_embedding_map(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  EmbeddingMap out;
  for (const auto& [key, value] : parsed->items()) {
    if (!value.is_array()) return std::nullopt;
    std::vector<float> vector;
    vector.reserve(value.size());
    for (const auto& element : value) {
      if (!element.is_number()) return std::nullopt;
      vector.push_back(element.get<float>());
    }
    out.insert_or_assign(key, std::move(vector));
  }
  return out;
}

void normalize_l2(std::vector<float>& vector) {
  float sum = 0.0F;
  for (float x : vector) sum += x * x;
  // Written as a negated comparison so that a NaN sum also leaves the vector alone. With [3, 4]
  // the sum is 25, the norm 5 and the result [0.6, 0.8].
  if (!(sum > 0.0F)) return;
  const float norm = std::sqrt(sum);
  for (float& x : vector) x /= norm;
}

bool acceptable_vector(const std::vector<float>& vector) {
  if (vector.empty()) return false;
  float sum = 0.0F;
  for (float x : vector) {
    if (!std::isfinite(x)) return false;
    sum += x * x;
  }
  // Finite elements can still give a sum of no use: 1e20 squared overflows a float to infinity,
  // and 1e-30 squared underflows to zero.
  return sum > 0.0F && std::isfinite(sum);
}

std::vector<float> document_embedding(LocalEmbeddingCache& cache, std::string_view text) {
  std::string key = recall::embedding_cache_key(text);
  if (auto it = cache.vectors.find(key); it != cache.vectors.end()) return it->second;
  std::vector<float> vector = hashed_text_embedding(text);
  cache.vectors.emplace(std::move(key), vector);
  cache.changed = true;
  return vector;
}

}  // namespace vessarin::brain::embed
