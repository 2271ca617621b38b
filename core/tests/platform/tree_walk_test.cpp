// The parallel folder walk: its order does not depend on the worker count or
// the window, filters run during the walk, links are not followed, and a
// consumer that stops ends it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tree_walk.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::platform {
namespace {

namespace stdfs = std::filesystem;
using ::vessarin::testing::TempDir;

// Checks walk_tree and walk_tree_folders against plain one-thread walks written with
// std::filesystem. Most tests build the same tree with make_tree, walk it with a sink callback
// that collects what it is given, and compare the result with a reference list, order included.
// reference_walk gives the expected files for two of the orders, and reference_folders gives the
// expected whole folders for the third. Both share not_skipped with the options under test, so the
// filter and the expectation cannot drift apart. The totals in FiltersLinksAndRoots are sums of
// the loop bounds in make_tree, so a change to the tree has to be carried into them.
void touch(const stdfs::path& file) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file) << "x\n";
}

// A tree with deep nesting, a wide folder, skipped names and links.
void make_tree(const stdfs::path& root) {
  for (int i = 0; i < 7; ++i) touch(root / ("top" + std::to_string(i) + ".txt"));
  stdfs::path deep = root;
  // A chain n0/n1/.../n39 with one .rs file at each level, so 40 files, and no other file in the
  // tree ends in .rs.
  for (int d = 0; d < 40; ++d) {
    deep /= "n" + std::to_string(d);
    touch(deep / ("at" + std::to_string(d) + ".rs"));
  }
  for (int i = 0; i < 1500; ++i) touch(root / "wide" / ("w" + std::to_string(i) + ".md"));
  for (int a = 0; a < 12; ++a) {
    for (int b = 0; b < 6; ++b) {
      // 12 x 6 x 5 gives 360 small files spread over 72 leaf folders.
      for (int f = 0; f < 5; ++f) touch(root / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / ("f" + std::to_string(f)));
    }
  }
  // The skipped name stands both at the root and one level down, so a filter applied to the root's
  // entries alone would still let a3/skipme/hidden.txt through.
  touch(root / "skipme" / "hidden.txt");
  touch(root / "a3" / "skipme" / "hidden.txt");
  // If this link were followed, the 1500 files of wide would be listed a second time under
  // link-to-folder/.
  stdfs::create_directory_symlink(root / "wide", root / "link-to-folder");
  stdfs::create_symlink(root / "top0.txt", root / "link-to-file.txt");
  // Adds nothing to a walk of files, but a walk of folders still reports it, with no entries.
  stdfs::create_directory(root / "empty");
}

bool not_skipped(std::string_view name) { return name != "skipme"; }

// The same walk, one folder at a time through std::filesystem.
void reference_walk(const stdfs::path& root, const stdfs::path& dir, TreeOrder order, std::vector<std::string>& out) {
  struct Item {
    std::string name;
    bool folder;
  };
  std::vector<Item> items;
  for (const auto& e : stdfs::directory_iterator(dir)) {
    // symlink_status looks at the link itself. A link is then neither a directory nor a regular
    // file and falls through both branches below, which is how the reference leaves links out.
    const auto st = e.symlink_status();
    const std::string name = e.path().filename().string();
    if (stdfs::is_directory(st)) {
      if (not_skipped(name)) items.push_back({name, true});
    } else if (stdfs::is_regular_file(st)) {
      items.push_back({name, false});
    }
  }
  if (order == TreeOrder::SortedByName) {
    // Files and folders are sorted together by bare name, in byte order, so a subtree appears in
    // the middle of its parent's files where its name falls. The folders a0 to a11 come as a0, a1,
    // a10, a11, a2.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    for (const Item& it : items) {
      if (it.folder) {
        reference_walk(root, dir / it.name, order, out);
      } else {
        out.push_back((dir / it.name).lexically_relative(root).generic_string());
      }
    }
    return;
  }
  // The unsorted order keeps files as directory_iterator yields them, then takes the folders from
  // the last listed to the first. The expectation therefore rests on the folder listing the same
  // way each time it is read, and the tree must not change between the reference and the walk.
  for (const Item& it : items) {
    if (!it.folder) out.push_back((dir / it.name).lexically_relative(root).generic_string());
  }
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->folder) reference_walk(root, dir / it->name, order, out);
  }
}

