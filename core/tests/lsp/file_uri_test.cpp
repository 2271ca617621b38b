// Paths to document URIs and back: every byte outside the unreserved set
// escaped, escapes of either case decoded, escaped slashes and NULs refused,
// and URIs a server re-encoded still naming the same file.
#include <gtest/gtest.h>

#include "lsp/file_uri.hpp"

namespace vessarin::lsp {
namespace {

TEST(FileUri, PathsBecomeUrisWithEveryOtherByteEscaped) {
  struct Case {
    const char* path;
    const char* uri;
  };
  const Case cases[] = {
      {"/home/ann/src/main.rs", "file:///home/ann/src/main.rs"},
      {"/home/u/My Project/a.rs", "file:///home/u/My%20Project/a.rs"},
      {"/tmp/a b#c?d%e", "file:///tmp/a%20b%23c%3Fd%25e"},
      {"/tmp/%20", "file:///tmp/%2520"},
      {"/tmp/\xC3\xA4+@ b.c", "file:///tmp/%C3%A4%2B%40%20b.c"},
      {"/tmp/x-y_z.~v", "file:///tmp/x-y_z.~v"},
      {"/tmp/back\\slash", "file:///tmp/back%5Cslash"},
      {"/tmp/a:b;c=d&e", "file:///tmp/a%3Ab%3Bc%3Dd%26e"},
      {"relative/x.py", "file:///relative/x.py"},
  };
  for (const Case& c : cases) EXPECT_EQ(file_uri_from_path(c.path), c.uri) << c.path;
  // A name that is not UTF-8 keeps its bytes.
  EXPECT_EQ(file_uri_from_path(std::string("/tmp/\xFF\x80")), "file:///tmp/%FF%80");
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
      {"file:///home/u/My%20Project/a.rs", "/home/u/My Project/a.rs"},
      {"file:///tmp/a%20b%23c%3Fd%25e", "/tmp/a b#c?d%e"},
      {"file:///tmp/%c3%a4%2b%40", "/tmp/\xC3\xA4+@"},  // lower-case escapes decode
      {"file:///tmp/a%3fb%7E", "/tmp/a?b~"},
      {"file:///tmp/%2520", "/tmp/%20"},
      {"file:///tmp/%FF", "/tmp/\xFF"},
      {"file:///tmp/100%", "/tmp/100%"},      // not an escape: kept
      {"file:///tmp/%zz%4", "/tmp/%zz%4"},    // nor these
      {"file:///tmp/a%2fb", nullptr},         // an escaped slash names no file
      {"file:///tmp/a%2Fb", nullptr},
      {"file:///tmp/a%00b", nullptr},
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
  for (const char* p : {"/a", "/tmp/x y/z#1?.md", "/tmp/100%/done", "/w/\xE6\x97\xA5\xE6\x9C\xAC.txt",
                        "/w/\xC3\xA4+@ b.c", "/w/\xFF\xFE raw", "/w/a\\b"}) {
    const auto back = path_from_file_uri(file_uri_from_path(p));
    ASSERT_TRUE(back) << p;
    EXPECT_EQ(back->string(), p);
  }
}

TEST(FileUri, ReEncodedUrisNameTheSameDocument) {
  const std::string ours = file_uri_from_path("/w/\xC3\xA4+@ b.c");
  // As a server may write it back: raw UTF-8, lower-case escapes, "+" and "@" bare.
  for (const char* theirs :
       {"file:///w/\xC3\xA4+@%20b.c", "file:///w/%c3%a4%2b%40%20b.c", "file:///w/%C3%A4+@%20b.c"}) {
    EXPECT_TRUE(same_document_uri(ours, theirs)) << theirs;
    EXPECT_EQ(canonical_document_uri(theirs), ours) << theirs;
  }
  EXPECT_FALSE(same_document_uri(ours, "file:///w/other.c"));
  EXPECT_TRUE(same_document_uri("untitled:1", "untitled:1"));
  EXPECT_FALSE(same_document_uri("untitled:1", "untitled:2"));
  EXPECT_EQ(canonical_document_uri("untitled:1"), "untitled:1");
}

}  // namespace
}  // namespace vessarin::lsp
