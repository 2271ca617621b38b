// Lexical path containment: whole components after normalisation.
#include <gtest/gtest.h>

#include "util/fs.hpp"

namespace vessarin::fs {
namespace {

TEST(PathWithin, Table) {
  struct Case {
    const char* root;
    const char* path;
    const char* below;  // nullptr: not within
  } cases[] = {
      // The root itself.
      {"/ws", "/ws", ""},
      {"/", "/", ""},
      {"ws", "ws", ""},
      {".", ".", ""},
      // Below the root.
      {"/ws", "/ws/a.txt", "a.txt"},
      {"/", "/anything", "anything"},
      {"/ws/src", "/ws/src/a/b.rs", "a/b.rs"},
      // Trailing separators on either side.
      {"/ws/", "/ws/src/x", "src/x"},
      {"/ws/", "/ws", ""},
      {"/ws", "/ws/", ""},
      {"/ws/", "/ws/src/", "src"},
      {"/a/b/", "/a/b/c", "c"},
      // Doubled and "." components.
      {"/ws//src", "/ws/src/./x", "x"},
      {"/ws/.", "/ws/x", "x"},
      // ".." folded before comparing.
      {"/ws", "/ws/src/../a.txt", "a.txt"},
      {"/ws", "/ws/src/..", ""},
      {"/ws", "/ws/..", nullptr},
      {"/ws", "/ws/../ws2/a", nullptr},
      {"/ws", "/ws/../ws/a", "a"},
      {"/ws/src/..", "/ws/a", "a"},
      {"/ws/src/..", "/ws/src/a", "src/a"},
      {"/", "/..", ""},
      {"/ws", "/../ws/a", "a"},
      // Prefixes that are not whole components.
      {"/ws", "/ws2/a.txt", nullptr},
      {"/a/b", "/a/bc", nullptr},
      {"/a/b/", "/a/bc/d", nullptr},
      {"/a/bc", "/a/b", nullptr},
      // Case-sensitive.
      {"/ws", "/WS/a.txt", nullptr},
      {"/ws/src", "/ws/SRC/main.rs", nullptr},
      // Above or beside the root.
      {"/ws", "/", nullptr},
      {"/ws/src", "/ws", nullptr},
      {"/ws", "/other", nullptr},
      // Relative against absolute, and relative paths.
      {"/ws", "ws/a", nullptr},
      {"ws", "/ws/a", nullptr},
      {".", "/x", nullptr},
      {"ws", "ws/a/b", "a/b"},
      {"ws", "./ws/a", "a"},
      {".", "a/b", "a/b"},
      {".", "..", nullptr},
      {".", "../x", nullptr},
      {"ws", "ws/../x", nullptr},
      {"ws", "x/../ws/a", "a"},
      {"..", "../x", "x"},
      {"..", "../../x", nullptr},
      {"../a", "../a/b", "b"},
      {"../a", "../b", nullptr},
      // Empty on either side is never part of a containment.
      {"", "", nullptr},
      {"", "/ws", nullptr},
      {"", "ws", nullptr},
      {"/ws", "", nullptr},
      {".", "", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<stdfs::path> below = path_below(c.root, c.path);
    EXPECT_EQ(path_within(c.root, c.path), c.below != nullptr) << '"' << c.root << "\" \"" << c.path << '"';
    if (c.below == nullptr) {
      EXPECT_FALSE(below.has_value()) << '"' << c.root << "\" \"" << c.path << '"';
    } else {
      ASSERT_TRUE(below.has_value()) << '"' << c.root << "\" \"" << c.path << '"';
      EXPECT_EQ(below->generic_string(), c.below) << '"' << c.root << "\" \"" << c.path << '"';
    }
  }
}

}  // namespace
}  // namespace vessarin::fs