TEST(TreeWalk, OrderIsTheSameForEveryWorkerCountAndWindow) {
  TempDir tmp("vessarin-tree-walk");
  make_tree(tmp.path());
  struct Case {
    TreeOrder order;
    unsigned workers;
    std::size_t window;
  };
  // Each order runs with one worker, several and 0, and with windows from a single entry up to
  // 65,536. The expected list depends on the order alone.
  const Case cases[] = {
      {TreeOrder::FilesThenFoldersLastFirst, 1, 1u << 16}, {TreeOrder::FilesThenFoldersLastFirst, 8, 1u << 16},
      {TreeOrder::FilesThenFoldersLastFirst, 4, 1},        {TreeOrder::FilesThenFoldersLastFirst, 0, 64},
      {TreeOrder::SortedByName, 1, 1u << 16},              {TreeOrder::SortedByName, 8, 1u << 16},
      {TreeOrder::SortedByName, 3, 1},                     {TreeOrder::SortedByName, 0, 100},
  };
  for (const Case& c : cases) {
    std::vector<std::string> want;
    reference_walk(tmp.path(), tmp.path(), c.order, want);
    // Thread timing differs from run to run, so a walk that leaks it into the order could match
    // once by luck; repeating gives it more chances to show.
    for (int round = 0; round < 3; ++round) {
      TreeWalkOptions options;
      options.order = c.order;
      options.max_workers = c.workers;
      options.window = c.window;
      options.enter_folder = not_skipped;
      std::vector<std::string> got;
      EXPECT_TRUE(walk_tree(tmp.path().string(), options, [&](std::string_view rel) {
        // The path is copied into a string because a string_view does not own its characters.
        got.emplace_back(rel);
        return true;
      }));
      ASSERT_EQ(got, want) << "workers " << c.workers << " window " << c.window;
    }
  }
}

TEST(TreeWalk, FiltersLinksAndRoots) {
  TempDir tmp("vessarin-tree-walk");
  make_tree(tmp.path());
  TreeWalkOptions options;
  options.keep_file = [](std::string_view name) { return name.ends_with(".rs"); };
  std::vector<std::string> got;
  walk_tree(tmp.path().string(), options, [&](std::string_view rel) {
    got.emplace_back(rel);
    return true;
  });
  EXPECT_EQ(got.size(), 40u);
  // The whole chain hangs below n0, so even the deepest path starts with it: paths are relative to
  // the root and have no leading slash.
  for (const auto& g : got) EXPECT_TRUE(g.starts_with("n0/")) << g;

  // Links are never followed; with no filter the skipped names are walked.
  got.clear();
  walk_tree(tmp.path().string(), TreeWalkOptions{}, [&](std::string_view rel) {
    got.emplace_back(rel);
    return true;
  });
  // The terms are the top files, the chain, wide, the a folders and the two hidden.txt files, 1909
  // in all. The links and the empty folder add nothing.
  EXPECT_EQ(got.size(), 7u + 40u + 1500u + 360u + 2u);
  for (const auto& g : got) EXPECT_FALSE(g.starts_with("link-")) << g;

  // A root that is missing or a file lists nothing.
  EXPECT_TRUE(walk_tree((tmp.path() / "missing").string(), TreeWalkOptions{}, [](std::string_view) { return true; }));
  int seen = 0;
  // The callback counts its calls and returns true, so a walk that did find something would go on
  // and be counted in full.
  walk_tree((tmp.path() / "top0.txt").string(), TreeWalkOptions{}, [&](std::string_view) { return ++seen > 0; });
  EXPECT_EQ(seen, 0);
  // A link as the root itself is followed.
  walk_tree((tmp.path() / "link-to-folder").string(), TreeWalkOptions{}, [&](std::string_view) { return ++seen > 0; });
  // seen was still 0 before this walk, so the 1500 are exactly the files of wide, reached through
  // the link.
  EXPECT_EQ(seen, 1500);
}

TEST(TreeWalk, AConsumerThatStopsEndsTheWalk) {
  TempDir tmp("vessarin-tree-walk");
  make_tree(tmp.path());
  for (const unsigned workers : {1u, 8u}) {
    TreeWalkOptions options;
    options.max_workers = workers;
    options.window = 16;
    std::vector<std::string> got;
    EXPECT_FALSE(walk_tree(tmp.path().string(), options, [&](std::string_view rel) {
      got.emplace_back(rel);
      // The 100th call returns false. Exactly 100 paths afterwards means the sink is not called
      // again once it has refused, even when eight workers may have found more by then.
      return got.size() < 100;
    }));
    EXPECT_EQ(got.size(), 100u);
  }
}

// Whole folders in the order a stack of folders gives, each with its sorted
// entries ("name/" for a folder), written as "folder: entries".
std::vector<std::string> reference_folders(const stdfs::path& root) {
  std::vector<std::string> out;
  // The empty string stands for the root, which is why paths below are joined without a slash when
  // rel is empty.
  std::vector<std::string> stack{""};
  while (!stack.empty()) {
    const std::string rel = stack.back();
    stack.pop_back();
    std::vector<std::pair<std::string, bool>> items;
    for (const auto& e : stdfs::directory_iterator(rel.empty() ? root : root / rel)) {
      const auto st = e.symlink_status();
      const std::string name = e.path().filename().string();
      if (stdfs::is_directory(st) && not_skipped(name)) items.emplace_back(name, true);
      if (stdfs::is_regular_file(st)) items.emplace_back(name, false);
    }
    // Names are unique within a folder, so the bool in the pair does not decide the order.
    std::sort(items.begin(), items.end());
    std::string line = rel + ":";
    for (const auto& [name, folder] : items) {
      line += " " + name + (folder ? "/" : "");
      // Pushed in ascending order and popped from the back, subfolders come out last name first,
      // and a folder's own subfolders come before its remaining siblings. After the root come
      // wide, n0, then n1 down to n39, and only then empty.
      if (folder) stack.push_back(rel.empty() ? name : rel + "/" + name);
    }
    out.push_back(line);
  }
  return out;
}

