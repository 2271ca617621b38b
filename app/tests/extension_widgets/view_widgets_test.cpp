// Extension views drawn in headless frames with scripted pointer and keys:
// what each part draws over the edge cases of tables, lists, trees, cards,
// key-value rows, meters, forms and the body's caps and grids, and the
// action every clickable kind returns.
#include "extension_widgets/view_widgets.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "extension_widgets/widget_lookups.hpp"
#include "extensions/manifest.hpp"
#include "support/drawn_glyphs.hpp"
#include "support/headless_ui.hpp"
#include "ui/frame_report.hpp"
#include "ui/icons.hpp"
#include "ui/visuals.hpp"
#include "widgets/item_tile.hpp"

namespace vessarin::app::extension_widgets {
namespace {

using ext::ExtAction;
using testing::has_text;
using testing::HeadlessUi;

// The first view of a manifest whose only view is written as `view_json`.
ext::ViewContribution view_of(const std::string& view_json) {
  // A manifest that fails to parse is recorded as a test failure, yet the caller still gets an
  // empty view instead of a read through an error result. The test then runs on, so its later
  // expectations may fail as well; the parser's message printed here is the one to read first.
  auto m = ext::parse_manifest(R"({"id": "ext", "name": "Ext", "views": [)" + view_json + "]}");
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error().message);
  return m.ok() && !m->views.empty() ? m->views.front() : ext::ViewContribution{};
}

// A body of `width` points at the window's left edge, drawn frame by frame.
class Body {
 public:
  // `window`: the window's width when wider than the body (parts drawn
  // past the body's width still show).
  explicit Body(float width = 600, float window = 0)
      : width_(width), window_(std::max(width, window)), ui_(window_ + 40, 2400, testing::vessarin_fonts()) {
    // These two facts are the defaults tests lean on without setting them: a source of
    // `git.branch` draws "main", and a body text of "On {git.branch}" draws "On main".
    facts.workspace_name = "demo";
    facts.git_branch = "main";
  }

  // One frame of `view`'s body (or of the frame with `framed`); the action it returned.
  ActionOut frame(const ext::ViewContribution& view, bool header = false, bool framed = false) {
    ActionOut out;
    ui_.frame([&](ui::Context& ctx) {
      // ImGui takes a window's padding when `Begin` runs, so zero padding has to be pushed before
      // it and can be popped straight after. With the window also at (0, 0), body coordinates
      // equal screen coordinates, which lets a test click at a plain x such as 40.
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(window_, 2400));
      ImGui::Begin("body", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::PopStyleVar();
      const ViewContext context{"ext", view.id, cache};
      // Clearing `with_context` passes a null context, which is how tests draw a view that has no
      // identity to key fetched data or form text by. The form store is handed over either way.
      const HostData data{facts, with_context ? &context : nullptr, &forms};
      // The framed path takes just the view and the data, so `header` and `width_` have no effect
      // when `framed` is set.
      if (framed) {
        out = render_extension_view(ctx, view, data);
      } else {
        out = draw_extension_view_body(ctx, BodyInput{width_, view, header, {}, "Ext"}, data);
      }
      ImGui::End();
    });
    return out;
  }

