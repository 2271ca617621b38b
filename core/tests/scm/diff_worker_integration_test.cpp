// The diff worker against real git: every kind of request, the refusals, a
// workspace inside its repository, and diffs that rebuild both sides of the
// file exactly.
#include "scm/diff_worker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "git/base/commands.hpp"
#include "git/base/git_test_repo.hpp"
#include "git/base/status.hpp"

namespace vessarin::scm {
namespace {

using namespace vessarin::git::testing;
using git::DiffKey;
using git::DiffRequest;
using git::DiffRow;
using Kind = DiffRow::Kind;

// Each test builds a history, an index and a working tree in the fixture's repository, asks the
// worker for one key and unpacks the reply. The order of git steps is part of each case: a write
// after an add tells the working tree from the index, and a write before it does not.
class DiffWorker : public RepoTest {
 protected:
  // A workspace other than the repository's top finds the top as the panel
  // does, from its status snapshot.
  DiffReply load(const DiffKey& key, const stdfs::path& workspace = {}) {
    if (workspace.empty()) return load_file_diff(DiffRequest{key, repo, repo});
    return load_file_diff(DiffRequest{key, workspace, git::read_git_status(workspace).top});
  }
  // Takes the reply by value so that the rows can be moved out. A failed reply records a test
  // failure with its error and yields an empty DiffReady, and the test runs on: assert that rows
  // or spans exist before indexing them.
  static DiffReady ready(DiffReply reply) {
    if (const auto* f = std::get_if<DiffFailed>(&reply)) ADD_FAILURE() << "DiffFailed: " << f->error;
    auto* r = std::get_if<DiffReady>(&reply);
    return r ? std::move(*r) : DiffReady{};
  }
  // A ready reply becomes "(ready)", so a comparison with an expected error fails readably. Where
  // the wording is git's own, a test can check just that the result is something else.
  static std::string failure(const DiffReply& reply) {
    const auto* f = std::get_if<DiffFailed>(&reply);
    return f ? f->error : "(ready)";
  }
};

// The old and the new side as the rows tell them: one line each, in order.
struct Sides {
  std::vector<std::string> old_lines, new_lines;
};

// Context rows go to both sides, removed rows to the old one and added rows to the new one; hunk
// rows add nothing. Context "a", Removed "b", Added "c" gives old {a, b} and new {a, c}.
Sides sides_of(const std::vector<DiffRow>& rows) {
  Sides s;
  // Both counters start at 1 and step once per row of their side, so each numbered row must follow
  // the one before without a gap. A diff that left out unchanged lines between hunks would fail
  // here, which is how these tests prove that rows cover the whole file.
  std::uint32_t next_old = 1, next_new = 1;
  for (const DiffRow& row : rows) {
    if (row.kind == Kind::Removed || row.kind == Kind::Context) {
      EXPECT_EQ(row.old_line, next_old++);
      s.old_lines.push_back(row.text);
    }
    if (row.kind == Kind::Added || row.kind == Kind::Context) {
      EXPECT_EQ(row.new_line, next_new++);
      s.new_lines.push_back(row.text);
    }
  }
  return s;
}

// A text's lines as a diff shows them: split at '\n', no piece after a final one.
std::vector<std::string> lines_of(std::string_view text) {
  // "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a"; an empty text gives no lines. A '\r'
  // stays part of its line, and a missing final newline makes no difference to the result.
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nl = text.find('\n', at);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    out.emplace_back(text.substr(at, end - at));
    // Steps over the newline. After a last line without one, this lands one past the size, which
    // still ends the loop.
    at = end + 1;
  }
  return out;
}

TEST_F(DiffWorker, AWorkingTreeDiffCarriesTheWholeFileAndEchoesTheKey) {
  commit_file(repo, "src/lib.rs", "fn one() {}\nfn two() {}\nfn three() {}\n", "base");
  // One line is replaced and one appended, so the old side has three lines and the new side four,
  // with unchanged lines between them.
  write_text(repo / "src" / "lib.rs", "fn one() {}\nfn two() -> u8 { 2 }\nfn three() {}\nfn four() {}\n");
  // The number 77 has no effect on the expected rows; it is there to be found again in the echoed
  // key.
  const DiffKey key{"src/lib.rs", std::nullopt, 77, false, false, true};
  const DiffReply reply = load(key);
  const DiffReady r = ready(reply);
  EXPECT_EQ(r.key, key);
  ASSERT_FALSE(r.rows.empty());
  EXPECT_EQ(r.rows[0].kind, Kind::Hunk);
  const Sides s = sides_of(r.rows);
  EXPECT_EQ(s.old_lines, lines_of("fn one() {}\nfn two() {}\nfn three() {}\n"));
  // The text has four lines and a final newline. The span lists checked next number five, as the
  // empty piece after that newline gets a list too, although it has no row.
  EXPECT_EQ(s.new_lines.size(), 4u);
  // One span list per line of the new side, coloured by the Rust grammar.
  EXPECT_EQ(r.spans.size(), 5u);
  EXPECT_FALSE(r.spans[0].empty());
}

// The three versions differ: 1 in the commit, 2 in the index and 3 in the working tree. Reading
// the wrong one for either side therefore shows up in the rows.
TEST_F(DiffWorker, TheStagedSideComparesTheIndexAndShowsItsText) {
  commit_file(repo, "a.py", "x = 1\n", "base");
  write_text(repo / "a.py", "x = 2\n");
  // Must run between the two writes: it fixes "x = 2" in the index before the file moves on to "x
  // = 3".
  git_ok(repo, {"add", "--", "a.py"});
  write_text(repo / "a.py", "x = 3\n");
  const DiffReady r = ready(load(DiffKey{"a.py", std::nullopt, 1, true, false, false}));
  const Sides s = sides_of(r.rows);
  EXPECT_EQ(s.old_lines, std::vector<std::string>{"x = 1"});
  EXPECT_EQ(s.new_lines, std::vector<std::string>{"x = 2"});
  // Two lists for the one line "x = 2" and its final newline, so the colouring follows the index
  // text as the rows do.
  EXPECT_EQ(r.spans.size(), 2u);
}

// Without a commit there is no HEAD to compare the index with, so the staged diff must treat the
// old side as empty. The working-tree diff needs no commit, as its old side is the index.
TEST_F(DiffWorker, ARepositoryWithNoCommitsDiffsItsIndexAndWorkingTree) {
  write_text(repo / "first.txt", "one\n");
  git_ok(repo, {"add", "--", "first.txt"});
  write_text(repo / "first.txt", "one\ntwo\n");
  const Sides staged = sides_of(ready(load(DiffKey{"first.txt", std::nullopt, 0, true, false, true})).rows);
  EXPECT_TRUE(staged.old_lines.empty());
  EXPECT_EQ(staged.new_lines, std::vector<std::string>{"one"});
  const Sides working = sides_of(ready(load(DiffKey{"first.txt", std::nullopt, 0, false, false, true})).rows);
  EXPECT_EQ(working.old_lines, std::vector<std::string>{"one"});
  EXPECT_EQ(working.new_lines, (std::vector<std::string>{"one", "two"}));
  // Asking for HEAD itself has to fail here. The wording is left open; the test just requires that
  // the reply is not a ready one.
  const std::string no_head = failure(load(DiffKey{"first.txt", "HEAD", 0, false, false, true}));
  EXPECT_NE(no_head, "(ready)");
}

TEST_F(DiffWorker, UntrackedFilesAreAllAdded) {
  commit_file(repo, "base.txt", "b\n", "base");
  write_text(repo / "new.md", "# Title\r\nbody\n");
  write_text(repo / "empty.txt", "");
  const DiffReady r = ready(load(DiffKey{"new.md", std::nullopt, 0, false, true, true}));
  // The file's first line ends in "\r\n", yet its row holds "# Title" without the '\r'. The hunk
  // row counts two lines, and numbering starts at 1.
  EXPECT_EQ(r.rows, (std::vector<DiffRow>{DiffRow::hunk("@@ -0,0 +1,2 @@"), DiffRow::added(1, "# Title"),
                                          DiffRow::added(2, "body")}));
  EXPECT_TRUE(r.spans.empty()) << "Markdown is not coloured in diffs";
  const DiffReady empty = ready(load(DiffKey{"empty.txt", std::nullopt, 0, false, true, true}));
  // An empty file still gives its hunk row, so the reply has something to show, but no added row
  // follows.
  EXPECT_EQ(empty.rows, std::vector<DiffRow>{DiffRow::hunk("@@ -0,0 +1,1 @@")});
}

TEST_F(DiffWorker, UntrackedRefusalsNameWhyWithoutTheirFirstWord) {
  commit_file(repo, "base.txt", "b\n", "base");
  // One byte over the limit of 1000000, the smallest size that is refused.
  write_text(repo / "big.txt", std::string(1'000'001, 'x'));
  // The length is passed because the literal holds a NUL; without it the string would end after
  // "a" and the file would be plain text.
  write_text(repo / "blob.bin", std::string("a\0b", 3));
  // In UTF-8 the byte 0xE9 opens a three-byte sequence, and a newline cannot continue one, so the
  // file is not valid text although it holds no NUL.
  write_text(repo / "latin1.txt", "caf\xe9\n");
  // An ordinary blocking open of a FIFO for reading waits until a writer comes, and none does
  // here. The worker has to see that it is no regular file first, or this test would hang.
  ASSERT_EQ(::mkfifo((repo / "pipe").c_str(), 0600), 0);
  struct Case {
    std::string path, error;
  };
  // The texts are compared whole, prefix and byte count included, so a change of wording in the
  // worker needs a change here. "gone.txt" is not created at all, which gives the system's own
  // reason.
  for (const Case& c : {Case{"big.txt", "Untracked is too large to preview (1000001 bytes; limit 1000000)."},
                        Case{"blob.bin", "Untracked is binary; text preview skipped."},
                        Case{"latin1.txt", "Untracked is not valid UTF-8; text preview skipped."},
                        Case{"gone.txt", "Untracked Could not read gone.txt: No such file or directory"},
                        Case{"pipe", "Untracked Could not read pipe: not a regular file"}}) {
    EXPECT_EQ(failure(load(DiffKey{c.path, std::nullopt, 0, false, true, true})), c.error) << c.path;
  }
}

TEST_F(DiffWorker, ACommitDiffHasNoHunkRowsAndShowsThatCommitsText) {
  commit_file(repo, "a.txt", "1\n2\n", "one");
  commit_file(repo, "a.txt", "1\nzwei\n", "two");
  // The output of rev-parse ends in a newline, which would spoil the key; the first 40 characters
  // are the id.
  const std::string head(git_ok(repo, {"rev-parse", "HEAD"}).substr(0, 40));
  // Neither side of a commit diff may show this text: both come from history, whatever the working
  // tree holds.
  write_text(repo / "a.txt", "working change\n");
  const DiffReady r = ready(load(DiffKey{"a.txt", head, 5, false, false, true}));
  for (const DiffRow& row : r.rows) EXPECT_NE(row.kind, Kind::Hunk);
  const Sides s = sides_of(r.rows);
  EXPECT_EQ(s.old_lines, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(s.new_lines, (std::vector<std::string>{"1", "zwei"}));
  // The first commit diffs against nothing.
  const std::string root(git_ok(repo, {"rev-parse", "HEAD~1"}).substr(0, 40));
  EXPECT_EQ(sides_of(ready(load(DiffKey{"a.txt", root, 5, false, false, true})).rows).old_lines.size(), 0u);
}

TEST_F(DiffWorker, RefusesWhatCannotBeShown) {
  // The explicit length keeps the NUL bytes. Old and new versions differ in their second byte, so
  // there is a real change to refuse.
  commit_file(repo, "a.bin", std::string("\0\1", 2), "base");
  write_text(repo / "a.bin", std::string("\0\2", 2));
  EXPECT_EQ(failure(load(DiffKey{"a.bin", std::nullopt, 0, false, false, true})),
            "File is binary; text preview skipped.");
  // Comes after the working-tree case on purpose: once added, the file equals the index and that
  // diff would have nothing to show. The staged case needs the add, as it compares the index with
  // HEAD.
  git_ok(repo, {"add", "--", "a.bin"});
  EXPECT_EQ(failure(load(DiffKey{"a.bin", std::nullopt, 0, true, false, true})),
            "Staged blob looks binary; text preview skipped.");
  EXPECT_EQ(failure(load(DiffKey{"a.bin", "HEAD", 0, false, false, true})),
            "Commit blob looks binary; text preview skipped.");
  // Git's diff reads --output= as an option naming a file to write, so a commit that starts like
  // an option has to be answered with the worker's own message.
  EXPECT_EQ(failure(load(DiffKey{"a.bin", "--output=/tmp/x", 0, false, false, true})),
            "Not a commit id: --output=/tmp/x");
  // This name has an acceptable form but resolves to nothing. The error must name it; the rest of
  // the wording is not fixed here.
  const std::string bad = failure(load(DiffKey{"a.bin", "no-such-commit", 0, false, false, true}));
  EXPECT_NE(bad.find("no-such-commit"), std::string::npos) << bad;
}

// As a pattern "a*" also matches "ab", and "-x" reads as an option. Each name has to reach git as
// a literal path.
TEST_F(DiffWorker, NamesThatLookLikeOptionsOrPatternsDiffThatFileAlone) {
  commit_file(repo, "-x", "a\n", "x");
  commit_file(repo, "a*", "a\n", "a star");
  commit_file(repo, "ab", "ab\n", "ab");
  // All three files change, "ab" too. If "a*" were taken as a pattern, the old side would hold "a"
  // and "ab" instead of "a" alone.
  for (const char* name : {"-x", "a*", "ab"}) write_text(repo / name, "changed\n");
  for (const char* name : {"-x", "a*"}) {
    const Sides s = sides_of(ready(load(DiffKey{name, std::nullopt, 0, false, false, true})).rows);
    EXPECT_EQ(s.old_lines, std::vector<std::string>{"a"}) << name;
    EXPECT_EQ(s.new_lines, std::vector<std::string>{"changed"}) << name;
  }
}

// With color.ui set to always, git writes escape codes even into a pipe, and diff.external hands
// the comparison to another program, here one that prints nothing. Either would leave rows that do
// not match the files, so the worker must override both.
TEST_F(DiffWorker, ColourAndExternalDiffSettingsLeaveTheRowsAlone) {
  commit_file(repo, "a.txt", "a\n", "base");
  write_text(repo / "a.txt", "b\n");
  git_ok(repo, {"config", "color.ui", "always"});
  git_ok(repo, {"config", "diff.external", "false"});
  const Sides s = sides_of(ready(load(DiffKey{"a.txt", std::nullopt, 0, false, false, true})).rows);
  EXPECT_EQ(s.old_lines, std::vector<std::string>{"a"});
  EXPECT_EQ(s.new_lines, std::vector<std::string>{"b"});
}

TEST_F(DiffWorker, AWorkspaceInsideItsRepositoryDiffsByTheStatusPaths) {
  commit_file(repo, "sub/f.txt", "f\n", "f");
  commit_file(repo, "other/g.txt", "g\n", "g");
  write_text(repo / "sub" / "f.txt", "f\nmore\n");
  write_text(repo / "sub" / "new.txt", "fresh\n");
  // Shares its name with sub/new.txt but not its text, so a path resolved against the wrong folder
  // can be told from the right one.
  write_text(repo / "new.txt", "the top's file\n");
  const stdfs::path ws = repo / "sub";
  const git::GitStatusSnapshot snap = git::read_git_status(ws);
  // The snapshot lists the changed tracked file as unstaged; the two new.txt files are untracked
  // and do not count here.
  ASSERT_EQ(snap.unstaged.size(), 1u);
  const std::string path = snap.unstaged[0].git_path;
  // The status was read from inside sub, yet the path starts at the top. The keys below rely on
  // that.
  EXPECT_EQ(path, "sub/f.txt");
  const Sides s = sides_of(ready(load(DiffKey{path, std::nullopt, 0, false, false, true}, ws)).rows);
  EXPECT_EQ(s.new_lines, (std::vector<std::string>{"f", "more"}));

  const DiffReady fresh = ready(load(DiffKey{"sub/new.txt", std::nullopt, 0, false, true, true}, ws));
  // The untracked text is found through the top as well: joined to the workspace, the path would
  // be sub/sub/new.txt.
  EXPECT_EQ(fresh.rows.back(), DiffRow::added(1, "fresh"));

  // Staging is run from the top because the path is relative to it.
  ASSERT_TRUE(git::git_stage_paths(snap.top, {path}).ok());
  const Sides staged = sides_of(ready(load(DiffKey{path, std::nullopt, 0, true, false, true}, ws)).rows);
  EXPECT_EQ(staged.new_lines, (std::vector<std::string>{"f", "more"}));
}

TEST_F(DiffWorker, ATenMegabyteFileDiffsWhole) {
  std::string big;
  // Stops at the first size of at least 10,000,000 bytes, ten times the preview limit, always
  // after a whole line.
  for (int i = 0; big.size() < 10'000'000; ++i) big += "line number " + std::to_string(i) + "\n";
  commit_file(repo, "big.txt", big, "base");
  write_text(repo / "big.txt", "first\n" + big);
  // The size limit holds for the working-tree file, and the message counts the file as it is now:
  // the added "first\n" is 6 bytes.
  EXPECT_EQ(failure(load(DiffKey{"big.txt", std::nullopt, 0, false, false, true})),
            "File is too large to preview (" + std::to_string(big.size() + 6) + " bytes; limit 1000000).");
  git_ok(repo, {"add", "--", "big.txt"});
  // The same content read from the index is not held to that limit and comes back with all its
  // rows.
  const DiffReady r = ready(load(DiffKey{"big.txt", std::nullopt, 0, true, false, true}));
  const Sides s = sides_of(r.rows);
  EXPECT_EQ(s.new_lines.size(), lines_of(big).size() + 1);
  EXPECT_EQ(s.new_lines.front(), "first");
}

// Random edits of fixture files: after each, the working-tree rows rebuild
// the committed file and the edited one line for line, and after a commit
// the commit's rows rebuild its parent's and its own version.
TEST_F(DiffWorker, RowsRebuildBothSidesAfterRandomEdits) {
  const std::vector<std::string> files = {"main.rs", "notes.txt", "no_newline.py"};
  // The fixed seed, and plain remainders instead of library distributions, let a rerun repeat the
  // same edits, so a reported edit number leads back to its failure.
  std::mt19937 random(20240611);
  const auto random_line = [&random] {
    // Many pieces begin with characters that a patch gives a meaning. A removed "-dash7" arrives
    // as "--dash7", so the parser may take just the first character as the marker and must keep
    // the rest.
    static const std::vector<std::string> pieces = {"fn x() {", "}", "", "  let a = 1;", "\ttab", "ä ö ü", "\r",
                                                    "-dash", "+plus", " space", "\\ backslash", "@@ not a hunk"};
    // The number keeps every line from being empty or ending in '\r': the "" piece becomes "17",
    // and "\r" becomes "\r17". The worker's handling of "\r\n" is therefore not exercised by these
    // edits.
    return pieces[random() % pieces.size()] + std::to_string(random() % 100);
  };
  for (const std::string& f : files) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += random_line() + "\n";
    if (f == "no_newline.py") text.pop_back();
    commit_file(repo, f, text, "base " + f);
  }
  for (int edit = 0; edit < 50; ++edit) {
    const std::string& f = files[random() % files.size()];
    // Reads the file as the last edit left it, so edits pile up on top of each other until a
    // commit takes them in.
    std::vector<std::string> lines = lines_of(vessarin::testing::read_text(repo / f));
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) {
      // The position may equal the number of lines. Case 0 then appends; the other two have no
      // line to touch there and skip the change.
      const std::size_t at = lines.empty() ? 0 : random() % (lines.size() + 1);
      switch (random() % 3) {
        case 0: lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), random_line()); break;
        case 1: if (at < lines.size()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at)); break;
        default: if (at < lines.size()) lines[at] = random_line(); break;
      }
    }
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    // About one edit in four loses its final newline. If that is the whole change, the last line
    // is removed and added again with the same text, and both rebuilt sides still match.
    if (random() % 4 == 0 && !text.empty()) text.pop_back();
    // An unchanged file has no diff at all; keep every edit a change.
    if (text == git::git_show_blob(repo, "HEAD", f)) text += "extra\n";
    write_text(repo / f, text);

    const Sides s = sides_of(ready(load(DiffKey{f, std::nullopt, 0, false, false, true})).rows);
    EXPECT_EQ(s.old_lines, lines_of(git::git_show_blob(repo, "HEAD", f).value_or(""))) << "edit " << edit;
    EXPECT_EQ(s.new_lines, lines_of(text)) << "edit " << edit;
    // Edits 9, 19, 29, 39 and 49 commit. The -a takes in every file changed since the last commit,
    // and f is surely among them because its text was made to differ from HEAD.
    if (edit % 10 == 9) {
      git_ok(repo, {"commit", "-q", "-a", "-m", "edit " + std::to_string(edit)});
      const Sides c = sides_of(ready(load(DiffKey{f, "HEAD", 0, false, false, true})).rows);
      // The parent's version of f always exists, as all the files were committed before the first
      // edit.
      EXPECT_EQ(c.old_lines, lines_of(git::git_show_blob(repo, "HEAD~1", f).value_or(""))) << "commit " << edit;
      EXPECT_EQ(c.new_lines, lines_of(text)) << "commit " << edit;
    }
  }
}

