// The preview's diagram cache and views in headless frames, with a stand-in
// renderer that answers at once: one job per distinct source, the shared
// entry, eviction by last drawing, the texture budget and the three views.
#include "editor/preview/mermaid.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <string>

#include "editor/preview/markdown_preview.hpp"
#include "support/headless_ui.hpp"
#include "support/wait.hpp"
#include "util/fnv.hpp"

namespace vessarin::editor {
namespace {

using app::testing::has_text;
using app::testing::HeadlessUi;
using app::testing::vessarin_fonts;

// Gives the same picture for every source, so what the tests tell apart is the cache's work and
// not the drawing. A source beginning with "pie" is refused, which is how a test gets a failed
// entry.
class CountingRenderer final : public diagram::SvgRenderer {
 public:
  Result<std::string> mermaid_to_svg(std::string_view source, const CancelFlag&) override {
    // Counted before the refusal, so failed renders are included.
    ++calls;
    if (source.starts_with("pie")) return Error(ErrorKind::InvalidData, "unsupported diagram");
    return std::string(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"40\">"
        "<rect x=\"4\" y=\"4\" width=\"100\" height=\"30\" fill=\"#f0f0f0\" stroke=\"#333\"/></svg>");
  }
  // Atomic because render jobs run away from the thread that draws the frames and reads the count.
  std::atomic<int> calls{0};
};

struct PreviewRig {
  HeadlessUi ui{700, 600, vessarin_fonts()};
  MarkdownPreviewState state;
  std::shared_ptr<CountingRenderer> renderer = std::make_shared<CountingRenderer>();
  // Has to happen before the first `draw`, which may already start a job. The rig keeps its own
  // pointer to read the count.
  PreviewRig() { state.mermaid.renderer = renderer; }

  // The caller gives a new revision with each changed text, also when an edit is taken back.
  void draw(const stdfs::path& path, std::uint64_t revision, const std::string& text) {
    ui.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(700, 600));
      ImGui::Begin("mermaid_preview", nullptr, ImGuiWindowFlags_NoDecoration);
      show_markdown_preview(ctx, state, path, revision, text, 0, 600);
      ImGui::End();
    });
  }
  // Frames until no diagram of `text` is pending.
  bool settle(const stdfs::path& path, std::uint64_t revision, const std::string& text) {
    // Looks at the whole cache, so a pending diagram of an earlier document holds it up too, while
    // a text without diagrams settles on the first try. The second `draw` makes `drew` see the
    // settled views and not the frame in which a result arrived.
    return vessarin::testing::wait_until([&] {
      draw(path, revision, text);
      for (const auto& [hash, entry] : state.mermaid.textures) {
        if (std::holds_alternative<MermaidPending>(entry.state)) return false;
      }
      draw(path, revision, text);
      return true;
    });
  }
  bool drew(std::string_view needle) { return has_text(ui.texts(), needle); }
};

// `diagram` must end in a line feed, or the closing fence would join its last line and the block
// would stay open.
std::string doc_with(const std::string& diagram) { return "# Notes\n\n```mermaid\n" + diagram + "```\n\nafter\n"; }

TEST(MermaidPreview, PendingFirstThenTheCard) {
  PreviewRig rig;
  const std::string text = doc_with("graph TD\n  A --> B\n");
  rig.draw("/w/a.md", 1, text);
  // Even a renderer that answers at once leaves the first frame pending, as the result is taken
  // over in a later one.
  EXPECT_TRUE(rig.drew("Rendering mermaid preview..."));
  ASSERT_TRUE(rig.settle("/w/a.md", 1, text));
  EXPECT_FALSE(rig.drew("Rendering mermaid preview..."));
  EXPECT_FALSE(rig.drew("graph TD")) << "the source is no longer shown as code";
  const auto& entry = rig.state.mermaid.textures.at(fnv1a64("graph TD\n  A --> B\n"));
  const auto* ready = std::get_if<MermaidReady>(&entry.state);
  ASSERT_NE(ready, nullptr);
  // The SVG is 120 x 40 and is rasterised at twice its size, giving 240 x 80.
  EXPECT_EQ(ready->pixel_width, 240u);
  EXPECT_EQ(ready->pixel_height, 80u);
  EXPECT_EQ(ready->texture.handle().name, "mermaid-" + std::to_string(fnv1a64("graph TD\n  A --> B\n")));
}

