#include "brain/team/publish.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>

#include "brain/base/write_lock.hpp"
#include "brain/team/deliver.hpp"
#include "brain/team/outbox.hpp"
#include "git/base/git_runner.hpp"
#include "platform/process.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::team {

namespace {

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// git against the private index: the operator's index is never read or
// written, and paths are file names, never patterns.
struct PrivateIndexGit {
  stdfs::path root;
  stdfs::path index;

  Result<std::string> run(const std::vector<std::string>& args, const std::string& bytes = {}) const {
    platform::ProcessSpec spec;
    spec.argv = {"git"};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.cwd = root;
    spec.env.set["GIT_INDEX_FILE"] = index.string();
    spec.env.set["GIT_LITERAL_PATHSPECS"] = "1";
    spec.stdin_payload = bytes;
    auto ran = platform::run_process(spec);
    if (!ran) return ran.error();
    if (!ran->success()) return Error(ErrorKind::Other, ran->stderr_text);
    return std::string(text::trim(ran->stdout_text));
  }
};

// The standard output of the ref transaction, read a line at a time through
// a bounded buffer: a line longer than the buffer comes in pieces.
class TransactionLines {
 public:
  static constexpr std::size_t kBufferBytes = 8 * 1024;

  void feed(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    buffer_.append(bytes);
    changed_.notify_all();
  }
  void end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  // The next line without its line feed; nothing once the output has ended.
  std::optional<std::string> read_line() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return ended_ || buffer_.find('\n') != std::string::npos || buffer_.size() >= kBufferBytes;
    });
    std::size_t cut = buffer_.find('\n');
    if (cut == std::string::npos) {
      if (buffer_.empty()) return std::nullopt;
      cut = std::min(buffer_.size(), kBufferBytes);
      std::string line = buffer_.substr(0, cut);
      buffer_.erase(0, cut);
      return line;
    }
    std::string line = buffer_.substr(0, std::min(cut, kBufferBytes));
    buffer_.erase(0, cut + 1);
    return line;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string buffer_;
  bool ended_ = false;
};

struct StderrSink {
  std::mutex mutex;
  std::string text;
};

// Moves HEAD's branch from `head` to `commit` only if it still holds `head`,
// and, between prepare and commit, only if HEAD still names `branch`.
Status move_branch(const PrivateIndexGit& git, const std::string& branch, const std::string& head,
                   const std::string& commit) {
  auto lines = std::make_shared<TransactionLines>();
  auto errors = std::make_shared<StderrSink>();
  platform::ChildProcess::Options options;
  options.argv = {"git", "update-ref", "--stdin"};
  options.cwd = git.root;
  options.env.remove = {"GIT_INDEX_FILE", "GIT_LITERAL_PATHSPECS"};
  options.pipe_stdin = true;
  options.on_stdout = [lines](std::string_view bytes) { lines->feed(bytes); };
  options.ends.on_stdout_end = [lines] { lines->end(); };
  options.on_stderr = [errors](std::string_view bytes) {
    std::lock_guard lock(errors->mutex);
    errors->text.append(bytes);
  };
  auto child = platform::ChildProcess::spawn(std::move(options));
  if (!child) return child.error();

  const auto talk = [&]() -> Status {
    if (auto wrote = (*child)->write_stdin("start\nupdate HEAD " + commit + " " + head + "\nprepare\n"); !wrote) {
      return wrote.error();
    }
    const auto line_is = [&](std::string_view want) {
      auto line = lines->read_line();
      return line && text::trim(*line) == want;
    };
    if (!line_is("start: ok") || !line_is("prepare: ok")) {
      return Error(ErrorKind::Other, "Could not prepare publication ref transaction");
    }
    auto still = git.run({"symbolic-ref", "HEAD"});
    if (!still) return still.error();
    if (*still != branch) return Error(ErrorKind::Other, "HEAD changed during publication; retry");
    if (auto wrote = (*child)->write_stdin("commit\n"); !wrote) return wrote.error();
    if (!line_is("commit: ok")) return Error(ErrorKind::Other, "Publication ref transaction did not commit");
    return {};
  };
  Status talked = talk();
  // Input ending before "commit" makes git abandon the transaction.
  (*child)->close_stdin();
  (*child)->wait();
  if (!talked) return talked;
  if ((*child)->exit_code() != std::optional<int>(0)) {
    std::lock_guard lock(errors->mutex);
    return Error(ErrorKind::Other, errors->text.empty() ? std::string("git update-ref failed") : errors->text);
  }
  return {};
}

// The first field of each NUL-ended entry of `ls-files -s -z` / `ls-tree -z`
// output: "<mode> <blob> <stage>\t<path>" or "<mode> blob <id>\t<path>".
std::vector<std::string> index_entries(std::string_view text) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view entry = text.substr(start, end - start);
    if (const std::size_t tab = entry.find('\t'); tab != std::string_view::npos) {
      entries.emplace_back(entry.substr(0, tab));
    }
    start = end + 1;
  }
  return entries;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// With the branch moved and index.lock still held: the operator's entries of
