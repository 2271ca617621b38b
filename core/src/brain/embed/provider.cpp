/*
 * Loads the chosen account and model from the configuration folder and derives the signature text
 * from them and the account's endpoint. Loading runs from path to text to parsed members, and a
 * failure at any step gives the same empty result. The signature resolves the account id to an
 * account, then to a base URL. No state is kept, so an edited file or account list takes effect at
 * the next call.
 */
#include "brain/embed/provider.hpp"

#include <nlohmann/json.hpp>

#include "brain/base/write_lock.hpp"
#include "credentials/provider_kinds.hpp"
#include "util/json.hpp"

namespace vessarin::brain::embed {

std::optional<EmbeddingProvider> parse_embedding_provider(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& o = *parsed;
  auto account = o.find("account_id");
  auto model = o.find("model");
  // The end checks come first, so neither iterator is read when its member is absent.
  if (account == o.end() || model == o.end() || !account->is_string() || !model->is_string()) return std::nullopt;
  return EmbeddingProvider{account->get<std::string>(), model->get<std::string>()};
}

std::optional<stdfs::path> embedding_provider_path(const std::optional<stdfs::path>& config_dir) {
  if (!config_dir) return std::nullopt;
  return *config_dir / std::string(kEmbeddingProviderFileName);
}

std::optional<EmbeddingProvider> load_embedding_provider(const std::optional<stdfs::path>& config_dir) {
  auto path = embedding_provider_path(config_dir);
  if (!path) return std::nullopt;
  std::error_code ec;
  // With the error code this form reports failure as false instead of throwing, so a path that
  // cannot be examined reads as missing.
  if (!stdfs::exists(*path, ec)) return std::nullopt;
  auto text = read_to_string_with_retry(*path);
  if (!text) return std::nullopt;
  return parse_embedding_provider(*text);
}

const credentials::Account* find_embedding_account(const std::vector<credentials::Account>& accounts,
                                                   std::string_view account_id) {
  for (const auto& account : accounts) {
    // The pointer leads into the caller's vector and holds only while that vector lives unchanged.
    if (account.id == account_id) return &account;
  }
  return nullptr;
}

std::optional<std::string> embedding_base_url(const credentials::Account* account) {
  if (account == nullptr) return std::nullopt;
  // A base URL that is set wins even when it is empty.
  if (account->base_url) return *account->base_url;
  if (const auto* kind = credentials::provider_kind_info(account->provider); kind != nullptr && kind->default_base_url) {
    return std::string(*kind->default_base_url);
  }
  return std::nullopt;
}

std::string embedding_signature_for(const EmbeddingProvider& provider, const std::optional<std::string>& base_url) {
  // JSON quoting keeps the parts apart: "a,b" with "c" differs from "a" with "b,c". Signatures are
  // compared as text, so the order of the elements matters.
  Json signature = Json::array();
  signature.push_back(2);
  signature.push_back(provider.account_id);
  signature.push_back(provider.model);
  if (base_url) {
    signature.push_back(*base_url);
  } else {
    signature.push_back(nullptr);
  }
  return json::dump_compact(signature);
}

std::string embedding_provider_signature(const EmbeddingProvider& provider,
                                         const std::vector<credentials::Account>& accounts) {
  return embedding_signature_for(provider, embedding_base_url(find_embedding_account(accounts, provider.account_id)));
}

}  // namespace vessarin::brain::embed
