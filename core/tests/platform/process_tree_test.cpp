// Reading /proc for the tree sweep, and the tag a child inherits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process_tree.hpp"

namespace vessarin::platform {
namespace {

using namespace std::string_literals;

TEST(ParseProcStat, Table) {
  struct Case {
    std::string text;
    std::optional<ProcStat> want;
  };
  // The name ends at the last closing parenthesis, and the state, parent and group follow it. In
  // the second row the name is "a b) c) 9", so R, 5 and 6 are read as the fields; stopping at the
  // first parenthesis would take "c)" for the state. Text that lacks a pid, parent or group, or
  // has a negative pid, gives no result.
  const Case cases[] = {
      {"1234 (sleep) S 1200 1234 1234 0 -1 4194304 100 0 0 0", ProcStat{1234, 'S', 1200, 1234}},
      // The command name may hold spaces, parentheses and digits.
      {"77 (a b) c) 9) R 5 6 7 0", ProcStat{77, 'R', 5, 6}},
      {"8 (()) Z 1 8 8", ProcStat{8, 'Z', 1, 8}},
      {"9 () S 2 3 3", ProcStat{9, 'S', 2, 3}},
      {"", std::nullopt},
      {"12 (cut", std::nullopt},
      {"12 (sleep) S", std::nullopt},
      {"12 (sleep) S x y", std::nullopt},
      {"(sleep) S 1 2", std::nullopt},
      {"-3 (sleep) S 1 2", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_proc_stat(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    // Both sides are known to be empty here, so a rejected text has no fields to compare.
    if (!got) continue;
    EXPECT_EQ(got->pid, c.want->pid);
    EXPECT_EQ(got->state, c.want->state);
    EXPECT_EQ(got->ppid, c.want->ppid);
    EXPECT_EQ(got->pgrp, c.want->pgrp);
  }
}

TEST(EnvironCarriesToken, Table) {
  struct Case {
    // Entries are separated by NUL bytes. The rows use the s suffix because a plain literal would
    // be cut at its first NUL when turned into a string.
    std::string image;
    std::string token;
    bool want;
  };
  // The variable's value is a list split at colons, and the token must equal one whole item, at
  // any position. An empty token never matches, even though "::" has empty items.
  const Case cases[] = {
      {"PATH=/bin\0VESSARIN_PROCESS_TREE=abc\0HOME=/h\0"s, "abc", true},
      {"VESSARIN_PROCESS_TREE=outer:abc:inner\0"s, "abc", true},
      {"VESSARIN_PROCESS_TREE=outer:abc"s, "abc", true},  // no final NUL
      {"VESSARIN_PROCESS_TREE=abc:outer\0"s, "abc", true},
      // Whole tokens only, and only in the tree variable.
      {"VESSARIN_PROCESS_TREE=abcd\0"s, "abc", false},
      {"VESSARIN_PROCESS_TREE=xabc:abcx\0"s, "abc", false},
      {"OTHER=abc\0"s, "abc", false},
      {"XVESSARIN_PROCESS_TREE=abc\0"s, "abc", false},
      {"VESSARIN_PROCESS_TREEX=abc\0"s, "abc", false},
      {"VESSARIN_PROCESS_TREE=\0"s, "abc", false},
      {"VESSARIN_PROCESS_TREE=::\0"s, "", false},
      {""s, "abc", false},
      {"\0\0\0"s, "abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image + " / " + c.token);
    EXPECT_EQ(environ_carries_token(c.image, c.token), c.want);
  }
}

TEST(TreeTag, TokensAreFreshAndTheChildKeepsInheritedOnes) {
  TreeTag a, b;
  EXPECT_FALSE(a.token().empty());
  EXPECT_NE(a.token(), b.token());
  // A colon inside a token would split it into two items in the inherited list, and the lookup
  // would no longer find it whole.
  EXPECT_EQ(a.token().find(':'), std::string::npos);

  EnvChanges given;
  given.set[kProcessTreeVariable] = "outer";
  // A value the caller sets comes first and this tag's token is appended to it.
  EXPECT_EQ(a.child_value(given), "outer:" + a.token());

  // The runners above this process must still find the child, whatever
  // else its environment loses.
  const char* mine = std::getenv(kProcessTreeVariable);
  // An unset and an empty variable are treated alike: the child then gets the bare token, without
  // a leading colon.
  const std::string inherited = mine && *mine ? std::string(mine) + ":" + a.token() : a.token();
  EnvChanges cleared;
  cleared.clear = true;
  EXPECT_EQ(a.child_value(cleared), inherited);
  EnvChanges removed;
  removed.remove.push_back(kProcessTreeVariable);
  EXPECT_EQ(a.child_value(removed), inherited);

  EnvChanges applied;
  a.apply(applied);
  b.apply(applied);
  const std::string value = applied.set[kProcessTreeVariable];
  // Applying a second tag extends the first one's value. Just the ending is compared, since the
  // test process may itself have inherited tokens that come before both.
  EXPECT_TRUE(value.ends_with(a.token() + ":" + b.token())) << value;
}

}  // namespace
}  // namespace vessarin::platform
