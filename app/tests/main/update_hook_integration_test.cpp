// The start-up hook in a real start of the program: an installed copy with a
// verified pending package newer than this build hands over to the updater
// and exits before any window is made.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "update/update_rig.hpp"

namespace vessarin::update_hook_tests {
namespace {

namespace rig = testing::update_rig;
namespace stdfs = std::filesystem;
using testing::read_text;

TEST(UpdateHook, APendingSignedPackageIsHandedToTheUpdaterAndTheProgramExits) {
  // Beside the build, so the program can be linked in rather than copied.
  testing::TempDir dir("vessarin-hook", testing::bin_dir().parent_path());
  const rig::SigningKey key = rig::make_key(dir.path(), "release");
  const stdfs::path root = dir.path() / "root";
  const stdfs::path bin = root / "current" / "bin";
  stdfs::create_directories(bin);
  std::error_code ec;
  stdfs::create_hard_link(testing::bin_dir() / "vessarin", bin / "vessarin", ec);
  if (ec) stdfs::copy_file(testing::bin_dir() / "vessarin", bin / "vessarin");
  testing::write_text(root / "current" / "VERSION", "0.2.10\n");
  rig::write_executable(bin / "vessarin-update", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.args\"\n");
  const stdfs::path zip = dir.path() / "vessarin-0.2.11.zip";
  rig::write_zip(zip, {{"bin/vessarin", rig::stub_program(), 0755}});
  const stdfs::path package = rig::store_package(root, key, zip, "0.2.11", dir.path());

  platform::ProcessSpec spec;
  spec.argv = {(bin / "vessarin").string()};
  spec.env.set = {{"VESSARIN_UPDATE_PUBLIC_KEY", key.public_base64},
                  {"VESSARIN_UPDATE_FEED_URL", "https://updates.invalid/"}};
  // No display: a start that went past the hook fails instead of opening a window.
  spec.env.remove = {"DISPLAY", "WAYLAND_DISPLAY"};
  spec.timeout = std::chrono::milliseconds(60'000);
  auto result = platform::run_process(spec);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->exit_code, 0) << result->stderr_text;
  EXPECT_NE(result->stderr_text.find("[update] installing 0.2.11"), std::string::npos) << result->stderr_text;
  ASSERT_TRUE(testing::wait_for_file(bin / "vessarin-update.args"));
  ASSERT_TRUE(testing::wait_until(
      [&] { return read_text(bin / "vessarin-update.args").find("--packageDir") != std::string::npos; }));
  const std::string args = read_text(bin / "vessarin-update.args");
  EXPECT_EQ(args.rfind("apply\n--package\n" + package.string() + "\n--waitPid\n", 0), 0u) << args;
  EXPECT_NE(args.find("\n--root\n" + root.string() + "\n--packageDir\n" + (root / "packages").string() + "\n"),
            std::string::npos)
      << args;
}

}  // namespace
}  // namespace vessarin::update_hook_tests
