// The patch envelope's grammar and the in-memory hunk matching.
#include <gtest/gtest.h>

#include "files/patch_envelope.hpp"
#include "util/time.hpp"

namespace vessarin::files {
namespace {

// Checks the patch format in two stages that share PatchHunk: parse_patch_envelope turns patch
// text into a list of file operations, and apply_hunks matches the hunks of one file against its
// lines in memory. The parser tests cover refusals with their full messages, then the looser
// spellings that are accepted. The hunk tests build their hunks directly, so they don't depend on
// the parser, and the name f.txt serves only the messages. A clock is passed to apply_hunks
// because the search has a time limit, which the last test drives with a fake clock.
TEST(PatchEnvelope, MalformedEnvelopes) {
  struct Case {
    const char* name;
    const char* patch;
    const char* error;
  } cases[] = {
      {"no begin marker", "hello\n*** End Patch",
       "ApplyPatch: expected '*** Begin Patch' first, found: \"hello\". Wrap the patch in '*** Begin Patch' / '*** "
       "End Patch' markers."},
      {"missing end", "*** Begin Patch\n*** Add File: a.txt\n+x\n", "ApplyPatch: missing '*** End Patch' terminator."},
      {"no operations", "*** Begin Patch\n\n*** End Patch", "ApplyPatch: the patch contains no file operations."},
      {"add body line without plus", "*** Begin Patch\n*** Add File: a.txt\n+x\ny\n*** End Patch",
       "ApplyPatch: every line of an Add File body must start with '+' (file a.txt, line \"y\")."},
      {"blank line in add body", "*** Begin Patch\n*** Add File: a.txt\n+x\n\n+y\n*** End Patch",
       "ApplyPatch: every line of an Add File body must start with '+' (file a.txt, line \"\")."},
      {"header without blank", "*** Begin Patch\n*** Add File:a.txt\n+x\n*** End Patch",
       "ApplyPatch: expected '*** Add/Update/Delete File:' or '*** End Patch', found: \"*** Add File:a.txt\"."},
      {"move marker of another dialect", "*** Begin Patch\n*** Update File: a.txt\n@@\n-a\n+b\n*** Move to: b.txt\n*** End Patch",
       "ApplyPatch: expected '*** Add/Update/Delete File:' or '*** End Patch', found: \"*** Move to: b.txt\"."},
      {"update without hunk", "*** Begin Patch\n*** Update File: a.txt\n\n*** End Patch",
       "ApplyPatch: Update File a.txt has no '@@' hunks. To replace a whole file use Write; to change parts, give "
       "'@@' hunks with context."},
      {"line before hunk header", "*** Begin Patch\n*** Update File: a.txt\n-a\n*** End Patch",
       "ApplyPatch: expected an '@@' hunk header in Update File a.txt, found: \"-a\"."},
      {"unified diff file headers", "*** Begin Patch\n--- a/a.txt\n+++ b/a.txt\n*** End Patch",
       "ApplyPatch: expected '*** Add/Update/Delete File:' or '*** End Patch', found: \"--- a/a.txt\"."},
      {"empty hunk", "*** Begin Patch\n*** Update File: a.txt\n@@ x\n@@ y\n-a\n*** End Patch",
       "ApplyPatch: empty hunk in Update File a.txt."},
  };
  for (const auto& c : cases) {
    auto r = parse_patch_envelope(c.patch);
    // A row that parses by mistake ends the whole test here, before error() is called on a result
    // that holds none.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.error) << c.name;
  }
}

TEST(PatchEnvelope, AcceptedForms) {
  // One patch collects the tolerated variations: a code fence line and a blank line ahead of the
  // begin marker, indented markers with closing asterisks, a CRLF ending, extra blanks around
  // paths, and text after the end marker.
  const char* patch =
      "```diff\n\n  *** Begin Patch ***\r\n"
      "*** Add File: new/a.txt  \n+one\n+\n"
      "*** Delete File:  old.txt\n"
      "*** Update File: src/m.rs\n\n@@ fn main\n ctx\n-old\n+new\n\n"
      "  *** End Patch ***\ntrailing text is ignored\n";
  auto r = parse_patch_envelope(patch);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].kind, PatchOpKind::Add);
  EXPECT_EQ((*r)[0].path, "new/a.txt");
  // Each body line loses its plus sign and gains a line feed, so "+one" and a lone "+" give
  // "one\n\n". An empty line in the new file must be written as "+", since a bare blank line
  // between body lines is refused.
  EXPECT_EQ((*r)[0].content, "one\n\n");
  EXPECT_EQ((*r)[1].kind, PatchOpKind::Delete);
  EXPECT_EQ((*r)[1].path, "old.txt");
  ASSERT_EQ((*r)[2].hunks.size(), 1u);
  // Context lines go into both lists, removed lines only into expected and added lines only into
  // replacement. Matching looks for expected as one block and puts replacement in its place, so
  // unchanged context has to be in both.
  const PatchHunk& h = (*r)[2].hunks[0];
  EXPECT_EQ(h.locator, "fn main");
  // The blank line after the hunk is an empty context line of it.
  EXPECT_EQ(h.expected, (std::vector<std::string>{"ctx", "old", ""}));
  EXPECT_EQ(h.replacement, (std::vector<std::string>{"ctx", "new", ""}));

