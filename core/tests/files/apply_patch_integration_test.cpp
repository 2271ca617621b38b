// ApplyPatch on real files: what it reports, what it writes, and that a
// rejected or failed patch leaves every file as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "files/file_tools.hpp"
#include "files/files_test_support.hpp"

namespace vessarin::files {
namespace {

using testing::diff_against;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Drives apply_patch_tool against a temporary workspace and compares the returned text, the files
// on disk and the checkpoint index with exact expectations. patch_args puts the begin and end
// lines around a body, so most cases spell out only their operations. The fixture seeds a.txt and
// c.txt before each test, and expect_untouched compares the workspace with that seed after a patch
// that must fail. Cases in one table share a workspace, so each relies on the earlier ones having
// left the files it uses alone.
Json patch_args(const std::string& body) { return Json{{"patch", "*** Begin Patch\n" + body + "*** End Patch\n"}}; }

class ApplyPatchTool : public ::testing::Test {
 protected:
  TempDir ws{"vessarin-ws"};
  TempDir scratch{"vessarin-expected"};
  agent::RunContext ctx = testing::context_for(ws.path());

  // Runs before each test, so a patch that changes these files in one test can't affect another.
  // The Post-edit text, the byte counts and expect_untouched all depend on this exact content.
  void SetUp() override {
    write_text(ws / "a.txt", "one\ntwo\nthree\nfour\n");
    write_text(ws / "c.txt", "to delete\n");
  }
  // Besides the two seeded files it checks for "new", so a case that wants a leftover added file
  // to be noticed must add it below new/. The checks are EXPECTs, so a table loop goes on to its
  // next case after a mismatch.
  void expect_untouched() {
    EXPECT_EQ(diff_against(scratch.path(), ws / "a.txt", "one\ntwo\nthree\nfour\n"), "");
    EXPECT_EQ(read_text(ws / "c.txt"), "to delete\n");
    EXPECT_FALSE(stdfs::exists(ws / "new"));
  }
};

TEST_F(ApplyPatchTool, AddsUpdatesAndDeletes) {
  // The hunk's first line, " two", is context: it has to match but is not changed. Only "three" is
  // replaced, by two lines.
  auto r = apply_patch_tool(patch_args("*** Add File: new/b.txt\n+hi\n+\n"
                                       "*** Update File: a.txt\n@@\n two\n-three\n+THREE\n+3.5\n"
                                       "*** Delete File: c.txt\n"),
                            ctx);
  ASSERT_TRUE(r.ok) << r.text;
  // The sizes are those of the written files: "hi\n\n" is 4 bytes, and a.txt grows from 19 to 23
  // because "3.5\n" adds 4. The context shows six lines for five lines of text, since the empty
  // piece after the last line feed is numbered too.
  EXPECT_EQ(r.text,
            "Patch applied: added new/b.txt (4 bytes), updated a.txt (23 bytes), deleted c.txt.\na.txt:\nPost-edit "
            "context (new file, lines 1-6 of 6 \u2014 no need to re-read to verify):\n    1\tone\n    2\ttwo\n    "
            "3\tTHREE\n    4\t3.5\n    5\tfour\n    6\t");
  EXPECT_EQ(diff_against(scratch.path(), ws / "a.txt", "one\ntwo\nTHREE\n3.5\nfour\n"), "");
  EXPECT_EQ(diff_against(scratch.path(), ws / "new/b.txt", "hi\n\n"), "");
  EXPECT_FALSE(stdfs::exists(ws / "c.txt"));
  // The update and the delete were checkpointed.
  const auto entries = read_checkpoint_index(ws.path(), checkpoint_scope(ctx.session_id));
  // Three operations give two entries, because the added file had no earlier content to keep. This
  // is an ASSERT since the lines below index into the list.
  ASSERT_EQ(entries.size(), 2u);
  // The blob holds the text from before the patch, which is what a restore needs.
  EXPECT_EQ(read_text(entries[0].blob), "one\ntwo\nthree\nfour\n");
  EXPECT_EQ(entries[1].path, "c.txt");
}

TEST_F(ApplyPatchTool, LineEndings) {
  write_text(ws / "crlf.txt", "a\r\nb\r\n");
  write_text(ws / "nofinal.txt", "a\nb");
  write_text(ws / "empty.txt", "");
  // The hunks use bare line feeds, yet "-a" must match a line stored as "a\r\n". All three files
  // go through one patch, so a single hunk that failed to match would reject the lot.
  auto r = apply_patch_tool(patch_args("*** Update File: crlf.txt\n@@\n-a\n+A\n"
                                       "*** Update File: nofinal.txt\n@@\n-b\n+B\n"
                                       "*** Update File: empty.txt\n@@\n+first\n"),
                            ctx);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(diff_against(scratch.path(), ws / "crlf.txt", "A\nb\n"), "");
  // The replaced last line had no line feed and must not gain one, although the patch line itself
  // ends in one.
  EXPECT_EQ(diff_against(scratch.path(), ws / "nofinal.txt", "a\nB"), "");
  // A hunk with only added lines has nothing to match, so it can fill an empty file. Here the new
  // line does get its line feed.
  EXPECT_EQ(diff_against(scratch.path(), ws / "empty.txt", "first\n"), "");
}

TEST_F(ApplyPatchTool, RejectionsChangeNothing) {
  write_text(ws / "bin.dat", std::string("\xff\xfe", 2));
  const std::string parent = ws.path().parent_path().string();
  // Several bodies put a valid operation before the bad one, such as deleting c.txt ahead of a
  // hunk that doesn't match. If operations were applied as they were read, that first one would
  // leave a trace.
  struct Case {
    const char* name;
    std::string body;
    // Compared in full. Messages quote the path as the patch spelled it, so ./x/../a.txt appears
    // unchanged although it is recognised as a.txt. In the range header case all that follows the
    // opening "@@ " is taken as a locator, closing "@@" included.
    std::string error;
  } cases[] = {
      {"two updates of one path",
       "*** Update File: a.txt\n@@\n-one\n+ONE\n*** Add File: new/x.txt\n+x\n*** Update File: a.txt\n@@\n-two\n+TWO\n",
       "ApplyPatch REJECTED (nothing was changed): a.txt is named by more than one operation \u2014 the later one "
       "would overwrite the earlier. Put every change to one file into a single Update File section."},
      {"same file through another spelling", "*** Update File: a.txt\n@@\n-one\n+1\n*** Delete File: ./x/../a.txt\n",
       "ApplyPatch REJECTED (nothing was changed): ./x/../a.txt is named by more than one operation \u2014 the later "
       "one would overwrite the earlier. Put every change to one file into a single Update File section."},
      {"delete of a missing file", "*** Add File: new/x.txt\n+x\n*** Delete File: gone.txt\n",
       "ApplyPatch REJECTED (nothing was changed): Delete File gone.txt \u2014 no such file."},
      {"add over an existing file", "*** Add File: c.txt\n+x\n",
       "ApplyPatch REJECTED (nothing was changed): Add File c.txt already exists \u2014 use Update File (or Write to "
       "replace it)."},
      {"update of a non-UTF-8 file", "*** Update File: bin.dat\n@@\n-x\n+y\n",
       "ApplyPatch REJECTED (nothing was changed): Update File bin.dat: file is not valid UTF-8 text"},
      {"hunk does not match", "*** Delete File: c.txt\n*** Update File: a.txt\n@@\n-nine\n+9\n",
       "ApplyPatch REJECTED (nothing was changed): hunk 1 of a.txt does not match the file. First expected line: "
       "\"nine\".\nThe first expected line is not present from line 1 on. The file there now reads:\n    1\tone\n    "
       "2\ttwo\n    3\tthree\n    4\tfour\nRegenerate the hunk against this content."},
      {"unified diff range header", "*** Update File: a.txt\n@@ -1,2 +1,2 @@\n-one\n+1\n",
       "ApplyPatch: hunk 1 locator \"-1,2 +1,2 @@\" not found in a.txt after line 0."},
      {"path outside", "*** Add File: ../evil.txt\n+x\n",
       "Refused: ../evil.txt resolves outside the workspace (" + parent + "/evil.txt)."},
      {"protected file", "*** Add File: .vessarin/hooks.json\n+{}\n",
       "ApplyPatch refused: .vessarin/hooks.json decides what agents may run or load (command allow-list, hooks, MCP "
       "servers, agent classes). Agents never change it; ask the operator to make this change."},
  };
  for (const auto& c : cases) {
    auto r = apply_patch_tool(patch_args(c.body), ctx);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.text, c.error) << c.name;
    expect_untouched();
  }
  // ../evil.txt would land beside the workspace, where expect_untouched doesn't look.
  EXPECT_FALSE(stdfs::exists(ws.path().parent_path() / "evil.txt"));
  // Still empty after every case, even those where a valid update or delete came first: no
  // checkpoint may be recorded until the whole patch has been accepted.
  EXPECT_TRUE(read_checkpoint_index(ws.path(), checkpoint_scope(ctx.session_id)).empty());
}

TEST_F(ApplyPatchTool, FailureWhileWritingPutsEverythingBack) {
  // "c.txt/inner" passes validation (nothing exists there) but cannot be
  // created, after a.txt was already updated and "new/" created.
  auto r = apply_patch_tool(patch_args("*** Update File: a.txt\n@@\n-one\n+ONE\n"
                                       "*** Add File: new/deep/x.txt\n+x\n"
                                       "*** Add File: c.txt/inner\n+y\n"),
                            ctx);
  EXPECT_FALSE(r.ok);
  // Only the fixed start and end of the message are compared; the reason between them is left
  // open.
  EXPECT_TRUE(r.text.starts_with("ApplyPatch failed writing c.txt/inner: ")) << r.text;
  EXPECT_TRUE(r.text.ends_with(" \u2014 the files changed before it were put back, so nothing was changed.")) << r.text;
  // Here this also proves that the folders new/ and new/deep, made for the second operation, are
  // removed again and not just the file in them.
  expect_untouched();
}

TEST_F(ApplyPatchTool, ArgumentForms) {
  // "input" and "diff" are accepted in place of "patch", but a "patch" of the wrong type is an
  // error even when a usable "input" stands next to it. That refused case and a later accepted one
  // both add z.txt, so the later one would fail if the first had written it. The accepted forms
  // also show that the end line needs no line feed after it and that an added file may be empty.
  struct Case {
    Json args;
    bool ok;
    std::string text;
  } cases[] = {
      {Json::object(), false, "ApplyPatch: missing 'patch'."},
      {Json{{"patch", 5}}, false, "ApplyPatch: missing 'patch'."},
      {Json{{"patch", " \n "}}, false, "ApplyPatch: missing 'patch'."},
      {Json{{"patch", 5}, {"input", "*** Begin Patch\n*** Add File: z.txt\n+z\n*** End Patch"}}, false,
       "ApplyPatch: missing 'patch'."},
      {Json::array(), false, "ApplyPatch: missing 'patch'."},
      {Json{{"input", "*** Begin Patch\n*** Add File: z.txt\n+z\n*** End Patch"}}, true,
       "Patch applied: added z.txt (2 bytes)."},
      {Json{{"diff", "*** Begin Patch\n*** Add File: y.txt\n*** End Patch"}}, true, "Patch applied: added y.txt (0 bytes)."},
      {Json{{"patch", "*** Begin Patch\n*** Add File: w.txt\n+w\n"}}, false,
       "ApplyPatch: missing '*** End Patch' terminator."},
  };
  for (const auto& c : cases) {
    auto r = apply_patch_tool(c.args, ctx);
    EXPECT_EQ(r.ok, c.ok) << c.args.dump();
    EXPECT_EQ(r.text, c.text) << c.args.dump();
  }
  // The add operation was complete and only the end line was missing, so a cut-off patch must not
  // be applied in part.
  EXPECT_FALSE(stdfs::exists(ws / "w.txt"));
}

}  // namespace
}  // namespace vessarin::files
