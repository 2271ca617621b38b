// A fake GitHub CLI for tests: a script named `gh` in a folder put first on
// PATH for the test's process (ctest runs each test in a process of its own).
// It logs each argument vector (one argument a line, a "--" line after each
// call) and answers from files named after its first two arguments joined by
// "_" ("pr_create", "run_list", "--version_", ...; "run_list_help" for
// `gh run list --help`): <key>.out is printed on
// standard output, <key>.err on standard error, <key>.rc is the exit code,
// <key>.hang makes it sleep for ever and <key>.wait makes it wait until that
// file is removed (then it answers as usual). A call with no files prints nothing
// and exits 0. Numbered answers <key>.<n>.out / .err / .rc (n counting that
// key's calls from 1) win over the plain ones.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace vessarin::testing {

class FakeGh {
 public:
  FakeGh() : dir_("vessarin-fake-gh") {
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(answers());
    const std::string script = R"SH(#!/bin/bash
dir="$FAKE_GH_DIR"
# One append for the whole call: calls that run side by side (the window's
# own account check beside the call under test) must not mix their lines.
rec=""
for a in "$@"; do rec+="$a"$'\n'; done
printf '%s--\n' "$rec" >> "$dir/log"
key="${1}_${2}"
if [ "${3:-}" = "--help" ]; then key="${key}_help"; fi
count_file="$dir/answers/$key.count"
n=$(( $(cat "$count_file" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$count_file"
pick() { if [ -e "$dir/answers/$key.$n.$1" ]; then echo "$dir/answers/$key.$n.$1"; else echo "$dir/answers/$key.$1"; fi; }
if [ -e "$dir/answers/$key.hang" ]; then exec sleep 100000; fi
while [ -e "$dir/answers/$key.wait" ]; do sleep 0.02; done
out=$(pick out); err=$(pick err); rc=$(pick rc)
[ -e "$out" ] && cat "$out"
[ -e "$err" ] && cat "$err" >&2
if [ -e "$rc" ]; then exit "$(cat "$rc")"; fi
exit 0
)SH";
    std::ofstream(bin() / "gh") << script;
    ::chmod((bin() / "gh").c_str(), 0755);
    const char* path = std::getenv("PATH");
    if (path != nullptr) old_path_ = path;
    ::setenv("PATH", (bin().string() + ":" + old_path_.value_or("/usr/bin:/bin")).c_str(), 1);
    ::setenv("FAKE_GH_DIR", dir_.path().c_str(), 1);
  }
  ~FakeGh() {
    if (old_path_) ::setenv("PATH", old_path_->c_str(), 1);
    ::unsetenv("FAKE_GH_DIR");
  }
  FakeGh(const FakeGh&) = delete;
  FakeGh& operator=(const FakeGh&) = delete;

  std::filesystem::path bin() const { return dir_.path() / "bin"; }
  std::filesystem::path answers() const { return dir_.path() / "answers"; }

  // Sets one answer file: answer("pr_create", "out", "https://...").
  void answer(const std::string& key, const std::string& kind, const std::string& content) const {
    std::ofstream(answers() / (key + "." + kind)) << content;
  }
  // A gh that is installed and signed in.
  void ready() const {
    answer("--version_", "out", "gh version 2.23.0 (fake)\n");
    answer("auth_status", "err", "github.com\n  \u2713 Logged in to github.com as octo (/tmp/hosts.yml)\n");
  }

  // The argument vectors of every call, in order.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(dir_.path() / "log");
    std::string line;
    std::vector<std::string> current;
    while (std::getline(in, line)) {
      if (line == "--") {
        out.push_back(std::move(current));
        current.clear();
      } else {
        current.push_back(line);
      }
    }
    return out;
  }
  // The calls whose first two arguments are `a` and `b`.
  std::vector<std::vector<std::string>> calls_of(const std::string& a, const std::string& b) const {
    std::vector<std::vector<std::string>> out;
    for (auto& call : calls()) {
      if (call.size() >= 2 && call[0] == a && call[1] == b) out.push_back(call);
    }
    return out;
  }

 private:
  TempDir dir_;
  std::optional<std::string> old_path_;
};

}  // namespace vessarin::testing
