// Frames while the shown chat's twenty ready-for-review campaign cards wait
// for their finish labels, each lookup running a git that takes 100 ms
// before it answers: the frames draw the cards as "Reading…" and go on; the
// lookups run on the project's brain lane and answer one after another
// (about five seconds for all twenty).
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "chat_text/notice_records.hpp"
#include "frame_stall/frame_stall.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "util/notice_sink.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
constexpr int kCards = 20;

// A git first on PATH that waits 100 ms, then runs the real one.
void install_slow_git(const stdfs::path& home) {
  const stdfs::path bin = home / "slow-bin";
  stdfs::create_directories(bin);
  const char* path_env = std::getenv("PATH");
  const std::string path = path_env != nullptr ? path_env : "/usr/bin:/bin";
  std::string real_git = "/usr/bin/git";
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find(':', at), path.size());
    const stdfs::path candidate = stdfs::path(path.substr(at, end - at)) / "git";
    if (stdfs::exists(candidate)) {
      real_git = candidate.string();
      break;
    }
    at = end + 1;
  }
  {
    std::ofstream script(bin / "git");
    script << "#!/bin/sh\nsleep 0.1\nexec '" << real_git << "' \"$@\"\n";
  }
  stdfs::permissions(bin / "git", stdfs::perms::owner_all);
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
}

void BM_FrameStallCampaignCardsWaitOnGit(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-campaign-cards");
  const stdfs::path project = home / "proj";
  (void)std::system(("git init -q '" + project.string() + "'").c_str());
  std::vector<vessarin::brain::campaign::Campaign> campaigns;
  for (int i = 0; i < kCards; ++i) {
    vessarin::brain::campaign::Campaign c;
    c.id = "qst_c" + std::to_string(i);
    c.title = "Campaign " + std::to_string(i);
    c.status = vessarin::brain::campaign::CampaignState::ReadyForReview;
    campaigns.push_back(std::move(c));
  }
  (void)vessarin::brain::campaign::save_campaigns(project, campaigns, vessarin::system_clock(),
                                                  vessarin::NoticeSink([](const std::string&) {}));
  install_slow_git(home);
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    frame_stall::FrameLoop loop;
    loop.project = project;
    loop.max_frames = 20000;
    loop.setup = [&](vessarin::app::App& app) {
      auto& entries = app.agent_side().panel().visible().transcript.entries;
      for (const auto& c : campaigns) {
        vessarin::sessions::TranscriptEntry e;
        e.role = vessarin::sessions::EntryRole::Summary;
        auto records = std::make_shared<vessarin::chat_text::NoticeRecords>();
        records->campaign = vessarin::chat_text::CampaignCardRecord{c.id, true, true, "", c.title, "", 1};
        e.notice = std::move(records);
        entries.push_back(std::move(e));
      }
    };
    // Until every card's lookup answered (or the frame limit).
    loop.done = [](vessarin::app::App& app, int frame) {
      const auto& lookups = app.agent_side().panel().campaign_views.facts;
      return frame > 10 && lookups.answers_taken() >= static_cast<std::uint64_t>(kCards) && !lookups.busy();
    };
    times = frame_stall::run_frames(loop);
  }

  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallCampaignCardsWaitOnGit)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