TEST(MermaidPreview, IdenticalSourcesShareOneJobAcrossDocuments) {
  PreviewRig rig;
  const std::string diagram = "graph LR\n  X --> Y\n";
  const std::string twice = doc_with(diagram) + "\n## Again\n\n```mermaid\n" + diagram + "```\n";
  // The second document is drawn before the first is waited for, so sharing has to work for an
  // entry that may still be pending.
  rig.draw("/w/one.md", 1, twice);
  rig.draw("/w/two.md", 1, doc_with(diagram));
  ASSERT_TRUE(rig.settle("/w/one.md", 1, twice));
  ASSERT_TRUE(rig.settle("/w/two.md", 1, doc_with(diagram)));
  // Three blocks in two documents have the same text, hence the same hash: one job, one render,
  // one entry.
  EXPECT_EQ(rig.state.mermaid.jobs_started, 1u);
  EXPECT_EQ(rig.renderer->calls.load(), 1);
  EXPECT_EQ(rig.state.mermaid.textures.size(), 1u);
}

TEST(MermaidPreview, AnEditStartsANewJobAndRevertingFindsTheOldEntry) {
  PreviewRig rig;
  const std::string before = doc_with("graph TD\n  A --> B\n");
  const std::string after = doc_with("graph TD\n  A --> C\n");
  ASSERT_TRUE(rig.settle("/w/a.md", 1, before));
  ASSERT_TRUE(rig.settle("/w/a.md", 2, after));
  EXPECT_EQ(rig.state.mermaid.jobs_started, 2u);
  // Revision 3 is new, but the entry is found by the hash of the diagram's text, so neither path
  // nor revision matters.
  ASSERT_TRUE(rig.settle("/w/a.md", 3, before));
  EXPECT_EQ(rig.state.mermaid.jobs_started, 2u) << "the first text's picture was still cached";
  EXPECT_EQ(rig.renderer->calls.load(), 2);
}

TEST(MermaidPreview, ARejectedDiagramShowsTheNoteOverItsSource) {
  PreviewRig rig;
  const std::string text = doc_with("pie\n  \"dogs\": 3\n");
  ASSERT_TRUE(rig.settle("/w/p.md", 1, text));
  EXPECT_TRUE(rig.drew("mermaid \xe2\x80\x94 preview unavailable for this diagram"));
  EXPECT_TRUE(rig.drew("\"dogs\": 3"));
}

TEST(MermaidPreview, AnUnclosedFenceAndHugeTextFailWithoutHarm) {
  PreviewRig rig;
  const std::string unclosed = "intro\n\n```mermaid\ngraph TD\n  A --> B\n";
  ASSERT_TRUE(rig.settle("/w/u.md", 1, unclosed));
  EXPECT_EQ(rig.state.mermaid.textures.size(), 1u);
  // The block runs to the end of the text and is rendered like a closed one; a missing fence is no
  // failure in itself.
  EXPECT_TRUE(std::holds_alternative<MermaidReady>(rig.state.mermaid.textures.begin()->second.state));
  // A megabyte of diagram text (allowed in full) fails without reaching the renderer.
  std::string huge = "```mermaid\ngraph TD\n";
  while (huge.size() < (1u << 20)) huge += "  N" + std::to_string(huge.size()) + " --> M\n";
  huge += "```\n";
  // The text is over 256 KiB, so without this the preview would pause and never reach the diagram.
  // Path and revision must equal those passed to `settle`.
  rig.state.full_preview_allowed = std::make_pair(stdfs::path("/w/huge.md"), std::uint64_t{1});
  const int calls = rig.renderer->calls.load();
  ASSERT_TRUE(rig.settle("/w/huge.md", 1, huge));
  EXPECT_TRUE(rig.drew("preview unavailable for this diagram"));
  // The count is the one from before the huge text, so the diagram was refused for its size before
  // any render.
  EXPECT_EQ(rig.renderer->calls.load(), calls);
}

