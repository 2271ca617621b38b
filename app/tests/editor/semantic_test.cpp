// The server's underlines and inlay hints: the readers of the two replies
// (tables of good and bad input), the lines a scrolled view asks for, and
// headless frames of a view whose client posts into a channel the test reads
// and takes events from one the test fills.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "editor/lsp/lsp_client.hpp"
#include "editor/view/editor_view.hpp"
#include "editor/view/semantic.hpp"
#include "editor_support.hpp"
#include "lsp/file_uri.hpp"
#include "ui/fonts.hpp"

namespace vessarin::editor {
namespace {

using testing::EditorRig;

// Builds the text by one insert at 0, so offsets in the expected spans are character positions in
// exactly this string.
EditorDocument doc_of(std::string_view text) {
  EditorDocument d;
  d.insert(0, text);
  return d;
}

// Malformed text makes the parse throw, which fails the test instead of passing as an empty reply.
// The text "null" gives a pointer to a JSON null, which is a different input from a null pointer.
lsp::JsonValue json_of(std::string_view text) { return std::make_shared<const Json>(Json::parse(text)); }

// The expected colours. In the tables below the client's own list gives kVariable for type 8,
// kKeyword for 15, kClass for 2 and kNamespace for 0; kOther is the fallback for a type without a
// known name.
constexpr ui::Color32 kVariable = ui::Color32::rgb(216, 162, 0);
constexpr ui::Color32 kKeyword = ui::Color32::rgb(196, 107, 0);
constexpr ui::Color32 kClass = ui::Color32::rgb(90, 209, 230);
constexpr ui::Color32 kNamespace = ui::Color32::rgb(122, 192, 138);
constexpr ui::Color32 kOther = ui::Color32::rgb(136, 170, 204);

TEST(SemanticTokens, DecodeTable) {
  const EditorDocument doc = doc_of("let abcdefg = 1;\n  keyword here\nthird\n");
  struct Case {
    const char* data;
    std::vector<SemanticSpan> want;
  };
  // An incomplete group at the end is ignored and the full ones before it stay, but one negative,
  // fractional or non-numeric value empties the whole result. 3.0 passes as a whole number. A
  // token of length 0 gives no span yet still moves the position: the next one, 4 further on,
  // starts at 4.
  const Case cases[] = {
      {R"([0,4,3,8,0, 1,2,5,15,0])", {{4, 7, kVariable}, {17 + 2, 17 + 7, kKeyword}}},
      {R"({"resultId":"1","data":[0,4,3,8,0, 1,2,5,15,0]})", {{4, 7, kVariable}, {19, 24, kKeyword}}},
      {R"([0,0,3,8,0, 0,4])", {{0, 3, kVariable}}},
      {R"([0,0,3,8,0, 0,4,1,-1,0])", {}},
      {R"([0,0,3,8,0, 2.5,0,1,1,0])", {}},
      {R"([0,0,3,8,"0"])", {}},
      {R"([0,0,3,8,3.0])", {{0, 3, kVariable}}},
      {R"([0,0,3,19,0])", {{0, 3, kOther}}},
      {R"([0,0,3,4000000,0])", {{0, 3, kOther}}},
      {R"([0,0,0,8,0, 0,4,2,8,0])", {{4, 6, kVariable}}},
      {R"([0,0,3,0,0, 0,4,3,2,0])", {{0, 3, kNamespace}, {4, 7, kClass}}},
      // Past the line's end and past the text's end: clamped, then empty.
      {R"([0,10,100,8,0, 50,0,5,8,0])", {{10, 16, kVariable}}},
      {R"([])", {}},
      {R"(null)", {}},
      {R"({"data":"x"})", {}},
      {R"("text")", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_semantic_tokens(json_of(c.data), doc), c.want) << c.data;
  }
  // No reply at all, as opposed to the JSON null in the table, must also give an empty list.
  EXPECT_TRUE(decode_semantic_tokens(nullptr, doc).empty());
}

TEST(SemanticTokens, PositionsCountUtf16AsTheDocumentDoes) {
  // Every start and length on every line, and a line past the end, against
  // the document's own conversion; tokens on consecutive lines, and lines
  // ending in "\r\n".
  const EditorDocument crlf = doc_of("ab\r\n\U0001F600c\r\n\r\nlast");
  for (std::uint32_t line = 0; line < 5; ++line) {
    Json data = Json::array();
    for (std::uint32_t l = 0; l <= line; ++l) {
      for (int v : {l == 0 ? 0 : 1, 0, 3, 8, 0}) data.push_back(v);
    }
    const auto spans = decode_semantic_tokens(std::make_shared<const Json>(data), crlf);
    std::vector<SemanticSpan> want;
    for (std::uint32_t l = 0; l <= line; ++l) {
      const std::size_t a = crlf.lsp_position_to_char(l, 0);
      const std::size_t b = crlf.lsp_position_to_char(l, 3);
      // The blank line and the line past the end have nothing to cover, and the decoder must leave
      // such tokens out rather than return empty spans.
      if (b > a) want.push_back({a, b, kVariable});
    }
    EXPECT_EQ(spans, want) << line;
  }
  const EditorDocument doc = doc_of("a\U0001F600b\U0001F600\n\U0001F600\n");
  for (std::uint32_t line = 0; line < 3; ++line) {
    for (std::uint32_t col = 0; col < 8; ++col) {
      for (std::uint32_t len = 1; len < 4; ++len) {
        const Json data = Json::array({line, col, len, 8, 0});
        const auto spans = decode_semantic_tokens(std::make_shared<const Json>(data), doc);
        const std::size_t start = doc.lsp_position_to_char(line, col);
        const std::size_t end = doc.lsp_position_to_char(line, col + len);
        // Where both ends convert to the same character no span may come back, and the checks on
        // spans[0] below would have nothing to read.
        if (end <= start) {
          EXPECT_TRUE(spans.empty()) << line << ":" << col << "+" << len;
          continue;
        }
        ASSERT_EQ(spans.size(), 1u) << line << ":" << col << "+" << len;
        EXPECT_EQ(spans[0].start, start) << line << ":" << col << "+" << len;
        EXPECT_EQ(spans[0].end, end) << line << ":" << col << "+" << len;
      }
    }
  }
  // Several tokens on one line, each counted from the one before.
  const auto spans = decode_semantic_tokens(json_of("[0,1,2,8,0, 0,2,1,8,0, 0,1,1,8,0, 1,0,2,8,0]"), doc);
  EXPECT_EQ(spans, (std::vector<SemanticSpan>{{1, 2, kVariable}, {2, 3, kVariable}, {3, 4, kVariable}, {5, 6, kVariable}}));
}

TEST(SemanticTokens, TheServersLegendNamesTheColour) {
  const EditorDocument doc = doc_of("class A {}\nfunction f() {}\n");
  const auto data = json_of(R"([0,6,1,0,0, 1,9,1,1,0, 0,4,1,2,0, 0,1,1,9,0])");
  // typescript-language-server's legend starts with these.
  const std::vector<std::string> ts = {"class", "function", "enum", "interface", "namespace"};
  // With a legend the type number is an index into the server's names, and the name picks the
  // colour. Here 0 is "class", 1 "function" and 2 "enum", while 9 lies beyond the five names.
  const std::vector<SemanticSpan> spans = decode_semantic_tokens(data, doc, ts);
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_EQ(spans[0].color, kClass);
  EXPECT_EQ(spans[1].color, kSemanticTokenColors[12].color) << "function";
  EXPECT_EQ(spans[2].color, kSemanticTokenColors[3].color) << "enum";
  EXPECT_EQ(spans[3].color, kOther) << "past the legend";
  // Under the client's own list the same numbers name other types.
  EXPECT_EQ(decode_semantic_tokens(data, doc).at(0).color, kNamespace);
  EXPECT_EQ(decode_semantic_tokens(json_of("[0,6,1,0,0]"), doc, {"class", "function"}).at(0).color, kClass);
  // A variable through the legend: "function" shares the fallback colour,
  // this one does not, and the client's own list has a parameter at 7.
  const std::vector<std::string> ts_types = {"class",         "enum", "interface", "namespace",
                                             "typeParameter", "type", "parameter", "variable"};
  // The same number 7 is "variable" in this legend and another type in the client's list. The
  // check that the two colours differ keeps this pair of expectations from passing when the legend
  // is ignored.
  EXPECT_EQ(decode_semantic_tokens(json_of("[1,9,1,7,0]"), doc, ts_types).at(0).color, kVariable);
  EXPECT_EQ(decode_semantic_tokens(json_of("[1,9,1,7,0]"), doc).at(0).color, kSemanticTokenColors[7].color);
  EXPECT_NE(kSemanticTokenColors[7].color, kVariable);
  // An unknown name, a number past the legend and a name that is not one.
  EXPECT_EQ(semantic_token_color(0, {"decorator"}), kOther);
  EXPECT_EQ(semantic_token_color(3, {"class"}), kOther);
  EXPECT_EQ(semantic_token_color(0, {""}), kOther);
  // No legend: the client's own list, 19 and above one colour.
  for (std::uint32_t t = 0; t < 19; ++t) EXPECT_EQ(semantic_token_color(t, {}), kSemanticTokenColors[t].color) << t;
  EXPECT_EQ(semantic_token_color(19, {}), kOther);
  EXPECT_EQ(semantic_token_color(8, {}), kVariable);
  // A legend of 1,000 names.
  std::vector<std::string> many(1000, "unknown");
  // Only the last name is a known one, so the colour is right only if index 999 is looked up
  // without a lower limit on the legend's size.
  many[999] = "variable";
  EXPECT_EQ(semantic_token_color(999, many), kVariable);
}

// 200,000 tokens of five numbers, one per line, over a text of 20,000 lines. The limit must stop
// the list long before the text ends.
TEST(SemanticTokens, AMillionNumbersKeepEightThousandSpans) {
  std::string text;
  for (int i = 0; i < 20'000; ++i) text += "abc def\n";
  const EditorDocument doc = doc_of(text);
  Json data = Json::array();
  for (int i = 0; i < 200'000; ++i) {
    for (int v : {i == 0 ? 0 : 1, 0, 3, 8, 0}) data.push_back(v);
  }
  ASSERT_EQ(data.size(), 1'000'000u);
  const auto spans = decode_semantic_tokens(std::make_shared<const Json>(std::move(data)), doc);
  ASSERT_EQ(spans.size(), kMaxSemanticSpans);
  EXPECT_EQ(spans.back().start, doc.line_start(7999));
}

TEST(InlayHints, ReadTable) {
  const EditorDocument doc = doc_of("let x = f(1);\nsecond\n");
  const std::string sixty(60, 'a');
  struct Case {
    std::string reply;
    std::vector<InlayHint> want;
  };
  // Label parts are joined from plain strings and from objects whose "value" is a string; other
  // parts are skipped. A line break, "\r\n" included, becomes one space. The limit of 40
  // characters holds for the joined label, so "more" after sixty letters is lost.
  const Case cases[] = {
      {R"([{"position":{"line":0,"character":5},"label":": number"}])", {{": number", 5}}},
      {R"([{"position":{"line":0,"character":10},"label":[{"value":"a:"},{"value":" "}]}])", {{"a: ", 10}}},
      {R"([{"position":{"line":0,"character":0},"label":["one", "two"]}])", {{"onetwo", 0}}},
      {R"([{"position":{"line":0,"character":0},"label":[{"value":"x"},{"tooltip":"t"},{"value":7},3,"y"]}])",
       {{"xy", 0}}},
      {R"([{"position":{"line":0,"character":1},"label":""}, {"position":{"line":0,"character":1},"label":[]}])", {}},
      {R"([{"position":{"line":0,"character":1},"label":7}, 5, "x", {"position":{"line":0}}])", {}},
      {R"([{"label":"nowhere"}, {"position":{"line":-1,"character":"x"},"label":"zero"}])",
       {{"nowhere", 0}, {"zero", 0}}},
      {R"([{"position":{"line":1,"character":99},"label":"end"}, {"position":{"line":9,"character":0},"label":"past"}])",
       {{"end", 20}, {"past", 21}}},
      {R"([{"position":{"line":0,"character":0},"label":"two\nlines\r\nhere"}])", {{"two lines here", 0}}},
      {R"([{"position":{"line":0,"character":2},"label":")" + sixty + R"("}])", {{std::string(40, 'a'), 2}}},
      {R"([{"position":{"line":0,"character":2},"label":[")" + sixty + R"(", "more"]}])", {{std::string(40, 'a'), 2}}},
      {R"([{"position":{"line":0,"character":2},"label":")" + std::string(50, 'x') + "\u00e9\u00e9" + R"("}])",
       {{std::string(40, 'x'), 2}}},
      {R"({"label":"not a list"})", {}},
      {R"(null)", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_inlay_hints(json_of(c.reply), doc), c.want) << c.reply;
  }
  // Characters are counted, not bytes: 20 letters and 22 accented ones
  // keep 20 and 20.
  std::string accented;
  for (int i = 0; i < 22; ++i) accented += "\u00e9";
  const auto cut = read_inlay_hints(
      json_of(R"([{"position":{"line":0,"character":0},"label":")" + std::string(20, 'b') + accented + R"("}])"), doc);
  ASSERT_EQ(cut.size(), 1u);
  // An accented letter here is two bytes in UTF-8, so 40 bytes of `accented` are the 20 letters
  // that fit after the 20 plain ones. A cut by bytes would keep only 10.
  EXPECT_EQ(cut[0].label, std::string(20, 'b') + accented.substr(0, 40));
}

TEST(InlayHints, FiveHundredKeepTheFirstFourHundred) {
  const EditorDocument doc = doc_of("x\n");
  Json hints = Json::array();
  // Each label is the hint's own index, which shows below which ones were kept. All share one
  // position, so equal positions must not be merged.
  for (int i = 0; i < 500; ++i) hints.push_back({{"position", {{"line", 0}, {"character", 0}}}, {"label", std::to_string(i)}});
  const auto read = read_inlay_hints(std::make_shared<const Json>(std::move(hints)), doc);
  ASSERT_EQ(read.size(), kMaxInlayHints);
  EXPECT_EQ(read.back().label, "399");
}

TEST(RangeRequestLines, AroundTheVisibleRows) {
  struct Case {
    float scroll;
    std::size_t rows;
    std::uint32_t first, last;
  };
  for (const Case c : {Case{180, 30, 10, 48}, Case{0, 0, 0, 9}, Case{-50, 5, 0, 13}, Case{17.9f, 1, 0, 9},
                       Case{1e12f, 10, 4294967295u, 4294967295u}, Case{std::nanf(""), 2, 0, 10}}) {
    EXPECT_EQ(range_request_lines(c.scroll, c.rows), (std::pair{c.first, c.last})) << c.scroll << " " << c.rows;
  }
}

// --- headless frames ---------------------------------------------------

template <class C>
std::vector<C> taken(lsp::LspInbox& inbox) {
  // Empties the inbox without waiting. Commands of other types are taken out and dropped too, so a
  // later call sees only what was posted since this one.
  std::vector<C> out;
  while (auto c = inbox->try_recv()) {
    if (auto* one = std::get_if<C>(&*c)) out.push_back(std::move(*one));
  }
  return out;
}

// An editor whose language client is tied to two channels held by the test: `inbox` receives what
// the client posts, and `events` is filled by the test in place of a server's replies.
struct OverlayRig {
  EditorRig rig;
  lsp::LspInbox inbox = make_channel<lsp::LspCommand>();
  lsp::LspEvents events = make_channel<lsp::LspEvent>();
  OverlayRig(bool semantic, bool hints, const std::string& name, std::string_view text) {
    LspClient& c = rig.editor().lsp_client();
    // The server path is one that should not exist, so the tests do not depend on a language
    // server being installed.
    c.worker_config.server_override = lsp::LspWorkerConfig::ServerOverride{"/nonexistent/server", {}};
    c.command_sender = inbox;
    c.event_receiver = events;
    // The settings and channels are in place before the file is opened, because the first frames
    // of the tab may already post requests.
    rig.settings().semantic_highlight = semantic;
    rig.settings().inlay_hints = hints;
    rig.open_kept(name, text);
    frames(3);
  }
  OpenTab& tab() { return rig.editor().tabs()[rig.editor().active()]; }
  EditorView& view() { return tab().view; }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) rig.frame();
  }
  std::string uri() { return lsp::file_uri_from_path(tab().file.path); }
  std::int32_t version() { return lsp_document_version(tab().file.document.version()); }
  // Uses the document's version at the time of the call. A test that wants a stale reply must take
  // the fields before it edits.
  lsp::event::ReplyFields fields() { return {uri(), 99, 1, version()}; }
};

TEST(SemanticFrames, BothSettingsOffAskNothing) {
  OverlayRig r(false, false, "a.py", "x = 1\n");
  EXPECT_TRUE(taken<lsp::command::RangeRequest>(r.inbox).empty());
  // A new scroll position would change the range asked for, so this shows that the settings hold
  // requests back, not an unchanged range.
  r.view().text.scroll_y = 400;
  r.frames();
  EXPECT_TRUE(taken<lsp::command::RangeRequest>(r.inbox).empty());
  EXPECT_FALSE(r.view().language_state.range_request);
}

TEST(SemanticFrames, AskedOncePerVersionAndRangeAndAgainWhenEitherChanges) {
  OverlayRig r(true, true, "a.py", "x = 1\ny = 2\n");
  auto asked = taken<lsp::command::RangeRequest>(r.inbox);
  // The loaded text's first frame still knew the rows of the empty tab that
  // read "Loading…": its pair asked for fewer lines; the next pair is the
  // one that counts.
  ASSERT_TRUE(asked.size() == 2u || asked.size() == 4u) << asked.size();
  // Requests come in pairs, semantic tokens first and then hints; dropping the first two leaves
  // the pair for the settled row count.
  if (asked.size() == 4u) asked.erase(asked.begin(), asked.begin() + 2);
  EXPECT_TRUE(asked[0].semantic_tokens);
  EXPECT_FALSE(asked[1].semantic_tokens);
  EXPECT_EQ(asked[0].version, r.version());
  EXPECT_EQ(asked[0].range, (lsp::LspRange{0, 0, static_cast<std::uint32_t>(r.view().text.visible_rows) + 8, 0}));
  r.frames(3);
  EXPECT_TRUE(taken<lsp::command::RangeRequest>(r.inbox).empty()) << "the same version and lines";
  // An edit: nothing in its own frame (the caret moved), then once.
  r.tab().file.document.insert(0, "# ");
  // The insert bypasses the keyboard, so the caret's movement is flagged by hand; this is what
  // makes the next frame count as typing.
  r.tab().file.selections.blink_reset = true;
  r.frames(1);
  EXPECT_TRUE(taken<lsp::command::RangeRequest>(r.inbox).empty()) << "not while typing";
  r.frames(2);
  asked = taken<lsp::command::RangeRequest>(r.inbox);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].version, r.version());
  // Only the hints setting: only hints are asked for.
  r.rig.settings().semantic_highlight = false;
  r.view().text.scroll_y = 180;
  r.view().text.visible_rows = 30;
  r.tab().file.document.insert(0, "#");
  r.frames(3);
  asked = taken<lsp::command::RangeRequest>(r.inbox);
  // The number of requests is left open; the first must carry the range that follows from the
  // scroll and rows set above, 10 to 10 + 30 + 8.
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].range, (lsp::LspRange{10, 0, 48, 0})) << "scrolled to 180 points with 30 rows";
  for (const auto& a : asked) EXPECT_FALSE(a.semantic_tokens);
}