// the published paths that still describe the old head (the same blob, or no
// entry) take the published blobs, so the next plain commit neither reverts
// nor deletes the shared content; entries the operator changed stay. The
// new index is built in a copy, written into the held lock and renamed over
// the index, as git itself commits an index. False when the index was left
// as it was (the lock is then still there to delete).
bool refresh_operator_index(const stdfs::path& root, const stdfs::path& index_path, const stdfs::path& lock_path,
                            int lock_fd, const std::string& head_tree,
                            const std::map<std::string, std::string>& published) {
  std::error_code ec;
  if (!stdfs::is_regular_file(index_path, ec)) return false;
  const stdfs::path copy = index_path.parent_path() / ("team-publish-" + encoding::uuid_v4() + ".index");
  struct RemoveCopy {
    stdfs::path path;
    ~RemoveCopy() {
      std::error_code ignored;
      stdfs::remove(path, ignored);
    }
  } remove_copy{copy};
  stdfs::copy_file(index_path, copy, ec);
  if (ec) return false;
  const PrivateIndexGit git{root, copy};
  for (const auto& [path, blob] : published) {
    auto staged = git.run({"ls-files", "-s", "-z", "--", path});
    auto in_head = git.run({"ls-tree", "-z", head_tree, "--", path});
    if (!staged || !in_head) return false;
    const std::vector<std::string> entries = index_entries(*staged);
    const std::vector<std::string> head_entries = index_entries(*in_head);
    bool take = entries.empty();
    if (entries.size() == 1 && head_entries.size() == 1) {
      const std::vector<std::string> mine = words(entries[0]);
      const std::vector<std::string> theirs = words(head_entries[0]);
      take = mine.size() == 3 && theirs.size() == 3 && mine[2] == "0" && mine[1] == theirs[2];
    }
    if (!take) continue;
    if (!git.run({"update-index", "--add", "--cacheinfo", "100644", blob, path})) return false;
  }
  auto bytes = fs::read_file(copy);
  if (!bytes) return false;
  if (fs::write_all(lock_fd, *bytes) != 0 || ::fsync(lock_fd) != 0) return false;
  return ::rename(lock_path.c_str(), index_path.c_str()) == 0;
}

std::string files_text(std::uint64_t files) { return std::to_string(files); }

relaunch::PublishReport report_of(std::uint64_t files, bool pushed) {
  std::string message;
  if (files > 0 && pushed) {
    message = "Shared " + files_text(files) + " team brain files with your team.";
  } else if (files > 0) {
    message = "Committed " + files_text(files) + " team brain files locally.";
  } else if (pushed) {
    message = "Team brain pushed \u2014 teammates are up to date.";
  } else {
    message = "Nothing new to share.";
  }
  return relaunch::PublishReport{std::move(message), files, pushed};
}

struct BuiltCommit {
  std::uint64_t files = 0;
};

// Steps from the branch read to the moved branch, with the lock held.
Result<BuiltCommit> commit_under_lock(const PrivateIndexGit& git, const std::vector<TeamPublicationProposal>& set,
                                      const stdfs::path& index_path, const stdfs::path& lock_path, int lock_fd,
                                      bool& lock_consumed, const PublishOptions& options) {
  auto branch = git.run({"symbolic-ref", "HEAD"});
  if (!branch) return branch.error();
  auto head = git.run({"rev-parse", "HEAD"});
  if (!head) return head.error();
  if (options.after_step) options.after_step(PublishStep::HeadRead);
  auto head_tree = git.run({"rev-parse", *head + "^{tree}"});
  if (!head_tree) return head_tree.error();
  if (auto read = git.run({"read-tree", *head_tree}); !read) return read.error();

  std::map<std::string, std::string> published;
  for (const TeamPublicationProposal& p : set) {
    auto normal = normalize_team_path(p.rel_path);
    if (!normal) return normal.error();
    if (*normal != p.rel_path) return Error(ErrorKind::InvalidInput, "Noncanonical proposal path");
    stdfs::path walk = git.root;
    for (const stdfs::path& part : stdfs::path(p.rel_path)) {
      walk /= part;
      std::error_code ec;
      const stdfs::file_status status = stdfs::symlink_status(walk, ec);
      if (ec) return Error(ErrorKind::Io, ec.message(), ec.value());
      if (stdfs::is_symlink(status)) {
        return Error(ErrorKind::InvalidInput, "Symlinks cannot be published as team content");
      }
    }
    std::error_code ec;
    if (!stdfs::is_regular_file(stdfs::symlink_status(walk, ec))) {
      return Error(ErrorKind::InvalidInput, "Team proposal is not a regular file");
    }
    auto bytes = fs::read_file(walk);
    if (!bytes) return bytes.error();
    if (content_revision(*bytes) != p.revision) {
      return Error(ErrorKind::InvalidData, "Proposal revision changed; re-stage before sharing");
    }
    auto blob = git.run({"hash-object", "-w", "--stdin"}, *bytes);
    if (!blob) return blob.error();
    auto [at, inserted] = published.emplace(p.rel_path, *blob);
    if (!inserted && at->second != *blob) {
      return Error(ErrorKind::InvalidInput, "Conflicting approved revisions for one path");
    }
    if (auto added = git.run({"update-index", "--add", "--cacheinfo", "100644", *blob, p.rel_path}); !added) {
      return added.error();
    }
  }
  auto tree = git.run({"write-tree"});
  if (!tree) return tree.error();
  auto branch_again = git.run({"symbolic-ref", "HEAD"});
  if (!branch_again) return branch_again.error();
  auto head_again = git.run({"rev-parse", "HEAD"});
  if (!head_again) return head_again.error();
  if (*branch_again != *branch || *head_again != *head) {
    return Error(ErrorKind::Other, "HEAD changed during publication; retry");
  }
  if (options.after_step) options.after_step(PublishStep::TreeChecked);
  if (*tree == *head_tree) return BuiltCommit{0};
  auto names = git.run({"diff-tree", "--no-commit-id", "--name-only", "-r", *head_tree, *tree});
  if (!names) return names.error();
  std::uint64_t files = 0;
  for (char c : *names) files += c == '\n' ? 1 : 0;
  if (!names->empty()) ++files;
  auto commit = git.run({"commit-tree", *tree, "-p", *head, "-m", std::string(kPublishCommitMessage)});
  if (!commit) return commit.error();
  if (auto moved = move_branch(git, *branch, *head, *commit); !moved) return moved.error();
  lock_consumed = refresh_operator_index(git.root, index_path, lock_path, lock_fd, *head_tree, published);
  return BuiltCommit{files};
}

