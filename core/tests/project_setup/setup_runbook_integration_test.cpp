// The setup runbook over real brain files: written once per project, blocked
// by a person's bootstrap artifact or memory, skipped for a project with
// nothing to say and while another process holds the brain lock, and the
// pending count that background work waits on.
#include "project_setup/setup_runbook.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "brain/base/layout.hpp"
#include "brain/consolidate/tidy.hpp"
#include "brain/rpg/retrospective.hpp"
#include "memory/ops.hpp"
#include "recall/artifacts.hpp"
#include "support/foreign_lock.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::project_setup {
namespace {

namespace stdfs = std::filesystem;
using ::vessarin::testing::TempDir;

// Runs the setup job against real temporary projects, then reads the results back from disk
// through the artifact and memory loaders. Most cases start from readme_project, and two filters
// pick out the bootstrap records, artifacts by title prefix and memories by tag.
// write_setup_runbook is called directly where the outcome matters, while start_setup_runbook is
// paired with a wait on the count shared through pending_setup_scans(). That wait has to come
// before any check of the files. The last test uses a PendingSetupScans of its own, so the shared
// count cannot disturb it.
void write_text(const stdfs::path& file, std::string_view text) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The README gives the scan something to report, and the folder name "shop" comes back in the
// runbook's title. The layout check uses EXPECT because gtest's ASSERT macros return without a
// value and so cannot be used in a function that returns one.
stdfs::path readme_project(const TempDir& dir) {
  const stdfs::path root = dir.path() / "shop";
  write_text(root / "README.md", "# Shop\n\nRun `make dev`.\n");
  EXPECT_TRUE(brain::ensure_brain_layout(root).ok());
  return root;
}

std::vector<recall::Artifact> bootstrap_artifacts(const stdfs::path& root) {
  std::vector<recall::Artifact> out;
  for (recall::Artifact& a : recall::load_artifacts(root)) {
    // Matches on the title alone, so an artifact made by a person counts as well. The blocking
    // test relies on that to see which one is stored.
    if (a.title.starts_with("Project setup bootstrap")) out.push_back(std::move(a));
  }
  return out;
}

std::vector<memory::MemoryRecord> bootstrap_memories(const stdfs::path& root) {
  std::vector<memory::MemoryRecord> out;
  for (memory::MemoryRecord& r : memory::load_project_memories(root)) {
    // The tag may stand anywhere in the list, and kind and text are ignored, so a person's tagged
    // memory is returned alongside a generated one.
    if (std::find(r.tags.begin(), r.tags.end(), "project-bootstrap") != r.tags.end()) out.push_back(std::move(r));
  }
  return out;
}

TEST(SetupRunbook, AFirstOpenWritesOneRunbookAndOneMemoryAndASecondNothing) {
  TempDir dir;
  const stdfs::path root = readme_project(dir);
  int refreshed = 0;
  SetupRunbookServices services;
  services.refresh_recall_index = [&](const stdfs::path& workspace) {
    // The callback must receive the project root itself, not the brain folder or a file below it.
    EXPECT_EQ(workspace, root);
    ++refreshed;
  };
  write_setup_runbook(root, services);
  const std::vector<recall::Artifact> artifacts = bootstrap_artifacts(root);
  // ASSERT stops the test here, since the next line indexes the first element and an empty list
  // would be read out of bounds.
  ASSERT_EQ(artifacts.size(), 1u);
  const recall::Artifact& runbook = artifacts[0];
  EXPECT_EQ(runbook.title, "Project setup bootstrap for shop");
  EXPECT_EQ(runbook.kind, recall::ArtifactKind::Runbook);
  EXPECT_EQ(runbook.tags, (std::vector<std::string>{"project-bootstrap", "setup", "onboarding", "auto-generated"}));
  EXPECT_EQ(runbook.provenance.evidence,
            (std::vector<std::string>{"Generated from a read-only workspace scan on first open."}));
  EXPECT_EQ(runbook.provenance.linked_files, (std::vector<std::string>{"README.md"}));
  EXPECT_FALSE(runbook.provenance.created_by_agent.has_value());
  const std::vector<memory::MemoryRecord> memories = bootstrap_memories(root);
  ASSERT_EQ(memories.size(), 1u);
  EXPECT_EQ(memories[0].kind, memory::MemoryKind::Fact);
  EXPECT_EQ(memories[0].tags, (std::vector<std::string>{"project-bootstrap", "setup", "onboarding"}));
  EXPECT_NE(memories[0].text.find("Docs: README.md."), std::string::npos) << memories[0].text;
  // The tidy pass ran and the index was refreshed.
  EXPECT_TRUE(stdfs::exists(brain::consolidate::maintenance_state_path(root)));
  EXPECT_EQ(refreshed, 1);

  // Reuses the same services, so the counter carries on from 1. Lists that still hold one entry
  // while the counter reaches 2 show that finding an existing runbook skips the writing but not
  // the rest of the job.
  write_setup_runbook(root, services);
  EXPECT_EQ(bootstrap_artifacts(root).size(), 1u);
  EXPECT_EQ(bootstrap_memories(root).size(), 1u);
  EXPECT_EQ(refreshed, 2);  // the common end runs on every open
}

TEST(SetupRunbook, WhatAPersonMadeBlocksItsPart) {
  {
    SCOPED_TRACE("a person's artifact titled as a bootstrap blocks runbook and memory");
    TempDir dir;
    const stdfs::path root = readme_project(dir);
    // Shares only the title prefix with a generated runbook: the kind is Guide and the body is
    // "mine". The block therefore cannot depend on the artifact looking generated.
    ASSERT_TRUE(brain::rpg::create_artifact(root, "Project setup bootstrap notes", recall::ArtifactKind::Guide,
                                            "mine\n", {}, std::nullopt, {}, system_clock(),
                                            NoticeSink::standard_error())
                    .ok());
    write_setup_runbook(root, {});
    const std::vector<recall::Artifact> artifacts = bootstrap_artifacts(root);
    ASSERT_EQ(artifacts.size(), 1u);
    EXPECT_EQ(artifacts[0].title, "Project setup bootstrap notes");
    // The memory is held back too, although no memory with the tag exists yet. The artifact alone
    // stops both parts.
    EXPECT_TRUE(bootstrap_memories(root).empty());
  }
  {
    SCOPED_TRACE("a memory tagged project-bootstrap blocks the memory only");
    TempDir dir;
    const stdfs::path root = readme_project(dir);
    // A Lesson with its own wording, where the job would write a Fact, so the tag is what blocks
    // the second memory.
    ASSERT_TRUE(memory::remember_memory(root, memory::MemoryKind::Lesson, "Run make dev first.", {"project-bootstrap"}).ok());
    write_setup_runbook(root, {});
    EXPECT_EQ(bootstrap_artifacts(root).size(), 1u);
    const std::vector<memory::MemoryRecord> memories = bootstrap_memories(root);
    ASSERT_EQ(memories.size(), 1u);
    // A count of one would also fit a replaced memory. Comparing the text proves that the person's
    // own entry is the one left.
    EXPECT_EQ(memories[0].text, "Run make dev first.");
  }
  {
    SCOPED_TRACE("a source folder alone gives nothing, but the tidy pass still runs");
    TempDir dir;
    const stdfs::path root = dir.path() / "bare";
    write_text(root / "src" / "notes.txt", "x\n");
    ASSERT_TRUE(brain::ensure_brain_layout(root).ok());
    write_setup_runbook(root, {});
    // Uses the unfiltered loaders, so an artifact or memory under any other title or tag would
    // fail here as well.
    EXPECT_TRUE(recall::load_artifacts(root).empty());
    EXPECT_TRUE(memory::load_project_memories(root).empty());
    EXPECT_TRUE(stdfs::exists(brain::consolidate::maintenance_state_path(root)));
  }
}

TEST(SetupRunbook, AWaiterWakesOnlyOnceTheRunbookIsWrittenAndAHeldLockSkipsIt) {
  TempDir dir;
  const stdfs::path root = readme_project(dir);
  {
    // Another process holds the brain lock for the whole job: nothing is
    // written this time, and the count still comes back to zero.
    ::vessarin::testing::LockHolder other(root);
    start_setup_runbook(root, {});
    // The time limit turns a count that never returns to zero into a failed check instead of a
    // hung test run.
    EXPECT_TRUE(pending_setup_scans().wait_idle_for(std::chrono::seconds(60)));
    EXPECT_EQ(pending_setup_scans().count(), 0u);
    EXPECT_TRUE(bootstrap_artifacts(root).empty());
  }
  // The lock holder went out of scope with the block above, so this start can write. It also shows
  // that a skipped job leaves nothing behind that blocks a later one.
  start_setup_runbook(root, {});
  // Returns as soon as the count is zero, so start_setup_runbook has to raise the count before it
  // returns. If the background work raised it later, this wait could pass at once and the checks
  // below would read the files too early.
  pending_setup_scans().wait_idle();
  EXPECT_EQ(bootstrap_artifacts(root).size(), 1u);
  EXPECT_EQ(bootstrap_memories(root).size(), 1u);
}

TEST(SetupRunbook, TheCountNeverWrapsEitherWay) {
  PendingSetupScans scans;
  // An end without a begin leaves the count at 0. An unsigned count that wrapped would become
  // huge, and waiters would never see it idle.
  scans.end();
  EXPECT_EQ(scans.count(), 0u);
  EXPECT_TRUE(scans.wait_idle_for(std::chrono::milliseconds(0)));
  scans.begin();
  // The surplus end is not remembered as a debt: the next begin gives 1, not 0.
  EXPECT_EQ(scans.count(), 1u);
  // With one scan open the wait runs out and reports false, which is how a caller tells a timeout
  // from idle.
  EXPECT_FALSE(scans.wait_idle_for(std::chrono::milliseconds(1)));
  scans.end();
  EXPECT_EQ(scans.count(), 0u);
}

}  // namespace
}  // namespace vessarin::project_setup
