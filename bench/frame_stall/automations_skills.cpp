// Automations and the composer's skills: fifty automation chats finishing
// in one frame (their records written one after another on the project's
// brain lane; the frame only closes the chats), and the command popup over
// 500 installed skills (listed by a job; the frame shows the last rows).
#include <fstream>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_composer_tools_host.hpp"
#include "composer_tools/composer_tools_state.hpp"
#include "composer_tools/slash_popup.hpp"
#include "agent_panel/hosts/panel_dispatch_host.hpp"
#include "brain/base/automations.hpp"
#include "chat_parts/run_services.hpp"
#include "dispatch/automation_runs.hpp"
#include "frame_stall/frame_stall.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace ap = vessarin::agent_panel;

ap::AgentPanel& bench_automation_panel(vessarin::app::App& app) { return app.agent_side().panel(); }

void BM_FrameStallFiftyAutomationsFinishAtOnce(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-automations");
  const stdfs::path project = home / "proj";
  // The fifty ids run from auto_bench_1000 to auto_bench_1049. They are saved to the project
  // before the frames start, and the chats made later point back to them by id.
  std::vector<vessarin::brain::Automation> list(50);
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].id = "auto_bench_" + std::to_string(1000 + i);
    list[i].title = "Automation " + std::to_string(i);
    list[i].prompt = "Summarise the open issues";
    list[i].schedule = vessarin::brain::ScheduleEvery{3600};
    list[i].created_at = "2026-01-01T00:00:00.000Z";
  }
  (void)vessarin::brain::save_automations(project, list, vessarin::system_clock());
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    frame_stall::FrameLoop loop;
    loop.project = project;
    // Both hooks below hold this flag by reference. That works because run_frames is called in the
    // same pass of the loop, while the flag is still alive.
    bool asked = false;
    loop.before_frame = [&](vessarin::app::App& app, int frame) {
      ap::AgentPanel& panel = bench_automation_panel(app);
      vessarin::ui::Context ctx = panel.services.ctx;
      // The first frames go by without work, then all fifty chats are added in a single frame. The
      // flag keeps later frames from adding them again.
      if (!asked && frame >= 5) {
        for (const vessarin::brain::Automation& a : list) {
          ap::ChatChannel chat = panel.new_chat();
          // The id ties the chat to its saved automation. No run is started for it here: the chat
          // just gets its closing assistant entry, as if the run had already ended.
          chat.automation_id = a.id;
          chat.project_folder = project;
          chat.transcript.entries.push_back(
              ap::new_transcript_entry(vessarin::sessions::EntryRole::Assistant, "All issues are summarised."));
          panel.shown().channels.push_back(std::move(chat));
        }
        asked = true;
      }
      // What the drain's step does in each frame.
      ap::PanelDispatchHost host(panel);
      // The call first runs in the frame that adds the chats, then in each later one until the
      // loop ends.
      if (asked) ap::finish_automation_runs(host, ctx);
    };
    loop.done = [&](vessarin::app::App& app, int /*frame*/) {
      // Without the check of asked, the loop could end before any chat was added, as nothing would
      // be finishing then either.
      return asked && !bench_automation_panel(app).automations.finishing();
    };
    // The limit is only a backstop: the run is meant to end through done, once the records are
    // written.
    loop.max_frames = 100000;
    times = frame_stall::run_frames(loop);
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallFiftyAutomationsFinishAtOnce)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FrameStallSlashPopupOverFiveHundredSkills(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-skills");
  const stdfs::path project = home / "proj";
  // Skill 7 gets the folder s7 and the name "Skill 1007". Starting at 1000 keeps every name at
  // four digits, so sorting by text gives the same order as sorting by number.
  for (int i = 0; i < 500; ++i) {
    const stdfs::path file = project / ".vessarin" / "skills" / ("s" + std::to_string(i)) / "SKILL.md";
    stdfs::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any frame can list it.
    std::ofstream(file) << "---\nname: Skill " << 1000 + i << "\ndescription: things\n---\n# Skill\n\nbody\n";
  }
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    frame_stall::FrameLoop loop;
    loop.project = project;
    const std::optional<stdfs::path> workspace = project;
    loop.before_frame = [&](vessarin::app::App& app, int frame) {
      if (frame < 5) return;
      // What the composer's completion step does while a "/" is typed.
      ap::PanelComposerToolsHost host(bench_automation_panel(app));
      (void)ap::slash_candidates(host, workspace);
    };
    loop.done = [&](vessarin::app::App& app, int frame) {
      // As many frames as the idle case, so the figures compare.
      return frame >= 120 && bench_automation_panel(app).composer.focus.tools.slash_catalog.answered;
    };
    loop.max_frames = 100000;
    // The assignment replaces the times of an earlier pass; with Iterations(1) there is just one
    // pass to report.
    times = frame_stall::run_frames(loop);
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallSlashPopupOverFiveHundredSkills)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