// Makes a finished render without a job, at 4 bytes a pixel: 4096 x 4096 takes 64 MiB. The natural
// size is left unset.
diagram::MermaidResult picture(std::uint64_t hash, std::uint32_t w, std::uint32_t h) {
  diagram::MermaidResult r;
  r.hash = hash;
  r.image = diagram::DiagramImage{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200)};
  return r;
}

TEST(MermaidCache, FullCacheDropsTheEntryDrawnLongestAgoNeverOneDrawnThisFrame) {
  HeadlessUi ui;
  MermaidCache cache;
  // Needed because `request_mermaid` below starts real jobs; `store_mermaid_result` alone does
  // without, as the budget test shows.
  cache.renderer = std::make_shared<CountingRenderer>();
  // Frame by frame, 64 diagrams each drawn once: 0 is the oldest.
  for (std::uint64_t h = 0; h < kMermaidMaxEntries; ++h) {
    ui.frame([&](ui::Context& ctx) { store_mermaid_result(ctx, cache, picture(h, 2, 2)); });
    // No view draws these entries, so the mark a drawing would leave is set by hand. Each store
    // has a frame of its own, which gives every entry a different age.
    cache.textures.at(h).drawn_frame = ui.ctx().frame_number();
  }
  ui.frame([&](ui::Context& ctx) {
    (void)request_mermaid(ctx, cache, "graph TD\n  new --> one\n");
  });
  // One entry went and one came, so the size stays at the limit.
  EXPECT_EQ(cache.textures.size(), kMermaidMaxEntries);
  EXPECT_FALSE(cache.textures.contains(0)) << "the one drawn longest ago went";
  EXPECT_TRUE(cache.textures.contains(1));
  // All drawn this frame: none goes, the new one is added beside them.
  ui.frame([&](ui::Context& ctx) {
    // Marks the entry added by the previous request as well, so that nothing is left that may be
    // dropped.
    for (auto& [hash, entry] : cache.textures) entry.drawn_frame = ctx.frame_number();
    (void)request_mermaid(ctx, cache, "graph TD\n  another --> one\n");
  });
  // The limit gives way: going one over is preferred to dropping a diagram that is on screen.
  EXPECT_EQ(cache.textures.size(), kMermaidMaxEntries + 1);
  // A result whose pending entry went meanwhile comes back.
  ui.frame([&](ui::Context& ctx) { store_mermaid_result(ctx, cache, picture(0, 2, 2)); });
  EXPECT_TRUE(cache.textures.contains(0));
}

TEST(MermaidCache, TexturesStayWithinTheBudget) {
  HeadlessUi ui;
  MermaidCache cache;
  // 4096 x 4096 pictures are 64 MiB each: five of them are over 256 MiB.
  for (std::uint64_t h = 1; h <= 5; ++h) {
    ui.frame([&](ui::Context& ctx) { store_mermaid_result(ctx, cache, picture(h, 4096, 4096)); });
    EXPECT_LE(cache.texture_bytes, kMermaidTextureBudget) << h;
  }
  EXPECT_FALSE(cache.textures.contains(1)) << "the oldest picture made room";
  EXPECT_TRUE(cache.textures.contains(5));
  // With all but one cached picture on screen, that one goes and the new
  // picture is made smaller on the pool to fit what is left (pending until
  // then); it keeps its natural size for display.
  ui.frame([&](ui::Context& ctx) {
    // Entries 2 to 5 fill the budget with 4 x 64 MiB. Frame 0 makes entry 2 the only one that may
    // go, so 64 MiB can be freed while the new picture needs 256 MiB.
    for (auto& [hash, entry] : cache.textures) entry.drawn_frame = hash == 2 ? 0 : ctx.frame_number();
    store_mermaid_result(ctx, cache, picture(9, 8192, 8192));
    EXPECT_LE(cache.texture_bytes, kMermaidTextureBudget);
  });
  // Room is made when the result is stored, before the smaller picture exists, so the budget holds
  // in between too.
  EXPECT_FALSE(cache.textures.contains(2));
  EXPECT_TRUE(std::holds_alternative<MermaidPending>(cache.textures.at(9).state));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    // The shrunk picture arrives like any render result and is stored only when a frame drains it.
    ui.frame([&](ui::Context& ctx) { drain_mermaid_results(ctx, cache); });
    return std::holds_alternative<MermaidReady>(cache.textures.at(9).state);
  }));
  EXPECT_LE(cache.texture_bytes, kMermaidTextureBudget);
  const auto& ready = std::get<MermaidReady>(cache.textures.at(9).state);
  // The display size follows the natural 8192, while the texture has the 4096 that fit into 64
  // MiB.
  EXPECT_EQ(ready.pixel_width, 8192u);
  EXPECT_EQ(ready.texture.handle().width, 4096);
  // Everything on screen and the budget full: the new one fails, nothing goes.
  ui.frame([&](ui::Context& ctx) {
    // Entries 3, 4, 5 and 9 hold 64 MiB each, which is the whole budget. Not even the 16 KiB of a
    // 64 x 64 picture fit, and none of the four may go.
    for (auto& [hash, entry] : cache.textures) entry.drawn_frame = ctx.frame_number();
    store_mermaid_result(ctx, cache, picture(10, 64, 64));
  });
  EXPECT_TRUE(std::holds_alternative<MermaidFailed>(cache.textures.at(10).state));
  EXPECT_EQ(cache.texture_bytes, kMermaidTextureBudget);
  // The running total must equal the sum over the entries, or later evictions would reckon with a
  // wrong amount of room.
  std::size_t sum = 0;
  for (const auto& [hash, entry] : cache.textures) sum += entry.texture_bytes;
  EXPECT_EQ(sum, cache.texture_bytes);
}

