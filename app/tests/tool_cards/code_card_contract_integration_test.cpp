// The code cards read what the real tools write: Read, ReadExternal,
// ReadSymbol, ApplyPatch, Grep, Glob, Symbols, CodeSearch, RepoMap, the
// Definition and References fallbacks and ChangeImpact run on fixture
// workspaces (a real git repository for the last), and Debian's rg and grep
// on the same tree; their texts go through the card readers and the dispatch.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "agent/model/run.hpp"
#include "files/file_tools.hpp"
#include "files/files_test_support.hpp"
#include "intel/change_impact.hpp"
#include "intel/editor_tools.hpp"
#include "intel/intel_fixture.hpp"
#include "markdown/render_cache.hpp"
#include "platform/process.hpp"
#include "search/search_tools.hpp"
#include "support/headless_ui.hpp"
#include "tool_cards/card_frame.hpp"
#include "tool_cards/code_search_card.hpp"
#include "tool_cards/file_list_card.hpp"
#include "tool_cards/patch_card.hpp"
#include "tool_cards/read_card.hpp"
#include "tool_cards/repo_map_card.hpp"
#include "tool_cards/result_card.hpp"
#include "tool_cards/search_output.hpp"

namespace vessarin::tool_cards {
namespace {

using app::testing::HeadlessUi;
using Card = tools::ResultCard;
using app::testing::vessarin_fonts;

// Draws one result in a single frame with its own cache and slots. The window fills the whole 900
// by 1200 surface, so the card starts at the top left with a known width.
std::vector<std::string> code_card_texts(std::string_view tool, std::string_view text) {
  HeadlessUi ui(900, 1200, vessarin_fonts());
  markdown::MarkdownRenderCache cache;
  CardSlots slots;
  ui.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 1200));
    ImGui::Begin("cards", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_tool_result_card(ctx, 7, tool, text, cache, nullptr, slots);
    ImGui::End();
  });
  return ui.texts();
}

// A needle only has to be part of one drawn text, so a count such as "3 files" is found even when
// the card draws more around it.
bool code_holds(const std::vector<std::string>& texts, std::string_view needle) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(needle) != std::string::npos; });
}

// The file's lines as a reader of lines sees them: split at line feeds, a
// carriage return before the feed dropped (a lone one kept).
std::vector<std::string> file_lines(const std::string& content) {
  // The result owns its strings. One caller passes a temporary, which is destroyed at the end of
  // that statement, so views into the content would dangle there.
  std::vector<std::string> out;
  for (std::string_view l : card_lines(content)) out.emplace_back(l);
  // A final line feed adds one empty last line, so "a\n" becomes "a" and "". The Read tool numbers
  // its lines this way, and the comparison with its output depends on it.
  if (content.ends_with('\n')) out.emplace_back();
  return out;
}

// Gives each test a small source tree on which the real tools run. The hit and file counts
// expected in the tests follow from what SetUp writes, so changing a fixture file means checking
// those numbers again.
class CodeContract : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared. ctx reads the path of ws, and call
  // uses ctx and the address of run, so this order must be kept.
  files::testing::TempDir ws{"vessarin-code-cards"};
  agent::RunContext ctx = files::testing::context_for(ws.path());
  agent::Run run;
  tools::ToolCallContext call{ctx, &run, {}};

  void SetUp() override {
    // This file mixes CRLF line ends, a tab indent and a space indent, so a reader that normalises
    // any whitespace is caught.
    files::testing::write_text(ws / "src/mixed.rs", "fn main() {\r\n\tlet tab = 1;\r\n    let spaces = 2;\r\n}\r\n");
    files::testing::write_text(ws / "src/lib.rs",
                               "pub fn helper(x: u32) -> u32 {\n    x + 1\n}\n\nfn caller() {\n    helper(2);\n}\n");
    files::testing::write_text(ws / "src/more.rs", "fn other() {\n    helper(3);\n}\n");
    files::testing::write_text(ws / "docs/notes.txt", "helper is documented here\n");
  }
};

