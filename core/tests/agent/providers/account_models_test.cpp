/*
 * Runs fetch_account_models against loopback script servers and checks both sides of the exchange:
 * the request that arrives (method, path, authorization) and the list or error message that comes
 * back. Failures are covered at several stages: a key that cannot be sent, a refused connection,
 * an HTTP error status and a body that is not JSON.
 */
#include "agent/providers/account_models.hpp"

#include <gtest/gtest.h>

#include "support/script_server.hpp"

namespace vessarin::agent::providers {
namespace {

TEST(FetchAccountModels, SortedIdsOfTheDataArray) {
  testing::ScriptServer server;
  // Entries without a string id are dropped: the number 7, the bare "text" and the one with only a
  // name. The repeated grok-4 stays twice, and sorting is by byte value, so "Grok-2" comes before
  // "a-model".
  server.add(testing::json_response(200, R"({"object":"list","data":[
      {"id":"grok-4","object":"model"},{"id":"grok-imagine-1"},{"id":"Grok-2"},{"id":7},"text",
      {"name":"no id"},{"id":"grok-4"},{"id":"a-model"}]})"));
  // All three trailing slashes must go before "/models" is appended, or the target checked below
  // would not be "/models".
  auto models = fetch_account_models(" key", server.base_url() + "///");
  ASSERT_TRUE(models.ok()) << models.error().message;
  EXPECT_EQ(*models, (ModelList{"Grok-2", "a-model", "grok-4", "grok-4", "grok-imagine-1"}));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/models");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer  key");  // sent untrimmed
  // The xAI sign-in keeps only chat models.
  EXPECT_EQ(filter_chat_model_ids(*models), (ModelList{"Grok-2", "grok-4"}));
}

TEST(FetchAccountModels, Errors) {
  testing::ScriptServer server;
  server.add(testing::json_response(401, R"({"error":"no key"})"));
  // A key of spaces counts as no key: no authorization header is sent, and the 401 message asks
  // for a key instead of giving the plain status text.
  auto blank = fetch_account_models("   ", server.base_url());
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().message, "HTTP 401 — paste an API key, then Test again");
  EXPECT_EQ(server.requests().at(0).header("authorization"), "");

  auto keyed = fetch_account_models("k", server.base_url());
  ASSERT_FALSE(keyed.ok());
  EXPECT_EQ(keyed.error().message, "HTTP 401 Unauthorized");

  testing::ScriptServer other;
  // Only the base address ending in "/v1/" reaches this answer; the bare base address asks for
  // "/models" and gets the 404.
  other.add(testing::ScriptedResponse{.method = "GET", .path = "/v1/models", .status = 200, .headers = {}, .pieces = {"not json"}});
  other.add(testing::json_response(404, "{}"));
  auto missing = fetch_account_models("k", other.base_url());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "HTTP 404 Not Found");
  auto bad_json = fetch_account_models("k", other.base_url() + "/v1/");
  ASSERT_FALSE(bad_json.ok());
  EXPECT_NE(bad_json.error().message.find("invalid JSON"), std::string::npos) << bad_json.error().message;

  testing::ScriptServer empty;
  empty.add(testing::json_response(200, R"({"models":[]})"));
  // A 200 answer without a "data" array is an empty list, not an error.
  auto none = fetch_account_models("k", empty.base_url());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  std::string gone_url;
  {
    // The server ends with this scope while its address is kept, so the next fetch finds nobody
    // listening.
    testing::ScriptServer gone;
    gone_url = gone.base_url();
  }
  auto refused = fetch_account_models("k", gone_url);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("error sending request"), std::string::npos);

  // A line break cannot go into a header value, so the call fails. The message must not quote the
  // key, and since the check looks for "line", wording such as "newline" would fail it too.
  auto bad_key = fetch_account_models("line\nbreak", empty.base_url());
  ASSERT_FALSE(bad_key.ok());
  EXPECT_EQ(bad_key.error().message.find("line"), std::string::npos);
}

}  // namespace
}  // namespace vessarin::agent::providers
