// The rules every attachment goes by: file kinds by name, line ends, and the
// names pasted texts get.
#include <gtest/gtest.h>

#include "files/attachment_kinds.hpp"

namespace vessarin::files {
namespace {

TEST(AttachmentKinds, TextDocumentsByExtensionOrName) {
  struct Case {
    const char* path;
    bool text;
  };
  const Case cases[] = {
      {"Dockerfile.dev", true}, {"README", true},        {"package-lock.json", true}, {".gitignore", false},
      {"x.gitignore", true},    {"notes.dat", false},    {"src/Main.CPP", true},      {"photo.tiff", false},
      {"Makefile", true},       {"dockerfile", true},    {"dockerfil", false},        {"a.editorconfig", true},
      {"report.PATCH", true},   {"archive.tar.gz", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_text_document_path(c.path), c.text) << c.path;
}

TEST(AttachmentKinds, ImagesAndTheirMimeTypes) {
  struct Case {
    const char* path;
    bool image;
    const char* mime;
  };
  const Case cases[] = {
      {"a.png", true, "image/png"},   {"a.JPG", true, "image/jpeg"},  {"a.jpeg", true, "image/jpeg"},
      {"a.gif", true, "image/gif"},   {"a.webp", true, "image/webp"}, {"a.bmp", true, "image/png"},
      {"a.tiff", false, "image/png"}, {"noext", false, "image/png"},  {".png", false, "image/png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_image_path(c.path), c.image) << c.path;
    // The type falls back to image/png for names that are not images, so it can't be used to tell
    // whether a path is one; is_image_path has to answer that.
    EXPECT_EQ(image_mime_for_path(c.path), c.mime) << c.path;
  }
}

TEST(AttachmentKinds, LineEndsBecomeLineFeeds) {
  EXPECT_EQ(normalise_line_ends("a\r\nb\rc"), "a\nb\nc");
  // A lone CR, a CRLF pair and a lone LF: three line ends, so three line feeds. Replacing each CR
  // separately would give four.
  EXPECT_EQ(normalise_line_ends("\r\r\n\n"), "\n\n\n");
  EXPECT_EQ(normalise_line_ends("plain"), "plain");
}

TEST(AttachmentKinds, PastedTextNamesByTheirFirstLine) {
  struct Case {
    const char* text;
    // How many such names are taken already. 0 gives the plain name; otherwise the suffix is held
    // + 1, so 1 gives "-2".
    std::size_t held;
    const char* name;
  };
  const Case cases[] = {
      {"\n  \nError: boom\n  at main", 0, "stack-trace.txt"},
      {"{\"a\": 1}", 1, "pasted-json-2.txt"},
      {"Build failed", 0, "build-output.txt"},
      {"npm run dev", 0, "build-output.txt"},
      {"npmrc", 0, "pasted-text.txt"},
      {"thread main panicked", 2, "stack-trace-3.txt"},
      {"  <div>", 0, "pasted-markup.txt"},
      {"[1, 2]", 0, "pasted-json.txt"},
      {"cargo test", 0, "build-output.txt"},
      {"hello", 4, "pasted-text-5.txt"},
  };
  // Blank lines and leading spaces are passed over before the text is judged. "npm run dev" counts
  // as build output but "npmrc" does not, so a matching start of a word is not enough.
  for (const Case& c : cases) EXPECT_EQ(pasted_document_name(c.text, c.held), c.name) << c.text;
}

}  // namespace
}  // namespace vessarin::files