TEST(TreeWalk, WholeFoldersInStackOrderWithSortedEntries) {
  TempDir tmp("vessarin-tree-walk");
  make_tree(tmp.path());
  const std::vector<std::string> want = reference_folders(tmp.path());
  for (const unsigned workers : {1u, 8u}) {
    for (const std::size_t window : {std::size_t{1}, std::size_t{1} << 16}) {
      TreeWalkOptions options;
      options.order = TreeOrder::FilesThenFoldersByNameLastFirst;
      options.max_workers = workers;
      options.window = window;
      options.enter_folder = not_skipped;
      std::vector<std::string> got;
      EXPECT_TRUE(walk_tree_folders(tmp.path().string(), options,
                                    [&](std::string_view rel, const std::vector<TreeEntry>& entries) {
                                      // Builds the same "folder: entries" text as
                                      // reference_folders, so one comparison covers the folder
                                      // order, the entry order and the folder flag.
                                      std::string line = std::string(rel) + ":";
                                      for (const TreeEntry& e : entries) {
                                        line += " " + std::string(e.name) + (e.folder ? "/" : "");
                                      }
                                      got.push_back(line);
                                      return true;
                                    }));
      ASSERT_EQ(got, want) << "workers " << workers << " window " << window;
    }
  }
  // The file walk in the same order: each folder's files by name, then its
  // subfolders last name first.
  std::vector<std::string> files_want;
  // The file order is derived from the folder lines by dropping the entries that end in a slash.
  // Cutting at the first colon and splitting at blanks works because no name in make_tree holds
  // either; such a name would break this parsing.
  for (const std::string& line : want) {
    const std::string rel = line.substr(0, line.find(':'));
    std::istringstream names(line.substr(line.find(':') + 1));
    for (std::string name; names >> name;) {
      if (!name.ends_with("/")) files_want.push_back(rel.empty() ? name : rel + "/" + name);
    }
  }
  TreeWalkOptions options;
  options.order = TreeOrder::FilesThenFoldersByNameLastFirst;
  options.enter_folder = not_skipped;
  std::vector<std::string> files_got;
  walk_tree(tmp.path().string(), options, [&](std::string_view rel) {
    files_got.emplace_back(rel);
    return true;
  });
  EXPECT_EQ(files_got, files_want);
  // A sink that stops ends the walk.
  int folders = 0;
  // The first two calls return true and the third false, so the walk must report the stop and make
  // no fourth call.
  EXPECT_FALSE(walk_tree_folders(tmp.path().string(), options,
                                 [&](std::string_view, const std::vector<TreeEntry>&) { return ++folders < 3; }));
  EXPECT_EQ(folders, 3);
}

TEST(TreeWalk, FoldersPastThePathLimitAreListed) {
  TempDir tmp("vessarin-tree-walk");
  // 30 levels of 200-byte names: about 6,000 bytes of path.
  const std::string name(200, 'n');
  // The chain is built through folder handles, so that each system call gets one 200-byte name and
  // not the full path, which would pass the 4,096 bytes Linux allows.
  int fd = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ::close(::openat(fd, "leaf.txt", O_WRONLY | O_CREAT, 0644));
  ::close(fd);
  std::vector<std::string> got;
  walk_tree(tmp.path().string(), TreeWalkOptions{}, [&](std::string_view rel) {
    got.emplace_back(rel);
    return true;
  });
  ASSERT_EQ(got.size(), 1u);
  // Each level adds 200 bytes and a slash, and leaf.txt adds 8: 6,038 bytes, counted from the
  // root.
  EXPECT_EQ(got[0].size(), 30u * 201u + 8u);
  EXPECT_TRUE(got[0].ends_with("/leaf.txt"));
  // Removed through handles too: the paths are too long for one call.
  std::vector<int> fds{::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY)};
  // fds[i] is the folder i levels below the root, 31 handles in all.
  for (int i = 0; i < 30; ++i) fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
  ::unlinkat(fds.back(), "leaf.txt", 0);
  // Goes from the deepest level up, since a folder must be empty to be removed; fds[i - 1] is the
  // parent that holds level i.
  for (int i = 30; i > 0; --i) {
    ::close(fds[i]);
    ::unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR);
  }
  ::close(fds[0]);
}

}  // namespace
}  // namespace vessarin::platform
