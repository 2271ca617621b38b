// Write, Edit and MultiEdit on real files; edited files are compared with
// the expected text through `git diff --no-index`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "files/file_tools.hpp"
#include "files/files_test_support.hpp"

namespace vessarin::files {
namespace {

using testing::diff_against;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Parsing throws on malformed text, so a slip in one of the raw strings ends the test instead of
// reaching a tool.
Json J(const std::string& text) { return Json::parse(text); }

// The second folder is where diff_against works with the expected text. An empty diff means the
// file matches.
class WriteTools : public ::testing::Test {
 protected:
  TempDir ws{"vessarin-ws"};
  TempDir scratch{"vessarin-expected"};
  agent::RunContext ctx = testing::context_for(ws.path());
  // Reads the index from disk at each call and gives 0 when nothing was recorded, so it can be
  // asked before and after a tool runs.
  std::size_t checkpoint_count() { return read_checkpoint_index(ws.path(), checkpoint_scope(ctx.session_id)).size(); }
};

TEST_F(WriteTools, EditReportsDiffAndExcerpt) {
  write_text(ws / "a.txt", "one\ntwo\nthree\nfour\nfive\n");
  auto r = edit_tool(J(R"({"file_path":"a.txt","old_string":"three","new_string":"THREE"})"), ctx);
  ASSERT_TRUE(r.ok) << r.text;
  // The text has 4+4+6+5+5 = 24 bytes, and THREE is as long as three, hence 24 -> 24. The final
  // newline counts as starting an empty sixth line, which is why the excerpt runs to 6.
  EXPECT_EQ(r.text,
            "Edited a.txt (+1 -1, 24 -> 24 bytes)\n- three\n+ THREE\n\nPost-edit context (new file, lines 1-6 of 6 "
            "\u2014 no need to re-read to verify):\n    1\tone\n    2\ttwo\n    3\tTHREE\n    4\tfour\n    5\tfive\n    6\t");
  EXPECT_EQ(diff_against(scratch.path(), ws / "a.txt", "one\ntwo\nTHREE\nfour\nfive\n"), "");
  EXPECT_EQ(checkpoint_count(), 1u);
}

TEST_F(WriteTools, EditTable) {
  struct Case {
    const char* name;
    // Line endings come from the file, not the arguments: "a\nb" matches a CRLF file, and the
    // three new lines are written with CRLF, so 9 bytes become 12. In the whitespace case the
    // three blanks after "if x:" do not stop the match and go away with the replaced text, 18 ->
    // 17.
    std::string before;
    // A missing new text means deletion, so dropping "drop\n" takes 10 bytes to 5. With
    // replace_all the +1 -1 describes one replacement, while 3x and the byte counts cover all
    // three.
    std::string args;  // without the file_path
    // Arguments of the wrong type are not converted: replace_all "yes" counts as not set, and
    // old_string 5 is treated as empty. The bytes c3 28 are no valid UTF-8 sequence, so that file
    // is refused although "x" occurs in it.
    bool ok;
    std::string text;   // expected text (prefix for successes)
    std::string after;  // expected file
  } cases[] = {
      {"crlf kept crlf", "a\r\nb\r\nc\r\n", R"("old_string":"a\nb","new_string":"x\ny\nz")", true,
       "Edited f.txt (+3 -2, 9 -> 12 bytes)\n- a\n- b\n+ x\n+ y\n+ z\n", "x\r\ny\r\nz\r\nc\r\n"},
      {"trailing whitespace tier", "if x:   \n    go()\n", R"j("old_string":"if x:\n    go()","new_string":"if y:\n    stop()")j",
       true, "Edited f.txt (+2 -2, 18 -> 17 bytes)\n- if x:\n-     go()\n+ if y:\n+     stop()\n", "if y:\n    stop()\n"},
      {"ambiguous old", "ab\nab\n", R"("old_string":"ab","new_string":"c")", false,
       "Edit: old_string appears 2 times. Pass replace_all:true or extend old_string to make it unique. (in f.txt)",
       "ab\nab\n"},
      {"replace all", "ab\nab\nab\n", R"("old_string":"ab","new_string":"c","replace_all":true)", true,
       "Edited f.txt (+1 -1, 3x, 9 -> 6 bytes)\n- ab\n+ c\n", "c\nc\nc\n"},
      {"replace_all must be true", "ab\nab\n", R"("old_string":"ab","new_string":"c","replace_all":"yes")", false,
       "Edit: old_string appears 2 times. Pass replace_all:true or extend old_string to make it unique. (in f.txt)",
       "ab\nab\n"},
      {"empty new deletes", "keep\ndrop\n", R"("old_str":"drop\n")", true, "Edited f.txt (+0 -1, 10 -> 5 bytes)\n- drop\n",
       "keep\n"},
      {"aliases", "x", R"("oldText":"x","replacement":"y")", true, "Edited f.txt (+1 -1, 1 -> 1 bytes)\n- x\n+ y\n", "y"},
      {"old of wrong type", "x", R"("old_string":5,"new_string":"y")", false, "Edit: old_string cannot be empty", "x"},
      {"non utf8 file", std::string("\xc3\x28 x", 4), R"("old_string":"x","new_string":"y")", false,
       "file is not valid UTF-8 text", std::string("\xc3\x28 x", 4)},
  };
  for (const auto& c : cases) {
    write_text(ws / "f.txt", c.before);
    // The args are the inside of a JSON object; this adds the path in front and the closing brace.
    auto r = edit_tool(J(R"({"file_path":"f.txt",)" + c.args + "}"), ctx);
    EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.text;
    // A success goes on with the excerpt after the edit, so only its start is compared. An error
    // must match in full.
    if (c.ok) {
      EXPECT_TRUE(r.text.starts_with(c.text)) << c.name << ": " << r.text;
    } else {
      EXPECT_EQ(r.text, c.text) << c.name;
    }
    // Checked for refused edits too, where the expected text equals the original: an error must
    // leave the file untouched.
    EXPECT_EQ(diff_against(scratch.path(), ws / "f.txt", c.after), "") << c.name;
  }
}

TEST_F(WriteTools, EditNeverCreatesAndKeepsPermissions) {
  // A missing file is reported as such, even though the call has no new_string.
  EXPECT_EQ(edit_tool(J(R"({"file_path":"nope.txt","old_string":"a"})"), ctx).text, "No such file or directory");
  EXPECT_FALSE(stdfs::exists(ws / "nope.txt"));
  write_text(ws / "run.sh", "echo a\n");
  ::chmod((ws / "run.sh").c_str(), 0755);
  ASSERT_TRUE(edit_tool(J(R"({"file_path":"run.sh","old_string":"a","new_string":"b"})"), ctx).ok);
  struct stat st {};
  ASSERT_EQ(::stat((ws / "run.sh").c_str(), &st), 0);
  // The mask drops the file type bits. However the edit writes the file, the execute bits have to
  // be there afterwards, or an edited script would no longer run.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(WriteTools, MultiEditAllOrNothing) {
  write_text(ws / "m.txt", "alpha\nbeta\ngamma\n");
  // The first edit would succeed by itself; the second finds no "delta". The error counts edits
  // from 1, and neither the file nor the checkpoint index may show a trace of the first.
  auto failed = multi_edit_tool(
      J(R"({"file_path":"m.txt","edits":[{"old_string":"alpha","new_string":"A"},{"old_string":"delta","new_string":"D"}]})"),
      ctx);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text,
            "MultiEdit: edit #2 failed: old_string not found. Tried to replace:\ndelta\n\nNo line matching \"delta\" is "
            "in the file \u2014 it may already have changed. Read the file to find the current text before retrying. "
            "(no change written to m.txt).");
  EXPECT_EQ(diff_against(scratch.path(), ws / "m.txt", "alpha\nbeta\ngamma\n"), "");
  EXPECT_EQ(checkpoint_count(), 0u);

