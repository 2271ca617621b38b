// The web, verification, document, mission, brief, unlocked-tools and
// pull-request cards read what the real tools write: WebFetch and WebSearch
// against a loopback page through the web tools' resolver and address
// policy, the verification runner over real commands and a real CTest
// project, Verify, DescribeApp, LoadTools, GitHubPrView over the fake `gh`,
// MissionClaim through the brain-tool dispatcher and the rendered briefing.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "agent/vessarin/dispatcher.hpp"
#include "app_control/app_tools.hpp"
#include "brief/render.hpp"
#include "catalogue/load_tools.hpp"
#include "files/files_test_support.hpp"
#include "jobs/job_table.hpp"
#include "markdown/render_cache.hpp"
#include "shell/verify.hpp"
#include "support/fake_gh.hpp"
#include "support/fake_mission_board.hpp"
#include "support/headless_ui.hpp"
#include "support/peers.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_front.hpp"
#include "tool_cards/brief_card.hpp"
#include "tool_cards/key_value_card.hpp"
#include "tool_cards/mission_claim_card.hpp"
#include "tool_cards/result_card.hpp"
#include "tool_cards/tools_unlocked_card.hpp"
#include "tool_cards/verification_card.hpp"
#include "tool_cards/web_cards.hpp"
#include "tools/base/redaction.hpp"
#include "tools/github/pr_tools.hpp"
#include "tools/verify/verify_tools.hpp"
#include "tools/web/web_tools.hpp"
#include "util/time.hpp"

namespace vessarin::tool_cards {
namespace {

using app::testing::HeadlessUi;
using Card = tools::ResultCard;
using app::testing::vessarin_fonts;

// Draws one result through the dispatch; the texts drawn.
std::vector<std::string> wmc_drawn(std::string_view tool, std::string_view text) {
  // The window fills the whole 900 by 1400 surface and has no title bar, so its name "wmc" does
  // not end up among the texts that the tests search.
  HeadlessUi ui(900, 1400, vessarin_fonts());
  markdown::MarkdownRenderCache cache([](std::string_view) {});
  // Slots and cache are made anew in each call, so nothing an earlier drawing left behind, such as
  // an opened or closed section, can change what a test sees.
  CardSlots slots;
  ui.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 1400));
    ImGui::Begin("wmc", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_tool_result_card(ctx, 9, tool, text, cache, nullptr, slots);
    ImGui::End();
  });
  return ui.texts();
}

// The needle must lie within a single drawn text: words that the card draws as two separate runs
// are not found as one phrase. An empty list holds nothing.
bool wmc_holds(const std::vector<std::string>& texts, std::string_view needle) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(needle) != std::string::npos; });
}

// Puts a TLS front before a plain script server and points the web tools' options at it. A test
// first adds its pages with serve(), then calls a tool with ctx and options, and parses the text
// that comes back.
class WebCardContract : public ::testing::Test {
 protected:
  void SetUp() override {
    // The front's certificate authority is handed to the tools through the options, so their HTTPS
    // requests to the loopback can be verified rather than run with checks turned off.
    options.ca_file = front.ca_file();
    // Literal addresses resolve to themselves and "site.test" to 127.0.0.1. Any other name gets an
    // error, so a wrong host in a test fails here instead of reaching a real DNS server.
    options.resolver = [](const std::string& host, std::uint16_t) -> Result<std::vector<tools::web::IpAddress>> {
      if (auto ip = tools::web::IpAddress::parse(host)) return std::vector<tools::web::IpAddress>{*ip};
      if (host == "site.test") return std::vector<tools::web::IpAddress>{tools::web::IpAddress::v4_of(127, 0, 0, 1)};
      return Error("Name or service not known");
    };
    options.blocked = [](const tools::web::IpAddress& a) {
      return a != tools::web::IpAddress::v4_of(127, 0, 0, 1) && tools::web::is_blocked_address(a);
    };
    // The port is the front's, not the script server's, since the tools speak TLS. The literal
    // address takes the resolver's first branch and does not need the "site.test" name.
    options.search_url = "https://127.0.0.1:" + std::to_string(front.port()) + "/html/";
    ctx = files::testing::context_for(ws.path());
    ctx.sandbox_mode = agent::SandboxMode::Off;
  }
  // Adds a 200 answer for one path, with the whole body as a single unchunked piece. It has to run
  // before the tool call that asks for that path.
  void serve(const std::string& path, const std::string& type, const std::string& body) {
    testing::ScriptedResponse page;
    page.path = path;
    page.status = 200;
    page.headers = {{"Content-Type", type}};
    page.pieces = {body};
    page.chunked = false;
    server.add(page);
  }