  // Frames until the pointer, moved to (x, y), pressed and released there,
  // made `view` return an action (the one of the release frame).
  ActionOut click(const ext::ViewContribution& view, float x, float y) {
    // Each step needs a frame of its own: one lets the item under the pointer become hovered, the
    // next sees the press, the last sees the release that completes a click. Actions returned by
    // the first two frames are dropped. The pointer stays where it is, so later frames still hover
    // the item.
    ui_.move(x, y);
    frame(view);
    ui_.press();
    frame(view);
    ui_.release();
    return frame(view);
  }
  // Draws once first, because the rectangles come from the last frame's draw data and must match
  // the layout about to be clicked. A run that is exactly `text` is preferred; failing that, a
  // single word inside a longer run is taken. `nth` is passed by value, so the second search
  // counts from the start again.
  ActionOut click_text(const ext::ViewContribution& view, std::string_view text, std::size_t nth = 0) {
    frame(view);
    std::optional<ui::Rect> r = text_rect(text, nth);
    if (!r) r = word_rect(text, nth);
    EXPECT_TRUE(r) << "no text " << text;
    // With nothing to aim at, the click is skipped and looks like one that returned no action; the
    // expectation above is what marks the test as failed.
    if (!r) return std::nullopt;
    return click(view, (r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2);
  }

  std::vector<std::string> texts() const { return ui_.texts(); }
  // The `nth` drawn run that is exactly `text`.
  std::optional<ui::Rect> text_rect(std::string_view text, std::size_t nth = 0) const {
    // The search reads the current ImGui context's last drawn frame rather than `ui_`, so at least
    // one frame must have been drawn, and a test with two bodies should take the first one's
    // rectangles before it sets up the second.
    for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
      // The short circuit makes `nth` drop only on a matching run. With `nth` = 1 the first match
      // lowers it to 0 and the second match is returned.
      if (t.text == text && nth-- == 0) return t.rect;
    }
    return std::nullopt;
  }
  // The `nth` drawn word `word` (runs drawn close together read as one).
  std::optional<ui::Rect> word_rect(std::string_view word, std::size_t nth = 0) const {
    for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
      // `w` is the index of the current word and `start` the offset where its text begins.
      // `t.words` holds a left and a right x for each word, so word `w` lies at indices 2w and 2w
      // + 1: in "c0 c1" the second word spans `words[2]` to `words[3]`.
      std::size_t start = 0, w = 0;
      while (start <= t.text.size()) {
        std::size_t end = t.text.find(' ', start);
        if (end == std::string::npos) end = t.text.size();
        // Two spaces in a row give an empty piece, which must not advance `w`, or the later words
        // would take the wrong edges. "Issues  ·  2" therefore counts as three words.
        if (end > start) {
          if (t.text.compare(start, end - start, word) == 0 && 2 * w + 1 < t.words.size() && nth-- == 0) {
            // The horizontal edges belong to the word and the vertical ones to the whole run, so
            // the centre of this rectangle is still a point on the word.
            return ui::Rect{t.words[2 * w], t.rect.y0, t.words[2 * w + 1], t.rect.y1};
          }
          ++w;
        }
        // When the last word ends at the end of the text, this puts `start` one past the size and
        // ends the loop.
        start = end + 1;
      }
    }
    return std::nullopt;
  }
  // Counts runs equal to `text`, where the rectangle lookups stop at one match. It serves tests in
  // which several parts must draw the same words.
  std::size_t count_exact(std::string_view text) const {
    std::size_t n = 0;
    for (const std::string& t : texts()) n += t == text;
    return n;
  }
  HeadlessUi& ui() { return ui_; }

  // Facts, fetched results and form texts live as long as the body and are handed to the renderer
  // on each frame. A test changes them between frames to play the host, and text typed into a form
  // in one frame is still there in the next.
  ext::WorkbenchSnapshot facts;
  ext::WidgetDataCache cache;
  ext::FormStore forms;
  bool with_context = true;

 private:
  // `width_` is the width the body is told to lay out in, while `window_` is the width of the
  // ImGui window around it. They differ when a test wants to see parts that run past the body.
  float width_;
  float window_;
  // Has to stay declared after `window_`: members are initialised in declaration order, and the
  // display is made 40 points wider than that value.
  HeadlessUi ui_;
};

// The colour of the first painted glyph `cp` of the last frame.
std::optional<ui::Color32> glyph_colour(char32_t cp) {
  // A glyph is recognised by its place in the font atlas, since draw data holds vertices and no
  // characters. A font without the code point is passed over, and so is one whose glyph was not
  // painted in the last frame.
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
    const ImFontGlyph* g = nullptr;
    for (const ImFontGlyph& each : font->Glyphs) {
      if (each.Codepoint == cp) g = &each;
    }
    if (g == nullptr) continue;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l) {
      for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
        // ImGui copies a glyph's texture corner into its vertices unchanged unless the glyph is
        // clipped, so exact float comparison works here. The top left vertex is enough, as its
        // colour is the one the glyph was drawn in.
        if (v.uv.x == g->U0 && v.uv.y == g->V0) return ui::Color32::from_packed(v.col);
      }
    }
  }
  return std::nullopt;
}

// Turns an action into a string so that a failed comparison prints something readable: the address
// for an open-url action, the type name for other kinds, and "(none)" when nothing was returned.
std::string url_of(const ActionOut& a) {
  if (!a) return "(none)";
  if (const auto* u = std::get_if<ExtAction::OpenUrl>(&a->kind)) return u->url;
  return std::string(a->type());
}