  // "A1\nbeta" exists only once the first edit has been applied, so each edit must work on the
  // result of the one before. The totals add up per edit: +1 -1 and +1 -2 give +2 -3, and 17 bytes
  // shrink to the 8 of "B\ngamma\n".
  auto chained = multi_edit_tool(
      J(R"({"file_path":"m.txt","changes":[{"old_string":"alpha","new_string":"A1"},{"old_string":"A1\nbeta","new_string":"B"}]})"),
      ctx);
  ASSERT_TRUE(chained.ok) << chained.text;
  EXPECT_EQ(chained.text,
            "MultiEdit: applied 2 edit(s) to m.txt (+2 -3, 17 -> 8 bytes)\n@@ edit 1\n- alpha\n+ A1\n@@ edit 2\n- A1\n- "
            "beta\n+ B\n");
  EXPECT_EQ(diff_against(scratch.path(), ws / "m.txt", "B\ngamma\n"), "");
  // One checkpoint for the whole call, not one per edit, so a rewind undoes them together.
  EXPECT_EQ(checkpoint_count(), 1u);

  // The file now starts with "B", so the cases that name B fail for the shape of their arguments
  // and not for want of a match. A list element that is no object reads as an edit with an empty
  // old_string. The last case shows that a missing path is reported before an empty list.
  struct Case {
    std::string args;
    std::string error;
  } cases[] = {
      {R"({"file_path":"m.txt"})", "MultiEdit: 'edits' must be an array of {old_string, new_string, replace_all?}"},
      {R"({"file_path":"m.txt","edits":{"old_string":"B"}})",
       "MultiEdit: 'edits' must be an array of {old_string, new_string, replace_all?}"},
      {R"({"file_path":"m.txt","edits":[]})", "MultiEdit: 'edits' is empty \u2014 nothing to do."},
      {R"({"file_path":"m.txt","edits":["B"]})",
       "MultiEdit: edit #1 failed: old_string cannot be empty (no change written to m.txt)."},
      {R"({"edits":[]})", "MultiEdit: missing file_path (received arg keys: [edits])"},
  };
  for (const auto& c : cases) {
    auto r = multi_edit_tool(J(c.args), ctx);
    EXPECT_FALSE(r.ok) << c.args;
    EXPECT_EQ(r.text, c.error) << c.args;
  }
}

TEST_F(WriteTools, WriteCreatesFoldersAndCheckpointsOverwrites) {
  auto created = write_tool(J(R"({"file_path":"new/dir/file.txt","content":"hello\n"})"), ctx);
  EXPECT_EQ(created.text, "Wrote 6 bytes to new/dir/file.txt.");
  // There was no earlier text to keep, so a newly created file leaves no checkpoint.
  EXPECT_EQ(checkpoint_count(), 0u);
  // The same file under the alias names path and text. This time something is overwritten, and the
  // blob checked below holds the old "hello\n".
  auto replaced = write_tool(J(R"({"path":"new/dir/file.txt","text":"bye"})"), ctx);
  EXPECT_EQ(replaced.text, "Wrote 3 bytes to new/dir/file.txt.");
  const auto entries = read_checkpoint_index(ws.path(), checkpoint_scope(ctx.session_id));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(read_text(entries[0].blob), "hello\n");
  // Missing content is no error and gives an empty file. Arguments that are not an object are
  // reported like an object without keys.
  EXPECT_EQ(write_tool(J(R"({"file_path":"empty.txt"})"), ctx).text, "Wrote 0 bytes to empty.txt.");
  EXPECT_EQ(write_tool(J("[]"), ctx).text, "Write: missing file_path (received arg keys: [])");
}

TEST_F(WriteTools, ProtectedFilesAreNeverWritten) {
  TempDir outside{"vessarin-outside"};
  write_text(ws / ".vessarin/hooks.json", "{}");
  stdfs::create_directories(ws / ".vessarin/brain");
  // A link within the workspace leads to a protected file under a harmless name, and a linked
  // folder leads out of the workspace. The paths below have to be judged by where they end up.
  stdfs::create_symlink(ws / ".vessarin/hooks.json", ws / "innocent.json");
  stdfs::create_directory_symlink(outside.path(), ws / "out");

  // Covers files that exist, files that do not exist yet, a link, and a spelling with ".." through
  // a folder x that was never created. The protection cannot depend on the target being there.
  const char* paths[] = {".vessarin/hooks.json",       ".vessarin/mcp.json", ".mcp.json",
                         ".vessarin/agent/command-allowlist.json", ".vessarin/brain/agent-classes.json",
                         "innocent.json",              "./.vessarin/x/../hooks.json"};
  for (const char* p : paths) {
    const std::string path = p;
    // The message repeats the path as the caller gave it, not the resolved one.
    const std::string refusal = " refused: " + path +
                                " decides what agents may run or load (command allow-list, hooks, MCP servers, agent "
                                "classes). Agents never change it; ask the operator to make this change.";
    EXPECT_EQ(write_tool(Json{{"file_path", path}, {"content", "{\"x\":1}"}}, ctx).text, "Write" + refusal);
    // hooks.json does contain "{}", so this edit would match, and for .mcp.json there is no file
    // to edit at all. Both get the refusal, so the check comes before the file is read.
    EXPECT_EQ(edit_tool(Json{{"file_path", path}, {"old_string", "{}"}, {"new_string", "[]"}}, ctx).text, "Edit" + refusal);
    EXPECT_EQ(multi_edit_tool(Json{{"file_path", path}, {"edits", Json::array({Json{{"old_string", "{}"}}})}}, ctx).text,
              "MultiEdit" + refusal);
  }
  EXPECT_EQ(read_text(ws / ".vessarin/hooks.json"), "{}");
  EXPECT_FALSE(stdfs::exists(ws / ".mcp.json"));
  EXPECT_FALSE(stdfs::exists(ws / ".vessarin/brain/agent-classes.json"));
  // A look-alike in another letter case is an ordinary file.
  EXPECT_TRUE(write_tool(J(R"({"file_path":".vessarin/Hooks.json","content":"{}"})"), ctx).ok);

  // The path has no ".." and looks local, but its folder is a link. The refusal shows the real
  // target.
  auto escape = write_tool(J(R"({"file_path":"out/evil.txt","content":"x"})"), ctx);
  EXPECT_EQ(escape.text, "Refused: out/evil.txt resolves through a link outside the workspace (" +
                             outside.path().string() + "/evil.txt).");
  EXPECT_FALSE(stdfs::exists(outside / "evil.txt"));
  // The target of the link does not exist, so there is nothing to resolve. Writing through it
  // would create later.txt outside the workspace, which is why the failure to resolve refuses the
  // write.
  stdfs::create_symlink(outside / "later.txt", ws / "dangling.txt");
  EXPECT_EQ(write_tool(J(R"({"file_path":"dangling.txt","content":"x"})"), ctx).text,
            "Refused: cannot resolve dangling.txt safely within the workspace: No such file or directory");
  EXPECT_FALSE(stdfs::exists(outside / "later.txt"));
  auto up = write_tool(J(R"({"file_path":"../evil.txt","content":"x"})"), ctx);
  EXPECT_FALSE(up.ok);
  EXPECT_TRUE(up.text.starts_with("Refused: ../evil.txt resolves outside the workspace ("));
}

TEST_F(WriteTools, DocsPathDecidesOnTheResolvedPath) {
  stdfs::create_directories(ws / "src");
  stdfs::create_directories(ws / "docs");
  // Makes docs/code/main.rs a path that starts in docs but lands in src.
  stdfs::create_directory_symlink(ws / "src", ws / "docs/code");
  // The folder or the extension can decide: notes.txt counts at the top level, r.json through
  // reports. ".md" is a bare dot name and has no extension. None of these files exist, so the
  // answer must come from the path alone.
  struct Case {
    const char* path;
    bool docs;
  } cases[] = {{"docs/guide.MD", true}, {"notes.txt", true}, {"src/main.rs", false}, {".md", false},
               {"docs/code/main.rs", false}, {"docs/../src/x.rs", false}, {"reports/r.json", true}};
  for (const auto& c : cases) {
    auto r = is_docs_path(ws.path(), c.path);
    // Two answers in one: whether the path could be judged at all, and the verdict inside. The
    // first must hold before the second is read.
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(*r, c.docs) << c.path;
  }
  // Outside the workspace there is no verdict, even for a name ending in .md.
  EXPECT_FALSE(is_docs_path(ws.path(), "../x.md"));
}

}  // namespace
}  // namespace vessarin::files
