// The memory graph's file on disk: a missing or damaged file reads as the
// empty graph and stays where it is; the save that would replace a damaged
// file moves it aside first and tells the operator, so the explicit edges it
// held survive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brain/base/edge_store.hpp"
#include "brain/base/layout.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::brain {
namespace edge_store_integration_test {

namespace stdfs = std::filesystem;
using testing::read_text;
using testing::write_text;

// One workspace per test, with a clock that moves only when told to and a sink that collects the
// notices. The sink's lambda holds this, so a copied or moved Brain would still report to the
// object it came from.
struct Brain {
  testing::TempDir dir{"vessarin-edges"};
  ManualClock clock{1'800'000'000'000};
  std::vector<std::string> notices;
  NoticeSink sink{[this](const std::string& text) { notices.push_back(text); }};

  const stdfs::path& root() const { return dir.path(); }
  stdfs::path file() const { return edges_path(root()); }
  // The moved-aside copies beside the file.
  std::vector<stdfs::path> aside() const {
    std::vector<stdfs::path> out;
    std::error_code ec;
    // With the error code passed in, a brain folder that does not exist gives an empty range
    // instead of an exception, so the result is simply an empty list.
    for (const auto& entry : stdfs::directory_iterator(brain_dir(root()), ec)) {
      if (entry.path().filename().string().starts_with("edges.json.corrupt-")) out.push_back(entry.path());
    }
    return out;
  }
};

const std::vector<Edge> kExplicit = {Edge{"skl_a", "art_b", EdgeRelation::Uses, 2.0F, "2026-01-01T00:00:00Z"},
                                     Edge{"mem_1", "mem_2", EdgeRelation::RelatedTo, 1.0F, "2026-01-01T00:00:00Z"}};

// Loading creates nothing on disk. The first save does, even for an empty graph, and it brings the
// folder layout with it. The second save then replaces a readable file, which needs neither a copy
// moved aside nor a notice.
TEST(EdgeFile, NoFileIsTheEmptyGraphAndAnEmptySaveWritesTheGoldenBytes) {
  Brain b;
  EXPECT_TRUE(load_edges(b.root(), b.clock).empty());
  EXPECT_FALSE(stdfs::exists(b.file()));
  ASSERT_TRUE(save_edges(b.root(), {}, b.clock, b.sink));
  EXPECT_EQ(read_text(b.file()), "{\"schemaVersion\":1,\"edges\":[]}\n");
  EXPECT_EQ(b.file(), b.root() / ".vessarin" / "brain" / "edges.json");
  EXPECT_TRUE(stdfs::exists(brain_dir(b.root()) / "brain.toml"));  // the layout came with it
  EXPECT_TRUE(b.notices.empty());

  ASSERT_TRUE(save_edges(b.root(), kExplicit, b.clock, b.sink));
  EXPECT_EQ(load_edges(b.root(), b.clock), kExplicit);
  EXPECT_TRUE(b.aside().empty());
}

// Missing edges count as an empty graph, not as damage, so the save overwrites the file in place
// and stays silent.
TEST(EdgeFile, AFileWithoutEdgesParsesAndIsReplacedInPlace) {
  Brain b;
  write_text(b.file(), R"({"schemaVersion":1})");
  EXPECT_TRUE(load_edges(b.root(), b.clock).empty());
  ASSERT_TRUE(save_edges(b.root(), kExplicit, b.clock, b.sink));
  EXPECT_TRUE(b.aside().empty());
  EXPECT_TRUE(b.notices.empty());
  EXPECT_EQ(load_edges(b.root(), b.clock), kExplicit);
}

TEST(EdgeFile, ADamagedFileReadsEmptyStaysUntilASaveThenMovesAsideWithANotice) {
  const std::string explicit_edges =
      R"({"from":"skl_a","to":"art_b","relation":"uses","weight":2.0,"reinforcedAt":"2026-01-01T00:00:00Z"})";
  // In order: a good edge followed by one with an unknown relation, a missing reinforcedAt, a
  // weight given as text, a NaN weight, a byte that is not valid UTF-8, and a file cut off in the
  // middle. The first case matters most, since one bad edge makes the whole file unreadable while
  // a good edge still sits in it.
  const std::vector<std::string> damaged = {
      R"({"schemaVersion":1,"edges":[)" + explicit_edges +
          R"(,{"from":"a","to":"b","relation":"blocks","weight":1,"reinforcedAt":"x"}]})",
      R"({"schemaVersion":1,"edges":[{"from":"a","to":"b","relation":"uses","weight":1}]})",
      R"({"schemaVersion":1,"edges":[{"from":"a","to":"b","relation":"uses","weight":"heavy","reinforcedAt":"x"}]})",
      R"({"schemaVersion":1,"edges":[{"from":"a","to":"b","relation":"uses","weight":NaN,"reinforcedAt":"x"}]})",
      "{\"schemaVersion\":1,\"edges\":[{\"from\":\"\xff\"}]}",
      "{\"schemaVersion\":1,\"edg",
  };
  for (const std::string& text : damaged) {
    // A fresh workspace for each text keeps the counts of copies and notices below at exactly one.
    Brain b;
    write_text(b.file(), text);
    // Readers move nothing, however often they read.
    EXPECT_TRUE(load_edges(b.root(), b.clock).empty()) << text;
    EXPECT_TRUE(load_edges(b.root(), b.clock).empty()) << text;
    EXPECT_EQ(read_text(b.file()), text);
    EXPECT_TRUE(b.aside().empty());

    ASSERT_TRUE(save_edges(b.root(), kExplicit, b.clock, b.sink)) << text;
    const auto aside = b.aside();
    ASSERT_EQ(aside.size(), 1u) << text;
    // The copy has to match byte for byte, because it is the only place where the old edges still
    // exist.
    EXPECT_EQ(read_text(aside[0]), text);
    EXPECT_EQ(load_edges(b.root(), b.clock), kExplicit);
    ASSERT_EQ(b.notices.size(), 1u) << text;
    // The notice names both the original path and the copy, so the operator can find the old
    // content.
    EXPECT_NE(b.notices[0].find(b.file().string()), std::string::npos) << b.notices[0];
    EXPECT_NE(b.notices[0].find(aside[0].string()), std::string::npos) << b.notices[0];

    // The new file parses: the next save replaces it without a word.
    ASSERT_TRUE(save_edges(b.root(), {}, b.clock, b.sink));
    // Both counts are still the ones left by the first save.
    EXPECT_EQ(b.aside().size(), 1u);
    EXPECT_EQ(b.notices.size(), 1u);
  }
}

// When the damaged file cannot be kept under another name, the save fails and leaves it alone,
// since replacing it would lose the edges it holds.
TEST(EdgeFile, ADamagedFileThatCannotBeMovedAsideIsNotReplaced) {
  Brain b;
  const std::string text = R"({"edges":[{"relation":"blocks"}]})";
  write_text(b.file(), text);
  // Every name the move could take is taken (the clock stands still).
  for (int i = 0; i < 1000; ++i) {
    write_text(b.file().string() + ".corrupt-" + std::to_string(b.clock.now_ms() + i), "taken");
  }
  auto saved = save_edges(b.root(), kExplicit, b.clock, b.sink);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().message.find("could not be moved aside"), std::string::npos) << saved.error().message;
  EXPECT_EQ(read_text(b.file()), text);
  ASSERT_EQ(b.notices.size(), 1u);
  // The operator sees the same text that the caller gets as the error.
  EXPECT_EQ(b.notices[0], saved.error().message);
}

// The brain folder itself is a link to another directory. Saving must fail before anything is
// created at the far end.
TEST(EdgeFile, ABrainFolderLinkedOutIsRefusedAndNothingIsWrittenThere) {
  Brain b;
  testing::TempDir outside;
  stdfs::create_directories(b.root() / ".vessarin");
  stdfs::create_directory_symlink(outside.path(), brain_dir(b.root()));
  EXPECT_FALSE(save_edges(b.root(), kExplicit, b.clock, b.sink));
  EXPECT_FALSE(stdfs::exists(outside.path() / "edges.json"));
  // The file placed behind the link is valid and holds two edges, so an empty result can only mean
  // that the link was not followed.
  write_text(outside.path() / "edges.json", edge_store_text(kExplicit));
  EXPECT_TRUE(load_edges(b.root(), b.clock).empty());
}

}  // namespace edge_store_integration_test
}  // namespace vessarin::brain
