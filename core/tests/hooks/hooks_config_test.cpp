/*
 * Exercises the hook rules that work on plain values: reading event names, parsing the JSON text,
 * validating the parsed hooks and matching a hook against a context. The tests follow the path a
 * configuration takes. parse_hooks_config turns text into HookDef values, validate_hooks drops the
 * disabled ones or refuses the list, and hook_matches decides whether a hook applies to a
 * HookContext. Failures come back as messages inside the result, and the tests pin their wording.
 * Each test builds its own values, so the tests share no state.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "hooks/hooks_config.hpp"

namespace vessarin::hooks {
namespace {

// Sets just the event and the command; everything else keeps its HookDef default, which leaves the
// hook enabled and without tool or path limits. The default command is not blank because
// validate_hooks refuses blank ones.
HookDef hook(HookEvent event, std::string command = "true") {
  HookDef h;
  h.event = event;
  h.command = std::move(command);
  return h;
}

// An event may be written in Pascal, snake or kebab case, with white space around it. Letter case
// still counts: "Stop" and "stop" are both listed forms, while "STOP" and the unseparated
// "pretooluse" give nullopt, as does empty text.
TEST(HookEventSpelling, AcceptsEveryFormTrimmedAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<HookEvent> want;
  };
  const Case cases[] = {
      {"SessionStart", HookEvent::SessionStart},
      {"  session_start\t", HookEvent::SessionStart},
      {"session-start", HookEvent::SessionStart},
      {"user_prompt_submitted", HookEvent::UserPromptSubmitted},
      {"pre-tool-use", HookEvent::PreToolUse},
      {"PostToolUse", HookEvent::PostToolUse},
      {"run_finished", HookEvent::RunFinished},
      {"pre-mission-complete", HookEvent::PreMissionComplete},
      {"Stop", HookEvent::Stop},
      {"stop", HookEvent::Stop},
      {"STOP", std::nullopt},
      {"pretooluse", std::nullopt},
      {"PreToolUse2", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_hook_event_spelling(c.text), c.want) << c.text;
}

TEST(HooksConfigParse, ReadsFieldsWithDefaultsAndIgnoresUnknownKeys) {
  // The padded event name is trimmed, but the matcher is stored as written: "Edit|Write" stays one
  // string here and is split when a tool name is matched. The top-level "allowed" key is ignored
  // like any other unknown key.
  auto cfg = parse_hooks_config(R"({
    "hooks": [
      {"event": " pre_tool_use ", "matcher": "Edit|Write", "paths": ["src"], "command": "echo hi",
       "enabled": false, "name": "guard", "extra": 1},
      {"event": "Stop", "command": "x"}
    ],
    "allowed": true,
    "other": {"a": 1}
  })");
  ASSERT_TRUE(cfg.ok()) << cfg.error().message;
  ASSERT_EQ(cfg->hooks.size(), 2u);
  const HookDef& a = cfg->hooks[0];
  EXPECT_EQ(a.event, HookEvent::PreToolUse);
  EXPECT_EQ(a.matcher, "Edit|Write");
  EXPECT_EQ(a.paths, std::vector<std::string>{"src"});
  EXPECT_EQ(a.command, "echo hi");
  EXPECT_FALSE(a.enabled);
  EXPECT_EQ(a.name, "guard");
  const HookDef& b = cfg->hooks[1];
  EXPECT_EQ(b.event, HookEvent::Stop);
  EXPECT_TRUE(b.enabled);
  EXPECT_TRUE(b.matcher.empty());
  EXPECT_TRUE(b.paths.empty());
  EXPECT_TRUE(b.name.empty());

  // A document without a "hooks" key is valid and means no hooks, unlike one where "hooks" has the
  // wrong type.
  auto empty = parse_hooks_config("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->hooks.empty());
}

TEST(HooksConfigParse, BadDocumentsFailWithClearTexts) {
  struct Case {
    const char* doc;
    const char* needle;
  };
  const Case cases[] = {
      {R"({"hooks": [], "hooks": []})", "duplicate key \"hooks\""},
      {R"({"hooks": [{"event": "Stop", "command": "a", "command": "b"}]})", "duplicate key \"command\""},
      {R"({"hooks": [{"event": "OnSave", "command": "a"}]})",
       "unknown hook event \"OnSave\"; expected SessionStart, UserPromptSubmitted, PreToolUse, PostToolUse, "
       "RunFinished, or PreMissionComplete"},
      {R"({"hooks": [{"event": " Bad\"\\ ", "command": "a"}]})", R"(unknown hook event " Bad\"\\ ")"},
      {R"({"hooks": [{"event": "Stop"}]})", "hooks[0].command: missing field"},
      {R"({"hooks": [{"command": "x"}]})", "hooks[0].event: missing field"},
      {R"({"hooks": [{"event": "Stop", "command": 3}]})", "hooks[0].command: expected a string"},
      {R"({"hooks": [{"event": "Stop", "command": "a", "paths": "src"}]})", "hooks[0].paths: expected an array"},
      {R"({"hooks": [{"event": "Stop", "command": "a", "enabled": "yes"}]})", "hooks[0].enabled: expected a boolean"},
      {R"({"hooks": {}})", "hooks: expected an array"},
      {R"({"hooks": [1]})", "hooks[0]: expected an object"},
      {R"([])", "expected a JSON object"},
      {R"({"hooks": [)", "invalid JSON"},
  };
  for (const Case& c : cases) {
    auto cfg = parse_hooks_config(c.doc);
    ASSERT_FALSE(cfg.ok()) << c.doc;
    // The needle may sit anywhere in the message, so text around it can change without failing the
    // test.
    EXPECT_NE(cfg.error().message.find(c.needle), std::string::npos) << c.doc << " -> " << cfg.error().message;
  }
}

TEST(ValidateHooks, ReturnsEnabledHooksInOrder) {
  HookDef a = hook(HookEvent::SessionStart, "a");
  HookDef b = hook(HookEvent::Stop, "b");
  b.enabled = false;
  HookDef c = hook(HookEvent::PreToolUse, "c");
  // Matchers that must pass: a leading "./", a trailing slash or backslash, and a star are all
  // fine. "ab:c" passes because two letters stand before the colon, while the single letter in
  // "c:x" makes that one a drive prefix.
  c.paths = {"src", "./docs/", "docs\\", "src/*.rs", "ab:c"};
  auto v = validate_hooks({a, b, c});
  ASSERT_TRUE(v.ok()) << v.error().message;
  ASSERT_EQ(v->size(), 2u);
  EXPECT_EQ((*v)[0].command, "a");
  EXPECT_EQ((*v)[1].command, "c");
}

TEST(ValidateHooks, RefusesBlankCommandsAndEscapingMatchers) {
  struct Case {
    std::string command;
    std::vector<std::string> paths;
    std::string want;
  };
  // Both slash kinds separate folders, so "src\..\..\x" is refused like "src/../../x": one step
  // down, then two up, ends above the workspace. Absolute, drive and network share forms are
  // refused as well. Messages show the matcher trimmed, so " .. " is reported as "..", and with
  // backslashes doubled.
  const Case cases[] = {
      {"   ", {}, "hook #2: command must not be empty"},
      {"x", {" "}, "hook #2: path matcher must not be empty"},
      {"x", {"../secrets"}, "hook #2: path matcher \"../secrets\" must stay inside the workspace"},
      {"x", {"src/../../x"}, "hook #2: path matcher \"src/../../x\" must stay inside the workspace"},
      {"x", {"src\\..\\..\\x"}, "hook #2: path matcher \"src\\\\..\\\\..\\\\x\" must stay inside the workspace"},
      {"x", {"C:\\x"}, "hook #2: path matcher \"C:\\\\x\" must stay inside the workspace"},
      {"x", {"c:x"}, "hook #2: path matcher \"c:x\" must stay inside the workspace"},
      {"x", {"/abs"}, "hook #2: path matcher \"/abs\" must stay inside the workspace"},
      {"x", {"\\\\srv\\s"}, "hook #2: path matcher \"\\\\\\\\srv\\\\s\" must stay inside the workspace"},
      {"x", {"\\x"}, "hook #2: path matcher \"\\\\x\" must stay inside the workspace"},
      {"x", {" .. "}, "hook #2: path matcher \"..\" must stay inside the workspace"},
  };
  for (const Case& c : cases) {
    HookDef bad = hook(HookEvent::PreToolUse, c.command);
    bad.paths = c.paths;
    bad.enabled = false;  // disabled hooks are checked too
    // The valid hook goes first so that the bad one is second; the "#2" in the messages then
    // proves that counting starts at one.
    auto v = validate_hooks({hook(HookEvent::SessionStart), bad});
    ASSERT_FALSE(v.ok()) << c.want;
    EXPECT_EQ(v.error().message, c.want);
  }
}

TEST(HookMatches, EventsAndTheFinishingPair) {
  EXPECT_TRUE(hook_matches(hook(HookEvent::SessionStart), HookContext::for_event(HookEvent::SessionStart)));
  EXPECT_FALSE(hook_matches(hook(HookEvent::SessionStart), HookContext::for_event(HookEvent::UserPromptSubmitted)));
  // Stop and RunFinished are two names for the same moment, so a hook on either one matches a
  // context for the other.
  EXPECT_TRUE(hook_matches(hook(HookEvent::Stop), HookContext::for_event(HookEvent::RunFinished)));
  EXPECT_TRUE(hook_matches(hook(HookEvent::RunFinished), HookContext::for_event(HookEvent::Stop)));
  EXPECT_TRUE(hook_matches(hook(HookEvent::RunFinished), HookContext::for_event(HookEvent::RunFinished)));
}

TEST(HookMatches, ToolMatcherPieces) {
  auto tool_ctx = [](std::string name) {
    HookContext c = HookContext::for_event(HookEvent::PreToolUse);
    c.tool_name = std::move(name);
    return c;
  };
  HookDef h = hook(HookEvent::PreToolUse);
  // Commas and bars both separate pieces, and each piece is trimmed, which gives Read, Edit and
  // Write. A piece must equal the whole tool name, including letter case.
  h.matcher = " Read, Edit|Write ";
  EXPECT_TRUE(hook_matches(h, tool_ctx("Read")));
  EXPECT_TRUE(hook_matches(h, tool_ctx("Edit")));
  EXPECT_TRUE(hook_matches(h, tool_ctx("Write")));
  EXPECT_FALSE(hook_matches(h, tool_ctx("read")));
  EXPECT_FALSE(hook_matches(h, tool_ctx("Bash")));
  EXPECT_FALSE(hook_matches(h, HookContext::for_event(HookEvent::PreToolUse)));  // no tool name
  // An empty matcher or a lone star, padded or not, accepts the tool name whatever it is.
  for (const char* all : {"", "*", "  *  "}) {
    h.matcher = all;
    EXPECT_TRUE(hook_matches(h, tool_ctx("Anything")));
  }
  h.matcher = "Ed*";  // no wildcard inside a piece
  EXPECT_FALSE(hook_matches(h, tool_ctx("Edit")));
}

TEST(HookMatches, PathMatchers) {
  auto ctx_with = [](std::vector<std::string> paths) {
    HookContext c = HookContext::for_event(HookEvent::PostToolUse);
    c.tool_name = "Edit";
    c.paths = std::move(paths);
    return c;
  };
  struct Case {
    std::string matcher;
    std::string path;
    bool want;
  };
  // A matcher applies either as a folder prefix, which must end at a separator, or as a glob over
  // the whole path. In "aXXbYYc" the two stars take XX and YY; "aXXbYY" fails because no c is left
  // for the end of the pattern.
  const Case cases[] = {
      {"src", "src/a/b/c.rs", true},         // folder prefix
      {"src", "srcx/a.rs", false},           // sibling that merely begins with src
      {"src", "src", true},                  // the matcher itself, via the glob
      {"src/*.rs", "src/a/b/c.rs", true},    // the star crosses folders
      {"src/*.rs", "src/a/b/c.ts", false},
      {"docs\\", "docs/guide.md", true},     // a trailing backslash is a separator
      {"./docs//", "docs/guide.md", true},
      {"*", "anything/at/all", true},
      {"**", "x", true},
      {"*.md", "README.md", true},
      {"*.MD", "README.md", false},          // case-sensitive
      {"a?c", "abc", false},                 // no ? wildcard
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
  };
  for (const Case& c : cases) {
    HookDef h = hook(HookEvent::PostToolUse);
    // The matcher reaches hook_matches without passing through validate_hooks, so forms such as
    // "./docs//" have to be normalised during matching.
    h.paths = {c.matcher};
    EXPECT_EQ(hook_matches(h, ctx_with({c.path})), c.want) << c.matcher << " vs " << c.path;
  }
  HookDef h = hook(HookEvent::PostToolUse);
  h.paths = {"src"};
  EXPECT_FALSE(hook_matches(h, ctx_with({})));  // a step without paths
  // One matching path is enough: docs/a misses, src/b hits.
  EXPECT_TRUE(hook_matches(h, ctx_with({"docs/a", "src/b"})));
  // A hook with path matchers needs a path to test, so even "*" cannot match a session start,
  // whose context carries none.
  HookDef session = hook(HookEvent::SessionStart);
  session.paths = {"*"};
  EXPECT_FALSE(hook_matches(session, HookContext::for_event(HookEvent::SessionStart)));
}

// The pattern holds 200 stars and ends in b, which the path lacks, so a matcher that retries every
// split between stars would take practically forever. No time is measured; a slow algorithm shows
// up as a hanging test.
TEST(PathGlob, PathologicalPatternsStayFast) {
  const std::string path(20000, 'a');
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "*a";
  pattern += "b";
  EXPECT_FALSE(path_glob_matches(pattern, path));
  EXPECT_TRUE(path_glob_matches("*", ""));
  EXPECT_FALSE(path_glob_matches("", "x"));
}

TEST(CountMatchingHooks, CountsOnlyStepsWithoutToolAndPaths) {
  HookDef limited = hook(HookEvent::SessionStart);
  limited.paths = {"src"};
  // SessionStart counts one because the path-limited hook drops out. PreToolUse counts zero even
  // with an empty matcher, as no tool name is given. Stop and RunFinished each count two, since
  // the pair match each other.
  const std::vector<HookDef> hooks = {hook(HookEvent::SessionStart), limited,        hook(HookEvent::PreToolUse),
                                      hook(HookEvent::Stop),         hook(HookEvent::RunFinished)};
  EXPECT_EQ(count_matching_hooks(hooks, HookEvent::SessionStart), 1u);
  EXPECT_EQ(count_matching_hooks(hooks, HookEvent::PreToolUse), 0u);
  EXPECT_EQ(count_matching_hooks(hooks, HookEvent::RunFinished), 2u);
  EXPECT_EQ(count_matching_hooks(hooks, HookEvent::Stop), 2u);
  EXPECT_EQ(count_matching_hooks(hooks, HookEvent::UserPromptSubmitted), 0u);
}

}  // namespace
}  // namespace vessarin::hooks
