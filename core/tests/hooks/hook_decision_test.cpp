/*
 * Turns fixed inputs into hook verdicts, operator-facing texts and payload JSON, and compares each
 * with an exact expected value. The decision table covers printed text alone. The gate table adds
 * the exit code and both streams, where exit 2 is settled before any JSON is considered and a
 * missing code stands for a hook that was ended. The remaining tests pin the wording and key order
 * that the stages and the hooks themselves depend on, so a changed default reason, label or key
 * order shows up here first.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "hooks/hook_runner.hpp"

namespace vessarin::hooks {
namespace {

using verdict::Allow;
using verdict::Block;
using verdict::NeedsApproval;
using verdict::Warning;

// The code comes first here, although the struct holds it between the two streams, so that rows
// can leave out streams they don't need. A nullopt code means the hook never exited by itself.
HookRunOutput out(std::optional<int> code, std::string stdout_text = {}, std::string stderr_text = {}) {
  return HookRunOutput{std::move(stdout_text), code, std::move(stderr_text)};
}

TEST(ParseHookDecision, Table) {
  struct Case {
    const char* text;
    std::optional<HookVerdict> want;
  };
  // A nullopt expectation means that no decision was found, which is different from Allow. Words
  // are matched without regard to case or outer spaces, so " Block " blocks and its reason becomes
  // "no way". A reason that isn't text gives the default reason and does not fall through to
  // message.
  const Case cases[] = {
      {R"({"hookSpecificOutput": {"permissionDecision": "ASK"}})",
       NeedsApproval{"a PreToolUse hook requires operator approval"}},
      {R"({"decision": "approve", "reason": "ok"})", Allow{}},
      {R"({"decision": "maybe"})", std::nullopt},
      {"ok\n{\"decision\": \"block\"}", std::nullopt},  // the whole text must be one document
      {R"(  {"decision": " Block ", "reason": "  no way  "}  )", Block{"no way"}},
      {R"({"decision": "deny"})", Block{"blocked by a PreToolUse hook"}},
      {R"({"action": "request-approval", "message": "check"})", NeedsApproval{"check"}},
      {R"({"permissionDecision": "allow", "decision": "deny"})", Allow{}},  // first present key wins
      {R"({"permissionDecision": 1, "decision": "deny"})", std::nullopt},   // present but not a text
      {R"({"decision": "block", "reason": 5, "message": "ignored"})", Block{"blocked by a PreToolUse hook"}},
      {R"({"hookSpecificOutput": "deny"})", std::nullopt},
      {R"(["deny"])", std::nullopt},
      {R"("deny")", std::nullopt},
      {"deny", std::nullopt},
      {"", std::nullopt},
      {R"({"decision": "block", "decision": "allow"})", std::nullopt},  // duplicate keys: not a document we read
  };
  for (const Case& c : cases) EXPECT_EQ(parse_hook_decision(c.text), c.want) << c.text;
}

TEST(HookVerdict, GateReadingTable) {
  struct Case {
    HookRunOutput output;
    HookVerdict want;
  };
  // On exit 2 the reason is the trimmed stderr, then stdout, then the default. Otherwise a
  // decision on either stream wins over the exit code. Without one, 0 allows and other codes warn,
  // preferring stderr: exit 7 with "o" and "e" reports e.
  const Case cases[] = {
      {out(2, "", "nope\n"), Block{"nope"}},
      {out(2, "from stdout", "  "), Block{"from stdout"}},
      {out(2), Block{"blocked by a PreToolUse hook"}},
      {out(2, R"({"decision":"allow"})"), Block{R"({"decision":"allow"})"}},  // exit 2 comes first
      {out(0, R"({"decision":"ask","reason":"why"})"), NeedsApproval{"why"}},
      {out(1, "", R"({"decision":"block","reason":"r"})"), Block{"r"}},
      {out(std::nullopt, R"({"decision":"block","reason":"late"})"), Block{"late"}},  // decision counts after a kill
      {out(0, "plain text"), Allow{}},
      {out(1), Warning{"PreToolUse hook exited 1 (non-blocking): no output"}},
      {out(7, "o", "e"), Warning{"PreToolUse hook exited 7 (non-blocking): e"}},
      {out(std::nullopt, "partial"), Warning{"PreToolUse hook did not exit cleanly (timed out)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(hook_verdict(c.output), c.want) << c.output.stdout_text;
}

TEST(HookTexts, LabelsBlocksAndApprovals) {
  // The first text that isn't blank wins and comes back trimmed; the last argument is the
  // fallback. A blank hook name likewise drops the label or selects the generic wording.
  EXPECT_EQ(pick_hook_text("  a ", "b", "d"), "a");
  EXPECT_EQ(pick_hook_text(" \n", " b ", "d"), "b");
  EXPECT_EQ(pick_hook_text("", "", "d"), "d");
  EXPECT_EQ(pick_hook_text("", ""), "");
  EXPECT_EQ(hook_labelled_text(" lint ", "text"), "lint: text");
  EXPECT_EQ(hook_labelled_text("  ", "text"), "text");
  EXPECT_EQ(hook_block_text(" x ", "nope"), "[blocked by hook \"x\"] nope");
  EXPECT_EQ(hook_block_text("", "nope"), "[blocked by a PreToolUse hook] nope");
  EXPECT_EQ(hook_approval_text("x", "why"), "[approval required by hook \"x\"] why");
  EXPECT_EQ(hook_approval_text(" ", "why"), "[approval required by a PreToolUse hook] why");
}

TEST(HookPayload, KeysInOrder) {
  const Json args = {{"file_path", "a.rs"}};
  // The comparison is on bytes, so key order counts, as does carrying both spellings of the tool,
  // arguments and result. Result keys appear only when a result is passed.
  EXPECT_EQ(hook_payload(HookEvent::PreToolUse, "Edit", args, "/w"),
            R"({"event":"PreToolUse","tool":"Edit","tool_name":"Edit","args":{"file_path":"a.rs"},)"
            R"("tool_input":{"file_path":"a.rs"},"workspace":"/w"})");
  EXPECT_EQ(hook_payload(HookEvent::PostToolUse, "Read", Json::object(), "/w", std::string("done")),
            R"({"event":"PostToolUse","tool":"Read","tool_name":"Read","args":{},"tool_input":{},"workspace":"/w",)"
            R"("result":"done","tool_response":"done"})");
  EXPECT_EQ(prompt_hook_payload("hi \"there\"", "/w"),
            R"({"event":"UserPromptSubmitted","tool":"","tool_name":"","args":{},"tool_input":{},"workspace":"/w",)"
            R"("prompt":"hi \"there\"","user_prompt":"hi \"there\""})");
  // Bytes that are not UTF-8 never make the payload fail.
  EXPECT_NE(prompt_hook_payload("bad \xff byte", "/w").find("bad \xEF\xBF\xBD byte"), std::string::npos);
}

}  // namespace
}  // namespace vessarin::hooks
