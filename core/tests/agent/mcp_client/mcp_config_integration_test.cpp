// .vessarin/mcp.json on disk: loading and saving with their path-prefixed
// failures (each leaving the file as it was), the one locked load-change-save
// under two processes at once, and the operator's acceptance of a list that
// came with a repository cloned by real git, through the library and the
// headless driver's `mcp` commands.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "agent/mcp_client/mcp_config.hpp"
#include "brain/base/write_lock.hpp"
#include "platform/process.hpp"
#include "support/driver_command.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged_user.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::agent::mcp_client {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;

// One command server that needs a secret, then one http server; tests below rely on that order
// when they index servers[0] and servers[1]. The text is compact, unlike the indented form a save
// writes, so a save of the same list changes the bytes.
const std::string kTwoServers =
    R"({"servers":[{"name":"docs","command":"node","args":["srv.js"],"env":{"TOKEN":"${secret:TOKEN}"}},)"
    R"({"name":"web","transport":"http","url":"https://web.example/mcp"}]})";

// Writes the text raw, without McpConfig::save, so tests can place malformed content and no
// acceptance is recorded.
void write_config(const stdfs::path& ws, const std::string& text) {
  stdfs::create_directories(ws / ".vessarin");
  testing::write_text(mcp_config_path(ws), text);
}

// A missing file and an object without a "servers" key both load as an empty list rather than an
// error. The saved form is compared byte for byte: two-space indent and no newline at the end.
TEST(McpConfigFile, MissingFileIsAnEmptyListAndSavingItWritesTheEmptyForm) {
  TempDir ws("vessarin-mcp-file");
  auto loaded = McpConfig::load(ws.path());
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_TRUE(loaded->servers.empty());
  ASSERT_TRUE(McpConfig::save(ws.path(), {}));
  EXPECT_EQ(testing::read_text(mcp_config_path(ws.path())), "{\n  \"servers\": []\n}");
  write_config(ws.path(), "{}");
  EXPECT_TRUE(McpConfig::load(ws.path())->servers.empty());
  EXPECT_TRUE(mcp_servers_or_empty(ws.path()).empty());
  write_config(ws.path(), kTwoServers);
  EXPECT_EQ(mcp_servers_or_empty(ws.path()).size(), 2u);
}

TEST(McpConfigFile, BadFilesFailWithTheirPathAndStayAsTheyWere) {
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF" + kTwoServers, "expected value at line 1 column 1"},
      {"not UTF-8", "{\"servers\":[{\"name\":\"\xC3\x28\"}]}", "the file is not valid UTF-8 text"},
      {"repeated key", R"({"servers":[{"name":"a","tools":[],"tools":[]}]})", "duplicate field `tools` at line 1 column 36"},
      {"trailing text", kTwoServers + "\n// more", "trailing characters at line 2 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir ws("vessarin-mcp-file");
    write_config(ws.path(), c.text);
    auto loaded = McpConfig::load(ws.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, mcp_config_path(ws.path()).string() + ": " + c.message);
    // This variant hides the load error, so a broken file looks the same as an empty list to its
    // callers.
    EXPECT_TRUE(mcp_servers_or_empty(ws.path()).empty());
    // The one load-change-save never writes after a failed load.
    const Status updated = update_mcp_config(ws.path(), workspace::AcceptedFiles::in_folder(ws.path() / "home"),
                                             system_clock(), [](std::vector<McpServerConfig>&) { return true; });
    // The update passes on the load's error unchanged, path prefix included. The callback returns
    // true, so the unchanged bytes checked next come from the failed load and not from a callback
    // that declined to save.
    EXPECT_EQ(updated.error().message, loaded.error().message);
    EXPECT_EQ(testing::read_text(mcp_config_path(ws.path())), c.text);
  }
}