  // Declaration order matters here: front is initialised from server.port(), so server must be
  // built before it, and it is also destroyed after it.
  testing::ScriptServer server;
  testing::TlsFront front{server.port(), {"site.test"}};
  tools::web::WebOptions options;
  files::testing::TempDir ws{"vessarin-webcard-contract"};
  agent::RunContext ctx;
};

TEST_F(WebCardContract, FetchedPageGivesTheAddressAndItsLines) {
  std::string body;
  // Each paragraph is followed by an empty line. The counts expected below, 40 shown and 5 hidden,
  // add up to the 45 paragraphs, so the empty lines between them must not be counted.
  for (int i = 1; i <= 45; ++i) body += "paragraph " + std::to_string(i) + "\n\n";
  serve("/page", "text/plain", body);
  // The host has to be "site.test", the name that both the resolver and the front were given, and
  // the address read back must keep the port and path.
  const std::string url = "https://site.test:" + std::to_string(front.port()) + "/page";
  const tools::ToolOutput r = tools::web::web_fetch_tool(Json{{"url", url}}, ctx, options);
  ASSERT_TRUE(r.ok) << r.text;
  const WebFetchView v = parse_web_fetch(r.text);
  // ASSERT rather than EXPECT, because the next check dereferences the optional; the one on
  // shown_lines guards front() in the same way.
  ASSERT_TRUE(v.address) << r.text;
  EXPECT_EQ(*v.address, url);
  ASSERT_FALSE(v.shown_lines.empty());
  EXPECT_EQ(v.shown_lines.front(), "paragraph 1");
  EXPECT_EQ(v.shown_lines.size(), 40u);
  EXPECT_EQ(v.hidden_lines, 5u);
  const auto texts = wmc_drawn("WebFetch", r.text);
  EXPECT_TRUE(wmc_holds(texts, "Fetched"));
  // The card's own wording of hidden_lines: 45 paragraphs less the 40 shown leaves "+5 more
  // lines".
  EXPECT_TRUE(wmc_holds(texts, "+5 more lines"));
}

TEST_F(WebCardContract, SearchHitsAndNoHits) {
  // Builds one hit in the markup that the search tool reads. The href appears twice, on the title
  // and on the snippet, yet must give one hit.
  const auto markup = [](const std::string& href, const std::string& title, const std::string& snippet) {
    return "<div class=\"result results_links web-result\"><div class=\"links_main\"><h2 class=\"result__title\">"
           "<a rel=\"nofollow\" class=\"result__a\" href=\"" +
           href + "\">" + title + "</a></h2><a class=\"result__snippet\" href=\"" + href + "\">" + snippet +
           "</a></div></div>";
  };
  serve("/html/", "text/html; charset=utf-8",
        "<html><body>" + markup("https://docs.example/async", "Async <b>Rust</b>", "All about async") +
            markup("https://book.example/ch1", "The Book", "") + "</body></html>");
  // The query contains a colon on purpose: it must come back whole as "rust: async", which a
  // parser that cut the line at the last colon would not manage.
  const tools::ToolOutput r = tools::web::web_search_tool(Json{{"q", "rust: async"}}, ctx, options);
  ASSERT_TRUE(r.ok) << r.text;
  const WebSearchView v = parse_web_search(r.text);
  ASSERT_TRUE(v.query) << r.text;
  EXPECT_EQ(*v.query, "rust: async");
  ASSERT_EQ(v.hits.size(), 2u) << r.text;
  // The title was served as "Async <b>Rust</b>", so this also checks that inline tags are dropped
  // without losing the space between the words.
  EXPECT_EQ(v.hits[0], (WebSearchHit{"Async Rust", "https://docs.example/async", "All about async"}));
  // An empty snippet must read back as no snippet at all, not as an empty string, nor may the
  // address line be taken for one.
  EXPECT_EQ(v.hits[1], (WebSearchHit{"The Book", "https://book.example/ch1", std::nullopt}));
  EXPECT_TRUE(wmc_holds(wmc_drawn("WebSearch", r.text), "Web search"));

  // The fixture's server already answers /html/ with two hits, so the empty page gets a server and
  // a front of its own.
  testing::ScriptServer empty_server;
  testing::TlsFront empty_front{empty_server.port(), {"site.test"}};
  testing::ScriptedResponse page;
  page.path = "/html/";
  page.status = 200;
  page.headers = {{"Content-Type", "text/html"}};
  page.pieces = {"<html><body>nothing</body></html>"};
  page.chunked = false;
  empty_server.add(page);
  options.ca_file = empty_front.ca_file();
  options.search_url = "https://127.0.0.1:" + std::to_string(empty_front.port()) + "/html/";
  const tools::ToolOutput none = tools::web::web_search_tool(Json{{"q", "zzz"}}, ctx, options);
  EXPECT_TRUE(parse_web_search(none.text).hits.empty()) << none.text;
  EXPECT_TRUE(wmc_holds(wmc_drawn("WebSearch", none.text), "No results"));
}

