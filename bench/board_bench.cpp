// The board model: the blueprint layout of 5,000 missions in 50 campaigns
// and of a 2,000-mission chain in one lane (aim: under 20 ms each), and the
// per-frame change check with nothing changed (aim: under 10 us). The board's
// views over 5,000 missions: a frame of the mission list filtered and
// searched (aim: under 2 ms) and of the Kanban columns (under 3 ms). The
// blueprint: a frame of 2,000 cards at zoom 0.2 and at 3.0 (aim: under 6 ms,
// cards out of view passed over) and the lane geometry of 5,000 cards (aim:
// under 5 ms).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "board/board_tab.hpp"
#include "board_tab/blueprint_canvas.hpp"
#include "board_tab/mission_board.hpp"
#include "board_tab/mission_list.hpp"
#include "board_tab/missions_view.hpp"
#include "support/bench_board.hpp"
#include "support/window_frames.hpp"

namespace {

using namespace vessarin;

// Day and second both start at 10, so they have two digits without padding: i = 53 gives day 27
// and second 13. The pair repeats after 450 steps, so missions 0 and 450 share a stamp and the
// stamps do not rise with i.
std::string board_bench_stamp(int i) {
  std::string day = std::to_string(10 + i % 18);
  return "2026-01-" + day + "T00:00:" + std::to_string(10 + i % 50) + "Z";
}

// Starting at 1,000,000 gives all ids the same length, so they sort as text in the order of i. The
// benchmarks build depends_on entries with the same formula; change one and the dependencies no
// longer name existing missions.
board::Quest board_bench_mission(int i) {
  board::Quest q;
  q.id = "qst_" + std::to_string(1'000'000 + i);
  q.name = "Mission " + std::to_string(i);
  q.created_at = board_bench_stamp(i);
  return q;
}

void BM_LayoutFiveThousandInFiftyCampaigns(benchmark::State& state) {
  board::BoardTab tab;
  for (int c = 0; c < 50; ++c) {
    board::Campaign campaign;
    campaign.id = "qst_c" + std::to_string(c);
    campaign.title = campaign.id;
    campaign.status = board::CampaignState::Running;
    campaign.created_at = board_bench_stamp(c);
    tab.campaigns.push_back(campaign);
    // The explicit false entry marks the campaign as not collapsed, so that its hundred cards take
    // part in the layout.
    tab.collapsed_campaigns[campaign.id] = false;
    for (int i = 0; i < 100; ++i) {
      // c * 100 + i keeps the ids unique across campaigns. Campaign 3 with i = 7 is mission 307,
      // which depends on 306; with i = 10 it is mission 310, which starts a new chain.
      board::Quest q = board_bench_mission(c * 100 + i);
      q.campaign_id = campaign.id;
      // Ten short chains of ten per campaign.
      if (i % 10 != 0) q.depends_on = {"qst_" + std::to_string(1'000'000 + c * 100 + i - 1)};
      tab.missions.push_back(std::move(q));
    }
  }
  for (auto _ : state) {
    tab.layout_blueprint();
    benchmark::DoNotOptimize(tab.card_positions.size());
  }
}
BENCHMARK(BM_LayoutFiveThousandInFiftyCampaigns)->Unit(benchmark::kMillisecond);

void BM_LayoutTwoThousandChainInOneLane(benchmark::State& state) {
  board::BoardTab tab;
  // Stored last first, so each pass of the level computation moves the
  // chain by one step only: the worst order.
  for (int i = 1999; i >= 0; --i) {
    // Mission 1999 comes first in the vector and depends on 1998, stored right after it, and so on
    // down to mission 0, which depends on nothing. No campaign id is set, so the whole chain
    // shares one lane.
    board::Quest q = board_bench_mission(i);
    if (i > 0) q.depends_on = {"qst_" + std::to_string(1'000'000 + i - 1)};
    tab.missions.push_back(std::move(q));
  }
  for (auto _ : state) {
    tab.layout_blueprint();
    benchmark::DoNotOptimize(tab.card_positions.size());
  }
}
BENCHMARK(BM_LayoutTwoThousandChainInOneLane)->Unit(benchmark::kMillisecond);

void BM_ChangeCheckWithNothingChanged(benchmark::State& state) {
  vessarin::bench::BenchBoard files("vessarin-board-bench", 200,
                                    [](int i, brain::rpg::Quest& q, const brain::rpg::QuestStoreFile&) {
                                      q.name = "Card " + std::to_string(i);
                                    });
  // A null engine means the board's files could not be set up. SkipWithError does not leave the
  // function by itself, so the return is needed before the engine is used.
  if (!files.engine) {
    state.SkipWithError("no temporary folder");
    return;
  }
  board::BoardServices services;
  services.engine = files.engine;
  board::BoardTab tab;
  // This untimed load brings the tab level with the files on disk. Nothing writes to them
  // afterwards, so each timed check compares equal states.
  tab.reload_now(services, files.root);
  for (auto _ : state) benchmark::DoNotOptimize(tab.refresh_if_changed(services, files.root));
}
BENCHMARK(BM_ChangeCheckWithNothingChanged)->Unit(benchmark::kMicrosecond);

// 5,000 missions spread over the seven columns, grouped as a rebuild groups
// them; every seventh has a next action with "oracle" in it.
board::BoardTab board_bench_views_board() {
  board::BoardTab tab;
  for (int i = 0; i < 5000; ++i) {
    board::Quest q = board_bench_mission(i);
    // 5,000 is 7 * 714 + 2, so column values 0 and 1 are given to 715 missions each and the other
    // five to 714.
    q.column = static_cast<board::BoardColumn>(i % 7);
    if (q.column == board::BoardColumn::InProgress) q.campaign_id = "qst_c";
    q.description = "Description of mission " + std::to_string(i);
    if (i % 7 == 0) q.next_action = "Ask the oracle about " + std::to_string(i);
    tab.missions.push_back(q);
    // The board keeps each mission twice, in the flat list and in its column's group. The flat
    // list must take its copy first, because this line moves q away; column_of still reads q
    // before the move happens.
    tab.column_groups[static_cast<std::size_t>(tab.column_of(q))].missions.push_back(std::move(q));
  }
  return tab;
}

// Draws body inside one 1600 x 1000 ImGui window, first for three untimed frames and then once per
// iteration. The same callable runs every time, so whatever it captures by reference carries over
// from frame to frame.
template <typename Draw>
void board_bench_frames(benchmark::State& state, Draw&& body) {
  vessarin::bench::WindowFrames b(ImVec2(1600, 1000));
  const auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1600, 1000));
    ImGui::Begin("board_views_bench");
    body(ctx);
    // ImGui wants an End for every Begin, whatever Begin returned, so its result is not looked at.
    ImGui::End();
  };
  for (int i = 0; i < 3; ++i) b.frame(draw);
  for (auto _ : state) b.frame(draw);
}