TEST(SemanticFrames, TheLaterReplyOfTheVersionWinsAndAnotherVersionIsNotDrawn) {
  OverlayRig r(true, true, "a.py", "alpha = beta\n");
  r.events->send(lsp::event::SemanticTokens{r.fields(), json_of("[0,0,5,8,0]"), {}});
  r.events->send(lsp::event::SemanticTokens{r.fields(), json_of("[0,8,4,15,0]"), {}});
  lsp::event::SemanticTokens other{r.fields(), json_of("[0,0,1,8,0]"), {}};
  // Sent last and with a matching version, so it would replace the right answer if the file's
  // address were not compared.
  other.uri = lsp::file_uri_from_path(r.rig.root() / "other.py");
  r.events->send(std::move(other));
  r.frames(1);
  // All three events are taken in one frame. The second reply replaces the first instead of adding
  // to it, leaving "beta" at 8 to 12.
  EXPECT_EQ(r.view().language_state.semantic.items, (std::vector<SemanticSpan>{{8, 12, kKeyword}}));
  const float top = r.view().first_row_top();
  const float lh = testing::ViewTabRig::line_height();
  const ui::Color32 shade = ui::scale_color(kKeyword, 0.7f);
  // Counts vertices, not quads: those in the underline's shade within a narrow band at the bottom
  // of the first row. The band keeps out anything of that colour elsewhere. One filled rectangle
  // has four vertices, hence the minimum below.
  auto underline_quads = [&] {
    int n = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
      for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
        if (v.col == shade.packed() && v.pos.y >= top + lh - 2.5f && v.pos.y <= top + lh + 0.5f) ++n;
      }
    }
    return n;
  };
  r.frames(1);
  EXPECT_GE(underline_quads(), 4) << "the span's underline at the row's bottom";
  // A reply of the old version after an edit: dropped; the spans of the
  // old version are not drawn at the new one.
  const lsp::event::ReplyFields old = r.fields();
  r.tab().file.document.insert(0, " ");
  r.events->send(lsp::event::SemanticTokens{old, json_of("[0,0,5,8,0]"), {}});
  r.frames(1);
  EXPECT_TRUE(r.view().language_state.semantic.items.empty());
  EXPECT_EQ(underline_quads(), 0);
}

