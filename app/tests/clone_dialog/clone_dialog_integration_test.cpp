// The clone job over real git with inputs an operator can paste: a URL of
// 10 KB, newlines in the URL, a destination under a file, a destination in a
// read-only folder. Each ends with an error text and nothing cloned.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "clone_dialog/clone_dialog.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged_user.hpp"

namespace vessarin::app::clone_dialog {
namespace {

namespace stdfs = std::filesystem;

TEST(CloneWorker, BadInputEndsWithAnErrorAndNothingCloned) {
  REQUIRE_PEER("git");
  RUN_AS_UNPRIVILEGED_USER();
  vessarin::testing::TempDir dir("vessarin-clone-worker");
  vessarin::testing::write_text(dir.path() / "file", "x");
  const stdfs::path locked = dir.path() / "locked";
  stdfs::create_directories(locked);
  ::chmod(locked.c_str(), 0555);
  struct Case {
    std::string url;
    stdfs::path destination;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"https://host/" + std::string(10 * 1024, 'a'), dir.path() / "long", ""},
      {"https://host/a\nb", dir.path() / "newline", "Repository URL must be"},
      {"git://127.0.0.1:1/r", dir.path() / "file" / "x", "Could not create"},
  };
  for (const Case& c : cases) {
    auto cloned = clone_worker(CloneTarget{c.url, c.destination}, CancelFlag{});
    ASSERT_FALSE(cloned) << c.destination;
    EXPECT_FALSE(cloned.error().message.empty());
    if (!c.error_start.empty()) {
      EXPECT_TRUE(cloned.error().message.starts_with(c.error_start)) << cloned.error().message;
    }
    EXPECT_FALSE(stdfs::exists(c.destination / ".git")) << c.destination;
  }
  // A folder the operator may not write to.
  auto cloned = clone_worker(CloneTarget{"git://127.0.0.1:1/r", locked / "x"}, CancelFlag{});
  ASSERT_FALSE(cloned);
  EXPECT_FALSE(cloned.error().message.empty());
  EXPECT_FALSE(stdfs::exists(locked / "x"));
  ::chmod(locked.c_str(), 0755);
}

}  // namespace
}  // namespace vessarin::app::clone_dialog
