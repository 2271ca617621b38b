// The agent panel's mission pieces on a quest file of 1,000 missions: a
// frame with the shown chat's mission card open (ten todos, two gates read
// from the stored mission), and an empty chat's frame with the resume card
// (the offer worked out again only when the file or a second changes).
// Aim: under 0.2 ms each.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_mission_views_host.hpp"
#include "mission_views/mission_card_host.hpp"
#include "mission_views/mission_resume.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "chat_parts/run_services.hpp"
#include "support/window_frames.hpp"
#include "util/time.hpp"

namespace {

using namespace vessarin;
namespace rpg = brain::rpg;

// The rig saves its quests to a temporary folder once, and both benchmarks then draw window frames
// against that stored file. install() ties a panel to the rig by handing it the mission engine,
// the clock, a session key and the folder. The card benchmark also sets a mission focus by hand,
// while the resume benchmark leaves the chat without one. Each draws at least one frame before
// timing starts, so first-draw work stays out of the result.
struct MissionBenchRig {
  std::filesystem::path root;
  // Members are initialised in declaration order: the store is built from the clock and the engine
  // from the store, so these three must keep their order.
  SystemClock clock;
  std::shared_ptr<rpg::QuestStore> store =
      std::make_shared<rpg::QuestStore>(rpg::real_quest_files(clock), clock, NoticeSink([](const std::string&) {}));
  std::shared_ptr<brain::missions::MissionEngine> missions = std::make_shared<brain::missions::MissionEngine>(
      brain::missions::MissionEngineServices{store, {}, nullptr, nullptr});

  MissionBenchRig() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mission-card-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data()) ? std::filesystem::path(tmpl) : std::filesystem::temp_directory_path();
    rpg::QuestStoreFile file;
    for (int i = 0; i < 1000; ++i) {
      rpg::Quest q;
      q.id = "qst_" + std::to_string(i);
      q.name = "Mission number " + std::to_string(i);
      // Each quest is dated a second further back than the one before, so quest 0 is the newest
      // and quest 999 about 999 seconds older.
      q.created_at = timefmt::rfc3339_ms(clock.now_ms() - 1000 * i);
      q.next_action = "Carry on with step " + std::to_string(i);
      file.quests.push_back(std::move(q));
    }
    // The reference is taken only after the loop, because a push_back that reallocates would leave
    // it dangling. Index 500 holds the id "qst_500", which the card benchmark names in its focus.
    rpg::Quest& focus = file.quests[500];
    // The claim carries the session key that install() gives the visible chat, and its second time
    // lies 3,600,000 ms, one hour, after the first.
    focus.claim = rpg::MissionClaim{"ses-bench", "", "", timefmt::rfc3339_ms(clock.now_ms()),
                                    timefmt::rfc3339_ms(clock.now_ms() + 3'600'000)};
    focus.verification_plan = {{"command", "make test"}, {"command", "make lint"}};
    (void)store->save(root, file);
  }
  ~MissionBenchRig() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // The panel shares ownership of the engine but gets only a raw pointer to the clock, so the rig
  // must outlive it. Both benchmarks declare the rig first, which destroys it last.
  void install(agent_panel::AgentPanel& panel) {
    auto svc = std::make_shared<agent_panel::PanelRunServices>();
    svc->missions = missions;
    svc->clock = &clock;
    panel.services.run_services = svc;
    panel.visible().session_key = "ses-bench";
    panel.visible().project_folder = root;
  }
};

void BM_MissionCardOpenFrame(benchmark::State& state) {
  MissionBenchRig rig;
  bench::WindowFrames b(ImVec2(600, 800));
  ui::Context ctx;
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ctx);
  rig.install(panel);
  agent_panel::PanelMissionViewsHost missions(panel);
  agent_panel::MissionFocus focus{"qst_500", "Mission number 500", "In progress", {}, 2};
  // Indexes 0 to 3 are done and 4 to 9 pending, so the card shows four finished items out of ten.
  for (int i = 0; i < 10; ++i) focus.todos.push_back({"Todo item " + std::to_string(i), i < 4 ? "done" : "pending"});
  panel.visible().mission_focus = focus;
  panel.visible().mission_card.visible = true;
  const std::optional<std::filesystem::path> workspace = rig.root;
  auto draw = [&](ui::Context& c) { (void)agent_panel::draw_mission_card(missions, c, workspace, 560); };
  b.frame(draw);
  b.frame(draw);
  for (auto _ : state) {
    // Kept open: the automatic fold never comes due.
    panel.visible().mission_card.fold_at = 0;
    b.frame(draw);
  }
}
BENCHMARK(BM_MissionCardOpenFrame)->Unit(benchmark::kMicrosecond);

void BM_EmptyChatResumeCardFrame(benchmark::State& state) {
  MissionBenchRig rig;
  bench::WindowFrames b(ImVec2(600, 800));
  ui::Context ctx;
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ctx);
  rig.install(panel);
  agent_panel::PanelMissionViewsHost missions(panel);
  const std::optional<std::filesystem::path> workspace = rig.root;
  auto draw = [&](ui::Context& c) {
    (void)agent_panel::draw_resume_card(missions, c, workspace, ui::Color32::rgb(90, 160, 255), 560);
  };
  b.frame(draw);
  for (auto _ : state) b.frame(draw);
}
BENCHMARK(BM_EmptyChatResumeCardFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