void BM_MissionListFilteredAndSearchedFiveThousand(benchmark::State& state) {
  board::BoardTab tab = board_bench_views_board();
  // The missions mentioning the oracle have i % 7 == 0 and so column value 0. Hiding column 1
  // therefore leaves the search its hits, and filter and search turn away different cards.
  tab.column_filter[1] = false;
  tab.search = "Oracle";
  // The query is prepared once, outside the timed frames. The capital O in the search text differs
  // on purpose from the data's lower-case "oracle".
  const std::string query = board::search_query(tab.search);
  board_bench_frames(state, [&](ui::Context& ctx) {
    benchmark::DoNotOptimize(board_tab::draw_mission_list(ctx, tab, query).locate.has_value());
  });
}
BENCHMARK(BM_MissionListFilteredAndSearchedFiveThousand)->Unit(benchmark::kMillisecond);

// 500 campaigns in every status, ten missions each.
board::BoardTab board_bench_campaign_board() {
  board::BoardTab tab;
  for (int c = 0; c < 500; ++c) {
    board::Campaign campaign;
    campaign.id = "qst_c" + std::to_string(c);
    campaign.title = "Campaign " + std::to_string(c);
    campaign.goal = "Goal of campaign " + std::to_string(c);
    // 500 is 7 * 71 + 3, so the first three status values get 72 campaigns each and the other four
    // 71.
    campaign.status = static_cast<board::CampaignState>(c % 7);
    campaign.approach = brain::campaign::CampaignApproach::Serial;
    campaign.created_at = board_bench_stamp(c);
    tab.campaigns.push_back(campaign);
    for (int i = 0; i < 10; ++i) {
      board::Quest q = board_bench_mission(c * 10 + i);
      q.campaign_id = campaign.id;
      // Ten missions over seven values: the first three columns get two missions of each campaign
      // and the other four get one.
      q.column = static_cast<board::BoardColumn>(i % 7);
      tab.missions.push_back(q);
      tab.column_groups[static_cast<std::size_t>(tab.column_of(q))].missions.push_back(std::move(q));
    }
  }
  return tab;
}

void BM_CampaignListFiveHundred(benchmark::State& state) {
  const board::BoardTab tab = board_bench_campaign_board();
  // The rows are built once before the loop, so the figure covers drawing them and not gathering
  // them.
  const std::vector<board_tab::CampaignRow> rows = board_tab::campaign_rows(tab, {});
  board_tab::CampaignListInput input;
  board_bench_frames(state, [&](ui::Context& ctx) {
    // A fresh state for each frame keeps the writes of one frame from piling up in the next.
    board_tab::CampaignListState list;
    board_tab::draw_campaign_list(ctx, rows, input, list, 360);
    benchmark::DoNotOptimize(list.writes.size());
  });
}
BENCHMARK(BM_CampaignListFiveHundred)->Unit(benchmark::kMillisecond);

