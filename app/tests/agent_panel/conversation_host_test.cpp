// The conversation host in headless frames and as plain logic: the reveal of
// a streaming reply on a fixed clock, the highlight's life, the background
// task label, the jump button's threshold, file links kept inside the
// project, the outcome slots and hand-off values, and the file preview.
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/conversation_host.hpp"
#include "chat_view/transcript/row_slots.hpp"
#include "mission_views/campaigns/campaign_launch.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "agent_panel/agent_panel_pass.hpp"
#include "agent_panel/parts/file_preview.hpp"
#include "chat_text/text_helpers.hpp"
#include "markdown/show_markdown.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "ui/ids.hpp"

namespace vessarin::agent_panel {
namespace {

using app::testing::HeadlessUi;
namespace stdfs = std::filesystem;

sessions::TranscriptEntry host_entry(sessions::EntryRole role, std::string text) {
  sessions::TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

// Frames at `fps` until the streaming entry is fully revealed; the seconds it took.
double host_seconds_to_reveal(double fps, std::size_t chars) {
  ChatChannel chat;
  chat.run.running = true;
  chat.transcript.entries.push_back(host_entry(sessions::EntryRole::Assistant, std::string(chars, 'x')));
  // The index of the entry being revealed. advance_reveal works on this entry and clears the index
  // when the reveal is over and the run is idle.
  chat.view.last_stream_entry = 0;
  double t = 10;
  // The loop gives up ten seconds after this start, so a reveal that never finishes fails the
  // count check below instead of hanging.
  const double start = t;
  while (advance_reveal(chat, t) && t - start < 10) t += 1.0 / fps;
  // Exact equality: the count must stop at the length of the text, even when the last step would
  // have carried it past the end.
  EXPECT_EQ(chat.view.conversation.revealed_chars, static_cast<double>(chars));
  return t - start;
}

TEST(ConversationReveal, EightHundredFortyCharactersInAboutTwoSecondsAtAnyRate) {
  for (const double fps : {30.0, 144.0}) {
    const double took = host_seconds_to_reveal(fps, 840);
    EXPECT_NEAR(took, 2.0, 1.5 / fps) << fps;
  }
}

TEST(ConversationReveal, BusyKeepsItIdleClearsItPastTheEndClearsAtOnce) {
  ChatChannel chat;
  chat.transcript.entries.push_back(host_entry(sessions::EntryRole::Assistant, "\u00e9\u00e9"));  // two characters, four bytes
  chat.view.last_stream_entry = 0;
  chat.run.running = true;
  // The first call for an entry just starts its clock with nothing revealed. A second later there
  // is time for 420 characters, so both are out.
  EXPECT_TRUE(advance_reveal(chat, 1.0));
  EXPECT_FALSE(advance_reveal(chat, 2.0));
  EXPECT_EQ(chat.view.conversation.revealed_chars, 2.0);
  EXPECT_TRUE(chat.view.last_stream_entry.has_value());  // busy: more text may come
  chat.transcript.entries[0].text += "abc";
  // One millisecond is worth 0.42 of a character, so the three new letters are still hidden and
  // the call returns true.
  EXPECT_TRUE(advance_reveal(chat, 2.001));
  chat.run.running = false;
  // With the run idle, the call that finds everything revealed also clears the index, unlike the
  // same situation while busy above.
  EXPECT_FALSE(advance_reveal(chat, 3.0));
  EXPECT_FALSE(chat.view.last_stream_entry.has_value());
  // A new streaming entry starts from nothing.
  chat.transcript.entries.push_back(host_entry(sessions::EntryRole::Assistant, "later"));
  chat.view.last_stream_entry = 1;
  EXPECT_TRUE(advance_reveal(chat, 4.0));
  EXPECT_EQ(chat.view.conversation.revealed_chars, 0.0);
  // Index 9 lies past the two entries. It is dropped at once without being used, even though the
  // reveal of "later" had not finished.
  chat.view.last_stream_entry = 9;
  EXPECT_FALSE(advance_reveal(chat, 5.0));
  EXPECT_FALSE(chat.view.last_stream_entry.has_value());
}

TEST(ConversationReveal, TheHostAsksForFramesOnlyWhileTextIsHidden) {
  HeadlessUi h(400, 600);
  AgentPanel panel = AgentPanel::create(h.ctx());
  panel.visible().transcript.entries.push_back(host_entry(sessions::EntryRole::Assistant, std::string(840, 'x')));
  panel.visible().view.last_stream_entry = 0;
  HostInputs in;
  in.draw = false;
  int frames = 0;
  // The loop ends when the host clears the streaming index. The limit of 1000 frames keeps a stuck
  // reveal from running forever.
  while (panel.visible().view.last_stream_entry && frames < 1000) {
    // The deadline left by earlier work is taken away at the start of the frame, so one found
    // after host_conversation was asked for by that call.
    h.frame([&](ui::Context& ctx) {
      (void)ctx.take_repaint_deadline();
      host_conversation(panel, ctx, in);
      if (panel.visible().view.conversation.revealed_chars < 840) {
        EXPECT_TRUE(ctx.repaint_deadline().has_value()) << frames;
      }
    });
    // The first frame only starts the reveal clock, which is why the count below is 121 and not
    // 120.
    ++frames;
  }
  // 840 characters at 420 a second: two seconds of 60 frames, then the idle chat lets go.
  EXPECT_NEAR(frames, 121, 2);
  // With the text fully out, another frame must request nothing, or an idle chat would keep
  // redrawing.
  h.frame([&](ui::Context& ctx) {
    (void)ctx.take_repaint_deadline();
    host_conversation(panel, ctx, in);
    EXPECT_FALSE(ctx.repaint_deadline().has_value());
  });
}

sessions::TranscriptEntry host_tool(std::string name, std::string id) {
  sessions::TranscriptEntry e = host_entry(sessions::EntryRole::Tool, "");
  sessions::TranscriptTool t;
  t.name = std::move(name);
  // The summary needs both strings, so it is built after the name has moved into the tool and
  // before the id is moved away.
  t.summary = t.name + " " + id;
  t.status = sessions::ToolStatus::Done;
  t.id = std::move(id);
  e.tool = std::move(t);
  return e;
}

// Requests arrive in the view's scroll_to_entry and highlighted_entry, and the host moves them
// into the conversation's own fields and empties the originals, so one request is taken once.
TEST(ConversationReveal, AnItemTheWindowRevealsBecomesThePanesTarget) {
  HeadlessUi h(400, 600);
  AgentPanel panel = AgentPanel::create(h.ctx());
  panel.transcript_view = TranscriptView::Recap;  // no row to scroll to there: the Timeline shows
  panel.visible().transcript.entries = {host_entry(sessions::EntryRole::Note, "x"), host_tool("Bash", "call-2")};
  panel.visible().view.scroll_to_entry = "call-2";
  panel.visible().view.highlighted_entry = "call-1";
  // A deadline left from an earlier highlight. Taking the new one must reset it to a value that is
  // not finite, otherwise the new flash would count as already started.
  panel.visible().view.conversation.highlight_until = 3;
  HostInputs in;
  in.draw = false;
  h.frame([&](ui::Context& ctx) { host_conversation(panel, ctx, in); });
  EXPECT_EQ(panel.visible().view.conversation.scroll_target, std::optional<std::string>("call-2"));
  EXPECT_EQ(panel.visible().view.conversation.highlight_key, std::optional<std::string>("call-1"));
  EXPECT_FALSE(std::isfinite(panel.visible().view.conversation.highlight_until));
  EXPECT_FALSE(panel.visible().view.scroll_to_entry);
  EXPECT_FALSE(panel.visible().view.highlighted_entry);
  EXPECT_EQ(panel.transcript_view, TranscriptView::Timeline);
}

TEST(ConversationReveal, ATakenTargetKeepsItsEntryIndexUntilThatEntryNoLongerHoldsIt) {
  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);
  ChatChannel& chat = panel.visible();
  chat.transcript.entries = {host_entry(sessions::EntryRole::Note, "x"), host_tool("Bash", "call-2")};
  chat.view.scroll_to_entry = "call-2";
  take_reveal_request(panel.transcript_view, chat);
  EXPECT_EQ(chat.view.conversation.scroll_target, std::optional<std::string>("call-2"));
  // The index is stored next to the id, so the entry can be checked directly instead of searched
  // for again.
  EXPECT_EQ(chat.view.conversation.scroll_target_entry, std::optional<std::size_t>(1));
  // The entry moved (a new transcript): the index is looked up again.
  chat.transcript.entries = {host_tool("Bash", "call-2")};
  // No new request is waiting here, so this call rechecks the pending target. Its stored index 1
  // is past the end of the new list, and the search by id finds the entry at 0.
  take_reveal_request(panel.transcript_view, chat);
  EXPECT_EQ(chat.view.conversation.scroll_target, std::optional<std::string>("call-2"));
  EXPECT_EQ(chat.view.conversation.scroll_target_entry, std::optional<std::size_t>(0));
}

// A target that can't be reached must not stay pending. The cases are a folded entry, an unknown
// id, entries cut from the transcript, and a switch to the Focus view.
TEST(ConversationReveal, ARevealAlwaysEnds) {
  ui::Context ctx;
  // An entry folded away with the older history: the history unfolds.
  AgentPanel panel = AgentPanel::create(ctx);
  ChatChannel& chat = panel.visible();
  chat.transcript.entries.push_back(host_tool("Bash", "call-old"));
  for (int i = 0; i < 100; ++i) chat.transcript.entries.push_back(host_entry(sessions::EntryRole::Note, "n"));
  update_conversation_lists(chat);
  // Confirms the setup: the hundred notes must have folded the tool entry away, or the unfolding
  // below would prove nothing.
  ASSERT_GT(chat.view.conversation.rows.rows.front().first, 0u);
  chat.view.scroll_to_entry = "call-old";
  take_reveal_request(panel.transcript_view, chat);
  EXPECT_TRUE(chat.view.conversation.rows.show_all);
  ASSERT_FALSE(chat.view.conversation.rows.rows.empty());
  // The rows are rebuilt within the same call, so the first row already starts at entry 0 and
  // there is something to scroll to.
  EXPECT_EQ(chat.view.conversation.rows.rows.front().first, 0u);
  EXPECT_EQ(chat.view.conversation.scroll_target, std::optional<std::string>("call-old"));

  // An id no tool entry has sets no target and leaves the view alone.
  AgentPanel other = AgentPanel::create(ctx);
  other.transcript_view = TranscriptView::Focus;
  other.visible().view.scroll_to_entry = "call-unknown";
  take_reveal_request(other.transcript_view, other.visible());
  EXPECT_FALSE(other.visible().view.conversation.scroll_target);
  EXPECT_EQ(other.transcript_view, TranscriptView::Focus);

  // Targets that left the transcript (a rewind cut them) are dropped.
  chat.view.conversation.scroll_target = "call-cut";
  // The size is one past the last valid index, the smallest value that no longer names an entry.
  chat.view.conversation.scroll_to_entry = chat.transcript.entries.size();
  take_reveal_request(panel.transcript_view, chat);
  EXPECT_FALSE(chat.view.conversation.scroll_target);
  EXPECT_FALSE(chat.view.conversation.scroll_to_entry);

  // A target still waiting when the Focus view comes back is dropped.
  chat.view.conversation.scroll_target = "call-old";
  // Entry 0 does hold "call-old", so both targets are still valid and it is the Focus view that
  // makes them go.
  chat.view.conversation.scroll_to_entry = 0;
  panel.transcript_view = TranscriptView::Focus;
  take_reveal_request(panel.transcript_view, chat);
  EXPECT_FALSE(chat.view.conversation.scroll_target);
  EXPECT_FALSE(chat.view.conversation.scroll_to_entry);
}

// Strength is full until the life starts and then falls evenly to zero. An entry highlight lasts
// 2.8 seconds and one set by key 2.5.
TEST(ConversationHighlight, FadesOverItsLifeThenEnds) {
  ConversationView v;
  EXPECT_EQ(highlight_fade(v, 0), 0.0f);
  v.highlight_entry = 3;
  EXPECT_EQ(highlight_fade(v, 5), 1.0f);  // not started: full strength
  start_highlight_life(v, 5);
  EXPECT_DOUBLE_EQ(v.highlight_until, 5 + 2.8);
  start_highlight_life(v, 6);  // started once only
  EXPECT_DOUBLE_EQ(v.highlight_until, 5 + 2.8);
  // The life ends at 7.8, so at 6.4 there are 1.4 of 2.8 seconds left, which is half strength.
  EXPECT_NEAR(highlight_fade(v, 6.4), 0.5f, 1e-5);
  // Asking for the fade at the end of the life also clears the highlight, so highlight_fade
  // changes the view it is given.
  EXPECT_EQ(highlight_fade(v, 7.8), 0.0f);
  EXPECT_FALSE(v.highlight_entry.has_value());
  v.highlight_key = "k";
  // A second highlight can start its own life even though start_highlight_life ignores repeats, so
  // nothing of the finished one may linger.
  start_highlight_life(v, 0);
  EXPECT_DOUBLE_EQ(v.highlight_until, 2.5);
}

TEST(ConversationBackgroundTask, OnlyThisChatsRunningJobOfThisProject) {
  testing::TempDir dir("host-jobs");
  const stdfs::path other = dir.path() / "other";
  stdfs::create_directories(other);
  auto job = [](std::string command, std::string owner, stdfs::path ws, jobs::JobStatus status) {
    jobs::BackgroundJobInfo j;
    j.command = std::move(command);
    j.owner = std::move(owner);
    j.workspace = std::move(ws);
    j.status = status;
    return j;
  };
  // Each of the first three jobs fails just one condition: owner, project or status. The last
  // passes all three, and its trailing "." shows that workspaces are compared as places and not as
  // spelled.
  const std::vector<jobs::BackgroundJobInfo> list{
      job("npm run other-chat", "ses-2", dir.path(), jobs::JobStatus::Running),
      job("npm run other-project", "ses-1", other, jobs::JobStatus::Running),
      job("npm run finished", "ses-1", dir.path(), jobs::JobStatus::Exited),
      job(std::string(120, 'a'), "ses-1", dir.path() / ".", jobs::JobStatus::Running),
  };
  const auto label = background_task_label(list, dir.path(), "ses-1");
  ASSERT_TRUE(label.has_value());
  // The 120 letters are cut to 95 plus an ellipsis. The expected text goes through the same glyph
  // replacement as the label, so the test doesn't depend on which character the ellipsis becomes.
  EXPECT_EQ(*label, "Background task \u00b7 " +
                        ::vessarin::chat_text::replace_unsupported_glyphs(std::string(95, 'a') + "\u2026"));
  // A blank owner and an unknown one match no job, even though one is running in this project.
  EXPECT_FALSE(background_task_label(list, dir.path(), " ").has_value());
  EXPECT_FALSE(background_task_label(list, dir.path(), "ses-9").has_value());
  // A running job without a command still gets a label, a general one, so the chat doesn't hide
  // that something is running.
  const std::vector<jobs::BackgroundJobInfo> empty_command{job("", "ses-1", dir.path(), jobs::JobStatus::Running)};
  EXPECT_EQ(background_task_label(empty_command, dir.path(), "ses-1"), "Background task running\u2026");
}

// The arguments are content height, viewport height and scroll offset. The end is at 1500 - 500 =
// 1000, and the button appears when the offset is more than 40 short of it.
TEST(ConversationJumpButton, FortyOnePointsUpShowsFortyDoesNot) {
  EXPECT_FALSE(jump_button_shown(300, 500, 0));       // shorter than the viewport
  EXPECT_FALSE(jump_button_shown(524, 500, 0));       // an end 24 points down
  EXPECT_TRUE(jump_button_shown(1500, 500, 1000 - 41));
  EXPECT_FALSE(jump_button_shown(1500, 500, 1000 - 40));
  EXPECT_FALSE(jump_button_shown(1500, 500, 1000));
}

TEST(ConversationFileLinks, StayInsideTheProject) {
  testing::TempDir dir("host-links");
  const stdfs::path root = dir.path() / "proj";
  stdfs::create_directories(root / "src");
  std::ofstream(root / "src" / "a.rs") << "fn main() {}\n";
  std::ofstream(dir.path() / "secret.txt") << "no";
  // The link's own path is inside the project but its target is not, so a check on the written
  // path alone would let it through.
  stdfs::create_symlink(dir.path() / "secret.txt", root / "out-link");
  struct Case {
    std::string link;
    bool opens;
    bool refused;
  };
  // A blank link neither opens nor reports anything. Surrounding spaces are trimmed, and an
  // absolute path is accepted if it ends up inside the root. "src/../../secret.txt" starts inside
  // but resolves to the folder above, so it is refused.
  const Case cases[] = {
      {"  ", false, false},
      {"", false, false},
      {"src/a.rs", true, false},
      {" src/a.rs ", true, false},
      {(root / "src" / "a.rs").string(), true, false},
      {"../../etc/passwd", false, true},
      {"/etc/passwd", false, true},
      {"out-link", false, true},
      {"src/../../secret.txt", false, true},
  };
  for (const Case& c : cases) {
    const FileLinkTarget t = resolve_file_link(root, c.link);
    EXPECT_EQ(t.path.has_value(), c.opens) << c.link;
    EXPECT_EQ(t.refusal.has_value(), c.refused) << c.link;
  }
  // The message repeats the link as it was written, not the path it resolved to.
  EXPECT_EQ(resolve_file_link(root, "../../etc/passwd").refusal,
            "Not opening ../../etc/passwd: it is outside this project.");
  // The result is the canonical path, so the expected value is made canonical as well. The
  // temporary folder may itself be reached through a symlink.
  EXPECT_EQ(resolve_file_link(root, "src/a.rs").path, stdfs::canonical(root / "src" / "a.rs"));
}

TEST(ConversationOutcomes, AppliedInOrderAfterThePane) {
  HeadlessUi h(400, 600);
  AgentPanel panel = AgentPanel::create(h.ctx());
  testing::TempDir dir("host-outcomes");
  stdfs::create_directories(dir.path() / "src");
  std::ofstream(dir.path() / "src" / "a.rs") << "x";
  h.frame([&](ui::Context& ctx) {
    // A file link of the pane, a refused one through the markdown hand-off
    // (ignored: the pane's own link wins), a memory link, a document preview.
    ctx.memory().insert(ui::text_id(markdown::kPendingFileKey), std::string("../../etc/passwd"));
    ctx.memory().insert(ui::text_id(markdown::kPendingMemKey), std::string("mem_1"));
    // The document as an attachment chip of a row hands it over.
    sessions::AttachedDocument document;
    document.name = "notes.md";
    document.text = std::make_shared<const std::string>("# hi");
    transcript::set_pending_document_preview(ctx, document);
    ConversationSlots slots;
    // This link competes with the one placed in memory above. The path opened below and the empty
    // transcript show which was used.
    slots.file_link = "src/a.rs";
    slots.lead_banner_close = true;
    slots.consult_toggle = ConsultReport{"scout", "report"};
    slots.campaign_action = CampaignRequest{CampaignCardAction::Ship, "c1"};
    apply_conversation_outcomes(panel, ctx, slots, dir.path());
  });
  EXPECT_EQ(panel.windows.file_preview_path, stdfs::canonical(dir.path() / "src" / "a.rs"));
  // The memory link isn't opened here. It is queued as a command, which the test finds in the
  // panel's command queue.
  ASSERT_NE(panel.commands->find<app::cmd::ShowMemory>(), nullptr);
  EXPECT_EQ(panel.commands->find<app::cmd::ShowMemory>()->id, "mem_1");
  EXPECT_EQ(panel.visible().view.document_preview, (DocumentPreviewRequest{"notes.md", "# hi"}));
  EXPECT_TRUE(panel.windows.lead_banner_dismissed);
  EXPECT_EQ(panel.visible().view.consult_report, (ConsultReport{"scout", "report"}));
  // Shipping with a project open looks the campaign up on the pool: there
  // is none, which a later frame's drain says.
  EXPECT_TRUE(panel.visible().transcript.entries.empty());
  // The lookup runs on a pool and its answer reaches the chat only through the drain, so frames
  // are run until no lookup is pending. Checking the transcript before that would race with the
  // pool.
  auto ship_read = [&] {
    return testing::wait_until([&] {
      h.frame([&](ui::Context&) { (void)drain_campaign_ship_lookups(panel.services, panel.shipping, panel.open_sessions()); });
      return panel.shipping.ship_lookups.empty();
    });
  };
  ASSERT_TRUE(ship_read());
  // Just one entry: the ignored link to /etc/passwd left no refusal behind.
  ASSERT_EQ(panel.visible().transcript.entries.size(), 1u);
  EXPECT_EQ(panel.visible().transcript.entries[0].text, "Campaign `c1` no longer exists.");
  h.frame([&](ui::Context& ctx) {
    // The markdown hand-off was consumed even though the pane's link won. It has to be inserted
    // again to have an effect in this frame.
    EXPECT_FALSE(ctx.memory().contains(ui::text_id(markdown::kPendingFileKey)));
    ctx.memory().insert(ui::text_id(markdown::kPendingFileKey), std::string("../../etc/passwd"));
    ConversationSlots slots;
    slots.consult_toggle = ConsultReport{"scout", "report"};  // the same report closes
    slots.campaign_action = CampaignRequest{CampaignCardAction::Ship, "c1"};
    apply_conversation_outcomes(panel, ctx, slots, dir.path());
  });
  EXPECT_FALSE(panel.visible().view.consult_report.has_value());
  ASSERT_TRUE(ship_read());
  // One entry from before plus two new ones. The refusal is written while the outcomes are applied
  // and the ship answer when its lookup is drained, which fixes their order.
  ASSERT_EQ(panel.visible().transcript.entries.size(), 3u);
  EXPECT_EQ(panel.visible().transcript.entries[1].text, "Not opening ../../etc/passwd: it is outside this project.");
  EXPECT_EQ(panel.visible().transcript.entries[2].text, "Campaign `c1` no longer exists.") << "the ship's read answers later";
  h.frame([&](ui::Context& ctx) {
    ConversationSlots slots;
    slots.campaign_action = CampaignRequest{CampaignCardAction::Ship, "c1"};
    slots.file_link = "src/a.rs";
    apply_conversation_outcomes(panel, ctx, slots, std::nullopt);
  });
  // Only one entry is added. Without a project, shipping is refused at once with no lookup, and
  // the file link is passed over without a message.
  ASSERT_EQ(panel.visible().transcript.entries.size(), 4u);
  EXPECT_EQ(panel.visible().transcript.entries[3].role, sessions::EntryRole::Error);
  EXPECT_EQ(panel.visible().transcript.entries[3].text, "Open a project before shipping a campaign.");
}

// Each request goes through the same slot as a click on the card would, and the results show up as
// queued commands, changed settings or transcript entries.
TEST(ConversationOutcomes, TheCampaignCardsActions) {
  HeadlessUi h(400, 600);
  AgentPanel panel = AgentPanel::create(h.ctx());
  testing::TempDir dir("host-campaign-card");
  const auto apply = [&](CampaignRequest request, std::optional<stdfs::path> workspace) {
    h.frame([&](ui::Context& ctx) {
      ConversationSlots slots;
      slots.campaign_action = std::move(request);
      apply_conversation_outcomes(panel, ctx, slots, workspace);
    });
  };
  // Open panel: the board shows the campaign.
  apply(CampaignRequest{CampaignCardAction::Focus, "c1"}, dir.path());
  // Stops on a missing command, because the next check dereferences the result.
  ASSERT_NE(panel.commands->find<app::cmd::ShowBoardItem>(), nullptr);
  EXPECT_EQ(*panel.commands->find<app::cmd::ShowBoardItem>(), (app::cmd::ShowBoardItem{true, "c1"}));
  // The approach and the concurrency are settings, saved (0 read as 1).
  apply(CampaignRequest{CampaignCardAction::SetParallel, "c1", true, 0}, dir.path());
  // The flag in the request becomes the worktree isolation setting. The mirror changes at once,
  // and saving is left to a queued command.
  EXPECT_TRUE(panel.services.settings_mirror.worktree_isolation);
  EXPECT_NE(panel.commands->find<app::cmd::SavePanelSettings>(), nullptr);
  apply(CampaignRequest{CampaignCardAction::SetConcurrency, "c1", false, 5}, dir.path());
  EXPECT_EQ(panel.services.settings_mirror.mission_concurrency, 5u);
  // Starts from the 5 set just before, so the 1 below can only come from this request and not from
  // a default.
  apply(CampaignRequest{CampaignCardAction::SetConcurrency, "c1", false, 0}, dir.path());
  EXPECT_EQ(panel.services.settings_mirror.mission_concurrency, 1u);
  // Start of a campaign without missions: the notice; the conductor stays idle.
  apply(CampaignRequest{CampaignCardAction::Start, "c1"}, dir.path());
  ASSERT_FALSE(panel.visible().transcript.entries.empty());
  EXPECT_EQ(panel.visible().transcript.entries.back().text, campaigns::no_missions_notice("c1"));
  // An empty campaign must not be left registered with the conductor, so the notice is all that a
  // failed start leaves behind.
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
  // Without a project Start does nothing.
  const std::size_t entries = panel.visible().transcript.entries.size();
  apply(CampaignRequest{CampaignCardAction::Start, "c1"}, std::nullopt);
  // Unlike shipping without a project, this adds no error entry.
  EXPECT_EQ(panel.visible().transcript.entries.size(), entries);
}

TEST(ConversationOutcomes, OpeningADispatchBringsItsChatForward) {
  HeadlessUi h(400, 600);
  AgentPanel panel = AgentPanel::create(h.ctx());
  const std::uint64_t shown = panel.visible().channel_id;
  ChatChannel dispatched = panel.new_chat();
  dispatched.dispatch_id = 7;
  const std::uint64_t dispatched_id = dispatched.channel_id;
  panel.shown().channels.push_back(std::move(dispatched));
  // The id arrives as text and is matched against the numeric dispatch_id. No chat has 8, so that
  // request must leave the panel in a state where 7 still works.
  for (const char* id : {"8", "7"}) {
    h.frame([&](ui::Context& ctx) {
      ConversationSlots slots;
      slots.dispatch_action = {DispatchCardAction::Open, id};
      apply_conversation_outcomes(panel, ctx, slots, std::nullopt);
    });
  }
  EXPECT_EQ(panel.visible().channel_id, dispatched_id);
  // The two chats trade places: the one that was visible takes the slot in the channel list, so
  // the list stays at one and no chat is lost.
  ASSERT_EQ(panel.shown().channels.size(), 1u);
  EXPECT_EQ(panel.shown().channels[0].channel_id, shown);
}

TEST(ConversationOutcomes, RecapJumpUnfoldsAndFlashes) {
  HeadlessUi h(400, 600);
  AgentPanel panel = AgentPanel::create(h.ctx());
  ChatChannel& chat = panel.visible();
  // The older half of the chat is kept apart from the live transcript. Jumping into it first joins
  // the two, with the earlier entries in front.
  chat.view.earlier_transcript = {host_entry(sessions::EntryRole::User, "old ask"), host_entry(sessions::EntryRole::Assistant, "a")};
  chat.transcript.entries = {host_entry(sessions::EntryRole::User, "new ask"), host_entry(sessions::EntryRole::Assistant, "b")};
  chat.view.last_stream_entry = 1;  // the streaming reply keeps its place when the history unfolds
  update_conversation_lists(chat);
  // Only the user prompts become recap items, newest first, so item 1 is "old ask".
  ASSERT_EQ(chat.view.conversation.recap.items.size(), 2u);
  panel.transcript_view = TranscriptView::Recap;
  h.frame([&](ui::Context& ctx) {
    ConversationSlots slots;
    slots.recap_pick = {RecapAction::Jump, 1};  // the older prompt, in the earlier part
    apply_conversation_outcomes(panel, ctx, slots, std::nullopt);
  });
  EXPECT_TRUE(chat.view.earlier_transcript.empty());
  EXPECT_EQ(chat.transcript.entries.size(), 4u);
  // Two entries were put in front, so the streaming reply moves from index 1 to 3. The old prompt
  // becomes entry 0, which the scroll and the highlight both point at.
  EXPECT_EQ(chat.view.last_stream_entry, 3u);
  EXPECT_EQ(chat.view.conversation.scroll_to_entry, 0u);
  EXPECT_EQ(chat.view.conversation.highlight_entry, 0u);
  EXPECT_TRUE(chat.view.conversation.rows.show_all);
  EXPECT_NE(panel.transcript_view, TranscriptView::Recap);
  EXPECT_EQ(chat.view.conversation.recap.recap_selection, 1u);
  // The pane reports it reached the entry and conversation_drew the flash; a fold drops show-all.
  h.frame([&](ui::Context& ctx) {
    ConversationSlots slots;
    // Reaching the entry ends the scroll request, while showing the flash starts its life. They
    // are separate reports, so the fade can't begin before the highlight has been drawn.
    slots.entry_reached = true;
    slots.highlight_shown = true;
    slots.fold_toggle = FoldAction::Fold;
    apply_conversation_outcomes(panel, ctx, slots, std::nullopt);
  });
  EXPECT_FALSE(chat.view.conversation.scroll_to_entry.has_value());
  EXPECT_TRUE(std::isfinite(chat.view.conversation.highlight_until));
  EXPECT_FALSE(chat.view.conversation.rows.show_all);
  // A pick past the recap only selects; an index past the transcript does nothing.
  reveal_entry_in_transcript(chat, ::vessarin::view_model::TranscriptPart::Live, 99);
  // Index 99 is past the four entries, so no scroll target is set that could never be reached.
  EXPECT_FALSE(chat.view.conversation.scroll_to_entry.has_value());
}

// One pass in a host window of 400 × 600 at the window's top-left.
void conversation_pass(ui::Context& ctx, AgentPanel& panel, const AgentPanel::PassInputs& in) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(400, 600));
  // Without padding the panel gets the full 400 by 600 points, so the mouse positions used by the
  // tests fall where expected.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("agent_host", nullptr, ImGuiWindowFlags_NoDecoration);
  ImGui::PopStyleVar();
  (void)panel.ui(ctx, in);
  ImGui::End();
}

