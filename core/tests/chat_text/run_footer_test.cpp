// The texts of a run's end: status words, costs, model labels, usage lines,
// the footer, review findings, notice rewriting and the sign-in class.
#include "chat_text/run_footer.hpp"

#include <gtest/gtest.h>

#include "chat_text/run_summary.hpp"

namespace vessarin::chat_text {
namespace {

using sessions::EntryRole;
using sessions::ProviderKind;
using sessions::TranscriptEntry;

// Leaves the tool record unset even for EntryRole::Tool, so a test that needs a call's name or
// result has to attach the record itself.
TranscriptEntry footer_entry(EntryRole role, std::string text) {
  TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

TEST(RunFooter, StatusWordOfEveryStopReason) {
  // An empty reason counts as a normal end. A reason with no word of its own is echoed in
  // brackets, so even "none" or a whole sentence stays readable in the footer.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "completed"},
      {"EndTurn", "completed"},
      {"completed", "completed"},
      {"idle", "completed"},
      {"handed-off", "completed"},
      {"stop", "completed"},
      {"not-signed-in", "sign-in needed"},
      {"cancelled", "cancelled"},
      {"http-429", "issue"},
      {"provider-error", "issue"},
      {"max-turns-reached", "stopped (max-turns-reached)"},
      {"hooks-denied", "stopped (hooks-denied)"},
      {"length", "stopped (length)"},
      {"none", "stopped (none)"},
      {"Sign in to Grok first", "stopped (Sign in to Grok first)"},
  };
  for (const auto& [reason, word] : cases) EXPECT_EQ(run_status_word(reason), word) << reason;
  // Because unknown reasons are echoed, a 10 KiB reason would otherwise flood the footer. The
  // bound of 140 bytes covers the whole status text, "stopped (" included.
  const std::string long_reason(10 * 1024, 'x');
  EXPECT_LE(run_status_word(long_reason).size(), 140u);
}

// The entry's text stays empty and the refusal sits in tool->result, so the cases below check that
// the result is what gets read.
TranscriptEntry tool_entry(std::string result) {
  TranscriptEntry e = footer_entry(EntryRole::Tool, "");
  e.tool = sessions::TranscriptTool{};
  e.tool->name = "Bash";
  e.tool->result = std::move(result);
  return e;
}

// A run whose every call was refused is no clean finish: its footer reads
// "blocked", whose outcome needs attention; a run with one call that ran,
// or with none, still completes.
TEST(RunFooter, ARunWhoseOnlyWorkWasRefusedIsBlocked) {
  const std::string refused = "Refused: this agent's tool posture (read-only) does not permit Bash.";
  EXPECT_TRUE(is_refused_tool_result(refused));
  // Leading blanks and an "[error] " mark are passed over before the refusal is looked for. The
  // refusal must then come first: in "$ ls\nRefused: ..." it is mere command output on a later
  // line.
  EXPECT_TRUE(is_refused_tool_result("  [error] " + refused));
  EXPECT_FALSE(is_refused_tool_result("$ ls\nRefused: a file named so"));
  EXPECT_FALSE(is_refused_tool_result(""));
  struct Case {
    const char* name;
    std::vector<TranscriptEntry> entries;
    bool all_refused;
  };
  // The last case has a refused call before the prompt. It belongs to an earlier run, which leaves
  // this run with no calls, and no calls must give false rather than count as "every call
  // refused".
  const std::vector<Case> cases = {
      {"only refused", {footer_entry(EntryRole::User, "go"), tool_entry(refused), tool_entry("[error] " + refused)}, true},
      {"one ran", {footer_entry(EntryRole::User, "go"), tool_entry(refused), tool_entry("$ ls\nREADME.md")}, false},
      {"no tools", {footer_entry(EntryRole::User, "go"), footer_entry(EntryRole::Assistant, "Hi.")}, false},
      {"refused before this prompt", {tool_entry(refused), footer_entry(EntryRole::User, "go")}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_work_all_refused(c.entries), c.all_refused) << c.name;
    // The footer text is fed back into run_outcome_of_summary, which ties the two together: a new
    // wording for the refused status that reads as a clean finish would fail here.
    RunFooter f;
    f.all_refused = run_work_all_refused(c.entries);
    const std::string text = run_footer_text(f);
    EXPECT_EQ(run_outcome_of_summary(text) == RunOutcome::Finished, !c.all_refused) << c.name << ": " << text;
  }
  // A definite stop reason outranks the refused flag, so a cancelled run still says so even when
  // none of its calls ran.
  RunFooter stopped;
  stopped.stop_reason = "cancelled";
  stopped.all_refused = true;
  EXPECT_TRUE(run_footer_text(stopped).starts_with("cancelled")) << run_footer_text(stopped);
}

// Amounts below 0.01 get four decimals, those from 0.01 to below 1 get three, and those from 1 up
// get two. The values 0.01 and 1 sit on the edges and take the format of the range above them.
TEST(RunFooter, CostDecimalsFollowTheAmount) {
  EXPECT_EQ(format_cost_usd(0.004), "$0.0040");
  EXPECT_EQ(format_cost_usd(0.5), "$0.500");
  EXPECT_EQ(format_cost_usd(12), "$12.00");
  EXPECT_EQ(format_cost_usd(0.01), "$0.010");
  EXPECT_EQ(format_cost_usd(1), "$1.00");
}

// The second argument is shown after "Copilot auto" or when there is no label at all; beside "Grok
// · grok-4" it is dropped. That label holds the footer's own separator, so summary_pieces later
// splits it into two pieces.
TEST(RunFooter, ModelLabel) {
  EXPECT_EQ(run_model_label(std::string("Copilot auto"), std::string("gpt-5")), "Copilot auto -> gpt-5");
  EXPECT_EQ(run_model_label(std::string("Copilot auto"), std::nullopt), "Copilot auto");
  EXPECT_EQ(run_model_label(std::string("Grok · grok-4"), std::string("x")), "Grok · grok-4");
  EXPECT_EQ(run_model_label(std::nullopt, std::string("x")), "model x");
  EXPECT_EQ(run_model_label(std::nullopt, std::nullopt), "model unknown");
}

TEST(RunFooter, FooterParts) {
  // Usage, cost and tool count are not set yet, and their parts are left out of the line instead
  // of showing as zero.
  RunFooter f;
  f.stop_reason = "not-signed-in";
  f.duration_ms = 2500;
  f.time = "9:05 PM";
  f.model_label = "model unknown";
  EXPECT_EQ(run_footer_text(f), "sign-in needed · 2.5s · 9:05 PM · model unknown");
  // The "in" figure adds cache reads to the prompt, 1000 + 200 = 1.2k, while the total remains
  // 1500, shown as 1.5k. Counts below a thousand, such as 500, are printed in full.
  agent::TokenUsage u;
  u.prompt_tokens = 1000;
  u.completion_tokens = 500;
  u.total_tokens = 1500;
  u.cache_read_tokens = 200;
  u.reasoning_tokens = 100;
  f.stop_reason = "EndTurn";
  f.usage = u;
  f.cost_usd = 0.004;
  f.tool_count = 3;
  EXPECT_EQ(run_footer_text(f),
            "completed · 2.5s · 9:05 PM · model unknown · 1.5k tok · in 1.2k / out 500 · 200 cached · 100 thinking · "
            "~$0.0040 · 3 tools");
  // Only the missing leading zero of the hour is checked, in keeping with "9:05 PM" above; the
  // clock value itself is not compared.
  const std::string at_nine = footer_clock_time(0);
  EXPECT_FALSE(at_nine.starts_with('0')) << at_nine;
}

TEST(RunFooter, ToolCountStopsAtTheLatestUserEntryAndApprovalsCount) {
  // The Tool entry ahead of the prompt belongs to an earlier run, so five of the six Tool entries
  // are counted below.
  std::vector<TranscriptEntry> t = {footer_entry(EntryRole::Tool, ""), footer_entry(EntryRole::User, "go")};
  auto tool = [](std::string name, std::string result) {
    TranscriptEntry e = footer_entry(EntryRole::Tool, "");
    e.tool = sessions::TranscriptTool{};
    e.tool->name = std::move(name);
    e.tool->result = std::move(result);
    return e;
  };
  t.push_back(tool("Bash", "ok"));
  t.push_back(tool("Edit", " [rejected] by the operator"));
  t.push_back(tool("Write", "[denied]"));
  t.push_back(tool("Read", "text"));
  t.push_back(tool("Bash", "[blocked]"));
  // Rejected, denied and blocked calls still count as tools. The tally takes one of each from the
  // mark at the start of the result, and the blank before "[rejected]" does not hide it.
  EXPECT_EQ(run_tool_count(t), 5u);
  EXPECT_EQ(approval_tally(t), (agent::ApprovalTally{1, 1, 1}));
}

TEST(RunFooter, ReviewFindings) {
  // The second element has an unlisted-looking severity and no line number; it is dropped alone,
  // and the valid first one survives with its title trimmed from " t " to "t".
  const std::string two =
      "Done.\n```review-findings\n[{\"file\":\"a.cpp\",\"severity\":\"high\",\"title\":\" t \",\"detail\":\"d\","
      "\"line\":12},{\"file\":\"b.cpp\",\"severity\":\"critical\",\"title\":\"t\",\"detail\":\"d\"}]\n```\n";
  // A Tool entry after the assistant's text does not hide the findings, since the search goes back
  // to the latest assistant entry.
  auto found = read_review_findings({footer_entry(EntryRole::Assistant, two), footer_entry(EntryRole::Tool, "")});
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0], (ReviewFinding{"a.cpp", "high", "t", "d", 12}));
  // Only the last assistant entry is read; a single object or no fence changes nothing.
  EXPECT_FALSE(read_review_findings({footer_entry(EntryRole::Assistant, two), footer_entry(EntryRole::Assistant, "no block")}));
  EXPECT_FALSE(read_review_findings(
      {footer_entry(EntryRole::Assistant, "```review-findings\n{\"file\":\"a\",\"severity\":\"low\"}\n```")}));
  // An opening fence that is never closed yields nothing, even though the array inside it is
  // complete.
  EXPECT_FALSE(read_review_findings({footer_entry(EntryRole::Assistant, "```review-findings\n[]")}));
  // A closed block with an empty array gives a present but empty list, which a caller can tell
  // apart from nullopt. CRLF line ends are accepted.
  auto empty = read_review_findings({footer_entry(EntryRole::Assistant, "```review-findings\r\n[]\r\n```")});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(RunFooter, NoticeText) {
  // The colon before the command becomes " $ ", and the instruction from the em dash onward is cut
  // away.
  EXPECT_EQ(normalize_notice_text("[background job 7 finished, exit 0, after 12s]: make test \u2014 collect its output "
                                  "with BashOutput"),
            "[background job 7 finished, exit 0, after 12s] $ make test");
  // Once a text holds job notices, just those lines are kept: "intro" and "more" vanish, "+3"
  // loses its plus sign, and a line already in the "$" form keeps it.
  EXPECT_EQ(normalize_notice_text("intro\n[background job +3 finished, exit 1, after 2.5s] $ ls\nmore\n"
                                  "[background job 4 finished, exit 0, after 1s]: pwd"),
            "[background job 3 finished, exit 1, after 2.5s] $ ls\n[background job 4 finished, exit 0, after 1s] $ pwd");
  // Text without a job notice is trimmed and loses its "collect" tail, but is otherwise kept.
  EXPECT_EQ(normalize_notice_text("  Compacted the context \u2014 collect later  "), "Compacted the context");
  EXPECT_EQ(normalize_notice_text(" plain "), "plain");
}

TEST(RunFooter, SignInFailureClass) {
  struct Case {
    std::string message;
    ProviderKind family;
    std::optional<ProviderKind> expected;
  };
  // For Copilot and Codex a bare 401 or 403 is not enough; the message must also point to the
  // provider, as "GitHub" or "ChatGPT" does here. The word "oauth" beside a 500 does not make a
  // sign-in failure.
  const std::vector<Case> cases = {
      {"HTTP 401 Unauthorized", ProviderKind::Copilot, std::nullopt},
      {"HTTP 401 Unauthorized from GitHub", ProviderKind::Copilot, ProviderKind::Copilot},
      {"copilot: not authenticated", ProviderKind::Copilot, ProviderKind::Copilot},
      {"http 403: the ChatGPT session expired", ProviderKind::Codex, ProviderKind::Codex},
      {"http 403", ProviderKind::Codex, std::nullopt},
      {"Unauthenticated: token could not be validated", ProviderKind::Grok, ProviderKind::Grok},
      {"HTTP 500 oauth", ProviderKind::Grok, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_sign_in_failure(c.message, c.family), c.expected) << c.message;
}

// Takes the same stop reasons as run_status_word but has its own wording, so a change to one set
// of words does not carry over to the other.
TEST(RunFooter, CrossProjectWord) {
  EXPECT_EQ(cross_project_end_word("idle"), "finished");
  EXPECT_EQ(cross_project_end_word("cancelled"), "was cancelled");
  EXPECT_EQ(cross_project_end_word("length"), "stopped before completion (length)");
}

}  // namespace
}  // namespace vessarin::chat_text