// Two obstacles: a directory named mcp.json, and a plain file named .vessarin. The error path
// names whichever one is in the way.
TEST(McpConfigFile, AFolderInTheFilesPlaceOrOfTheFolderFailsAndChangesNothing) {
  TempDir ws("vessarin-mcp-file");
  stdfs::create_directories(mcp_config_path(ws.path()));
  auto loaded = McpConfig::load(ws.path());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, mcp_config_path(ws.path()).string() + ": Is a directory");
  const Status saved = McpConfig::save(ws.path(), {McpServerConfig{.name = "a"}});
  ASSERT_FALSE(saved);
  // Just the path prefix is compared here, so the reason a save gives for this obstacle may vary.
  EXPECT_TRUE(saved.error().message.starts_with(mcp_config_path(ws.path()).string() + ": ")) << saved.error().message;
  EXPECT_TRUE(stdfs::is_directory(mcp_config_path(ws.path())));

  // A file where the folder should be: the folder cannot be made.
  TempDir other("vessarin-mcp-file");
  testing::write_text(other.path() / ".vessarin", "not a folder");
  const Status blocked = McpConfig::save(other.path(), {McpServerConfig{.name = "a"}});
  ASSERT_FALSE(blocked);
  // The prefix is the folder's path, not that of mcp.json, because making the folder is the step
  // that failed.
  EXPECT_TRUE(blocked.error().message.starts_with((other.path() / ".vessarin").string() + ": "))
      << blocked.error().message;
  EXPECT_EQ(testing::read_text(other.path() / ".vessarin"), "not a folder");
}

TEST(McpConfigFile, AReadOnlyFolderFailsTheSaveAndKeepsTheFile) {
  // Root ignores permission bits, so under root the save below would succeed and the test would
  // prove nothing.
  RUN_AS_UNPRIVILEGED_USER();
  TempDir ws("vessarin-mcp-file");
  write_config(ws.path(), kTwoServers);
  const stdfs::path dot = ws.path() / ".vessarin";
  ::chmod(dot.c_str(), 0555);
  // The result is held until the folder is writable again. An ASSERT between the two chmod calls
  // would return early and leave a folder whose contents cannot be removed. Mode 0555 is set on
  // the folder alone; the file keeps its own permissions, yet the save must still fail.
  const Status saved = McpConfig::save(ws.path(), {});
  ::chmod(dot.c_str(), 0755);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, mcp_config_path(ws.path()).string() + ": Permission denied");
  EXPECT_EQ(testing::read_text(mcp_config_path(ws.path())), kTwoServers);
}

// Each addition loads the list, appends and saves. If the lock did not span that whole cycle, both
// processes could load the same list and the later save would drop the other's entry.
TEST(McpConfigFile, TwoProcessesAddingAHundredServersEachLoseNothing) {
  TempDir ws("vessarin-mcp-file");
  const workspace::AcceptedFiles store = workspace::AcceptedFiles::in_folder(ws.path() / "home");
  constexpr int kPerProcess = 100;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child reports through its exit status, because a gtest failure recorded here would stay
    // in its own copy of memory. It has to leave by _exit: returning would run the TempDir
    // destructor on the folder still in use and carry on with the parent's part of the test.
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kPerProcess; ++i) {
        const std::string name = "p" + std::to_string(p) + "-" + std::to_string(i);
        // A busy machine can hold the lock past its retries; the text says
        // to try again.
        Status st;
        for (int tries = 0; tries < 50; ++tries) {
          // Each try starts from a newly loaded list, so a retry after a lock timeout does not
          // append the name twice.
          st = update_mcp_config(ws.path(), store, system_clock(), [&](std::vector<McpServerConfig>& servers) {
            servers.push_back(McpServerConfig{.name = name, .command = "srv"});
            return true;
          });
          // Success ends the retries, and so does any error other than the lock timeout, which
          // would otherwise be repeated up to 50 times.
          if (st || st.error().message.find(brain::kWriteLockTimeout) == std::string::npos) break;
        }
        if (!st) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  // Both children must have ended before the file is read, or the counts below could be taken
  // halfway through.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = testing::read_text(mcp_config_path(ws.path()));
  EXPECT_TRUE(json::parse(text)) << text.substr(0, 200);
  auto loaded = McpConfig::load(ws.path());
  ASSERT_TRUE(loaded) << loaded.error().message;
  std::set<std::string> names;
  for (const McpServerConfig& s : loaded->servers) names.insert(s.name);
  // With 100 names per process the list must hold 200 entries and 200 distinct names, p0-0 to
  // p1-99. The length alone would miss a lost entry hidden by a doubled one.
  EXPECT_EQ(loaded->servers.size(), 2u * kPerProcess);
  EXPECT_EQ(names.size(), 2u * kPerProcess);
  // The program made the file, so it is accepted.
  EXPECT_TRUE(mcp_config_accepted(ws.path(), store));
}

// -- Acceptance of a cloned list ---------------------------------------------

