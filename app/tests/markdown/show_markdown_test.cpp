// show_markdown in headless frames: file and memory chips become pending
// requests, ordinary links open only when they are web or mail addresses,
// Copy puts the code on the clipboard, tables choose their layout by width,
// the cache parses a text once per change, and bad input draws without a
// crash or a toolkit assertion.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "system_open/system_open.hpp"
#include "markdown/render_cache.hpp"
#include "markdown/show_markdown.hpp"
#include "markdown/table.hpp"
#include "markdown/viewer.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::markdown {
namespace {

using app::testing::HeadlessUi;
using app::testing::vessarin_fonts;

// Draws markdown in headless frames, clicks at chosen points and judges the result by what stays
// behind: pending values in the UI context, the clipboard, the list of opened targets, the cache's
// counters or the laid-out fragments. Harness keeps one UI and one cache together over several
// frames, so state carries from one draw to the next. Its cache callback and the functions made by
// drawing hold the address of the Harness, so it must stay where it was built and outlive them.
// The table, report and layout tests use a bare HeadlessUi instead.
struct Harness {
  HeadlessUi ui{800, 900, vessarin_fonts()};
  std::vector<std::string> opened;
  MarkdownRenderCache cache{[this](std::string_view t) { opened.emplace_back(t); }};
  view_model::PathIndex index;
  const view_model::PathIndex* path_index = nullptr;

  // Returns a frame body that can be run repeatedly: text, width and after are copied in, so the
  // caller may change its string later. The window sits at the origin, which makes click
  // coordinates window coordinates. The fixed id "reply" makes successive texts of one Harness
  // share a cache entry.
  std::function<void(ui::Context&)> drawing(const std::string& text, float width = 760,
                                            std::function<void()> after = {}) {
    return [this, text, width, after](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 900));
      ImGui::Begin("md", nullptr, ImGuiWindowFlags_NoDecoration);
      show_markdown(ctx, cache, text, ui::text_id("reply"), path_index);
      if (after) after();
      ImGui::End();
    };
  }
};

TEST(ShowMarkdown, FileAndMemoryChipsBecomePendingRequests) {
  Harness h;
  const std::string text = "- see `src/main.rs` and `mem_0123456789ab`\n";
  h.ui.frame(h.drawing(text));
  // The link line starts at the window's padding; the bullet "-" is a word,
  // then "see", then the chip.
  const auto texts = h.ui.texts();
  ASSERT_FALSE(texts.empty());
  // Walk along the line until a click lands on a chip.
  std::optional<std::string> file;
  // Glyph widths depend on the font, so the test sweeps the row in steps of 6 instead of fixing a
  // chip's position. Pending values are taken after every click, which ties a hit to the click
  // that made it.
  for (float x = 8; x < 400 && !file; x += 6) {
    h.ui.click(x, 16, h.drawing(text));
    file = take_pending_link_values(h.ui.ctx()).file;
  }
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(*file, "src/main.rs");
  std::optional<std::string> memory;
  // This sweep starts over at the left and crosses the file chip again; a file request taken on
  // the way is dropped, because only memory is read here.
  for (float x = 8; x < 700 && !memory; x += 6) {
    h.ui.click(x, 16, h.drawing(text));
    memory = take_pending_link_values(h.ui.ctx()).memory;
  }
  ASSERT_TRUE(memory.has_value());
  EXPECT_EQ(*memory, "mem_0123456789ab");
}

