// The model list of an account: GET <base URL>/models with the account's key,
// reduced to the ids of the "data" array. The account manager uses it as its
// connection test and to offer models; the xAI sign-in passes the result
// through the chat-model filter (model_rules.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "agent/providers/model_rules.hpp"
#include "util/cancel.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::agent::providers {

struct FetchModelsOptions {
  std::int64_t timeout_ms = 30'000;  // for connecting, for the headers, and for silence in the body
  std::size_t max_body_bytes = 16u << 20;
  const Clock* clock = nullptr;
  const CancelFlag* cancel = nullptr;
};

// The sorted ids (duplicates kept), or an error text for the operator: the
// transport failure, "HTTP 401 — paste an API key, then Test again" for a 401
// without a key, "HTTP <code> <reason>" for other statuses, or the JSON
// reader's error.
Result<ModelList> fetch_account_models(std::string_view api_key, std::string_view base_url,
                                       const FetchModelsOptions& options = {});

// The ids of a models response body: the string "id" of every object in the
// top-level "data" array, sorted by byte value; empty without such an array.
ModelList model_ids_from_listing(const Json& body);

}  // namespace vessarin::agent::providers
