#include "mcp_server/git_status_text.hpp"

#include <string_view>
#include <vector>

#include "util/text.hpp"

namespace vessarin::mcp_server {

namespace {

void append_git_section(std::string& out, std::string_view header, const std::vector<git::GitFileChange>& entries) {
  if (entries.empty()) return;
  out += header;
  out += '\n';
  for (const git::GitFileChange& e : entries) {
    out += "  ";
    out += e.path;
    out += '\n';
  }
}

}  // namespace

std::string format_git_status(const git::GitStatusSnapshot& snapshot) {
  if (snapshot.error) {
    // git says "fatal: not a git repository (or any of the parent
    // directories): .git" outside a repository; outside agents get the
    // plain statement instead. Other failures (git missing, a broken
    // repository) pass through as git or the runner worded them.
    if (text::to_lower_ascii(*snapshot.error).find("not a git repository") != std::string::npos) {
      return kNotARepository;
    }
    return *snapshot.error;
  }
  if (!snapshot.is_repo) return kNotARepository;
  std::string out = "branch: " + snapshot.branch.value_or("(detached)") + "\n";
  out += "upstream: " + snapshot.upstream.value_or("-") + "\n";
  out += "ahead: " + std::to_string(snapshot.ahead) + "  behind: " + std::to_string(snapshot.behind) + "\n";
  append_git_section(out, "staged:", snapshot.staged);
  append_git_section(out, "unstaged:", snapshot.unstaged);
  append_git_section(out, "untracked:", snapshot.untracked);
  append_git_section(out, "conflicted:", snapshot.conflicted);
  if (snapshot.staged.empty() && snapshot.unstaged.empty() && snapshot.untracked.empty() &&
      snapshot.conflicted.empty()) {
    out += "clean\n";
  }
  return out;
}

}  // namespace vessarin::mcp_server
