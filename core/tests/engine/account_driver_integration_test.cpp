// The scripted road to a model account: `vessarin-agent account add` as a
// real child process with a fresh configuration folder and no session bus
// (so the key goes to the enciphered secrets file).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "util/json.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin::engine {
namespace account_driver_test {

namespace stdfs = std::filesystem;

// The text must be distinctive, since the tests search all output and files for it and an
// accidental match would fail them.
const std::string kKey = "sk-driver-4e8b2f60aa";

// What one child run left behind. The exit value of -1 stands for a run that failed to start or
// gave no exit code, and it matches none of the codes expected below.
struct Ran {
  int exit = -1;
  Json line;
  std::string stdout_text;
  std::string stderr_text;
};

// Runs the account command with the given words and collects its result. The key travels in the
// environment variable K, so callers pass only that name after --api-key-env and the key never
// appears among the arguments.
Ran run_account(const std::vector<std::string>& words, const stdfs::path& xdg) {
  platform::ProcessSpec spec;
  spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "account"};
  spec.argv.insert(spec.argv.end(), words.begin(), words.end());
  // Both variables point into the test's own folder, so configuration found through either one
  // stays away from the user's real files.
  spec.env.set["XDG_CONFIG_HOME"] = xdg.string();
  spec.env.set["HOME"] = xdg.string();
  spec.env.set["K"] = kKey;
  spec.env.remove.push_back("DBUS_SESSION_BUS_ADDRESS");
  spec.timeout = std::chrono::seconds(60);
  auto result = platform::run_process(spec);
  Ran ran;
  if (!result) {
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and the default Ran goes back to the caller.
    ADD_FAILURE() << result.error().message;
    return ran;
  }
  ran.exit = result->exit_code.value_or(-1);
  ran.stdout_text = result->stdout_text;
  ran.stderr_text = result->stderr_text;
  // Only the first line is read as JSON; without a newline, find gives npos and the whole output
  // is taken. Text that is not JSON gives a discarded value instead of an exception, which lets
  // the refusal cases use this helper too.
  ran.line = Json::parse(ran.stdout_text.substr(0, ran.stdout_text.find('\n')), nullptr, false);
  return ran;
}

// Follows one configuration folder through three calls: add and select, update by id, and add a
// second account. The later calls depend on the id and files left by the first.
TEST(AccountDriver, AddWithKeyAndSelectWritesTheDocumentedFiles) {
  testing::TempDir xdg;
  const stdfs::path config = xdg.path() / "vessarin";
  auto ran = run_account({"add", "--provider", "custom", "--base-url", "http://127.0.0.1:9/v1", "--model", "m-a",
                          "--model", "m-b", "--label", "Lab server", "--api-key-env", "K", "--select"},
                         xdg.path());
  ASSERT_EQ(ran.exit, 0) << ran.stdout_text << ran.stderr_text;
  EXPECT_EQ(ran.line["ok"], true);
  const std::string id = ran.line["account"]["id"];

  const Json doc = Json::parse(testing::read_text(config / "accounts.json"));
  ASSERT_EQ(doc["accounts"].size(), 1u);
  const Json& rec = doc["accounts"][0];
  EXPECT_EQ(rec["id"], id);
  EXPECT_EQ(rec["provider"], "custom");
  EXPECT_EQ(rec["mode"], "ApiKey");
  EXPECT_EQ(rec["label"], "Lab server");
  EXPECT_EQ(rec["base_url"], "http://127.0.0.1:9/v1");
  EXPECT_EQ(rec["models"], Json::parse(R"(["m-a","m-b"])"));
  // No default was named, so the first --model becomes it, and the selection file below holds the
  // id, a tab and that same model.
  EXPECT_EQ(rec["default_model"], "m-a");
  EXPECT_EQ(rec["enabled"], true);
  EXPECT_EQ(testing::read_text(config / "selected-account.txt"), id + "\tm-a");
  EXPECT_TRUE(stdfs::exists(config / "account-secrets.enc"));
  EXPECT_EQ(ran.stdout_text.find(kKey), std::string::npos);
  EXPECT_EQ(ran.stderr_text.find(kKey), std::string::npos);
  // The search covers the entire temporary folder, not just the files named above, so a key
  // written in plain text to an unexpected file is caught as well.
  for (const auto& entry : stdfs::recursive_directory_iterator(xdg.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(testing::read_text(entry.path()).find(kKey), std::string::npos) << entry.path();
    }
  }

  // The same id again updates the record in place; a keyless local kind
  // joins beside it.
  auto again = run_account({"add", "--provider", "custom", "--base-url", "http://127.0.0.1:9/v1", "--model", "m-c",
                            "--id", id},
                           xdg.path());
  ASSERT_EQ(again.exit, 0) << again.stdout_text;
  auto local = run_account({"add", "--provider", "ollama", "--base-url", "http://localhost:11434/v1", "--model",
                            "llama3"},
                           xdg.path());
  ASSERT_EQ(local.exit, 0) << local.stdout_text;
  EXPECT_EQ(local.line["account"]["mode"], "Local");
  const Json after = Json::parse(testing::read_text(config / "accounts.json"));
  ASSERT_EQ(after["accounts"].size(), 2u);
  // The new model list replaces the old one instead of extending it, while the label, which the
  // second call did not give, is kept.
  EXPECT_EQ(after["accounts"][0]["models"], Json::parse(R"(["m-c"])"));
  EXPECT_EQ(after["accounts"][0]["label"], "Lab server");
}

// An unusable value, such as an ftp address, an address without a scheme or an unset key variable,
// exits with 1. A missing --model or an unknown subcommand exits with 2.
TEST(AccountDriver, BadInputIsRefused) {
  testing::TempDir xdg;
  const struct {
    std::vector<std::string> words;
    int exit;
  } cases[] = {
      {{"add", "--provider", "custom", "--base-url", "ftp://x", "--model", "m"}, 1},
      {{"add", "--provider", "custom", "--base-url", "127.0.0.1:9/v1", "--model", "m"}, 1},
      {{"add", "--provider", "custom", "--base-url", "http://x/v1", "--model", "m", "--api-key-env", "NOPE_UNSET"}, 1},
      {{"add", "--provider", "custom", "--base-url", "http://x/v1"}, 2},
      {{"list"}, 2},
  };
  for (const auto& c : cases) {
    auto ran = run_account(c.words, xdg.path());
    EXPECT_EQ(ran.exit, c.exit) << c.words[0] << " " << ran.stdout_text << ran.stderr_text;
  }
  // All cases share one folder, so this single check shows that none of them created the accounts
  // file.
  EXPECT_FALSE(stdfs::exists(xdg.path() / "vessarin" / "accounts.json"));
}

}  // namespace account_driver_test
}  // namespace vessarin::engine
