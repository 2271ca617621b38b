// The codec's side in the panel's pass: the agent's figures from the roster
// cache in the same frame, the bubble switches and anchors, the clean-up
// broom over a review that asks for it, and the brain ring's tooltip and
// "In mind" popup over a brain written through the memory store.
#include <gtest/gtest.h>

#include <imgui.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/agent_panel_pass.hpp"
#include "agent_panel/runs/codec_step.hpp"
#include "codec/panel_side.hpp"
#include "memory/ops.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::agent_panel {
namespace {

using app::testing::HeadlessUi;


// Puts the panel in an undecorated 600 by 600 window at the screen's origin with no padding, so
// the rectangles the tests read back from the codec's layout can be used directly as mouse
// positions.
void codec_host_pass(ui::Context& ctx, AgentPanel& panel, const AgentPanel::PassInputs& in) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(600, 600));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("agent_host", nullptr, ImGuiWindowFlags_NoDecoration);
  // ImGui takes a window's padding at Begin, so the host keeps zero while tooltips and popups
  // opened during the pass get the style's own padding.
  ImGui::PopStyleVar();
  (void)panel.ui(ctx, in);
  ImGui::End();
}

// True when one drawn text contains the needle. A phrase drawn in two pieces is not found, so the
// tests ask for strings that are drawn whole.
bool codec_text_drawn(const HeadlessUi& h, std::string_view needle) {
  for (const std::string& t : h.texts()) {
    if (t.find(needle) != std::string::npos) return true;
  }
  return false;
}

ImVec2 centre_of(const ui::Rect& r) { return ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2); }

// The id is moved into the agent first and the display name is built from a.id, because the
// parameter is left unspecified once it has been moved from.
agent::roster::Agent codec_agent(std::string id, std::uint32_t runs) {
  agent::roster::Agent a;
  a.id = std::move(id);
  a.display_name = "Agent " + a.id;
  a.runs = runs;
  return a;
}

// No frame is begun on ctx between the calls, so each change of agent has to show in the very next
// view, without a frame in between to catch up.
TEST(CodecSide, ANewForegroundAgentShowsItsFiguresInTheSameFrame) {
  testing::TempDir dir{"codec-side-agent"};
  AgentPanel panel = AgentPanel::create(ui::Context());
  panel.services.roster = {codec_agent("ada", 2), codec_agent("bo", 8)};
  panel.roster_cache.agent_stats["ada"] = {2, 0.2f};
  // The cached level differs on purpose from what the runs would give: bo has 8 runs, which count
  // as level 3 without the cache, so the 5 expected below can only come from this entry.
  panel.roster_cache.agent_stats["bo"] = {5, 0.45f};
  panel.roster_cache.agent_factors["ada"] = {0.2f, 0.0f};
  // The second number is the progress to the next level (0.6 comes back as xp_progress). The
  // mastery of 0.45 stands in both maps.
  panel.roster_cache.agent_factors["bo"] = {0.45f, 0.6f};
  ui::Context ctx;
  const CodecStepInputs in{dir.path(), false, 50};
  // With a project but no agent picked the level is zero, even though the cache already holds
  // figures for both agents.
  EXPECT_EQ(codec_view_of(panel.services, panel.roster_cache, panel.visible(), panel.codec_side, ctx, in).agent_level, 0u);
  panel.visible().agent = panel.services.roster[0];
  codec::CodecView v = codec_view_of(panel.services, panel.roster_cache, panel.visible(), panel.codec_side, ctx, in);
  EXPECT_EQ(v.agent_level, 2u);
  EXPECT_FLOAT_EQ(v.mastery, 0.2f);
  panel.visible().agent = panel.services.roster[1];
  v = codec_view_of(panel.services, panel.roster_cache, panel.visible(), panel.codec_side, ctx, in);
  EXPECT_EQ(v.agent_level, 5u);
  EXPECT_FLOAT_EQ(v.xp_progress, 0.6f);
  EXPECT_FLOAT_EQ(v.mastery, 0.45f);
  // An agent the cache does not hold counts by its runs (8 runs: level 3).
  panel.visible().agent = codec_agent("cy", 8);
  EXPECT_EQ(codec_view_of(panel.services, panel.roster_cache, panel.visible(), panel.codec_side, ctx, in).agent_level, 3u);
  // Without a project every figure is zero.
  EXPECT_EQ(codec_view_of(panel.services, panel.roster_cache, panel.visible(), panel.codec_side, ctx, CodecStepInputs{std::nullopt, false, 50}).agent_level, 0u);
}

