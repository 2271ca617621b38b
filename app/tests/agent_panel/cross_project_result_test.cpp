// Work handed to another project reports back to the chat that asked: the
// note, the wake-up kickoff and the end of its hold, in a shown or a parked
// project, from a run's End or Error; the notice when that chat is gone.
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/cross_project_result.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent_panel/runs/apply_events.hpp"
#include "agent_panel/runs/run_end.hpp"
#include "agent_panel/run_start/operator_queue.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {
namespace {

namespace ev = agent::ev;
using sessions::EntryRole;

// Spelled out here instead of taken from the product, so a change of wording there fails these
// tests until this copy is changed too. The blank line at its head sets the instruction apart from
// the note.
constexpr std::string_view kWakeTail =
    "\n\nThe delegated project work has reached a terminal state. Review the result above and continue the "
    "originating task if anything remains.";

// The shown project plays the target, where the handed-over work runs, and a test parks the origin
// behind it. Member order matters: the folders are built from `dir`, and the run services hold
// plain pointers to `settings` and `clock`, which are declared before `panel` and so outlive it.
// Those pointers also mean that a fixture must stay where it was made.
struct ResultFixture {
  ui::Context ctx;
  settings::Settings settings;
  ManualClock clock{1'700'000'000'000};
  AgentPanel panel = AgentPanel::create(ctx);
  testing::TempDir dir{"xproject"};
  std::filesystem::path origin_folder = dir.path() / "origin";
  std::filesystem::path target_folder = dir.path() / "target";

  ResultFixture() {
    std::filesystem::create_directories(origin_folder);
    std::filesystem::create_directories(target_folder);
    auto svc = std::make_shared<PanelRunServices>();
    svc->settings = &settings;
    svc->clock = &clock;
    // The tests send several events and expect a single apply() to take them all in.
    svc->intake_budget = std::chrono::hours(1);
    panel.services.run_services = svc;
    panel.visible().session_key = "ses-1-target";
    panel.visible().project_folder = target_folder;
  }

  // A parked project at the origin folder, its visible chat with `key`.
  ChatChannel& park_origin(const std::string& key) {
    // Returns a reference into the panel, looked up again after the push because `parked` has been
    // moved from by then. It relies on the newest session coming last in parked_sessions().
    ProjectSession parked;
    parked.folder = origin_folder;
    parked.visible = panel.new_chat();
    parked.visible.session_key = key;
    parked.visible.project_folder = origin_folder;
    // The chat starts out held, as one waiting for its handed-over work; without this,
    // expect_woken's check that the hold is gone would prove nothing.
    parked.visible.prompts.holding = true;
    panel.sessions.push_back(std::move(parked));
    return parked_sessions(panel.open_sessions()).back()->visible;
  }
  // The target folder is what names the work in the note: its last part gives the "target" in
  // "Cross-project work in target finished."
  CrossProjectOrigin origin(const std::string& key) const { return {origin_folder, key, target_folder}; }

