// The embedding provider the operator chose ("embedding-provider.json" in the
// per-user configuration folder) and its signature: the text that ties a set
// of vectors to one account, model and endpoint. Vectors made under one
// signature are never compared with a query embedded under another.
//
// What the area holds (core/ARCHITECTURE.md points here):
// Embeddings: the operator's `embedding-provider.json`, the provider signature, query vectors from the provider's
// `/embeddings` over `platform::HttpClient` with the query cache and the backoff after failures (30 s doubling to
// 10 min on the Clock, one notice per run of failures), the embedding files' parser, the local document vectors.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/accounts.hpp"

namespace vessarin::brain::embed {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kEmbeddingProviderFileName = "embedding-provider.json";

// {"account_id": ..., "model": ...}; other members are ignored.
struct EmbeddingProvider {
  std::string account_id;
  std::string model;
  bool operator==(const EmbeddingProvider&) const = default;
};

// The provider of the file's text; none when it is not a JSON object with both
// members as texts.
std::optional<EmbeddingProvider> parse_embedding_provider(std::string_view text);

// "<config>/embedding-provider.json"; none without a configuration folder.
std::optional<stdfs::path> embedding_provider_path(const std::optional<stdfs::path>& config_dir);

// The configured provider; none when the folder is unknown or the file is
// missing, unreadable or does not parse.
std::optional<EmbeddingProvider> load_embedding_provider(const std::optional<stdfs::path>& config_dir);

// The base URL the provider is reached at: the account's own, else its provider
// kind's default; none when the account is unknown or has neither.
std::optional<std::string> embedding_base_url(const credentials::Account* account);

// The account of that id, or null.
const credentials::Account* find_embedding_account(const std::vector<credentials::Account>& accounts,
                                                   std::string_view account_id);

// [2,"<account id>","<model>","<base URL>"|null] written compactly.
std::string embedding_provider_signature(const EmbeddingProvider& provider,
                                         const std::vector<credentials::Account>& accounts);
std::string embedding_signature_for(const EmbeddingProvider& provider, const std::optional<std::string>& base_url);

}  // namespace vessarin::brain::embed