// ---- verification ----

std::string wmc_report(const std::filesystem::path& dir, const std::string& command) {
  // Runs the command for real in dir and formats the outcome with the same command string, which
  // is how the report can name it. The text is returned by value, and the caller must keep it for
  // as long as a parsed report is in use.
  const shell::VerifyCommandResult r = shell::run_verify_command(dir, command, 120000, shell::SandboxMode::Off, {});
  return shell::format_verify_report(command, r);
}

TEST(VerifyCardContract, RunnerReportsOfRealCommands) {
  testing::TempDir dir{"vessarin-verify-card"};
  // The report holds slices of the text, so the texts are kept.
  const std::string ok_text = wmc_report(dir.path(), "true");
  const VerificationReport ok = build_verification_report(ok_text);
  EXPECT_EQ(ok.verdict(), "passed");
  ASSERT_TRUE(ok.command);
  EXPECT_EQ(*ok.command, "true");
  const std::string bad_text = wmc_report(dir.path(), "false");
  const VerificationReport bad = build_verification_report(bad_text);
  EXPECT_EQ(bad.verdict(), "failed");
  ASSERT_TRUE(bad.exit_status);
  // The shell's `false` ends with status 1, and the report words that as "exit 1".
  EXPECT_EQ(*bad.exit_status, "exit 1");
}

TEST(VerifyCardContract, ACTestProjectWithOneFailingTest) {
  REQUIRE_PEER("cmake");
  REQUIRE_PEER("ctest");
  testing::TempDir dir{"vessarin-verify-ctest"};
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before cmake reads it. "NONE" enables no language, so the project configures without a
  // compiler.
  std::ofstream(dir.path() / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.16)\nproject(cards NONE)\n"
                                                  "enable_testing()\nadd_test(NAME good COMMAND true)\n"
                                                  "add_test(NAME bad COMMAND false)\n";
  // CMake's normal output is discarded to leave CTest's lines in the report. With && a failed
  // configure stops the command, and otherwise CTest's exit status, non-zero when a test fails,
  // becomes the status of the whole.
  const std::string command = "cmake -S . -B build >/dev/null && ctest --test-dir build";
  const std::string text = wmc_report(dir.path(), command);
  const VerificationReport r = build_verification_report(text);
  EXPECT_EQ(r.verdict(), "failed") << text;
  EXPECT_TRUE(r.is_failure());
  // CTest's own lines colour their rows.
  const auto passed_row = std::find_if(r.all_lines.begin(), r.all_lines.end(),
                                       [](std::string_view l) { return l.find("Passed") != std::string_view::npos; });
  ASSERT_NE(passed_row, r.all_lines.end()) << text;
  // The stars belong to CTest's row for a failed test. Searching for them, and for "Passed" with a
  // capital above, keeps the summary line, which has both words in lower case, from matching.
  const auto failed_row = std::find_if(r.all_lines.begin(), r.all_lines.end(),
                                       [](std::string_view l) { return l.find("***Failed") != std::string_view::npos; });
  ASSERT_NE(failed_row, r.all_lines.end()) << text;
  // The failure headline is put above the runner's report by hand, because a Verify reply opens
  // with it, as VerdictsOfTheTool checks below.
  const auto texts = wmc_drawn("Verify", "Verification FAILED \u2014 fix the issues below.\n\n" + text);
  EXPECT_TRUE(wmc_holds(texts, "failed"));
  // The control offers to hide the log, so a failed run is expected to show its full log in the
  // first frame, without a click.
  EXPECT_TRUE(wmc_holds(texts, "hide full log"));
}

