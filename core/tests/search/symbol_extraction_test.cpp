/*
 * Checks the text rules beneath the symbol, index and repo map searches, with every input built in
 * memory. Declarations are first recognised by language and cut to a short stored form; Rust items
 * then get stricter treatment, from the name on a line to the full span of the item. The index
 * tests cover scope names, the filtering of git status and the strict cache format. The last test
 * ranks files by the names they mention. Line numbers need care: declaration sites count from 1,
 * while the Rust definition and span functions use indexes from 0.
 */
#include <gtest/gtest.h>

#include "search/repo_index.hpp"
#include "search/repo_map_rank.hpp"
#include "search/symbol_extraction.hpp"

namespace vessarin::search {
namespace {

TEST(DeclarationLines, LanguagesByExtension) {
  EXPECT_EQ(declaration_language("src/a.rs"), DeclarationLanguage::Rust);
  // The extension is matched without regard to case here, although file_extension returns it as
  // written.
  EXPECT_EQ(declaration_language("A.PY"), DeclarationLanguage::Python);
  EXPECT_EQ(declaration_language("x/y.tsx"), DeclarationLanguage::JavaScript);
  // Only the text after the last "." of the file name is the extension.
  EXPECT_EQ(declaration_language("go"), std::nullopt);  // a file named go at the top
  EXPECT_EQ(declaration_language("src/go"), std::nullopt);
  EXPECT_EQ(declaration_language("pkg.go/rs"), std::nullopt);
  EXPECT_EQ(declaration_language("pkg.d/main.go"), DeclarationLanguage::Go);
  EXPECT_EQ(declaration_language(".rs"), DeclarationLanguage::Rust);
  EXPECT_EQ(declaration_language("Main.java"), DeclarationLanguage::JavaKotlin);
  EXPECT_EQ(declaration_language("a.hpp"), DeclarationLanguage::CFamily);
  EXPECT_EQ(declaration_language("README.md"), std::nullopt);
}

TEST(DeclarationLines, StoredForms) {
  const std::string py = "class A:\n    async def run(self):\n        pass\n";
  auto sites = extract_declaration_sites(DeclarationLanguage::Python, py);
  ASSERT_EQ(sites.size(), 2u);
  // Indentation and the final colon are dropped from the stored text.
  EXPECT_EQ(sites[1].text, "async def run(self)");
  EXPECT_EQ(sites[1].line, 2u);
  const std::string rs = "pub struct  Point\t{\n    x: i32,\n}\npub(crate) fn go() {}\nmacro_rules! m {\n";
  sites = extract_declaration_sites(DeclarationLanguage::Rust, rs);
  ASSERT_EQ(sites.size(), 3u);
  // Runs of spaces and tabs shrink to one space and an opening brace at the end goes. The next
  // item keeps its "{}" because that line ends in a closing brace. The field `x: i32` is no
  // declaration site.
  EXPECT_EQ(sites[0].text, "pub struct Point");
  EXPECT_EQ(sites[1].text, "pub(crate) fn go() {}");
  EXPECT_EQ(sites[2].text, "macro_rules! m");
  std::string many;
  for (int i = 0; i < 50; ++i) many += "fn f" + std::to_string(i) + "() {}\n";
  // One text yields at most 40 sites, so the last 10 of these 50 functions are dropped.
  EXPECT_EQ(extract_declaration_sites(DeclarationLanguage::Rust, many).size(), 40u);
  EXPECT_EQ(declaration_symbol_text(std::string(300, 'x')).size(), 120u);
}

TEST(RustDefinitions, LineRules) {
  struct Case {
    const char* line;
    const char* name;
  };
  // Qualifiers before the keyword are passed over, and `const fn` must name the function rather
  // than a constant. For an impl, the generic parameters after the keyword and the where clause
  // go, while "Display for Point<T>" stays whole.
  for (const Case& c : {Case{"pub(crate) async unsafe fn run_tool(x: u8) {", "run_tool"},
                        Case{"pub const fn tools_list() -> u8 {", "tools_list"},
                        Case{"pub const LIMIT: usize = 3;", "LIMIT"},
                        Case{"static mut COUNTER: u32 = 0;", "COUNTER"},
                        Case{"macro_rules! tool {", "tool"},
                        Case{"impl<T> Display for Point<T> where T: Copy {", "Display for Point<T>"},
                        Case{"pub enum Mode {", "Mode"},
                        Case{"extern \"C\" fn cb() {}", "cb"}}) {
    auto d = rust_definition_name(c.line);
    // Has to be an ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(d) << c.line;
    EXPECT_EQ(d->name, c.name);
  }
  EXPECT_FALSE(rust_definition_name("let x = fn_call();"));
}

TEST(RustDefinitions, FindDefinitionLine) {
  std::vector<std::string_view> lines = {"// fn run() {}", "impl Tool for Runner {", "    fn run(&self) {",
                                         "struct Runner;"};
  // Index 0 holds the same definition in a comment, which is passed over in favour of index 2.
  EXPECT_EQ(find_definition_line(lines, "run"), 2u);
  // The first fitting line wins, so the impl at index 1 is returned rather than the struct at
  // index 3. The trait's name in that impl does not count as a definition, as the next check
  // shows.
  EXPECT_EQ(find_definition_line(lines, "Runner"), 1u);  // impl ... for Runner
  EXPECT_EQ(find_definition_line(lines, "Tool"), std::nullopt);
  // Leading `&` and `*` are skipped and the name ends at the first character that cannot belong to
  // it. Letters outside ASCII do belong, so they must not be split or dropped.
  EXPECT_EQ(extract_identifier("&*name<T>"), "name");
  EXPECT_EQ(extract_identifier("\u00e9t\u00e9(x)"), "\u00e9t\u00e9");
}

TEST(RustDefinitions, SpansSkipLiteralsAndComments) {
  const std::string src =
      "use x;\n"
      "\n"
      "/// Docs\n"
      "#[inline]\n"
      "fn tricky() {\n"
      "    let s = \"}\";\n"
      "    let c = '}';\n"
      "    let l: &'a str = r#\"}\"#;\n"
      "    /* } /* nested } */ */\n"
      "    // }\n"
      "}\n"
      "struct Unit;\n";
  const auto lines = split_source_lines(src);
  auto at = find_definition_line(lines, "tricky");
  ASSERT_EQ(at, 4u);
  // The span runs from the docs at index 2 to the real closing brace at index 10. The braces in
  // the string, char, raw string and comments must not count: the one in the string alone would
  // end the item at index 5. The lifetime `'a` must not be taken for the start of a char literal,
  // and the nested comment closes only at its second end mark.
  EXPECT_EQ(count_leading_doc_lines(lines, *at), (std::pair<std::size_t, std::size_t>{2, 10}));
  // A unit struct has no braces and ends at its semicolon, so the span is one line.
  EXPECT_EQ(count_leading_doc_lines(lines, 11), (std::pair<std::size_t, std::size_t>{11, 11}));
  // A blank line between docs and item leaves the docs out.
  const auto gap = split_source_lines("/// doc\n\nfn f() {\n}\n");
  EXPECT_EQ(count_leading_doc_lines(gap, 2), (std::pair<std::size_t, std::size_t>{2, 3}));
  // Unclosed item: the end is the definition line.
  const auto open = split_source_lines("fn f() {\n  x\n");
  EXPECT_EQ(count_leading_doc_lines(open, 0), (std::pair<std::size_t, std::size_t>{0, 0}));
  // A trait method signature ends at its semicolon.
  const auto sig = split_source_lines("    fn name(&self) -> String;\n");
  EXPECT_EQ(count_leading_doc_lines(sig, 0), (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST(RepoIndexText, ScopeKeyAndStatusFilter) {
  EXPECT_EQ(repo_index_scope_text("/w", "/w"), ".");
  EXPECT_EQ(repo_index_scope_text("/w/src/agent", "/w/"), "src/agent");
  EXPECT_EQ(repo_index_scope_text("/w/./src/../lib", "/w"), "lib");
  EXPECT_EQ(repo_index_scope_text("/other", "/w"), ".");
  // Folders are compared by whole names: "/wx" begins with the letters of "/w" but lies outside
  // it, so the scope falls back to the root.
  EXPECT_EQ(repo_index_scope_text("/wx/a", "/w"), ".");
  EXPECT_EQ(repo_index_cache_key("."), "root");
  EXPECT_EQ(repo_index_cache_key("src/agent"), "src_agent");
  // Slashes and dots both turn into underscores, which leaves a key without path separators.
  EXPECT_EQ(repo_index_cache_key("src/main.rs"), "src_main_rs");
  // Entries under the two tool folders are removed, even when the path is quoted or starts with
  // "./". The leading space of " M" is part of the status and stays; the final line feed goes.
  EXPECT_EQ(filter_repo_status(" M .vessarin/x\n?? .halvicor/y\n M src/a.rs\n?? \"./.vessarin\"\nA  b.rs\n"),
            " M src/a.rs\nA  b.rs");
  EXPECT_EQ(filter_repo_status(""), "");
}

TEST(RepoIndexText, CacheFileRoundTripAndStrictness) {
  RepoIndexCacheFile c;
  c.root = "src";
  c.git_head = "abc";
  c.git_status = "";
  c.walk_capped = false;
  c.files.push_back({"src/a.rs", 1700000000123, 42, {"fn a()"}});
  const std::string text = serialize_repo_index_cache(c);
  // Pins the exact text, including the order of the keys and the absence of spaces.
  EXPECT_EQ(text,
            R"j({"version":1,"root":"src","git_head":"abc","git_status":"","walk_capped":false,"files":[{"rel":"src/a.rs","mtime_ms":1700000000123,"len":42,"symbols":["fn a()"]}]})j");
  auto back = parse_repo_index_cache(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->files, c.files);
  EXPECT_TRUE(parse_repo_index_cache(text + " \n"));
  // Key order is free, unknown keys are ignored, and git_head and git_status may be absent.
  EXPECT_TRUE(parse_repo_index_cache(R"j({"files":[],"walk_capped":true,"root":".","version":1,"extra":5})j"));
  // Times must be plain non-negative integers, so 1e3 is refused although its value is whole. A
  // field that may be absent must still have the right type when present, as with git_head, and
  // cut-off text or anything but white space after the object fails the whole parse.
  for (const char* bad : {
           R"j({"version":1,"root":".","files":[]})j",  // no walk_capped
           R"j({"version":1,"root":".","walk_capped":false,"files":[{"rel":"a","mtime_ms":-1,"len":1,"symbols":[]}]})j",
           R"j({"version":1,"root":".","walk_capped":false,"files":[{"rel":"a","mtime_ms":1.5,"len":1,"symbols":[]}]})j",
           R"j({"version":1,"root":".","walk_capped":false,"files":[{"rel":"a","mtime_ms":1e3,"len":1,"symbols":[]}]})j",
           R"j({"version":1,"root":".","walk_capped":false,"files":[{"rel":"a","mtime_ms":+5,"len":1,"symbols":[]}]})j",
           R"j({"version":1,"root":".","walk_capped":false,"files":[{"rel":"a","len":1,"symbols":[]}]})j",
           R"j({"version":1,"root":".","walk_capped":false,"files":[]} x)j",
           R"j({"version":1,"root":".","walk_capped":false,"files":[{"rel":"a","mti)j",
           R"j({"version":1,"root":".","git_head":5,"walk_capped":false,"files":[]})j",
       }) {
    EXPECT_FALSE(parse_repo_index_cache(bad)) << bad;
  }
}

TEST(RepoMapRank, IdentifiersAndScores) {
  // An identifier starts at a letter or underscore, so "9ab" gives "ab" and "42" gives nothing;
  // dots and hyphens separate names.
  EXPECT_EQ(extract_identifiers("a1 9ab _x.y-z 42"), (std::vector<std::string>{"a1", "ab", "_x", "y", "z"}));
  // b declares Widget only it has; a and c mention it.
  const std::vector<std::vector<std::string>> symbols = {{"fn alpha"}, {"struct Widget"}, {"fn gamma"}};
  const std::vector<std::string_view> texts = {"fn alpha() { Widget::new() }", "struct Widget;",
                                               "fn gamma() { Widget }"};
  // The two lists run in parallel: entry i of each describes the same file. Both a and c point to
  // b, which lifts b above them, and their matching positions give them equal scores.
  const auto s = repo_map_scores(symbols, texts);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_GT(s[1], s[0]);
  EXPECT_FLOAT_EQ(s[0], s[2]);
  // No edges: every file keeps the same score.
  const auto flat = repo_map_scores({{"fn one"}, {"fn two"}}, {"x", "y"});
  EXPECT_FLOAT_EQ(flat[0], flat[1]);
}

}  // namespace
}  // namespace vessarin::search
