// Locations, location links, symbols and folding ranges.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "lsp/readers.hpp"
#include "reader_test_json.hpp"
#include "util/json.hpp"

namespace vessarin::lsp {
namespace {

using testing::parsed;

// Makes a range that stays on one line: range_json(1, 0, 4) runs from 1:0 to 1:4, which the
// expected values below write as {1, 0, 1, 4}.
std::string range_json(int line, int start, int end) {
  return R"({"start":{"line":)" + std::to_string(line) + R"(,"character":)" + std::to_string(start) +
         R"(},"end":{"line":)" + std::to_string(line) + R"(,"character":)" + std::to_string(end) + "}}";
}

// Runs single items through read_location_item. A missing selection range falls back to
// targetRange, but one of the wrong type rejects the whole link. A wrong-typed name or container
// is only left empty, while a missing range or a URI that is not a string costs the item.
TEST(LspLocationReader, ReadsLocationsLinksAndSymbolInformation) {
  const std::string r1 = range_json(1, 0, 4);
  const std::string r2 = range_json(2, 5, 9);
  struct Case {
    const char* name;
    std::string json;
    std::optional<LspLocation> expected;
  };
  const Case cases[] = {
      {"Location", R"({"uri":"file:///a.cpp","range":)" + r1 + "}",
       LspLocation{"file:///a.cpp", "", std::nullopt, {1, 0, 1, 4}, SymbolCategory::Other}},
      {"LocationLink takes the selection range",
       R"({"targetUri":"file:///b.cpp","targetRange":)" + r1 + R"(,"targetSelectionRange":)" + r2 + "}",
       LspLocation{"file:///b.cpp", "", std::nullopt, {2, 5, 2, 9}, SymbolCategory::Other}},
      {"LocationLink without a selection range",
       R"({"targetUri":"file:///b.cpp","targetRange":)" + r1 + R"(,"originSelectionRange":)" + r2 + "}",
       LspLocation{"file:///b.cpp", "", std::nullopt, {1, 0, 1, 4}, SymbolCategory::Other}},
      {"LocationLink whose selection range is a text",
       R"({"targetUri":"file:///b.cpp","targetRange":)" + r1 + R"(,"targetSelectionRange":"x"})", std::nullopt},
      {"LocationLink's name and kind are not read",
       R"({"targetUri":"file:///b.cpp","name":"n","kind":12,"targetRange":)" + r1 + "}",
       LspLocation{"file:///b.cpp", "", std::nullopt, {1, 0, 1, 4}, SymbolCategory::Other}},
      {"SymbolInformation-like", R"({"uri":"file:///c.py","name":"f","kind":12,"containerName":"m","range":)" + r2 + "}",
       LspLocation{"file:///c.py", "f", "m", {2, 5, 2, 9}, SymbolCategory::Function}},
      {"wrong-typed name and container", R"({"uri":"u","name":3,"containerName":[],"range":)" + r2 + "}",
       LspLocation{"u", "", std::nullopt, {2, 5, 2, 9}, SymbolCategory::Other}},
      {"no range", R"({"uri":"file:///a.cpp"})", std::nullopt},
      {"uri not a text", R"({"uri":1,"range":)" + r1 + "}", std::nullopt},
      {"a text", R"("file:///a.cpp")", std::nullopt},
  };
  for (const Case& c : cases) {
    const Json value = parsed(c.json);
    // An item that must be refused has std::nullopt as its expected value, so one comparison
    // covers both outcomes.
    EXPECT_EQ(read_location_item(&value), c.expected) << c.name;
  }
}

TEST(LspLocationListReader, TakesNullOneOrManyAndStopsAtTwoHundred) {
  EXPECT_TRUE(read_location_list(nullptr).empty());
  // A null pointer and a JSON null are different inputs: the first has no value at all, the second
  // is a value whose content is null. Both give an empty list.
  const Json null_value = parsed("null");
  EXPECT_TRUE(read_location_list(&null_value).empty());
  const Json text_value = parsed(R"("file:///a")");
  EXPECT_TRUE(read_location_list(&text_value).empty());

  // A lone object counts as a list of one, so a server may answer with a single location instead
  // of an array.
  const Json one = parsed(R"({"uri":"file:///a","range":)" + range_json(0, 0, 1) + "}");
  EXPECT_EQ(read_location_list(&one).size(), 1u);
  const Json broken_one = parsed(R"({"uri":"file:///a"})");
  EXPECT_TRUE(read_location_list(&broken_one).empty());

  Json many = Json::array();
  many.push_back(parsed(R"({"uri":"file:///bad"})"));
  for (int i = 0; i < 250; ++i) many.push_back(parsed(R"({"uri":"file:///a","range":)" + range_json(i, 0, 1) + "}"));
  const std::vector<LspLocation> list = read_location_list(&many);
  ASSERT_EQ(list.size(), kMaxListedRecords);
  EXPECT_EQ(list.front().range.start_line, 0u);
  EXPECT_EQ(list.back().range.start_line, 199u);
}

// Flattens a tree in which some nodes are unusable. The node without a name, the one with an empty
// name and the one whose selectionRange is a text are dropped, yet the children of dropped nodes
// stay.
TEST(LspSymbolListReader, FlattensDocumentSymbolsParentsFirst) {
  const Json tree = parsed(R"([
    {"name":"Outer","kind":5,"detail":"class","range":)" + range_json(0, 0, 40) + R"(,"selectionRange":)" +
                           range_json(0, 6, 11) + R"(,"children":[
      {"name":"run","kind":6,"range":)" + range_json(1, 2, 30) + R"(,"selectionRange":)" + range_json(1, 7, 10) + R"(},
      {"name":"count","kind":8,"range":)" + range_json(2, 2, 12) + R"(}]},
    {"kind":12,"range":)" + range_json(5, 0, 9) + R"(,"children":[
      {"name":"a","kind":13,"range":)" + range_json(6, 0, 1) + R"(},
      {"name":"b","kind":14,"range":)" + range_json(7, 0, 1) + R"(}]},
    {"name":"broken","kind":12,"range":)" + range_json(9, 0, 9) + R"(,"selectionRange":"x","children":[
      {"name":"kept","kind":2,"range":)" + range_json(10, 0, 1) + R"(}]},
    {"name":"","kind":12,"range":)" + range_json(11, 0, 9) + R"(},
    "not a symbol"])");
  const std::vector<LspLocation> symbols = read_symbol_list(&tree, "file:///doc.cpp");
  // "Outer" spans columns 0 to 40 but is listed at 6 to 11, because selectionRange wins over
  // range. "count" has no selectionRange and so keeps its range. Document symbols carry no URI, so
  // each gets the one passed in.
  const std::vector<LspLocation> expected = {
      {"file:///doc.cpp", "Outer", "class", {0, 6, 0, 11}, SymbolCategory::Type},
      {"file:///doc.cpp", "run", std::nullopt, {1, 7, 1, 10}, SymbolCategory::Function},
      {"file:///doc.cpp", "count", std::nullopt, {2, 2, 2, 12}, SymbolCategory::Field},
      {"file:///doc.cpp", "a", std::nullopt, {6, 0, 6, 1}, SymbolCategory::Variable},
      {"file:///doc.cpp", "b", std::nullopt, {7, 0, 7, 1}, SymbolCategory::Constant},
      {"file:///doc.cpp", "kept", std::nullopt, {10, 0, 10, 1}, SymbolCategory::Module},
  };
  EXPECT_EQ(symbols, expected);
}

TEST(LspSymbolListReader, ReadsSymbolInformationAndWorkspaceSymbols) {
  const Json list = parsed(R"([
    {"name":"main","kind":12,"containerName":"app","location":{"uri":"file:///m.cpp","range":)" + range_json(3, 4, 8) +
                           R"(}},
    {"name":"lost","kind":12,"location":{"uri":"file:///m.cpp"}},
    {"name":"","kind":13,"location":{"uri":"file:///n.cpp","range":)" + range_json(1, 0, 1) + R"(}},
    {"name":"nothing","location":null}])");
  // The URI argument is empty because each entry brings its own inside location. An entry whose
  // location is null or lacks a range is dropped.
  const std::vector<LspLocation> symbols = read_symbol_list(&list, "");
  const std::vector<LspLocation> expected = {
      {"file:///m.cpp", "main", "app", {3, 4, 3, 8}, SymbolCategory::Function},
      {"file:///n.cpp", "", std::nullopt, {1, 0, 1, 1}, SymbolCategory::Variable},
  };
  EXPECT_EQ(symbols, expected);

  // Unlike read_location_list, a lone object is not taken as a list of one here.
  const Json not_a_list = parsed(R"({"name":"x","range":)" + range_json(0, 0, 1) + "}");
  EXPECT_TRUE(read_symbol_list(&not_a_list, "file:///d").empty());
  EXPECT_TRUE(read_symbol_list(nullptr, "file:///d").empty());
}

TEST(LspSymbolListReader, MapsEverySymbolKind) {
  using S = SymbolCategory;
  // The protocol numbers symbol kinds from 1 to 26. The pairs 0 and 27 lie just outside, and must
  // fall back to Other without losing the symbol.
  const std::pair<int, S> cases[] = {
      {1, S::Other},     {2, S::Module},   {3, S::Module},    {4, S::Module},   {5, S::Type},     {6, S::Function},
      {7, S::Field},     {8, S::Field},    {9, S::Function},  {10, S::Type},    {11, S::Type},    {12, S::Function},
      {13, S::Variable}, {14, S::Constant}, {15, S::Other},   {16, S::Other},   {17, S::Other},   {18, S::Other},
      {19, S::Other},    {20, S::Variable}, {21, S::Other},   {22, S::Field},   {23, S::Type},    {24, S::Other},
      {25, S::Other},    {26, S::Type},    {0, S::Other},     {27, S::Other},
  };
  for (const auto& [kind, category] : cases) {
    const Json list = parsed(R"([{"name":"s","kind":)" + std::to_string(kind) + R"(,"range":)" + range_json(0, 0, 1) +
                             "}]");
    const auto symbols = read_symbol_list(&list, "u");
    // Checked before symbols[0] is read, and it also shows that no kind makes the reader drop an
    // entry.
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols[0].category, category) << "kind " << kind;
  }
}

// A tree of `count` named symbols: each node has up to three children.
Json symbol_tree(int count) {
  // The nodes are numbered like a heap: the parent of node i is (i - 1) / 3, so nodes 1 to 3
  // belong to node 0 and nodes 4 to 6 to node 1. The count must be at least 1, since nodes[0] is
  // returned.
  std::vector<Json> nodes;
  nodes.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    nodes.push_back(Json::object({{"name", "s" + std::to_string(i)},
                                  {"kind", 12},
                                  {"range", parsed(range_json(i, 0, 1))},
                                  {"children", Json::array()}}));
  }
  // Children are attached bottom-up so each parent is built complete.
  for (int i = count - 1; i > 0; --i) nodes[static_cast<std::size_t>((i - 1) / 3)]["children"].push_back(nodes[static_cast<std::size_t>(i)]);
  // Attaching from the highest number down also puts the higher child first, so a depth-first walk
  // begins s0, s3, s12, s39, s120.
  return Json::array({nodes[0]});
}

// Gives the expected order independently of the reader, naming a node before its children.
// Recursion is fine here, as 300 nodes with three children each make only six levels.
void preorder(const Json& node, std::vector<std::string>& names) {
  names.push_back(node["name"].get<std::string>());
  for (const Json& child : node["children"]) preorder(child, names);
}

TEST(LspSymbolListReader, KeepsTheFirstTwoHundredOfALargeTreeInDepthFirstOrder) {
  const Json tree = symbol_tree(300);
  std::vector<std::string> names;
  preorder(tree[0], names);
  ASSERT_EQ(names.size(), 300u);
  // The expected names are cut only after the full walk, so they are the first 200 of the whole
  // tree and not those of a smaller one.
  names.resize(kMaxListedRecords);

  const std::vector<LspLocation> symbols = read_symbol_list(&tree, "u");
  ASSERT_EQ(symbols.size(), kMaxListedRecords);
  for (std::size_t i = 0; i < symbols.size(); ++i) EXPECT_EQ(symbols[i].name, names[i]) << i;

  // The list starts full of default entries. flatten_document_symbol adds to the list it is given,
  // so it has to respect what is already there.
  std::vector<LspLocation> out(kMaxListedRecords);
  flatten_document_symbol(&tree[0], "u", out);
  EXPECT_EQ(out.size(), kMaxListedRecords) << "a full list takes no more";
}

TEST(LspFoldingRangeReader, NeedsBothLinesAndStopsAtTwoHundred) {
  const Json ranges = parsed(R"([{"startLine":1,"endLine":4,"kind":"region","startCharacter":2},{"startLine":9},
      {"startLine":7,"endLine":3},{"startLine":-1,"endLine":3},[1,2],{"startLine":5,"endLine":"6"}])");
  // Only the first and third entries have two usable line numbers. {7, 3} is kept although it ends
  // before it starts, so code that uses the folds cannot count on their order; a negative line or
  // the text "6" drops the entry.
  const std::vector<LspFoldingRange> expected = {{1, 4}, {7, 3}};
  EXPECT_EQ(read_folding_ranges(&ranges), expected);

  Json many = Json::array();
  for (int i = 0; i < 300; ++i) many.push_back(Json::object({{"startLine", i}, {"endLine", i + 1}}));
  const auto folds = read_folding_ranges(&many);
  ASSERT_EQ(folds.size(), kMaxListedRecords);
  EXPECT_EQ(folds.back().start_line, 199u);

  const Json object = parsed(R"({"startLine":1,"endLine":2})");
  EXPECT_TRUE(read_folding_ranges(&object).empty());
}

}  // namespace
}  // namespace vessarin::lsp