TEST_F(CodeContract, ReadGivesTheFilesLinesByteForByte) {
  const std::string content = files::testing::read_text(ws / "src/mixed.rs");
  const tools::ToolOutput r = files::read_tool(Json{{"file_path", "src/mixed.rs"}}, call);
  ASSERT_TRUE(r.ok) << r.text;
  const ReadResultView view = parse_read_result(r.text);
  const std::vector<std::string> lines = file_lines(content);
  // The sizes must be equal before the loop indexes both vectors. The four lines of mixed.rs plus
  // the empty one after its last feed make five.
  ASSERT_EQ(view.numbered_lines.size(), lines.size()) << r.text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(view.numbered_lines[i].number, i + 1);
    // The text must keep its tab or spaces, while the carriage return before each feed is gone on
    // both sides.
    EXPECT_EQ(view.numbered_lines[i].text, lines[i]) << i;
  }
  // The file fits into one answer, so there is no paging note and no line the reader could not
  // place.
  EXPECT_TRUE(view.notes.empty());
  const auto texts = code_card_texts("Read", r.text);
  EXPECT_TRUE(code_holds(texts, "Read"));
  EXPECT_TRUE(code_holds(texts, std::to_string(lines.size()) + " lines"));
  EXPECT_TRUE(code_holds(texts, "let spaces = 2;"));
}

TEST_F(CodeContract, PagedAndOutlineReadsAndReadSymbol) {
  std::string big;
  for (int i = 1; i <= 2600; ++i) {
    big += i % 100 == 1 ? "pub fn f" + std::to_string(i) + "() {}\n" : "    let v" + std::to_string(i) + " = 1;\n";
  }
  files::testing::write_text(ws / "src/big.rs", big);
  const tools::ToolOutput first = files::read_tool(Json{{"file_path", "src/big.rs"}}, call);
  ASSERT_TRUE(first.ok) << first.text.substr(0, 200);
  const ReadResultView view = parse_read_result(first.text);
  // The tool stops after 2000 of the 2600 lines and says so in a note, which the reader keeps
  // apart from the code.
  EXPECT_EQ(view.numbered_lines.size(), 2000u);
  ASSERT_FALSE(view.notes.empty());
  EXPECT_TRUE(view.notes.front().starts_with("\u2026[showed lines 1-2000 of")) << view.notes.front();
  EXPECT_GE(view.outline.size(), 20u);
  EXPECT_EQ(view.outline.front().number, 1u);
  EXPECT_EQ(view.outline.front().text, "pub fn f1() {}");
  const auto texts = code_card_texts("Read", first.text);
  EXPECT_TRUE(code_holds(texts, "2000 lines"));
  EXPECT_TRUE(code_holds(texts, "Outline"));
  // The card draws twelve outline entries and counts the rest. An outline with all 26 functions
  // would give "+14 more entries".
  EXPECT_TRUE(code_holds(texts, "+" + std::to_string(view.outline.size() - 12) + " more entries"));
  EXPECT_TRUE(code_holds(texts, "showed lines 1-2000 of"));

  const tools::ToolOutput sym = search::read_symbol_tool(Json{{"name", "helper"}, {"path", "src/lib.rs"}}, ctx);
  ASSERT_TRUE(sym.ok) << sym.text;
  const ReadResultView s = parse_read_result(sym.text);
  // The header line is what gives the card its link and its title. Without it the heading falls
  // back to the tool's name.
  ASSERT_TRUE(s.symbol_header) << sym.text;
  EXPECT_EQ(read_card_link_path(s), "src/lib.rs");
  const ReadCardHeading h = read_card_heading(s, "ReadSymbol");
  EXPECT_EQ(h.title, "helper");
  EXPECT_EQ(s.numbered_lines.size(), 3u) << sym.text;
  // The indentation inside the symbol's body has to survive, since the card shows it as code.
  EXPECT_EQ(s.numbered_lines[1].text, "    x + 1");
  const auto sym_texts = code_card_texts("ReadSymbol", sym.text);
  EXPECT_TRUE(code_holds(sym_texts, "helper"));
  EXPECT_TRUE(code_holds(sym_texts, "lib.rs"));

  // The file lies inside the workspace, but this tool is given its absolute path, unlike the Read
  // calls above, which use relative ones.
  const std::string outside = (ws.path() / "src/lib.rs").string();
  // A limit of two cuts the file short, so the answer carries a closing note on how to go on
  // reading.
  const tools::ToolOutput ext = files::read_external_tool(Json{{"file_path", outside}, {"limit", 2}}, ctx);
  ASSERT_TRUE(ext.ok) << ext.text;
  const ReadResultView e = parse_read_result(ext.text);
  EXPECT_EQ(e.numbered_lines.size(), 2u) << ext.text;
  ASSERT_FALSE(e.notes.empty()) << ext.text;
  EXPECT_NE(e.notes.back().find("ReadExternal again"), std::string_view::npos);
}

