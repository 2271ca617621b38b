// extension.json read strictly: every fixture of manifest_fixtures/ reads as
// its outcome says or fails with its message, and the records hold what the
// dump cannot show (variant order, floats, depth, counts).
#include "extensions/manifest.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <variant>

#include "extensions/manifest_dump.hpp"
#include "extensions/manifest_fixtures.hpp"

namespace vessarin::extensions {
namespace {

using testing::fixture_bytes;
using testing::fixture_dir;
using testing::fixture_outcomes;

// Reads fixture documents and a few built in place through parse_manifest, then checks the records
// or the error text. One test walks the outcomes list and then the folder, so a fixture without an
// outcome fails just as an outcome without a file does. The others look into single records. They
// share read_fixture, which on a refusal records a failure that doesn't stop the test and hands
// back an empty Manifest, so callers reach into its lists with at() or check the size first.
Manifest read_fixture(const std::string& file) {
  auto manifest = parse_manifest(fixture_bytes(file));
  EXPECT_TRUE(manifest) << file << ": " << manifest.error().message;
  return manifest ? std::move(*manifest) : Manifest{};
}

TEST(ExtensionManifest, EveryFixtureReadsOrFailsAsListed) {
  const auto outcomes = fixture_outcomes();
  // A missing outcomes.txt yields an empty list and only a non-fatal failure, so the size is
  // asserted before a loop that would otherwise check nothing.
  ASSERT_GT(outcomes.size(), 100u);
  std::set<std::string> listed;
  const std::regex position(" at line [0-9]+ column [0-9]+$");
  for (const auto& c : outcomes) {
    SCOPED_TRACE(c.file);
    EXPECT_TRUE(listed.insert(c.file).second) << "listed twice";
    auto manifest = parse_manifest(fixture_bytes(c.file));
    if (c.kind == "reads") {
      ASSERT_TRUE(manifest) << manifest.error().message;
      if (c.expected != "-") {
        EXPECT_EQ(testing::dump_text(*manifest), c.expected);
      }
      continue;
    }
    // A misspelt kind stops the test here instead of passing as a refusal. Both kinds of failure
    // get the same checks below.
    ASSERT_TRUE(c.kind == "refuses" || c.kind == "malformed") << c.kind;
    ASSERT_FALSE(manifest) << testing::dump_text(*manifest);
    const std::string& message = manifest.error().message;
    EXPECT_EQ(manifest.error().kind, ErrorKind::InvalidData);
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    // One line, ending with where the fault stands.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_TRUE(std::regex_search(message, position)) << message;
  }
  for (const auto& entry : std::filesystem::directory_iterator(fixture_dir())) {
    const std::string name = entry.path().filename().string();
    // outcomes.txt lies in the same folder and is passed over by its extension.
    if (entry.path().extension() == ".json") {
      EXPECT_TRUE(listed.contains(name)) << name << " has no outcome";
    }
  }
}

TEST(ExtensionManifest, ActionsKeepTheirOrderAndFields) {
  const Manifest m = read_fixture("actions-every-kind.json");
  ASSERT_EQ(m.commands.size(), 7u);
  // The fixture holds one command for each action kind, in the order of the variant's
  // alternatives. Position, variant index and the entry in kTypes must therefore agree, and a kind
  // inserted in the middle shifts all three.
  for (std::size_t i = 0; i < m.commands.size(); ++i) {
    EXPECT_EQ(m.commands[i].action.kind.index(), i);
    EXPECT_EQ(m.commands[i].action.type(), ExtAction::kTypes[i]);
  }
  const auto* mcp = std::get_if<ExtAction::InvokeMcp>(&m.commands[5].action.kind);
  ASSERT_NE(mcp, nullptr);
  ASSERT_TRUE(mcp->arguments);
  EXPECT_EQ(mcp->arguments->dump(), R"({"q":1})");

  const Manifest arrays = read_fixture("actions-as-arrays.json");
  const auto* bare = std::get_if<ExtAction::InvokeMcp>(&arrays.commands[5].action.kind);
  ASSERT_NE(bare, nullptr);
  // Arguments left out give an empty pointer, not an empty object, so the two cases stay
  // distinguishable.
  EXPECT_FALSE(bare->arguments);
  const auto* listed = std::get_if<ExtAction::InvokeMcp>(&arrays.commands[6].action.kind);
  ASSERT_NE(listed, nullptr);
  ASSERT_TRUE(listed->arguments);
  EXPECT_TRUE(listed->arguments->is_array());
}

TEST(ExtensionManifest, TextsAreKeptAsWritten) {
  const Manifest m = read_fixture("tool-blank-description.json");
  ASSERT_EQ(m.tools.size(), 1u);
  EXPECT_EQ(m.tools[0].description, "  ");
  const Manifest list = read_fixture("list-items.json");
  EXPECT_EQ(list.views.at(0).lists.at(0).items.at(0).title, " ");
}

TEST(ExtensionManifest, MetersHoldThirtyTwoBitFloats) {
  const Manifest m = read_fixture("meter-values.json");
  const auto& meters = m.views.at(0).meters;
  ASSERT_EQ(meters.size(), 4u);
  // Exact comparison works because 2, 0 and -0.25 have exact binary forms. The values 2 and -0.25
  // also show that nothing is clamped to the range from 0 to 1.
  EXPECT_EQ(meters[0].value, 2.0f);
  EXPECT_EQ(meters[1].value, 0.0f);
  EXPECT_EQ(meters[2].value, -0.25f);
  // Beyond a float's range: read, as infinity.
  EXPECT_TRUE(std::isinf(meters[3].value) && meters[3].value > 0);
}

// An empty list has depth 0 and a single leaf depth 1.
std::size_t tree_depth(const std::vector<ViewTreeNode>& nodes) {
  std::size_t deepest = 0;
  for (const ViewTreeNode& n : nodes) deepest = std::max(deepest, 1 + tree_depth(n.children));
  return deepest;
}

TEST(ExtensionManifest, TreesNestAsDeepAsTheDocumentMay) {
  // The document's own limit of 128 nested arrays and objects is the only
  // bound on a tree's depth.
  EXPECT_EQ(tree_depth(read_fixture("tree-depth-128.json").views.at(0).trees.at(0).nodes), 61u);
  // Each tree level costs two levels of nesting, the node's object and the array around it. With
  // five levels above the first node array (document, views, view, trees, tree), node level k sits
  // at 5 + 2k. Level 61 is at 127 and a 62nd would need 129; for a document 100 deep, level 47 is
  // at 99.
  EXPECT_EQ(tree_depth(read_fixture("tree-depth-100.json").views.at(0).trees.at(0).nodes), 47u);
}

TEST(ExtensionManifest, BlocksOfTheSameKindAlternateWithOthers) {
  const Manifest m = read_fixture("blocks-of-every-kind.json");
  const auto& blocks = m.views.at(0).blocks;
  ASSERT_EQ(blocks.size(), 8u);
  for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i].kind.index(), i);
}

