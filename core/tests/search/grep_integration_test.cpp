// Grep and Glob on real files, and ripgrep as the oracle on a generated tree.
#include <gtest/gtest.h>

#include <random>

#include "files/file_walk.hpp"
#include "search/search_common.hpp"
#include "search/search_tools.hpp"
#include "search/search_test_support.hpp"
#include "util/text.hpp"
#include "support/peers.hpp"

namespace vessarin::search {
namespace {

using namespace testing;

ToolOutput grep(const TempDir& ws, Json args) { return grep_tool(args, context_for(ws.path())); }

TEST(Grep, ContentRowsCountsAndEmptyAnswers) {
  TempDir ws("vessarin-grep");
  std::string a;
  for (int i = 1; i < 12; ++i) a += "// line " + std::to_string(i) + "\n";
  a += "fn main() {\n}\n";
  write_text(ws / "src/a.rs", a);
  write_text(ws / "src/b.rs", "fn helper() {}\nfn other() {}\nfn third() {}\n");

  auto out = grep(ws, {{"pattern", "fn main"}});
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.text, "src/a.rs:12:fn main() {");

  out = grep(ws, {{"pattern", "^fn "}, {"output_mode", "count"}});
  // Sorted before comparing, so these checks do not depend on the order in which files are
  // reported.
  EXPECT_EQ(sorted_lines(out.text), (std::vector<std::string>{"src/a.rs:1", "src/b.rs:3"}));
  out = grep(ws, {{"pattern", "^fn "}, {"output_mode", "files_with_matches"}});
  EXPECT_EQ(sorted_lines(out.text), (std::vector<std::string>{"src/a.rs", "src/b.rs"}));