// The commit step: nothing, or the number of files the new commit changed.
Result<std::uint64_t> publish_commit(const stdfs::path& workspace, const std::vector<TeamPublicationProposal>& set,
                                     const PublishOptions& options) {
  std::error_code ec;
  const stdfs::path root = stdfs::canonical(workspace, ec);
  if (ec) return Error(ErrorKind::Io, ec.message(), ec.value());
  git::GitOutput located = git::run_git_retrying_on_index_lock(root, {"rev-parse", "--git-path", "index"});
  if (located.code != 0) return Error(ErrorKind::Other, located.stderr_text);
  const stdfs::path index_path = root / std::string(text::trim(located.stdout_text));
  const stdfs::path lock_path = index_path.parent_path() / "index.lock";
  UniqueFd lock(::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!lock) return Error(ErrorKind::WouldBlock, "Publication requires an idle Git index: " + system_text(errno));
  const PrivateIndexGit git{root, index_path.parent_path() / ("team-publish-" + encoding::uuid_v4() + ".index")};
  bool lock_consumed = false;
  auto built = commit_under_lock(git, set, index_path, lock_path, lock.get(), lock_consumed, options);
  stdfs::remove(git.index, ec);
  lock.reset();
  if (!lock_consumed) stdfs::remove(lock_path, ec);
  if (!built) return built.error();
  return built->files;
}

}  // namespace

Result<relaunch::PublishReport> publish_to_team(const stdfs::path& workspace,
                                                const std::optional<std::vector<std::string>>& ids,
                                                const PublishOptions& options) {
  const stdfs::path team = workspace / kTeamFolderName;
  std::error_code ec;
  if (!stdfs::exists(stdfs::status(team, ec))) {
    return relaunch::PublishReport{"No team brain in this project.", 0, false};
  }
  if (auto checked = list_team_records(team); !checked) return checked.error();
  auto set = select_verified_proposals(workspace, ids);
  if (!set) return set.error();
  std::uint64_t files = 0;
  if (!set->empty()) {
    auto committed = publish_commit(workspace, *set, options);
    if (!committed) return committed.error();
    files = *committed;
  }
  bool pushed = false;
  if (options.deliver) {
    TeamDeliveryResult delivered = deliver_team_commit(workspace);
    if (const auto* failed = std::get_if<DeliveryFailed>(&delivered)) {
      return Error(ErrorKind::Other,
                   "Exact content is committed locally; delivery failed, proposals retained for retry: " + failed->text);
    }
    if (std::holds_alternative<DeliveryPending>(delivered)) {
      return relaunch::PublishReport{"Committed " + files_text(files) +
                                         " team brain files locally; delivery pending (no safe upstream or unrelated "
                                         "history).",
                                     files, false};
    }
    pushed = true;
  }
  const auto acknowledge = [&]() -> Status {
    auto lock = brain::BrainWriteLock::acquire(workspace);
    if (!lock) return lock.error();
    auto outbox = load_team_outbox(workspace);
    if (!outbox) return outbox.error();
    std::erase_if(outbox->proposals, [&](const TeamPublicationProposal& p) {
      return std::any_of(set->begin(), set->end(), [&](const TeamPublicationProposal& q) {
        return p.id == q.id && p.rel_path == q.rel_path && p.revision == q.revision && p.kind == q.kind &&
               p.created_at == q.created_at;
      });
    });
    return save_team_outbox(workspace, *outbox);
  };
  if (auto acknowledged = acknowledge(); !acknowledged) {
    return Error(ErrorKind::Other, "Exact content is committed locally; outbox acknowledgment failed, retry safely: " +
                                       acknowledged.error().message);
  }
  return report_of(files, pushed);
}

}  // namespace vessarin::team
