// The tree's letters from real git: a conflict wins over a staged change,
// untracked files read U, files under an ignored folder are dimmed with I,
// and a workspace below its repository's top still finds its letters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_tree/file_tree.hpp"
#include "git/base/git_test_repo.hpp"
#include "git/base/status.hpp"

namespace vessarin::app::file_tree {
namespace {

using git::testing::commit_file;
using git::testing::git_ok;
using git::testing::write_text;

// Each file row as "name letter" (letter '-' for none, '*' added when dimmed).
std::vector<std::string> lettered_files(FileTree& tree, const git::GitStatusSnapshot& status,
                                        const stdfs::path& workspace) {
  const std::string prefix = status_prefix_of(workspace, status.top);
  std::vector<std::string> out;
  for (const TreeRow& row : *tree.rows_for(build_status_letters(status), prefix)) {
    if (const auto* f = std::get_if<FileRow>(&row)) {
      out.push_back(f->rel + " " + (f->letter ? std::string(1, static_cast<char>(f->letter)) : "-") +
                    (f->ignored ? "*" : ""));
    }
  }
  return out;
}

class FileTreeGit : public git::testing::RepoTest {};

TEST_F(FileTreeGit, LettersFromARealRepository) {
  commit_file(repo, "conflict.txt", "base\n", "base");
  commit_file(repo, ".gitignore", "build/\n", "ignore");
  commit_file(repo, "kept.txt", "one\n", "kept");
  git_ok(repo, {"checkout", "-q", "-b", "side"});
  commit_file(repo, "conflict.txt", "side\n", "side");
  git_ok(repo, {"checkout", "-q", "main"});
  commit_file(repo, "conflict.txt", "main\n", "main");
  platform::ProcessSpec merge;
  merge.argv = {"git", "-c", "user.name=T", "-c", "user.email=t@example.invalid", "merge", "-q", "side"};
  merge.cwd = repo;
  (void)platform::run_process(merge);  // fails on the conflict, as meant
  write_text(repo / "kept.txt", "two\n");
  write_text(repo / "fresh.txt", "new\n");
  write_text(repo / "build" / "out.o", "");
  const git::GitStatusSnapshot status = git::read_git_status(repo);
  ASSERT_TRUE(status.is_repo) << status.error.value_or("");
  FileTree tree;
  tree.open_workspace(repo);
  tree.toggle(repo / "build");
  EXPECT_EQ(lettered_files(tree, status, repo),
            (std::vector<std::string>{"build/out.o I*", ".gitignore -", "conflict.txt !", "fresh.txt U", "kept.txt M"}));
}

TEST_F(FileTreeGit, AWorkspaceBelowTheTopShowsItsLetters) {
  commit_file(repo, "sub/a.txt", "one\n", "a");
  write_text(repo / "sub" / "a.txt", "two\n");
  write_text(repo / "sub" / "b.txt", "new\n");
  const stdfs::path workspace = repo / "sub";
  const git::GitStatusSnapshot status = git::read_git_status(workspace);
  ASSERT_TRUE(status.is_repo) << status.error.value_or("");
  FileTree tree;
  tree.open_workspace(workspace);
  EXPECT_EQ(lettered_files(tree, status, workspace), (std::vector<std::string>{"a.txt M", "b.txt U"}));
}

TEST_F(FileTreeGit, AReorderedSnapshotReusesTheRowsAndOneLetterRebuildsThem) {
  commit_file(repo, "a.txt", "one\n", "a");
  commit_file(repo, "b.txt", "one\n", "b");
  write_text(repo / "a.txt", "two\n");
  write_text(repo / "b.txt", "two\n");
  git::GitStatusSnapshot status = git::read_git_status(repo);
  ASSERT_EQ(status.unstaged.size(), 2u);
  FileTree tree;
  tree.open_workspace(repo);
  (void)lettered_files(tree, status, repo);
  std::swap(status.unstaged[0], status.unstaged[1]);
  (void)lettered_files(tree, status, repo);
  EXPECT_EQ(tree.stats().rebuilt_count, 1u);
  EXPECT_EQ(tree.stats().reused_count, 1u);
  // Staging keeps a.txt's letter: the same map, the rows stay.
  git_ok(repo, {"add", "--", "a.txt"});
  (void)lettered_files(tree, git::read_git_status(repo), repo);
  EXPECT_EQ(tree.stats().rebuilt_count, 1u);
  // Deleting b.txt changes its letter (its listing is still the cached one).
  stdfs::remove(repo / "b.txt");
  EXPECT_EQ(lettered_files(tree, git::read_git_status(repo), repo),
            (std::vector<std::string>{"a.txt M", "b.txt D"}));
  EXPECT_EQ(tree.stats().rebuilt_count, 2u);
}

}  // namespace
}  // namespace vessarin::app::file_tree
