/*
 * Checks how environment variables are read as switches and as text. The switch rule is tested on
 * plain values first, without touching the environment; the fixture tests then set, change and
 * remove one real variable and read it back through the helpers. They change the environment of
 * the whole process, so they must not run beside threads that read it.
 */
#include "util/env.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>

namespace vessarin::env {
namespace {

TEST(EnvFlag, OneRuleForEverySwitch) {
  struct Case {
    std::optional<std::string> raw;
    bool default_on;
    bool on;
  };
  // The default counts only for an unset variable: "" is off even with the default on. Off words
  // match in any letter case but as a whole and untrimmed, so "fAlSe" is off while "0 ", "00" and
  // "falsy" are on. Bytes that are no valid text match no off word and so mean on.
  const Case cases[] = {
      {std::nullopt, true, true},
      {std::nullopt, false, false},
      {"", true, false},
      {"0", true, false},
      {"false", true, false},
      {"FALSE", true, false},
      {"fAlSe", true, false},
      {"off", true, false},
      {"OFF", true, false},
      {"no", true, false},
      {"No", true, false},
      {"0", false, false},
      {"1", false, true},
      {"1", true, true},
      {"true", false, true},
      {"yes", false, true},
      {"on", false, true},
      {"00", false, true},
      {" 0", true, true},
      {"0 ", true, true},
      {"false ", true, true},
      {"falsy", true, true},
      {"nope", true, true},
      {std::string("\xff"), true, true},
      {std::string("fals\xe9"), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.raw ? "\"" + *c.raw + "\"" : std::string("unset")) + (c.default_on ? " default on" : " default off"));
    EXPECT_EQ(flag_value(c.raw ? std::optional<std::string_view>(*c.raw) : std::nullopt, c.default_on), c.on);
  }
}

class EnvVariable : public ::testing::Test {
 protected:
  static constexpr const char* kName = "VESSARIN_ENV_TEST_SWITCH";
  // Runs after a failed assertion as well, so the next test starts with the name unset.
  void TearDown() override { ::unsetenv(kName); }
};

TEST_F(EnvVariable, FlagReadsTheEnvironmentAtEveryCall) {
  ::unsetenv(kName);
  EXPECT_TRUE(flag(kName, true));
  EXPECT_FALSE(flag(kName, false));
  ::setenv(kName, "Off", 1);
  EXPECT_FALSE(flag(kName, true));
  ::setenv(kName, "1", 1);
  EXPECT_TRUE(flag(kName, false));
}

TEST_F(EnvVariable, TextTellsEmptyFromUnset) {
  ::unsetenv(kName);
  EXPECT_EQ(text(kName), std::nullopt);
  EXPECT_EQ(non_empty(kName), std::nullopt);
  ::setenv(kName, "", 1);
  EXPECT_EQ(text(kName), std::optional<std::string>(""));
  EXPECT_EQ(non_empty(kName), std::nullopt);
  ::setenv(kName, "/some/path", 1);
  EXPECT_EQ(text(kName), std::optional<std::string>("/some/path"));
  EXPECT_EQ(non_empty(kName), std::optional<std::string>("/some/path"));
}

TEST_F(EnvVariable, EntriesListEveryVariableWithItsValue) {
  ::setenv(kName, "a=b", 1);
  const auto all = entries();
  // Counting first shows that the name is listed once; find_if alone would stop at the first and
  // hide a second.
  const auto count = std::count_if(all.begin(), all.end(), [](const auto& e) { return e.first == kName; });
  EXPECT_EQ(count, 1);
  const auto it = std::find_if(all.begin(), all.end(), [](const auto& e) { return e.first == kName; });
  ASSERT_NE(it, all.end());
  EXPECT_EQ(it->second, "a=b");  // only the first "=" separates name and value
  ::unsetenv(kName);
  const auto after = entries();
  EXPECT_TRUE(std::none_of(after.begin(), after.end(), [](const auto& e) { return e.first == kName; }));
  EXPECT_TRUE(std::none_of(after.begin(), after.end(), [](const auto& e) { return e.first.empty(); }));
}

}  // namespace
}  // namespace vessarin::env
