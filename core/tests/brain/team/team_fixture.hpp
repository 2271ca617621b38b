// A team workspace for the publication tests: a bare "origin" in a temporary
// folder, a clone of it with one commit pushed and tracking main, and a
// repository-local identity (the tests' git reads no user configuration).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brain/team/outbox.hpp"
#include "git/base/git_test_repo.hpp"
#include "memory/record.hpp"
#include "support/files.hpp"
#include "util/text.hpp"

namespace vessarin::team::testing {

namespace stdfs = std::filesystem;
using git::testing::git_ok;

// A team memory record's file bytes.
inline std::string record_json(const std::string& id, const std::string& text) {
  memory::MemoryRecord r;
  r.id = id;
  r.text = text;
  r.summary = text;
  r.created_at = "2026-01-01T00:00:00.000Z";
  r.updated_at = r.created_at;
  return memory::memory_record_pretty(r);
}

inline std::string trimmed(const std::string& text) { return std::string(text::trim(text)); }

// Callers check for git first (REQUIRE_PEER("git")).
struct TeamWorkspace {
  TeamWorkspace() {
    git::testing::isolate_git_config();
    git_ok(tmp.path(), {"init", "-q", "--bare", origin.string()});
    git_ok(tmp.path(), {"clone", "-q", origin.string(), ws.string()});
    git_ok(ws, {"checkout", "-q", "-b", "main"});
    git_ok(ws, {"config", "user.name", "Team Test"});
    git_ok(ws, {"config", "user.email", "team@example.invalid"});
    git::testing::commit_file(ws, "README.md", "hello\n", "first");
    git_ok(ws, {"push", "-q", "-u", "origin", "main"});
  }

  // Writes a team file and stages it under `id`.
  void stage(const std::string& id, const std::string& rel_path, const std::string& bytes,
             const std::string& kind = "memory") {
    vessarin::testing::write_text(ws / rel_path, bytes);
    auto staged = stage_team_proposal(ws, id, rel_path, kind);
    ASSERT_TRUE(staged.ok()) << staged.error().message;
  }

  std::string git_out(const stdfs::path& dir, std::vector<std::string> args) {
    return std::string(git_ok(dir, std::move(args)));
  }
  std::string head() { return git_out(ws, {"rev-parse", "HEAD"}); }
  std::string remote_main() { return git_out(ws, {"ls-remote", origin.string(), "refs/heads/main"}); }

  // Whatever publication may leave beside the index: nothing.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(ws / ".git")) {
      const std::string name = entry.path().filename().string();
      if (name == "index.lock" || name.starts_with("team-publish-")) names.push_back(name);
    }
    return names;
  }

  // A commit on the branch that changes only `rel_path`.
  void commit_file(const std::string& rel_path, const std::string& bytes) {
    git::testing::commit_file(ws, rel_path, bytes, "change " + rel_path);
  }

  git::testing::TempDir tmp;
  stdfs::path origin = tmp.path() / "origin.git";
  stdfs::path ws = tmp.path() / "ws";
};

}  // namespace vessarin::team::testing