TEST(VerifyCardContract, APytestRun) {
  REQUIRE_PEER("pytest");
  testing::TempDir dir{"vessarin-verify-pytest"};
  // Two passing tests give the first verdict. The later append adds a third that fails, so the
  // same command in the same directory must change from passed to failed.
  std::ofstream(dir.path() / "test_cards.py") << "def test_one():\n    assert True\n\ndef test_two():\n    assert True\n";
  const std::string ok_text = wmc_report(dir.path(), "pytest -q");
  EXPECT_EQ(build_verification_report(ok_text).verdict(), "passed");
  std::ofstream(dir.path() / "test_cards.py", std::ios::app) << "\ndef test_three():\n    assert False\n";
  const std::string failed_text = wmc_report(dir.path(), "pytest -q");
  EXPECT_EQ(build_verification_report(failed_text).verdict(), "failed");
}

// Calls the Verify tool itself rather than the runner, so the text parsed here carries the tool's
// own headline or registration reply. The board holds one active mission, M1, for the register
// call to name.
class VerifyToolCardContract : public ::testing::Test {
 protected:
  VerifyToolCardContract() {
    ctx.workspace_root = dir.path();
    ctx.project_root = dir.path();
    ctx.session_id = "s1";
    ctx.sandbox_mode = agent::SandboxMode::Off;
    board->prefix_match = true;
    board->quests = {relaunch::testing::quest("M1", relaunch::QuestStatus::Active)};
  }
  // The services are put together again for each call, but the board behind them is shared, so
  // what one call changes on it is there for the next.
  tools::ToolOutput verify(const Json& args) {
    return tools::verify::verify_tool(args, tools::call_context_without_run(ctx),
                                      tools::verify::VerifyServices{table, {}, board, clock});
  }
  testing::TempDir dir{"vessarin-verify-tool-card"};
  agent::RunContext ctx;
  jobs::JobTable table;
  std::shared_ptr<relaunch::testing::FakeBoard> board = std::make_shared<relaunch::testing::FakeBoard>();
  ManualClock clock{1'800'000'000'000};
};

TEST_F(VerifyToolCardContract, VerdictsOfTheTool) {
  const tools::ToolOutput pass = verify(Json{{"command", "echo fine"}});
  EXPECT_EQ(build_verification_report(pass.text).verdict(), "passed") << pass.text;
  // The command prints something and then ends with status 3, so the failed verdict goes with a
  // non-zero status and not with a lack of output.
  const tools::ToolOutput fail = verify(Json{{"command", "echo broken; exit 3"}});
  const VerificationReport f = build_verification_report(fail.text);
  EXPECT_EQ(f.verdict(), "failed") << fail.text;
  ASSERT_TRUE(f.headline);
  EXPECT_TRUE(f.headline->starts_with("Verification FAILED")) << fail.text;
  const tools::ToolOutput reg = verify(Json{{"mission_id", "M1"}, {"mode", "register"}, {"command", "make test"}});
  ASSERT_TRUE(reg.ok) << reg.text;
  EXPECT_EQ(build_verification_report(reg.text).verdict(), "registered") << reg.text;
  // With no command and no mission the reply states neither a pass nor a failure, and the report
  // falls back to "completed". Only the text is checked, not whether the call succeeded.
  const tools::ToolOutput none = verify(Json::object());
  EXPECT_EQ(build_verification_report(none.text).verdict(), "completed") << none.text;
}

// ---- documents, unlocked tools, pull requests, missions, briefs ----

TEST(DocumentCardContract, DescribeAppIsAMarkdownDocument) {
  const tools::ToolOutput r = app_control::describe_app_tool(Json::object(), nullptr);
  // The document is long, so a failure prints just its first 200 characters; substr from 0 is also
  // valid for a shorter text.
  ASSERT_TRUE(r.ok) << r.text.substr(0, 200);
  const auto inputs = document_card_inputs("DescribeApp", r.text);
  ASSERT_TRUE(inputs);
  EXPECT_EQ(inputs->title, "Vessarin capabilities");
  const auto texts = wmc_drawn("DescribeApp", r.text);
  EXPECT_TRUE(wmc_holds(texts, "Vessarin capabilities"));
  // More than three texts means that the body was drawn too, not just the title.
  EXPECT_GT(texts.size(), 3u);
}