  // Each output mode has its own words for an empty answer, and the oracle test below relies on
  // these exact texts to recognise one.
  EXPECT_EQ(grep(ws, {{"pattern", "nothing here"}}).text, "No matches.");
  EXPECT_EQ(grep(ws, {{"pattern", "nothing here"}, {"output_mode", "count"}}).text, "0 matches.");
  EXPECT_EQ(grep(ws, {{"pattern", "nothing"}, {"output_mode", "files_with_matches"}}).text, "No files matched.");
  // Another mode name collects nothing.
  EXPECT_EQ(grep(ws, {{"pattern", "fn"}, {"output_mode", "lines"}}).text, "No matches.");
}

TEST(Grep, BadInputIsRefusedWithTheEnginesText) {
  TempDir ws("vessarin-grep");
  write_text(ws / "a.txt", "x\n");
  struct Case {
    Json args;
    std::string text;
  };
  // The whole text is compared, including the engine's message after the fixed prefix. In the last
  // case the path has the form of a tool-result handle, and the answer must say so instead of
  // reporting a missing file.
  for (const Case& c : {
           Case{Json::object(), "Grep: missing pattern"},
           Case{{{"pattern", "a(b"}}, "Grep: invalid regex pattern: missing ): a(b"},
           Case{{{"pattern", "foo(?=bar)"}}, "Grep: invalid regex pattern: invalid perl operator: (?="},
           Case{{{"pattern", "(?<=a)b"}}, "Grep: invalid regex pattern: invalid perl operator: (?<"},
           Case{{{"pattern", "(a)\\1"}}, "Grep: invalid regex pattern: invalid escape sequence: \\1"},
           Case{{{"pattern", "x"}, {"path", "trh_0_1"}},
                "unknown or expired tool-result handle: trh_0_1. It is not a workspace file."},
       }) {
    const auto out = grep(ws, c.args);
    EXPECT_FALSE(out.ok) << c.args.dump();
    EXPECT_EQ(out.text, c.text);
  }
  // The path leads out of the workspace. Only the start of the refusal is fixed here.
  const auto outside = grep(ws, {{"pattern", "x"}, {"path", "../"}});
  EXPECT_FALSE(outside.ok);
  EXPECT_TRUE(outside.text.starts_with("Refused: ")) << outside.text;
}

TEST(Grep, SkipsBinaryAndNonUtf8ButNotLargeFiles) {
  TempDir ws("vessarin-grep");
  // The byte e9 is an accented e in Latin-1 but an incomplete sequence in UTF-8. The file is left
  // out whole, even though the word searched for is plain ASCII.
  write_text(ws / "latin1.txt", "needle caf\xe9\n");
  // The explicit length of 11 is needed: six letters, the zero byte and four more. Without it the
  // string would end at the zero byte and the file would be ordinary text.
  write_text(ws / "blob.bin", std::string("needle\0zero", 11));
  write_text(ws / "ok.txt", "needle\n");
  // The match stands after a line of 600000 bytes, so a size limit or a read that stops early
  // would lose it.
  std::string big(600000, 'x');
  big += "\nneedle at the end\n";
  write_text(ws / "big.txt", big);
  const auto out = grep(ws, {{"pattern", "needle"}, {"output_mode", "count"}});
  EXPECT_EQ(sorted_lines(out.text), (std::vector<std::string>{"big.txt:1", "ok.txt:1"}));
}

TEST(Grep, LineEndsAndTheEmptyLastLine) {
  TempDir ws("vessarin-grep");
  write_text(ws / "crlf.txt", "one\r\ntwo\r\n");
  // Only "\n" ends a line, so the first line is "one\r" and $ does not match before the "\r".
  EXPECT_EQ(grep(ws, {{"pattern", "one$"}}).text, "No matches.");
  EXPECT_EQ(grep(ws, {{"pattern", "one\\r$"}}).text, "crlf.txt:1:one\r");
  // The piece after the final line break is an empty third line.
  EXPECT_EQ(grep(ws, {{"pattern", "^$"}}).text, "crlf.txt:3:");
}

TEST(Grep, ContentStopsAtOneHundredRows) {
  TempDir ws("vessarin-grep");
  std::string text;
  for (int i = 0; i < 150; ++i) text += "hit\n";
  write_text(ws / "a/many.txt", text);
  const auto out = grep(ws, {{"pattern", "hit"}});
  EXPECT_EQ(count_lines(out.text), 100);
  EXPECT_TRUE(out.text.ends_with("a/many.txt:100:hit"));
  // Many files, several workers: still exactly the first hundred rows in walk order.
  TempDir wide("vessarin-grep");
  // These files hold 600 matches, so the limit falls after the fiftieth file. A worker that
  // finishes a later file early must not get its rows in ahead of an earlier one.
  for (int i = 0; i < 300; ++i) write_text(wide / ("d/f" + std::to_string(i) + ".txt"), "hit\nhit\n");
  const auto all = grep(wide, {{"pattern", "hit"}});
  EXPECT_EQ(count_lines(all.text), 100);
  const auto one = run_grep({{"pattern", "hit"}}, context_for(wide.path()), GrepRunOptions{true, 100, 1});
  // Compared unsorted with the run on a single worker, because the order itself is under test.
  EXPECT_EQ(all.text, one.text);
  EXPECT_EQ(grep(wide, {{"pattern", "hit"}, {"output_mode", "count"}}).text,
            run_grep({{"pattern", "hit"}, {"output_mode", "count"}}, context_for(wide.path()),
                     GrepRunOptions{false, 100, 1})
                .text);
}

TEST(Grep, GlobsFilterByNameOrPath) {
  TempDir ws("vessarin-grep");
  write_text(ws / "top.rs", "x\n");
  write_text(ws / "src/deep/inner.rs", "x\n");
  write_text(ws / "src/deep/inner.txt", "x\n");
  // A glob without a slash is matched against the file name, so *.rs finds files at any depth.
  auto out = grep(ws, {{"pattern", "x"}, {"glob", "*.rs"}, {"output_mode", "files_with_matches"}});
  EXPECT_EQ(sorted_lines(out.text), (std::vector<std::string>{"src/deep/inner.rs", "top.rs"}));
  out = grep(ws, {{"pattern", "x"}, {"path", "src"}, {"glob", "deep/*.txt"}, {"output_mode", "files_with_matches"}});
  EXPECT_EQ(out.text, "src/deep/inner.txt");

  EXPECT_EQ(glob_tool({{"pattern", "*.rs"}}, context_for(ws.path())).text, "top.rs");
  EXPECT_EQ(glob_tool({{"pattern", "**/*.rs"}, {"path", "src"}}, context_for(ws.path())).text, "src/deep/inner.rs");
  // Without a path the folder is shown as ".", and the sentence's own full stop follows it.
  EXPECT_EQ(glob_tool({{"pattern", "*.zz"}}, context_for(ws.path())).text, "No files matched *.zz under ..");
  EXPECT_EQ(glob_tool({{"pattern", "*.zz"}, {"path", "src"}}, context_for(ws.path())).text,
            "No files matched *.zz under src.");
  EXPECT_EQ(glob_tool(Json::object(), context_for(ws.path())).text, "Glob: missing pattern");
}

TEST(Grep, SecretsAreMaskedAndCredentialFilesKeptOut) {
  TempDir ws("vessarin-grep");
  write_text(ws / "config.py", "token = \"ghp_" + std::string(36, 'a') + "\"\n");
  write_text(ws / ".env", "token=plain\n");
  const auto out = grep(ws, {{"pattern", "token"}});
  // Looks for the first few characters of the token, so a value masked only in its later part
  // would fail too.
  EXPECT_EQ(out.text.find("ghp_aaaa"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("[REDACTED]"), std::string::npos) << out.text;
  // The file does contain the word searched for, so its name is absent only if the file itself was
  // left out.
  EXPECT_EQ(out.text.find(".env"), std::string::npos) << out.text;
}

TEST(Grep, CappedWalkAddsTheNote) {
  TempDir ws("vessarin-grep");
  // Makes 41 folders of 500 files, 20500 in all, to push the walk into its cap. The files are
  // empty, as only their number matters.
  for (int d = 0; d < 41; ++d) {
    stdfs::create_directories(ws / ("d" + std::to_string(d)));
    for (int i = 0; i < 500; ++i) {
      write_text(ws / ("d" + std::to_string(d)) / ("f" + std::to_string(i)), "");
    }
  }
  const std::string note(kWalkCapNote);
  // The note follows the usual answer directly, which tells a reader that "No matches." covers
  // just the part of the tree that was walked.
  EXPECT_EQ(grep(ws, {{"pattern", "zzz"}}).text, "No matches." + note);
  EXPECT_EQ(grep(ws, {{"pattern", "zzz"}, {"output_mode", "count"}}).text, "0 matches." + note);
  EXPECT_EQ(glob_tool({{"pattern", "nothing"}}, context_for(ws.path())).text, "No files matched nothing under .." + note);
}

// ---- ripgrep as the oracle ------------------------------------------------

// A tree with nested folders, skipped folders, hidden files, CRLF lines,
// files without a final line break, empty files, non-UTF-8 and binary files,
// and a link.
void generate_fixture(const stdfs::path& root, unsigned seed) {
  // The whole tree comes from this one generator, so the seed decides its contents; adding or
  // removing a draw changes everything after it.
  std::mt19937 rng(seed);
  const std::vector<std::string> words = {"fn",     "main",  "let",    "cache",  "Widget", "foo_12", "bar",
                                          "return", "self",  "caf\u00e9", "TODO", "x",      "xxy",   "index",
                                          "{",      "}",     "(",      ")",      "// note", "\t",    "QUUX"};
  const std::vector<std::string> dirs = {"",         "src",        "src/agent", "src/agent/tools", ".hidden",
                                         "lib/util", "node_modules/pkg", "target/debug", "docs", ".git/objects",
                                         "vendor",   "a/b/c/d"};
  const std::vector<std::string> exts = {".rs", ".py", ".txt", ".md", "", ".json"};
  for (int f = 0; f < 240; ++f) {
    const std::string& dir = dirs[rng() % dirs.size()];
    // The number in the name keeps files apart, so two drawn into the same folder never overwrite
    // each other.
    const std::string name = (rng() % 9 == 0 ? "." : "") + std::string("f") + std::to_string(f) + exts[rng() % exts.size()];
    std::string text;
    // Zero lines is a possible draw and gives an empty file.
    const int lines = static_cast<int>(rng() % 60);
    const bool crlf = rng() % 5 == 0;
    for (int l = 0; l < lines; ++l) {
      const int n = static_cast<int>(rng() % 8);
      for (int w = 0; w < n; ++w) {
        if (w) text += (rng() % 4 == 0 ? "  " : " ");
        text += words[rng() % words.size()];
      }
      // Inner lines are always ended; the last one goes without a line break in one case of three.
      if (l + 1 < lines || rng() % 3) text += crlf ? "\r\n" : "\n";
    }
    // Adds the word cache to seven files, which the cache pattern would find if they were
    // searched.
    if (f % 37 == 5) text += "cache \xff\xfe latin\n";          // not UTF-8
    // The word bar stands before the zero byte, so a match can come up before the file shows
    // itself as binary.
    if (f % 41 == 7) text = "bar" + std::string(1, '\0') + text;  // binary
    write_text(root / dir / name, text);
  }
  // If the link were followed, files under src would be reported a second time. rg does not follow
  // links by default, and Grep must agree.
  stdfs::create_symlink(root / "src", root / "linked-src");
}

std::vector<std::string> rg_rows(const stdfs::path& root, const std::vector<std::string>& extra,
                                 const std::string& pattern) {
  // By default rg obeys ignore files and passes over hidden ones; --no-ignore and --hidden lift
  // that, so that both tools see the same files.
  std::vector<std::string> argv = {"rg", "-j1", "--no-ignore", "--hidden", "--no-heading", "--with-filename",
                                   "--no-messages", "--color", "never"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  // The folders Grep skips are handed to rg as negated globs from the same list, so a change to
  // the list reaches both sides.
  for (std::string_view skipped : files::kSkippedDirectories) {
    argv.push_back("-g");
    argv.push_back("!" + std::string(skipped) + "/");
  }
  // With -e the next argument is taken as a pattern even if it begins with a dash.
  argv.push_back("-e");
  argv.push_back(pattern);
  argv.push_back(".");
  const Run r = run_in(root, argv);
  // rg exits with 0 when it found something and 1 when it did not; other codes mean an error.
  EXPECT_TRUE(r.code == 0 || r.code == 1) << r.err;
  std::vector<std::string> rows;
  for (std::string& line : sorted_lines(r.out)) {
    if (line.starts_with("./")) line.erase(0, 2);
    // Grep reads UTF-8 text only: rg's rows from other files are not expected.
    const std::string file = line.substr(0, line.find(':'));
    if (!text::is_valid_utf8(read_text(root / file))) continue;
    rows.push_back(line);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(GrepOracle, MatchesEqualRipgrepOnAGeneratedTree) {
  REQUIRE_PEER("rg");
  TempDir ws("vessarin-grep-oracle");
  generate_fixture(ws.path(), 15);
  const std::vector<std::string> patterns = {"main",     "foo_[0-9]+", "(?i)widget", "^\\s+return", "bar$",
                                             "\\bcache\\b", "[A-Z]{3,}",  "caf\u00e9",   "x{2}y?",      "\\(\\s*\\)",
                                             "TODO|QUUX", "^let\\b",    "[^\\x00-\\x7f]"};
  for (const std::string& p : patterns) {
    const auto count = grep(ws, {{"pattern", p}, {"output_mode", "count"}});
    // For no matches rg prints nothing while Grep answers with a sentence, so that sentence is
    // turned into an empty list first.
    EXPECT_EQ(sorted_lines(count.text == "0 matches." ? "" : count.text), rg_rows(ws.path(), {"--count"}, p)) << p;
    const auto files = grep(ws, {{"pattern", p}, {"output_mode", "files_with_matches"}});
    EXPECT_EQ(sorted_lines(files.text == "No files matched." ? "" : files.text),
              rg_rows(ws.path(), {"--files-with-matches"}, p))
        << p;
    // Content rows, on a narrow scope so they stay under the row limit.
    const auto rows = grep(ws, {{"pattern", p}, {"path", "src/agent"}});
    // rg runs inside the folder and prints paths relative to it, hence the prefix added below. The
    // folder is also the root from which rg_rows reads the files again for its UTF-8 check.
    const auto want = rg_rows(ws.path() / "src/agent", {"-n"}, p);
    // Grep stops its content rows at 100 and rg does not, so longer results cannot be compared.
    if (want.size() < 100) {
      std::vector<std::string> prefixed;
      for (const auto& w : want) prefixed.push_back("src/agent/" + w);
      EXPECT_EQ(sorted_lines(rows.text == "No matches." ? "" : rows.text), prefixed) << p;
    }
  }
}

}  // namespace
}  // namespace vessarin::search
