// The team folder's one checked path: ids and slugs that name exactly one
// file of the folder, and writes that never follow a link out of it.
#include "memory/team.hpp"

#include <gtest/gtest.h>

#include "memory/ops.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::memory {
namespace team_test {

namespace stdfs = std::filesystem;

// The kind and text are fixed, so two records built from one id compare equal. The write test
// relies on this when it sets a record read back from disk against a fresh one.
MemoryRecord record(std::string id) {
  MemoryRecord r;
  r.id = std::move(id);
  r.kind = MemoryKind::Fact;
  r.text = "shared";
  return r;
}

// Every file below `dir` with its bytes, to see that nothing changed.
std::map<std::string, std::string> snapshot(const stdfs::path& dir) {
  std::map<std::string, std::string> out;
  // With an error code a missing or unreadable folder ends the walk instead of throwing, so the
  // result is then empty or partial.
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(dir, ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    // Folders get a marker value, so a newly made empty folder also shows up as a difference
    // between two snapshots.
    out[stdfs::relative(it->path(), dir).string()] = it->is_regular_file() ? testing::read_text(it->path()) : "<dir>";
  }
  return out;
}

TEST(TeamPaths, OnlyMemIdsNameATeamFile) {
  const struct {
    const char* id;
    bool ok;
  } cases[] = {
      {"mem_abc", true},    {"mem_A-1_b", true}, {"mem_0d3f-aa", true}, {"mem_", false},
      {"abc", false},       {"", false},         {"mem_a b", false},    {" mem_a", false},
      {"mem_../../x", false}, {"mem_a/b", false}, {"mem_a.json", false}, {"MEM_a", false},
      {"mem_\u00e9", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_team_record_id(c.id), c.ok) << c.id;
    // One table drives both the id check and the path builder, so the two cannot come to disagree
    // on these ids unnoticed.
    auto path = team_record_path("/w", c.id);
    EXPECT_EQ(path.ok(), c.ok) << c.id;
    if (c.ok) {
      EXPECT_EQ(*path, stdfs::path("/w/.vessarin-team") / (std::string(c.id) + ".json"));
    }
  }
  EXPECT_EQ(team_dir("/w"), stdfs::path("/w/.vessarin-team"));
  EXPECT_EQ(*team_skill_path("/w", "deploy-checklist"), stdfs::path("/w/.vessarin-team/skills/deploy-checklist/SKILL.md"));
  for (const char* bad : {"", ".", "..", "../x", "a/b", ".hidden", "a b", "a\\b"}) {
    EXPECT_FALSE(team_skill_path("/w", bad)) << bad;
  }
}

TEST(TeamWrites, WriteARecordAndASkill) {
  testing::TempDir ws;
  ASSERT_TRUE(write_team_record(ws.path(), record("mem_one")));
  const auto back = read_memory_folder(team_dir(ws.path()));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], record("mem_one"));
  EXPECT_EQ(testing::read_text(team_dir(ws.path()) / "mem_one.json"), memory_record_pretty(record("mem_one")));
  EXPECT_TRUE(memory_record_pretty(record("mem_one")).ends_with("}\n"));
  ASSERT_TRUE(write_team_skill(ws.path(), "lint", "# Lint\n"));
  EXPECT_EQ(testing::read_text(team_dir(ws.path()) / "skills/lint/SKILL.md"), "# Lint\n");
  auto bad = write_team_record(ws.path(), record("mem_../../x"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::InvalidInput);
  EXPECT_FALSE(stdfs::exists(ws.path().parent_path() / "x.json"));
}

TEST(TeamWrites, ALinkAnywhereOnTheWayIsRefused) {
  const struct {
    const char* linked;
    // The two flags differ because a link stops just the write whose path runs through it: one at
    // skills must leave the record write working.
    bool blocks_record;
    bool blocks_skill;
  } cases[] = {
      {".vessarin-team", true, true},
      {".vessarin-team/mem_one.json", true, false},
      {".vessarin-team/skills", false, true},
      {".vessarin-team/skills/lint", false, true},
      {".vessarin-team/skills/lint/SKILL.md", false, true},
  };
  for (const auto& c : cases) {
    testing::TempDir ws;
    testing::TempDir target;
    testing::write_text(target / "keep.txt", "operator data");
    const stdfs::path at = ws.path() / c.linked;
    // The parents are made as real folders, which leaves the tested link as the sole link on the
    // way.
    stdfs::create_directories(at.parent_path());
    // The extension tells file links from folder links. A leading dot starts no extension, so
    // .vessarin-team has none and gets a folder link, while mem_one.json and SKILL.md get file
    // links.
    if (stdfs::path(c.linked).has_extension()) {
      stdfs::create_symlink(target / "keep.txt", at);
    } else {
      stdfs::create_directory_symlink(target.path(), at);
    }
    const auto before = snapshot(target.path());
    // Success must be the opposite of the blocked flag, hence the NE. For skills/lint the record
    // write succeeds and the skill write fails.
    EXPECT_NE(write_team_record(ws.path(), record("mem_one")).ok(), c.blocks_record) << c.linked;
    EXPECT_NE(write_team_skill(ws.path(), "lint", "# Lint\n").ok(), c.blocks_skill) << c.linked;
    EXPECT_EQ(snapshot(target.path()), before) << c.linked;
  }
}

// The target lies within the workspace, so the refusal must come from the link itself and not from
// where it leads.
TEST(TeamWrites, ALinkToAFolderInsideTheWorkspaceIsRefusedToo) {
  testing::TempDir ws;
  stdfs::create_directories(ws / "elsewhere");
  stdfs::create_directory_symlink(ws / "elsewhere", ws / ".vessarin-team");
  EXPECT_FALSE(write_team_record(ws.path(), record("mem_one")));
  EXPECT_TRUE(stdfs::is_empty(ws / "elsewhere"));
}

}  // namespace team_test
}  // namespace vessarin::memory