// The render job makes an 8192 x 8192 picture fit the whole budget and the
// GPU's side; the frame that stores it only uploads.
TEST(MermaidCache, TheRenderJobMakesThePictureFitTheBudgetAndTheSide) {
  // 8192 x 8192 is exactly 256 MiB and stays. In the third case 128 MiB must go into 64: both
  // sides are halved to 4096 x 2048, which takes 32 MiB. The last case is small enough to stay
  // untouched.
  const struct {
    std::uint32_t w, h;
    std::size_t bytes;
    int side;
    std::uint32_t out_w, out_h;
  } cases[] = {{8192, 8192, kMermaidTextureBudget, 8192, 8192, 8192},
               {8192, 8192, kMermaidTextureBudget, 4096, 4096, 4096},
               {8192, 4096, kMermaidTextureBudget / 4, 8192, 4096, 2048},
               {3, 3, kMermaidTextureBudget, 8192, 3, 3}};
  for (const auto& c : cases) {
    diagram::MermaidResult r = picture(1, c.w, c.h);
    shrink_mermaid_result(r, c.bytes, c.side);
    ASSERT_TRUE(r.image);
    EXPECT_EQ(r.image->width, c.out_w) << c.w << " " << c.side;
    EXPECT_EQ(r.image->height, c.out_h);
    EXPECT_EQ(r.image->pixels.size(), std::size_t{c.out_w} * c.out_h * 4);
    // The natural size is filled in even when nothing was shrunk, so the display never depends on
    // the texture's size.
    EXPECT_EQ(r.natural_width, c.w);
    EXPECT_EQ(r.natural_height, c.h);
  }
}

TEST(MermaidCache, ARenderWithoutAPictureIsFailed) {
  HeadlessUi ui;
  MermaidCache cache;
  // A result without an image still gets an entry, which keeps the failure known under its hash
  // and takes nothing from the budget.
  ui.frame([&](ui::Context& ctx) { store_mermaid_result(ctx, cache, diagram::MermaidResult{42, std::nullopt}); });
  EXPECT_TRUE(std::holds_alternative<MermaidFailed>(cache.textures.at(42).state));
  EXPECT_EQ(cache.texture_bytes, 0u);
}

TEST(MermaidView, DisplayWidthIsHalfThePixelsAtMostAndFitsThePane) {
  // The width is half the pixels, at most the pane less 16 and at least 1: 2000 pixels would be
  // 1000 wide but get 700 - 16 = 684, 10 pixels get 20 - 16 = 4 instead of 5, and a pane of 10
  // would give -6, so 1 is used.
  struct Case {
    std::uint32_t px;
    float available, width;
  } cases[] = {{400, 700, 200}, {2000, 700, 684}, {10, 20, 4}, {1000, 10, 1}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(mermaid_display_width(c.px, c.available), c.width) << c.px;
}

}  // namespace
}  // namespace vessarin::editor