// The title is left out altogether, so there is no heading and hence no middle dot before a row
// count, while the column title and both rows still have to appear.
TEST(ExtensionTable, ABlankTitledTableKeepsItsHeaderAndRows) {
  Body b;
  b.frame(view_of(R"({"id": "v", "title": "V", "tables": [{"columns": [{"id": "a", "title": "Alpha"}],
    "items": [{"a": "one"}, {"a": "two"}]}]})"));
  EXPECT_TRUE(has_text(b.texts(), "Alpha"));
  EXPECT_TRUE(has_text(b.texts(), "one"));
  EXPECT_TRUE(has_text(b.texts(), "two"));
  EXPECT_FALSE(has_text(b.texts(), "\u00B7"));
}

// Walks one table through its states by changing only the cache between frames: no entry means
// loading, an entry with items gives a counted heading and rows, and an entry with an error shows
// the message.
TEST(ExtensionTable, AFetchedTableLoadsThenCountsItsRowsAndShowsAnError) {
  Body b;
  const auto view = view_of(R"({"id": "v", "title": "V", "tables": [{"title": "Issues", "source": "mcp.result",
    "mcp": {"server": "s", "tool": "t"}, "columns": [{"id": "title"}]}]})");
  b.frame(view);
  EXPECT_TRUE(has_text(b.texts(), "Issues"));
  EXPECT_TRUE(has_text(b.texts(), "Loading\u2026"));
  // The key is built from the extension id, the view id and the table itself. "ext" and "v" must
  // match the context that `Body::frame` builds, or the renderer would look under another key and
  // go on showing the loading text.
  const ext::WidgetDataKey key = ext::WidgetDataKey::table("ext", "v", view.tables[0]);
  ext::WidgetResult rows;
  // The last field maps column ids to cell texts. The table has one column with the id "title", so
  // that entry supplies the cell.
  for (const char* t : {"crash", "hang"}) rows.items.push_back(ext::WidgetItem{t, "", "", "", {}, {{"title", t}}});
  b.cache[key] = rows;
  b.frame(view);
  EXPECT_TRUE(has_text(b.texts(), "Issues  \u00B7  2"));
  EXPECT_TRUE(has_text(b.texts(), "crash"));
  EXPECT_FALSE(has_text(b.texts(), "Loading"));
  b.cache[key] = ext::WidgetResult{{}, std::string("MCP result is empty")};
  b.frame(view);
  EXPECT_TRUE(has_text(b.texts(), "MCP result is empty"));
  // Without a view to key the fetch by it never leaves "Loading…".
  b.with_context = false;
  b.frame(view);
  EXPECT_TRUE(has_text(b.texts(), "Loading\u2026"));
}

TEST(ExtensionTable, ColumnsShareTheWidthDownToFortyEightPointsAndEightColumns) {
  {
    // The body is 400 wide: (400 - 8) / 3 = 130.67 for a column, and three of them with two gaps
    // of 4 fill the width exactly. A1 and C1 are two column steps apart, about 269.3 points.
    Body b(400);
    b.frame(view_of(R"({"id": "v", "title": "V", "tables": [{"columns": [{"id": "a"}, {"id": "b"}, {"id": "c"}],
      "items": [{"a": "A1", "b": "B1", "c": "C1"}]}]})"));
    const auto a = b.text_rect("A1"), c = b.text_rect("C1");
    ASSERT_TRUE(a && c);
    // Cells centred in columns of 130.67 with 4 points between them.
    EXPECT_NEAR((c->x0 + c->x1) / 2 - (a->x0 + a->x1) / 2, 2 * (130.6667f + 4), 1.0f);
  }
  // Twenty columns and one row with a cell for each, named so that the text "c7" belongs to column
  // `k7`.
  std::string columns, cells;
  for (int i = 0; i < 20; ++i) {
    columns += (i ? "," : "") + std::string(R"({"id": "k)") + std::to_string(i) + "\"}";
    cells += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\": \"c" + std::to_string(i) + "\"";
  }
  // An even share of 200 points among eight columns would be (200 - 8) / 8 = 24, so the floor of
  // 48 applies. Eight such columns need 8 * 48 + 7 * 4 = 412 points, more than the body has, which
  // is why the window is 800 wide.
  Body b(200, 800);
  b.frame(view_of(R"({"id": "v", "title": "V", "tables": [{"columns": [)" + columns + R"(], "items": [{)" + cells +
                  "}]}]}"));
  // Narrow cells sit so close together that they can read as one run, so they are looked up as
  // words.
  const auto first = b.word_rect("c0"), second = b.word_rect("c1");
  ASSERT_TRUE(first && second);
  EXPECT_NEAR((second->x0 + second->x1) / 2 - (first->x0 + first->x1) / 2, 48 + 4, 1.0f);
  EXPECT_TRUE(b.word_rect("c7"));
  EXPECT_FALSE(b.word_rect("c8"));
}

