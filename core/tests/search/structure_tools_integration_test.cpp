// Symbols, ReadSymbol, EditSymbol, CodeSearch and RepoMap on real files.
#include <gtest/gtest.h>

#include "files/checkpoints.hpp"
#include "search/code_search.hpp"
#include "search/search_common.hpp"
#include "search/search_tools.hpp"
#include "search/search_test_support.hpp"
#include "util/time.hpp"

namespace vessarin::search {
namespace {

using namespace testing;

TEST(Symbols, RanksExactPrefixSubstring) {
  TempDir ws("vessarin-symbols");
  write_text(ws / "src/a.rs", "fn run_tool() {}\nfn tools_list() {}\n// fn tool() {}\n");
  write_text(ws / "src/b.rs", "pub(crate) async unsafe fn tool(x: u8) {\n}\n/* fn tool_in_comment() {} */\n");
  // The name is trimmed and matched without regard to case. The exact match comes first, then the
  // prefix match, then the substring match, whatever the file order. The definitions inside the
  // line comment and the block comment must not appear.
  const auto out = symbols_tool({{"name", " Tool "}}, context_for(ws.path()));
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.text,
            "src/b.rs:1: pub(crate) async unsafe fn tool(x: u8) {\n"
            "src/a.rs:2: fn tools_list() {}\n"
            "src/a.rs:1: fn run_tool() {}");
  // A limit of 0 still gives one row, and the other two of the three matches are only counted.
  EXPECT_EQ(symbols_tool({{"name", "tool"}, {"limit", 0}}, context_for(ws.path())).text,
            "src/b.rs:1: pub(crate) async unsafe fn tool(x: u8) {\n+2 more");
  EXPECT_EQ(symbols_tool({{"name", "Nope"}}, context_for(ws.path())).text,
            "Symbols: no Rust definitions found matching `Nope`.");
  // The path filter accepts a bare file name for a file that sits in a subfolder.
  EXPECT_EQ(symbols_tool({{"name", "tool"}, {"path", "a.rs"}}, context_for(ws.path())).text,
            "src/a.rs:2: fn tools_list() {}\nsrc/a.rs:1: fn run_tool() {}");
  EXPECT_FALSE(symbols_tool({{"name", "  "}}, context_for(ws.path())).ok);
}

TEST(ReadSymbol, ShowsTheSpanWithDocsAndOtherDefinitions) {
  TempDir ws("vessarin-symbols");
  write_text(ws / "a.rs", "use x;\n/// Adds.\n#[inline]\nfn add(a: i32) -> i32 {\n    a + 1\n}\n");
  write_text(ws / "b.rs", "\n\nfn add() {}\n");
  const auto out = read_symbol_tool({{"name", "add"}, {"path", "a.rs"}}, context_for(ws.path()));
  EXPECT_EQ(out.text,
            "a.rs:2-6 (5 lines) \u2014 symbol `add`\n"
            "    2\t/// Adds.\n    3\t#[inline]\n    4\tfn add(a: i32) -> i32 {\n    5\t    a + 1\n    6\t}");
  // Without a path one definition is shown and the other is listed. The check does not pin down
  // which file comes first.
  const auto both = read_symbol_tool({{"name", "add"}}, context_for(ws.path()));
  EXPECT_NE(both.text.find("\n\nOther definitions named this (pass `path` to disambiguate):\n  "), std::string::npos);
  EXPECT_EQ(read_symbol_tool({{"name", "gone"}}, context_for(ws.path())).text,
            "ReadSymbol: no Rust definition named `gone` found. Use Symbols to search by name, or Read the file "
            "directly.");
  std::string big = "fn huge() {\n";
  // 998 body lines plus the opening and closing lines make 1000. The first 400 are shown, hence
  // the advice to go on at offset 401.
  for (int i = 0; i < 998; ++i) big += "    x();\n";
  big += "}\n";
  write_text(ws / "big.rs", big);
  const auto long_out = read_symbol_tool({{"name", "huge"}}, context_for(ws.path()));
  EXPECT_TRUE(long_out.text.ends_with(
      "\n\u2026[symbol is 1000 lines; showed first 400. Read big.rs with offset=401 for the rest]"));
}

TEST(EditSymbol, ReplacesOneItemAfterACheckpoint) {
  TempDir ws("vessarin-symbols");
  write_text(ws / "src/lib.rs", "fn keep() {}\r\n\r\nfn target() {\r\n    old();\r\n}\r\nfn after() {}\r\n");
  const auto ctx = context_for(ws.path());
  // The replacement must itself define the named symbol; a bare body is refused. The count of one
  // checkpoint further down also shows that this refused call left none behind.
  const auto refused = edit_symbol_tool({{"name", "target"}, {"replacement", "    new();"}}, ctx);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.starts_with("EditSymbol: the `replacement` does not define `target`."));

