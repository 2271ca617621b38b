// Brain bundle categories: what a selection copies, the counts of a brain
// folder and the manifest's JSON form.
#include "brain/base/bundle.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/shell_output.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::brain {
namespace bundle_test {

namespace stdfs = std::filesystem;
using testing::write_text;

std::string run_output(const std::string& command) { return vessarin::testing::shell_output(command); }

void make_brain(const stdfs::path& b, const stdfs::path& outside) {
  for (const char* f : {"brain.toml", ".gitignore", "memories.json", "edges.json", "skills.json", "agents.json",
                        "agent-classes.json", "quests.json", "artifacts.json"}) {
    write_text(b / f, f);
  }
  write_text(b / "agents/a1/card.json", "{}");
  write_text(b / "agents/.index/cache.bin", "derived");
  write_text(b / "avatars/a1.png", "png");
  write_text(b / "skills/review/SKILL.md", "s");
  write_text(b / ".index/recall-stamp.json", "{}");
  write_text(outside / "notes.md", "private");
  // Both links resolve, so a copier that followed them would put the private note into the bundle.
  // The second one sits inside avatars, a folder that the agents selection does copy, so it has to
  // be skipped during the walk and not just by name at the top.
  stdfs::create_symlink(outside / "notes.md", b / "agent-notes.md");
  stdfs::create_symlink(outside, b / "avatars/linked");
}

// Compares the two trees with an outside tool. The expected lines all begin with "Only in brain",
// so the bundle holds nothing extra and no copied file differs. Names missing from the list were
// copied: agents, avatars, agents.json and agent-classes.json, plus brain.toml and .gitignore,
// which come along although they hold no agents.
TEST(BrainBundle, SelectingAgentsCopiesOnlyTheAgentEntries) {
  REQUIRE_PEER("diff");
  testing::TempDir tmp;
  make_brain(tmp / "brain", tmp / "outside");
  ASSERT_TRUE(copy_brain_selection(tmp / "brain", tmp / "bundle/brain", parse_bundle_categories({"agents"})));
  // Changing directory first keeps the temporary path out of the output, and LC_ALL=C fixes both
  // the sort order and the language of the messages.
  const std::string diff = run_output("cd " + tmp.path().string() + " && LC_ALL=C diff -r brain bundle/brain");
  EXPECT_EQ(diff,
            "Only in brain: .index\n"
            "Only in brain: agent-notes.md\n"
            "Only in brain/agents: .index\n"
            "Only in brain: artifacts.json\n"
            "Only in brain/avatars: linked\n"
            "Only in brain: edges.json\n"
            "Only in brain: memories.json\n"
            "Only in brain: quests.json\n"
            "Only in brain: skills\n"
            "Only in brain: skills.json\n");
}

// Names match exactly, in lower case. The list parser drops a name it does not know without
// failing and keeps order and repeats, so four names with "Skills" among them give three
// categories, with Progress twice.
TEST(BrainBundle, CategoryNames) {
  EXPECT_EQ(parse_bundle_category("memory"), BrainBundleCategory::Memory);
  EXPECT_FALSE(parse_bundle_category("Memory"));
  EXPECT_FALSE(parse_bundle_category("memories"));
  EXPECT_EQ(parse_bundle_categories({"progress", "Skills", "memory", "progress"}),
            (std::vector<BrainBundleCategory>{BrainBundleCategory::Progress, BrainBundleCategory::Memory,
                                              BrainBundleCategory::Progress}));
  EXPECT_EQ(bundle_entries(BrainBundleCategory::Artifacts), (std::vector<std::string_view>{"artifacts", "artifacts.json"}));
}

// The expected 3, 1, 2, 2 come from three memories, the single skill folder review, two markdown
// files and two agents. The folders _drafts and .cache and the loose readme.md are not skills,
// NOTES.MD counts despite its upper case, and plan.txt does not count.
TEST(BrainBundle, Summary) {
  testing::TempDir b;
  for (const char* d : {"skills/_drafts", "skills/.cache", "skills/review"}) stdfs::create_directories(b / d);
  write_text(b / "skills/readme.md", "x");
  for (const char* f : {"artifacts/guide.md", "artifacts/NOTES.MD", "artifacts/plan.txt"}) write_text(b / f, "x");
  write_text(b / "memories.json", R"({"schemaVersion":1,"memories":[{},{},{}]})");
  write_text(b / "agents.json", "[1,2]");
  EXPECT_EQ(brain_summary(b.path()), (BrainSummary{3, 1, 2, 2}));
  struct Count {
    const char* text;
    std::uint64_t n;
  };
  // A top-level array is counted itself, whatever the key, so "[1,2]" gives 2. An object without
  // the key and text that does not parse both give 0 instead of an error.
  for (const Count& c : {Count{"[1,2]", 2}, Count{R"({"other":[1]})", 0}, Count{"broken", 0}, Count{"{}", 0}}) {
    write_text(b / "m.json", c.text);
    EXPECT_EQ(count_json_items(b / "m.json", "memories"), c.n) << c.text;
  }
  EXPECT_EQ(count_json_items(b / "none.json", "memories"), 0u);
}

TEST(BrainBundle, CopyIntoBundleCountsTopLevelFiles) {
  testing::TempDir tmp;
  write_text(tmp / "themes/a.toml", "a");
  write_text(tmp / "themes/b.toml", "b");
  write_text(tmp / "themes/more/c.toml", "c");
  auto n = copy_dir_into_bundle(tmp / "themes", tmp / "out/themes");
  ASSERT_TRUE(n);
  // The count covers a.toml and b.toml only. The nested c.toml is copied all the same, so the
  // number is not the total of files written.
  EXPECT_EQ(*n, 2u);
  EXPECT_TRUE(stdfs::exists(tmp / "out/themes/more/c.toml"));
}

TEST(BackupManifest, RoundTripAndReaderRules) {
  BackupManifest m;
  m.created_epoch = 1700;
  m.created_display = "today";
  m.machine = "box";
  m.app_version = "1.0";
  m.categories = {"memory", "agents"};
  m.has_global_brain = true;
  m.global_summary = BrainSummary{1, 2, 3, 4};
  m.projects.push_back(ProjectEntry{"App", "/w/app", "app", BrainSummary{5, 0, 0, 1}});
  const std::string text = manifest_text(m);
  EXPECT_TRUE(text.starts_with("{\n  \"format\": \"halvicor-backup/1\",\n  \"created_epoch\": 1700,")) << text;
  auto back = parse_manifest(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, m);

  // Holds the members shared by the cases below, without braces and without machine, so that each
  // case can close the object with its own ending.
  const std::string head =
      R"("format":"halvicor-backup/1","created_epoch":1,"created_display":"d",)"
      R"("app_version":"v","categories":[],"has_settings":false,"has_themes":false,"theme_count":0,)"
      R"("has_global_agents":false,"has_global_brain":false)";
  // A null summary reads as none, an absent project list reads as empty and an unknown key is
  // ignored.
  auto bare = parse_manifest("{" + head + R"(,"machine":"m","global_summary":null,"extra":1})");
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_FALSE(bare->global_summary);
  EXPECT_TRUE(bare->projects.empty());
  EXPECT_TRUE(parse_manifest("{" + head + R"(,"machine":"m","projects":null})"));
  // The reader also takes a manifest as a plain array, with values matched by position. Nested
  // summaries and projects follow the same rule, so [1,2,3,4] fills the summary in member order.
  auto arrays = parse_manifest(
      R"(["halvicor-backup/1",1,"d","m","v",["memory"],false,false,0,false,true,[1,2,3,4],[["P","/p","p",[0,0,0,0]]]])");
  ASSERT_TRUE(arrays) << arrays.error().message;
  EXPECT_EQ(arrays->projects.at(0).name, "P");
  EXPECT_EQ(arrays->global_summary, (BrainSummary{1, 2, 3, 4}));

  struct Bad {
    std::string text;
    const char* message;
  };
  // A repeated key is refused instead of letting the last value win. The last two cases show that
  // the check reaches into nested objects and names the inner field.
  const Bad bad[] = {
      {"{" + head + "}", "missing field `machine`"},
      {"{" + head + R"(,"machine":"m","machine":"n"})", "duplicate field `machine`"},
      {"{" + head + R"(,"machine":"m","projects":[{"name":"x"}]})", "missing field `original_path`"},
      {"{" + head + R"(,"machine":"m","global_summary":{"memories":1}})", "missing field `skills`"},
  };
  for (const auto& b : bad) {
    auto got = parse_manifest(b.text);
    ASSERT_FALSE(got) << b.text;
    EXPECT_NE(got.error().message.find(b.message), std::string::npos) << got.error().message;
  }
}

}  // namespace bundle_test
}  // namespace vessarin::brain