// The number in the heading is that of the rows drawn, 24, and not the 30 the manifest lists. The
// rows are numbered from 0, so r23 is the last one shown.
TEST(ExtensionTable, ThirtyRowsShowTheFirstTwentyFour) {
  std::string rows;
  for (int i = 0; i < 30; ++i) rows += (i ? "," : "") + std::string(R"({"a": "r)") + std::to_string(i) + "\"}";
  Body b;
  b.frame(view_of(R"({"id": "v", "title": "V", "tables": [{"title": "Many", "columns": [{"id": "a"}], "items": [)" +
                  rows + "]}]}"));
  EXPECT_TRUE(has_text(b.texts(), "Many  \u00B7  24"));
  EXPECT_TRUE(b.text_rect("r23"));
  EXPECT_FALSE(b.text_rect("r24"));
}

// Each block here has content that would draw if its title, label, id or column were not blank.
// One view holds all the kinds, so a single stray text fails the test, and the texts are printed
// to show which block it came from.
TEST(ExtensionBody, BlankTitlesEverywhereDrawNothingButTheirPlaceholders) {
  Body b;
  b.frame(view_of(R"({"id": "v", "title": "V", "blocks": [
    {"type": "kv", "label": " ", "value": "hidden kv"},
    {"type": "card", "title": "", "body": "hidden card"},
    {"type": "meter", "label": " ", "value": 0.5},
    {"type": "list", "title": " ", "items": [{"title": " "}]},
    {"type": "tree", "title": "", "nodes": [{"title": " ", "children": [{"title": "hidden leaf"}]}]},
    {"type": "form", "id": " ", "label": "hidden form", "submit": "Go"},
    {"type": "table", "title": "", "columns": [{"id": " ", "title": " "}], "items": [{"x": "hidden cell"}]}]})"));
  EXPECT_TRUE(b.texts().empty()) << ::testing::PrintToString(b.texts());
}

TEST(ExtensionTable, OnlyRowsWithAnActionHighlightAndClick) {
  Body b;
  const auto view = view_of(R"({"id": "v", "title": "V", "tables": [{"columns": [{"id": "a"}],
    "items": [{"a": "plain"}, {"a": "linked", "action": {"type": "open-url", "url": "https://x/{a}"}}]}]})");
  b.frame(view);
  const auto plain = b.text_rect("plain");
  ASSERT_TRUE(plain);
  // Moves without pressing, so the cursor is checked for hovering alone. The hand is checked again
  // after the click on "linked", where the pointer is still resting on that row.
  b.ui().move((plain->x0 + plain->x1) / 2, (plain->y0 + plain->y1) / 2);
  b.frame(view);
  EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  EXPECT_EQ(b.click_text(view, "plain"), std::nullopt);
  EXPECT_EQ(url_of(b.click_text(view, "linked")), "https://x/linked");
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
}

// Tells three empty lists apart: a static one without a title vanishes, a fetched one shows that
// it is loading even without a title, and a titled static one says that it has nothing.
TEST(ExtensionList, ABlankStaticListDrawsNothingAndAFetchedOneLoads) {
  Body b;
  b.frame(view_of(R"({"id": "v", "title": "V", "lists": [{"title": " ", "items": []}]})"));
  EXPECT_TRUE(b.texts().empty());
  b.frame(view_of(R"({"id": "v", "title": "V", "lists": [{"source": "mcp.result", "mcp": {"server": "s", "tool": "t"}}]})"));
  EXPECT_TRUE(has_text(b.texts(), "Loading\u2026"));
  b.frame(view_of(R"({"id": "v", "title": "V", "lists": [{"title": "Things"}]})"));
  EXPECT_TRUE(has_text(b.texts(), "Nothing here"));
}