  // Puts the shown chat by hand into the state of a run under way, so no model is needed. The
  // origin stored on the run is what its End or Error later reports to. The start time is in
  // seconds, the clock in milliseconds.
  void run_work(const CrossProjectOrigin& o) {
    ChatChannel& c = panel.visible();
    c.run.running = true;
    c.report.run_started_at = static_cast<double>(clock.monotonic_ms()) / 1000.0;
    c.run.cross_project_origin = o;
    c.transcript.entries.push_back(new_transcript_entry(EntryRole::User, "the handed-over work"));
  }
  // ASSERT_TRUE returns from this helper only: after a failed send the test itself goes on.
  void send(agent::AgentEvent e) { ASSERT_TRUE(panel.visible().events->send(std::move(e))); }
  void apply() { apply_events(panel.services, *panel.commands, panel.open_sessions(), ctx, target_folder, true); }
};

std::vector<std::string> note_texts(const ChatChannel& chat) {
  std::vector<std::string> out;
  for (const sessions::TranscriptEntry& e : chat.transcript.entries) {
    if (e.role == EntryRole::Note) out.push_back(e.text);
  }
  return out;
}

// Checks a delivery as a whole: hold ended, flags raised, note last in the transcript. The kickoff
// carries two texts: the bare note for display, and for the model the same note between the
// handoff marker and kWakeTail. The two ASSERTs guard the back() and the dereference that follow
// them.
void expect_woken(const ChatChannel& chat, const std::string& note) {
  EXPECT_FALSE(chat.prompts.holding);
  EXPECT_TRUE(chat.prompts.kickoff_requested);
  EXPECT_TRUE(chat.prompts.wakeup_pending);
  EXPECT_TRUE(chat.record.save_requested);
  ASSERT_FALSE(chat.transcript.entries.empty());
  EXPECT_EQ(chat.transcript.entries.back().role, EntryRole::Note);
  EXPECT_EQ(chat.transcript.entries.back().text, note);
  ASSERT_TRUE(chat.prompts.pending_kickoff);
  EXPECT_EQ(chat.prompts.pending_kickoff->display, note);
  EXPECT_EQ(chat.prompts.pending_kickoff->prompt, "[cross-project handoff] " + note + std::string(kWakeTail));
}

TEST(CrossProjectResult, TheTexts) {
  EXPECT_EQ(cross_project_note("/work/site", "finished"), "Cross-project work in site finished.");
  // path::filename() is empty for "/work/site/", yet the note must still say "site"; the root has
  // no name at all and is shown as "/".
  EXPECT_EQ(cross_project_note("/work/site/", "was cancelled"), "Cross-project work in site was cancelled.");
  EXPECT_EQ(cross_project_note("/", "failed: boom"), "Cross-project work in / failed: boom.");
  EXPECT_EQ(cross_project_wake_prompt("Cross-project work in site finished."),
            "[cross-project handoff] Cross-project work in site finished." + std::string(kWakeTail));
  // The status is followed by ", but" here, so the full stop of the ordinary note must not appear
  // in the middle of the sentence.
  EXPECT_EQ(cross_project_lost_text("/work/site", "could not start: no chat"),
            "Cross-project work in site could not start: no chat, but its originating conversation is no longer "
            "available.");
}

// Delivery is all or nothing: a chat that refuses keeps its hold and gets neither a kickoff nor a
// note. Folder and key must both match.
TEST(CrossProjectResult, OnlyTheChatThatAskedAcceptsIt) {
  ResultFixture f;
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> folder;
    std::string key;
    bool accepts;
  };
  // 4 + 10,240 characters, so the key has to be compared and accepted at full length.
  const std::string big_key = "ses-" + std::string(10 * 1024, 'k');
  const std::vector<Case> cases = {
      {"same folder and key", f.origin_folder, "ses-9-a", true},
      {"folder equal once normalised", f.origin_folder / "." / "", "ses-9-a", true},
      {"no project folder", std::nullopt, "ses-9-a", false},
      {"another folder", f.target_folder, "ses-9-a", false},
      {"another key", f.origin_folder, "ses-9-b", false},
      {"a key of 10 KB", f.origin_folder, big_key, true},
  };
  for (const Case& c : cases) {
    ChatChannel chat;
    chat.project_folder = c.folder;
    chat.session_key = c.key;
    chat.prompts.holding = true;
    // The origin asks for the chat's own key except in the "another key" row, where a chat with
    // "ses-9-b" is offered work for "ses-9-a". The other refusals thus come from the folder alone.
    const CrossProjectOrigin o{f.origin_folder, c.key == "ses-9-b" ? "ses-9-a" : c.key, f.target_folder};
    EXPECT_EQ(deliver_cross_project_result(o, "the note", "the prompt", chat), c.accepts) << c.name;
    EXPECT_EQ(chat.prompts.holding, !c.accepts) << c.name;
    EXPECT_EQ(chat.prompts.pending_kickoff.has_value(), c.accepts) << c.name;
    EXPECT_EQ(chat.transcript.entries.size(), c.accepts ? 1u : 0u) << c.name;
  }
}

