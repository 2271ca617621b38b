// The parallel folder walk: its order does not depend on the worker count or
// the window, filters run during the walk, links are not followed, and a
// consumer that stops ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/tree_walk.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::platform {
namespace {

namespace stdfs = std::filesystem;
using ::vessarin::testing::TempDir;

void touch(const stdfs::path& file) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file) << "x\n";
}

// A tree with deep nesting, a wide folder, skipped names and links.
void make_tree(const stdfs::path& root) {
  for (int i = 0; i < 7; ++i) touch(root / ("top" + std::to_string(i) + ".txt"));
  stdfs::path deep = root;
  for (int d = 0; d < 40; ++d) {
    deep /= "n" + std::to_string(d);
    touch(deep / ("at" + std::to_string(d) + ".rs"));
  }
  for (int i = 0; i < 1500; ++i) touch(root / "wide" / ("w" + std::to_string(i) + ".md"));
  for (int a = 0; a < 12; ++a) {
    for (int b = 0; b < 6; ++b) {
      for (int f = 0; f < 5; ++f) touch(root / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / ("f" + std::to_string(f)));
    }
  }
  touch(root / "skipme" / "hidden.txt");
  touch(root / "a3" / "skipme" / "hidden.txt");
  stdfs::create_directory_symlink(root / "wide", root / "link-to-folder");
  stdfs::create_symlink(root / "top0.txt", root / "link-to-file.txt");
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
    const auto st = e.symlink_status();
    const std::string name = e.path().filename().string();
    if (stdfs::is_directory(st)) {
      if (not_skipped(name)) items.push_back({name, true});
    } else if (stdfs::is_regular_file(st)) {
      items.push_back({name, false});
    }
  }
  if (order == TreeOrder::SortedByName) {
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
  const Case cases[] = {
      {TreeOrder::FilesThenFoldersLastFirst, 1, 1u << 16}, {TreeOrder::FilesThenFoldersLastFirst, 8, 1u << 16},
      {TreeOrder::FilesThenFoldersLastFirst, 4, 1},        {TreeOrder::FilesThenFoldersLastFirst, 0, 64},
      {TreeOrder::SortedByName, 1, 1u << 16},              {TreeOrder::SortedByName, 8, 1u << 16},
      {TreeOrder::SortedByName, 3, 1},                     {TreeOrder::SortedByName, 0, 100},
  };
  for (const Case& c : cases) {
    std::vector<std::string> want;
    reference_walk(tmp.path(), tmp.path(), c.order, want);
    for (int round = 0; round < 3; ++round) {
      TreeWalkOptions options;
      options.order = c.order;
      options.max_workers = c.workers;
      options.window = c.window;
      options.enter_folder = not_skipped;
      std::vector<std::string> got;
      EXPECT_TRUE(walk_tree(tmp.path().string(), options, [&](std::string_view rel) {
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
  for (const auto& g : got) EXPECT_TRUE(g.starts_with("n0/")) << g;

  // Links are never followed; with no filter the skipped names are walked.
  got.clear();
  walk_tree(tmp.path().string(), TreeWalkOptions{}, [&](std::string_view rel) {
    got.emplace_back(rel);
    return true;
  });
  EXPECT_EQ(got.size(), 7u + 40u + 1500u + 360u + 2u);
  for (const auto& g : got) EXPECT_FALSE(g.starts_with("link-")) << g;

  // A root that is missing or a file lists nothing.
  EXPECT_TRUE(walk_tree((tmp.path() / "missing").string(), TreeWalkOptions{}, [](std::string_view) { return true; }));
  int seen = 0;
  walk_tree((tmp.path() / "top0.txt").string(), TreeWalkOptions{}, [&](std::string_view) { return ++seen > 0; });
  EXPECT_EQ(seen, 0);
  // A link as the root itself is followed.
  walk_tree((tmp.path() / "link-to-folder").string(), TreeWalkOptions{}, [&](std::string_view) { return ++seen > 0; });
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
      return got.size() < 100;
    }));
    EXPECT_EQ(got.size(), 100u);
  }
}

}  // namespace
}  // namespace vessarin::platform
