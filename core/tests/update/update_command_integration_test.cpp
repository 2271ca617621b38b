// `vessarin-agent update` as a process: a build without a key says so, and
// an installed copy of the driver checks and downloads from a signed feed.
#include <gtest/gtest.h>

#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "update_rig.hpp"

namespace vessarin::update {
namespace {

namespace rig = testing::update_rig;
namespace stdfs = std::filesystem;

// Takes both update variables out of the inherited environment and applies `env`, so settings of
// the machine running the tests cannot reach the driver. A driver that cannot be started is
// recorded as a failure and gives back an empty result.
platform::ProcessResult run_driver(const stdfs::path& program, const std::string& op,
                                   const std::map<std::string, std::string>& env) {
  platform::ProcessSpec spec;
  spec.argv = {program.string(), "update", op};
  spec.env.remove = {std::string(kFeedUrlVariable), std::string(kPublicKeyVariable)};
  spec.env.set = env;
  spec.timeout = std::chrono::milliseconds(60'000);
  auto result = platform::run_process(spec);
  EXPECT_TRUE(result) << result.error().message;
  return result ? *result : platform::ProcessResult{};
}

// A missing key is an ordinary failure: exit code 1 and one JSON object as the whole of stdout,
// since the text is parsed as it stands. `apply` ends with 2 instead, so a caller can tell the two
// apart.
TEST(UpdateCommand, ABuildWithoutAKeySaysUpdatesAreOff) {
  for (const char* op : {"check", "download"}) {
    const platform::ProcessResult result = run_driver(testing::bin_dir() / "vessarin-agent", op, {});
    EXPECT_EQ(result.exit_code, 1) << op;
    const Json line = Json::parse(result.stdout_text);
    EXPECT_EQ(line["type"], "Update");
    EXPECT_EQ(line["op"], op);
    EXPECT_EQ(line["ok"], false);
    EXPECT_EQ(line["error"], std::string(kNoKeyText));
  }
  EXPECT_EQ(run_driver(testing::bin_dir() / "vessarin-agent", "apply", {}).exit_code, 2);
}

TEST(UpdateCommand, AnInstalledCopyChecksAndDownloads) {
  testing::TempDir dir("vessarin-update-cmd");
  const rig::SigningKey key = rig::make_key(dir.path(), "release");
  const stdfs::path root = dir.path() / "root";
  rig::make_installed_copy(root, "0.2.10");
  // The driver has to lie under current/bin of an installed copy, because updates are refused for
  // a program run from elsewhere; the real binary is copied in beside the stub program.
  const stdfs::path driver = root / "current" / "bin" / "vessarin-agent";
  stdfs::copy_file(testing::bin_dir() / "vessarin-agent", driver);
  stdfs::permissions(driver, stdfs::perms::owner_all);

  // These 4096 bytes are no archive: download compares size and hash and does not unpack.
  const std::string package(4096, 'z');
  const std::string feed = rig::feed_json("0.2.11", "vessarin-0.2.11.zip", package.size(), encoding::sha256_hex(package));
  testing::ScriptServer server;
  for (const auto& [path, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"/feed.json", feed}, {"/feed.json.sig", rig::sign(key, dir.path(), feed)},
           {"/vessarin-0.2.11.zip", package}}) {
    testing::ScriptedResponse r;
    r.path = path;
    r.pieces = {bytes};
    r.chunked = false;
    server.add(r);
  }
  // These variables give the copied driver its feed address and key, which the runs of the test
  // above go without.
  const std::map<std::string, std::string> env = {{std::string(kFeedUrlVariable), server.base_url()},
                                                  {std::string(kPublicKeyVariable), key.public_base64}};
  const platform::ProcessResult check = run_driver(driver, "check", env);
  ASSERT_EQ(check.exit_code, 0) << check.stdout_text << check.stderr_text;
  const Json checked = Json::parse(check.stdout_text);
  EXPECT_EQ(checked["outcome"], "available");
  EXPECT_EQ(checked["installed"], "0.2.10");
  EXPECT_EQ(checked["version"], "0.2.11");
  // A check reports the offer and must not store the package.
  EXPECT_FALSE(stdfs::exists(root / "packages" / "vessarin-0.2.11.zip"));

  // Runs as a new process, so nothing found by the check above is carried over in memory.
  const platform::ProcessResult download = run_driver(driver, "download", env);
  ASSERT_EQ(download.exit_code, 0) << download.stdout_text << download.stderr_text;
  const Json downloaded = Json::parse(download.stdout_text);
  EXPECT_EQ(downloaded["package"], (root / "packages" / "vessarin-0.2.11.zip").string());
  EXPECT_EQ(testing::read_text(root / "packages" / "vessarin-0.2.11.zip"), package);
}

}  // namespace
}  // namespace vessarin::update