// Marks hooks directly instead of clicking, so that several are set before one collection. Two
// files compete and a.rs wins, the memory is kept beside it, and the halvicor-other hook yields no
// value though its flag is cleared too.
TEST(ShowMarkdown, HookClicksYieldTheFirstFileAndFirstMemory) {
  Harness h;
  h.cache.register_hook("halvicor-file:a.rs");
  h.cache.register_hook("halvicor-file:b.rs");
  h.cache.register_hook("halvicor-mem:mem_1");
  h.cache.register_hook("halvicor-other:x");
  for (const char* t : {"halvicor-file:a.rs", "halvicor-file:b.rs", "halvicor-mem:mem_1", "halvicor-other:x"}) {
    EXPECT_TRUE(h.cache.mark_clicked(t));
  }
  // Only registered targets can be marked; an unknown one is reported with false.
  EXPECT_FALSE(h.cache.mark_clicked("halvicor-file:unregistered"));
  h.ui.frame([&](ui::Context& ctx) { take_link_hook_clicks(ctx, h.cache); });
  const PendingLinkValues v = take_pending_link_values(h.ui.ctx());
  EXPECT_EQ(v.file, "a.rs");
  EXPECT_EQ(v.memory, "mem_1");
  for (const auto& [target, flag] : h.cache.hooks()) EXPECT_FALSE(flag) << target;
  // A later write replaces an earlier one; both kinds stay side by side.
  h.ui.frame([&](ui::Context& ctx) {
    ctx.memory().insert<std::string>(ui::text_id(kPendingFileKey), std::string("one"));
    ctx.memory().insert<std::string>(ui::text_id(kPendingFileKey), std::string("two"));
  });
  EXPECT_EQ(take_pending_link_values(h.ui.ctx()).file, "two");
  // Taking also removes: the call above returned "two", so an immediate second call finds nothing
  // and one click cannot be handled twice.
  EXPECT_FALSE(take_pending_link_values(h.ui.ctx()).file.has_value());
}

TEST(ShowMarkdown, OrdinaryLinksOpenOnlyForWebAndMail) {
  struct Case {
    const char* markdown;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"[x](https://example.com/page)", true},   {"[x](mailto:a@b.c)", true},
      {"[x](file:///etc/passwd)", false},        {"[x](javascript:alert(1))", false},
      {"[x](vscode://run)", false},
  };
  for (const auto& c : cases) {
    // A new Harness for each case starts with an empty opened list, so a link opened by one case
    // cannot count for the next.
    Harness h;
    const std::string text = std::string("Link here: ") + c.markdown + "\n";
    // The sweep stops at the first opened target. A refused link gets all 59 clicks, from x = 8 to
    // 298, so its empty list is not the result of one missed click.
    for (float x = 8; x < 300 && h.opened.empty(); x += 5) h.ui.click(x, 16, h.drawing(text));
    EXPECT_EQ(!h.opened.empty(), c.opens) << c.markdown;
  }
}

TEST(ShowMarkdown, CopyPutsTheCodeWithoutTrailingLineFeeds) {
  Harness h;
  const std::string text = "```rust\nfn main() {}\n\n\n```\n";
  h.ui.frame(h.drawing(text));
  bool copied = false;
  // Searches for the Copy button from the right end of the block's top rows: x from 740 down to
  // 602, y at 10, 16, 22 and 28. A clipboard that is no longer empty marks the hit.
  for (float x = 740; x > 600 && !copied; x -= 6) {
    for (float y = 10; y < 34 && !copied; y += 6) {
      h.ui.click(x, y, h.drawing(text));
      copied = !h.ui.clipboard().empty();
    }
  }
  ASSERT_TRUE(copied);
  EXPECT_EQ(h.ui.clipboard(), "fn main() {}");
}

TEST(ShowMarkdown, TablesChooseTheirLayoutByWidth) {
  const std::vector<std::string> five = {"Name", "Kind", "Size", "Owner", "State"};
  // The rows are uneven on purpose: the second has three cells under five headers, and the first
  // has five cells under the two- and three-column headers.
  const std::vector<std::vector<std::string>> rows = {{"a", "b", "c", "d", "e"}, {"**x**", "`y`", "[l](u)"}};
  struct Case {
    float width;
    std::vector<std::string> header;
    view_model::TableLayout expected;
  };
  // Width per column does not decide alone: five columns at 1200 have 240 each and still stack,
  // while two at 200 have 100 each and stack as well. Five at 300, with 60 each, scroll.
  const std::vector<Case> cases = {
      {300, five, view_model::TableLayout::Scrolling},
      {700, five, view_model::TableLayout::Stacked},
      {1200, five, view_model::TableLayout::Stacked},
      {1200, {"A", "B", "C"}, view_model::TableLayout::Grid},
      {200, {"A", "B"}, view_model::TableLayout::Stacked},
  };
  for (const auto& c : cases) {
    HeadlessUi ui(1400, 900, vessarin_fonts());
    TableResponse r;
    // The same table is drawn three times and only the last response is checked, which gives sizes
    // carried over from earlier frames time to settle.
    for (int i = 0; i < 3; ++i) {
      ui.frame([&](ui::Context& ctx) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        // The extra 16 makes room for the window's padding on both sides, 8 each, leaving c.width
        // for the table.
        ImGui::SetNextWindowSize(ImVec2(c.width + 16, 900));
        ImGui::Begin("t", nullptr, ImGuiWindowFlags_NoDecoration);
        r = draw_markdown_table(ctx, c.header, rows, ui::text_id("table"));
        ImGui::End();
      });
    }
    EXPECT_EQ(r.layout, c.expected) << c.width;
    // Holds for the scrolling layout too: the reported frame is the part inside the window, not
    // the full width of the columns. The 1 allows for rounding.
    EXPECT_LE(r.frame.width(), c.width + 1) << c.width;
  }
}