// The prompt click comes in as the last argument and the delegate click as a flag in the layout.
// The same layout is reused between calls, so each step has to set or clear that flag itself.
TEST(CodecSide, OpeningOneBubbleClosesTheOther) {
  AgentPanel panel = AgentPanel::create(ui::Context());
  codec::CodecLayout layout;
  layout.prompt_button = ui::Rect{0, 0, 24, 24};
  layout.delegate_area = ui::Rect{100, 0, 140, 20};
  layout.operator_portrait = ui::Rect{0, 0, 80, 100};
  apply_bubble_clicks(panel.codec_side, layout, true);
  codec::CodecPanelSide& side = *panel.codec_side;
  EXPECT_TRUE(side.prompt_bubble_open);
  // The anchors are copied from the layout on each pass, whichever bubble is open.
  EXPECT_EQ(side.operator_anchor, layout.operator_portrait);
  EXPECT_EQ(side.delegate_anchor, layout.delegate_area);
  // A non-zero index, so that the check after reopening shows the bubble starting again at the
  // first prompt.
  side.prompt_index = 3;
  layout.delegate_clicked = true;
  apply_bubble_clicks(panel.codec_side, layout, false);
  EXPECT_TRUE(side.delegate_bubble_open);
  EXPECT_FALSE(side.prompt_bubble_open);
  layout.delegate_clicked = false;
  apply_bubble_clicks(panel.codec_side, layout, true);
  EXPECT_TRUE(side.prompt_bubble_open);
  EXPECT_FALSE(side.delegate_bubble_open);
  EXPECT_EQ(side.prompt_index, 0u);
  // The same click with the bubble already open closes it, so the button is a toggle.
  apply_bubble_clicks(panel.codec_side, layout, true);
  EXPECT_FALSE(side.prompt_bubble_open);
  // A bubble whose button is gone closes.
  side.prompt_bubble_open = side.delegate_bubble_open = true;
  // An empty layout has neither button nor portrait: both bubbles close without a click, and the
  // anchor is dropped rather than left at its old place.
  apply_bubble_clicks(panel.codec_side, codec::CodecLayout{}, false);
  EXPECT_FALSE(side.prompt_bubble_open);
  EXPECT_FALSE(side.delegate_bubble_open);
  EXPECT_FALSE(side.operator_anchor.has_value());
}

// A review whose stale list holds `stale` entries.
class StaleReview final : public brain::BrainMaintenance {
 public:
  explicit StaleReview(std::size_t stale) : stale_(stale) {}
  brain::ReviewCandidates build_review_candidates(const std::filesystem::path&) override {
    brain::ReviewCandidates r;
    // The same id is repeated, since for these tests only the length of the list matters: 3
    // entries bring the broom and 2 do not.
    r.archive_candidates.assign(stale_, "mem_old");
    return r;
  }
  brain::MemoryScorecard memory_scorecard(const std::filesystem::path&, const std::vector<memory::MemoryRecord>&) override {
    return {};
  }
  std::string memory_closeout_review(const std::filesystem::path&, std::string_view) override { return {}; }

 private:
  std::size_t stale_;
};

// A whole panel in a headless window over a temporary project folder. The members' order matters:
// the panel is created from h's context, so h must be declared before it and is destroyed after
// it.
struct CodecPassFixture {
  testing::TempDir dir{"codec-side-pass"};
  HeadlessUi h{600, 600, app::testing::vessarin_fonts()};
  AgentPanel panel = AgentPanel::create(h.ctx());
  AgentPanel::PassInputs in;
  // Jobs posted by `queued_post` wait here and run between frames, never
  // inside one.
  std::shared_ptr<std::vector<std::function<void()>>> jobs = std::make_shared<std::vector<std::function<void()>>>();
  CodecPassFixture() { in.workspace = dir.path(); }
  // The returned function holds its own share of the queue, so it may be kept by the codec's side
  // and called after the fixture's own pointer is gone.
  codec::PostJob queued_post() {
    return [jobs = jobs](std::function<void()> job) { jobs->push_back(std::move(job)); };
  }
  // Drains the queue, including jobs that were posted by the jobs it runs; it returns only once
  // nothing is left.
  void run_jobs() {
    while (!jobs->empty()) {
      // The batch is taken out before it runs, because a job that posts another would grow the
      // vector being walked and invalidate the loop.
      std::vector<std::function<void()>> now = std::exchange(*jobs, {});
      for (auto& job : now) job();
    }
  }
  void frame() {
    h.frame([&](ui::Context& ctx) { codec_host_pass(ctx, panel, in); });
    run_jobs();
  }
  // Unlike frame(), this does not run the queued jobs. Whatever a click posts waits for the next
  // frame() call.
  void click(ImVec2 at) {
    h.click(at.x, at.y, [&](ui::Context& ctx) { codec_host_pass(ctx, panel, in); });
  }
  // Goes through codec_side_of, so a test can set up the side before the first frame is drawn.
  codec::CodecPanelSide& side() { return codec_side_of(panel.codec_side, h.ctx()); }
};

