// Live source names over a workbench snapshot: texts, placeholders, the
// show-or-hide tests and tone words, as extension widgets read them.
#include "extensions/live_sources.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vessarin::extensions {
namespace {

// An item with nothing but a title and no action. The snapshot tests depend on how many rows there
// are, not on what they say.
ViewListItem row(std::string title) { return {std::move(title), {}, {}, {}, std::nullopt}; }

// A snapshot in which each count used by the tests is above zero. git_changes stays empty on
// purpose of the count: what the tests see as dirty here comes from git_dirty alone.
WorkbenchSnapshot busy() {
  WorkbenchSnapshot f;
  f.workspace_name = "shop";
  f.git_branch = "main";
  f.git_dirty = 3;
  f.git_ahead = 2;
  f.git_behind = 1;
  f.missions_open = {row("a"), row("b")};
  f.missions_blocked = {row("c")};
  f.missions_done = 4;
  f.missions_total = 8;
  f.memory_count = 12;
  f.skills_count = 5;
  return f;
}

// Names are trimmed but matched with their case, so " git.branch " works and "Git.Branch" gives
// the fallback. "git.changes" also gives the fallback: it can be tested for truth, as a later test
// shows, but has no text.
TEST(LiveSources, TextsOfEveryName) {
  const WorkbenchSnapshot f = busy();
  const struct {
    const char* key;
    const char* text;
  } cases[] = {
      {"workspace.name", "shop"},    {" git.branch ", "main"},    {"git.dirty", "3"},
      {"git.ahead", "2"},            {"git.behind", "1"},         {"git.status", "main · 3 dirty"},
      {"missions.open", "2"},        {"missions.blocked", "1"},   {"missions.done", "4"},
      {"missions.total", "8"},       {"missions.summary", "2 open · 1 blocked"},
      {"memory.count", "12"},        {"skills.count", "5"},       {"ship.ready", "not ready"},
      {"git.changes", "fallback"},   {"Git.Branch", "fallback"},  {"", "fallback"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_source_text(f, c.key, "fallback"), c.text) << c.key;
}

TEST(LiveSources, BlankNamesAndBranchesFallBackAndAnEmptyBranchReadsAsAHyphen) {
  WorkbenchSnapshot f;
  f.git_dirty = 3;
  // The branch was never set. The status puts a hyphen in its place, while git.branch on its own
  // gives the caller's fallback.
  EXPECT_EQ(resolve_source_text(f, "git.status", "x"), "- · 3 dirty");
  EXPECT_EQ(resolve_source_text(f, "git.branch", "none"), "none");
  EXPECT_EQ(resolve_source_text(f, "workspace.name", "none"), "none");
  f.workspace_name = "  ";
  f.git_branch = " ";
  EXPECT_EQ(resolve_source_text(f, "workspace.name", "none"), "none");
  EXPECT_EQ(resolve_source_text(f, "git.branch", "none"), "none");
  // A blank branch is not an empty one: the status keeps it as it is.
  EXPECT_EQ(resolve_source_text(f, "git.status", "x"), "  · 3 dirty");
  // Three changed files keep the tree from being ready. The answer is the source's own text, so
  // the empty fallback is not used.
  EXPECT_EQ(resolve_source_text(f, "ship.ready", ""), "not ready");
  f.git_dirty = 0;
  EXPECT_EQ(resolve_source_text(f, "ship.ready", ""), "ready");
  // One blocked mission on a clean tree: not ready, and red.
  f.missions_blocked = {row("stuck")};
  EXPECT_EQ(resolve_source_text(f, "ship.ready", ""), "not ready");
  EXPECT_EQ(source_tone(f, "ship.ready", "cyan"), "red");
}

TEST(LiveSources, PlaceholdersAreFilledKeyByKeyAndOthersStay) {
  const WorkbenchSnapshot f = busy();
  EXPECT_EQ(interpolate_sources(f, "Live facts from {workspace.name}. Disable Pulse from Extensions to hide this tab."),
            "Live facts from shop. Disable Pulse from Extensions to hide this tab.");
  // An unknown name keeps its braces, and a placeholder without its closing brace is left as plain
  // text.
  EXPECT_EQ(interpolate_sources(f, "{missions.summary} / {git.status} {unknown} {git.dirty"),
            "2 open · 1 blocked / main · 3 dirty {unknown} {git.dirty");
  // Each occurrence of a placeholder is filled, not just the first: 3 and 3 give "33".
  EXPECT_EQ(interpolate_sources(f, "{git.dirty}{git.dirty}"), "33");
  EXPECT_EQ(interpolate_sources(f, "{"), "{");
  EXPECT_EQ(interpolate_sources(f, "no braces"), "no braces");
  // A value bringing in a later key's placeholder is filled again; an
  // earlier key's is not.
  WorkbenchSnapshot odd = f;
  odd.workspace_name = "{ship.ready}";
  odd.git_branch = "{workspace.name}";
  // Keys are filled one after another over the whole text. {workspace.name} turns into
  // {ship.ready}, whose turn is still to come, and ends as "not ready" because 3 files are dirty.
  // {git.branch} turns into {workspace.name}, whose turn has passed, so it stays.
  EXPECT_EQ(interpolate_sources(odd, "{workspace.name}|{git.branch}"), "not ready|{workspace.name}");
}

TEST(LiveSources, SourceTextPrefersAPlaceholderTemplate) {
  const WorkbenchSnapshot f = busy();
  // The text holds a placeholder, so it is filled and the key is ignored, although git.branch has
  // a value.
  EXPECT_EQ(source_text(f, "git.branch", "on {git.dirty}"), "on 3");
  // Without a placeholder the text is only a fallback: the key's value wins, and the text is shown
  // when the key is blank, unknown or has no value.
  EXPECT_EQ(source_text(f, "git.branch", "plain"), "main");
  EXPECT_EQ(source_text(f, "nothing.known", "plain"), "plain");
  EXPECT_EQ(source_text(f, "  ", "plain"), "plain");
  EXPECT_EQ(source_text(WorkbenchSnapshot{}, "git.branch", "no branch"), "no branch");
}

TEST(LiveSources, TruthinessAndVisibility) {
  const WorkbenchSnapshot f = busy();
  const WorkbenchSnapshot empty;
  // Each row gives the expected answer for the busy snapshot and for an empty one. A blank name is
  // true and an unknown one false. ship.ready runs opposite to the others, because an empty
  // snapshot has no dirty files and no blocked missions and so is ready.
  const struct {
    const char* key;
    bool busy;
    bool empty;
  } cases[] = {
      {"", true, true},
      {"git.dirty", true, false},
      {"git.changes", true, false},
      {"git.dirty_ratio", true, false},
      {"git.ahead", true, false},
      {"git.behind", true, false},
      {"git.branch", true, false},
      {"workspace.name", true, false},
      {"git.status", true, false},
      {"ship.ready", false, true},
      {"missions.open", true, false},
      {"missions.blocked", true, false},
      {"missions.summary", true, false},
      {"missions.done", true, false},
      {"missions.total", true, false},
      {"missions.done_ratio", true, false},
      {"memory.count", true, false},
      {"skills.count", true, false},
      {"anything.else", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_source_truthy(f, c.key), c.busy) << c.key;
    EXPECT_EQ(is_source_truthy(empty, c.key), c.empty) << c.key;
  }
  // Changed files listed but not counted still make the tree dirty.
  WorkbenchSnapshot listed;
  // git_dirty is still 0 here, so only the list can make the answer true.
  listed.git_changes = {row("a.txt")};
  EXPECT_TRUE(is_source_truthy(listed, "git.dirty"));

  // The second argument is the condition for showing, the third the one for hiding. With no
  // blocked missions the show condition fails and the widget is hidden.
  EXPECT_FALSE(is_visible(empty, "missions.blocked", ""));
  EXPECT_TRUE(is_visible(f, "missions.blocked", ""));
  // A blank show condition lets the widget through, but 3 dirty files make the hide condition true
  // and that hides it.
  EXPECT_FALSE(is_visible(f, "", "git.dirty"));
  EXPECT_TRUE(is_visible(empty, " ", "git.dirty"));
  // An unknown name counts as false, so a misspelt show condition hides the widget instead of
  // being ignored.
  EXPECT_FALSE(is_visible(f, "unknown.key", ""));
}

TEST(LiveSources, Tones) {
  const WorkbenchSnapshot f = busy();
  const WorkbenchSnapshot empty;
  // Counts that call for attention are amber and those that block work are red, both turning green
  // at zero. A name with no rule of its own returns the passed tone: "main" is not a tone word, so
  // git.branch stays "cyan".
  const struct {
    const char* key;
    const char* busy;
    const char* empty;
  } cases[] = {
      {"", "cyan", "cyan"},
      {"git.dirty", "amber", "green"},
      {"git.changes", "amber", "green"},
      {"git.ahead", "amber", "green"},
      {"missions.open", "amber", "green"},
      {"git.behind", "red", "green"},
      {"missions.blocked", "red", "green"},
      {"ship.ready", "red", "green"},
      {"git.branch", "cyan", "cyan"},
      {"unknown", "cyan", "cyan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(source_tone(f, c.key, "cyan"), c.busy) << c.key;
    EXPECT_EQ(source_tone(empty, c.key, "cyan"), c.empty) << c.key;
  }
  // A branch named like a tone word gives its own spelling as the tone.
  WorkbenchSnapshot warn = f;
  warn.git_branch = "Warning";
  // The match ignores case, but the word is handed back unchanged, capital included.
  EXPECT_EQ(source_tone(warn, "git.branch", "cyan"), "Warning");
  warn.git_branch = "violet";
  EXPECT_EQ(source_tone(warn, "git.branch", "cyan"), "violet");
  // An unknown key falls back to the tone itself, which passes when it is a
  // tone word.
  EXPECT_EQ(source_tone(f, "unknown", "amber"), "amber");
}

}  // namespace
}  // namespace vessarin::extensions