TEST(CrossProjectResult, AParkedProjectsChatIsWokenAndAnEarlierKickoffReplaced) {
  ResultFixture f;
  ChatChannel& issuer = f.park_origin("ses-1-issuer");
  // There is one kickoff slot per chat. The result takes it over, and expect_woken then finds the
  // new texts, with nothing left of "earlier".
  issuer.prompts.pending_kickoff = PendingKickoff{"earlier", "an earlier kickoff"};
  report_cross_project_result(*f.panel.commands, f.panel.open_sessions(), f.origin("ses-1-issuer"), "finished", f.ctx);
  expect_woken(issuer, "Cross-project work in target finished.");
  EXPECT_EQ(f.panel.commands->find<app::cmd::ShowNotice>(), nullptr);
  EXPECT_TRUE(f.ctx.repaint_requested());
}

TEST(CrossProjectResult, OfTwoChatsOfOneProjectOnlyTheMatchingKeyIsWoken) {
  ResultFixture f;
  ChatChannel& first = f.park_origin("ses-1-first");
  ProjectSession& parked = *parked_sessions(f.panel.open_sessions()).back();
  // Both chats have the same folder and are both held, so only the key can tell them apart. The
  // reference to the second is taken after the push, since growing the container could move its
  // elements.
  parked.channels.push_back(f.panel.new_chat());
  ChatChannel& second = parked.channels.back();
  second.session_key = "ses-1-second";
  second.project_folder = f.origin_folder;
  second.prompts.holding = true;
  report_cross_project_result(*f.panel.commands, f.panel.open_sessions(), f.origin("ses-1-second"), "was cancelled", f.ctx);
  expect_woken(second, "Cross-project work in target was cancelled.");
  EXPECT_TRUE(parked_sessions(f.panel.open_sessions()).back()->visible.prompts.holding);
  EXPECT_TRUE(note_texts(first).empty());
  EXPECT_FALSE(first.prompts.pending_kickoff);
}

TEST(CrossProjectResult, TheShownProjectsChatsAreAskedToo) {
  ResultFixture f;
  f.panel.shown().channels.push_back(f.panel.new_chat());
  ChatChannel& background = f.panel.shown().channels.back();
  background.session_key = "ses-1-bg";
  // The chat sits in the shown project but carries the origin's folder: the match goes by the
  // chat's own folder, not by that of the project session holding it.
  background.project_folder = f.origin_folder;
  report_cross_project_result(*f.panel.commands, f.panel.open_sessions(), f.origin("ses-1-bg"), "finished", f.ctx);
  expect_woken(f.panel.shown().channels.back(), "Cross-project work in target finished.");
}

TEST(CrossProjectResult, AGoneChatGivesTheWindowANotice) {
  struct Case {
    const char* name;
    std::string key;
    bool remove_folder;
  };
  const std::vector<Case> cases = {
      {"the chat was closed", "ses-1-closed", false},
      {"the origin folder no longer exists", "ses-1-issuer", true},
  };
  for (const Case& c : cases) {
    ResultFixture f;
    ChatChannel& issuer = f.park_origin("ses-1-issuer");
    CrossProjectOrigin o = f.origin(c.key);
    if (c.remove_folder) {
      std::filesystem::remove_all(f.origin_folder);
      // The key still fits the parked chat in this row; the changed folder is what makes the
      // origin unreachable.
      o.origin_folder = f.dir.path() / "gone";
    }
    report_cross_project_result(*f.panel.commands, f.panel.open_sessions(), o, "failed: boom", f.ctx);
    // take_all() is compared as a whole list, so a second notice or any other command fails the
    // test too.
    EXPECT_EQ(f.panel.commands->take_all(),
              std::vector<app::AppCommand>{app::cmd::ShowNotice{
                  "Cross-project work in target failed: boom, but its originating conversation is no longer available."}})
        << c.name;
    // The parked chat was not the one addressed, so its hold must survive the lost report.
    EXPECT_TRUE(issuer.prompts.holding) << c.name;
    EXPECT_FALSE(issuer.prompts.pending_kickoff) << c.name;
  }
}

