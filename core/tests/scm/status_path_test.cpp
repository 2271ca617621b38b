// The status path of a file another view names: relative to the workspace or
// absolute, mapped below the repository's top, which for a workspace inside
// its repository lies above it (and is spelt with its links resolved).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scm/status_snapshot.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::scm {
namespace {

SharedStatus status_with_top(const stdfs::path& top) {
  git::GitStatusSnapshot s;
  s.is_repo = true;
  s.top = top;
  return make_status(std::move(s));
}

TEST(StatusPathFor, NamesRelativeToTheWorkspaceOrAbsoluteBecomePathsBelowTheTop) {
  struct Case {
    const char* what;
    std::optional<stdfs::path> top;  // none: no snapshot yet
    stdfs::path workspace;
    std::string named;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no snapshot: the workspace's own", std::nullopt, "/w", "a.txt", "a.txt"},
      {"the workspace is the top", stdfs::path("/r"), "/r", "d/a.txt", "d/a.txt"},
      {"dots are folded", stdfs::path("/r"), "/r", "./d/../a.txt", "a.txt"},
      {"a workspace inside its repository", stdfs::path("/r"), "/r/sub", "f.txt", "sub/f.txt"},
      {"absolute, inside the workspace", stdfs::path("/r"), "/r/sub", "/r/sub/d/f.txt", "sub/d/f.txt"},
      {"absolute, elsewhere in the repository", stdfs::path("/r"), "/r/sub", "/r/top.txt", "top.txt"},
      {"outside the repository: as it came", stdfs::path("/r"), "/r/sub", "/elsewhere/x.txt", "/elsewhere/x.txt"},
      {"the top itself: as it came", stdfs::path("/r"), "/r", "/r", "/r"},
  };
  for (const Case& c : cases) {
    const SharedStatus status = c.top ? status_with_top(*c.top) : nullptr;
    EXPECT_EQ(status_path_for(status.get(), c.workspace, c.named), c.expected) << c.what;
  }
}

TEST(StatusPathFor, AWorkspaceReachedThroughALinkMapsBelowTheResolvedTop) {
  vessarin::testing::TempDir dir("scm-status-path");
  const stdfs::path real = dir.path() / "real";
  stdfs::create_directories(real / "sub");
  stdfs::create_directory_symlink(real, dir.path() / "link");
  const SharedStatus status = status_with_top(real);
  EXPECT_EQ(status_path_for(status.get(), dir.path() / "link" / "sub", "f.txt"), "sub/f.txt");
}

}  // namespace
}  // namespace vessarin::scm
