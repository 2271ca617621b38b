// Prompt drafts and composer attachments: a keystroke into one of 200
// drafts (the file follows the pause on the pool; the frame only notes the
// change), and a 1 GiB file attached to the composer (read on the pool while
// its chip reads "Reading…").
#include <fstream>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "chat_view/composer/attachments.hpp"
#include "chat_view/queue_window/queue_actions.hpp"
#include "files/prompt_drafts.hpp"
#include "frame_stall/frame_stall.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace ap = vessarin::agent_panel;

ap::AgentPanel& panel_of(vessarin::app::App& app) { return app.agent_side().panel(); }

void BM_FrameStallDraftKeystrokeAt200Drafts(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-drafts");
  const stdfs::path project = home / "proj";
  std::vector<vessarin::files::PromptDraft> drafts(200);
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    drafts[i].id = i + 1;
    drafts[i].text = "draft " + std::to_string(i + 1) + ": " + std::string(400, 'w');
  }
  (void)vessarin::files::save_prompt_drafts(project, drafts);
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    frame_stall::FrameLoop loop;
    loop.project = project;
    int typed = 0;
    loop.before_frame = [&](vessarin::app::App& app, int /*frame*/) {
      ap::ProjectSession& session = panel_of(app).shown();
      if (!session.drafts_store.ready() || session.prompt_drafts.empty() || typed >= 300) return;
      // What a key in a draft's field does in its frame.
      session.prompt_drafts.front().text += 'k';
      ap::prompt_drafts_changed(session);
      ++typed;
    };
    loop.done = [&](vessarin::app::App& app, int /*frame*/) {
      const ap::ProjectSession& session = panel_of(app).shown();
      return typed >= 300 && !session.drafts_store.save_pending() && !session.drafts_store.writing();
    };
    loop.max_frames = 100000;
    times = frame_stall::run_frames(loop);
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallDraftKeystrokeAt200Drafts)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FrameStallGibibyteAttach(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-attach");
  const stdfs::path big = home / "big.log";
  {
    std::ofstream(big).put('x');
  }
  stdfs::resize_file(big, std::uintmax_t{1} << 30);
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    frame_stall::FrameLoop loop;
    loop.project = home / "proj";
    bool asked = false;
    loop.before_frame = [&](vessarin::app::App& app, int frame) {
      if (asked || frame < 5) return;
      ap::AgentPanel& panel = panel_of(app);
      ap::attach_file(panel.visible(), panel.services.ctx, big, std::nullopt);
      asked = true;
    };
    loop.done = [&](vessarin::app::App& app, int /*frame*/) {
      ap::ChatChannel& chat = panel_of(app).visible();
      // The composer takes the answer when it draws; the bench takes it here
      // when the panel is not drawn.
      (void)ap::take_composer_documents(chat);
      return asked && !chat.prompts.attachments_pending();
    };
    loop.max_frames = 100000;
    times = frame_stall::run_frames(loop);
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallGibibyteAttach)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