void BM_CampaignsModeFrameFiveHundred(benchmark::State& state) {
  board::BoardTab tab = board_bench_campaign_board();
  board_tab::MissionsViewState view;
  view.section = board_tab::BoardSection::Campaigns;
  // Every status passes the filter, so none of the 500 campaigns is hidden by it.
  view.campaign_filter.fill(true);
  const std::filesystem::path ws = "/nonexistent-board-bench";
  board_bench_frames(state, [&](ui::Context& ctx) {
    benchmark::DoNotOptimize(board_tab::draw_missions_view(ctx, view, ws, &tab, {}, {}).animating);
  });
}
BENCHMARK(BM_CampaignsModeFrameFiveHundred)->Unit(benchmark::kMillisecond);

void BM_KanbanFiveThousandCards(benchmark::State& state) {
  board::BoardTab tab = board_bench_views_board();
  // No column is hidden, so all 5,000 cards belong to the measured board.
  tab.column_filter.fill(true);
  const std::optional<std::filesystem::path> workspace = std::filesystem::path("/nowhere");
  board_bench_frames(state, [&](ui::Context& ctx) {
    benchmark::DoNotOptimize(board_tab::draw_mission_board(ctx, workspace, &tab, {}).has_value());
  });
}
BENCHMARK(BM_KanbanFiveThousandCards)->Unit(benchmark::kMillisecond);

// Missions in 20 campaigns with chains inside each, a third of them under
// way (they pulse), laid out.
board::BoardTab board_bench_blueprint_board(int count) {
  board::BoardTab tab;
  for (int i = 0; i < count; ++i) {
    board::Quest q = board_bench_mission(i);
    q.campaign_id = "qst_c" + std::to_string(i % 20);
    q.status = i % 3 == 0 ? brain::rpg::QuestStatus::Active : brain::rpg::QuestStatus::Completed;
    // Going back 20 stays in the same campaign, since campaigns repeat every 20: mission 45
    // depends on 25 and 25 on 5, all in qst_c5. The first 20 missions start the chains, so 2,000
    // missions make 20 chains of 100.
    if (i >= 20) q.depends_on = {"qst_" + std::to_string(1'000'000 + i - 20)};
    tab.missions.push_back(std::move(q));
  }
  // The layout runs here, outside any timed loop, so callers get a board whose cards already have
  // positions.
  tab.layout_blueprint();
  return tab;
}

void board_bench_blueprint_at(benchmark::State& state, float zoom) {
  board::BoardTab tab = board_bench_blueprint_board(2000);
  board_tab::BlueprintState canvas;
  board_bench_frames(state, [&](ui::Context& ctx) {
    // The window's renderer takes draw lists past 65,536 vertices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // Zoom, pan and the fit request are set again before each frame, so a fit or a change made
    // while drawing cannot move later frames away from the zoom being measured.
    tab.fit_requested = false;
    canvas.zoom = zoom;
    canvas.pan_x = canvas.pan_y = 0;
    benchmark::DoNotOptimize(board_tab::show_blueprint(ctx, tab, canvas, nullptr).has_value());
  });
}

void BM_BlueprintTwoThousandCardsAtZoomOutmost(benchmark::State& state) { board_bench_blueprint_at(state, 0.2f); }
BENCHMARK(BM_BlueprintTwoThousandCardsAtZoomOutmost)->Unit(benchmark::kMillisecond);

void BM_BlueprintTwoThousandCardsAtZoomInmost(benchmark::State& state) { board_bench_blueprint_at(state, 3.0f); }
BENCHMARK(BM_BlueprintTwoThousandCardsAtZoomInmost)->Unit(benchmark::kMillisecond);

void BM_BlueprintGeometryFiveThousandCards(benchmark::State& state) {
  board::BoardTab tab = board_bench_blueprint_board(5000);
  // The visible indexes are gathered once, so only the lane geometry is timed.
  const std::vector<std::size_t> visible = tab.visible_missions();
  board_tab::BlueprintState canvas;
  for (auto _ : state) {
    // The flag is raised again in each iteration, so that every call is asked for a full rebuild
    // and none can rest on the geometry left by the one before.
    tab.geometry_dirty = true;
    board_tab::rebuild_lane_frames(tab, canvas, visible);
    benchmark::DoNotOptimize(canvas.lane_frames.size());
  }
}
BENCHMARK(BM_BlueprintGeometryFiveThousandCards)->Unit(benchmark::kMillisecond);

}  // namespace