TEST(CodecSide, TheBroomShowsWhenTheReviewAsksAndStagesTheMemoryReview) {
  CodecPassFixture f;
  ASSERT_TRUE(memory::remember_memory(f.dir.path(), memory::MemoryKind::Fact, "The store keeps one file.", {}).ok());
  // The review and the queue are put in before the first frame, so the first check already uses
  // them.
  f.side().maintenance = std::make_shared<StaleReview>(3);
  f.side().post = f.queued_post();
  // A job runs after the frame that posted it, so its result can be drawn in the second frame at
  // the earliest. The loop stops as soon as the broom has a place and gives up after four frames.
  for (int i = 0; i < 4 && !f.side().layout.broom; ++i) f.frame();
  ASSERT_TRUE(f.side().cleanup_recommended);
  ASSERT_TRUE(f.side().layout.broom.has_value());
  f.click(centre_of(*f.side().layout.broom));
  ASSERT_TRUE(f.panel.visible().prompts.pending_kickoff.has_value());
  EXPECT_EQ(f.panel.visible().prompts.pending_kickoff->display, "Review my memory");
  EXPECT_TRUE(f.panel.visible().run.memory_cleanup_run);
}

// One stale entry fewer than in the test above, with everything else the same, which pins the
// threshold between 2 and 3.
TEST(CodecSide, NoReviewNoBroom) {
  CodecPassFixture f;
  ASSERT_TRUE(memory::remember_memory(f.dir.path(), memory::MemoryKind::Fact, "The store keeps one file.", {}).ok());
  f.side().maintenance = std::make_shared<StaleReview>(2);
  f.side().post = f.queued_post();
  for (int i = 0; i < 4; ++i) f.frame();
  // The hash was taken and the review asked, between frames.
  ASSERT_TRUE(f.side().cleanup);
  // Shows that the check did run, so the missing broom below is the review's answer and not a
  // check still to come.
  EXPECT_GE(f.side().cleanup->generation(), 1u);
  EXPECT_TRUE(f.jobs->empty());
  EXPECT_FALSE(f.side().cleanup_recommended);
  EXPECT_FALSE(f.side().layout.broom.has_value());
}

TEST(CodecSide, TheBrainRingTellsTheBrainAndOpensTheInMindList) {
  CodecPassFixture f;
  // The number makes each text different, so the store ends up with nine separate memories.
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(memory::remember_memory(f.dir.path(), memory::MemoryKind::Fact,
                                        "Fact number " + std::to_string(i) + " about the build.", {})
                    .ok());
  }
  agent::RecalledEntry recalled;
  recalled.kind = "lesson";
  recalled.text = "Run the focused target first.";
  // The count of what is in mind comes from this report and not from the store, hence 1 in mind
  // beside 9 memories.
  f.panel.visible().report.recalled = {recalled};
  // No queue is set here, so the figures arrive in their own time. Each try draws a frame, since
  // it is the pass that asks for them and takes them in.
  ASSERT_TRUE(testing::wait_until([&] {
    f.frame();
    return f.side().stats && f.side().stats->stats().memory_count == 9;
  }));
  // The figures may have come in after the ring was drawn in the last try, so one more frame draws
  // it with them.
  f.frame();
  ASSERT_TRUE(f.side().layout.brain_ring.has_value());
  const ImVec2 ring = centre_of(*f.side().layout.brain_ring);
  f.h.move(ring.x, ring.y);
  // Two frames, because ImGui can keep a new auto-sized window such as a tooltip hidden while it
  // measures it.
  f.frame();
  f.frame();
  EXPECT_TRUE(codec_text_drawn(f.h, "Brain Lv 2"));
  EXPECT_TRUE(codec_text_drawn(f.h, "5% to next"));
  EXPECT_TRUE(codec_text_drawn(f.h, "9 memories"));
  EXPECT_TRUE(codec_text_drawn(f.h, "1 in mind this run"));
  f.click(ring);
  EXPECT_TRUE(f.side().in_mind_open);
  // The click sets the flag; a further frame draws the popup so that its texts can be read.
  f.frame();
  EXPECT_TRUE(codec_text_drawn(f.h, "In mind \u00b7 1 memories"));
  EXPECT_TRUE(codec_text_drawn(f.h, "Run the focused target first."));
  // A click on the ring closes it again.
  f.click(ring);
  f.frame();
  EXPECT_FALSE(f.side().in_mind_open);
  // Opened again, a click outside closes it.
  f.click(ring);
  ASSERT_TRUE(f.side().in_mind_open);
  // This point lies within the host window, so the click lands on the panel itself and not on an
  // empty part of the screen.
  f.click(ImVec2(20, 500));
  EXPECT_FALSE(f.side().in_mind_open);
}

}  // namespace
}  // namespace vessarin::agent_panel
