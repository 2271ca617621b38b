// The whole way of an update: a signed feed offers a package, the download
// stores it, it is found pending, the hand-over starts the real updater,
// which waits for the program, swaps the tree and starts the new program.
#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "update/update_framework.hpp"
#include "update_rig.hpp"

namespace vessarin::update {
namespace {

namespace rig = testing::update_rig;
namespace stdfs = std::filesystem;
using testing::read_text;

TEST(UpdateEndToEnd, ASignedPackageIsDownloadedHandedOverInstalledAndStarted) {
  testing::TempDir dir("vessarin-update-e2e");
  const rig::SigningKey key = rig::make_key(dir.path(), "release");
  const stdfs::path root = dir.path() / "root";
  rig::make_installed_copy(root, "0.2.10");
  const stdfs::path updater = root / "current" / "bin" / "vessarin-update";
  stdfs::copy_file(testing::bin_dir() / "vessarin-update", updater);
  stdfs::permissions(updater, stdfs::perms::owner_all);
  // The updater reads the trusted key as the installed build would.
  testing::ScopedEnv trusted(std::string(kPublicKeyVariable).c_str(), key.public_base64);

  const stdfs::path zip = dir.path() / "vessarin-0.2.11.zip";
  rig::write_zip(zip, {{"bin/vessarin", rig::stub_program(), 0755},
                       {"bin/vessarin-update", read_text(testing::bin_dir() / "vessarin-update"), 0755}});
  const std::string package = read_text(zip);
  const std::string feed =
      rig::feed_json("0.2.11", "vessarin-0.2.11.zip", package.size(), encoding::sha256_hex(package));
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
  UpdateSources sources;
  sources.feed_url = server.base_url();
  sources.public_key = key.public_base64;
  sources.program = root / "current" / "bin" / "vessarin";
  auto framework = make_update_framework(sources);
  ASSERT_TRUE(framework) << framework.error().message;
  auto check = (*framework)->check_for_updates();
  ASSERT_TRUE(check && check->info);
  ASSERT_TRUE((*framework)->download_update(*check->info));
  auto pending = (*framework)->pending_package();
  ASSERT_TRUE(pending && *pending);

  // The running program stands in as a live process the updater waits for.
  auto program = platform::spawn_detached({"sleep", "1"});
  ASSERT_TRUE(program);
  ASSERT_TRUE((*framework)->wait_exit_then_apply(**pending, static_cast<std::uint32_t>(*program)));
  ASSERT_TRUE(testing::wait_for_file(root / "ran"));
  EXPECT_FALSE(platform::process_alive(*program));
  EXPECT_TRUE(testing::wait_until([&] { return read_text(root / "ran") == "0.2.11\n"; })) << read_text(root / "ran");
  EXPECT_EQ(read_text(root / "current" / "VERSION"), "0.2.11\n");
  EXPECT_EQ(read_text(root / "previous" / "VERSION"), "0.2.10\n");
  auto after = (*framework)->pending_package();
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after) << "the installed package is no longer newer";
}

}  // namespace
}  // namespace vessarin::update