TEST(ShowMarkdown, TheCacheParsesOncePerChange) {
  Harness h;
  std::string text = "# Title\n\nsome *text*\n";
  for (int i = 0; i < 5; ++i) h.ui.frame(h.drawing(text));
  EXPECT_EQ(h.cache.parse_count(), 1u);
  text += "more\n";
  h.ui.frame(h.drawing(text));
  EXPECT_EQ(h.cache.parse_count(), 2u);
  EXPECT_EQ(h.cache.text_count(), 1u);  // a changed text replaces its own entry
  // These frames tell the cache the frame number but draw no text, so the entry goes unused for
  // longer than kKeepFrames and is dropped.
  for (std::uint64_t i = 0; i < MarkdownRenderCache::kKeepFrames + 2; ++i) {
    h.ui.frame([&](ui::Context&) { h.cache.begin_use(static_cast<std::uint64_t>(ImGui::GetFrameCount())); });
  }
  EXPECT_EQ(h.cache.text_count(), 0u);
}

TEST(ShowMarkdown, BadInputDrawsWithoutFailing) {
  std::string nested;
  for (int i = 0; i < 1000; ++i) nested += "> ";
  nested += "deep\n\n";
  // Indents cycle from 0 to 78 spaces, so the list keeps deepening and falling back to the margin,
  // after a quote nested 1000 levels deep.
  for (int i = 0; i < 1000; ++i) nested += std::string(static_cast<std::size_t>(i % 40) * 2, ' ') + "- item\n";
  std::string wide = "|";
  std::string sep = "|";
  for (int i = 0; i < 200; ++i) {
    wide += " h |";
    sep += " --- |";
  }
  std::string tall = "| a | b | c |\n|---|---|---|\n";
  for (int i = 0; i < 10000; ++i) tall += "| 1 | 2 | 3 |\n";
  const std::vector<std::string> inputs = {
      "```\nunclosed fence\n", "odd ` backticks ` here `", "broken ](link and [nested [brackets]](x.md)",
      "[j](javascript:alert(1)) [c](custom:thing) `../../.ssh/id_rsa` [e](halvicor-file:)",
      "<script>alert(1)</script>\n\n<img src=\"http://x/y.png\">\n\n![alt](http://x/y.png)",
      wide + "\n" + sep + "\n| 1 |\n", tall, "|||\n", std::string(1 << 20, 'w') + "\n", nested,
      "\xE2\x80\x8B" + std::string(500, 'z') + "\xE2\x80\x8B" + std::string(500, 'y'),
  };
  for (const auto& input : inputs) {
    Harness h;
    h.ui.frame(h.drawing(input, 300));
    // The second frame draws the same text again from the cache filled by the first, so both the
    // parsing and the reuse path run.
    h.ui.frame(h.drawing(input, 300));
    SUCCEED();
  }
}

// Checks both sides of the limit: 16000 characters pass whole, and one more brings the "report
// truncated" line.
TEST(ShowMarkdown, DelegateReportsAreCutAt16000Characters) {
  struct Case {
    std::size_t length;
    bool truncated;
  };
  for (const Case c : {Case{16000, false}, Case{16001, true}}) {
    HeadlessUi ui(800, 6000, vessarin_fonts());
    MarkdownRenderCache cache{[](std::string_view) {}};
    std::string report;
    while (report.size() < c.length) report += "word ";
    // The loop adds five characters at a time and overshoots, to 16005 for the second case; this
    // trims the report to the exact length.
    report.resize(c.length);
    ui.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      // The window is 6000 high so that the line looked for below is not clipped out of the drawn
      // texts.
      ImGui::SetNextWindowSize(ImVec2(780, 6000));
      ImGui::Begin("d", nullptr, ImGuiWindowFlags_NoDecoration);
      show_delegate_report(ctx, cache, report, ui::text_id("card"), nullptr);
      ImGui::End();
    });
    bool has_line = false;
    for (const auto& t : ui.texts()) has_line = has_line || t.find("report truncated") != std::string::npos;
    EXPECT_EQ(has_line, c.truncated) << c.length;
  }
}

