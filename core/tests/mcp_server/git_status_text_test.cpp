// The git_status text of a status snapshot: each field's place and form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp_server/git_status_text.hpp"

namespace vessarin::mcp_server {
namespace {

// Sets the path alone, since the expected texts show nothing else of a change.
git::GitFileChange change(std::string path) {
  git::GitFileChange c;
  c.path = std::move(path);
  return c;
}

// Leaves branch and upstream unset, the state that is printed as "(detached)" and "-". Cases that
// need a name set it themselves.
git::GitStatusSnapshot repo() {
  git::GitStatusSnapshot s;
  s.is_repo = true;
  return s;
}

TEST(GitStatusText, FormsOfTheSnapshot) {
  struct Case {
    const char* what;
    git::GitStatusSnapshot snapshot;
    std::string text;
  };
  std::vector<Case> cases;
  {
    git::GitStatusSnapshot s;
    // git's own message for this failure is replaced by the fixed short sentence, not passed on.
    s.error = "fatal: not a git repository (or any of the parent directories): .git";
    cases.push_back({"outside a repository", s, "Not a git repository."});
  }
  {
    git::GitStatusSnapshot s;
    s.error = "Git is not installed. Install Git from https://git-scm.com and restart.";
    // The expected text is the error itself, so this case holds whatever the message says.
    cases.push_back({"another failure, as worded", s, *s.error});
  }
  {
    git::GitStatusSnapshot s;
    cases.push_back({"no repository and no message", s, "Not a git repository."});
  }
  cases.push_back({"clean detached head", repo(), "branch: (detached)\nupstream: -\nahead: 0  behind: 0\nclean\n"});
  {
    git::GitStatusSnapshot s = repo();
    s.branch = "main";
    s.upstream = "origin/main";
    s.ahead = 2;
    s.behind = 1;
    // a.txt is in both lists on purpose: each section prints its own list, and a path is not
    // dropped because another section has it.
    s.staged = {change("a.txt"), change("new name.txt")};
    s.unstaged = {change("a.txt")};
    s.untracked = {change("-x")};
    s.conflicted = {change("c.txt")};
    // Set so that the case would fail if ignored paths were printed; the expected text has no line
    // for them.
    s.ignored = {"build/"};
    cases.push_back({"every section", s,
                     "branch: main\nupstream: origin/main\nahead: 2  behind: 1\nstaged:\n  a.txt\n  new name.txt\n"
                     "unstaged:\n  a.txt\nuntracked:\n  -x\nconflicted:\n  c.txt\n"});
  }
  {
    git::GitStatusSnapshot s = repo();
    s.branch = "feature";
    s.untracked = {change("a b")};
    cases.push_back({"one section", s, "branch: feature\nupstream: -\nahead: 0  behind: 0\nuntracked:\n  a b\n"});
  }
  {
    git::GitStatusSnapshot s = repo();
    s.branch = "main";
    s.ignored = {"build/"};
    // The largest 32-bit unsigned value, which would print as -1 if it went through a signed int
    // of that width. The ignored path beside it must not keep the text from ending in "clean".
    s.ahead = 4294967295u;
    cases.push_back({"ignored paths are not listed", s, "branch: main\nupstream: -\nahead: 4294967295  behind: 0\nclean\n"});
  }
  // EXPECT_EQ rather than ASSERT_EQ, so one wrong form does not hide the others; `what` names the
  // case that failed.
  for (const Case& c : cases) EXPECT_EQ(format_git_status(c.snapshot), c.text) << c.what;
}

}  // namespace
}  // namespace vessarin::mcp_server