// Two rows share a title, so an ImGui id made from the title alone would clash and could send a
// click to the wrong row. The second is clicked before the first to show that neither stands in
// for the other.
TEST(ExtensionList, RowsOfOneTitleReturnTheirOwnActionsAndOnlyActionRowsShowATooltip) {
  Body b;
  const auto view = view_of(R"({"id": "v", "title": "V", "lists": [{"title": "L", "items": [
    {"title": "same", "action": {"type": "open-url", "url": "https://a"}},
    {"title": "same", "action": {"type": "open-url", "url": "https://b"}},
    {"title": "quiet"}]}]})");
  EXPECT_EQ(url_of(b.click_text(view, "same", 1)), "https://b");
  EXPECT_EQ(url_of(b.click_text(view, "same", 0)), "https://a");
  // Hovered: the tooltip shows from the frame after it was measured.
  for (int i = 0; i < 3; ++i) b.frame(view);
  EXPECT_TRUE(has_text(b.texts(), "Open in browser"));
  // The click leaves the pointer on the row without an action. The three frames after it give a
  // tooltip as much time to appear as it had above, so its absence means something.
  EXPECT_EQ(b.click_text(view, "quiet"), std::nullopt);
  for (int i = 0; i < 3; ++i) b.frame(view);
  EXPECT_FALSE(has_text(b.texts(), "Open in browser"));
  EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
}

// The list names a source and has no items of its own, so its row, its count and its action all
// have to come from the snapshot.
TEST(ExtensionList, HostFedListsShowTheSnapshotsRows) {
  Body b;
  b.facts.git_changes = {{"a.txt", "modified", "circle", "amber", ExtAction{ExtAction::OpenPath{"a.txt"}}}};
  b.facts.git_dirty = 1;
  const auto view = view_of(R"({"id": "v", "title": "V", "lists": [{"title": "Dirty", "source": "git.changes"}]})");
  const ActionOut a = b.click_text(view, "a.txt");
  EXPECT_TRUE(has_text(b.texts(), "Dirty  \u00B7  1"));
  ASSERT_TRUE(a);
  EXPECT_EQ(std::get<ExtAction::OpenPath>(a->kind).path, "a.txt");
}

// Builds nested nodes by recursion, each holding the next as its single child. `chain(0, 8)` gives
// n0 down to n8, nine nodes in all, with n8 as the leaf that ends the recursion.
std::string chain(int depth, int levels) {
  if (depth == levels) return R"({"title": "n)" + std::to_string(depth) + "\"}";
  return R"({"title": "n)" + std::to_string(depth) + R"(", "children": [)" + chain(depth + 1, levels) + "]}";
}

// The root uses one of the 48 nodes, which leaves 47 for its hundred children: c0 to c46. The top
// level counts as depth 0, so seven levels end at n6.
TEST(ExtensionTree, ItsBudgetIsFortyEightNodesAndItsDepthSeven) {
  std::string children;
  for (int i = 0; i < 100; ++i) children += (i ? "," : "") + std::string(R"({"title": "c)") + std::to_string(i) + "\"}";
  Body b;
  b.frame(view_of(R"({"id": "v", "title": "V", "trees": [{"nodes": [{"title": "root", "children": [)" + children +
                  "]}]}]}"));
  EXPECT_TRUE(b.text_rect("root"));
  EXPECT_TRUE(b.text_rect("c46"));
  EXPECT_FALSE(b.text_rect("c47"));
  // Eight levels below the top: each opened in turn, down to depth 6.
  const auto deep = view_of(R"({"id": "v", "title": "V", "trees": [{"nodes": [)" + chain(0, 8) + "]}]}");
  // Starts at n1 because n0 is open from the start. `click_text` draws a frame before it searches,
  // so the child revealed by one click can be found by the next.
  for (int d = 1; d <= 6; ++d) b.click_text(deep, "n" + std::to_string(d));
  b.frame(deep);
  EXPECT_TRUE(b.text_rect("n6"));
  EXPECT_FALSE(b.text_rect("n7"));
}

