#include <gtest/gtest.h>

#include <algorithm>

#include "sandbox/bwrap_sandbox.hpp"

namespace vessarin::sandbox {
namespace {

std::ptrdiff_t index_of(const std::vector<std::string>& args, const std::vector<std::string>& seq) {
  auto it = std::search(args.begin(), args.end(), seq.begin(), seq.end());
  return it == args.end() ? -1 : it - args.begin();
}

SandboxLayout layout() {
  SandboxLayout l;
  l.bwrap = "/usr/bin/bwrap";
  l.cwd = "/home/op/proj";
  l.writable = {"/home/op/proj", "/data/shared"};
  l.private_tmp = {"/tmp"};
  l.hidden = {"/home/op", "/home", "/run"};
  l.always_hidden = {"/home/op/proj/.config/vessarin", "/home/op/.config/vessarin"};
  return l;
}

TEST(BwrapArguments, ReadOnlyRootFirstThenHiddenThenWritableThenCommand) {
  const auto a = bwrap_arguments(layout(), {"/bin/bash", "-c", "echo hi"});
  ASSERT_EQ(a.front(), "/usr/bin/bwrap");
  const auto root = index_of(a, {"--ro-bind", "/", "/"});
  const auto home = index_of(a, {"--tmpfs", "/home"});
  const auto tmp = index_of(a, {"--tmpfs", "/tmp"});
  const auto proj = index_of(a, {"--bind", "/home/op/proj", "/home/op/proj"});
  const auto shared = index_of(a, {"--bind", "/data/shared", "/data/shared"});
  const auto sep = index_of(a, {"--", "/bin/bash", "-c", "echo hi"});
  ASSERT_EQ(root, 1);
  ASSERT_GT(home, root);
  ASSERT_GT(tmp, root);
  EXPECT_GT(proj, home);
  EXPECT_GT(shared, home);
  // Hidden folders become read-only after the writable ones are bound.
  const auto ro_home = index_of(a, {"--remount-ro", "/home"});
  EXPECT_GT(ro_home, proj);
  EXPECT_EQ(index_of(a, {"--remount-ro", "/tmp"}), -1);
  EXPECT_EQ(sep + 4, static_cast<std::ptrdiff_t>(a.size()));
}

TEST(BwrapArguments, FolderInsideAHiddenFolderIsNotMountedTwice) {
  const auto a = bwrap_arguments(layout(), {"true"});
  EXPECT_EQ(index_of(a, {"--tmpfs", "/home/op"}), -1);
}

TEST(BwrapArguments, ApplicationFoldersStayHiddenInsideWritableFolders) {
  const auto a = bwrap_arguments(layout(), {"true"});
  const auto proj = index_of(a, {"--bind", "/home/op/proj", "/home/op/proj"});
  const auto rehide = index_of(a, {"--tmpfs", "/home/op/proj/.config/vessarin"});
  ASSERT_GE(rehide, 0);
  EXPECT_GT(rehide, proj);
  EXPECT_GT(index_of(a, {"--remount-ro", "/home/op/proj/.config/vessarin"}), rehide);
  // Outside every writable folder it is already hidden by its parent.
  EXPECT_EQ(index_of(a, {"--tmpfs", "/home/op/.config/vessarin"}), -1);
}

TEST(BwrapArguments, NestedWritableFoldersAreBoundOuterFirst) {
  SandboxLayout l = layout();
  l.writable = {"/home/op/proj/sub", "/home/op/proj"};
  const auto a = bwrap_arguments(l, {"true"});
  EXPECT_LT(index_of(a, {"--bind", "/home/op/proj", "/home/op/proj"}),
            index_of(a, {"--bind", "/home/op/proj/sub", "/home/op/proj/sub"}));
}

TEST(BwrapArguments, IsolationOptions) {
  const auto a = bwrap_arguments(layout(), {"true"});
  for (const char* option : {"--unshare-user", "--unshare-net", "--unshare-pid", "--unshare-ipc", "--die-with-parent",
                             "--new-session", "--disable-userns"}) {
    EXPECT_GE(index_of(a, {option}), 0) << option;
  }
  EXPECT_GE(index_of(a, {"--cap-drop", "ALL"}), 0);
  EXPECT_GE(index_of(a, {"--chdir", "/home/op/proj"}), 0);
  EXPECT_GE(index_of(a, {"--dev", "/dev"}), 0);
  EXPECT_GE(index_of(a, {"--proc", "/proc"}), 0);

  SandboxLayout old = layout();
  old.disable_nested_userns = false;
  EXPECT_EQ(index_of(bwrap_arguments(old, {"true"}), {"--disable-userns"}), -1);
}

TEST(BwrapArguments, RootIsNeverHidden) {
  SandboxLayout l = layout();
  l.hidden.push_back("/");
  const auto a = bwrap_arguments(l, {"true"});
  EXPECT_EQ(index_of(a, {"--tmpfs", "/"}), -1);
}

}  // namespace
}  // namespace vessarin::sandbox

