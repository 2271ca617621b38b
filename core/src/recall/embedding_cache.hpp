// The embedding cache files of the recall index folder
// (".vessarin/brain/.index", rebuildable and never committed):
// "embeddings.json" holds local text embeddings keyed by the entry text,
// "embeddings-learned.json" the provider's embeddings keyed by the embedding
// route's signature and the entry text. Both are one JSON object from cache
// key to an array of 32-bit floats, written compactly.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::recall {

namespace stdfs = std::filesystem;

// Cache key to vector. Ordered, so a written file depends only on its content.
using EmbeddingMap = std::map<std::string, std::vector<float>, std::less<>>;

// ".vessarin/brain/.index/embeddings.json" and ".../embeddings-learned.json".
stdfs::path embeddings_cache_path(const stdfs::path& workspace);
stdfs::path learned_embeddings_path(const stdfs::path& workspace);

// 64-bit FNV-1a of the UTF-8 bytes as 16 lower-case hex digits: the key of a
// text in "embeddings.json".
std::string embedding_cache_key(std::string_view text);
// The key in "embeddings-learned.json": over the route signature, one NUL
// character and the entry text.
std::string learned_embedding_key(std::string_view route_signature, std::string_view entry_text);

// The compact JSON object of the map; an element that is not finite is
// written as null.
std::string write_embedding_map(const EmbeddingMap& map);

// The learned vectors of the index entries, given by their texts (a
// memory's text or a passage's text), in entry order; nullopt unless every
// entry has one. A vector counts only when every element is finite and the
// sum of squares is positive and finite, and all of them have one length:
// vectors of different lengths come from different models and cannot be
// compared with one query vector.
std::optional<std::vector<std::vector<float>>> lookup_cached_embeddings(const EmbeddingMap& learned,
                                                                        std::string_view route_signature,
                                                                        std::span<const std::string> entry_texts);

}  // namespace vessarin::recall
