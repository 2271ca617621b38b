/*
 * Plays the highlight worker by hand to check what the view and its worker tell each other once
 * per frame. Each test but one drives an `Exchange`: a frame syncs the view with the document and
 * runs `exchange_highlights`, the test reads the updates queued for the worker, and it queues
 * coloured lines that a later frame takes in. No thread runs, so the outcome depends only on the
 * order of these calls. Versions tie the two directions together: a reply counts only if it
 * carries the version the view last announced.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "editor/highlight_worker/highlight_worker.hpp"
#include "editor/view/editor_view.hpp"

namespace vessarin::editor {
namespace {

using highlight_worker::HighlightedLine;
using highlight_worker::HighlightLink;
using highlight_worker::HighlightRange;
using highlight_worker::HighlightUpdate;

const highlight::HighlightSpan kRed{0, 1, highlight::Rgba::rgb(0xFF0000)};

EditorDocument lines_doc(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += "line " + std::to_string(i) + "\n";
  EditorDocument doc;
  doc.set_text(Rope::from_utf8(text));
  return doc;
}

// A view whose worker is played by the test: the link's channels without a
// thread, handed out by the starter (which counts its calls).
struct Exchange {
  EditorView view;
  // Not owned: taken from the `unique_ptr` just before the starter gives it away. It is null until
  // a first frame has called the starter, so `updates` and `answer` need a frame before them.
  HighlightLink* link = nullptr;
  int starts = 0;
  // The lambda captures `this`, so the `Exchange` must stay in place while the starter is in use.
  HighlightStarter starter() {
    return [this] {
      ++starts;
      auto made = HighlightLink::unattended();
      link = made.get();
      return made;
    };
  }
  void frame(const EditorDocument& doc, bool dark = true) {
    view.sync_with_document(const_cast<EditorDocument&>(doc));
    exchange_highlights(view, doc, dark, starter());
  }
  // Empties the request queue; requests of other kinds are taken out and dropped. Updates pile up
  // over several frames until this is called.
  std::vector<HighlightUpdate> updates() {
    std::vector<HighlightUpdate> out;
    while (auto r = link->requests()->try_recv()) {
      if (auto* u = std::get_if<HighlightUpdate>(&*r)) out.push_back(std::move(*u));
    }
    return out;
  }
  // Only queues the reply; the view's spans change at the next `frame`.
  void answer(std::uint64_t version, std::size_t line) {
    link->replies()->send(HighlightedLine{{kRed}, version, line});
  }
  // Every line coloured for the current version, and nothing waiting.
  void colour_all(const EditorDocument& doc) {
    for (std::size_t l = 0; l < doc.line_count(); ++l) answer(view.highlighting.exchange_version.at(), l);
    frame(doc);
    (void)updates();
  }
};

TEST(HighlightExchange, AnEditKeepsTheColoursAboveItAndUpdatesFromItsLine) {
  struct Case {
    const char* name;
    std::vector<std::size_t> edited_lines;  // in this order, before one frame
    std::size_t from_line;
  };
  const std::vector<Case> cases = {
      {"typing on line 500", {500}, 500},
      {"lines 40 then 10", {40, 10}, 10},
      {"lines 10 then 40", {10, 40}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorDocument doc = lines_doc(999);  // 1,000 lines with the empty last one
    Exchange ex;
    ex.frame(doc);
    ASSERT_EQ(ex.updates().size(), 1u);
    ex.colour_all(doc);
    ASSERT_EQ(ex.view.highlighting.line_spans.size(), 1000u);
    // Each edit is synced on its own but only one frame follows, so both edits must merge into one
    // update from the smaller line: 10 for {40, 10} and for {10, 40}. The "x" holds no newline, so
    // line numbers don't shift.
    for (const std::size_t line : c.edited_lines) {
      doc.insert(doc.line_start(line), std::string_view("x"));
      ex.view.sync_with_document(doc);
    }
    ex.frame(doc);
    const std::vector<HighlightUpdate> sent = ex.updates();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].from_line, c.from_line);
    EXPECT_EQ(sent[0].version, doc.version());
    EXPECT_EQ(sent[0].text.to_utf8(), doc.text().to_utf8());
    ASSERT_FALSE(ex.view.highlighting.line_spans.empty());
    EXPECT_EQ(ex.view.highlighting.line_spans.rbegin()->first, c.from_line - 1);
    EXPECT_EQ(ex.view.highlighting.line_spans.size(), c.from_line);
    // No further change: no further `Update`.
    ex.frame(doc);
    EXPECT_TRUE(ex.updates().empty());
  }
}

TEST(HighlightExchange, ResultsOfAnOlderVersionAreDropped) {
  EditorDocument doc = lines_doc(3);
  Exchange ex;
  ex.frame(doc);
  const std::uint64_t old_version = doc.version();
  doc.insert(0, std::string_view("a"));
  ex.frame(doc);
  ASSERT_EQ(ex.updates().size(), 2u);
  ASSERT_NE(old_version, doc.version());
  // An empty galley as a marker: it must survive the dropped reply and go with the accepted one,
  // since a line laid out in old colours has to be built again.
  ex.view.text.line_galleys.emplace(1, ui::Galley{});
  ex.answer(old_version, 1);
  ex.frame(doc);
  EXPECT_EQ(ex.view.highlighting.line_spans.count(1), 0u);
  EXPECT_EQ(ex.view.text.line_galleys.count(1), 1u);
  ex.answer(doc.version(), 1);
  ex.frame(doc);
  ASSERT_EQ(ex.view.highlighting.line_spans.count(1), 1u);
  EXPECT_EQ(ex.view.highlighting.line_spans.at(1), (std::vector<highlight::HighlightSpan>{kRed}));
  EXPECT_EQ(ex.view.text.line_galleys.count(1), 0u);
}

TEST(HighlightExchange, BrightnessChangesEmptyTheCachesAndUpdateFromTheTop) {
  struct Case {
    const char* name;
    bool first_dark;
    bool second_dark;
    std::size_t updates_after_second;
  };
  const std::vector<Case> cases = {
      {"light at the first frame", false, false, 0},
      {"dark to light", true, false, 1},
      {"light to dark", false, true, 1},
      {"dark stays", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorDocument doc = lines_doc(5);
    Exchange ex;
    ex.frame(doc, c.first_dark);
    std::vector<HighlightUpdate> first = ex.updates();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].from_line, 0u);
    EXPECT_EQ(first[0].dark, c.first_dark);
    for (std::size_t l = 0; l < 6; ++l) ex.answer(ex.view.highlighting.exchange_version.at(), l);
    ex.frame(doc, c.first_dark);
    ASSERT_EQ(ex.view.highlighting.line_spans.size(), 6u);
    ex.view.text.line_galleys.emplace(0, ui::Galley{});
    const std::uint64_t told = ex.view.highlighting.exchange_version.at();
    ex.frame(doc, c.second_dark);
    // Lines the worker coloured for the first brightness, still on the way.
    ex.answer(told, 2);
    ex.frame(doc, c.second_dark);
    const std::vector<HighlightUpdate> second = ex.updates();
    ASSERT_EQ(second.size(), c.updates_after_second);
    if (!second.empty()) {
      EXPECT_EQ(second[0].from_line, 0u);
      EXPECT_EQ(second[0].dark, c.second_dark);
      EXPECT_GT(second[0].version, told);
      EXPECT_TRUE(ex.view.highlighting.line_spans.empty());
      EXPECT_TRUE(ex.view.text.line_galleys.empty());
    } else {
      EXPECT_EQ(ex.view.highlighting.line_spans.size(), 6u);
    }
  }
}

TEST(HighlightExchange, AWorkerThatCannotStartLeavesTheViewUncoloured) {
  EditorDocument doc = lines_doc(3);
  EditorView view;
  int starts = 0;
  const HighlightStarter refuse = [&starts]() -> std::unique_ptr<HighlightLink> {
    ++starts;
    return nullptr;
  };
  // Brightness flips on each frame, yet one refusal is final: the starter isn't called again.
  for (int frame = 0; frame < 3; ++frame) exchange_highlights(view, doc, frame % 2 == 0, refuse);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(view.highlighting.link, nullptr);
  EXPECT_TRUE(view.highlighting.line_spans.empty());
}

TEST(HighlightExchange, TheViewPathGoesWithSlashes) {
  EditorDocument doc = lines_doc(1);
  Exchange ex;
  // On POSIX systems a backslash is an ordinary file name character, so the expected path needs an
  // explicit replacement there, not just the generic path form.
  ex.view.path = std::filesystem::path("dir\\sub/file.rs");
  ex.view.language = "rs";
  ex.frame(doc);
  const std::vector<HighlightUpdate> sent = ex.updates();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "dir/sub/file.rs");
  EXPECT_EQ(sent[0].language, "rs");
}

}  // namespace
}  // namespace vessarin::editor
