// A git that waits for the test's word: a script named "git" in a folder of
// its own that, while the test holds it, notes each command it was given and
// waits until the test lets go, then runs the real git. A test puts the
// folder first on PATH (its own with HeldGitOnPath, a child program's through
// path_with_bin()) to show that what runs git never holds the frames, and
// that what git was asked for happens once it answers.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace vessarin::testing {

class HeldGit {
 public:
  enum class Start { Held, Passing };

  // The script lives in `dir`/held-git-bin; held from the start unless
  // `start` says it lets commands pass until hold().
  explicit HeldGit(const std::filesystem::path& dir, Start start = Start::Held)
      : bin_(dir / "held-git-bin"), hold_(dir / "held-git-hold"), log_(dir / "held-git-waited") {
    const char* path_env = ::getenv("PATH");
    old_path_ = path_env ? path_env : "";
    for (std::size_t at = 0; at <= old_path_.size();) {
      const std::size_t end = std::min(old_path_.find(':', at), old_path_.size());
      const std::filesystem::path candidate = std::filesystem::path(old_path_.substr(at, end - at)) / "git";
      std::error_code ec;
      if (real_git_.empty() && !candidate.parent_path().empty() && std::filesystem::exists(candidate, ec)) {
        real_git_ = candidate.string();
      }
      at = end + 1;
    }
    if (real_git_.empty()) return;
    std::filesystem::create_directories(bin_);
    if (start == Start::Held) hold();
    {
      std::ofstream script(bin_ / "git");
      script << "#!/bin/sh\nif [ -e '" << hold_.string() << "' ]; then\n  echo \"$*\" >> '" << log_.string()
             << "'\n  while [ -e '" << hold_.string() << "' ]; do sleep 0.02; done\nfi\nexec '" << real_git_
             << "' \"$@\"\n";
    }
    std::filesystem::permissions(bin_ / "git", std::filesystem::perms::owner_all);
  }
  ~HeldGit() { release(); }
  HeldGit(const HeldGit&) = delete;
  HeldGit& operator=(const HeldGit&) = delete;

  // Whether a real git was found and the script written.
  bool ok() const { return !real_git_.empty(); }
  const std::filesystem::path& bin() const { return bin_; }
  // The script's folder, then the PATH this process had.
  std::string path_with_bin() const { return bin_.string() + ":" + old_path_; }

  // Commands from now on wait for release().
  void hold() { std::ofstream(hold_) << "hold"; }
  // The word: the commands waiting go on, and later ones pass.
  void release() {
    std::error_code ec;
    std::filesystem::remove(hold_, ec);
  }
  // The arguments of every command that was held, one line each.
  std::string held_commands() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Whether a command whose arguments hold `part` was held.
  bool held(std::string_view part) const { return held_commands().find(part) != std::string::npos; }

 private:
  std::filesystem::path bin_, hold_, log_;
  std::string old_path_, real_git_;
};

// Puts a HeldGit's folder first on this process's PATH while it lives; the
// git lets go before the PATH is put back.
class HeldGitOnPath {
 public:
  explicit HeldGitOnPath(HeldGit& git) : git_(git) {
    if (const char* old = ::getenv("PATH")) old_ = old;
    ::setenv("PATH", git.path_with_bin().c_str(), 1);
  }
  ~HeldGitOnPath() {
    git_.release();
    ::setenv("PATH", old_.c_str(), 1);
  }
  HeldGitOnPath(const HeldGitOnPath&) = delete;
  HeldGitOnPath& operator=(const HeldGitOnPath&) = delete;

 private:
  HeldGit& git_;
  std::string old_;
};

}  // namespace vessarin::testing
