// The panel's side of the codec: the shown chat's link over an injected
// clock as run events arrive (Dialing for a second and until the first
// output, then Live; Standby only on a running job of the chat's own), the
// lamps the tool starts stamp, the codec's inputs from the roster cache,
// the codec drawn above the transcript in the panel's pass, and its two
// settings clicks.
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/runs/apply_events.hpp"
#include "agent_panel/runs/codec_step.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {
namespace {

namespace ev = agent::ev;
using codec::CodecLink;

// A panel whose time is moved by hand. The run services keep plain pointers to settings and clock,
// so both are declared before the panel and outlive it.
struct CodecFixture {
  ui::Context ctx;
  settings::Settings settings;
  ManualClock clock;
  AgentPanel panel = AgentPanel::create(ctx);
  testing::TempDir dir{"codec-step"};

  CodecFixture() {
    auto svc = std::make_shared<PanelRunServices>();
    svc->settings = &settings;
    svc->clock = &clock;
    svc->intake_budget = std::chrono::hours(1);
    panel.services.run_services = svc;
    panel.visible().session_key = "ses-7";
    panel.visible().project_folder = dir.path();
    // Puts 100 s on the clock before a run starts, so start times and lamp stamps are not zero.
    clock.advance_ms(100'000);
  }
  double now() const { return panel_clock_s(panel.services); }
  // Marks the shown chat as running without launching anything. The first output is cleared as
  // well, or a second run in the same test would inherit it and turn Live without having said
  // anything.
  void start_run() {
    ChatChannel& c = panel.visible();
    c.run.running = true;
    c.report.run_started_at = now();
    c.report.first_output_at.reset();
  }
  // Sends and applies in one step, so the event is stamped with the clock as it stands: advance
  // the clock before the call, not after. A failed ASSERT in here leaves only this helper, and the
  // test goes on.
  void send(agent::AgentEvent e) {
    ASSERT_TRUE(panel.visible().events->send(std::move(e)));
    apply_events(panel.services, *panel.commands, panel.open_sessions(), ctx, dir.path(), true);
  }
  // Builds a new view at the clock's current time, so two calls with an advance between them may
  // differ with no event sent.
  codec::CodecView view() { return codec_view_of(panel.services, panel.roster_cache, panel.visible(), panel.codec_side, ctx, CodecStepInputs{dir.path(), false, 50}); }
};

jobs::BackgroundJobInfo codec_job(std::string owner, jobs::JobStatus status) {
  jobs::BackgroundJobInfo j;
  j.owner = std::move(owner);
  j.status = status;
  j.command = "npm run dev";
  return j;
}

// The second counts from the start of the run, not from the first output. Output comes at 200 ms;
// the checks at 500 and 999 ms still read Dialing, and the one at 1000 ms reads Live, 800 ms after
// the output.
TEST(CodecStep, LinkFollowsTheRunOverTheClock) {
  CodecFixture f;
  EXPECT_EQ(f.view().link, CodecLink::Offline);
  f.start_run();
  EXPECT_EQ(f.view().link, CodecLink::Dialing);
  f.clock.advance_ms(200);
  f.send(ev::Text{"Hel"});
  EXPECT_TRUE(f.panel.visible().report.first_output_at.has_value());
  f.clock.advance_ms(300);
  EXPECT_EQ(f.view().link, CodecLink::Dialing);  // output, but not yet a second old
  f.clock.advance_ms(499);
  EXPECT_EQ(f.view().link, CodecLink::Dialing);
  f.clock.advance_ms(1);
  EXPECT_EQ(f.view().link, CodecLink::Live);
  // A run that has said nothing stays Dialing.
  f.panel.visible().run.running = false;
  f.start_run();
  // Time alone is not enough: five seconds in, the link still waits for output.
  f.clock.advance_ms(5000);
  EXPECT_EQ(f.view().link, CodecLink::Dialing);
  // A tool start counts as output just as text does, and as the first second is long past the link
  // is Live at once.
  f.send(ev::ToolStart{"call_1", "Read", "notes.txt"});
  EXPECT_EQ(f.view().link, CodecLink::Live);
}

// Calls codec_link_of directly with job lists made by hand, so neither a job table nor a clock is
// involved; the last argument is the time in seconds.
TEST(CodecStep, StandbyOnlyOnARunningJobOfTheChatsOwn) {
  ChatChannel chat;
  chat.session_key = "ses-7";
  chat.prompts.parked_on_background = true;
  const std::vector<jobs::BackgroundJobInfo> mine{codec_job("ses-7", jobs::JobStatus::Running)};
  const std::vector<jobs::BackgroundJobInfo> finished{codec_job("ses-7", jobs::JobStatus::Exited)};
  // Both are running, but one belongs to another chat and the other has no owner. A job without an
  // owner counts for nobody.
  const std::vector<jobs::BackgroundJobInfo> others{codec_job("ses-8", jobs::JobStatus::Running), codec_job("", jobs::JobStatus::Running)};
  EXPECT_EQ(codec_link_of(chat, mine, 10), CodecLink::Standby);
  EXPECT_EQ(codec_link_of(chat, finished, 10), CodecLink::Offline);
  EXPECT_EQ(codec_link_of(chat, others, 10), CodecLink::Offline);
  EXPECT_EQ(codec_link_of(chat, {}, 10), CodecLink::Offline);
  // The job alone does not make Standby; the chat must also be parked on it.
  chat.prompts.parked_on_background = false;
  EXPECT_EQ(codec_link_of(chat, mine, 10), CodecLink::Offline);
  chat.run.running = true;
  // The run starts at the very time that is passed in, so its age is zero and it dials, even with
  // the chat's job still in the list.
  chat.report.run_started_at = 10;
  EXPECT_EQ(codec_link_of(chat, mine, 10), CodecLink::Dialing);
}

// A lamp reads 1 at its stamp and about one half 300 ms later. Each kind of tool stamps its own
// lamp: Read lights the tool lamp, VessarinPrepare the memory lamp.
TEST(CodecStep, ToolStartsStampTheLamps) {
  CodecFixture f;
  f.start_run();
  codec::CodecView v = f.view();
  EXPECT_FLOAT_EQ(v.tool_lamp, 0);
  EXPECT_FLOAT_EQ(v.memory_lamp, 0);
  f.send(ev::ToolStart{"call_1", "Read", "notes.txt"});
  v = f.view();
  EXPECT_FLOAT_EQ(v.tool_lamp, 1);
  EXPECT_FLOAT_EQ(v.memory_lamp, 0);
  f.clock.advance_ms(300);
  // A tolerance is needed because the age is a difference of two times in seconds held as floating
  // point.
  EXPECT_NEAR(f.view().tool_lamp, 0.5f, 1e-3);
  f.send(ev::ToolStart{"call_2", "VessarinPrepare", "briefing"});
  v = f.view();
  EXPECT_FLOAT_EQ(v.memory_lamp, 1);
  // The memory tool's start does not stamp the tool lamp again, which stays where its fade had
  // brought it.
  EXPECT_NEAR(v.tool_lamp, 0.5f, 1e-3);
  // Now 1000 ms after the first start and 700 ms after the second. Both lamps read exactly zero,
  // so the fade stops there and does not go negative.
  f.clock.advance_ms(700);
  v = f.view();
  EXPECT_FLOAT_EQ(v.tool_lamp, 0);
  EXPECT_FLOAT_EQ(v.memory_lamp, 0);
}

TEST(CodecStep, InputsFromTheRosterCacheAndSettings) {
  CodecFixture f;
  codec::CodecView v = f.view();
  EXPECT_FALSE(v.has_agent);
  EXPECT_EQ(v.agent_name, "\u2014");
  EXPECT_EQ(v.frequency, std::nullopt);
  EXPECT_EQ(v.agent_level, 0u);

  agent::roster::Agent ada;
  ada.id = "agt_2583";
  ada.display_name = "Ada Lovelace-Byron";
  agent::roster::Agent other;
  // The second agent is there for the frequency: it holds the number that ada's id hashes to as
  // well. Ada stands first in the roster and still has to move on, so roster order does not decide
  // who keeps it.
  other.id = "agt_0";
  other.display_name = "Other";
  f.panel.services.roster = {ada, other};
  f.panel.roster_cache.agent_stats[ada.id] = AgentPanel::AgentStats{6, 0.5f};
  // The id 7 is no real texture. Nothing is drawn in this test, and the view only has to hand the
  // same value back.
  f.panel.roster_cache.agent_avatars.emplace(ada.id, ui::Texture(ui::TextureHandle{reinterpret_cast<ImTextureID>(std::uintptr_t{7}),
                                                                      64, 96, "agent-avatar-agt_2583"}));
  f.panel.visible().agent = ada;
  f.panel.visible().report.recalled.resize(3);
  f.panel.services.settings_mirror.codec_size = settings::CodecSize::Compact;
  f.panel.services.settings_mirror.codec_collapsed = true;
  // Calls codec_view_of itself, since view() fixes static mode to false and the repaint interval
  // to 50.
  v = codec_view_of(f.panel.services, f.panel.roster_cache, f.panel.visible(), f.panel.codec_side, f.ctx, CodecStepInputs{f.dir.path(), true, 125});
  EXPECT_TRUE(v.has_agent);
  // The name is put in capitals and cut in the middle: of 18 characters the first 5 and the last 8
  // stay around the ellipsis, 14 in all.
  EXPECT_EQ(v.agent_name, "ADA L\u2026CE-BYRON");
  EXPECT_EQ(v.frequency, "152.81");  // agt_0 holds 1280, which agt_2583 hashes to as well
  EXPECT_EQ(v.agent_level, 6u);
  ASSERT_TRUE(v.agent_avatar);
  EXPECT_EQ(v.agent_avatar->texture, reinterpret_cast<ImTextureID>(std::uintptr_t{7}));
  EXPECT_FLOAT_EQ(v.agent_avatar->height, 96);
  EXPECT_EQ(v.recalled_count, 3u);
  EXPECT_TRUE(v.compact);
  EXPECT_TRUE(v.collapsed);
  EXPECT_TRUE(v.static_mode);
  EXPECT_EQ(v.repaint_interval_ms, 125u);
  // What comes with later work keeps its default.
  EXPECT_TRUE(v.delegates.empty());
  EXPECT_FALSE(v.has_prompts);
  EXPECT_FALSE(v.cleanup_recommended);
  EXPECT_FALSE(v.operator_portrait || v.default_agent_portrait);
  // An agent without a picture gets the placeholder (a roster refresh
  // empties the icons and the expression cache together).
  f.panel.roster_cache.agent_avatars.clear();
  f.panel.roster_cache.avatar_cache.clear();
  EXPECT_FALSE(f.view().agent_avatar);
}

// The first flag is the collapse click and the second the size click. Only the mirror in the
// services changes here, together with the mark that a save is wanted; a call without a click must
// leave that mark unset.
TEST(CodecStep, SettingsClicksFlipAndAskForTheSave) {
  AgentPanel panel = AgentPanel::create(ui::Context());
  apply_codec_clicks(panel.services, false, false);
  EXPECT_FALSE(panel.services.settings_mirror.codec_change_pending);
  apply_codec_clicks(panel.services, true, false);
  EXPECT_TRUE(panel.services.settings_mirror.codec_collapsed);
  EXPECT_TRUE(panel.services.settings_mirror.codec_change_pending);
  apply_codec_clicks(panel.services, false, true);
  EXPECT_EQ(panel.services.settings_mirror.codec_size, settings::CodecSize::Compact);
  // Both clicks in one call flip both settings back: collapsed from true to false, and the size
  // from Compact to Full.
  apply_codec_clicks(panel.services, true, true);
  EXPECT_FALSE(panel.services.settings_mirror.codec_collapsed);
  EXPECT_EQ(panel.services.settings_mirror.codec_size, settings::CodecSize::Full);
}

}  // namespace
}  // namespace vessarin::agent_panel
