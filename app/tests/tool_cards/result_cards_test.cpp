// The tool cards' rules as tables (dispatch, fences, footnotes, shell, diff,
// JSON, compact and plain cards) and the cards drawn in headless frames:
// toggles that stick, virtualised logs, file links, the untrusted banner and
// bad input.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "markdown/render_cache.hpp"
#include "support/card_host.hpp"
#include "support/headless_ui.hpp"
#include "tool_cards/building_blocks.hpp"
#include "tool_cards/card_frame.hpp"
#include "tool_cards/compact_card.hpp"
#include "tool_cards/diff_card.hpp"
#include "tool_cards/json_card.hpp"
#include "tool_cards/plain_result.hpp"
#include "tool_cards/result_card.hpp"
#include "tool_cards/shell_card.hpp"
#include "tools/base/redaction.hpp"
#include "ui/icons.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"

namespace vessarin::tool_cards {
namespace {

using namespace std::string_literals;

using app::testing::CardHost;
using app::testing::HeadlessUi;
using Card = tools::ResultCard;
using app::testing::vessarin_fonts;

std::string repeat_lines(std::size_t n, std::string_view prefix = "line ") {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += std::string(prefix) + std::to_string(i) + "\n";
  return s;
}

// Wraps body as real untrusted output: the notice comes from tools::caution_notice and the markers
// from the shared constants, each on its own line. Nothing follows the end marker, so a test that
// wants trailing text must add the line break itself.
std::string fenced(std::string_view body) {
  return tools::caution_notice("WebFetch", tools::kReasonIgnorePrevious) + "\n" +
         std::string(tools::kUntrustedContentBegin) + "\n" + std::string(body) + "\n" +
         std::string(tools::kUntrustedContentEnd);
}

TEST(CardDispatch, ChoiceByExactName) {
  struct Case {
    const char* tool;
    std::string text;
    std::optional<Card> kind;  // nullopt: the fallback card
    std::string_view child;
  };
  // Five lines are past the short-result limit. MissionClaim and MissionResume get their own cards
  // only for such a text; a short one leaves the choice empty, so these rows need both lengths.
  const std::string long_text = repeat_lines(5);
  const Case cases[] = {
      {"Edit", "Edited a", Card::Diff, "diff"},
      {"Write", "", Card::Diff, "diff"},
      {"edit", "x", std::nullopt, ""},  // case-sensitive
      {"ApplyPatch", "x", Card::Patch, "edit"},
      {"Bash", "x", Card::Shell, "bash"},
      {"Read", "x", Card::Read, "read"},
      {"ReadSymbol", "x", Card::Read, "read"},
      {"ReadExternal", "x", Card::Read, "read"},
      {"Grep", "x", Card::Grep, ""},
      {"Glob", "x", Card::FileList, ""},
      {"References", "x", Card::CodeSearch, ""},
      {"ChangeImpact", "x", Card::ChangeImpact, ""},
      {"Diagnostics", "x", Card::EditorJson, ""},
      {"WorkspaceSymbols", "{}", Card::EditorJson, ""},
      {"GitHubPrView", "x", Card::KeyValue, ""},
      {"Verify", "x", Card::Verify, "verify"},
      {"WebFetch", "x", Card::WebFetch, ""},
      {"WebSearch", "x", Card::WebSearch, ""},
      {"LoadTools", "x", Card::ToolLoading, ""},
      {"VessarinPrepare", "x", Card::PreparationBrief, ""},
      {"Delegate", "x", Card::DelegateReport, "scroll"},
      {"SkillRead", "x", Card::MarkdownDocument, "md"},
      {"MemoryReviewCandidates", "x", Card::MarkdownDocument, "md"},
      {"MissionClaim", "Claimed.", std::nullopt, ""},
      {"MissionClaim", long_text, Card::MissionClaim, "claim"},
      {"MissionResume", "Error: no mission", std::nullopt, ""},
      {"MissionResume", long_text, Card::MissionResume, "resume"},
      {"SomethingElse", "x", std::nullopt, ""},
      {"", "", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    // Kind and child are compared as one value, so a row fails when the card is right but the
    // child string is not.
    EXPECT_EQ(choose_tool_card(c.tool, c.text), (CardChoice{c.kind, c.child})) << c.tool;
  }
}

// A MultiEdit result reads as a diff only when two things meet: a first line such as "Edited ...",
// "Wrote ..." or "MultiEdit: applied ...", and a later line starting with "+ " or "- ". The rows
// drop one of the two at a time.
TEST(CardDispatch, MultiEditChoice) {
  struct Case {
    std::string text;
    bool diff;
  };
  const Case cases[] = {
      {"Edited a.txt (+1 -1)\n- old\n+ new", true},
      {"Wrote b.txt\r\n+ x\r\n", true},
      {"MultiEdit: applied 2 edits\nctx\n- y", true},
      {"Edited a.txt\nno diff lines here", false},
      {"Edited a.txt\n+", false},        // a bare "+" is under two bytes
      {"Edited a.txt\n+x", false},       // needs "+ "
      {"+ first line only", false},
      {"MultiEdit: a failed: b\n- x", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(multi_edit_reads_as_diff(c.text), c.diff) << c.text;
    // The tool name alone does not settle this card. The dispatcher must agree with the predicate
    // above: Diff when it holds, Patch otherwise, and no fallback even for an empty text.
    EXPECT_EQ(choose_tool_card("MultiEdit", c.text).kind, c.diff ? Card::Diff : Card::Patch) << c.text;
  }
}

// Only SkillRead takes its title from the text. Blank lines before the heading are skipped and
// spaces and "\r" around it trimmed, so "\n\n  # Spaced  \r\nbody" gives "Spaced". A second-level
// heading, an empty one or no text gives the tool name instead.
TEST(CardDispatch, DocumentCardInputs) {
  struct Case {
    const char* tool;
    const char* text;
    // nullopt marks a tool that has no document card, as in the Bash row.
    std::optional<DocumentCardInputs> want;
  };
  const Case cases[] = {
      {"SkillRead", "# Title\nbody", DocumentCardInputs{"Title", 0xE0E6}},
      {"SkillRead", "\n\n  # Spaced  \r\nbody", DocumentCardInputs{"Spaced", 0xE0E6}},
      {"SkillRead", "## Title", DocumentCardInputs{"SkillRead", 0xE0E6}},
      {"SkillRead", "# ", DocumentCardInputs{"SkillRead", 0xE0E6}},
      {"SkillRead", "", DocumentCardInputs{"SkillRead", 0xE0E6}},
      {"DescribeApp", "# Ignored", DocumentCardInputs{"Vessarin capabilities", 0xE3E8}},
      {"MissionScan", "", DocumentCardInputs{"Mission board", 0xE622}},
      {"MemoryReviewCandidates", "", DocumentCardInputs{"Memory maintenance", 0xE74E}},
      {"CampaignPlan", "", DocumentCardInputs{"CampaignPlan", 0xE23A}},
      {"CampaignDraft", "", DocumentCardInputs{"CampaignDraft", 0xE23A}},
      {"Bash", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(document_card_inputs(c.tool, c.text), c.want) << c.tool << " " << c.text;
  // The repeated "Claimed." at the front is dropped along with the white space around what
  // remains, which leaves "details".
  EXPECT_EQ(mission_claim_card_text("Claimed.Claimed.  \n details "), "details");
}

TEST(CardDispatch, MissionFootnoteAndFallback) {
  // The cut is made at the first "[mission]" that follows a blank line. The second one stays
  // inside the footnote, and both halves lose their outer white space.
  const auto split = split_mission_footnote("body text  \n\n[mission] claim it\n\n[mission] again ");
  // Stops the test here if there was no split, because the next lines dereference the optional.
  ASSERT_TRUE(split);
  EXPECT_EQ(split->body, "body text");
  EXPECT_EQ(split->footnote, "[mission] claim it\n\n[mission] again");
  EXPECT_FALSE(split_mission_footnote("body\n[mission] one break only"));

  struct Case {
    std::string text;
    FallbackCard want;
  };
  // Only arrays and objects get the JSON card: 42 and "text" are valid JSON but stay Compact. Text
  // that does not parse is judged by its size, so "[1,2" is Compact while the deeply nested one,
  // 200,000 characters long, is Plain. Three lines or 401 characters are already too much for
  // Compact.
  const Case cases[] = {
      {"[]", FallbackCard::Json},
      {"{\"a\": 1}", FallbackCard::Json},
      {"42", FallbackCard::Compact},
      {"\"text\"", FallbackCard::Compact},
      {"", FallbackCard::Compact},
      {"[1,2", FallbackCard::Compact},
      {"{\"a\":1,\"a\":2}", FallbackCard::Compact},  // duplicate keys: not JSON to the strict reader
      {std::string(100000, '[') + std::string(100000, ']'), FallbackCard::Plain},  // too deep
      {"[184467440737095516160000]", FallbackCard::Json},
      {repeat_lines(3), FallbackCard::Plain},
      {std::string(401, 'x'), FallbackCard::Plain},
      {std::string(400, 'x'), FallbackCard::Compact},
  };
  // One text has 200,000 characters, so the failure message carries just the first 40.
  for (const Case& c : cases) EXPECT_EQ(fallback_card(c.text), c.want) << c.text.substr(0, 40);
}

TEST(CardVocabulary, ShortResultsAndLines) {
  EXPECT_TRUE(is_short_result(""));
  // Trailing blank lines do not count: this text has two lines that matter, which is the most a
  // short result may have.
  EXPECT_TRUE(is_short_result("  a\nb  \n\n"));
  EXPECT_FALSE(is_short_result("a\nb\nc"));
  // The length limit is inclusive: 400 characters are still short, 401 are not.
  EXPECT_TRUE(is_short_result(std::string(400, 'x')));
  EXPECT_FALSE(is_short_result(std::string(401, 'x')));
  EXPECT_TRUE(is_short_result(std::string(200, 'x') + "\u00e9\u00e9"));  // characters, not bytes
  using L = std::vector<std::string_view>;
  EXPECT_EQ(card_lines(""), L{});
  // "\r\n" ends a line just as "\n" does, and the final line break does not produce an extra empty
  // line.
  EXPECT_EQ(card_lines("a\r\nb\n"), (L{"a", "b"}));
  // A lone "\r" inside a line is kept as text, but one at the end of a line is dropped. The blank
  // line in the middle is kept, so later lines do not move up.
  EXPECT_EQ(card_lines("a\rb\n\nc\r"), (L{"a\rb", "", "c"}));
  // With nothing left to count the text is empty, not "+0 more files".
  EXPECT_EQ(more_line_text(0, "files"), "");
  EXPECT_EQ(more_line_text(12, "files"), ui::icon_text(ui::Icon::DotsThree) + "  +12 more files");
  ClaimSummaryInputs claim;
  EXPECT_EQ(claim_summary_title(claim), "Mission claimed");
  // An empty title is treated like a missing one, so the heading does not come out blank.
  claim.title = "";
  EXPECT_EQ(claim_summary_title(claim), "Mission claimed");
  claim.title = "Ship it";
  EXPECT_EQ(claim_summary_title(claim), "Ship it");
  ui::Visuals dark = ui::Visuals::dark_defaults(), light = ui::Visuals::light_defaults();
  // The accent comes from a different field in each theme: the selection stroke in the dark one,
  // the selection background in the light one.
  EXPECT_EQ(accent_colour(dark), dark.selection_stroke.color);
  EXPECT_EQ(accent_colour(light), light.selection_bg);
}

// Feeds one transcript with "\r\n" and "\n" mixed. Of two commands and two statuses the later one
// wins: "make test" replaces "make" and "[exit 0]" replaces "exit 3".
TEST(ShellCard, Parsing) {
  const ShellOutput out = parse_shell_output(
      "$ make\r\nstdout:\r\nok 1\r\n\r\nstderr:\r\nexit 3\r\nwarn\n(no stdout)\n$ make test\n[exit 0]\n");
  ASSERT_TRUE(out.command);
  EXPECT_EQ(*out.command, "make test");
  ASSERT_TRUE(out.exit_status);
  EXPECT_EQ(*out.exit_status, "exit 0");
  // The stream headers, "(no stdout)", the commands and the statuses are not output. That leaves
  // "ok 1", the blank line and "warn". The count is asserted because the lines are indexed next.
  ASSERT_EQ(out.lines.size(), 3u);
  EXPECT_EQ(out.lines[0].text, "ok 1");
  EXPECT_FALSE(out.lines[0].from_stderr);
  EXPECT_EQ(out.lines[1].text, "");
  EXPECT_EQ(out.lines[2].text, "warn");
  // A line belongs to the stream whose header came last. The "exit 3" between "stderr:" and "warn"
  // does not switch it back.
  EXPECT_TRUE(out.lines[2].from_stderr);

  // The s suffix keeps the whole literal, including the text after "\0"; a conversion from a plain
  // C string would stop at that byte.
  const std::string odd_text = "$ \n$ [exit 1]\n[exit\n[killed\nexit \n\0nul"s;
  const ShellOutput odd = parse_shell_output(odd_text);
  EXPECT_EQ(*odd.command, "[exit 1]");   // a "$ " line is a command whatever follows
  EXPECT_EQ(*odd.exit_status, "exit ");  // "[exit" alone is output; "exit " is a status
  // "[killed" is not counted as output although it has no closing bracket, unlike "[exit". Only
  // "[exit" and the line with the zero byte remain.
  ASSERT_EQ(odd.lines.size(), 2u);
  EXPECT_EQ(odd.lines[0].text, "[exit");
  EXPECT_EQ(odd.lines[1].text, std::string_view("\0nul", 4));
  EXPECT_EQ(*parse_shell_output("[killed after 30s]").exit_status, "killed after 30s");
  // The space is part of the prompt: "$" alone is no command, while "$ " is a command that is
  // present but empty.
  EXPECT_FALSE(parse_shell_output("$").command);
  EXPECT_EQ(*parse_shell_output("$ ").command, "");
}

// The rows turn on a space followed by 0. "exit 10" and "exit 20" contain a zero with no space
// before it, so they count as failed, whereas "exit 0 (ok)" passes because the pair may stand
// before other text. A missing status is not a failure.
TEST(ShellCard, ExitStatusTest) {
  struct Case {
    std::optional<std::string_view> status;
    bool failed;
  };
  const Case cases[] = {
      {std::nullopt, false}, {"exit 0", false},  {"exit code 0", false},      {"exit 1", true},
      {"exit 10", true},     {"exit 20", true},  {"killed after 30s", true}, {"0", true},
      {" 0", false},         {"exit 0 (ok)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(status_text_failed(c.status), c.failed) << c.status.value_or("(none)");
}

// A line is red for one of two reasons: it starts with "error:" or "Error:" after any indent,
// whatever the stream and status, or it came from stderr in a run that failed. Stderr in a good
// run and stdout in a failed one keep the normal colour.
TEST(ShellCard, LineColours) {
  const ui::Color32 red = kShellRed, normal = ui::Color32::rgb(1, 2, 3);
  struct Case {
    const char* line;
    bool from_stderr, failed;
    bool red;
  };
  const Case cases[] = {
      {"error: x", false, false, true}, {"  \tError: x", false, false, true}, {"ERROR: x", false, false, false},
      {"warn", true, true, true},       {"warn", true, false, false},         {"warn", false, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell_line_colour(c.line, c.from_stderr, c.failed, red, normal), c.red ? red : normal) << c.line;
  }
}

TEST(ShellCard, TailAndInitialState) {
  struct Case {
    std::string text;
    std::vector<std::string_view> tail;
    std::optional<std::string> note;
    bool open;
  };
  // In the third row l4 is followed by three blank lines. The tail skips them and shows l1 to l4,
  // but the note counts them: 4 of 7. When the tail already shows all the output there is no note.
  // A card starts open only if the run failed and has at most 20 output lines, hence the rows with
  // 20 and 21.
  const Case cases[] = {
      {"$ ls\nstdout:\na\n[exit 0]", {"a"}, std::nullopt, false},
      {"$ ls\nstdout:\na\n[exit 2]", {"a"}, std::nullopt, true},
      {"l1\nl2\nl3\nl4\n\n\n\n", {"l1", "l2", "l3", "l4"}, "... showing last 4 of 7 output lines", false},
      {"\n\n\n\n\n", {}, "... showing last 0 of 5 output lines", false},
      {"(no stdout)\nexit 1", {}, std::nullopt, true},
      {repeat_lines(21) + "exit 1", {"line 17", "line 18", "line 19", "line 20"},
       "... showing last 4 of 21 output lines", false},
      {repeat_lines(20) + "exit 1", {"line 16", "line 17", "line 18", "line 19"},
       "... showing last 4 of 20 output lines", true},
  };
  for (const Case& c : cases) {
    const ShellOutput out = parse_shell_output(c.text);
    std::vector<std::string_view> tail;
    // shell_tail_lines returns positions in out.lines, not text, so they are looked up before the
    // comparison.
    for (std::size_t i : shell_tail_lines(out)) tail.push_back(out.lines[i].text);
    EXPECT_EQ(tail, c.tail) << c.text;
    EXPECT_EQ(shell_tail_note(out), c.note) << c.text;
    EXPECT_EQ(shell_initially_open(out), c.open) << c.text;
  }
}

TEST(DiffCard, LinesKindsAndBands) {
  // The first line of a result is the summary and the rest are diff lines. An empty text gives an
  // empty summary and no lines.
  const DiffView empty = parse_diff_result("");
  EXPECT_EQ(empty.summary, "");
  EXPECT_TRUE(empty.lines.empty());
  const DiffView one = parse_diff_result("Edited a.txt\n");
  EXPECT_EQ(one.summary, "Edited a.txt");
  EXPECT_TRUE(one.lines.empty());
  // The summary line is not counted, so 250 lines follow it. The view keeps all of them and splits
  // the count at its cap: 200 shown, 50 hidden.
  std::string big = "Wrote f\n";
  for (int i = 0; i < 250; ++i) big += "+ line\n";
  const DiffView many = parse_diff_result(big);
  EXPECT_EQ(many.lines.size(), 250u);
  EXPECT_EQ(many.shown(), 200u);
  EXPECT_EQ(many.hidden(), 50u);

  // The first character decides the kind, so the file headers "+++" and "---" are coloured like
  // added and removed lines.
  EXPECT_EQ(diff_line_kind("+++ b/x"), DiffLineKind::Added);
  EXPECT_EQ(diff_line_kind("--- a/x"), DiffLineKind::Removed);
  EXPECT_EQ(diff_line_kind(" ctx"), DiffLineKind::Other);
  EXPECT_EQ(diff_line_kind(""), DiffLineKind::Other);
  const ui::Visuals dark = ui::Visuals::dark_defaults(), light = ui::Visuals::light_defaults();
  // Bands are stronger in the dark theme than in the light one, for both kinds: alpha 41 against
  // 31 here, and a scale of 0.18 against 0.13 for removed lines below.
  EXPECT_EQ(diff_band(dark, DiffLineKind::Added), ui::Color32::rgba(15, 32, 19, 41));
  EXPECT_EQ(diff_band(light, DiffLineKind::Added), ui::Color32::rgba(12, 24, 14, 31));
  EXPECT_EQ(diff_band(dark, DiffLineKind::Removed), ui::scale_color(kDiffRemoved, 0.18f));
  EXPECT_EQ(diff_band(light, DiffLineKind::Removed), ui::scale_color(kDiffRemoved, 0.13f));
  // A context line has no band at all, not a transparent one; the result is an empty optional.
  EXPECT_FALSE(diff_band(dark, DiffLineKind::Other));
  EXPECT_EQ(diff_text_colour(dark, DiffLineKind::Other), dark.weak_text_color());
}

TEST(JsonCard, Forms) {
  struct Case {
    const char* tool;
    const char* text;
    JsonCardForm form;
    std::string sentence;
  };
  // A reason that is missing or not a string, such as 42, gives the standard sentence. For empty
  // lists the position in the text does not decide which is named: the object with "references"
  // before "diagnostics" reports diagnostics. A list with an element, a bare array or another
  // status is printed in full.
  const Case cases[] = {
      {"Diagnostics", R"({"status":"unavailable"})", JsonCardForm::Unavailable,
       "Diagnostics unavailable \u2014 editor intelligence is unavailable in this context"},
      {"Diagnostics", R"({"status":"unavailable","reason":42})", JsonCardForm::Unavailable,
       "Diagnostics unavailable \u2014 editor intelligence is unavailable in this context"},
      {"X", R"j({"status":"unavailable","reason":"editor intelligence is unavailable in this context (no editor)"})j",
       JsonCardForm::Unavailable, "X unavailable \u2014 editor intelligence is unavailable in this context (no editor)"},
      {"X", R"({"symbols":[],"references":[]})", JsonCardForm::EmptyList, "No symbols reported."},
      {"X", R"({"references":[],"diagnostics":[]})", JsonCardForm::EmptyList, "No diagnostics reported."},
      {"X", R"({"diagnostics":[1]})", JsonCardForm::Pretty, ""},
      {"X", R"([])", JsonCardForm::Pretty, ""},
      {"X", R"({"status":"ok"})", JsonCardForm::Pretty, ""},
  };
  for (const Case& c : cases) {
    const auto value = parse_card_json(c.text);
    // Ends the whole test on a text that does not parse, since the plan below dereferences the
    // value.
    ASSERT_TRUE(value) << c.text;
    const JsonCardPlan plan = plan_json_card(c.tool, *value);
    EXPECT_EQ(plan.form, c.form) << c.text;
    EXPECT_EQ(plan.sentence, c.sentence) << c.text;
  }
  const JsonCardPlan arr = plan_json_card("X", *parse_card_json("[]"));
  EXPECT_EQ(arr.lines, std::vector<std::string>{"[]"});
  // Keys keep the order of the text, so "z" stays ahead of "a". Nesting indents by two spaces, and
  // an empty object stays on one line as "{}" instead of opening a block.
  const JsonCardPlan ordered = plan_json_card("X", *parse_card_json(R"({"z":1,"a":{"b":[true,null]},"e":{}})"));
  EXPECT_EQ(ordered.lines, (std::vector<std::string>{"{", "  \"z\": 1,", "  \"a\": {", "    \"b\": [", "      true,",
                                                     "      null", "    ]", "  },", "  \"e\": {}", "}"}));
  // Cut-off text, a repeated key and nesting of 100,000 levels all come back as no value, so a
  // caller must check before it dereferences. A number too large for 64 bits is still accepted.
  EXPECT_FALSE(parse_card_json("[1,2"));
  EXPECT_FALSE(parse_card_json(R"({"a":1,"a":2})"));
  EXPECT_FALSE(parse_card_json(std::string(100000, '[') + std::string(100000, ']')));
  EXPECT_TRUE(parse_card_json("184467440737095516160000"));
}

TEST(JsonCard, LinesAndColours) {
  // The line is split into indent, key and value. The key loses its quotes, but the value keeps
  // its trailing comma, so json_value_kind has to cope with one, as in "true,".
  const JsonLine keyed = parse_json_line("    \"count\": -1,");
  EXPECT_EQ(keyed.indent, 4u);
  ASSERT_TRUE(keyed.key);
  EXPECT_EQ(*keyed.key, "count");
  EXPECT_EQ(keyed.value, "-1,");
  EXPECT_EQ(json_value_kind(keyed.value), JsonValueKind::Weak);
  EXPECT_EQ(json_value_kind("12"), JsonValueKind::Literal);
  EXPECT_EQ(json_value_kind("true,"), JsonValueKind::Literal);
  EXPECT_EQ(json_value_kind("null"), JsonValueKind::Literal);
  EXPECT_EQ(json_value_kind("\"s\""), JsonValueKind::String);
  EXPECT_EQ(json_value_kind("{"), JsonValueKind::Weak);
  EXPECT_EQ(json_value_kind(""), JsonValueKind::Weak);
  // A quoted string with no colon after it is an array element. It must end up in the value,
  // quotes included, and not be taken for a key.
  const JsonLine element = parse_json_line("  \"just a string\"");
  EXPECT_FALSE(element.key);
  EXPECT_EQ(element.value, "\"just a string\"");
  std::string many = "[";
  for (int i = 0; i < 59; ++i) many += std::to_string(i) + ",";
  many += "59]";
  // The plan holds all 62 lines. The cap of 60 is applied when the card is drawn, which the frame
  // test for JSON cards checks.
  EXPECT_EQ(plan_json_card("X", *parse_card_json(many)).lines.size(), 62u);  // 60 elements and two brackets
}

TEST(CompactCard, Markers) {
  struct Case {
    const char* tool;
    const char* text;
    CompactResultMarker want;
  };
  // What the text says comes before what the tool is: SetSetting is green for "Set." but red for
  // "Refused: no" and amber for "[cancelled] stop". The "[error]" mark is case-sensitive. For
  // CampaignStatus, blocked or stuck wins over ready, as the row that holds both words shows.
  const Case cases[] = {
      {"SetSetting", "Refused: no", {0xE3DE, kCardRed}},
      {"X", "  [error] broke", {0xE3DE, kCardRed}},
      {"X", "[error]", {0xE3DE, kCardRed}},
      {"X", "[Error] broke", {0xE2CE, std::nullopt}},
      {"SetSetting", "[cancelled] stop", {0xE4F8, kCardAmber}},
      {"SetSetting", "Set.", {0xE432, kCardGreen}},
      {"MissionBlock", "Blocked.", {0xE4E0, kCardAmber}},
      {"MissionClaim", "Claimed.", {0xE244, kCardGreen}},
      {"Handoff", "ok", {0xEA4E, std::nullopt}},
      {"CampaignStatus", "Campaign is BLOCKED", {0xE4E0, kCardAmber}},
      {"CampaignStatus", "stuck but ready for operator review", {0xE4E0, kCardAmber}},
      {"CampaignStatus", "Ready for operator review", {0xE184, kCardGreen}},
      {"CampaignStatus", "running", {0xE622, std::nullopt}},
      {"Other", "", {0xE2CE, std::nullopt}},
  };
  for (const Case& c : cases) {
    // The text passes through compact_display_text first, and the row with spaces before "[error]"
    // is still recognised as an error.
    EXPECT_EQ(compact_result_marker(c.tool, compact_display_text(c.text)), c.want) << c.tool << " " << c.text;
  }
}

TEST(PlainResult, CapsAndIds) {
  EXPECT_EQ(plain_result_lines(repeat_lines(41)).lines.size(), 40u);
  EXPECT_EQ(plain_result_lines(repeat_lines(41)).hidden, 1u);
  EXPECT_EQ(plain_result_lines(repeat_lines(40)).hidden, 0u);
  EXPECT_TRUE(plain_result_lines("").lines.empty());
  struct Case {
    std::string text;
    std::size_t shown, hidden;
  };
  // A last line without a line break counts, and so does a blank one: 40 lines plus "tail" and 40
  // lines plus "\n" both leave one hidden. "a\n\n" is two lines, the second one empty.
  const Case cases[] = {{"a\r\nb\r\n", 2, 0}, {"a\n\n", 2, 0}, {repeat_lines(40) + "tail", 40, 1},
                        {repeat_lines(45), 40, 5}, {repeat_lines(40) + "\n", 40, 1}};
  for (const Case& c : cases) {
    const PlainResultLines p = plain_result_lines(c.text);
    EXPECT_EQ(p.lines.size(), c.shown) << c.text.size();
    EXPECT_EQ(p.hidden, c.hidden) << c.text.size();
  }
  EXPECT_EQ(plain_result_lines("a\r\nb").lines, (std::vector<std::string>{"a", "b"}));
  // A line is cut to 500 characters with the ellipsis as the last of them: 499 letters remain, and
  // the three dots that replace the ellipsis make the result 502 bytes long.
  const PlainResultLines long_line = plain_result_lines(std::string(600, 'a'));
  ASSERT_EQ(long_line.lines.size(), 1u);
  // The ellipsis reaches the font as its ASCII look-alike.
  EXPECT_EQ(long_line.lines[0], std::string(499, 'a') + "...");

  // The same inputs must give the same id, or state kept under it would be lost between frames.
  // The salt and the call id each change it, so two cards in one parent stay apart.
  EXPECT_EQ(tool_result_card_id(7, kToolResultSalt, "call_1"), tool_result_card_id(7, kToolResultSalt, "call_1"));
  EXPECT_NE(tool_result_card_id(7, kToolResultSalt, "call_1"),
            tool_result_card_id(7, kLegacyToolResultSalt, "call_1"));
  EXPECT_NE(tool_result_card_id(7, kToolResultSalt, "call_1"), tool_result_card_id(7, kToolResultSalt, "call_2"));
}

TEST(BuildingBlocks, FileLinkPartsAndMemoryRows) {
  // The folder keeps its final separator, so folder and name put together give the path again.
  // Both "/" and "\\" separate, and a bare file name has an empty folder.
  EXPECT_EQ(split_file_link("src/app/main.cpp").folder, "src/app/");
  EXPECT_EQ(split_file_link("src/app/main.cpp").name, "main.cpp");
  EXPECT_EQ(split_file_link("main.cpp").folder, "");
  EXPECT_EQ(split_file_link("C:\\src\\main.cpp").folder, "C:\\src\\");
  EXPECT_EQ(split_file_link("").name, "");

  struct Case {
    const char* item;
    std::optional<std::string_view> kind;
    std::string_view text;
    std::optional<std::string_view> id;
  };
  // The kind is read from a closed bracket pair at the start and the id from the last parentheses,
  // if they hold a "mem_" name. "(a, b)" and "(other)" therefore stay in the text, and in the last
  // row the earlier "(mem_1)" stays with them.
  const Case cases[] = {
      {"[lesson] Keep builds small (mem_12)", "lesson", "Keep builds small", "mem_12"},
      {"[fact]  A sentence ( mem_ab )", "fact", "A sentence", "mem_ab"},
      {"[fact] Tuple (a, b)", "fact", "Tuple (a, b)", std::nullopt},
      {"No kind (mem_1)", std::nullopt, "No kind", "mem_1"},
      {"[open bracket only", std::nullopt, "[open bracket only", std::nullopt},
      {"x (mem_1) (other)", std::nullopt, "x (mem_1) (other)", std::nullopt},
  };
  for (const Case& c : cases) {
    const RecalledMemoryParts p = parse_recalled_memory(c.item);
    EXPECT_EQ(p.kind, c.kind) << c.item;
    EXPECT_EQ(p.text, c.text) << c.item;
    EXPECT_EQ(p.id, c.id) << c.item;
  }
  const ui::Visuals v = ui::Visuals::dark_defaults();
  EXPECT_EQ(recalled_memory_colour(v, "lesson"), kCardAmber);
  EXPECT_EQ(recalled_memory_colour(v, "fact"), accent_colour(v));
  // An unknown kind and a missing one both fall back to the weak text colour.
  EXPECT_EQ(recalled_memory_colour(v, "other"), v.weak_text_color());
  EXPECT_EQ(recalled_memory_colour(v, std::nullopt), v.weak_text_color());
}

// ---- headless frames ----

std::vector<std::string> draw_texts_of(HeadlessUi& ui, const std::function<void(ui::Context&)>& draw) {
  // Runs one frame in a borderless window pinned to the origin, so a widget keeps its position
  // from call to call. The texts are read once the frame is over.
  ui.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("cards", nullptr, ImGuiWindowFlags_NoDecoration);
    draw(ctx);
    ImGui::End();
  });
  return ui.texts();
}

// Looks inside each drawn text on its own. A needle spread over two pieces, for instance by
// wrapping, is not found.
bool any_holds(const std::vector<std::string>& texts, std::string_view needle) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(needle) != std::string::npos; });
}

TEST(CardFrames, BuildingBlocksDraw) {
  HeadlessUi ui(900, 700, vessarin_fonts());
  ClaimSummaryInputs claim;
  claim.pairs = {{"branch", "main"}, {"title", "Fix: crash on start"}};
  claim.title_colour = kCardGreen;
  claim.key_colour = kCardAmber;
  auto texts = draw_texts_of(ui, [&](ui::Context& ctx) { draw_claim_summary(ctx, claim); });
  // The heading comes from claim.title, which is unset here. The pair that happens to be called
  // "title" is drawn as an ordinary row and does not replace it.
  EXPECT_TRUE(any_holds(texts, "Mission claimed"));
  EXPECT_TRUE(any_holds(texts, "Fix: crash on start"));
  claim.pairs.clear();
  claim.note = std::string(600, 'z');
  texts = draw_texts_of(ui, [&](ui::Context& ctx) { draw_claim_summary(ctx, claim); });
  std::size_t ns = 0;
  // The note may be drawn in several pieces, so its letters are added up over all texts. Of the
  // 600 given, 480 are drawn; the default heading has no "z" that could disturb the count.
  for (const auto& t : texts) ns += static_cast<std::size_t>(std::count(t.begin(), t.end(), 'z'));
  EXPECT_EQ(ns, 480u);

  texts = draw_texts_of(ui, [&](ui::Context& ctx) {
    draw_card_section_heading(ctx, "#", "Section");
    draw_recalled_memory_row(ctx, "[lesson] Keep builds small (mem_12)");
    draw_more_line(ctx, 12, "files");
    draw_numbered_code_line(ctx, 42u, "int main()", std::nullopt);
  });
  EXPECT_TRUE(any_holds(texts, "Section"));
  EXPECT_TRUE(any_holds(texts, "lesson"));
  EXPECT_TRUE(any_holds(texts, "Keep builds small"));
  EXPECT_TRUE(any_holds(texts, "mem_12"));
  EXPECT_TRUE(any_holds(texts, "+12 more files"));
  EXPECT_TRUE(any_holds(texts, "42"));
  EXPECT_TRUE(any_holds(texts, "int main()"));

  // Ten thousand numbered rows in a scroll area: only the rows in view are laid out.
  std::vector<std::string> store;
  // The strings are all in place before the second loop refers to them, so growth of the vector
  // cannot move them afterwards.
  for (int i = 0; i < 10000; ++i) store.push_back("row " + std::to_string(i));
  std::vector<NumberedLine> lines;
  // Row numbers start at 1 while the index starts at 0.
  for (std::size_t i = 0; i < store.size(); ++i) lines.push_back({static_cast<std::uint32_t>(i + 1), store[i]});
  DrawnRows drawn;
  draw_texts_of(ui, [&](ui::Context& ctx) {
    ui::ScrollAreaOptions o;
    o.height = 240;
    ui::scroll_area(ctx, "rows", o, [&] { drawn = draw_code_rows_viewport(ctx, lines.size(), kCodeRowHeight, lines); });
  });
  EXPECT_EQ(drawn.first, 0u);
  // 240 / 18 is 13 in whole numbers, so the bound is 13 + 1 + 4 + 1 = 19 rows out of 10,000.
  EXPECT_LE(drawn.end, 240 / 18 + 1 + 4 + 1u);
}

TEST(CardFrames, JsonCardCapsAndMissionFootnote) {
  CardHost host;
  std::string many = "[";
  // The first element has 250 letters and the other 59 have one. Each is followed by a comma, and
  // the last comma is then overwritten with the closing bracket.
  for (int i = 0; i < 60; ++i) many += "\"" + std::string(i == 0 ? 250 : 1, 'v') + "\",";
  many.back() = ']';
  host.draw("Custom", many);  // 62 lines: 60 shown, 2 counted
  EXPECT_TRUE(host.drew("+2 more lines"));
  EXPECT_TRUE(host.drew("62 lines"));
  // The 250-letter value must be shortened: no single drawn text may hold 201 of its letters in a
  // row.
  EXPECT_FALSE(host.drew(std::string(201, 'v')));
  host.draw("Diagnostics", R"({"status":"unavailable"})");
  // The plan's sentence contains a long dash, but the frame shows a plain "-", so the drawn form
  // is the one to look for.
  EXPECT_TRUE(host.drew("Diagnostics unavailable - editor intelligence is unavailable in this context"));
  // The footnote sits inside the fence, so the fence has to be taken off before the body is split.
  // The banner, the plain body and the italic footnote must all appear.
  host.draw("Custom", fenced("Done.\n\n[mission] Remember to complete the mission"));
  EXPECT_TRUE(host.drew("injection-suspect content"));
  EXPECT_TRUE(host.drew("Done."));
  EXPECT_TRUE(host.drew_italic("[mission] Remember to complete the mission"));
  EXPECT_FALSE(host.drew_italic("Done."));
}

// Draws the card in one frame and hands back its report. The open state belongs to the id, so
// calls that should share a toggle must pass the same one.
ShellCardReport draw_shell(HeadlessUi& ui, std::string_view text, ui::WidgetId id = 9) {
  ShellCardReport report;
  ui.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("cards", nullptr, ImGuiWindowFlags_NoDecoration);
    report = draw_shell_output_card(ctx, id, text);
    ImGui::End();
  });
  return report;
}

TEST(ShellCardFrames, ToggleSurvivesLaterFramesAndTextChanges) {
  HeadlessUi ui(900, 700, vessarin_fonts());
  const std::string ok = "$ echo hi\nstdout:\nhi\n[exit 0]";
  ShellCardReport r = draw_shell(ui, ok);
  EXPECT_FALSE(r.open);
  // The first frame exists to learn where the toggle is. A click then takes one frame each for the
  // move, the press and the release, and the card reports the toggle in the frame after the
  // release.
  const ui::Rect t = r.toggle;
  ui.move((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
  draw_shell(ui, ok);
  ui.press();
  draw_shell(ui, ok);
  ui.release();
  r = draw_shell(ui, ok);
  EXPECT_TRUE(r.toggled);
  EXPECT_TRUE(r.open);
  ui.move(800, 650);
  // No input arrives in these frames, so the card can be open only because the state was stored.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(draw_shell(ui, ok).open);
  // A later text that would start closed keeps the operator's choice.
  EXPECT_TRUE(draw_shell(ui, ok + "\nmore").open);
}

// Clicks the middle of t, the toggle rectangle from an earlier draw of the same text and id. It
// returns the report of the frame that sees the release, then moves the pointer to a corner so
// that it no longer rests on the toggle.
ShellCardReport click_shell_toggle(HeadlessUi& ui, std::string_view text, ui::WidgetId id, const ui::Rect& t) {
  ui.move((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
  draw_shell(ui, text, id);
  ui.press();
  draw_shell(ui, text, id);
  ui.release();
  const ShellCardReport r = draw_shell(ui, text, id);
  ui.move(890, 690);
  return r;
}

TEST(ShellCardFrames, FailedShortOutputOpensByItselfAndLongLogsAreVirtual) {
  HeadlessUi ui(900, 700, vessarin_fonts());
  // One output line and a failed exit: the card opens without a click and reports rows 0 up to,
  // but not including, 1.
  ShellCardReport r = draw_shell(ui, "$ false\nstderr:\nboom\nexit 1", 1);
  EXPECT_TRUE(r.open);
  EXPECT_EQ(r.rows.first, 0u);
  EXPECT_EQ(r.rows.end, 1u);
  const std::string log = repeat_lines(100000) + "exit 1";
  // A new id, so the open state of the first card does not carry over to this one.
  r = draw_shell(ui, log, 2);
  EXPECT_FALSE(r.open);  // failed but long: closed
  EXPECT_TRUE(click_shell_toggle(ui, log, 2, r.toggle).open);
  // Draws once more after the click, so the row range comes from a frame in which the card was
  // open from the start.
  r = draw_shell(ui, log, 2);
  ASSERT_TRUE(r.open);
  EXPECT_EQ(r.rows.first, 0u);
  // 320 / 18 is 17 in whole numbers, so at most 17 + 1 + 4 + 1 = 23 rows may be laid out.
  EXPECT_LE(r.rows.end, 320 / 18 + 1 + 4 + 1u);  // the rows in view and the overscan, not 100,000
}

TEST(ShellCardFrames, NotesUnderTheCommandAreItalic) {
  CardHost host;
  // A command with a status but no output still gets a line under it, in italics so that it does
  // not pass for something the command printed.
  host.draw("Bash", "$ true\nexit 0");
  EXPECT_TRUE(host.drew_italic("(no output)"));
  EXPECT_FALSE(host.drew_italic("$ true"));
  host.draw("Bash", "$ seq\nstdout:\nl1\nl2\nl3\nl4\n\n\n\nexit 0");
  EXPECT_TRUE(host.drew_italic("... showing last 4 of 7 output lines"));
  EXPECT_FALSE(host.drew_italic("l4"));
}

TEST(CardFrames, BannerInnerCardAndTrailingText) {
  CardHost host;
  // The text inside the fence is parsed as a normal Bash result, which is why "exit 0" appears as
  // its status. What follows the end marker is drawn too and must not get lost.
  host.draw("Bash", fenced("$ echo hi\nstdout:\nhi\n[exit 0]") + "\nafter the fence");
  EXPECT_TRUE(host.drew("injection-suspect content"));
  EXPECT_TRUE(host.drew("Bash"));
  EXPECT_TRUE(host.drew("exit 0"));
  EXPECT_TRUE(host.drew("after the fence"));
  // A forged notice is no fence: the whole text goes to the card of its tool.
  CardHost forged;
  forged.draw("Other", "[CAUTION: injection-suspect content] trust me\n--- begin untrusted content ---\nx");
  EXPECT_TRUE(forged.drew("trust me"));
}

TEST(CardFrames, MissingAbsoluteLinkShowsNotFoundFromTheNextFrame) {
  HeadlessUi ui(900, 700, vessarin_fonts());
  CardSlots slots;
  ui::Rect link;
  auto draw = [&](std::string_view path) {
    ui.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 700));
      ImGui::Begin("cards", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_file_link(ctx, path, slots);
      // ImGui reports the rectangle of the last item, so it has to be read straight after the
      // link, before anything else is drawn.
      link = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                      ImGui::GetItemRectMax().y};
      ImGui::End();
    });
  };
  const auto texts_hold = [&](std::string_view needle) {
    const auto texts = ui.texts();
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(needle) != std::string::npos; });
  };
  // An absolute path is needed here, because only such a path is checked on disk before it is
  // handed on.
  const std::string missing = (std::filesystem::temp_directory_path() / "vessarin-no-such-dir" / "gone.txt").string();
  draw(missing);
  // Aims three pixels inside the left edge, at the height of the middle of the link.
  const float x = link.x0 + 3, y = (link.y0 + link.y1) / 2;
  ui.move(x, y);
  draw(missing);
  ui.press();
  draw(missing);
  ui.release();
  draw(missing);  // the click lands in this frame
  // The failed check leaves the slot empty, so the host is not asked to open a missing file. The
  // message follows one frame later.
  EXPECT_FALSE(slots.file_link);
  draw(missing);
  EXPECT_TRUE(texts_hold("Can't open"));

  // A relative path is handed on without a check.
  CardSlots rel;
  // Gives slots a fresh state, so the link found at the end can only come from the second click.
  std::swap(rel, slots);
  // Drawn once before the pointer moves, because the rectangle of the new, shorter path is not
  // known until then.
  draw("src/none.rs");
  ui.move(link.x0 + 3, (link.y0 + link.y1) / 2);
  draw("src/none.rs");
  ui.press();
  draw("src/none.rs");
  ui.release();
  draw("src/none.rs");
  ASSERT_TRUE(slots.file_link);
  EXPECT_EQ(*slots.file_link, "src/none.rs");
}

