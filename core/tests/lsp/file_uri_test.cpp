// Paths to document URIs and back: the four escapes, absolute paths, URIs
// that are not file URIs, and the round trip.
#include <gtest/gtest.h>

#include "lsp/file_uri.hpp"

namespace vessarin::lsp {
namespace {

TEST(FileUri, PathsBecomeUrisWithFourEscapes) {
  struct Case {
    const char* path;
    const char* uri;
  };
  const Case cases[] = {
      {"/home/ann/src/main.rs", "file:///home/ann/src/main.rs"},
      {"/tmp/a b#c?d%e", "file:///tmp/a%20b%23c%3Fd%25e"},
      {"/tmp/%20", "file:///tmp/%2520"},
      {"/tmp/caf\xC3\xA9 \xE2\x82\xAC.txt", "file:///tmp/caf\xC3\xA9%20\xE2\x82\xAC.txt"},
      {"/tmp/back\\slash", "file:///tmp/back\\slash"},
      {"relative/x.py", "file:///relative/x.py"},
  };
  for (const Case& c : cases) EXPECT_EQ(file_uri_from_path(c.path), c.uri) << c.path;
  // A name that is not UTF-8 is written lossily.
  EXPECT_EQ(file_uri_from_path(std::string("/tmp/\xFF")), "file:///tmp/\xEF\xBF\xBD");
}

TEST(FileUri, FileUrisBecomePaths) {
  struct Case {
    const char* uri;
    const char* path;  // nullptr: none
  };
  const Case cases[] = {
      {"file:///home/ann/src/main.rs", "/home/ann/src/main.rs"},
      {"file://home/ann/x", "/home/ann/x"},
      {"file:////srv//x", "/srv//x"},
      {"file:///tmp/a%20b%23c%3Fd%25e", "/tmp/a b#c?d%e"},
      {"file:///tmp/a%3fb%7E", "/tmp/a%3fb%7E"},  // lower-case and other escapes stay
      {"file:///tmp/%2520", "/tmp/%20"},
      {"file://", nullptr},
      {"file:///", nullptr},
      {"file:", nullptr},
      {"untitled:Untitled-1", nullptr},
      {"https://example.com/a", nullptr},
      {"FILE:///tmp/x", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto path = path_from_file_uri(c.uri);
    if (c.path == nullptr) {
      EXPECT_FALSE(path) << c.uri;
    } else {
      ASSERT_TRUE(path) << c.uri;
      EXPECT_EQ(path->string(), c.path) << c.uri;
    }
  }
}

TEST(FileUri, AbsolutePathsComeBackUnchanged) {
  for (const char* p : {"/a", "/tmp/x y/z#1?.md", "/tmp/100%/done", "/w/\xE6\x97\xA5\xE6\x9C\xAC.txt"}) {
    const auto back = path_from_file_uri(file_uri_from_path(p));
    ASSERT_TRUE(back) << p;
    EXPECT_EQ(back->string(), p);
  }
}

}  // namespace
}  // namespace vessarin::lsp