// A node with children has a separate "Open" button for its action, since a click on its row opens
// or closes it. A leaf has nothing to fold, so its whole row carries the action.
TEST(ExtensionTree, AnOpenButtonAndLeafRowsReturnTheirActions) {
  Body b;
  const auto view = view_of(R"({"id": "v", "title": "V", "trees": [{"nodes": [{"title": "top",
    "action": {"type": "open-url", "url": "https://top"}, "children": [
      {"title": "leaf", "action": {"type": "open-url", "url": "https://leaf"}}]}]}]})");
  EXPECT_EQ(url_of(b.click_text(view, "Open")), "https://top");
  EXPECT_EQ(url_of(b.click_text(view, "leaf")), "https://leaf");
}

// The key-value row is drawn beside the card at first and then alone, which shows that the default
// glyph came from the card.
TEST(ExtensionCard, TheDefaultGlyphTheErrorColourAndItsAction) {
  Body b;
  const auto view = view_of(R"({"id": "v", "title": "V", "blocks": [
    {"type": "card", "title": "Plain", "action": {"type": "open-url", "url": "https://card"}},
    {"type": "kv", "label": "Label", "value": "x"}]})");
  b.frame(view);
  EXPECT_TRUE(testing::glyph_centre(ui::code_point(ui::Icon::PuzzlePiece)));
  EXPECT_EQ(url_of(b.click_text(view, "Plain")), "https://card");
  // A key-value row alone draws no glyph.
  b.frame(view_of(R"({"id": "v", "title": "V", "blocks": [{"type": "kv", "label": "Label", "value": "x"}]})"));
  EXPECT_FALSE(testing::glyph_centre(ui::code_point(ui::Icon::PuzzlePiece)));
  // This card asks for a green tone, but a failed fetch takes precedence: the glyph has to be in
  // the theme's error colour.
  const auto fetched = view_of(R"({"id": "v", "title": "V", "blocks": [{"type": "card", "title": "Remote",
    "source": "mcp.result", "icon": "star", "tone": "green", "mcp": {"server": "s", "tool": "t"}}]})");
  b.cache[ext::WidgetDataKey::card("ext", "v", std::get<ext::ViewCard>(fetched.blocks[0].kind))] =
      ext::WidgetResult{{}, std::string("tool failed")};
  b.frame(fetched);
  EXPECT_TRUE(has_text(b.texts(), "tool failed"));
  EXPECT_EQ(glyph_colour(0xE6A2), ui::Visuals::dark_defaults().error);
}

// The click lands on the value text, "main", which the row reads from the snapshot, and still
// returns the action of the whole row.
TEST(ExtensionKv, AClickableRowReturnsItsAction) {
  Body b;
  const auto view = view_of(R"({"id": "v", "title": "V", "kv": [{"label": "Branch", "source": "git.branch",
    "action": {"type": "show-panel", "panel": "source-control"}}]})");
  const ActionOut a = b.click_text(view, "main");
  ASSERT_TRUE(a);
  EXPECT_EQ(std::get<ExtAction::ShowPanel>(a->kind).panel, "source-control");
}

// The dirty ratio fits one twelfth per changed file, capped at full: 3 / 12 is 25%, and 18 / 12 =
// 1.5 shows as 100%. The value 1e39 is too large for a float and also shows as full, so "100%"
// appears twice in the first frame.
TEST(ExtensionMeter, PercentagesByTheChangedFilesAndAnEmptyTrack) {
  Body b;
  const auto view = view_of(R"({"id": "v", "title": "V", "meters": [{"label": "Tree", "source": "git.dirty_ratio"},
    {"label": "Zero", "value": 0}, {"label": "Huge", "value": 1e39}]})");
  b.facts.git_dirty = 18;
  b.frame(view);
  EXPECT_TRUE(b.text_rect("100%"));
  EXPECT_TRUE(b.text_rect("0%"));
  EXPECT_EQ(b.count_exact("100%"), 2u);
  b.facts.git_dirty = 3;
  b.frame(view);
  EXPECT_TRUE(b.text_rect("25%"));
}