TEST(MarkdownViewer, RawHtmlIsLiteralTextAndImagesShowTheirAltText) {
  HeadlessUi ui(400, 200, vessarin_fonts());
  ui.frame([&](ui::Context& ctx) {
    const ViewerStyle style = viewer_style(ctx.visuals(), 14);
    const ViewerLayout layout =
        layout_document(view_model::parse_commonmark("<script>alert(1)</script>\n\nsee ![a chart](http://x/c.png) and <b>x</b>\n"),
                        360, style);
    std::string all;
    // The separator shows where fragments end, so the searches below succeed only if the tag and
    // the alt text each stay within one fragment.
    for (const Fragment& f : layout.fragments) all += f.text + "|";
    EXPECT_NE(all.find("<script>alert(1)</script>"), std::string::npos) << all;
    EXPECT_NE(all.find("a chart"), std::string::npos) << all;
    EXPECT_NE(all.find("<b>"), std::string::npos) << all;
    // An ASSERT inside a lambda leaves only the lambda, not the test; it still guards the index in
    // the next lines. The image is recorded as a link whose target is its source.
    ASSERT_EQ(layout.links.size(), 1u);
    EXPECT_TRUE(layout.links[0].image);
    EXPECT_EQ(layout.links[0].target, "http://x/c.png");
    // Words wrap inside the width, and a word wider than it breaks.
    const ViewerLayout narrow = layout_document(view_model::parse_commonmark(std::string(200, 'm') + " tail\n"), 80, style);
    for (const Fragment& f : narrow.fragments) EXPECT_LE(f.x + f.w, 80.5f) << f.text;
    // Unbroken, the text would be two fragments, the long word and "tail"; more than three proves
    // that the word was split.
    EXPECT_GT(narrow.fragments.size(), 3u);
  });
}

TEST(OpenExternalLink, RefusesEveryTargetButWebAndMailWithoutStartingAnything) {
  // Only refusals are tried here: an allowed target would start the real
  // xdg-open (the window test runs a fake one).
  for (const char* target : {"file:///etc/passwd", "javascript:alert(1)", "custom://x", "../../.ssh/id_rsa", "",
                             "https://a b", "-https://x"}) {
    // A returned value is the refusal message and it repeats the target unchanged, so the empty
    // target gives "Could not open : only web and mail links open". A web scheme is not enough by
    // itself: a space inside or a dash in front is refused too.
    const auto refused = app::SystemOpener().open_external_link(target);
    ASSERT_TRUE(refused.has_value()) << target;
    EXPECT_EQ(*refused, std::string("Could not open ") + target + ": only web and mail links open");
  }
}

TEST(ShowMarkdown, TableCellLinksLookLikeLinksButDoNotClick) {
  HeadlessUi ui(400, 200, vessarin_fonts());
  ViewerLayout layout;
  ui.frame([&](ui::Context& ctx) {
    const ViewerStyle style = viewer_style(ctx.visuals(), 14);
    // The final false turns links off: fragments keep the link colour and underline, but their
    // link index stays -1 and the layout's link list stays empty.
    layout = layout_segments(view_model::parse_inline_markdown("see [docs](https://x.org) and **b**"), 300, style, false);
    ASSERT_FALSE(layout.fragments.empty());
    bool saw_link = false;
    for (const Fragment& f : layout.fragments) {
      EXPECT_EQ(f.link, -1) << f.text;
      // Matches by prefix, since the fragment may carry more than the bare word.
      if (f.text.rfind("docs", 0) == 0) {
        saw_link = true;
        EXPECT_EQ(f.color, style.link);
        EXPECT_TRUE(f.flags & kFragUnderline);
      }
      if (f.text == "b") {
        EXPECT_EQ(f.color, style.strong);
      }
    }
    EXPECT_TRUE(saw_link);
    EXPECT_TRUE(layout.links.empty());
  });
  // An empty cell still takes one row.
  ui.frame([&](ui::Context& ctx) {
    EXPECT_GT(layout_segments({}, 100, viewer_style(ctx.visuals(), 14), true).height, 0.0f);
  });
}

}  // namespace
}  // namespace vessarin::markdown