TEST(SemanticFrames, AStaleSpanIsNotPaintedBeforeTheFeaturesRun) {
  OverlayRig r(true, false, "a.py", "alpha\n");
  // Places a span directly and marks it as belonging to the current version, so that only the edit
  // that follows makes it stale. Drawn after the insert, 0 to 5 would cover "xalph" instead of
  // "alpha".
  r.view().language_state.semantic.items = {{0, 5, kVariable}};
  r.view().language_state.semantic.version.mark(r.tab().file.document.version());
  r.tab().file.document.insert(0, "x");
  r.frames(1);
  EXPECT_TRUE(r.view().language_state.semantic.items.empty()) << "dropped where the caches follow the document";
}

TEST(SemanticFrames, AHintAtALinesEndIsDrawnAfterItsLastCharacter) {
  OverlayRig r(false, true, "a.py", "value = compute\nz\n");
  r.events->send(lsp::event::InlayHints{
      r.fields(), json_of(R"([{"position":{"line":0,"character":15},"label":"HINTEND"},
                                {"position":{"line":0,"character":0},"label":"HINTSTART"}])")});
  r.frames(2);
  ASSERT_EQ(r.view().language_state.inlay.items.size(), 2u);
  // The end hint's glyphs follow the line's last glyph on its row, in
  // order and without overlap, so the glyph runs read them as one word.
  EXPECT_TRUE(app::testing::has_text(r.rig.ui().texts(), "computeHINTEND"));
  const auto start_hint = r.rig.ui().word_centres("HINTSTART");
  const auto joined = r.rig.ui().word_centres("computeHINTEND");
  ASSERT_EQ(start_hint.size(), 1u);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_LT(start_hint[0].x, joined[0].x) << "a hint at the line's start stands at its first character";
  // Switched off: the hints go and nothing more is asked.
  r.rig.settings().inlay_hints = false;
  // One frame is enough to clear the stored hints and the record of the last request; the hints
  // must not linger until the next edit.
  r.frames(1);
  EXPECT_TRUE(r.view().language_state.inlay.items.empty());
  EXPECT_FALSE(r.view().language_state.range_request);
  EXPECT_TRUE(r.rig.ui().word_centres("HINTEND").empty());
}

TEST(SemanticFrames, EveryRequestFailingDrawsNothingAndAsksNoMore) {
  OverlayRig r(true, true, "a.py", "alpha\n");
  (void)taken<lsp::command::RangeRequest>(r.inbox);
  for (int i = 0; i < 3; ++i) {
    // A null result stands for a failed request. The fields match the open file and its version,
    // so the reply is not merely dropped as stale.
    r.events->send(lsp::event::SemanticTokens{r.fields(), nullptr, {}});
    r.events->send(lsp::event::InlayHints{r.fields(), nullptr});
    r.frames(2);
  }
  EXPECT_TRUE(r.view().language_state.semantic.items.empty());
  EXPECT_TRUE(r.view().language_state.inlay.items.empty());
  // The failures must still count as answered: asking again each time would repeat the request
  // without end for a server that keeps failing.
  EXPECT_TRUE(taken<lsp::command::RangeRequest>(r.inbox).empty()) << "no retry before the version or scroll changes";
}

}  // namespace
}  // namespace vessarin::editor