TEST_F(CodeContract, GrepModesPickTheirCards) {
  // No output mode is given, and the tool's default already answers with path, line number and
  // text, which the dispatch shows as code hits.
  const tools::ToolOutput content = search::grep_tool(Json{{"pattern", "helper"}}, ctx);
  ASSERT_TRUE(content.ok) << content.text;
  const SearchOutput hits = parse_search_output(content.text);
  EXPECT_EQ(grep_presentation(hits, content.text), GrepPresentation::CodeSearch) << content.text;
  EXPECT_GE(hits.matches.size(), 4u) << content.text;
  const auto content_texts = code_card_texts("Grep", content.text);
  EXPECT_TRUE(code_holds(content_texts, "hits in"));

  // In count mode each line is a path and a number with no text. The reader stores that number as
  // the line number, so three files give three matches whose numbers are counts.
  const tools::ToolOutput count = search::grep_tool(Json{{"pattern", "helper"}, {"output_mode", "count"}}, ctx);
  const SearchOutput counts = parse_search_output(count.text);
  EXPECT_EQ(grep_presentation(counts, count.text), GrepPresentation::Counts) << count.text;
  EXPECT_EQ(counts.matches.size(), 3u) << count.text;
  // The summary adds up the counts, 2 for lib.rs and 1 each for more.rs and notes.txt, and the
  // card has to draw exactly that string.
  EXPECT_TRUE(code_holds(code_card_texts("Grep", count.text), grep_count_summary(counts)));

  const tools::ToolOutput files_mode =
      search::grep_tool(Json{{"pattern", "helper"}, {"output_mode", "files_with_matches"}}, ctx);
  // Bare paths contain no hits at all, so the raw text is needed besides the parsed output to tell
  // a file list from a message.
  EXPECT_EQ(grep_presentation(parse_search_output(files_mode.text), files_mode.text), GrepPresentation::FileList)
      << files_mode.text;
  EXPECT_TRUE(code_holds(code_card_texts("Grep", files_mode.text), "3 files"));

  const tools::ToolOutput glob = search::glob_tool(Json{{"pattern", "**/*.rs"}}, ctx);
  // The pattern takes lib.rs, mixed.rs and more.rs and leaves out notes.txt.
  EXPECT_EQ(split_file_list(glob.text).paths.size(), 3u) << glob.text;
  EXPECT_TRUE(code_holds(code_card_texts("Glob", glob.text), "3 files"));

  const tools::ToolOutput none = search::grep_tool(Json{{"pattern", "nothing at all"}}, ctx);
  // An answer without hits is shown in the tool's own words, trimmed but otherwise whole and in
  // one drawn text.
  EXPECT_TRUE(code_holds(code_card_texts("Grep", none.text), std::string(trim_card_text(none.text))));

  const tools::ToolOutput symbols = search::symbols_tool(Json{{"name", "helper"}}, ctx);
  ASSERT_TRUE(symbols.ok) << symbols.text;
  // Only the declaration of helper counts here, not its calls. The word "symbols" stays plural for
  // one, while "file" follows the number.
  EXPECT_TRUE(code_holds(code_card_texts("Symbols", symbols.text), "1 symbols in 1 file")) << symbols.text;
}

