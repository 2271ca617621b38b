// The pure halves of ChangeImpact: diff reading, item finding, ranking and
// the report text (checked by hand against the rules).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intel/change_impact.hpp"
#include "intel/positions.hpp"

namespace vessarin::intel {
namespace {

TEST(DiffLines, ReadsHunksOfChangedDeletedRenamedAndQuotedFiles) {
  const std::string diff =
      "diff --git a/src/a.rs b/src/a.rs\n"
      "index 1..2 100644\n"
      "--- a/src/a.rs\n"
      "+++ b/src/a.rs\n"
      "@@ -3,0 +4,2 @@ fn x() {\n"
      "+    one();\n"
      "+    two();\n"
      "@@ -10 +12 @@\n"
      "-old\n"
      "+new\n"
      "@@ -20,2 +21,0 @@\n"
      "-gone\n"
      "-gone too\n"
      "diff --git a/dead.rs b/dead.rs\n"
      "deleted file mode 100644\n"
      "--- a/dead.rs\n"
      "+++ /dev/null\n"
      "@@ -1,2 +0,0 @@\n"
      "-fn dead() {}\n"
      "-\n"
      "diff --git a/old name.rs b/new name.rs\n"
      "similarity index 90%\n"
      "rename from old name.rs\n"
      "rename to new name.rs\n"
      "--- a/old name.rs\t\n"
      "+++ b/new name.rs\t\n"
      "@@ -1 +1 @@\r\n"
      "-fn a() {}\n"
      "+fn b() {}\n"
      "diff --git \"a/sp\\303\\251cial\\\"q.rs\" \"b/sp\\303\\251cial\\\"q.rs\"\n"
      "--- \"a/sp\\303\\251cial\\\"q.rs\"\n"
      "+++ \"b/sp\\303\\251cial\\\"q.rs\"\n"
      "@@ -0,0 +1 @@\n"
      "+++ b/not-a-header.rs\n"
      "@@ -5 +5,abc @@\n"
      "-x\n"
      "+y\n";
  std::vector<DiffFileLines> files = parse_diff_changed_lines(diff);
  EXPECT_EQ(files, (std::vector<DiffFileLines>{
                       {"src/a.rs", {4, 5, 12}},
                       {"new name.rs", {1}},
                       {"sp\xC3\xA9" "cial\"q.rs", {1, 5}},
                   }));
}

TEST(DiffLines, HunkHeaderEdgeCases) {
  auto lines_of = [](const std::string& header) {
    auto files = parse_diff_changed_lines("+++ b/f.rs\n" + header + "\n");
    return files.empty() ? std::vector<std::size_t>{} : files[0].lines;
  };
  EXPECT_EQ(lines_of("@@ -1 +4 @@"), (std::vector<std::size_t>{4}));
  EXPECT_EQ(lines_of("@@ -1,3 +4,3 @@"), (std::vector<std::size_t>{4, 5, 6}));
  EXPECT_EQ(lines_of("@@ -1,3 +4,0 @@"), (std::vector<std::size_t>{}));
  EXPECT_EQ(lines_of("@@ -1 +x,2 @@"), (std::vector<std::size_t>{}));
  EXPECT_EQ(lines_of("@@ -1 +2,zz @@"), (std::vector<std::size_t>{2}));
  // A hunk before any file header, or after a deleted file, counts for nothing.
  EXPECT_TRUE(parse_diff_changed_lines("@@ -1 +1 @@\n+x\n").empty());
  EXPECT_TRUE(parse_diff_changed_lines("").empty());
}

TEST(RustItems, KeywordNameAndSpanRules) {
  const std::string source =
      "/// Doc line\n"                    // 0
      "#[inline]\n"                       // 1
      "pub fn alpha() -> u32 {\n"         // 2
      "    1\n"                           // 3
      "}\n"                               // 4
      "// fn commented() {}\n"            // 5
      "impl Display for Wrapper<T> {\n"   // 6
      "    fn fmt(&self) {\n"             // 7
      "        body();\n"                 // 8
      "    }\n"                           // 9
      "}\n"                               // 10
      "impl Wrapper {\n"                  // 11
      "}\n"                               // 12
      "impl<T> Thing<T> {}\n"             // 13
      "pub const fn answer() -> u32 { 42 }\n"  // 14
      "macro_rules! my_macro { () => {} }\n"   // 15
      "struct &*Odd;\n"                   // 16
      "fn\n";                             // 17
  std::vector<std::string_view> lines = text_lines(source);
  std::vector<RustItem> items = find_rust_items(lines);
  std::vector<std::string> got;
  for (const RustItem& i : items) got.push_back(i.name + " " + std::to_string(i.first) + "-" + std::to_string(i.last));
  EXPECT_EQ(got, (std::vector<std::string>{"alpha 0-4", "Wrapper 6-10", "fmt 7-9", "Wrapper 11-12", "fn 14-14",
                                           "my_macro 15-15", "Odd 16-16"}));
}

TEST(CommonNames, ListAndShortNames) {
  EXPECT_TRUE(is_common_name("new"));
  EXPECT_TRUE(is_common_name("New"));
  EXPECT_TRUE(is_common_name("clone_from_slice"));
  EXPECT_TRUE(is_common_name("x9"));
  EXPECT_TRUE(is_common_name("Q"));
  EXPECT_FALSE(is_common_name("x_"));
  EXPECT_FALSE(is_common_name("parse_config"));
}

SymbolImpact sym(std::string name, std::size_t hits, std::size_t files, std::size_t line = 10) {
  return SymbolImpact{std::move(name), line, line + 2, files, hits};
}

TEST(ImpactReport, CategoriesDetailsAndOrder) {
  std::vector<FileImpact> files = {
      {"src/a.rs",
       {sym("fan_out", 14, 3), sym("spread", 5, 5), sym("new", 50, 20), sym("new", 30, 5), sym("lonely", 1, 1),
        sym("pair", 3, 2), sym("middling", 5, 1), sym("PREFIXES", 20, 1), sym("Tests", 25, 2)}},
      {"src/b.rs", {sym("fan_out", 14, 3)}},
  };
  ChangeImpactReport r = build_change_impact_report(files, std::nullopt);
  EXPECT_EQ(r.label, "uncommitted changes vs HEAD");
  std::vector<std::string> order;
  for (const ImpactEntry& e : r.entries) {
    order.push_back(std::string(impact_category_word(e.category)) + " " + e.name + " " + e.file + " | " + e.detail +
                    " | " + e.action);
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{
                "High fan_out src/a.rs | wide fan-out — ~13 matches across 2 other file(s) | Open diff and re-check "
                "Callers of `fan_out` (tree-sitter call edges) before commit",
                "High fan_out src/b.rs | wide fan-out — ~13 matches across 2 other file(s) | Open diff and re-check "
                "Callers of `fan_out` (tree-sitter call edges) before commit",
                "High spread src/a.rs | wide fan-out — ~4 matches across 4 other file(s) | Open diff and re-check "
                "Callers of `spread` (tree-sitter call edges) before commit",
                "Medium new src/a.rs | may affect ~29 call sites across 4 other file(s) | Skim other uses of `new` if "
                "the signature/behavior changed",
                "Medium middling src/a.rs | may affect ~4 call sites across 0 other file(s) | Skim other uses of "
                "`middling` if the signature/behavior changed",
                "Low pair src/a.rs | ~2 other match(es) in 1 file(s) | Safe to treat as local — no broad follow-up",
                "Low lonely src/a.rs | only defined here — low blast radius | Safe to treat as local — no broad "
                "follow-up",
                "Noise new src/a.rs | name is too common (~50 matches in 20 files) — ignore as blast radius | Skip — "
                "count is polluted by a common identifier",
                "Noise Tests src/a.rs | name is too common (~25 matches in 2 files) — ignore as blast radius | Skip — "
                "count is polluted by a common identifier",
                "Noise PREFIXES src/a.rs | name is too common (~20 matches in 1 files) — ignore as blast radius | Skip "
                "— count is polluted by a common identifier",
            }));
  EXPECT_EQ(r.high, 3u);
  EXPECT_EQ(r.medium, 2u);
  EXPECT_EQ(r.low, 2u);
  EXPECT_EQ(r.noise, 3u);
  EXPECT_EQ(r.headline, "3 high-risk symbols — re-check callers of fan_out, fan_out, spread before you commit.");
}

TEST(ImpactReport, Headlines) {
  auto headline = [](std::vector<SymbolImpact> symbols) {
    return build_change_impact_report({{"f.rs", std::move(symbols)}}, std::string("main")).headline;
  };
  EXPECT_EQ(build_change_impact_report({}, std::nullopt).headline, "No touched source symbols in this diff.");
  EXPECT_EQ(headline({sym("solo_fn", 20, 2)}), "1 high-risk symbol — re-check callers of solo_fn before you commit.");
  EXPECT_EQ(headline({sym("m1", 6, 3)}), "1 medium-risk symbol — skim other uses if behavior changed; rest looks local.");
  EXPECT_EQ(headline({sym("new", 60, 2), sym("run", 70, 2)}),
            "Only common/noisy names matched — no useful blast-radius signal.");
  EXPECT_EQ(headline({sym("new", 60, 2), sym("local_fn", 1, 1)}), "Low blast radius on real symbols; 1 noisy name ignored.");
  EXPECT_EQ(headline({sym("local_fn", 2, 1)}), "Low blast radius — touched symbols look local.");
  EXPECT_EQ(build_change_impact_report({}, std::string("main")).label, "vs main");
}

TEST(ImpactReport, ToolTextWithNoEntries) {
  EXPECT_EQ(format_change_impact(build_change_impact_report({}, std::string("HEAD~2"))),
            "Change impact (vs HEAD~2):\nNo touched source symbols in this diff.\n");
}

TEST(ImpactReport, ToolTextListsTwelveAndCountsTheRest) {
  FileImpact file{"src/lib.rs", {}};
  for (int i = 0; i < 13; ++i) file.symbols.push_back(sym("item_" + std::string(1, char('a' + i)), 20, 6, 3 + i));
  file.symbols.push_back(sym("new", 45, 3, 90));
  std::string text = format_change_impact(build_change_impact_report({file}, std::nullopt));
  std::string expected =
      "Change impact (uncommitted changes vs HEAD):\n"
      "13 high-risk symbols — re-check callers of item_a, item_b, item_c, item_d, item_e, item_f, item_g, item_h, "
      "item_i, item_j, item_k, item_l, item_m before you commit.\n"
      "\nSummary: 14 symbol(s) · 13 high · 0 medium · 0 low · 1 noise (hidden below)\n"
      "\nWhat to check:\n";
  for (int i = 0; i < 12; ++i) {
    expected += "  [High] `item_" + std::string(1, char('a' + i)) + "` in src/lib.rs:" + std::to_string(3 + i) +
                "\n    wide fan-out — ~19 matches across 5 other file(s)\n    → Open diff and re-check Callers of `item_" +
                std::string(1, char('a' + i)) + "` (tree-sitter call edges) before commit\n";
  }
  expected +=
      "  …and 1 more\n"
      "\nSkipped noisy names (too common to trust): new\n"
      "\n(Counts are whole-word identifier matches (include the definition; may include unrelated same-named "
      "symbols) — not a real call graph.)\n";
  EXPECT_EQ(text, expected);
}

TEST(ImpactReport, OnlyNoiseHasNoCheckList) {
  std::string text = format_change_impact(build_change_impact_report({{"a.rs", {sym("run", 41, 2)}}}, std::nullopt));
  EXPECT_EQ(text,
            "Change impact (uncommitted changes vs HEAD):\n"
            "Only common/noisy names matched — no useful blast-radius signal.\n"
            "\nSummary: 1 symbol(s) · 0 high · 0 medium · 0 low · 1 noise (hidden below)\n"
            "\nSkipped noisy names (too common to trust): run\n"
            "\n(Counts are whole-word identifier matches (include the definition; may include unrelated same-named "
            "symbols) — not a real call graph.)\n");
}

}  // namespace
}  // namespace vessarin::intel