TEST(CrossProjectResult, TheRunEndReportsItsOutcomeToTheChatThatAsked) {
  struct Case {
    std::vector<agent::AgentEvent> events;
    std::string status;
  };
  // Three end reasons count as finished and "cancelled" has its own wording; "max-turns" is quoted
  // in brackets, and an Error brings its message.
  const std::vector<Case> cases = {
      {{ev::End{"idle"}}, "finished"},
      {{ev::End{"EndTurn"}}, "finished"},
      {{ev::End{"completed"}}, "finished"},
      {{ev::End{"cancelled"}}, "was cancelled"},
      {{ev::End{"max-turns"}}, "stopped before completion (max-turns)"},
      // The End after an Error finds the origin taken: one report.
      {{ev::Error{"HTTP 500"}, ev::End{"error"}}, "failed: HTTP 500"},
  };
  for (const Case& c : cases) {
    ResultFixture f;
    ChatChannel& issuer = f.park_origin("ses-1-issuer");
    f.run_work(f.origin("ses-1-issuer"));
    // All events are queued before the one apply(), so Error and End are handled in the same pass.
    // The origin has to leave the run with the first report, or the End would add a second note.
    for (const agent::AgentEvent& e : c.events) f.send(e);
    f.apply();
    const std::string note = "Cross-project work in target " + c.status + ".";
    expect_woken(issuer, note);
    // The full list of notes is compared, as expect_woken looks only at the last entry and would
    // miss a duplicate.
    EXPECT_EQ(note_texts(issuer), std::vector<std::string>{note});
    EXPECT_FALSE(f.panel.visible().run.cross_project_origin);
    EXPECT_TRUE(f.panel.services.cross_project_reports.empty());
  }
}

TEST(CrossProjectResult, TheHoldLastsWhileTheTargetsRunGoesOnAndEndsWithTheDelivery) {
  ResultFixture f;
  ChatChannel& issuer = f.park_origin("ses-1-issuer");
  f.run_work(f.origin("ses-1-issuer"));
  // The release is tried before any event and again after some text. Both times the target's run
  // is still going with this chat as its origin, so the hold must stay.
  release_hand_off_holds(f.panel.open_sessions());
  EXPECT_TRUE(issuer.prompts.holding);
  f.send(ev::Text{"working"});
  f.apply();
  release_hand_off_holds(f.panel.open_sessions());
  EXPECT_TRUE(issuer.prompts.holding);
  EXPECT_FALSE(issuer.prompts.pending_kickoff);
  f.send(ev::End{"idle"});
  f.apply();
  // No release call comes before this check: the delivery inside apply() ends the hold by itself.
  EXPECT_FALSE(issuer.prompts.holding);
  ASSERT_TRUE(issuer.prompts.pending_kickoff);
}

TEST(CrossProjectResult, AParkedChatsWakeUpStartsWhenTheAdmissionLetsIt) {
  ResultFixture f;
  ChatChannel& issuer = f.park_origin("ses-1-issuer");
  report_cross_project_result(*f.panel.commands, f.panel.open_sessions(), f.origin("ses-1-issuer"), "finished", f.ctx);
  // The issuer belongs to a parked session, so its idle chats are advanced through the parked
  // ones. The delivery raised the kickoff and both flags together, and the start must consume all
  // three.
  for_each_parked_session(f.panel, [&](ProjectSession& p) { advance_idle_chats(f.panel.services, p, f.ctx, true); });
  // Without a model to run it the start leaves its note; what matters here is
  // that the kickoff was taken for the wake-up run.
  EXPECT_FALSE(issuer.prompts.pending_kickoff);
  EXPECT_FALSE(issuer.prompts.kickoff_requested);
  EXPECT_FALSE(issuer.prompts.wakeup_pending);
}

}  // namespace
}  // namespace vessarin::agent_panel