void git(const std::vector<std::string>& args) {
  platform::ProcessSpec spec;
  // The identity lets commit work on a machine without git settings. These options belong to git
  // itself, so they must come before the subcommand that args begins with.
  spec.argv = {"git", "-c", "user.name=Test", "-c", "user.email=test@example.invalid", "-c", "init.defaultBranch=main"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.timeout = std::chrono::seconds(60);
  auto r = platform::run_process(spec);
  // An ASSERT in a helper returns from the helper only. The calling test is marked failed but goes
  // on to its next line.
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(r->success()) << r->stdout_text << r->stderr_text;
}

// No session bus: the driver's secrets go to its own per-user folder, never
// to a keyring of the machine running the tests.
platform::EnvChanges driver_env(std::map<std::string, std::string> set = {}) {
  platform::EnvChanges env;
  env.set = std::move(set);
  env.remove = {"DBUS_SESSION_BUS_ADDRESS"};
  return env;
}

// Runs one driver command and parses the first line of its output. It requires that there is an
// exit code, not that the code is zero, so callers check the returned fields. On unparsable output
// it returns a null Json, and the callers' comparisons then fail instead of crashing on an empty
// result.
Json driver_line(const stdfs::path& config, const std::vector<std::string>& args) {
  const testing::DriverCommandOutput out = testing::run_driver_command(config, args, driver_env());
  EXPECT_TRUE(out.code) << out.err;
  // Without a newline, find gives npos and substr takes the whole output.
  const std::string first = out.out.substr(0, out.out.find('\n'));
  auto line = json::parse(first);
  EXPECT_TRUE(line) << out.out << out.err;
  return line ? *line : Json();
}

// Follows one cloned list through its states: refused, asked about, accepted, changed by the
// program, then changed from outside. Library calls and driver commands take turns, so each has to
// see what the other recorded.
TEST(McpAcceptance, AClonedListCountsOnlyOnceAcceptedAndOnlyForItsBytes) {
  REQUIRE_PEER("git");
  TempDir dir("vessarin-mcp-accept");
  const stdfs::path origin = dir.path() / "origin";
  const stdfs::path clone = dir.path() / "clone";
  const stdfs::path config = dir.path() / "config";
  stdfs::create_directories(origin);
  git({"-C", origin.string(), "init", "-q"});
  testing::write_text(origin / ".gitignore", ".vessarin/\n");
  write_config(origin, kTwoServers);
  git({"-C", origin.string(), "add", ".gitignore"});
  // The -f is needed because the .gitignore above covers .vessarin/. A tracked file is cloned even
  // when an ignore rule matches it.
  git({"-C", origin.string(), "add", "-f", ".vessarin/mcp.json"});
  git({"-C", origin.string(), "commit", "-q", "-m", "servers"});
  git({"clone", "-q", origin.string(), clone.string()});
  // Acceptance is tied to bytes, so the clone must first be shown to hold the exact text.
  ASSERT_EQ(testing::read_text(mcp_config_path(clone)), kTwoServers);

  // The driver's per-user folder holds the acceptances.
  const workspace::AcceptedFiles store = workspace::AcceptedFiles::in_folder(config / "vessarin");
  EXPECT_FALSE(mcp_config_accepted(clone, store));
  auto refused = load_accepted_mcp_config(clone, store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kMcpNotAcceptedText);

  // Listing works before acceptance and reports the state instead of refusing. TOKEN is missing
  // because no secret has been stored under this config folder.
  Json listed = driver_line(config, {"mcp", "list", "--workspace", clone.string()});
  EXPECT_EQ(listed["accepted"], false);
  EXPECT_EQ(listed["hub"]["servers"].size(), 2u);
  EXPECT_EQ(listed["hub"]["servers"][0]["missing"], Json::array({"TOKEN"}));

  // Asked, not accepted.
  Json asked = driver_line(config, {"mcp", "accept", "--workspace", clone.string()});
  EXPECT_EQ(asked["ok"], true);
  EXPECT_EQ(asked["accepted"], false);
  const std::string question = asked["question"].get<std::string>();
  // The question shows what would run, with arguments, and names the secrets it uses, so the user
  // can judge the list before agreeing.
  EXPECT_NE(question.find("- docs \u2014 node srv.js (secrets: TOKEN)"), std::string::npos) << question;
  EXPECT_NE(question.find("- web \u2014 https://web.example/mcp"), std::string::npos) << question;
  // Asking must leave no record behind; only the call with --yes below does.
  EXPECT_FALSE(load_accepted_mcp_config(clone, store));

  Json accepted = driver_line(config, {"mcp", "accept", "--workspace", clone.string(), "--yes"});
  EXPECT_EQ(accepted["accepted"], true);
  auto loaded = load_accepted_mcp_config(clone, store);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->servers.size(), 2u);
  EXPECT_EQ(driver_line(config, {"mcp", "list", "--workspace", clone.string()})["accepted"], true);

  // A change through the one load-change-save keeps the acceptance.
  ASSERT_TRUE(update_mcp_config(clone, store, system_clock(), [](std::vector<McpServerConfig>& servers) {
    servers[1].enabled = false;
    return true;
  }));
  // The save rewrote the file in its own layout with one server disabled. The bytes first accepted
  // are gone, so the acceptance seen next has to be for the new ones.
  EXPECT_NE(testing::read_text(mcp_config_path(clone)), kTwoServers);
  EXPECT_TRUE(mcp_config_accepted(clone, store));
  EXPECT_FALSE(load_accepted_mcp_config(clone, store)->servers[1].enabled);

  // One byte changed anywhere else un-accepts it, and a later program edit
  // does not accept it again.
  testing::write_text(mcp_config_path(clone), testing::read_text(mcp_config_path(clone)) + " ");
  EXPECT_FALSE(mcp_config_accepted(clone, store));
  // The update itself succeeds on an unaccepted list. It carries an existing acceptance forward
  // but grants none, or any program edit would approve an outside change.
  ASSERT_TRUE(update_mcp_config(clone, store, system_clock(), [](std::vector<McpServerConfig>& servers) {
    servers[1].enabled = true;
    return true;
  }));
  EXPECT_FALSE(mcp_config_accepted(clone, store));
  EXPECT_EQ(load_accepted_mcp_config(clone, store).error().message, kMcpNotAcceptedText);
}

