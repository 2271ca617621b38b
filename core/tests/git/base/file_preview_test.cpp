/*
 * Checks the parts of a file preview that need neither disk nor git. Long text is cut to a byte
 * cap and given a note, a path's extension alone can mark it as binary, and a finished preview
 * record is turned into JSON. Each test passes plain values in and compares the whole result, so
 * no state is shared.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "git/base/file_preview.hpp"

namespace vessarin::git {
namespace {

const std::string kNote = "\u2026 truncated";

TEST(CapPreviewText, CutsAfterTheLastLineBreakBeforeTheCap) {
  struct Case {
    std::string name;
    std::string text;
    std::string expected;
    bool truncated;
  };
  const std::string line(99, 'x');  // with its line break, 100 bytes
  std::string lines;
  for (int i = 0; i < 800; ++i) lines += line + "\n";  // 80,000 bytes
  const std::string e_acute = "\u00e9";                // two bytes
  const std::vector<Case> cases = {
      {"empty", "", "", false},
      {"exactly the cap", lines, lines, false},
      {"one byte over", lines + "y", lines + kNote, true},
      {"over, cut inside the last line", lines.substr(0, 79'950) + std::string(100, 'z'),
       lines.substr(0, 79'900) + kNote, true},
      {"no line break: at the cap", std::string(80'001, 'a'), std::string(80'000, 'a') + "\n" + kNote, true},
      {"no line break: back to a character's start",
       std::string(79'999, 'a') + e_acute + "b", std::string(79'999, 'a') + "\n" + kNote, true},
      {"a line break only after the cap", std::string(80'000, 'a') + "\nb",
       std::string(80'000, 'a') + "\n" + kNote, true},
  };
  for (const Case& c : cases) {
    const CappedText capped = cap_preview_text(c.text);
    EXPECT_EQ(capped.truncated, c.truncated) << c.name;
    EXPECT_EQ(capped.text.size(), c.expected.size()) << c.name;
    // EXPECT_EQ would print both long texts on a failure; the sizes above already give a hint.
    EXPECT_TRUE(capped.text == c.expected) << c.name;
  }
}

TEST(BinaryExtensions, TheThirtyIgnoringAsciiCase) {
  const std::vector<std::string> binary = {
      "png", "jpg", "jpeg", "gif", "webp", "ico", "bmp", "pdf", "zip", "gz", "7z", "rar", "exe", "dll", "so",
      "dylib", "wasm", "woff", "woff2", "ttf", "otf", "mp3", "mp4", "wav", "webm", "mov", "avi", "bin", "pdb", "obj"};
  ASSERT_EQ(binary.size(), 30u);
  for (const std::string& ext : binary) EXPECT_TRUE(has_binary_extension("dir/file." + ext)) << ext;
  EXPECT_TRUE(has_binary_extension("logo.PNG"));
  EXPECT_TRUE(has_binary_extension("archive.tar.Gz"));
  // Only the file name's last extension counts: a leading dot starts a hidden name, and a dot in a
  // folder's name is ignored.
  for (const char* text : {"main.cpp", "README", "notes.txt", "png", ".png", "a.png.txt", "x.o", "dir.png/a"}) {
    EXPECT_FALSE(has_binary_extension(text)) << text;
  }
}

TEST(FilePreviewRecord, ErrorAndItsSerialisedKeys) {
  const FilePreview error = preview_error("src/a.rs", "File not found in this project.");
  EXPECT_EQ(error.kind, "error");
  EXPECT_EQ(error.text, "File not found in this project.");
  EXPECT_FALSE(error.truncated);
  // The key order is part of the check: a default nlohmann::json object sorts its keys and would
  // put "kind" first.
  EXPECT_EQ(file_preview_json(FilePreview{"a.txt", "file", "hi\n", true}).dump(),
            R"({"path":"a.txt","kind":"file","text":"hi\n","truncated":true})");
}

}  // namespace
}  // namespace vessarin::git
