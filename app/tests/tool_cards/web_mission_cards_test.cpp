// The cards of the web tools, verification reports, documents, mission
// claims, preparation briefs, unlocked tools and pull-request fields: their
// readers as tables of the result shapes, and the cards drawn in headless
// frames (links handing the full address to the opener, the verification
// log opening by itself and toggling, empty and hostile results).
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chat_text/text_helpers.hpp"
#include "markdown/render_cache.hpp"
#include "support/card_host.hpp"
#include "support/headless_ui.hpp"
#include "tool_cards/brief_card.hpp"
#include "tool_cards/document_card.hpp"
#include "tool_cards/key_value_card.hpp"
#include "tool_cards/mission_claim_card.hpp"
#include "tool_cards/result_card.hpp"
#include "tool_cards/tools_unlocked_card.hpp"
#include "tool_cards/verification_card.hpp"
#include "tool_cards/web_cards.hpp"

namespace vessarin::tool_cards {
namespace {

using app::testing::CardHost;
using app::testing::HeadlessUi;
using app::testing::vessarin_fonts;

// Numbers start at 1 and each line ends in a newline: 2 and "a " give "a 1\na 2\n", and 0 gives an
// empty string.
std::string wm_lines(std::size_t n, std::string_view prefix) {
  std::string s;
  for (std::size_t i = 1; i <= n; ++i) s += std::string(prefix) + std::to_string(i) + "\n";
  return s;
}

// ---- web fetch and web search ----

TEST(WebFetchCard, Reading) {
  const std::string body45 = "Fetched https://a.test/\n\n" + wm_lines(45, "line ");
  struct Case {
    std::string text;
    std::optional<std::string> address;
    std::size_t shown;
    std::size_t hidden;
  };
  // The rules behind the numbers: spaces after the address are trimmed, blank lines in the body
  // count neither as shown nor as hidden, and at most 40 lines are shown, so 45 lines give 40 and
  // 5. Text without the "Fetched " prefix has no address and is kept as body, so an error message
  // still reaches the reader.
  const Case cases[] = {
      {"Fetched https://a.test/x", "https://a.test/x", 0, 0},
      {"Fetched https://a.test/x  \n", "https://a.test/x", 0, 0},
      {body45, "https://a.test/", 40, 5},
      {"Fetched https://a.test/\n\n  one\n\n\n two\n", "https://a.test/", 2, 0},
      {"WebFetch: missing url", std::nullopt, 1, 0},
      {"Fetched", std::nullopt, 1, 0},  // under 8 bytes: no prefix
      {"", std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const WebFetchView v = parse_web_fetch(c.text);
    EXPECT_EQ(v.address ? std::optional<std::string>(std::string(*v.address)) : std::nullopt, c.address);
    EXPECT_EQ(v.shown_lines.size(), c.shown);
    EXPECT_EQ(v.hidden_lines, c.hidden);
  }
  EXPECT_EQ(parse_web_fetch("Fetched https://a.test/\n\n  one\n  two\n").shown_lines.back(), "  two");  // shown untrimmed
}

TEST(WebSearchCard, Reading) {
  // The query holds a colon, so it can't be cut at the first one. The numbering is broken on
  // purpose: a second "1. " follows hit 3.
  const std::string text =
      "Search results for \"vessel: design\":\n"
      "\n1. No address here\n   a snippet without an address\n"
      "\n2. Second\n   https://b.test/two\n   https://b.test/other\n"
      "\n3. Third\n   https://c.test/\n1. looks like a snippet\n"
      "\n4. Fourth\n   javascript:alert(1)\n";
  const WebSearchView v = parse_web_search(text);
  ASSERT_TRUE(v.query);
  EXPECT_EQ(*v.query, "vessel: design");
  // Four numbered hits and the stray "1. " line: the reader does not check that the numbers run
  // on.
  ASSERT_EQ(v.hits.size(), 5u);
  // Without an address there is no snippet either; the text under this title lands in neither
  // field.
  EXPECT_EQ(v.hits[0], (WebSearchHit{"No address here", "", std::nullopt}));
  // The first http line is the address; the line after it is the snippet even when it looks like
  // an address too.
  EXPECT_EQ(v.hits[1], (WebSearchHit{"Second", "https://b.test/two", "https://b.test/other"}));
  EXPECT_EQ(v.hits[2], (WebSearchHit{"Third", "https://c.test/", std::nullopt}));
  EXPECT_EQ(v.hits[3].title, "looks like a snippet");  // "1. " starts a hit
  EXPECT_EQ(v.hits[4], (WebSearchHit{"Fourth", "", std::nullopt}));  // no http(s) line: no address, no snippet

  // A quoted word alone is not a query; the heading has to be there.
  const WebSearchView none = parse_web_search("No results for \"x\". Try a different query, or use WebFetch if you have a URL.");
  EXPECT_TRUE(none.hits.empty());
  EXPECT_FALSE(none.query);
}

TEST(WebCards, ElevenHitsShowTenAndCutAddressesOpenWhole) {
  CardHost host;
  std::string eleven = "Search results for \"q\":\n";
  // One hit more than the card shows, so the eleventh is left out and the last line counts 11 - 10
  // = 1.
  for (int i = 1; i <= 11; ++i) {
    eleven += "\n" + std::to_string(i) + ". Hit " + std::to_string(i) + "\n   https://h.test/" + std::to_string(i) +
              "\nsnippet " + std::to_string(i) + "\n";
  }
  host.draw("WebSearch", eleven, 77);
  EXPECT_TRUE(host.drew("Web search"));
  EXPECT_TRUE(host.drew("Hit 10"));
  EXPECT_FALSE(host.drew("Hit 11"));
  EXPECT_TRUE(host.drew("+1 more results"));

  // 18 characters before the run and 132 in it make 150, well over what the card draws.
  const std::string address = "https://long.test/" + std::string(132, 'p');
  ASSERT_EQ(address.size(), 150u);
  host.draw("WebFetch", "Fetched " + address + "\n\n" + wm_lines(45, "body "), 77);
  // Together with the next check this brackets the cut: the first 100 characters are drawn, but
  // not all 150. The exact length is left open.
  EXPECT_TRUE(host.drew(address.substr(0, 100)));
  EXPECT_FALSE(host.drew(address));
  EXPECT_TRUE(host.drew("+5 more lines"));

  // A click on the cut address hands the whole address to the opener.
  std::optional<ui::Rect> rect;
  // GetItemRectMin and GetItemRectMax speak of the last item added, so they have to be read right
  // after the link. The rect is kept from the first frame only, and the pointer is then aimed at
  // it.
  const auto draw = [&](ui::Context& ctx) {
    add_url_link(ctx, chat_text::truncate_chars(address, 110), address,
                 [&](std::string_view url) { host.cache.open_external(url); });
    if (!rect) rect = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                               ImGui::GetItemRectMax().y};
  };
  host.frame(draw);
  ASSERT_TRUE(rect);
  // ImGui settles a click over several frames: the link has to be hovered, then pressed, then
  // released while still under the pointer. Each step therefore gets a frame of its own; with all
  // of them before one frame the link might not see a click.
  host.ui.move((rect->x0 + rect->x1) / 2, (rect->y0 + rect->y1) / 2);
  host.frame(draw);
  host.ui.press();
  host.frame(draw);
  host.ui.release();
  host.frame(draw);
  ASSERT_EQ(host.opened.size(), 1u);
  EXPECT_EQ(host.opened.front(), address);
}

TEST(WebCards, AddressesThatAreNotWebPagesAreShownButNeverOpened) {
  // Two schemes that are not http or https, and an https address with a space in it, which a test
  // of the scheme alone would let through.
  for (const std::string bad : {"javascript:alert(1)", "file:///etc/passwd", "https://a b.test/x"}) {
    SCOPED_TRACE(bad);
    CardHost host;
    std::optional<ui::Rect> rect;
    const auto draw = [&](ui::Context& ctx) {
      draw_web_fetch_card(ctx, 5, "Fetched " + bad + "\n\nbody", [&](std::string_view url) { host.cache.open_external(url); });
    };
    // The first frame only measures where the link lies.
    host.frame([&](ui::Context& ctx) {
      add_url_link(ctx, bad, bad, [&](std::string_view url) { host.cache.open_external(url); });
      rect = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                      ImGui::GetItemRectMax().y};
    });
    // This function goes to ui.click and not to host.frame, so it opens its window itself. The
    // link has to land where it was measured; otherwise the click would miss it and the empty list
    // below would prove nothing.
    host.ui.click((rect->x0 + rect->x1) / 2, (rect->y0 + rect->y1) / 2, [&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 1600));
      ImGui::Begin("wm_cards", nullptr, ImGuiWindowFlags_NoDecoration);
      add_url_link(ctx, bad, bad, [&](std::string_view url) { host.cache.open_external(url); });
      ImGui::End();
    });
    EXPECT_TRUE(host.opened.empty());
    host.frame(draw);
    // The address is still shown as text; its first 10 characters are enough to tell.
    EXPECT_TRUE(host.drew(bad.substr(0, 10)));
  }
}

