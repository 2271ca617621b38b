// `vessarin-agent account add` with a desktop credential store: inside a
// private D-Bus session with an unlocked gnome-keyring, the key lands in the
// keyring under "account:<id>" (secret-tool finds it), not in a file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/keyring_session.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"

namespace vessarin::engine {
namespace account_driver_keyring_test {

// Its presence in the environment, whatever its value, marks the process that runs inside the
// private keyring session.
constexpr const char* kAccountKeyringChild = "VESSARIN_ACCOUNT_KEYRING_CHILD";
const std::string kKeyringKey = "sk-keyring-0c9d4e21";

// Runs a tool with optional stdin and returns its result. A tool that exits with an error is still
// returned for the caller to judge; only a failure to run it is reported here, followed by an
// empty result.
platform::ProcessResult run_tool(std::vector<std::string> argv, std::optional<std::string> input = std::nullopt) {
  platform::ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.stdin_payload = std::move(input);
  spec.timeout = std::chrono::seconds(60);
  auto r = platform::run_process(spec);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? std::move(r).value() : platform::ProcessResult{};
}

// Reads one entry back through secret-tool, independently of the agent's own code. A failed lookup
// gives nullopt, which then compares unequal to the expected key.
std::optional<std::string> lookup(const std::string& account) {
  auto r = run_tool({"secret-tool", "lookup", "service", "dev.Vessarin", "account", account});
  if (!r.success()) return std::nullopt;
  std::string out = r.stdout_text;
  // At most one trailing newline is dropped, so the comparison works whether or not the tool adds
  // one.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void child_body() {
  // Stores a throwaway entry first, so that an unusable keyring is told apart from an agent that
  // failed to save. The probe has its own service name and cannot be what lookup finds.
  const bool keyring_works =
      run_tool({"secret-tool", "store", "--label=probe", "service", "dev.Vessarin.probe", "account", "probe"},
               std::string("p"))
          .success();
  if (!keyring_works) {
    std::printf("%s\n", ::vessarin::testing::kKeyringUnavailable);
    PEER_UNAVAILABLE("secret-tool could not keep an entry in this keyring");
  }
  testing::TempDir xdg;
  platform::ProcessSpec spec;
  spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "account", "add", "--provider", "openai",
               "--base-url", "https://api.example.com/v1", "--model", "gpt-x", "--api-key-env", "K", "--select"};
  spec.env.set["XDG_CONFIG_HOME"] = xdg.path().string();
  spec.env.set["K"] = kKeyringKey;
  spec.timeout = std::chrono::seconds(60);
  auto r = platform::run_process(spec);
  ASSERT_TRUE(r);
  // The agent's output is shown on failure, and the check is fatal because the lines below parse
  // that output for the id.
  ASSERT_EQ(r->exit_code, std::optional<int>(0)) << r->stdout_text << r->stderr_text;
  const Json line = Json::parse(r->stdout_text.substr(0, r->stdout_text.find('\n')));
  const std::string id = line["account"]["id"];
  // The id is created during the run, so the entry's name can only be built from the printed
  // account.
  EXPECT_EQ(lookup("account:" + id), kKeyringKey);
  for (const auto& e : std::filesystem::recursive_directory_iterator(xdg.path())) {
    if (e.is_regular_file()) {
      EXPECT_EQ(testing::read_text(e.path()).find(kKeyringKey), std::string::npos) << e.path();
    }
  }
  EXPECT_EQ(testing::read_text(xdg.path() / "vessarin" / "selected-account.txt"), id + "\tgpt-x");
}

// Plays two roles. Without the variable it has the suite run again inside a private keyring
// session; with it, it does the real work. The filter selects this same test, so the early return
// is what stops the child from starting yet another session.
TEST(AccountDriverKeyring, SecretToolFindsTheKey) {
  if (std::getenv(kAccountKeyringChild) != nullptr) {
    child_body();
    return;
  }
  ::vessarin::testing::run_suite_in_private_keyring(kAccountKeyringChild, "AccountDriverKeyring.*",
                                                     std::chrono::seconds(120));
}

}  // namespace account_driver_keyring_test
}  // namespace vessarin::engine
