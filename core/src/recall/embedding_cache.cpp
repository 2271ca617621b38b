/*
 * Names the two embedding cache files, makes their keys, writes the map and looks up learned
 * vectors for a list of entries. The lookup builds its keys with learned_embedding_key, so a map
 * must be filled with that same function and the same route signature for its vectors to be found.
 * The functions keep no state between calls.
 */
#include "recall/embedding_cache.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

#include "brain/base/embedding.hpp"
#include "platform/paths.hpp"
#include "util/fnv.hpp"
#include "util/json.hpp"
#include "util/json_float.hpp"

namespace vessarin::recall {

namespace {

// Finite elements whose squares sum to a positive finite number.
bool usable_learned_vector(const std::vector<float>& v) {
  // In single precision, as the vectors are used: squares that overflow a
  // float make the vector useless too.
  float sum = 0.0f;
  for (float x : v) {
    if (!std::isfinite(x)) return false;
    sum += x * x;
  }
  // A sum of 0 refuses the empty vector, the all-zero one and one whose squares underflow. An
  // element of 2e19 is finite, but its square, 4e38, is beyond a float.
  return sum > 0.0f && std::isfinite(sum);
}

}  // namespace

stdfs::path embeddings_cache_path(const stdfs::path& workspace) {
  return platform::WorkspacePaths{workspace}.brain_index() / "embeddings.json";
}

stdfs::path learned_embeddings_path(const stdfs::path& workspace) {
  return platform::WorkspacePaths{workspace}.brain_index() / "embeddings-learned.json";
}

std::string embedding_cache_key(std::string_view text) {
  // Sixteen digits and the closing NUL. Zero padding keeps the key length fixed: hash 0x1a gives
  // "000000000000001a".
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(fnv1a64(text)));
  return std::string(buf, 16);
}

std::string learned_embedding_key(std::string_view route_signature, std::string_view entry_text) {
  std::string keyed;
  keyed.reserve(route_signature.size() + 1 + entry_text.size());
  keyed.append(route_signature);
  // Without the separator, "ab" with "c" and "a" with "bc" would hash the same bytes.
  keyed.push_back('\0');
  keyed.append(entry_text);
  return embedding_cache_key(keyed);
}

std::string write_embedding_map(const EmbeddingMap& map) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, vec] : map) {
    if (!first) out.push_back(',');
    first = false;
    out += json::dump_compact(Json(key));
    out += ":[";
    for (std::size_t i = 0; i < vec.size(); ++i) {
      if (i > 0) out.push_back(',');
      out += json::format_f32(vec[i]);
    }
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

std::optional<std::vector<std::vector<float>>> lookup_cached_embeddings(const EmbeddingMap& learned,
                                                                        std::string_view route_signature,
                                                                        std::span<const std::string> entry_texts) {
  std::vector<std::vector<float>> out;
  out.reserve(entry_texts.size());
  for (const std::string& text : entry_texts) {
    auto it = learned.find(learned_embedding_key(route_signature, text));
    if (it == learned.end() || !usable_learned_vector(it->second)) return std::nullopt;
    // The first vector sets the length for the rest. An empty entry list returns an empty list,
    // not nullopt.
    if (!out.empty() && it->second.size() != out.front().size()) return std::nullopt;
    out.push_back(it->second);
  }
  return out;
}

}  // namespace vessarin::recall