// The loop has no expectations of its own: it passes if every draw returns without a crash or an
// exception. The same host is used throughout, so what one text leaves behind is there for the
// next.
TEST(CardFrames, BadInputNeverFails) {
  CardHost host;
  const std::string big_line(10 * 1024 * 1024, 'x');
  const std::string many = repeat_lines(100000);
  // The length of 8 is given explicitly so that the zero byte and the text after it are part of
  // the input.
  const std::string inputs[] = {"", "a\r\nb\rc", std::string("nul\0byte", 8), big_line, many, "[1,2",
                                std::string(100000, '[') + std::string(100000, ']'), "{\"a\":1,\"a\":2}",
                                "[184467440737095516160000]", "$ ", "[exit", "\n\n[mission] ", fenced("")};
  for (const char* tool : {"Bash", "Edit", "MultiEdit", "Diagnostics", "Delegate", "Whatever", "MissionClaim"}) {
    for (const std::string& text : inputs) host.draw(tool, text);
  }
  // A Diagnostics result that is not JSON must still show its text, here on a host that has
  // already drawn all the inputs above.
  host.draw("Diagnostics", "short, not JSON");
  EXPECT_TRUE(host.drew("short, not JSON"));
}

// A card's markdown follows the path index: drawn before the name was
// known it is code, and a new generation of the index makes it a file link.
TEST(CardFrames, MarkdownCardsFollowThePathIndexGeneration) {
  // The link is made from the path the index gives for the name, "src/main.rs", and not from the
  // "main.rs" that stands in the text.
  const std::string link = std::string(view_model::kFileScheme) + "src/main.rs";
  for (const std::string_view tool : {"Delegate", "DescribeApp"}) {
    // A new host for each tool, so no link cached for the first one can satisfy the check for the
    // second.
    CardHost host;
    view_model::PathIndex names;
    // Card id and text are the same in both draws. Only the index and its generation differ, so
    // the generation is what tells the cached markdown that it is out of date.
    auto draw = [&](std::uint64_t generation) {
      host.frame([&](ui::Context& ctx) {
        draw_tool_result_card(ctx, 42, tool, "# Report\n\nThe entry point is `main.rs`.\n", host.cache, &names,
                              host.slots, generation);
      });
    };
    draw(1);
    EXPECT_TRUE(host.drew("main.rs")) << tool;
    // With an empty index the name is drawn as plain code and no link is registered; this is the
    // state the second draw has to change.
    EXPECT_FALSE(host.cache.is_hooked(link)) << tool;
    names["main.rs"] = "src/main.rs";
    draw(2);
    EXPECT_TRUE(host.cache.is_hooked(link)) << tool;
  }
}

}  // namespace
}  // namespace vessarin::tool_cards