TEST(ToolsUnlockedCardContract, EveryGroupAndToolIsReadBack) {
  agent::RunContext ctx;
  const tools::ToolOutput r = catalogue::run_load_tools(tools::call_context_without_run(ctx));
  ASSERT_TRUE(r.text.starts_with(catalogue::kLoadToolsUnlockedPrefix));
  const auto groups = parse_unlocked_groups(r.text);
  // Put back together, the groups are the reply's list exactly.
  std::string rebuilt;
  // Writes the separators as the reply does: three groups become "a (x, y), b (z), and c (w)",
  // while two become "a (x), and b (y)", with the comma kept.
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) rebuilt += i + 1 == groups.size() ? ", and " : ", ";
    rebuilt += std::string(groups[i].label) + " (";
    for (std::size_t t = 0; t < groups[i].tools.size(); ++t) rebuilt += (t ? ", " : "") + std::string(groups[i].tools[t]);
    rebuilt += ")";
  }
  // The starts_with assertion above makes this cut valid: the text is at least as long as the
  // prefix.
  const std::string listed = r.text.substr(catalogue::kLoadToolsUnlockedPrefix.size());
  EXPECT_EQ(listed.substr(0, rebuilt.size()), rebuilt);
  // After the rebuilt list only the closing sentence may remain. A group or tool that the parser
  // had dropped would leave more text here.
  EXPECT_EQ(listed.substr(rebuilt.size()), ". Call the tool you need now.");
  EXPECT_EQ(groups.front().label, "missions");
  EXPECT_EQ(groups.back().label, "live UI tutorials");
  EXPECT_TRUE(wmc_holds(wmc_drawn("LoadTools", r.text), "Tools unlocked"));
  // Made from the same ctx as the first call; this second reply must yield no groups.
  const tools::ToolOutput again = catalogue::run_load_tools(tools::call_context_without_run(ctx));
  EXPECT_TRUE(parse_unlocked_groups(again.text).empty());
}

TEST(KeyValueCardContract, PullRequestFields) {
  testing::FakeGh gh;
  gh.ready();
  // The title has a colon and reviewDecision is null, so the reply must cope with both a separator
  // inside a value and a field without one.
  gh.answer("pr_view", "out",
            R"({"number": 42, "title": "Fix: crash", "url": "https://github.com/o/r/pull/42", "state": "OPEN",)"
            R"( "headRefName": "fix", "baseRefName": "main", "author": {"login": "octo"}, "isDraft": false,)"
            R"( "mergeable": "MERGEABLE", "reviewDecision": null, "createdAt": "2026-01-01T00:00:00Z",)"
            R"( "updatedAt": "2026-01-02T00:00:00Z"})");
  testing::TempDir dir{"vessarin-pr-card"};
  agent::RunContext ctx;
  ctx.workspace_root = dir.path();
  ctx.sandbox_mode = agent::SandboxMode::Off;
  ManualClock clock{1'800'000'000'000};
  const tools::ToolOutput r = tools::github::pr_view_tool(Json{{"number", 42}}, tools::call_context_without_run(ctx), clock);
  ASSERT_TRUE(r.ok) << r.text;
  const KeyValueView v = parse_key_value(r.text);
  EXPECT_EQ(v.title, "#42 Fix: crash");
  // Key and value must both match in full; a value with a stray space, or one cut short, is not
  // found.
  const auto has = [&](std::string_view k, std::string_view val) {
    return std::find(v.pairs.begin(), v.pairs.end(), std::pair<std::string_view, std::string_view>{k, val}) != v.pairs.end();
  };
  EXPECT_TRUE(has("State", "OPEN")) << r.text;
  // The value has a colon of its own after "https", so the line must be split at the first colon
  // only.
  EXPECT_TRUE(has("URL", "https://github.com/o/r/pull/42")) << r.text;
  // One pair made from two fields, the head branch first: headRefName "fix" and baseRefName
  // "main".
  EXPECT_TRUE(has("Branch", "fix -> main")) << r.text;
  EXPECT_TRUE(wmc_holds(wmc_drawn("GitHubPrView", r.text), "#42 Fix: crash"));
}

