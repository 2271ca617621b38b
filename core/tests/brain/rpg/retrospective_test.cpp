/*
 * Checks the text rules behind a mission's retrospective: which strings pass for a file path, how
 * a title becomes a slug that no existing artifact holds, and the exact Markdown composed from a
 * quest and its XP awards. Plain values go in and the results are compared with literals. The
 * tests share no state, so their order does not matter.
 */
#include "brain/rpg/retrospective.hpp"

#include <gtest/gtest.h>

namespace vessarin::brain::rpg {
namespace {

// The false rows show what disqualifies a text: a URL or mem_ start, a space inside, no separator,
// or an ending that is missing, too long or not purely alphanumeric.
TEST(Retrospective, WhatCountsAsAFilePath) {
  const struct {
    const char* text;
    bool path;
  } cases[] = {
      {"src/main.rs", true},         {"  src/main.rs  ", true},      {"build\\out.tar.gz", true},
      {"https://x.io/a.md", false},  {"http/a.md", false},           {"mem_1/a.md", false},
      {"notes/read me.txt", false},  {"src/lib", false},             {"docs/notes.markdown", false},
      {"main.rs", false},            {"", false},                    {"a/b.", false},
      {"a/b.t-s", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_file_path(c.text), c.path) << c.text;
}

TEST(Retrospective, SlugsFromTitles) {
  std::vector<recall::Artifact> existing;
  EXPECT_EQ(artifact_slug("Retrospective: Fix login", existing), "retrospective-fix-login");
  recall::Artifact a;
  a.slug = "retrospective-fix-login";
  existing.push_back(a);
  EXPECT_EQ(artifact_slug("Retrospective: Fix login", existing), "retrospective-fix-login-2");
  a.slug = "retrospective-fix-login-2";
  existing.push_back(a);
  EXPECT_EQ(artifact_slug("Retrospective: Fix login", existing), "retrospective-fix-login-3");
  EXPECT_EQ(artifact_slug("?!... ---", {}), "artifact");
  // The non-ASCII letter is dropped, not transliterated, and neither the outer hyphens nor the
  // double space leaves an extra hyphen.
  EXPECT_EQ(artifact_slug("--Über  Cache--", {}), "ber-cache");
  EXPECT_EQ(artifact_slug(std::string(10240, 'a'), {}), std::string(10240, 'a'));
}

TEST(Retrospective, ComposesTheGoldenMarkdown) {
  Quest q;
  q.id = "qst_1";
  q.name = "Fix parser cache";
  q.description = "  Stale entries after a reload. ";
  q.todos = {{"Reproduce", TodoStatus::Done}, {"  ", TodoStatus::Done}, {" Patch the cache ", TodoStatus::Done}};
  q.event_log = {{"t", "checkpoint", "reproduced", {}},
                 {"t", "verified", "Verification evidence attached", {"ctest passed", "src/cache.cpp"}},
                 {"t", "note", "  ", {"mem_a"}}};
  q.skill_slugs = {"parser", "cache"};
  q.linked_memories = {"mem_a"};
  const std::vector<XpAward> awards = {{"parser", 50, true, 1, 2, 0.15F}};
  // The blank to-do is skipped, and the event with a blank message is listed by its evidence
  // alone. The skill "cache" has no award, so it stands without XP.
  EXPECT_EQ(compose_retrospective(q, awards),
            "## Fix parser cache\n\n"
            "Stale entries after a reload.\n\n"
            "## What was done\n\n- Reproduce\n- Patch the cache\n\n"
            "## Verification\n\n- Verification evidence attached: ctest passed, src/cache.cpp\n- mem_a\n\n"
            "## Skills exercised\n\n- parser +50 XP \u2192 level 2\n- cache\n\n"
            "## Linked memories\n\n- mem_a\n\n");
  // Blank to-dos give way to the checkpoints and blockers.
  q.todos = {{" ", TodoStatus::Done}};
  q.description.clear();
  q.skill_slugs.clear();
  q.linked_memories.clear();
  q.event_log = {{"t", "checkpoint", "step one", {}}, {"t", "blocked", "waiting", {}}, {"t", "claimed", "x", {}}};
  // The "claimed" event is no progress and is left out, and sections without content lose their
  // headings too.
  EXPECT_EQ(compose_retrospective(q, {}), "## Fix parser cache\n\n## Progress\n\n- step one\n- waiting\n\n");
}

}  // namespace
}  // namespace vessarin::brain::rpg