TEST_F(CodeContract, DefinitionAndReferencesFallbacksGroupByFile) {
  // A null last argument leads to the text fallback, whose first line announces itself and must
  // come out as the one leading note.
  const tools::ToolOutput refs = intel::references_tool(Json{{"symbol", "helper"}}, ws.path(), nullptr);
  ASSERT_TRUE(refs.ok) << refs.text;
  const SearchOutput out = parse_search_output(refs.text);
  ASSERT_EQ(out.leading_notes.size(), 1u) << refs.text;
  EXPECT_TRUE(out.leading_notes[0].starts_with("References fallback for `helper`"));
  const auto groups = group_search_hits(out);
  ASSERT_GE(groups.size(), 2u) << refs.text;
  std::map<std::string_view, std::size_t> per_file;
  // Groups are runs of neighbouring hits, so a file may have more than one group; its hits are
  // therefore summed. The keys are views into refs.text, which lives until the test ends.
  for (const SearchFileGroup& g : groups) per_file[g.path] += g.hits.size();
  EXPECT_EQ(per_file["src/lib.rs"], 2u) << refs.text;
  EXPECT_EQ(per_file["src/more.rs"], 1u) << refs.text;
  // The fallback marks declarations with [def], and the reader must carry that mark over to at
  // least one hit.
  const bool any_def = std::any_of(out.matches.begin(), out.matches.end(), [](const SearchMatch& m) { return m.definition; });
  EXPECT_TRUE(any_def) << refs.text;
  // Traces each hit back to its file: the line with that number must hold the same text. The upper
  // bound is asserted first, because the number is used as an index.
  for (const SearchMatch& m : out.matches) {
    const std::string file = files::testing::read_text(ws / std::string(m.path()));
    const auto lines = file_lines(file);
    ASSERT_LE(m.line_number, lines.size());
    // Both sides are trimmed, so neither the spacing the fallback puts before the text nor the
    // line's own indentation takes part in the comparison.
    EXPECT_EQ(trim_card_text(m.text), trim_card_text(lines[m.line_number - 1])) << m.line;
  }
  EXPECT_TRUE(code_holds(code_card_texts("References", refs.text), "References fallback for"));

  const tools::ToolOutput def = intel::definition_tool(Json{{"symbol", "helper"}}, ws.path(), nullptr);
  ASSERT_TRUE(def.ok) << def.text;
  const SearchOutput d = parse_search_output(def.text);
  ASSERT_EQ(d.matches.size(), 1u) << def.text;
  EXPECT_EQ(d.matches[0].path(), "src/lib.rs");
  EXPECT_EQ(d.matches[0].line_number, 1u);
  EXPECT_TRUE(code_holds(code_card_texts("Definition", def.text), "1 hits in 1 file"));
}

TEST_F(CodeContract, ApplyPatchSuccessAndRejection) {
  // The hunk gives no line number, so it is placed by its old line alone. That line exists only
  // until the patch has been applied once, which the second half of the test uses.
  const std::string patch =
      "*** Begin Patch\n*** Update File: src/lib.rs\n@@\n-    x + 1\n+    x + 2\n*** End Patch\n";
  const tools::ToolOutput ok = files::apply_patch_tool(Json{{"patch", patch}}, ctx);
  ASSERT_TRUE(ok.ok) << ok.text;
  EXPECT_FALSE(patch_result_failed(ok.text)) << ok.text;
  // A successful patch answers with numbered lines of the new file, so the Read reader can parse
  // it as well.
  const ReadResultView view = parse_read_result(ok.text);
  ASSERT_FALSE(view.numbered_lines.empty()) << ok.text;
  const bool has_new = std::any_of(view.numbered_lines.begin(), view.numbered_lines.end(),
                                   [](const NumberedLine& l) { return l.text == "    x + 2"; });
  // The new line has to appear with its four spaces, which shows that the tool reports the file as
  // it is after the edit.
  EXPECT_TRUE(has_new) << ok.text;
  EXPECT_EQ(choose_tool_card("ApplyPatch", ok.text).kind, Card::Patch);
  const auto texts = code_card_texts("ApplyPatch", ok.text);
  EXPECT_TRUE(code_holds(texts, std::to_string(view.numbered_lines.size()) + " lines"));
  // This label belongs to the failure card. Its absence here and its presence below show that each
  // result got the right form.
  EXPECT_FALSE(code_holds(texts, "nothing changed"));

  const tools::ToolOutput bad = files::apply_patch_tool(Json{{"patch", patch}}, ctx);  // the old line is gone now
  EXPECT_NE(bad.text.find("ApplyPatch REJECTED (nothing was changed): "), std::string::npos) << bad.text;
  EXPECT_TRUE(patch_result_failed(bad.text));
  const auto bad_texts = code_card_texts("ApplyPatch", bad.text);
  EXPECT_TRUE(code_holds(bad_texts, "nothing changed"));
  EXPECT_TRUE(code_holds(bad_texts, "ApplyPatch REJECTED"));
}