  const auto out = edit_symbol_tool({{"name", "target"}, {"replacement", "fn target() {\n    new();\n}\n"}}, ctx);
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_TRUE(out.text.starts_with("Replaced symbol `target` in src/lib.rs (was lines 3-5, now 3 lines).\n"))
      << out.text;
  // The edit writes the whole file with LF endings, including the lines outside the replaced item,
  // and adds no blank line after it.
  EXPECT_EQ(read_text(ws / "src/lib.rs"), "fn keep() {}\n\nfn target() {\n    new();\n}\nfn after() {}\n");
  const auto checkpoints = files::read_checkpoint_index(ws.path(), files::checkpoint_scope("s-1"));
  ASSERT_EQ(checkpoints.size(), 1u);
  // The checkpoint keeps the file as it was before the edit, CRLF endings included, so a restore
  // would not depend on the converted text.
  EXPECT_EQ(read_text(checkpoints[0].blob),
            "fn keep() {}\r\n\r\nfn target() {\r\n    old();\r\n}\r\nfn after() {}\r\n");

  // A second definition makes the bare name ambiguous. Where ReadSymbol shows one of them and
  // lists the rest, an edit refuses to choose.
  write_text(ws / "other.rs", "fn target() {}\n");
  const auto ambiguous = edit_symbol_tool({{"name", "target"}, {"replacement", "fn target() {}"}}, ctx);
  EXPECT_FALSE(ambiguous.ok);
  EXPECT_TRUE(ambiguous.text.starts_with("EditSymbol: `target` is defined in 2 places \u2014 pass `path` to "
                                         "disambiguate:\n  "));
}

TEST(CodeSearch, ChunksScoresAndNotes) {
  TempDir ws("vessarin-codesearch");
  std::string hundred;
  // Chunks are 40 lines long and start 32 lines apart, so neighbours share 8 lines: 1-40, 33-72,
  // and 65-100, where the text ends before the chunk is full.
  for (int i = 1; i <= 100; ++i) hundred += "line " + std::to_string(i) + "\n";
  const auto chunks = chunk_source_text("a.rs", hundred);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].first_line, 1u);
  EXPECT_EQ(chunks[0].last_line, 40u);
  EXPECT_EQ(chunks[1].first_line, 33u);
  EXPECT_EQ(chunks[2].first_line, 65u);
  EXPECT_EQ(chunks[2].last_line, 100u);

  write_text(ws / "src/cache.rs", "// comment\nfn load_repo_index_cache() {\n    read_cache_file();\n}\n");
  write_text(ws / "src/window.rs", "fn draw_window_frame() {}\n");
  write_text(ws / "one.py", "parse_config_cache = 1");
  // 600000 bytes is above the limit of 512 KiB (524288 bytes), so this file is skipped and counted
  // in the note at the end.
  write_text(ws / "huge.rs", std::string(600000, 'x'));
  // The explicit length of 11 (5 + 1 + 5) keeps the zero byte and what follows; without it the
  // string would stop after the first "cache". The file yields no hit, and the note does not count
  // it.
  write_text(ws / "bin.rs", std::string("cache\0cache", 11));
  const auto out = code_search_tool({{"query", "repo index cache"}, {"max_results", 2}}, context_for(ws.path()));
  ASSERT_TRUE(out.ok);
  // The file that holds all three query words in one name ranks first. The check stops at the
  // bracket so that the score itself stays free to change.
  EXPECT_TRUE(out.text.starts_with(
      "CodeSearch \u2014 2 hit(s) for \"repo index cache\" (semantic; use Grep for exact identifiers):\n"
      "src/cache.rs:1: ("))
      << out.text;
  // The snippet joins code lines with a middle dot and leaves out the leading comment and the lone
  // closing brace, though the range L1-4 covers them.
  EXPECT_NE(out.text.find(") L1-4 fn load_repo_index_cache() { \u00b7 read_cache_file();\n"), std::string::npos)
      << out.text;
  EXPECT_NE(out.text.find("one.py:1: ("), std::string::npos) << out.text;  // a one-line chunk: no range
  EXPECT_TRUE(out.text.ends_with("\n\n[note: skipped 1 file(s) over 512 KiB]\n")) << out.text;

  EXPECT_EQ(code_search_tool({{"query", "the and"}}, context_for(ws.path())).text,
            "CodeSearch: no semantic matches for \"the and\". Try Grep/Symbols for an exact identifier.");
  EXPECT_EQ(code_search_tool({{"query", " "}}, context_for(ws.path())).text, "CodeSearch: missing query");
  EXPECT_EQ(code_search_tool({{"query", "x"}, {"path", "src/none"}}, context_for(ws.path())).text,
            "CodeSearch: no source chunks under src/none.");
  auto ctx = context_for(ws.path());
  // Cancelled before the search starts: the result must be a failure with the shared cancel text,
  // not an empty or partial list of hits.
  ctx.cancel.cancel();
  const auto stopped = code_search_tool({{"query", "cache"}}, ctx);
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.text, kRunCancelledText);
}