  // An Add File without a body is valid and creates empty content, whereas an Update File without
  // hunks is an error.
  auto empty_add = parse_patch_envelope("*** Begin Patch\n*** Add File: e.txt\n*** End Patch");
  ASSERT_TRUE(empty_add);
  EXPECT_EQ((*empty_add)[0].content, "");
}

TEST(PatchEnvelope, Markers) {
  EXPECT_TRUE(is_patch_marker("*** End Patch", "End Patch"));
  EXPECT_TRUE(is_patch_marker("   *** End Patch ***  ", "End Patch"));
  // After the marker text only blanks and closing asterisks may follow, and the blank after the
  // leading asterisks is required.
  EXPECT_FALSE(is_patch_marker("*** End Patch!", "End Patch"));
  EXPECT_FALSE(is_patch_marker("***End Patch", "End Patch"));
  EXPECT_TRUE(lines_match_trim_end("a  ", "a\t"));
  // Only trailing whitespace is ignored; indentation has to agree, which is why the hunk row with
  // a differing indent is rejected.
  EXPECT_FALSE(lines_match_trim_end(" a", "a"));
}

// The braces pick the vector's iterator-range constructor, because a pointer to const char* can't
// convert to std::string; each literal is copied into its own string.
std::vector<std::string> L(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

TEST(ApplyHunks, Table) {
  ManualClock clock;
  struct Case {
    const char* name;
    std::vector<std::string> file;
    std::vector<PatchHunk> hunks;
    std::vector<std::string> result;
    const char* error;
  } cases[] = {
      {"replace middle", L({"a", "b", "c"}), {{"", {"b"}, {"B"}}}, L({"a", "B", "c"}), nullptr},
      {"trailing whitespace tolerated", L({"a", "b   ", "c"}), {{"", {"a", "b"}, {"a", "x"}}}, L({"a", "x", "c"}), nullptr},
      {"insert at top", L({"a"}), {{"", {}, {"top"}}}, L({"top", "a"}), nullptr},
      {"locator moves the cursor", L({"x", "fn f", "x"}), {{"fn f", {"x"}, {"y"}}}, L({"x", "fn f", "y"}), nullptr},
      {"hunks in order", L({"a", "b", "a", "b"}), {{"", {"a"}, {"1"}}, {"", {"a"}, {"2"}}}, L({"1", "b", "2", "b"}),
       nullptr},
      {"indentation differs",
       L({"l1", "l2", "    x", "l4"}),
       {{"", {"x", "l4"}, {"y"}}},
       {},
       "ApplyPatch REJECTED (nothing was changed): hunk 1 of f.txt does not match the file. First expected line: "
       "\"x\".\nA line matching the first expected line is at line 3 but its surrounding context differs. The file "
       "there now reads:\n    1\tl1\n    2\tl2\n    3\t    x\n    4\tl4\nRegenerate this hunk's context to match "
       "the above \u2014 no need to re-read the file."},
      {"first line absent", L({"a"}), {{"", {"zz"}, {"y"}}}, {},
       "ApplyPatch REJECTED (nothing was changed): hunk 1 of f.txt does not match the file. First expected line: "
       "\"zz\".\nThe first expected line is not present from line 1 on. The file there now reads:\n    1\ta\n"
       "Regenerate the hunk against this content."},
      {"unified diff range header", L({"a"}), {{"-1,2 +1,2 @@", {"a"}, {"b"}}}, {},
       "ApplyPatch: hunk 1 locator \"-1,2 +1,2 @@\" not found in f.txt after line 0."},
      {"empty file", {}, {{"", {"a"}, {"b"}}}, {},
       "ApplyPatch REJECTED (nothing was changed): hunk 1 of f.txt does not match the file. First expected line: "
       "\"a\".\nThe first expected line is not present from line 1 on. The file there now reads:\n    (file is "
       "empty)\nRegenerate the hunk against this content."},
  };
  for (const auto& c : cases) {
    auto r = apply_hunks(c.file, c.hunks, "f.txt", clock);
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message, c.error) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message;
      EXPECT_EQ(*r, c.result) << c.name;
    }
  }
}

// A clock whose monotonic time jumps a second at every reading.
class LeapingClock final : public Clock {
 public:
  std::int64_t now_ms() const override { return 0; }
  // The first reading returns 0, the second 1000 and the seventh 6000, so time passes only by
  // being asked for and the test needs no real waiting.
  std::int64_t monotonic_ms() const override { return (readings_++) * 1000; }
  void sleep_ms(std::int64_t) const override {}
  // Mutable because the overridden clock methods are const; the test also reads it to learn how
  // often the time was asked for.
  mutable std::int64_t readings_ = 0;
};

TEST(ApplyHunks, StopsAtTheTimeBudget) {
  std::vector<std::string> file(100000, "same");
  // The first two lines fit nearly everywhere and the third nowhere, so the search keeps failing
  // late and has to go on to the next candidate. With 100000 lines there are far more candidates
  // than the roughly six times 1024 needed to use up the budget.
  PatchHunk hunk{"", {"same", "same", "different"}, {"x"}};
  LeapingClock clock;
  auto r = apply_hunks(file, {hunk}, "big.txt", clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "ApplyPatch REJECTED (nothing was changed): hunk 1 of big.txt did not match within 5s. First expected "
            "line: \"same\". Re-read the file and regenerate the patch against its current content.");
  // The clock is read only every 1024th candidate: the budget ran out after
  // six readings past the start.
  EXPECT_EQ(clock.readings_, 7);
}

}  // namespace
}  // namespace vessarin::files