TEST(ExtensionForm, SubmittingStoresTheTextAndReturnsItsAction) {
  // Both views use the view id "v" and the form id "q", so they share one stored text. The first
  // has no action of its own, which makes submitting it refresh the view.
  const auto refresh = view_of(R"({"id": "v", "title": "V", "forms": [{"id": "q", "submit": "Go"}]})");
  const auto run = view_of(R"({"id": "v", "title": "V", "forms": [{"id": "q", "placeholder": "type",
    "action": {"type": "run-command", "command": "grep {q} {value}"}}]})");
  Body b;
  b.frame(refresh);
  // Focus the field (left of the button), type, then press Go.
  const auto go = b.text_rect("Go");
  ASSERT_TRUE(go);
  // Focus has to come first, since typed text goes to the active field. The height is taken from
  // the button because field and button share a row.
  b.click(refresh, 40, (go->y0 + go->y1) / 2);
  b.ui().text("abc");
  b.frame(refresh);
  const ActionOut a = b.click_text(refresh, "Go");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->type(), "refresh-view");
  EXPECT_EQ(b.forms.at(*ext::form_store_key("ext", "v", "q")), "abc");
  // Enter submits too, and fills the command.
  b.frame(run);
  // The same key as before: the field holds the text typed there.
  const auto hint = b.text_rect("abc");
  ASSERT_TRUE(hint);
  // The click on "Go" took the focus away, so the field is clicked again before Enter is sent. The
  // submit then comes back from the very next frame.
  b.click(run, hint->x0 + 2, (hint->y0 + hint->y1) / 2);
  b.ui().key(ui::Key::Enter);
  const ActionOut r = b.frame(run);
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<ExtAction::RunCommand>(r->kind).command, "grep abc abc");
  // Without a view context a form is not drawn.
  b.with_context = false;
  b.frame(refresh);
  EXPECT_FALSE(b.text_rect("Go"));
}

// Forty rows are offered and the first 32 are drawn, k0 to k31. In the second view one block is
// enough to keep the card section from being drawn at all.
TEST(ExtensionBody, BlocksAreCappedAndWinOverTheFixedSections) {
  std::string blocks;
  for (int i = 0; i < 40; ++i) {
    blocks += (i ? "," : "") + std::string(R"({"type": "kv", "label": "k)") + std::to_string(i) + R"(", "value": "v"})";
  }
  Body b;
  b.frame(view_of(R"({"id": "v", "title": "V", "blocks": [)" + blocks + "]}"));
  EXPECT_TRUE(b.text_rect("k31"));
  EXPECT_FALSE(b.text_rect("k32"));
  b.frame(view_of(R"({"id": "v", "title": "V", "cards": [{"title": "Fixed card"}],
    "blocks": [{"type": "kv", "label": "Block row", "value": "x"}]})"));
  EXPECT_TRUE(b.text_rect("Block row"));
  EXPECT_FALSE(b.text_rect("Fixed card"));
}

// The two widths sit on either side of the switch, and 400 itself already gives two columns. Side
// by side, each cell is (400 - 8) / 2 = 196 wide, so the second card starts 196 + 8 = 204 points
// after the first.
TEST(ExtensionBody, GridsHaveOneColumnBelowFourHundredPointsAndTwoAbove) {
  const auto view = view_of(R"({"id": "v", "title": "V", "cards": [{"title": "First"}, {"title": "Second"}]})");
  Body narrow(399);
  narrow.frame(view);
  const auto a = narrow.text_rect("First"), b = narrow.text_rect("Second");
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(a->x0, b->x0, 1.5f);
  EXPECT_LT(a->y1, b->y0);
  Body wide(400);
  wide.frame(view);
  const auto c = wide.text_rect("First"), d = wide.text_rect("Second");
  ASSERT_TRUE(c && d);
  EXPECT_NEAR(c->y0, d->y0, 1.5f);
  EXPECT_NEAR(d->x0 - c->x0, 196 + 8, 1.5f); // dbg
}

// `Body` leaves `git_behind` unset, so the condition of the first block does not hold. The second
// has a valid action but a title of spaces alone.
TEST(ExtensionBody, HiddenOrBlankActionBlocksDrawNothingAndVisibleOnesClick) {
  Body b;
  const auto view = view_of(R"({"id": "v", "title": "V", "blocks": [
    {"type": "action", "title": "Hidden", "when": "git.behind", "action": {"type": "refresh-view"}},
    {"type": "action", "title": "   ", "action": {"type": "refresh-view"}},
    {"type": "action", "title": " Shown ", "action": {"type": "open-url", "url": "https://shown"}}]})");
  b.frame(view);
  EXPECT_FALSE(has_text(b.texts(), "Hidden"));
  EXPECT_EQ(url_of(b.click_text(view, "Shown")), "https://shown");
}