TEST(CodeSearch, AFileWithoutADotHasNoExtension) {
  TempDir ws("vessarin-codesearch");
  // Top-level files named like extensions are not source files.
  write_text(ws / "go", "fn load_repo_index_cache() {}\n");
  write_text(ws / "md", "load repo index cache\n");
  // The dot belongs to the folder, so the file named `rs` still has no extension.
  write_text(ws / "docs.md/rs", "repo index cache\n");
  // The two dots at the end are the scope "." followed by the sentence's full stop.
  EXPECT_EQ(code_search_tool({{"query", "repo index cache"}}, context_for(ws.path())).text,
            "CodeSearch: no source chunks under ..");
  // The same text under a real extension is found, which shows that the names, not the contents,
  // kept the others out.
  write_text(ws / "notes.md", "repo index cache\n");
  const auto out = code_search_tool({{"query", "repo index cache"}}, context_for(ws.path()));
  EXPECT_TRUE(out.text.starts_with("CodeSearch \u2014 1 hit(s)")) << out.text;
  EXPECT_NE(out.text.find("notes.md:1: ("), std::string::npos) << out.text;
}

TEST(FileExtension, IsTheTextAfterTheLastDotOfTheName) {
  // The case of the extension is kept ("PY"), a leading dot counts as the last dot (".bashrc"
  // gives "bashrc"), and a trailing dot leaves an empty extension.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"go", ""},          {"src/go", ""},        {"a.rs", "rs"},     {"src/A.PY", "PY"}, {"x.tar.gz", "gz"},
      {"dir.d/name", ""},  {".bashrc", "bashrc"}, {"a/b.c/d.e", "e"}, {"trailing.", ""},  {"", ""},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(file_extension(path), ext) << path;
}

// A clock that jumps past the budget after a few reads.
class JumpingClock final : public Clock {
 public:
  std::int64_t now_ms() const override { return 0; }
  // The first reading gives 0 and each later one 20000, so a search that notes its start time sees
  // 20 seconds gone at its next check, without real waiting.
  std::int64_t monotonic_ms() const override { return reads_++ >= 1 ? 20'000 : 0; }
  void sleep_ms(std::int64_t) const override {}

 private:
  // Mutable because the clock's methods are const, yet each reading has to be counted.
  mutable int reads_ = 0;
};

TEST(CodeSearch, TimeBudgetGivesPartialResults) {
  TempDir ws("vessarin-codesearch");
  write_text(ws / "a.rs", "fn cache() {}\n");
  JumpingClock clock;
  const auto out = code_search({{"query", "cache"}}, context_for(ws.path()), clock);
  // The budget runs out before a.rs is chunked, so a file that would match is missing and the note
  // has to tell the caller why. Running out of time is reported in the text.
  EXPECT_EQ(out.text,
            "CodeSearch: no source chunks under .. [note: search hit its time budget \u2014 narrow with `path=`]");
}

TEST(RepoMap, RanksByReferencesAndTruncates) {
  TempDir ws("vessarin-repomap");
  write_text(ws / "core.rs", "pub struct Engine;\nimpl Engine {\n    pub fn start() {}\n}\n");
  write_text(ws / "a.rs", "fn use_a() {\n    Engine::start();\n}\n");
  write_text(ws / "b.py", "def use_b():\n    return Engine()\n");
  // Mentions Engine but is not a source file, so the map below counts three files, not four.
  write_text(ws / "README.md", "Engine\n");
  const auto out = repo_map_tool(Json::object(), context_for(ws.path()));
  ASSERT_TRUE(out.ok);
  // core.rs leads because both a.rs and b.py refer to its Engine. The entries are shortened
  // declarations: the opening brace and Python's colon are cut off.
  EXPECT_TRUE(out.text.starts_with(
      "Repo map \u2014 3 source file(s) with symbols (ranked by reference graph):\n\ncore.rs\n  pub struct Engine;\n"
      "  impl Engine\n  pub fn start() {}\n\na.rs\n  fn use_a()\n\nb.py\n  def use_b()\n"))
      << out.text;
  // A max_files of 0 still shows one file, the top-ranked one, followed by the truncation note.
  const auto one = repo_map_tool({{"max_files", 0}}, context_for(ws.path()));
  EXPECT_TRUE(one.text.ends_with(
      "  pub fn start() {}\n\n\u2026(truncated \u2014 narrow with `path`, or raise `max_files`/`max_chars`.)"))
      << one.text;

  TempDir empty("vessarin-repomap");
  write_text(empty / "notes.txt", "nothing\n");
  EXPECT_EQ(repo_map_tool(Json::object(), context_for(empty.path())).text,
            "RepoMap: no recognizable source symbols found. Try a different `path`, or use Glob/Grep.");
  // A path that climbs out of the workspace is an error, unlike a search that finds nothing.
  EXPECT_FALSE(repo_map_tool({{"path", "../"}}, context_for(empty.path())).ok);
}

}  // namespace
}  // namespace vessarin::search
