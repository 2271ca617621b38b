// A server's workspace edit read, confined and planned without touching
// anything: the reader's shapes, the URI checks on a real folder tree, the
// positions and the overlap rule, and the plan's choice between an open
// tab's text and the disk.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "lsp/file_uri.hpp"
#include "lsp/workspace_edit.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::lsp {
namespace {

using Error = WorkspaceEditError;

// Takes a server's edit through its stages one at a time: reading the JSON, resolving URIs to
// paths, turning positions into offsets, and planning, which joins the three. Two further tests
// cover the verdict on a code action's command and the undo of disk changes. A stage returns
// either its value or an Error, and edit_error gives a pointer to the error, or null on success.
// Tests assert on that pointer before calling std::get, which would throw on the wrong
// alternative.
Json parse(std::string_view text) { return Json::parse(text); }

std::string uri_of(const stdfs::path& p) { return file_uri_from_path(p); }

// Positions are zero-based, start before end: (0, 4, 0, 5, "b") replaces the fifth character of
// the first line and makes "int a;" into "int b;".
Json text_edit(std::uint32_t l0, std::uint32_t c0, std::uint32_t l1, std::uint32_t c1, std::string text) {
  return Json{{"range", {{"start", {{"line", l0}, {"character", c0}}}, {"end", {{"line", l1}, {"character", c1}}}}},
              {"newText", std::move(text)}};
}

// Builds the "changes" shape, which has no place for a document version. A test that needs a
// version writes out documentChanges itself.
Json changes_for(const std::string& uri, Json edits) {
  Json changes = Json::object();
  changes[uri] = std::move(edits);
  return Json{{"changes", std::move(changes)}};
}

// set_text leaves no undo step behind. The position tests rely on this when they expect exactly
// one step after a batch of edits.
editor::EditorDocument doc_of(std::string_view text) {
  editor::EditorDocument d;
  d.set_text(text);
  return d;
}

TEST(WorkspaceEditErrors, EachHasItsText) {
  // Nothing ties this list to the enum, so a new error value goes unchecked until it gets a row
  // here.
  const std::vector<std::pair<Error, std::string>> cases{
      {Error::InvalidUri, "invalid uri"},
      {Error::PathTraversal, "path traversal"},
      {Error::UriOutsideWorkspace, "uri outside workspace"},
      {Error::StaleDocumentVersion, "stale document version"},
      {Error::OverlappingEdits, "overlapping edits"},
      {Error::ServerCommand, "server command is not executed"},
      {Error::FileOperationOutsideWorkspace, "file operation outside workspace"},
      {Error::DiskConflict, "disk conflict"},
      {Error::Io, "io"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(workspace_edit_error_name(error), text);
}

// Only rows without an expected error look at the two counts, which default to zero.
TEST(WorkspaceEditReader, ShapesAndRefusals) {
  struct Case {
    const char* json;
    std::optional<Error> error;
    std::size_t documents = 0;
    std::size_t operations = 0;
  };
  // A present documentChanges wins over changes even when it is empty, so the second row yields no
  // documents. An empty or unknown kind is refused as a server command, while a known kind lacking
  // one of its URIs is an invalid URI, as is an edit without a range. An entry with no edits
  // member still counts as a document, and a top-level array reads as an empty edit.
  const std::vector<Case> cases{
      {R"({"command":{"command":"x"}})", Error::ServerCommand},
      {R"({"documentChanges":[],"changes":{"file:///w/a":[]}})", std::nullopt, 0, 0},
      {R"({"changes":{"file:///w/a":[],"file:///w/b":[]}})", std::nullopt, 2, 0},
      {R"({"documentChanges":[1]})", Error::InvalidUri},
      {R"({"documentChanges":[{"kind":""}]})", Error::ServerCommand},
      {R"({"documentChanges":[{"kind":"run","uri":"file:///w/a"}]})", Error::ServerCommand},
      {R"({"documentChanges":[{"kind":"create"}]})", Error::InvalidUri},
      {R"({"documentChanges":[{"kind":"rename","oldUri":"file:///w/a"}]})", Error::InvalidUri},
      {R"({"documentChanges":[{"kind":"delete","uri":"file:///w/a"}]})", std::nullopt, 0, 1},
      {R"({"documentChanges":[{"textDocument":{}}]})", Error::InvalidUri},
      {R"({"documentChanges":[{"textDocument":{"uri":"file:///w/a"},"edits":[{"newText":"x"}]}]})", Error::InvalidUri},
      {R"({"documentChanges":[{"textDocument":{"uri":"file:///w/a"}}]})", std::nullopt, 1, 0},
      {R"([1,2])", std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto read = read_workspace_edit(parse(c.json));
    if (c.error) {
      ASSERT_NE(edit_error(read), nullptr);
      EXPECT_EQ(*edit_error(read), *c.error);
      continue;
    }
    // A failed ASSERT leaves the whole test, not just this row, which keeps the std::get below
    // from throwing on an error.
    ASSERT_EQ(edit_error(read), nullptr);
    const auto& parsed = std::get<ParsedWorkspaceEdit>(read);
    EXPECT_EQ(parsed.documents.size(), c.documents);
    EXPECT_EQ(parsed.operations.size(), c.operations);
  }
}

// A version is kept only if it is an integer: null gives none, and 1.5 gives none rather than 1.
// The rename sets both options, and overwrite wins, so its ignore_if_exists reads false.
TEST(WorkspaceEditReader, VersionsAndOptions) {
  const auto read = read_workspace_edit(parse(R"({"documentChanges":[
      {"textDocument":{"uri":"file:///w/a","version":null},"edits":[]},
      {"textDocument":{"uri":"file:///w/b","version":7},"edits":[]},
      {"textDocument":{"uri":"file:///w/c","version":1.5},"edits":[]},
      {"kind":"create","uri":"file:///w/d","options":{"overwrite":true,"ignoreIfExists":"yes"}},
      {"kind":"rename","oldUri":"file:///w/e","newUri":"file:///w/f","options":{"overwrite":true,"ignoreIfExists":true}}
  ]})"));
  ASSERT_EQ(edit_error(read), nullptr);
  const auto& parsed = std::get<ParsedWorkspaceEdit>(read);
  ASSERT_EQ(parsed.documents.size(), 3u);
  EXPECT_FALSE(parsed.documents[0].version);
  EXPECT_EQ(parsed.documents[1].version, 7);
  EXPECT_FALSE(parsed.documents[2].version);
  ASSERT_EQ(parsed.operations.size(), 2u);
  EXPECT_TRUE(parsed.operations[0].overwrite);
  EXPECT_FALSE(parsed.operations[0].ignore_if_exists);
  EXPECT_TRUE(parsed.operations[1].overwrite);
  EXPECT_FALSE(parsed.operations[1].ignore_if_exists);
}

struct Tree {
  vessarin::testing::TempDir dir{"wsedit"};
  // The workspace is a folder inside the temporary one, which leaves room for neighbours that lie
  // outside it yet are removed along with it.
  stdfs::path ws() const { return dir.path() / "ws"; }
  Tree() {
    stdfs::create_directories(ws() / "src");
    stdfs::create_directories(ws() / ".git" / "hooks");
    // Shares its first letters with the workspace. A check that compared paths as plain strings
    // would take "ws-other" for something inside "ws", so the comparison has to go by whole path
    // components.
    stdfs::create_directories(dir.path() / "ws-other");
    vessarin::testing::write_text(ws() / "src" / "a.c", "int a;\n");
    vessarin::testing::write_text(dir.path() / "ws-other" / "b.c", "int b;\n");
    vessarin::testing::write_text(dir.path() / "outside.txt", "secret\n");
    // One link leads out of the workspace and the other stays in, so the tests can tell judging a
    // link by its place from judging it by its target.
    stdfs::create_symlink(dir.path() / "outside.txt", ws() / "out-link");
    stdfs::create_symlink(ws() / "src" / "a.c", ws() / "in-link");
  }
};

// A path that doesn't exist yet is accepted, including its folders, since an edit may create them.
// "/src/../src/a.c" is refused although it would end up inside again. The escape %61 decodes to
// "a", but an encoded slash, %2F, makes the URI invalid. The workspace folder itself is not a
// valid target, and in-link yields the path of the file behind it.
TEST(WorkspaceEditUris, ConfinedToTheWorkspace) {
  Tree t;
  const std::string ws = uri_of(t.ws());
  struct Case {
    std::string uri;
    std::optional<Error> error;
    stdfs::path expected;
  };
  const std::vector<Case> cases{
      {ws + "/src/a.c", std::nullopt, t.ws() / "src" / "a.c"},
      {ws + "/src/new/deeper/n.c", std::nullopt, t.ws() / "src" / "new" / "deeper" / "n.c"},
      {ws + "/src/../src/a.c", Error::PathTraversal, {}},
      {uri_of(t.dir.path() / "ws-other" / "b.c"), Error::UriOutsideWorkspace, {}},
      {ws + "/.git/hooks/pre-commit", Error::UriOutsideWorkspace, {}},
      {ws + "/.vessarin/allowed-commands.txt", Error::UriOutsideWorkspace, {}},
      {ws + "/out-link", Error::UriOutsideWorkspace, {}},
      {ws + "/in-link", std::nullopt, t.ws() / "src" / "a.c"},
      {ws, Error::UriOutsideWorkspace, {}},
      {ws + "/src%2Fa.c", Error::InvalidUri, {}},
      {ws + "/src/%61.c", std::nullopt, t.ws() / "src" / "a.c"},
      {"http://example.com/a.c", Error::InvalidUri, {}},
      {"file:", Error::InvalidUri, {}},
      {"untitled:1", Error::InvalidUri, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto got = resolve_workspace_uri(c.uri, t.ws());
    if (c.error) {
      ASSERT_NE(edit_error(got), nullptr);
      EXPECT_EQ(*edit_error(got), *c.error);
    } else {
      // The streamed text is evaluated only when the assertion fails, so the null pointer of the
      // passing case isn't dereferenced.
      ASSERT_EQ(edit_error(got), nullptr) << workspace_edit_error_name(*edit_error(got));
      EXPECT_EQ(std::get<stdfs::path>(got), c.expected);
    }
  }
  // A file operation names the link itself, which lies inside.
  const auto entry = resolve_workspace_uri(ws + "/out-link", t.ws(), true);
  ASSERT_EQ(edit_error(entry), nullptr);
  // The same URI was refused in the table above, where the link was followed to outside.txt. With
  // the third argument true, the last component stays as it is.
  EXPECT_EQ(std::get<stdfs::path>(entry), t.ws() / "out-link");
}

TEST(WorkspaceEditPositions, PreparedEditsCases) {
  struct Case {
    std::string text;
    std::vector<LspTextEdit> edits;
    std::optional<Error> error;
    std::string result;
  };
  // Takes the text last so that the rows read as position and then text, whereas LspTextEdit
  // stores the text first.
  const auto e = [](std::uint32_t l0, std::uint32_t c0, std::uint32_t l1, std::uint32_t c1, std::string t) {
    return LspTextEdit{std::move(t), LspRange{l0, c0, l1, c1}};
  };
  // In the first row, 4 to 1 becomes 1 to 4, so "bcd" is replaced and "aXef" remains. The touching
  // edits arrive last one first and must be sorted: 0 to 2 and 2 to 4 share only a boundary. The
  // overlapping pair, 0 to 3 and 2 to 4, both cover column 2. In the emoji row the pair fills
  // columns 1 and 2, so column 2 falls in its middle and the insert goes behind it.
  const std::vector<Case> cases{
      // reversed range swapped
      {"abcdef", {e(0, 4, 0, 1, "X")}, std::nullopt, "aXef"},
      // a column past the line's end lands before its "\r"
      {"ab\r\ncd", {e(0, 99, 0, 99, "!")}, std::nullopt, "ab!\r\ncd"},
      // a line past the last lands at the end
      {"ab\ncd", {e(9, 0, 9, 0, "!")}, std::nullopt, "ab\ncd!"},
      // touching edits pass
      {"abcdef", {e(0, 2, 0, 4, "Y"), e(0, 0, 0, 2, "X")}, std::nullopt, "XYef"},
      // overlapping edits fail
      {"abcdef", {e(0, 0, 0, 3, "X"), e(0, 2, 0, 4, "Y")}, Error::OverlappingEdits, ""},
      // inserts at one position keep their order
      {"ab", {e(0, 1, 0, 1, "1"), e(0, 1, 0, 1, "2"), e(0, 1, 0, 1, "3")}, std::nullopt, "a123b"},
      // a column inside a surrogate pair counts that character
      {"x\U0001F600y", {e(0, 2, 0, 2, "|")}, std::nullopt, "x\U0001F600|y"},
      {"", {e(0, 0, 0, 0, "new\n")}, std::nullopt, "new\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const editor::EditorDocument d = doc_of(c.text);
    const auto prepared = prepare_text_edits(d, c.edits);
    if (c.error) {
      ASSERT_NE(edit_error(prepared), nullptr);
      EXPECT_EQ(*edit_error(prepared), *c.error);
      continue;
    }
    ASSERT_EQ(edit_error(prepared), nullptr);
    const auto& list = std::get<std::vector<PreparedEdit>>(prepared);
    // Prepared edits refer to the text as it was before any of them, which is why the same list
    // can serve both the plain string here and the open document below.
    EXPECT_EQ(apply_prepared_edits(d.text(), list), c.result);
    // The same batch on an open document: one undo step, same text.
    editor::EditorDocument open = doc_of(c.text);
    apply_text_edits(open, {editor::SelectionRange{0, 0}}, list);
    EXPECT_EQ(open.to_utf8(), c.result);
    // Three inserts in one batch must still make a single undo step, so that one undo brings back
    // the whole original text, which the last check confirms.
    EXPECT_EQ(open.undo_stack().size(), 1u);
    (void)open.undo();
    EXPECT_EQ(open.to_utf8(), c.text);
  }
}

// Many edits find their positions from one walk over the text; each must
// land where it lands alone, on lines of every kind: "\r\n" and lone "\r",
// characters outside the BMP (a column inside a pair), columns past a line's
// end, lines past the last, the last line without its line feed.
TEST(WorkspaceEditPositions, ManyEditsLandWhereEachLandsAlone) {
  const std::string text = "plain\r\nx\U0001F600y\nlone\rcr\n\ncaf\u00e9\n\U0001F600\U0001F600\nlast";
  const editor::EditorDocument d = doc_of(text);
  std::vector<LspTextEdit> edits;
  // Nine line numbers reach beyond the last line whether or not a lone "\r" is counted as a line
  // break.
  for (std::uint32_t line = 0; line < 9; ++line) {
    for (std::uint32_t column : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 99u}) {
      edits.push_back(LspTextEdit{"", LspRange{line, column, line, column}});
    }
  }
  // Nine lines by eight columns make 72 edits. The check stops the test from quietly shrinking
  // below 64 if either list is shortened.
  ASSERT_GE(edits.size(), 64u);
  const auto together = prepare_text_edits(d, edits);
  ASSERT_EQ(edit_error(together), nullptr);
  std::vector<std::uint64_t> starts;
  for (const PreparedEdit& e : std::get<std::vector<PreparedEdit>>(together)) starts.push_back(e.start);
  std::vector<std::uint64_t> alone;
  for (const LspTextEdit& e : edits) {
    // A span over a single element prepares this edit by itself, so its position can't depend on
    // any other edit in the batch.
    const auto one = prepare_text_edits(d, std::span<const LspTextEdit>(&e, 1));
    ASSERT_EQ(edit_error(one), nullptr);
    alone.push_back(std::get<std::vector<PreparedEdit>>(one).front().start);
  }
  // A batch comes back ordered by position, so the separate results are sorted before the two
  // lists are compared. Several edits clamp to the same offset, and those equal numbers are
  // interchangeable.
  std::stable_sort(alone.begin(), alone.end());
  EXPECT_EQ(starts, alone);
}

// Ten thousand lines of 100 bytes, each with its first character replaced by another, so the size
// has to stay at 1,000,000. No time limit is asserted: work that grew with the square of the input
// would show only as a slow test.
TEST(WorkspaceEditPositions, TenThousandEditsOnAMegabyte) {
  std::string text;
  for (int i = 0; i < 10'000; ++i) text += std::string(99, 'a') + "\n";
  const editor::EditorDocument d = doc_of(text);
  std::vector<LspTextEdit> edits;
  for (std::uint32_t i = 0; i < 10'000; ++i) edits.push_back(LspTextEdit{"b", LspRange{i, 0, i, 1}});
  const auto prepared = prepare_text_edits(d, edits);
  ASSERT_EQ(edit_error(prepared), nullptr);
  const std::string out = apply_prepared_edits(d.text(), std::get<std::vector<PreparedEdit>>(prepared));
  ASSERT_EQ(out.size(), text.size());
  // The first line is "b", 98 times "a" and a line feed, 100 bytes together. Byte 101 is the "b"
  // that opens the second line, which shows that the next edit landed correctly too.
  EXPECT_EQ(out.substr(0, 101), "b" + std::string(98, 'a') + "\nb");
}

TEST(WorkspaceEditPlanning, OpenTabsAndTheDisk) {
  Tree t;
  const std::string a = uri_of(t.ws() / "src" / "a.c");
  const std::vector<OpenDocumentSnapshot> none;
  // A versioned edit of a closed file is stale; an unversioned one reads it.
  const auto versioned = plan_workspace_edit(
      Json{{"documentChanges", Json::array({Json{{"textDocument", {{"uri", a}, {"version", 3}}},
                                                 {"edits", Json::array({text_edit(0, 4, 0, 5, "b")})}}})}},
      t.ws(), none);
  // With no tab open there is nothing to compare version 3 against, so the edit is refused rather
  // than applied to whatever the disk holds.
  ASSERT_NE(edit_error(versioned), nullptr);
  EXPECT_EQ(*edit_error(versioned), Error::StaleDocumentVersion);
  const auto plain = plan_workspace_edit(changes_for(a, Json::array({text_edit(0, 4, 0, 5, "b")})), t.ws(), none);
  ASSERT_EQ(edit_error(plain), nullptr);
  const auto& plan = std::get<WorkspaceEditPlan>(plain);
  ASSERT_EQ(plan.document_changes.size(), 1u);
  EXPECT_FALSE(plan.document_changes[0].was_open);
  // The text the edits were computed from is kept beside the result, so the plan carries both
  // sides of the change.
  EXPECT_EQ(plan.document_changes[0].base_text, "int a;\n");
  EXPECT_EQ(plan.document_changes[0].new_text, "int b;\n");
  // One document with plain text edits goes ahead without a preview. The case with two documents
  // below needs one.
  EXPECT_FALSE(plan.needs_preview());
  // An open tab's text wins over the disk; a version must match it.
  const std::vector<OpenDocumentSnapshot> open{{t.ws() / "src" / "a.c", "int aa;\n", 5}};
  // The tab holds "int aa;" and the disk "int a;", so the result tells which was used. Columns 4
  // to 6 cover "aa" in the tab and give "int c;", whereas on the disk's text they would take the
  // semicolon as well and leave "int c".
  const auto from_tab = plan_workspace_edit(
      Json{{"documentChanges", Json::array({Json{{"textDocument", {{"uri", a}, {"version", 5}}},
                                                 {"edits", Json::array({text_edit(0, 4, 0, 6, "c")})}}})}},
      t.ws(), open);
  ASSERT_EQ(edit_error(from_tab), nullptr);
  EXPECT_TRUE(std::get<WorkspaceEditPlan>(from_tab).document_changes[0].was_open);
  EXPECT_EQ(std::get<WorkspaceEditPlan>(from_tab).document_changes[0].new_text, "int c;\n");
  const auto wrong = plan_workspace_edit(
      Json{{"documentChanges", Json::array({Json{{"textDocument", {{"uri", a}, {"version", 4}}}, {"edits", Json::array()}}})}},
      t.ws(), open);
  // The version is checked even though this document has no edits to apply.
  ASSERT_NE(edit_error(wrong), nullptr);
  EXPECT_EQ(*edit_error(wrong), Error::StaleDocumentVersion);
  // A missing file is an empty text; two documents wait for the operator.
  const std::string fresh = uri_of(t.ws() / "gen" / "new.c");
  Json two = changes_for(a, Json::array({text_edit(0, 0, 0, 0, "//\n")}));
  // Neither the file nor its folder "gen" exists, and planning leaves it that way: the file is
  // treated as empty text, and the insert becomes its whole content.
  two["changes"][fresh] = Json::array({text_edit(0, 0, 0, 0, "int n;\n")});
  const auto both = plan_workspace_edit(two, t.ws(), none);
  ASSERT_EQ(edit_error(both), nullptr);
  EXPECT_TRUE(std::get<WorkspaceEditPlan>(both).needs_preview());
  // Documents keep the order in which the edit names them. Sorted by path, "gen" would come before
  // "src", and both this index and the first preview line would be wrong.
  EXPECT_EQ(std::get<WorkspaceEditPlan>(both).document_changes[1].new_text, "int n;\n");
  const auto lines = workspace_edit_preview_lines(std::get<WorkspaceEditPlan>(both));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (t.ws() / "src" / "a.c").string() + " (1 edits)");
  // Bytes that are not UTF-8 are refused.
  vessarin::testing::write_text(t.ws() / "bin.c", std::string("\xff\xfe", 2));
  // The bytes 0xff and 0xfe don't occur in UTF-8. The edit list is empty, yet the file is still
  // read as the base text, so the whole plan fails with Io.
  const auto binary = plan_workspace_edit(changes_for(uri_of(t.ws() / "bin.c"), Json::array()), t.ws(), none);
  ASSERT_NE(edit_error(binary), nullptr);
  EXPECT_EQ(*edit_error(binary), Error::Io);
  // One refused URI refuses the whole edit.
  Json mixed = changes_for(a, Json::array());
  mixed["changes"][uri_of(t.ws() / ".git" / "hooks" / "pre-commit")] = Json::array({text_edit(0, 0, 0, 0, "rm -rf")});
  // The first document is acceptable on its own, and only the one under .git is not. The result is
  // an error and no plan, so a caller can't apply half of an edit.
  const auto hook = plan_workspace_edit(mixed, t.ws(), none);
  ASSERT_NE(edit_error(hook), nullptr);
  EXPECT_EQ(*edit_error(hook), Error::UriOutsideWorkspace);
}

// A verdict is either an error or the action's edit, and the edit may be null: an action with
// neither edit nor command is accepted with nothing to apply. The command itself is not part of
// the result. In the suggest row the command is tolerated and the edit comes back, while the same
// name given as a bare string instead of an object is refused.
TEST(CodeActionSafety, ACommandIsNeverRunAndRefusesItsActionUnlessPlain) {
  const auto value = [](const char* text) { return std::make_shared<const Json>(Json::parse(text)); };
  const JsonValue edit = value(R"({"changes":{}})");
  struct Case {
    const char* name;
    JsonValue edit;
    JsonValue command;
    bool refused;
    bool has_edit;
  };
  const std::vector<Case> cases{
      {"edit only", edit, nullptr, false, true},
      {"nothing", nullptr, nullptr, false, false},
      {"bare command", nullptr, value(R"({"command":"clangd.applyTweak"})"), true, false},
      {"suggest with an edit", edit, value(R"({"title":"","command":"editor.action.triggerSuggest"})"), false, true},
      {"npm script", edit, value(R"({"command":"npm.runScript"})"), true, false},
      {"arguments naming cmd.exe", edit, value(R"({"command":"x.fix","arguments":["CMD.EXE /c del"]})"), true, false},
      {"arguments with rm", edit, value(R"({"command":"x.fix","arguments":["rm -rf /"]})"), true, false},
      {"empty name", edit, value(R"({"command":""})"), true, false},
      {"not an object", edit, value(R"("editor.action.triggerSuggest")"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LspCodeAction action;
    action.title = c.name;
    action.edit = c.edit;
    action.command = c.command;
    const auto verdict = classify_code_action(action);
    if (c.refused) {
      ASSERT_NE(edit_error(verdict), nullptr);
      EXPECT_EQ(*edit_error(verdict), Error::ServerCommand);
    } else {
      ASSERT_EQ(edit_error(verdict), nullptr);
      EXPECT_EQ(std::get<JsonValue>(verdict) != nullptr, c.has_edit);
    }
  }
}

// A step of the undo that fails is named and the others still run: bytes
// that cannot go back (their folder is a file now) and a rename whose file
// has gone, while a non-empty made folder is kept without complaint.
TEST(WorkspaceEditRollback, UndoStepsThatFailAreReportedAndTheRestStillRun) {
  Tree t;
  // a.c is a regular file, so no file can be written beneath it and restoring this entry has to
  // fail.
  const stdfs::path blocked = t.ws() / "src" / "a.c" / "inner.c";
  const stdfs::path made = t.ws() / "made";
  stdfs::create_directories(made);
  // A file the undo list knows nothing about. It makes the folder non-empty, so removing the
  // folder would delete something the edit did not create.
  vessarin::testing::write_text(made / "someone-elses.c", "x\n");
  const stdfs::path script = t.ws() / "run.sh";
  vessarin::testing::write_text(script, "changed\n");
  // Entries are listed in the order the changes were made and undone from the last to the first.
  // The folder stands first so that it is tried last, once anything made inside it has been dealt
  // with.
  std::vector<DiskUndoEntry> undo;
  undo.push_back(DiskUndoEntry{DiskUndoEntry::Kind::RemoveMadeFolder, made, {}, std::nullopt, {}});
  undo.push_back(DiskUndoEntry{DiskUndoEntry::Kind::RestoreContent, script, {}, std::string("#!/bin/sh\n"), {},
                               stdfs::perms(0755)});
  undo.push_back(DiskUndoEntry{DiskUndoEntry::Kind::RestoreContent, blocked, {}, std::string("lost\n"), {}});
  // The first path is the old name to return to, the second the name the file has now. Neither
  // exists here, so there is nothing to rename.
  undo.push_back(DiskUndoEntry{DiskUndoEntry::Kind::RenameBack, t.ws() / "old.c", t.ws() / "gone.c", std::nullopt,
                               {}});
  const std::vector<std::string> problems = roll_back_disk(undo);
  ASSERT_EQ(problems.size(), 2u);
  // The rename was added last but is reported first, which shows the reverse order. The message
  // names the file's current path, and its ending, the reason for the failure, is left unchecked.
  EXPECT_TRUE(problems[0].starts_with("rename back of " + (t.ws() / "gone.c").string() + ": ")) << problems[0];
  EXPECT_TRUE(problems[1].starts_with("bytes of " + blocked.string() + ": ")) << problems[1];
  // By the reverse order, this entry runs after both failures, so its restored content shows that
  // a failing step doesn't end the undo.
  EXPECT_EQ(vessarin::testing::read_text(script), "#!/bin/sh\n");
  // The entry carries permissions as well as bytes: 0755 brings back the execute bits, without
  // which the restored script could not be started directly.
  EXPECT_EQ(stdfs::status(script).permissions() & stdfs::perms::mask, stdfs::perms(0755));
  EXPECT_TRUE(stdfs::exists(made / "someone-elses.c"));
}

}  // namespace
}  // namespace vessarin::lsp