namespace vessarin::sandbox {
namespace {

TEST(BwrapArguments, HiddenFolderInsidePrivateTmpIsStillHiddenReadOnly) {
  SandboxLayout l;
  l.bwrap = "bwrap";
  l.cwd = "/tmp/t/ws";
  l.writable = {"/tmp/t/ws"};
  l.private_tmp = {"/tmp"};
  l.hidden = {"/tmp/t/home"};
  const auto a = bwrap_arguments(l, {"true"});
  EXPECT_GE(index_of(a, {"--tmpfs", "/tmp/t/home"}), 0);
  EXPECT_GE(index_of(a, {"--remount-ro", "/tmp/t/home"}), 0);
}

}  // namespace
}  // namespace vessarin::sandbox

namespace vessarin::sandbox {
namespace {

TEST(BwrapArguments, HiddenFolderInsideAWritableFolderIsLeftToTheWritableFolder) {
  SandboxLayout l;
  l.bwrap = "bwrap";
  l.cwd = "/home/op";
  l.writable = {"/home/op"};  // the operator opened the home folder itself
  l.hidden = {"/home", "/home/op", "/home/op/.config"};
  const auto a = bwrap_arguments(l, {"true"});
  EXPECT_GE(index_of(a, {"--tmpfs", "/home"}), 0);
  EXPECT_EQ(index_of(a, {"--tmpfs", "/home/op"}), -1);
  EXPECT_EQ(index_of(a, {"--tmpfs", "/home/op/.config"}), -1);
  EXPECT_EQ(index_of(a, {"--remount-ro", "/home/op"}), -1);
  EXPECT_EQ(index_of(a, {"--remount-ro", "/home/op/.config"}), -1);
}

}  // namespace
}  // namespace vessarin::sandbox

namespace vessarin::sandbox {
namespace {

// A folder given with a trailing separator still contains the folders below it.
TEST(BwrapArguments, TrailingSeparatorsDoNotHideContainment) {
  SandboxLayout l;
  l.bwrap = "bwrap";
  l.cwd = "/home/op/proj";
  l.writable = {"/home/op/proj/"};
  l.hidden = {"/home/", "/home/op/.cache"};
  l.always_hidden = {"/home/op/proj/.config/vessarin"};
  const auto a = bwrap_arguments(l, {"true"});
  // The application folder inside the writable one is hidden again.
  const auto rehide = index_of(a, {"--tmpfs", "/home/op/proj/.config/vessarin"});
  ASSERT_GE(rehide, 0);
  EXPECT_GT(rehide, index_of(a, {"--bind", "/home/op/proj/", "/home/op/proj/"}));
  EXPECT_GE(index_of(a, {"--remount-ro", "/home/op/proj/.config/vessarin"}), 0);
  // A hidden folder inside one already hidden is not mounted again.
  EXPECT_GE(index_of(a, {"--tmpfs", "/home/"}), 0);
  EXPECT_EQ(index_of(a, {"--tmpfs", "/home/op/.cache"}), -1);
}

}  // namespace
}  // namespace vessarin::sandbox