// ---- verification ----

TEST(VerificationCard, Verdicts) {
  // The verdict is one of four words: passed, failed, registered or completed. The last is the
  // answer when the text, even an empty one, settles nothing.
  struct Case {
    std::string text;
    std::string_view verdict;
  };
  // Most cases guard against plain word search. "10 FAILED" ends in "0 FAILED" yet is a failure,
  // so the whole number has to be read. "0 FAILED" is no failure but no pass either, and a later
  // "2 FAILED" still counts. "FAIL" matters alone on its line but not with a colon after it; "OK"
  // needs text behind it. "Not executed; no PASS evidence recorded." holds the word PASS and is
  // still only registered.
  const Case cases[] = {
      {"PASSED", "passed"},
      {"all PASSED\n[exit 2]", "failed"},  // the exit status wins
      {"Not executed; no PASS evidence recorded.", "registered"},
      {"Verification gate registered (replaced): make test", "registered"},
      {"nothing to see", "completed"},
      {"", "completed"},
      {"FAIL", "failed"},
      {"FAIL: name", "completed"},
      {"OK x", "passed"},
      {"OK", "completed"},
      {"12 PASSED, 0 FAILED", "passed"},
      {"0 FAILED", "completed"},
      {"10 FAILED", "failed"},
      {"3 PASSED, 100 FAILED", "failed"},
      {"0 FAILED, later 2 FAILED", "failed"},
      {"$ make\nPASS\n[exit 0]", "passed"},
      {"ran: exit 1", "failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(build_verification_report(c.text).verdict(), c.verdict);
  }
}

TEST(VerificationCard, ReportParts) {
  // The second line that starts with "verification" checks that the first one stays the headline.
  std::string text = "Verification FAILED \u2014 fix it.\n\nverification again\n$ make check\n";
  for (int i = 1; i <= 8; ++i) text += "==> step " + std::to_string(i) + "   (0.2s)\n";
  text += "==> single (kept)\nwarning: one\nWarning: two\nwarning: three\n[exit 1]\n";
  const VerificationReport r = build_verification_report(text);
  ASSERT_TRUE(r.headline);
  EXPECT_EQ(*r.headline, "Verification FAILED \u2014 fix it.");
  ASSERT_TRUE(r.command);
  EXPECT_EQ(*r.command, "make check");
  // Eight from the loop and the single one after it.
  ASSERT_EQ(r.steps.size(), 9u);
  EXPECT_EQ(verification_step_label(r.steps[0]), "step 1");
  // The label of step 1 lost its "   (0.2s)", while "(kept)" is no duration and stays.
  EXPECT_EQ(verification_step_label(r.steps[8]), "single (kept)");
  // The middle line is written "Warning:", so case does not matter.
  EXPECT_EQ(r.warnings.size(), 3u);
  ASSERT_TRUE(r.exit_status);
  // The brackets around the status are dropped.
  EXPECT_EQ(*r.exit_status, "exit 1");
  EXPECT_TRUE(r.is_failure());

  // Closed (a passing copy), so only the step rows show steps.
  CardHost host;
  std::string passing = text;
  // If a phrase were missing from the text, find would return npos and replace would throw, so
  // both have to stay in the report above. The exit status must change too, as it outranks the
  // headline.
  passing.replace(passing.find("FAILED"), 6, "PASSED");
  passing.replace(passing.find("[exit 1]"), 8, "[exit 0]");
  host.draw("Verify", passing, 77);
  EXPECT_TRUE(host.drew("show full log"));
  EXPECT_TRUE(host.drew("9 checks"));
  EXPECT_TRUE(host.drew("3 warnings"));
  EXPECT_TRUE(host.drew("step 6"));
  // Six step rows are drawn, so 9 - 6 = 3 remain for the line that counts the rest.
  EXPECT_FALSE(host.drew("step 7"));
  EXPECT_TRUE(host.drew("... +3 more checks"));
  EXPECT_TRUE(host.drew("warning: one"));
  EXPECT_TRUE(host.drew("make check"));
}

TEST(VerificationCard, RowColours) {
  // A colour that no verdict is expected to use, so a match shows that the row fell back to the
  // plain text colour.
  const ui::Color32 text = ui::Color32::rgb(1, 2, 3);
  struct Case {
    const char* line;
    ui::Color32 colour;
  };
  // The same traps as for the verdict, now for one row: a zero count and a bare "OK" keep the text
  // colour. The padded "OK fine" is green, so spaces around a row do not matter.
  const Case cases[] = {
      {"PASS", kVerifyGreen},           {"OK x", kVerifyGreen},          {"FAIL", kVerifyRed},
      {"FAIL: x", text},                {"OK", text},                    {"12 PASSED, 0 FAILED", kVerifyGreen},
      {"0 FAILED", text},               {"10 FAILED", kVerifyRed},       {"[exit 1]", kVerifyRed},
      {"warning: w", kVerifyAmber},     {"==> step", kVerifyStepRowGreen},
      {"  OK fine  ", kVerifyGreen},    {"x", text},                     {"plain text", text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(verification_row_colour(c.line, text), c.colour);
  }
}

// Draws the card for one frame and hands back its report. The id ties the frames together: a
// second call with the same id is the next frame of the same card with its open state, and another
// id is a fresh card.
VerificationCardReport wm_verify(CardHost& host, std::string_view text, ui::WidgetId id) {
  VerificationCardReport r;
  host.frame([&](ui::Context& ctx) { r = draw_verification_card(ctx, id, text); });
  return r;
}

TEST(VerificationCard, OpensByItselfOnFailureAndTogglesAndTheLogIsVirtual) {
  CardHost host;
  // Ids 1 and 2 are used once, so both show how a passing card starts out.
  EXPECT_FALSE(wm_verify(host, "Verification PASSED.\n\n$ true\nPASS\n[exit 0]", 1).open);
  EXPECT_FALSE(wm_verify(host, "12 PASSED, 0 FAILED", 2).open);
  std::string big = "Verification FAILED\n$ run\nFAIL\n" + wm_lines(100000, "log line ") + "[exit 1]";
  VerificationCardReport r = wm_verify(host, big, 3);
  ASSERT_TRUE(r.open);
  // Drawn a second time before the rows are checked, so the range comes from a card that was
  // already open in the frame before.
  r = wm_verify(host, big, 3);
  EXPECT_EQ(r.rows.first, 0u);
  // Integer division gives 16, so the bound is 16 + 1 + 4 + 1 = 22 rows out of more than 100,000.
  EXPECT_LE(r.rows.end, 300 / 18 + 1 + 4 + 1u);
  EXPECT_TRUE(host.drew("hide full log"));
  const ui::Rect t = r.toggle;
  // Move, press and release each get a frame, so the card sees the pointer arrive before the
  // button goes down.
  host.ui.move((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
  wm_verify(host, big, 3);
  host.ui.press();
  wm_verify(host, big, 3);
  host.ui.release();
  r = wm_verify(host, big, 3);
  // The frame of the release reports the click and already has the new state.
  EXPECT_TRUE(r.toggled);
  EXPECT_FALSE(r.open);
  // With the pointer away from the toggle, one more frame checks that the text, still a failure,
  // does not open the log again once it was closed by hand.
  host.ui.move(890, 1590);
  EXPECT_FALSE(wm_verify(host, big, 3).open);
  EXPECT_TRUE(host.drew("show full log"));
}

// ---- documents ----

TEST(DocumentCard, TitleHeadingDroppedOnlyWhenEqual) {
  struct Case {
    std::string text;
    std::string title;
    std::string body;
  };
  // A heading is dropped when its words equal the title, whatever its level or case, and the blank
  // lines around it go too. "# Deploy now" only begins like the title and stays; "Deploy" without
  // a hash is body text. A text that is nothing but the heading leaves an empty body.
  const Case cases[] = {
      {"# Deploy\n\nSteps here", "Deploy", "Steps here"},
      {"\n  ## deploy\n\n\nSteps", "Deploy", "Steps"},
      {"# MISSION BOARD\nrows", "Mission board", "rows"},
      {"# Deploy now\nSteps", "Deploy", "# Deploy now\nSteps"},
      {"Deploy\nSteps", "Deploy", "Deploy\nSteps"},
      {"# Deploy", "Deploy", ""},
      {"", "Deploy", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(document_body(c.text, c.title), c.body);
  }
  CardHost host;
  host.draw("SkillRead", "# Deploy\n\nRun **make**.", 77);
  EXPECT_TRUE(host.drew("Deploy"));
  EXPECT_TRUE(host.drew("make"));
  host.draw("MissionScan", "# Mission board\n\n- qst_1 open", 77);
  EXPECT_TRUE(host.drew("Mission board"));
  EXPECT_TRUE(host.drew("qst_1 open"));
}

// ---- mission claims ----

TEST(MissionClaimCard, Reading) {
  // A reading splits the text in order: a header line with id, title and tag, then the run of
  // facts, then whatever is left as the message.
  struct Case {
    std::string text;
    std::optional<std::string> id;
    std::string title;
    std::optional<std::string> tag;
    std::vector<std::pair<std::string, std::string>> facts;
    std::string message;
  };
  // The limit for a key, from both sides: 24 characters still make a fact, while 25 turn the line
  // into message text.
  const std::string key24(24, 'k'), key25(25, 'k');
  // The facts end at the first line that isn't one, and the rest is message as it stands: "key:
  // later" after free text is no fact, and "status:" without a value takes "next: x" along with
  // it. A tag is read only at the end of the header, so "[urgent] Fix" stays whole. An id alone
  // gets the title "Mission claimed". Bullets before a fact are dropped, and either an em dash or
  // a hyphen may part id and title.
  const Case cases[] = {
      {"# Mission qst_12 \u2014 Fix the build\nstatus: open", "qst_12", "Fix the build", std::nullopt,
       {{"status", "open"}}, ""},
      {"Mission Fix the build", std::nullopt, "Fix the build", std::nullopt, {}, ""},
      {"mis_7", "mis_7", "Mission claimed", std::nullopt, {}, ""},
      {"qst_1 - Tidy [in progress]\n- next: write tests\n* owner: me", "qst_1", "Tidy", "in progress",
       {{"next", "write tests"}, {"owner", "me"}}, ""},
      {"[urgent] Fix", std::nullopt, "[urgent] Fix", std::nullopt, {}, ""},
      {"T\nstatus: open\nfree text here\nkey: later\n\nlast", std::nullopt, "T", std::nullopt, {{"status", "open"}},
       "free text here\nkey: later\n\nlast"},
      {"T\n" + key24 + ": v\n" + key25 + ": v", std::nullopt, "T", std::nullopt, {{key24, "v"}}, key25 + ": v"},
      {"T\nstatus:\nnext: x", std::nullopt, "T", std::nullopt, {}, "status:\nnext: x"},
      {"T\n\u2022 a: 1\n\u00B7 b: 2", std::nullopt, "T", std::nullopt, {{"a", "1"}, {"b", "2"}}, ""},
      {"", std::nullopt, "", std::nullopt, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const MissionClaimView v = parse_mission_claim(c.text);
    EXPECT_EQ(v.mission_id, c.id);
    EXPECT_EQ(v.title, c.title);
    EXPECT_EQ(v.tag, c.tag);
    EXPECT_EQ(v.facts, c.facts);
    EXPECT_EQ(v.message, c.message);
  }
  CardHost host;
  // Here a "Claimed." line comes before the header, a shape that the table does not have.
  host.draw("MissionClaim", "Claimed.\nqst_9 \u2014 Ship it [claimed]\nstatus: claimed\nnext: write the card", 77);
  EXPECT_TRUE(host.drew("Ship it"));
  EXPECT_TRUE(host.drew("qst_9"));
  EXPECT_TRUE(host.drew("claimed"));
  EXPECT_TRUE(host.drew("write the card"));
}

// ---- preparation briefs ----

TEST(BriefCard, Reading) {
  // Each section tests one thing: a plain count, a count with a plus sign, words in place of a
  // count, a zero with a placeholder, a continuation line with no item to join, and a number too
  // large to hold. The line before the first heading belongs to nothing and is dropped.
  std::string text =
      "intro dropped\n# Substrate brief for: fix the parser\n\n"
      "## Recalled memories (2)\n- [lesson] Keep it small (mem_1)\n- [fact] Uses C++ (mem_2)\n\n"
      "## Active skills (+3)\n- parser — reads things\nRELEVANT to this task: call `SkillRead` with name parser\n"
      "- other — does stuff\nRELEVANT\n- bare\n\n"
      "## Relevant artifacts (a few)\n- **Design** the plan\n  line one\n  line two\n  line three\n- **open lead\n\n"
      "## Notes (0)\n_none_\n"
      "## Orphans (1)\ncontinuation without item\n"
      "## Huge (99999999999999999999999)\n";
  // Three items more than the card draws for a section.
  text += "## Eleven (11)\n" + wm_lines(11, "- item ");
  const BriefView v = parse_brief(text);
  ASSERT_TRUE(v.subject);
  EXPECT_EQ(*v.subject, "fix the parser");
  // Sections keep the order of the text, so the indexes below follow it: 3 is Notes, 4 Orphans, 5
  // Huge and 6 Eleven.
  ASSERT_EQ(v.sections.size(), 7u);
  EXPECT_EQ(v.sections[0].name, "Recalled memories");
  EXPECT_EQ(v.sections[0].count, 2u);
  EXPECT_EQ(brief_row_kind(v.sections[0].name), BriefRowKind::Memory);
  EXPECT_EQ(v.sections[1].count, 3u);
  // Upper case on purpose: the kind does not depend on case.
  EXPECT_EQ(brief_row_kind("ACTIVE SKILLS"), BriefRowKind::Skill);
  ASSERT_EQ(v.sections[1].items.size(), 3u);
  // The marker line under an item belongs to that item and is not read as one of its own.
  EXPECT_TRUE(brief_skill(v.sections[1].items[0]).relevant);
  EXPECT_EQ(brief_skill(v.sections[1].items[0]).name, "parser");
  EXPECT_EQ(brief_skill(v.sections[1].items[0]).description, "reads things");
  // The word RELEVANT alone is not enough; this item's marker line lacks the rest of the sentence.
  EXPECT_FALSE(brief_skill(v.sections[1].items[1]).relevant);
  // With no dash the whole item is the name.
  EXPECT_EQ(brief_skill(v.sections[1].items[2]).name, "bare");
  EXPECT_EQ(v.sections[2].name, "Relevant artifacts (a few)");
  EXPECT_FALSE(v.sections[2].count);
  // The name still ends in "(a few)" here, so the kind can't rest on the full name being equal.
  EXPECT_EQ(brief_row_kind(v.sections[2].name), BriefRowKind::Lead);
  EXPECT_EQ(brief_lead(v.sections[2].items[0].text).lead, "Design");
  EXPECT_EQ(brief_lead(v.sections[2].items[0].text).rest, "the plan");
  // The reader keeps all three lines; leaving out the third is up to the card, as the drawing
  // checks below show.
  EXPECT_EQ(v.sections[2].items[0].extra_lines.size(), 3u);
  EXPECT_EQ(brief_lead(v.sections[2].items[1].text).lead, "");
  // Without the closing stars there is no lead, and the text stays as written, stars included.
  EXPECT_EQ(brief_lead(v.sections[2].items[1].text).rest, "**open lead");
  EXPECT_TRUE(v.sections[3].empty);
  // A continuation line before any item has nothing to attach to and makes no item.
  EXPECT_TRUE(v.sections[4].items.empty());
  EXPECT_FALSE(v.sections[5].count);  // beyond 64 bits: the parentheses stay in the name
  EXPECT_EQ(v.sections[5].name, "Huge (99999999999999999999999)");
  EXPECT_EQ(v.sections[6].items.size(), 11u);

  CardHost host;
  host.draw("VessarinPrepare", text, 77);
  EXPECT_TRUE(host.drew("Substrate brief"));
  EXPECT_TRUE(host.drew("fix the parser"));
  EXPECT_TRUE(host.drew_italic("relevant to this task"));
  EXPECT_TRUE(host.drew("line two"));
  EXPECT_FALSE(host.drew("line three"));
  EXPECT_TRUE(host.drew_italic("none"));
  // Only set phrases such as "none" are italic; an ordinary item is drawn upright, as the check
  // for "item 8" below confirms.
  EXPECT_FALSE(host.drew_italic("item 8"));
  // Section names are strong: drawn twice, a point apart.
  EXPECT_EQ(host.drawn_times("Relevant artifacts (a few)"), 2u);
  EXPECT_TRUE(host.drew("item 8"));
  EXPECT_FALSE(host.drew("item 9"));
  // Eight of the eleven items are drawn, which leaves 3.
  EXPECT_TRUE(host.drew("+3 more entries"));
  // A result without any heading still shows its text, so the message is not lost.
  host.draw("VessarinPrepare", "VessarinPrepare: no brief", 77);
  EXPECT_TRUE(host.drew("no brief"));
}

// ---- unlocked tools ----

TEST(ToolsUnlockedCard, Reading) {
  // Only "label (names)" makes a group. Leading "and"s are dropped, even two in a row; "empty" is
  // kept with a count of 0 because commas and spaces name no tool; "(Lost)" has no label and
  // "last: x" no list, so both vanish, and neither leaks into the label after it.
  const auto groups = parse_unlocked_groups(
      "Deferred tools unlocked for this run: missions (A, B), and and campaigns (C), empty ( , ,), , (Lost), "
      "last: x, and live UI (D, E). Call now.");
  std::vector<std::pair<std::string, std::size_t>> got;
  for (const auto& g : groups) got.emplace_back(std::string(g.label), g.count);
  const std::vector<std::pair<std::string, std::size_t>> want = {
      {"missions", 2}, {"campaigns", 1}, {"empty", 0}, {"live UI", 2}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(parse_unlocked_groups("no groups here").empty());
  // Without the closing parenthesis there is no group, not even a partial one.
  EXPECT_TRUE(parse_unlocked_groups("unclosed (A, B").empty());

  CardHost host;
  host.draw("LoadTools", "Deferred tools unlocked for this run: missions (MissionScan, MissionClaim), and CI (CiWatch).", 77);
  EXPECT_TRUE(host.drew("Tools unlocked"));
  // The sum over the groups: 2 missions and 1 for CI.
  EXPECT_TRUE(host.drew("3 tools"));
  EXPECT_TRUE(host.drew("MissionClaim"));
  // The group labels are strong (drawn twice, a point apart); the chips are not.
  EXPECT_EQ(host.drawn_times("missions"), 2u);
  EXPECT_EQ(host.drawn_times("MissionClaim"), 1u);
  // A sentence with no groups is shown as text.
  host.draw("LoadTools", "Deferred tools are already unlocked for this run.", 77);
  EXPECT_TRUE(host.drew("already unlocked"));
}

// ---- key-value ----

TEST(KeyValueCard, Reading) {
  // The title is the first line that isn't blank, trimmed. A pair is split at the first colon
  // followed by a space, so "title: Fix: crash on start" keeps its second colon in the value, and
  // "note:without space" is no pair.
  const KeyValueView v = parse_key_value("\n\n  PR #12 Fix  \ntitle: Fix: crash on start\nnote:without space\n state : open ");
  EXPECT_EQ(v.title, "PR #12 Fix");
  const std::vector<std::pair<std::string_view, std::string_view>> want = {{"title", "Fix: crash on start"},
                                                                          {"state", "open"}};
  // The pairs are string_views into the text that was read, so that text has to outlive the view;
  // here it is a literal.
  EXPECT_EQ(v.pairs, want);
  EXPECT_TRUE(parse_key_value("").title.empty());
  EXPECT_TRUE(parse_key_value("only a title").pairs.empty());
  CardHost host;
  host.draw("GitHubPrView", "PR #12 Fix\nstate: OPEN\nurl: https://x.test/pr/12", 77);
  EXPECT_TRUE(host.drew("PR #12 Fix"));
  EXPECT_TRUE(host.drew("OPEN"));
}

// ---- every card with empty and hostile results ----

TEST(WebMissionCards, EmptyAndHostileResultsNeverFail) {
  CardHost host;
  // One line of 10 MiB with no break in it, against many short lines in the next input.
  const std::string big_page = "Fetched https://a.test/\n" + std::string(10 * 1024 * 1024, 'x');
  const std::string many = wm_lines(100000, "line ");
  // The count in the fourth input is ten times 2^64, which no 64-bit number can hold. The last
  // input gives its length of 8 because a string built from the bare literal would end at the zero
  // byte, after "nul".
  const std::string inputs[] = {"",
                                big_page,
                                many,
                                "## Count (184467440737095516160)\n- x",
                                "[bracket header\nk: v",
                                "((((((",
                                "Search results for \"\n1. \n",
                                std::string("nul\0byte", 8)};
  // Each of the 14 tools draws all 8 inputs, also those meant for another card. One host and one
  // id serve them all, so state kept from one result meets the next. There is no check in the
  // loop: a crash or an exception is what fails here.
  for (const char* tool : {"WebFetch", "WebSearch", "Verify", "SkillRead", "DescribeApp", "MissionScan", "CampaignPlan",
                           "CampaignDraft", "MemoryReviewCandidates", "MissionClaim", "MissionResume", "VessarinPrepare",
                           "LoadTools", "GitHubPrView"}) {
    for (const std::string& text : inputs) host.draw(tool, text, 77);
  }
  host.draw("GitHubPrView", "", 77);
  // No input was given, so drawing alone must never have called the opener.
  EXPECT_TRUE(host.opened.empty());
}

}  // namespace
}  // namespace vessarin::tool_cards