// This test does not use the CodeContract fixture, because change impact needs a git repository
// with a commit to compare against.
TEST(CodeContractGit, RepoMapAndChangeImpactOnARealRepository) {
  intel::testing::TempWorkspace ws;
  ws.init_repo();
  // Both a.rs and b.rs call into core.rs. The map must list core.rs first, although a.rs and b.rs
  // come before it by name.
  ws.write("src/core.rs", "pub struct Engine;\nimpl Engine {\n    pub fn start() {}\n}\n");
  ws.write("src/a.rs", "fn use_a() {\n    Engine::start();\n}\n");
  ws.write("src/b.rs", "fn use_b() {\n    Engine::start();\n}\n");
  // The commit sets the baseline. The edit to core.rs further down is left uncommitted, so it is
  // the change the impact tool finds.
  ws.commit_all("first");

  const tools::ToolOutput map = search::repo_map_tool(Json::object(), files::testing::context_for(ws.root()));
  ASSERT_TRUE(map.ok) << map.text;
  const RepoMapView view = parse_repo_map(map.text);
  ASSERT_EQ(view.files.size(), 3u) << map.text;
  EXPECT_EQ(view.files[0].path, "src/core.rs") << map.text;
  EXPECT_FALSE(view.files[0].children.empty());
  ASSERT_FALSE(view.preamble.empty());
  EXPECT_TRUE(view.preamble[0].starts_with("Repo map"));
  const auto map_texts = code_card_texts("RepoMap", map.text);
  EXPECT_TRUE(code_holds(map_texts, "3 files"));
  EXPECT_TRUE(code_holds(map_texts, "core.rs"));

  ws.write("src/core.rs", "pub struct Engine;\nimpl Engine {\n    pub fn start() { let _ = 1; }\n}\n");
  const tools::ToolOutput impact = intel::change_impact_tool(Json::object(), ws.root());
  ASSERT_TRUE(impact.ok) << impact.text;
  // The tool names its files on indented lines ("  [High] `start` in
  // src/core.rs:3"), so its answer reads as one note with its unindented lines.
  const RepoMapView iv = parse_repo_map(impact.text);
  ASSERT_FALSE(iv.preamble.empty()) << impact.text;
  EXPECT_TRUE(iv.preamble[0].starts_with("Change impact")) << impact.text;
  EXPECT_TRUE(code_holds(code_card_texts("ChangeImpact", impact.text), "Change impact"));
}

// Debian's rg and grep on the same tree: every hit's number and text are the
// file's.
TEST_F(CodeContract, RipgrepAndGrepOutputParsesIntoTheFilesLines) {
  // The space in the name checks that a path runs up to the colon and not up to the first blank.
  // It also adds a fifth line with helper to the four of the fixture.
  files::testing::write_text(ws / "src/odd name.rs", "let helper = 1;\n");
  // rg is told to print the number and to leave out headings and colours, so that each line reads
  // path, number, text. For grep, -rn is enough to get that form.
  const std::vector<std::vector<std::string>> commands = {
      {"rg", "-n", "--no-heading", "--color", "never", "helper", "."},
      {"grep", "-rn", "helper", "."},
  };
  for (const auto& argv : commands) {
    platform::ProcessSpec spec;
    spec.argv = argv;
    // Both commands search ".", so the directory they start in decides which tree is read. The
    // paths they print are relative to it and can be joined to the workspace again.
    spec.cwd = ws.path();
    const auto r = platform::run_process(spec);
    ASSERT_TRUE(r) << argv[0];
    const SearchOutput out = parse_search_output(r->stdout_text);
    EXPECT_EQ(out.matches.size(), 5u) << argv[0] << "\n" << r->stdout_text;
    // With no notes on either side, every line of output has been read as a hit.
    EXPECT_TRUE(out.leading_notes.empty()) << r->stdout_text;
    EXPECT_TRUE(out.trailing_notes.empty()) << r->stdout_text;
    for (const SearchMatch& m : out.matches) {
      const auto lines = file_lines(files::testing::read_text(ws / std::string(m.path())));
      ASSERT_GE(m.line_number, 1u) << m.line;
      ASSERT_LE(m.line_number, lines.size()) << m.line;
      // The reader drops whitespace at the end of a hit, so the hit is compared with only as much
      // of the file's line as it holds.
      EXPECT_EQ(m.text, std::string_view(lines[m.line_number - 1]).substr(0, m.text.size())) << m.line;
      // An empty text would pass the prefix comparison above, so the hit must also contain the
      // word that was searched for.
      EXPECT_NE(m.text.find("helper"), std::string_view::npos) << m.line;
    }
  }
}

}  // namespace
}  // namespace vessarin::tool_cards