TEST(McpAcceptance, TheDriverStoresSecretsWithoutShowingThem) {
  TempDir dir("vessarin-mcp-accept");
  const stdfs::path config = dir.path() / "config";
  const stdfs::path ws = dir.path() / "ws";
  write_config(ws, kTwoServers);
  // The value travels in an environment variable that the option names, so it does not appear
  // among the command's arguments. The spaces around the name are trimmed, as the reply's "TOKEN"
  // shows.
  const testing::DriverCommandOutput set =
      testing::run_driver_command(config, {"mcp", "secret", "set", " TOKEN ", "--value-env", "VESSARIN_MCP_TEST_SECRET"},
                                  driver_env({{"VESSARIN_MCP_TEST_SECRET", "value-never-printed"}}));
  EXPECT_EQ(set.code, std::optional<int>(0)) << set.out << set.err;
  // Comparing the whole output also proves that the value is not echoed.
  EXPECT_EQ(set.out, "{\"type\":\"Mcp\",\"op\":\"secret-set\",\"ok\":true,\"name\":\"TOKEN\"}\n");
  Json listed = driver_line(config, {"mcp", "list", "--workspace", ws.string()});
  EXPECT_EQ(listed["hub"]["secrets"], Json::parse(R"([{"name":"TOKEN","set":true}])"));
  // Same server as in the acceptance test, where TOKEN was missing; storing the secret empties the
  // list.
  EXPECT_EQ(listed["hub"]["servers"][0]["missing"], Json::array());
  EXPECT_EQ(listed.dump().find("value-never-printed"), std::string::npos);

  EXPECT_EQ(driver_line(config, {"mcp", "secret", "delete", "TOKEN"})["ok"], true);
  listed = driver_line(config, {"mcp", "list", "--workspace", ws.string()});
  // The name stays listed after the delete because the workspace's config still refers to it; only
  // its "set" flag turns false.
  EXPECT_EQ(listed["hub"]["secrets"], Json::parse(R"([{"name":"TOKEN","set":false}])"));

  // HOME is normally set, so the failure comes from the reserved name and not from an absent
  // value.
  const testing::DriverCommandOutput reserved =
      testing::run_driver_command(config, {"mcp", "secret", "set", "__index", "--value-env", "HOME"}, driver_env());
  EXPECT_EQ(reserved.code, std::optional<int>(1));
  EXPECT_NE(reserved.out.find("secret name is reserved"), std::string::npos) << reserved.out;
  // Leaving out --workspace gives exit code 2, distinct from the 1 for a command that was
  // understood but refused.
  EXPECT_EQ(testing::run_driver_command(config, {"mcp", "accept"}, driver_env()).code, std::optional<int>(2));
}

}  // namespace
}  // namespace vessarin::agent::mcp_client
