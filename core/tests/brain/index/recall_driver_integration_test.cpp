// `vessarin-agent recall` as a real process: the workspace's index is built
// with the operator's embedding provider (learned vectors on disk, the query
// embedded by the loopback script server), and a failing provider is told to
// the operator while recall goes on without the vector part.
#include <gtest/gtest.h>


#include <nlohmann/json.hpp>

#include "brain/base/embedding.hpp"
#include "brain/embed/provider.hpp"
#include "brain/index/recall_test_support.hpp"
#include "brain/index/sources.hpp"
#include "credentials/accounts.hpp"
#include "memory/store.hpp"
#include "platform/process.hpp"
#include "recall/embedding_cache.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/fs.hpp"

namespace vessarin::brain::index {
namespace {

// Both temporary directories and the script server are built before the constructor body runs, so
// the account written there can already carry the server's address. Each test adds one scripted
// reply and then calls run().
struct DriverWorkspace {
  testing::TempDir home{"recall-driver-home"};
  testing::TempDir workspace{"recall-driver-ws", testing::TempDir::memory_base()};
  testing::ScriptServer server;

  DriverWorkspace() {
    const stdfs::path config = home.path() / "cfg" / "vessarin";
    stdfs::create_directories(config);
    credentials::Account account;
    account.id = "acct";
    account.provider = "custom";
    account.mode = credentials::AccountMode::Local;
    account.label = "Embeddings";
    account.base_url = server.base_url() + "/v1/";
    EXPECT_TRUE(credentials::save_accounts_to(config, {account}));
    EXPECT_TRUE(fs::write_file_atomic(config / "embedding-provider.json", R"({"account_id":"acct","model":"emb"})"));
    // The signature is computed from the same account and model pair that the config files hold.
    // It is part of each cache key below, so changing the account here without changing the saved
    // one would leave the vectors under keys the process does not look up.
    const std::string sig = embed::embedding_provider_signature({"acct", "emb"}, {account});
    const std::string keys = "Rotate the signing keys before each release";
    const std::string cooking = "Cooking notes for the team lunch";
    EXPECT_TRUE(memory::save_memory_store(workspace.path(), {recall_test::record_of("mem_keys", keys, "2026-12-01T00:00:00.000Z"),
                                                             recall_test::record_of("mem_food", cooking, "2026-12-01T00:00:00.000Z")}));
    // The two vectors are orthogonal. A query embedded as [1,0] has cosine 1 with the signing-keys
    // memory and 0 with the cooking memory, so the expected score is exact.
    EXPECT_TRUE(fs::write_file_atomic(recall::learned_embeddings_path(workspace.path()),
                                      "{\"" + recall::learned_embedding_key(sig, keys) + "\":[1,0],\"" +
                                          recall::learned_embedding_key(sig, cooking) + "\":[0,1]}"));
  }

  // Runs the binary to its end, for at most 60 seconds. If the process cannot be run, a non-fatal
  // failure is recorded and a default result goes back, so the caller still has something to
  // check.
  platform::ProcessResult run(const std::string& query) {
    platform::ProcessSpec spec;
    spec.argv = {(vessarin::testing::bin_dir() / "vessarin-agent").string(), "recall", "--workspace",
                 workspace.path().string(), query};
    // The child finds the account through XDG_CONFIG_HOME: the constructor wrote into
    // cfg/vessarin, and this points at cfg. HOME and the data directory also stay inside the
    // temporary directory.
    spec.env.set["HOME"] = home.path().string();
    spec.env.set["XDG_CONFIG_HOME"] = (home.path() / "cfg").string();
    spec.env.set["XDG_DATA_HOME"] = (home.path() / "data").string();
    // Inherited values of these would otherwise reach the child from the shell that runs the tests
    // and make the outcome depend on the machine.
    spec.env.remove = {"DBUS_SESSION_BUS_ADDRESS", "VESSARIN_GLOBAL_BRAIN", "VESSARIN_FORCE_DETERMINISTIC_RECALL"};
    spec.timeout = std::chrono::seconds(60);
    auto result = platform::run_process(spec);
    EXPECT_TRUE(result);
    return result ? *result : platform::ProcessResult{};
  }
};

// Splits on newlines without demanding a final one: "a\n" and "a" both give one element. A line
// that is not JSON becomes a discarded value instead of throwing, so it still counts in the size
// checks.
std::vector<nlohmann::json> lines_of(const std::string& text) {
  std::vector<nlohmann::json> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // On the last unterminated line end is npos; the length is then huge and substr cuts it to
    // what is left.
    out.push_back(nlohmann::json::parse(text.substr(start, end - start), nullptr, false));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

TEST(RecallDriver, ProviderVectorsRankTheMatch) {
  DriverWorkspace w;
  w.server.add(testing::json_response(200, R"({"data":[{"embedding":[1,0]}]})"));
  auto result = w.run("signing keys");
  ASSERT_TRUE(result.success()) << result.stderr_text;
  auto lines = lines_of(result.stdout_text);
  ASSERT_EQ(lines.size(), 2U) << result.stdout_text;
  EXPECT_EQ(lines[0]["id"], "mem_keys");
  const auto reasons = lines[0]["reasons"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(reasons.begin(), reasons.end(), "semantic match (1.00)"), reasons.end()) << lines[0].dump();
  EXPECT_EQ(lines[1], (nlohmann::json{{"type", "RecallDone"}, {"hits", 1}}));
  auto requests = w.server.requests();
  // A single request whose input is the query alone shows that the memories' vectors came from the
  // file on disk.
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].path(), "/v1/embeddings");
  EXPECT_EQ(requests[0].body, R"({"model":"emb","input":["signing keys"]})");
}

TEST(RecallDriver, AFailingProviderIsToldAndRecallGoesOn) {
  DriverWorkspace w;
  w.server.add(testing::json_response(503, R"({"error":"overloaded"})"));
  auto result = w.run("signing keys");
  ASSERT_TRUE(result.success()) << result.stderr_text;
  auto lines = lines_of(result.stdout_text);
  ASSERT_EQ(lines.size(), 2U) << result.stdout_text;
  EXPECT_EQ(lines[0]["id"], "mem_keys");
  // With no vector part, the hit has to come from the words the query shares with the memory,
  // "signing" and "keys".
  EXPECT_EQ(lines[0]["parts"]["vector"], 0.0);
  EXPECT_NE(result.stderr_text.find("Remote embeddings failed (HTTP 503); recall uses local vectors until "),
            std::string::npos)
      << result.stderr_text;
}

}  // namespace
}  // namespace vessarin::brain::index
