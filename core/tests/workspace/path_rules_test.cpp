// Pure path rules: normalisation, credential names, network
// texts, globs, argument errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "files/file_walk.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::files {
namespace {

// The rules work on the text alone. A ".." at the root is dropped, so /ws/../../etc gives /etc,
// and a relative path loses any ".." that would climb above its start: a/../../b gives b.
TEST(NormalizePath, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/ws/src/../a.txt", "/ws/a.txt"},   {"/ws/./a/./b", "/ws/a/b"},      {"/ws/../../etc", "/etc"},
      {"/..", "/"},                        {"a/../../b", "b"},              {"/ws/src/../../ws/a.txt", "/ws/a.txt"},
      {"/ws//a", "/ws/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(workspace::normalize_path(c.in).string(), c.out) << c.in;
}

// Only the last component counts, with "/" or "\" as separator and case ignored, so server.PEM and
// a\b\.netrc match. Names such as .env.example are exempt as templates, even with .local added,
// and a public key is not a secret. "secrets/" ends without a file name and so doesn't match.
TEST(SensitiveFile, Table) {
  struct Case {
    const char* path;
    bool sensitive;
  } cases[] = {
      {".env", true},           {"config/.env", true},        {".env.local", true},        {".envrc", true},
      {".env.production", true}, {".env.example", false},     {".env.sample.local", false}, {".env.template", false},
      {".env.dist", false},     {"id_rsa", true},             {"keys/id_rsa.pub", false},  {"server.PEM", true},
      {"CREDENTIALS", true},    {"a\\b\\.netrc", true},       {"store.jks", true},         {"x.ppk", true},
      {"secrets/", false},      {"notes.txt", false},         {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(workspace::is_sensitive_file(c.path), c.sensitive) << c.path;
}

TEST(NetworkPath, Table) {
  struct Case {
    const char* text;
    bool network;
  } cases[] = {
      {"\\\\server\\share\\x", true}, {"\\\\?\\C:\\x", false}, {"\\\\?\\UNC\\server\\share", true},
      {"//", true},                   {"/", false},            {"//server/share", true},
      {"/home/u/x", false},           {"  //host/s  ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(workspace::is_network_path(c.text), c.network) << c.text;
}

// The order of checks shows in the messages. //server/share also starts with a slash and would
// pass as absolute, so the network check has to come first; a URL gets its own message instead of
// "must be absolute".
TEST(ExternalPath, RefusesBeforeTouchingTheDisk) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"   ", "ReadExternal: path is empty."},
      {"https://example.com/x", "ReadExternal: use an absolute local file path, not a URL."},
      {"FILE:///etc/hosts", "ReadExternal: use an absolute local file path, not a URL."},
      {"//server/share", "ReadExternal: network / UNC paths are not allowed."},
      {"relative/file.txt", "ReadExternal: path must be absolute so it cannot be confused with a workspace file."},
  };
  for (const auto& c : cases) {
    auto r = workspace::validate_external_path(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.error);
  }
  // Absolute and local, so it passes the checks above and must be refused by a rule about the
  // place itself.
  auto proc = workspace::validate_external_path("/proc/self/environ");
  ASSERT_FALSE(proc);
  EXPECT_NE(proc.error().message.find("not allowed"), std::string::npos);
}

TEST(Glob, TranslatesAndMatchesLinearly) {
  struct Case {
    const char* glob;
    const char* path;
    bool match;
  } cases[] = {
      {"**/*.rs", "main.rs", true},      {"**/*.rs", "src/a/main.rs", true},  {"*.rs", "main.rs", true},
      {"*.rs", "src/main.rs", false},    {"a[1].txt", "a[1].txt", true},      {"a[1].txt", "a1.txt", false},
      {"src/?.c", "src/x.c", true},      {"src/?.c", "src/xy.c", false},      {"{a,b}.txt", "{a,b}.txt", true},
      {"{a,b}.txt", "a.txt", false},     {"*.RS", "main.rs", false},          {"", "", true},
      {"", "x", false},                  {"docs/**", "docs/a/b.md", true},    {"a+b(c)|d$.txt", "a+b(c)|d$.txt", true},
  };
  for (const auto& c : cases) EXPECT_EQ(GlobMatcher(c.glob).matches(c.path), c.match) << c.glob << " ~ " << c.path;
  EXPECT_EQ(glob_to_regex_text("**/*.rs"), "^.*[^/]*\\.rs$");
  EXPECT_EQ(glob_to_regex_text(""), "^$");
}

TEST(Glob, PathologicalPatternStaysFast) {
  // Backtracking engines take exponential time on this; RE2 is linear.
  std::string glob;
  for (int i = 0; i < 30; ++i) glob += "*a";
  glob += "b";
  // The pattern needs a final b and the subject has none, so a backtracking matcher would try a
  // huge number of ways to split the a's before giving up. No time is measured; such a matcher
  // would show up as a test that hangs.
  const std::string subject(5000, 'a');
  EXPECT_FALSE(GlobMatcher(glob).matches(subject));
}

TEST(MissingFilePath, NamesTheKeysTheModelSent) {
  // The keys are listed in the order they were sent, paht before limit, not sorted, so this
  // depends on a Json type that keeps insertion order. Arguments that are not an object have no
  // keys and give an empty list.
  EXPECT_EQ(workspace::missing_file_path_error("Read", Json::parse(R"({"paht":1,"limit":5})")),
            "Read: missing file_path (received arg keys: [paht, limit])");
  EXPECT_EQ(workspace::missing_file_path_error("Edit", Json::parse("[1,2]")), "Edit: missing file_path (received arg keys: [])");
  EXPECT_EQ(workspace::missing_file_path_error("Write", Json()), "Write: missing file_path (received arg keys: [])");
}

TEST(QuoteLiteral, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(workspace::quote_literal("a\"b\\c\n\td"), R"("a\"b\\c\n\td")");
  // Pads to a width of five, aligned right. Longer numbers are printed in full, so the column
  // widens and no digit is lost.
  EXPECT_EQ(workspace::line_number_5(7), "    7");
  EXPECT_EQ(workspace::line_number_5(123456), "123456");
}

}  // namespace
}  // namespace vessarin::files