bool conversation_drew(const std::vector<std::string>& texts, std::string_view needle) {
  for (const auto& t : texts) {
    if (t.find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST(ConversationHostPass, LeadBannerJumpButtonAndFollowingTheEnd) {
  HeadlessUi h(400, 600, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(h.ctx());
  testing::TempDir dir("host-pass");
  AgentPanel::PassInputs in;
  in.workspace = dir.path();
  for (int i = 0; i < 200; ++i) panel.visible().transcript.entries.push_back(host_entry(sessions::EntryRole::Note, "line " + std::to_string(i)));
  // Row heights start as estimates; a few frames measure the rows at the end.
  for (int i = 0; i < 12; ++i) h.frame([&](ui::Context& ctx) { conversation_pass(ctx, panel, in); });
  EXPECT_TRUE(conversation_drew(h.texts(), "Command Console"));
  // Stuck to the end: the newest line is in view, the jump button is not shown.
  EXPECT_TRUE(conversation_drew(h.texts(), "199"));
  // ImGui keeps a window's record after it stops being drawn, so finding it by name is not enough.
  // Either it never existed or it was not active.
  EXPECT_EQ(ImGui::FindWindowByName("agent_jump_to_latest") == nullptr ||
                !ImGui::FindWindowByName("agent_jump_to_latest")->WasActive,
            true);
  // Scrolled well up: the button appears; its click brings back the end.
  h.move(150, 400);
  // The pointer was moved over the list first, as ImGui sends the wheel to the window under the
  // mouse. A positive amount scrolls up.
  h.wheel(10);
  for (int i = 0; i < 3; ++i) h.frame([&](ui::Context& ctx) { conversation_pass(ctx, panel, in); });
  ImGuiWindow* jump = ImGui::FindWindowByName("agent_jump_to_latest");
  ASSERT_NE(jump, nullptr);
  ASSERT_TRUE(jump->WasActive);
  // The last line must have left the view, otherwise seeing it again after the click would prove
  // nothing.
  EXPECT_FALSE(conversation_drew(h.texts(), "199"));
  // The button is a window of its own, so the click is aimed at the centre of that window's
  // rectangle.
  const ImVec2 c(jump->Pos.x + jump->Size.x / 2, jump->Pos.y + jump->Size.y / 2);
  h.click(c.x, c.y, [&](ui::Context& ctx) { conversation_pass(ctx, panel, in); });
  for (int i = 0; i < 3; ++i) h.frame([&](ui::Context& ctx) { conversation_pass(ctx, panel, in); });
  EXPECT_TRUE(conversation_drew(h.texts(), "199"));
  // New lines are followed again.
  panel.visible().transcript.entries.push_back(host_entry(sessions::EntryRole::Note, "line 200"));
  for (int i = 0; i < 3; ++i) h.frame([&](ui::Context& ctx) { conversation_pass(ctx, panel, in); });
  // The click restored following and not just the position: a line added afterwards comes into
  // view without more scrolling.
  EXPECT_TRUE(conversation_drew(h.texts(), "200"));
  // Dismissing the banner through its slot hides it from then on.
  panel.windows.lead_banner_dismissed = true;
  h.frame([&](ui::Context& ctx) { conversation_pass(ctx, panel, in); });
  EXPECT_FALSE(conversation_drew(h.texts(), "Command Console"));
}

// The panel's view flags pick what the pane shows: the Timeline by default,
// the Recap when it is chosen (even over Focus), the Focus view otherwise.
TEST(ConversationHostPass, TheViewFlagsPickTimelineRecapOrFocus) {
  HeadlessUi h(500, 700, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(h.ctx());
  testing::TempDir dir("host-views");
  AgentPanel::PassInputs in;
  in.workspace = dir.path();
  auto tool = [](std::string name, std::string summary, std::string id) {
    sessions::TranscriptEntry e = host_entry(sessions::EntryRole::Tool, "");
    sessions::TranscriptTool t;
    t.name = std::move(name);
    t.summary = std::move(summary);
    t.result = "fn main() {}";
    t.status = sessions::ToolStatus::Done;
    t.id = std::move(id);
    t.elapsed_ms = 10;
    e.tool = std::move(t);
    return e;
  };
  // Two reads in a row are what the Focus view gathers under "Read files". That heading is absent
  // from the Timeline, so it tells the two views apart.
  panel.visible().transcript.entries = {host_entry(sessions::EntryRole::User, "look around the parser"),
                              tool("Read", "Read src/lib.rs", "call_1"), tool("Read", "Read src/main.rs", "call_2"),
                              host_entry(sessions::EntryRole::Assistant, "All read.")};
  auto frames = [&] {
    for (int i = 0; i < 4; ++i) h.frame([&](ui::Context& ctx) { conversation_pass(ctx, panel, in); });
  };
  frames();
  EXPECT_FALSE(conversation_drew(h.texts(), "CONVERSATION RECAP"));
  EXPECT_FALSE(conversation_drew(h.texts(), "Read files"));
  EXPECT_TRUE(conversation_drew(h.texts(), "All read."));

  // The focus setting stays on for the rest of the test, so the recap shown next appears in spite
  // of it.
  panel.services.settings_mirror.chat_focus_mode = true;
  panel.transcript_view = TranscriptView::Recap;
  frames();
  EXPECT_TRUE(conversation_drew(h.texts(), "CONVERSATION RECAP"));
  EXPECT_TRUE(conversation_drew(h.texts(), "look around the parser"));

  panel.transcript_view = TranscriptView::Focus;
  frames();
  EXPECT_FALSE(conversation_drew(h.texts(), "CONVERSATION RECAP"));
  EXPECT_TRUE(conversation_drew(h.texts(), "Read files"));
}

TEST(FilePreview, ReadsTheHeadOfRegularFilesOnly) {
  testing::TempDir dir("host-preview");
  const stdfs::path big = dir.path() / "big.bin";
  {
    // The block closes the stream, which writes out the buffered data before the file is resized.
    std::ofstream out(big, std::ios::binary);
    std::string chunk(1024 * 1024, 'a');
    chunk[10] = '\xff';  // invalid UTF-8 becomes U+FFFD
    chunk[20] = '\n';
    out << chunk;
  }
  // A 2 GB file costs one 512 KB read: it is sparse here.
  stdfs::resize_file(big, 2ull * 1024 * 1024 * 1024);
  const FilePreviewText t = load_file_preview(big);
  EXPECT_FALSE(t.error.has_value());
  EXPECT_TRUE(t.truncated);
  // The preview keeps the first kFilePreviewBytes bytes of the file. The one invalid byte turns
  // into the three bytes of U+FFFD, so the text ends up two bytes longer than what was read.
  EXPECT_EQ(t.text.size(), kFilePreviewBytes + 2);  // one byte became three
  EXPECT_EQ(t.text.substr(10, 3), "\uFFFD");
  // The head holds a single newline, which splits it into two lines.
  EXPECT_EQ(t.lines.size(), 2u);
  const stdfs::path fifo = dir.path() / "fifo";
  // Opening a pipe for reading normally blocks until a writer appears, and there is none here. The
  // file type has to be checked before the open, or the preview would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const FilePreviewText f = load_file_preview(fifo);
  ASSERT_TRUE(f.error.has_value());
  EXPECT_EQ(*f.error, "Not a regular file: " + fifo.string());
  EXPECT_TRUE(load_file_preview(dir.path() / "missing").error.has_value());
}

}  // namespace
}  // namespace vessarin::agent_panel