TEST(ExtensionBody, AnEmptyViewWithTheHeaderShowsThePlaceholderOnTheAccent) {
  // Pairs an accent with the colour the icon must have on it: a dark glyph on the light amber and
  // a white one on the deep blue.
  struct Case {
    ui::Color32 accent;
    ui::Color32 glyph;
  };
  for (const Case c : {Case{ui::Color32::rgb(0xd8, 0xa2, 0x00), ui::Color32::rgb(29, 32, 33)},
                       Case{ui::Color32::rgb(20, 40, 120), ui::Color32::rgb(255, 255, 255)}}) {
    Body b;
    ui::Visuals v = ui::Visuals::dark_defaults();
    // The accent is read from the selection stroke, so the visuals have to be changed before the
    // frame is drawn. Each case gets a new body, which keeps one theme from reaching the next.
    v.selection_stroke.color = c.accent;
    b.ui().ctx().set_visuals(v);
    b.frame(view_of(R"({"id": "v", "title": "Lonely", "icon": "robot"})"), true);
    EXPECT_TRUE(b.text_rect("Lonely"));
    EXPECT_TRUE(b.text_rect("from Ext"));
    EXPECT_EQ(glyph_colour(0xE762), c.glyph);
  }
}

// A key-value row with a label and no value is enough to count as content. The title, the "from"
// line and the icon are expected here just as in the empty view.
TEST(ExtensionBody, AViewWithContentAndTheHeaderShowsItsTile) {
  Body b;
  b.frame(view_of(R"({"id": "v", "title": "Tiled", "icon": "robot", "kv": [{"label": "x"}]})"), true);
  EXPECT_TRUE(b.text_rect("Tiled"));
  EXPECT_TRUE(b.text_rect("from Ext"));
  EXPECT_TRUE(testing::glyph_centre(0xE762));
}

// Ten buttons are declared and b0 to b7 are drawn. Each has its own address, so the result shows
// which button was hit.
TEST(ExtensionFrame, ButtonsAreTheFirstEightVisibleAndTheLastDrawnActionWins) {
  std::string actions;
  for (int i = 0; i < 10; ++i) {
    actions += (i ? "," : "") + std::string(R"({"title": "b)") + std::to_string(i) +
               R"(", "action": {"type": "open-url", "url": "https://b)" + std::to_string(i) + "\"}}";
  }
  Body b;
  const auto view = view_of(R"({"id": "v", "title": "V", "body": "On {git.branch}", "actions": [)" + actions + "]}");
  b.frame(view, false, true);
  EXPECT_TRUE(has_text(b.texts(), "On main"));
  EXPECT_TRUE(b.text_rect("b7"));
  EXPECT_FALSE(b.text_rect("b8"));
  const auto b3 = b.text_rect("b3");
  ASSERT_TRUE(b3);
  // Repeats the steps of `Body::click` by hand, because that helper draws the body without its
  // frame, where these buttons would not be under the pointer.
  b.ui().move((b3->x0 + b3->x1) / 2, (b3->y0 + b3->y1) / 2);
  b.frame(view, false, true);
  b.ui().press();
  b.frame(view, false, true);
  b.ui().release();
  EXPECT_EQ(url_of(b.frame(view, false, true)), "https://b3");
}

// Draws the tile straight into a window without any view, so the contrast rule is checked apart
// from the header code that also depends on it.
TEST(ItemTile, GlyphsAreDarkOnWhiteAndWhiteOnBlack) {
  for (const auto& [fill, glyph] : {std::pair{ui::Color32::rgb(255, 255, 255), ui::Color32::rgb(29, 32, 33)},
                                    std::pair{ui::Color32::rgb(0, 0, 0), ui::Color32::rgb(255, 255, 255)}}) {
    HeadlessUi h(400, 200, testing::vessarin_fonts());
    h.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 200));
      ImGui::Begin("tile", nullptr, ImGuiWindowFlags_NoDecoration);
      widgets::item_tile(ctx, fill, 0xE2AC, "Pulse", "a second line");
      ImGui::End();
    });
    EXPECT_TRUE(testing::has_text(h.texts(), "Pulse"));
    EXPECT_TRUE(testing::has_text(h.texts(), "a second line"));
    EXPECT_EQ(glyph_colour(0xE2AC), glyph);
  }
}

}  // namespace
}  // namespace vessarin::app::extension_widgets