// The last argument picks the palette, and the extension picks the grammar. A name without a
// supported extension gives no lists at all, not one empty list per line.
TEST(HighlightNewSide, ByExtensionAndPalette) {
  const auto dark = highlight_new_side("src/a.rs", "fn main() {}\n", true);
  const auto light = highlight_new_side("src/a.rs", "fn main() {}\n", false);
  ASSERT_EQ(dark.size(), 2u);
  ASSERT_FALSE(dark[0].empty());
  // The same text under both palettes; the lists must differ, so the colours are already inside
  // the spans.
  EXPECT_NE(dark[0], light[0]);
  EXPECT_TRUE(highlight_new_side("README.md", "# x\n", true).empty());
  EXPECT_TRUE(highlight_new_side("page.html", "<p>x</p>\n", true).empty());
  EXPECT_TRUE(highlight_new_side("Makefile", "all:\n", true).empty());
  // Extensions are matched by case: "RS" is not "rs".
  EXPECT_TRUE(highlight_new_side("a.RS", "fn x() {}\n", true).empty());
  // The byte 0xFF cannot occur in UTF-8; a name holding it must simply go uncoloured.
  EXPECT_TRUE(highlight_new_side("a.\xff", "x\n", true).empty());
}

}  // namespace
}  // namespace vessarin::scm
