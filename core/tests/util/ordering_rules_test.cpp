// The path depth, documentation order, xAI model order and form input rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "util/ordering_rules.hpp"

namespace vessarin::ordering {
namespace {

TEST(PathDepth, CountsTheNonEmptyPiecesBetweenSlashesOnly) {
  // Leading, trailing and doubled slashes produce empty pieces that do not count: "/a//b/" splits
  // into "", a, "", b, "" and gives 2. A backslash is an ordinary character, so "a\b" is one
  // piece.
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"a/b/c", 3}, {"/a//b/", 2}, {"README.md", 1}, {"", 0}, {"/", 0}, {"//", 0}, {"a\\b", 1}, {"docs/guide/", 2},
  };
  for (const auto& [path, depth] : cases) EXPECT_EQ(path_depth(path), depth) << path;
}

TEST(DocEntryOrder, SortsByLabelClassThenDepthThenPath) {
  struct Entry {
    std::string path;
    std::string label;
  };
  std::vector<Entry> entries = {
      {"a/b/c/README.md", "component README"},  {"docs/b.md", "project documentation"},
      {"docs/setup.md", "project documentation"}, {"README.md", "Top-level README"},
      {"docs/a.md", "project documentation"},   {"SETUP.md", "setup or onboarding instructions"},
      {"x/y/z/q.md", "project documentation"},  {"README.md", "top-level README"},
      {"CHANGES.md", "project documentation"},
  };
  // The keys are tuples compared element by element: label class first, then depth, then path.
  // That puts CHANGES.md at depth 1 before the docs files at depth 2, and x/y/z/q.md at depth 4
  // last in its class.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return doc_entry_sort_key(a.path, a.label) < doc_entry_sort_key(b.path, b.label);
  });
  std::vector<std::string> order;
  for (const Entry& e : entries) order.push_back(e.path + "|" + e.label);
  EXPECT_EQ(order, (std::vector<std::string>{
                       "README.md|top-level README", "SETUP.md|setup or onboarding instructions",
                       "CHANGES.md|project documentation", "docs/a.md|project documentation",
                       "docs/b.md|project documentation", "docs/setup.md|project documentation",
                       "x/y/z/q.md|project documentation",
                       // a label differing only in case is any other label
                       "README.md|Top-level README", "a/b/c/README.md|component README"}));
  // Class 3 takes the labels that match none of the known ones exactly. It sorts last, even for a
  // README.md at depth 1.
  EXPECT_EQ(std::get<0>(doc_entry_sort_key("README.md", "Top-level README")), 3);
  // The key refers to the entry's own text.
  const std::string path = "docs/a.md";
  // Equal data pointers show that the key holds a view and no copy, so the path must outlive the
  // key. That is why it is a named string here.
  EXPECT_EQ(std::get<2>(doc_entry_sort_key(path, "x")).data(), path.data());
}

TEST(ModelOrder, RanksTheFamiliesByTheFirstTestThatMatches) {
  // Lower ranks come first and 6 is the rank for everything else. Letter case is ignored. A longer
  // id does not simply inherit the rank of its beginning: "grok-build-2" stays at 2 but
  // "grok-builder" falls to 6, and "grok-4" is 5 while "grok-4-0709" is 6.
  const std::pair<std::string_view, int> cases[] = {
      {"GROK-4.6-fast", 0},         {"grok-4.6-composer", 0}, {"grok-4.5", 1},      {"grok-build", 2},
      {"grok-build-2", 2},          {"grok-builder", 6},      {"grok-composer-2.5-fast", 3},
      {"grok-4.2", 6},              {"grok-4.20-0309", 4},    {"grok-4", 5},        {"grok-4.3", 5},
      {"grok-4-0709", 6},           {"", 6},                  {"Grok-4", 5},
  };
  for (const auto& [id, rank] : cases) EXPECT_EQ(model_family_rank(id), rank) << id;
}

TEST(ModelOrder, SortsByRankThenLowerCasedTextAndKeepsTheIdsAndEqualOnesInOrder) {
  std::vector<std::string> ids = {"grok-4", "Grok-4.20-b", "grok-4.6-z", "grok-4.20-a", "GROK-4.6-A", "zeta",
                                  "alpha",  "grok-4.6-a"};
  // A stable sort is needed for the expected order: the two ids that differ only in case compare
  // equal, so GROK-4.6-A stays first because it came first in the input.
  std::stable_sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) { return compare_model_ids(a, b); });
  EXPECT_EQ(ids, (std::vector<std::string>{"GROK-4.6-A", "grok-4.6-a", "grok-4.6-z", "grok-4.20-a", "Grok-4.20-b",
                                           "grok-4", "alpha", "zeta"}));
  // Neither id is less than the other, in both directions, which is what makes them equal to the
  // sort.
  EXPECT_FALSE(compare_model_ids("GROK-4.6-A", "grok-4.6-a"));
  EXPECT_FALSE(compare_model_ids("grok-4.6-a", "GROK-4.6-A"));
  EXPECT_TRUE(compare_model_ids("grok-4.6", "grok-4.6-a"));  // a proper prefix is the smaller
}

TEST(FormInput, FillsEachTrimmedFormIdFromTheStoredTextOfItsExtensionAndView) {
  // A stored key is the extension, the view and the form id joined by the byte 1F, so the same
  // form id can hold different text per view and per extension.
  const FormInputs stored = {{"ext\x1fview\x1fquery", "kept text"},
                             {"ext\x1fother\x1fquery", "other view"},
                             {"ext2\x1fview\x1fquery", "other extension"}};
  FormInputs out;
  // An id that is blank after trimming adds no entry at all.
  collect_form_input("ext", "view", stored, out, "   ");
  EXPECT_TRUE(out.empty());
  // Trimming covers the no-break space as well as plain blanks, and the output is keyed by the
  // trimmed id alone.
  collect_form_input("ext", "view", stored, out, "\u00a0query ");
  collect_form_input("ext", "view", stored, out, "missing");
  EXPECT_EQ(out, (FormInputs{{"query", "kept text"}, {"missing", ""}}));
  // Two forms trimming to one id give one entry, the later winning.
  FormInputs later = {{"query", "earlier"}};
  collect_form_input("ext", "other", stored, later, "query\t");
  EXPECT_EQ(later, (FormInputs{{"query", "other view"}}));
  FormInputs none;
  collect_form_input("ext", "view", {}, none, "query");
  EXPECT_EQ(none, (FormInputs{{"query", ""}}));
}

}  // namespace
}  // namespace vessarin::ordering