TEST(ExtensionManifest, FiveThousandBlocksReadInOrder) {
  std::string text = R"({"id":"big","name":"Big","views":[{"id":"v","title":"V","blocks":[)";
  for (int i = 0; i < 5000; ++i) {
    if (i > 0) text += ",";
    // Odd blocks name their type first and even ones last, so the reader has to find the tag
    // wherever it stands. Block 0 is the kv k0 and block 4999 the meter m4999.
    text += i % 2 ? R"({"type":"meter","label":"m)" + std::to_string(i) + R"(","value":0.5})"
                  : R"({"label":"k)" + std::to_string(i) + R"(","type":"kv"})";
  }
  text += "]}]}";
  auto m = parse_manifest(text);
  ASSERT_TRUE(m) << m.error().message;
  const auto& blocks = m->views.at(0).blocks;
  ASSERT_EQ(blocks.size(), 5000u);
  EXPECT_EQ(std::get<ViewKv>(blocks[0].kind).label, "k0");
  EXPECT_EQ(std::get<ViewMeter>(blocks[4999].kind).label, "m4999");
}

TEST(ExtensionManifest, TheFirstFaultInTheDocumentIsTheOneNamed) {
  // A missing field is reported at the closing brace of the object that lacks it. In the first
  // text column 20 closes the view, so `title` is named although the document has no `name`
  // either. In the last text column 83 is the opening quote of the second `type`.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"views":[{"id":"v"}],"id":"a"})", "missing field `title` at line 1 column 20"},
      {R"({"id":"a","name":"A","views":[{"id":"v","title":"T","blocks":[{"value":"x","type":"kv"}]}]})",
       "missing field `label` at line 1 column 87"},
      // A repeated tag comes before what the variant's fields would say.
      {R"({"id":"a","name":"A","commands":[{"title":"T","action":{"url":3,"type":"open-url","type":"x"}}]})",
       "duplicate field `type` at line 1 column 83"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = parse_manifest(c.text);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message, c.message);
  }
}

}  // namespace
}  // namespace vessarin::extensions