TEST(MissionClaimCardContract, ClaimThroughTheDispatcher) {
  testing::TempDir dir{"vessarin-claim-card"};
  std::filesystem::create_directories(dir.path() / ".vessarin");
  ManualClock clock{1'800'000'000'000};
  auto board = std::make_shared<relaunch::testing::FakeBoard>();
  board->quests = {relaunch::testing::quest("qst_m1", relaunch::QuestStatus::Active)};
  // Two "key: value" lines, an empty line, then prose. The view must turn the lines above the gap
  // into facts, in this order, and the rest into the message.
  board->card = "status: active\nnext: write the card\n\nThe mission's notes follow.";
  agent::vessarin::BrainToolServices services;
  // The services keep a bare pointer to the clock, so the clock has to outlive them; it is
  // declared earlier for that.
  services.memory.clock = &clock;
  // The board is shared, not copied, so the later reset of its card is seen by the second dispatch
  // through the same services.
  services.board = board;
  agent::RunContext ctx;
  ctx.workspace_root = dir.path();
  ctx.project_root = dir.path();
  ctx.session_id = "ses-1";
  const tools::ToolOutput r = agent::vessarin::dispatch_brain_tool("MissionClaim", Json{{"mission_id", "qst_m1"}},
                                                                   tools::call_context_without_run(ctx), services);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(choose_tool_card("MissionClaim", r.text).kind, Card::MissionClaim);
  // mission_claim_card_text first takes the part of the reply that belongs on the card; the view
  // is parsed from that, not from the raw reply.
  const MissionClaimView v = parse_mission_claim(mission_claim_card_text(r.text));
  EXPECT_EQ(v.title, "Claimed mission qst_m1.");
  const std::vector<std::pair<std::string, std::string>> facts = {{"status", "active"}, {"next", "write the card"}};
  EXPECT_EQ(v.facts, facts);
  EXPECT_EQ(v.message, "The mission's notes follow.");
  EXPECT_TRUE(wmc_holds(wmc_drawn("MissionClaim", r.text), "write the card"));
  // Without a card the answer is one line: the fallback's compact card.
  board->card.reset();
  // The mission was claimed by the call above, so this one passes force to claim it again.
  const tools::ToolOutput bare = agent::vessarin::dispatch_brain_tool(
      "MissionClaim", Json{{"mission_id", "qst_m1"}, {"force", true}}, tools::call_context_without_run(ctx), services);
  EXPECT_FALSE(choose_tool_card("MissionClaim", bare.text).kind.has_value()) << bare.text;
}

TEST(BriefCardContract, TheRenderedBriefing) {
  // One memory, one artifact and one skill are filled in and nothing else, so the briefing must
  // parse into exactly three sections, with no empty ones for the kinds left out.
  brief::Briefing b;
  b.prompt = "fix the parser";
  brief::BriefMemory m;
  m.id = "mem_1";
  m.kind = "lesson";
  m.text = "Keep the parser small.";
  b.memories = {m};
  brief::BriefArtifact a;
  a.slug = "design";
  a.title = "Parser design";
  a.excerpt = "The parser reads lines.";
  b.artifacts = {a};
  brief::BriefSkill s;
  s.slug = "parsing";
  s.name = "parsing";
  s.description = "How to parse";
  s.guidance = "RELEVANT to this task: call `SkillRead` with name parsing";
  b.skills = {s};
  // The parsed view holds slices of this string, so it must stay alive until the last check on v.
  const std::string text = brief::render_briefing(b);
  const BriefView v = parse_brief(text);
  ASSERT_TRUE(v.subject) << text;
  EXPECT_EQ(*v.subject, "fix the parser");
  ASSERT_EQ(v.sections.size(), 3u) << text;
  // Memories must come first. The skill section is searched for instead, so the order of the other
  // two is left open.
  EXPECT_EQ(brief_row_kind(v.sections[0].name), BriefRowKind::Memory) << text;
  EXPECT_EQ(v.sections[0].count, 1u) << text;
  ASSERT_EQ(v.sections[0].items.size(), 1u) << text;
  EXPECT_NE(v.sections[0].items[0].text.find("Keep the parser small."), std::string_view::npos);
  const auto skills = std::find_if(v.sections.begin(), v.sections.end(),
                                   [](const BriefSection& sec) { return brief_row_kind(sec.name) == BriefRowKind::Skill; });
  ASSERT_NE(skills, v.sections.end()) << text;
  ASSERT_FALSE(skills->items.empty()) << text;
  EXPECT_EQ(brief_skill(skills->items[0]).name, "parsing") << text;
  // The briefing is drawn under the tool name VessarinPrepare, which is what leads the dispatch to
  // the brief card.
  const auto texts = wmc_drawn("VessarinPrepare", text);
  EXPECT_TRUE(wmc_holds(texts, "Substrate brief"));
  EXPECT_TRUE(wmc_holds(texts, "Keep the parser small."));
}

}  // namespace
}  // namespace vessarin::tool_cards
