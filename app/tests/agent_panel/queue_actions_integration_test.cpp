// The Prompt queue window's actions over real files: drafts sent to the
// queue's front or back with their attachments, reordering and deletes of
// queue entries and drafts, staged copies removed with their documents, the
// drafts file saved after a change, and the window's body reporting its
// clicks in order.
#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <chrono>
#include <future>
#include <sys/stat.h>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_chat_view_host.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "chat_view/queue_window/queue_actions.hpp"
#include "chat_view/queue_window/queue_strip.hpp"
#include "chat_view/queue_window/queue_window.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {
namespace queue_actions_test {

namespace stdfs = std::filesystem;
namespace vt = vessarin::testing;
using K = QueueModalActionKind;

constexpr const char* kPng1x1 =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// One panel over a temporary workspace. The folder is declared first and so is removed last, after
// the panel that uses it. The helpers change the session's lists directly, and act() runs the same
// function the window's clicks end in.
struct QueueRig {
  vt::TempDir dir{"queue-actions"};
  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);
  stdfs::path ws() const { return dir.path() / "ws"; }
  QueueRig() {
    stdfs::create_directories(ws() / ".vessarin");
    panel.shown().folder = ws();
  }
  ProjectSession& project() { return panel.shown(); }
  ChatChannel& chat() { return panel.visible(); }
  // A sent draft's documents are read on the pool: its entry joins the
  // queue when the answer is taken.
  void sent() {
    // Each poll takes the answers that are ready, and the queue changes only then. A timeout here
    // ends sent() alone, so the test goes on to its own checks.
    ASSERT_TRUE(vt::wait_until([&] {
      (void)take_draft_sends(chat());
      return chat().prompts.pending_draft_sends.empty();
    }));
  }
  // The drafts' writer done: every removal and write handed to it is on disk.
  void settle() { flush_prompt_drafts(project(), ws()); }
  // Gives back whether the actions changed anything, which the tests use to tell a refused action
  // from one carried out. The file requests the call may collect are dropped.
  bool act(std::vector<QueueModalAction> actions) {
    std::vector<DraftFileRequest> requests;
    return apply_queue_modal_actions(panel.services, project(), chat(), ws(), ctx, actions, requests);
  }
  // The reference points into the session's list, so fill the draft in before adding another,
  // which may move the entries. The next id follows the one given, so ids are passed in rising
  // order.
  files::PromptDraft& draft(std::uint64_t id, std::string text) {
    files::PromptDraft d;
    d.id = id;
    d.text = std::move(text);
    project().prompt_drafts.push_back(std::move(d));
    project().next_draft_id = id + 1;
    return project().prompt_drafts.back();
  }
  void queued(std::uint64_t seq, std::string text) {
    OperatorQueueEntry e;
    e.sequence_id = seq;
    // Copied before the move on the next line, which leaves `text` without its content.
    e.display = text;
    e.prompt = std::move(text);
    chat().prompts.operator_queue.push_back(std::move(e));
  }
  std::vector<std::uint64_t> queue_ids() {
    std::vector<std::uint64_t> out;
    for (const auto& e : chat().prompts.operator_queue) out.push_back(e.sequence_id);
    return out;
  }
};

// Whether the last frame drew a run of exactly `text` (a button's label).
// A drawn run reading `text`, after the button's icon when it has one (an
// icon-font glyph, U+E000 to U+F8FF, three bytes of UTF-8 starting 0xEE or 0xEF).
bool drew_run(const app::testing::HeadlessUi& h, std::string_view text) {
  for (const std::string& t : h.texts()) {
    std::string_view body = text::trim(t);
    // Plain char may be signed, and then a lead byte such as 0xEE would compare as a negative
    // number. An empty run reads as 0 and matches neither lead byte.
    const auto lead = static_cast<unsigned char>(body.empty() ? 0 : body.front());
    // An icon, a space and "Run" lose the three icon bytes and then the space, which leaves "Run".
    if ((lead == 0xEE || lead == 0xEF) && body.size() >= 3) body = text::trim(body.substr(3));
    // Equality, not a search: "Run this now" does not count as "Run".
    if (body == text) return true;
  }
  return false;
}

// The row of the word `word` (the `nth` drawn), read once the pointer rests
// on it: a scroll area the pointer enters may move what it holds.
float row_of(app::testing::HeadlessUi& h, const std::function<void(ui::Context&)>& pass, std::string_view word,
             std::size_t nth = 0) {
  std::vector<ImVec2> at = h.word_centres(word);
  // With one match only nth 0 is valid. -1 stands for "not drawn", and callers test for a row
  // above 0.
  if (at.size() <= nth) return -1;
  h.move(at[nth].x, at[nth].y);
  h.frame(pass);
  h.frame(pass);
  at = h.word_centres(word);
  return at.size() > nth ? at[nth].y : -1;
}

// The right end of the body's rows: the right edge of the Hold/Resume button
// (the rightmost of those words; the banner and hints may say them too).
float rows_right(app::testing::HeadlessUi& h) {
  // The words are found by their centres, so 24 pixels are added to reach the button's edge. With
  // neither word drawn the scan starts at 699, the last column of the 700 pixel window these tests
  // open.
  float right = -1;
  for (const char* word : {"Hold", "Resume"}) {
    for (const ImVec2& p : h.word_centres(word)) right = std::max(right, p.x + 24);
  }
  return right > 0 ? right : 699;
}

// Every hover text in `known` that the pointer shows along the right end of
// the row at `y` (the glyph-only buttons have no words to find them by).
std::set<std::string> hovers_along(app::testing::HeadlessUi& h, const std::function<void(ui::Context&)>& pass, float y,
                                   const std::vector<std::string>& known) {
  std::set<std::string> found;
  const float right = rows_right(h);
  // Goes left in steps of 6 pixels over the last 220. From 600 that is 600, 594 and so on to 384,
  // 37 places. Each needs its own frame, because a hover text shows only for where the pointer is
  // in that frame.
  for (float x = right; x > right - 220; x -= 6) {
    h.move(x, y);
    h.frame(pass);
    const std::vector<std::string> texts = h.texts();
    for (const std::string& k : known) {
      if (app::testing::has_text(texts, k)) found.insert(k);
    }
  }
  return found;
}

// Clicks the button along the row at `y` whose hover text is `hover`.
bool click_by_hover(app::testing::HeadlessUi& h, const std::function<void(ui::Context&)>& pass, float y,
                    std::string_view hover) {
  const float right = rows_right(h);
  // The same walk as in hovers_along, ended at the first match: if two buttons shared a hover
  // text, the rightmost would be clicked. False means nothing was clicked.
  for (float x = right; x > right - 220; x -= 6) {
    h.move(x, y);
    h.frame(pass);
    if (app::testing::has_text(h.texts(), hover)) {
      h.click(x, y, pass);
      return true;
    }
  }
  return false;
}

// The scan reports only texts listed here. A new button on the card must be added, or the exact
// comparisons of sets below will not notice it.
const std::vector<std::string> kQueuedHovers = {"Delete queued prompt", "Run this prompt next",
                                                "Inject this prompt into the live run now", "Move prompt down",
                                                "Move prompt up"};

TEST(QueueActions, RunIdleGoesFirstQueueRunningGoesLastWithTheNote) {
  QueueRig rig;
  rig.queued(100, "already waiting");
  rig.draft(1, "  idle draft  ");
  rig.draft(2, "busy draft");
  // Idle, so the draft goes ahead of entry 100, and its outer spaces are trimmed from both the
  // prompt and the display.
  ASSERT_TRUE(rig.act({{K::SendDraft, 1}}));
  rig.sent();
  ASSERT_EQ(rig.chat().prompts.operator_queue.size(), 2u);
  EXPECT_EQ(rig.chat().prompts.operator_queue.front().prompt, "idle draft");
  EXPECT_EQ(rig.chat().prompts.operator_queue.front().display, "idle draft");
  // From here a turn is running: the next draft goes to the back and its prompt gets the note for
  // the agent.
  rig.chat().run.running = true;
  ASSERT_TRUE(rig.act({{K::SendDraft, 2}}));
  rig.sent();
  // The note holds runs of 22 spaces inside its sentences. The comparison is exact, so a change to
  // the spacing of that text fails here.
  const std::string gap(22, ' ');
  EXPECT_EQ(rig.chat().prompts.operator_queue.back().prompt,
            "busy draft\n\n[queued task] You set this aside while finishing a previous mission," + gap +
                "so it may be unrelated to that work. If it's in your wheelhouse, do it; if a" + gap +
                "teammate is a clearly better fit, hand it off to them (Handoff) rather than" + gap + "forcing it.");
  EXPECT_TRUE(rig.project().prompt_drafts.empty());
}

TEST(QueueActions, PicturesOnlyAndBlankDrafts) {
  struct Case {
    bool running;
    const char* prompt;
  };
  // With no text, a running turn gets a stand-alone instruction in place of the prompt, while an
  // idle chat gets an empty prompt and the pictures alone. The display is the same in both cases.
  for (const Case c : {Case{true, "[queued task from draft] Attachments only \u2014 handle the attached files/images."},
                       Case{false, ""}}) {
    QueueRig rig;
    rig.chat().run.running = c.running;
    files::PromptDraft& d = rig.draft(4, "");
    d.images = {kPng1x1, kPng1x1};
    ASSERT_TRUE(rig.act({{K::SendDraft, 4}}));
    rig.sent();
    const OperatorQueueEntry& e = rig.chat().prompts.operator_queue.front();
    EXPECT_EQ(e.display, "2 image attachments");
    EXPECT_EQ(e.prompt, c.prompt);
    EXPECT_EQ(e.image_data_urls.size(), 2u);
  }
  // White space only and nothing attached: the draft stays.
  QueueRig rig;
  // Trimming leaves nothing, so the send is refused, and both the draft and the empty queue must
  // be as they were.
  rig.draft(5, "  \n ");
  EXPECT_FALSE(rig.act({{K::SendDraft, 5}}));
  EXPECT_EQ(rig.project().prompt_drafts.size(), 1u);
  EXPECT_TRUE(rig.chat().prompts.operator_queue.empty());
}

TEST(QueueActions, ReorderingTheQueueAndTheDrafts) {
  QueueRig rig;
  rig.queued(1, "a");
  rig.queued(2, "b");
  rig.queued(3, "c");
  // Moves that lead nowhere are refused: the first entry cannot go up, the last cannot go down,
  // and the first already runs next.
  EXPECT_FALSE(rig.act({{K::MoveQueuedUp, 1}}));
  EXPECT_FALSE(rig.act({{K::MoveQueuedDown, 3}}));
  EXPECT_FALSE(rig.act({{K::RunQueuedNext, 1}}));
  EXPECT_EQ(rig.queue_ids(), (std::vector<std::uint64_t>{1, 2, 3}));
  // Several in one frame: carried out in order.
  EXPECT_TRUE(rig.act({{K::RunQueuedNext, 3}, {K::MoveQueuedDown, 3}, {K::DeleteQueued, 2}}));
  // Traced from 1, 2, 3: running 3 next gives 3, 1, 2; moving 3 down gives 1, 3, 2; deleting 2
  // leaves 1, 3. Another order of the same actions could end differently.
  EXPECT_EQ(rig.queue_ids(), (std::vector<std::uint64_t>{1, 3}));
  rig.draft(1, "x");
  rig.draft(2, "y");
  EXPECT_TRUE(rig.act({{K::MoveDraftUp, 2}}));
  EXPECT_EQ(rig.project().prompt_drafts.front().id, 2u);
  EXPECT_FALSE(rig.act({{K::MoveDraftUp, 2}}));
  // The 0 is not used as an id. The new draft takes the session's next id, 3 after the drafts 1
  // and 2, and moves the counter on to 4.
  EXPECT_TRUE(rig.act({{K::NewDraft, 0}}));
  EXPECT_EQ(rig.project().prompt_drafts.back().id, 3u);
  EXPECT_EQ(rig.project().next_draft_id, 4u);
}

TEST(QueueActions, RemovingDocumentsAndDraftsTakesTheirCopiesOnly) {
  QueueRig rig;
  files::PromptDraft& d = rig.draft(3, "with files");
  const stdfs::path staging = files::draft_staging_dir(rig.ws(), 3);
  stdfs::create_directories(staging);
  vt::write_text(staging / "notes.md", "notes");
  vt::write_text(rig.ws() / "src.txt", "workspace file");
  // The last field is the staged copy's path. It is empty for the workspace file, which has no
  // copy, so removing that document has nothing to delete on disk.
  d.documents = {{"src.txt", "src.txt", "workspace", ""}, {"notes.md", "attached/notes.md", "external", "3/notes.md"}};
  EXPECT_TRUE(rig.act({{K::RemoveDraftDocument, 3, 0}}));
  rig.settle();
  EXPECT_TRUE(stdfs::exists(rig.ws() / "src.txt"));
  // Index 0 again: with src.txt gone, notes.md has moved to the front. The third removal finds an
  // empty list and is refused.
  EXPECT_TRUE(rig.act({{K::RemoveDraftDocument, 3, 0}}));
  // Copies are deleted by the drafts' writer, so the disk is checked only once it has finished.
  rig.settle();
  EXPECT_FALSE(stdfs::exists(staging / "notes.md"));
  EXPECT_FALSE(rig.act({{K::RemoveDraftDocument, 3, 0}}));
  EXPECT_TRUE(rig.act({{K::DeleteDraft, 3}}));
  rig.settle();
  EXPECT_FALSE(stdfs::exists(staging));
  // A planted staged path neither sends nor deletes what it names.
  const stdfs::path secret = rig.dir.path() / "secret.txt";
  vt::write_text(secret, "secret");
  files::PromptDraft& planted = rig.draft(4, "send it");
  // The staged path climbs out of the staging folder. The draft is still sent, but without the
  // document.
  planted.documents = {{"secret.txt", "attached/secret.txt", "external", "../../../secret.txt"}};
  ASSERT_TRUE(rig.act({{K::SendDraft, 4}}));
  rig.sent();
  EXPECT_TRUE(rig.chat().prompts.operator_queue.front().documents.empty());
  files::PromptDraft& planted2 = rig.draft(5, "x");
  // This one starts with the draft's own folder, "5/", before it climbs out, so a check of the
  // first part alone would accept it.
  planted2.documents = {{"secret.txt", "attached/secret.txt", "external", "5/../../../secret.txt"}};
  // The document leaves the draft's list, hence true, although the file it names must stay.
  EXPECT_TRUE(rig.act({{K::RemoveDraftDocument, 5, 0}}));
  rig.settle();
  // Meaningful only after settle(): a wrong deletion would have happened by now.
  EXPECT_TRUE(stdfs::exists(secret));
}

TEST(QueueActions, ASentDraftCarriesItsStagedAndWorkspaceDocuments) {
  QueueRig rig;
  files::PromptDraft& d = rig.draft(6, "read both");
  stdfs::create_directories(files::draft_staging_dir(rig.ws(), 6));
  vt::write_text(files::draft_staging_dir(rig.ws(), 6) / "out.md", "outside text");
  vt::write_text(rig.ws() / "in.txt", "inside text");
  // One document of each kind: the first is read from its staged copy, the second from the
  // workspace itself.
  d.documents = {{"out.md", "attached/out.md", "external", "6/out.md"}, {"in.txt", "in.txt", "workspace", ""}};
  ASSERT_TRUE(rig.act({{K::SendDraft, 6}}));
  rig.sent();
  const OperatorQueueEntry& e = rig.chat().prompts.operator_queue.front();
  ASSERT_EQ(e.documents.size(), 2u);
  // The text is optional, so it is asserted before it is dereferenced. A document that was not
  // read would otherwise be undefined behaviour instead of a failed test.
  ASSERT_TRUE(e.documents[0].text);
  EXPECT_EQ(*e.documents[0].text, "outside text");
  ASSERT_TRUE(e.documents[1].text);
  EXPECT_EQ(*e.documents[1].text, "inside text");
  rig.settle();
  // The entry carries the texts itself, so the staging folder is no longer needed once the draft
  // is sent.
  EXPECT_FALSE(stdfs::exists(files::draft_staging_dir(rig.ws(), 6)));
}

TEST(QueueActions, ADamagedDraftsFileIsKeptAsideWithANote) {
  QueueRig rig;
  // Valid JSON, but the entry has no text, and that is enough for the whole file to count as
  // damaged.
  vt::write_text(files::prompt_drafts_path(rig.ws()), "[{\"id\": 1}]");
  ManualClock clock;
  // The read runs on the pool: the drafts read "Loading…" until it answers.
  ASSERT_TRUE(vt::wait_until([&] { return ensure_prompt_drafts(rig.project(), rig.ws(), clock); }));
  ASSERT_FALSE(rig.chat().transcript.entries.empty());
  const std::string note = rig.chat().transcript.entries.back().text;
  // Only the start is compared, since the end of the kept file's name varies.
  EXPECT_TRUE(note.starts_with("Your prompt drafts file could not be read; it was kept as prompt-drafts.json.corrupt-"))
      << note;
  // A second call reads nothing again, even with a good file there now.
  vt::write_text(files::prompt_drafts_path(rig.ws()), "[{\"id\": 9, \"text\": \"t\"}]");
  EXPECT_TRUE(ensure_prompt_drafts(rig.project(), rig.ws(), clock));
  // Draft 9 from the new file must not show up: once the drafts have been read, the list in memory
  // is the one that counts.
  EXPECT_TRUE(rig.project().prompt_drafts.empty());
}

TEST(QueueWindow, TheBodyReportsItsClicksAndTheLastDraftLeavesAnEmptyFile) {
  app::testing::HeadlessUi h(700, 900, app::testing::vessarin_fonts());
  QueueRig rig;
  rig.panel.windows.queued_modal_open = true;
  // The rig puts its drafts straight into memory. Marking the store ready keeps the window from
  // waiting for a read of the file.
  rig.project().drafts_store.mark_ready();
  rig.draft(1, "only draft");
  // Builds the host anew for each frame and draws with the context the headless window hands in,
  // not the rig's own.
  const auto pass = [&](ui::Context& ctx) {
    PanelChatViewHost host(rig.panel);
    show_queued_messages(host, ctx, rig.ws());
  };
  // Several frames, so that sizes and positions have settled before words are looked up and
  // clicked.
  for (int i = 0; i < 3; ++i) h.frame(pass);
  EXPECT_TRUE(app::testing::has_text(h.texts(), "Prompt queue"));
  EXPECT_TRUE(app::testing::has_text(h.texts(), "Agent is idle"));
  EXPECT_TRUE(app::testing::has_text(h.texts(), "Nothing committed yet."));
  ASSERT_TRUE(h.click_word("Hold", pass));
  EXPECT_TRUE(rig.chat().prompts.queue_paused);
  // The frame of the click was drawn before the flip: the next ones show
  // it, and the window fits its new height.
  for (int i = 0; i < 3; ++i) h.frame(pass);
  EXPECT_TRUE(app::testing::has_text(h.texts(), "Resume"));
  // The draft's delete button, found by its hover text as the pointer
  // moves along the card's row.
  ASSERT_TRUE(click_by_hover(h, pass, row_of(h, pass, "#1"), "Delete draft"));
  h.frame(pass);
  EXPECT_TRUE(rig.project().prompt_drafts.empty());
  // The file follows the pause after the change, on the pool.
  EXPECT_TRUE(vt::wait_until([&] {
    // Frames go on inside the wait because the save is started from a drawn frame once the pause
    // is over. Waiting without drawing would never write the file.
    h.frame(pass);
    std::error_code ec;
    // After the last draft is deleted the file must hold an empty list, "[]". It is not removed.
    return stdfs::exists(files::prompt_drafts_path(rig.ws()), ec) &&
           vt::read_text(files::prompt_drafts_path(rig.ws())) == "[]";
  }));
  EXPECT_TRUE(app::testing::has_text(h.texts(), "No drafts yet"));
}

TEST(QueueCards, EachEntryOffersWhatItsPlaceAndTheRunAllow) {
  struct Case {
    const char* name;
    std::size_t entries;
    bool running;
    bool origin;  // the front entry came from another project
    std::vector<std::set<std::string>> offered;  // per card, from the top
  };
  // With three entries the first offers neither "up" nor "next" and the last no "down". None can
  // be injected while the agent is idle, and an entry from another project cannot be even during a
  // run.
  const std::vector<Case> cases = {
      {"one idle: delete only", 1, false, false, {{"Delete queued prompt"}}},
      {"one running: delete and steer",
       1,
       true,
       false,
       {{"Delete queued prompt", "Inject this prompt into the live run now"}}},
      {"an origin never steers", 1, true, true, {{"Delete queued prompt"}}},
      {"three idle",
       3,
       false,
       false,
       {{"Delete queued prompt", "Move prompt down"},
        {"Delete queued prompt", "Run this prompt next", "Move prompt down", "Move prompt up"},
        {"Delete queued prompt", "Run this prompt next", "Move prompt up"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::testing::HeadlessUi h(700, 900, app::testing::vessarin_fonts());
    QueueRig rig;
    rig.panel.windows.queued_modal_open = true;
    rig.project().drafts_store.mark_ready();
    for (std::size_t i = 0; i < c.entries; ++i) rig.queued(i + 1, "prompt " + std::to_string(i + 1));
    // An empty origin will do: that there is one decides, not what it holds.
    if (c.origin) rig.chat().prompts.operator_queue.front().cross_project_origin = CrossProjectOrigin{};
    rig.chat().run.running = c.running;
    const auto pass = [&](ui::Context& ctx) {
      PanelChatViewHost host(rig.panel);
      show_queued_messages(host, ctx, rig.ws());
    };
    for (int i = 0; i < 3; ++i) h.frame(pass);
    EXPECT_TRUE(app::testing::has_text(h.texts(), c.running ? "Agent is working" : "Agent is idle"));
    EXPECT_TRUE(app::testing::has_text(h.texts(), std::to_string(c.entries) + " queued"));
    EXPECT_TRUE(app::testing::has_text(h.texts(), "next fresh turn"));
    for (std::size_t card = 0; card < c.offered.size(); ++card) {
      const float y = row_of(h, pass, "#" + std::to_string(card + 1));
      // A row of -1 means the card was not drawn. Stopping here keeps the scan from reporting a
      // missing card as one without buttons.
      ASSERT_GT(y, 0) << "card " << card;
      // Sets are compared whole, so a button offered where it should not be fails as well as a
      // missing one.
      EXPECT_EQ(hovers_along(h, pass, y, kQueuedHovers), c.offered[card]) << "card " << card;
    }
  }
}

TEST(QueueCards, ACardShowsOnlyWhatWasTypedAndAnEditKeepsTheNoteForTheAgent) {
  app::testing::HeadlessUi h(700, 900, app::testing::vessarin_fonts());
  QueueRig rig;
  rig.panel.windows.queued_modal_open = true;
  rig.project().drafts_store.mark_ready();
  const std::string note =
      "\n\n[queued task] You set this aside while finishing a previous mission, so it may be unrelated to that work.";
  // The prompt carries the note but the display does not, as after sending a draft during a run.
  rig.queued(1, "tidy the notes" + note);
  rig.chat().prompts.operator_queue.front().display = "tidy the notes";
  rig.chat().run.running = true;
  const auto pass = [&](ui::Context& ctx) {
    PanelChatViewHost host(rig.panel);
    show_queued_messages(host, ctx, rig.ws());
  };
  for (int i = 0; i < 3; ++i) h.frame(pass);
  EXPECT_TRUE(app::testing::has_text(h.texts(), "tidy the notes"));
  // Looks through every drawn run for two separate parts of the note, so showing just a piece of
  // it fails too.
  for (const std::string& t : h.texts()) {
    EXPECT_EQ(t.find("queued task"), std::string::npos) << t;
    EXPECT_EQ(t.find("set this aside"), std::string::npos) << t;
  }
  // Typed at the end of the field: the prompt keeps the note after the edit.
  const std::vector<ImVec2> at = h.word_centres("notes");
  ASSERT_FALSE(at.empty());
  // 40 pixels right of the word's centre, to put the focus in the field. The End key then sets the
  // cursor, so the exact place of the click does not matter.
  h.click(at.back().x + 40, at.back().y, pass);
  h.key(ui::Key::End);
  h.frame(pass);
  h.text("!");
  for (int i = 0; i < 2; ++i) h.frame(pass);
  const OperatorQueueEntry& e = rig.chat().prompts.operator_queue.front();
  // The edit reaches both texts: the "!" lands before the note in the prompt and at the end of the
  // display.
  EXPECT_EQ(e.prompt, "tidy the notes!" + note);
  EXPECT_EQ(e.display, "tidy the notes!");
}

TEST(QueueCards, HeldWinsTheBannerAndTheButtonsActInTheirOrder) {
  app::testing::HeadlessUi h(700, 900, app::testing::vessarin_fonts());
  QueueRig rig;
  rig.panel.windows.queued_modal_open = true;
  rig.project().drafts_store.mark_ready();
  for (std::uint64_t i = 1; i <= 2; ++i) rig.queued(i, "prompt " + std::to_string(i));
  rig.chat().run.running = true;
  // Running and held at once: the banner has to choose, and the hold comes first.
  rig.chat().prompts.queue_paused = true;
  const auto pass = [&](ui::Context& ctx) {
    PanelChatViewHost host(rig.panel);
    show_queued_messages(host, ctx, rig.ws());
  };
  for (int i = 0; i < 3; ++i) h.frame(pass);
  EXPECT_TRUE(app::testing::has_text(h.texts(), "Queue is held \u2014 items stay here"));
  EXPECT_FALSE(app::testing::has_text(h.texts(), "Agent is working"));
  EXPECT_TRUE(app::testing::has_text(h.texts(), "Held \u2014 these will not auto-run."));
  EXPECT_FALSE(app::testing::has_text(h.texts(), "next fresh turn")) << "every card reads held";
  // The second card's "Move prompt up", then its "Run this prompt next":
  // the queue follows each in turn.
  ASSERT_TRUE(click_by_hover(h, pass, row_of(h, pass, "#2"), "Move prompt up"));
  EXPECT_EQ(rig.queue_ids(), (std::vector<std::uint64_t>{2, 1}));
  // The cards must be drawn in their new order first: "#2" is a place in the queue, and from now
  // on it belongs to entry 1.
  for (int i = 0; i < 2; ++i) h.frame(pass);
  ASSERT_TRUE(click_by_hover(h, pass, row_of(h, pass, "#2"), "Run this prompt next"));
  EXPECT_EQ(rig.queue_ids(), (std::vector<std::uint64_t>{1, 2}));
  // Resume flips the hold; the frame that drew the click still read held.
  for (int i = 0; i < 2; ++i) h.frame(pass);
  // The button's "Resume" is the one drawn between the banner's and the hint's.
  const std::vector<ImVec2> resume = h.word_centres("Resume");
  ASSERT_EQ(resume.size(), 3u);
  // Index 1 is the button. The banner's word and the hint's do not flip the hold.
  h.click(resume[1].x, resume[1].y, pass);
  EXPECT_FALSE(rig.chat().prompts.queue_paused);
  // The texts are those of the frame that handled the click, drawn while the queue was still held.
  // The next frame shows the change.
  EXPECT_TRUE(app::testing::has_text(h.texts(), "Queue is held"));
  h.frame(pass);
  EXPECT_TRUE(app::testing::has_text(h.texts(), "Agent is working"));
  EXPECT_TRUE(app::testing::has_text(h.texts(), "Hold"));
}

TEST(DraftCards, RunOrQueueByTheRunTheDocumentsOriginsAndNoFolder) {
  app::testing::HeadlessUi h(700, 900, app::testing::vessarin_fonts());
  QueueRig rig;
  rig.panel.windows.queued_modal_open = true;
  rig.project().drafts_store.mark_ready();
  // Both documents are added before the second draft, since that one may move the list and leave
  // `d` dangling.
  files::PromptDraft& d = rig.draft(1, "ship it");
  d.documents.push_back(files::PromptDraftDoc{"notes.md", "docs/notes.md", "workspace", "1/notes.md"});
  // No path of its own, so its row reads "external", where the first document shows
  // "docs/notes.md".
  d.documents.push_back(files::PromptDraftDoc{"spec.txt", "", "external", "1/spec.txt"});
  rig.draft(2, "then this");
  const auto pass = [&](ui::Context& ctx) {
    PanelChatViewHost host(rig.panel);
    show_queued_messages(host, ctx, rig.ws());
  };
  for (int i = 0; i < 3; ++i) h.frame(pass);
  EXPECT_TRUE(app::testing::has_text(h.texts(), "Run"));
  // The exact match matters, because "Run" also occurs inside longer texts.
  EXPECT_TRUE(drew_run(h, "Run"));
  EXPECT_FALSE(drew_run(h, "Queue"));
  EXPECT_TRUE(app::testing::has_text(h.texts(), "0 img \u00B7 2 file"));
  EXPECT_TRUE(app::testing::has_text(h.texts(), "docs/notes.md"));
  EXPECT_TRUE(app::testing::has_text(h.texts(), "external"));
  // Both wordings of the send button are listed, so the set shows which of the two is offered.
  // "Move up" is there to prove that the first card lacks it.
  const std::vector<std::string> known = {"Delete draft", "Move down", "Move up", "Run this now",
                                          "Queue this to run after the current turn"};
  EXPECT_EQ(hovers_along(h, pass, row_of(h, pass, "#1"), known),
            (std::set<std::string>{"Delete draft", "Move down", "Run this now"}));
  rig.chat().run.running = true;
  for (int i = 0; i < 2; ++i) h.frame(pass);
  EXPECT_EQ(hovers_along(h, pass, row_of(h, pass, "#1"), known),
            (std::set<std::string>{"Delete draft", "Move down", "Queue this to run after the current turn"}));

  // Without a folder "New draft" says why and adds nothing; the drafts stay.
  const auto no_folder = [&](ui::Context& ctx) {
    PanelChatViewHost host(rig.panel);
    // No workspace is passed, while the session still holds its two drafts.
    show_queued_messages(host, ctx, std::nullopt);
  };
  for (int i = 0; i < 3; ++i) h.frame(no_folder);
  const float y = row_of(h, no_folder, "Drafts");
  ASSERT_GT(y, 0);
  EXPECT_EQ(hovers_along(h, no_folder, y, {"Open a folder first", "Add a prompt to run later"}),
            (std::set<std::string>{"Open a folder first"}));
  ASSERT_TRUE(h.click_word("draft", no_folder));
  // The click landed on the button, yet the count stays at 2: no draft is added without a folder
  // to keep it in.
  EXPECT_EQ(rig.project().prompt_drafts.size(), 2u);
}

TEST(QueueStrip, ItsSummaryAndClicks) {
  app::testing::HeadlessUi h(700, 200, app::testing::vessarin_fonts());
  QueueStripInputs in;
  in.count = 2;
  in.image_count = 1;
  in.preview = "Write the parser";
  in.hold = hold_control(false);
  QueueStripClicks clicks;
  // The strip reports clicks for one frame only, and a click takes more than one frame. They are
  // gathered with |= so that a later frame does not clear them.
  const auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 200));
    ImGui::Begin("strip_host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    const QueueStripClicks now = draw_queue_strip(ctx, in);
    clicks.hold_clicked |= now.hold_clicked;
    clicks.steer_next_clicked |= now.steer_next_clicked;
    clicks.strip_clicked |= now.strip_clicked;
    ImGui::End();
  };
  for (int i = 0; i < 2; ++i) h.frame(draw);
  for (const char* text : {"QUEUE", "2 waiting", "1 images", "Write the parser", "Hold", "Details"}) {
    EXPECT_TRUE(app::testing::has_text(h.texts(), text)) << text;
  }
  EXPECT_FALSE(app::testing::has_text(h.texts(), "Steer next")) << "not offered";
  ASSERT_TRUE(h.click_word("Hold", draw));
  EXPECT_TRUE(clicks.hold_clicked);
  EXPECT_FALSE(clicks.strip_clicked) << "a button's click is the button's";

  // Cleared, so that the "Hold" click from the first half cannot satisfy or spoil the checks
  // below.
  clicks = {};
  in.held = true;
  // With no pictures the strip leaves the part out altogether instead of showing a zero.
  in.image_count = 0;
  in.can_steer = true;
  in.hold = hold_control(true);
  for (int i = 0; i < 2; ++i) h.frame(draw);
  for (const char* text : {"HELD", "2 held", "Resume", "Steer next"}) {
    EXPECT_TRUE(app::testing::has_text(h.texts(), text)) << text;
  }
  EXPECT_FALSE(app::testing::has_text(h.texts(), "images"));
  EXPECT_FALSE(app::testing::has_text(h.texts(), "waiting"));
  ASSERT_TRUE(h.click_word("Steer", draw));
  EXPECT_TRUE(clicks.steer_next_clicked);
  // A word of the preview, not of a button, so the click belongs to the strip itself.
  ASSERT_TRUE(h.click_word("parser", draw));
  EXPECT_TRUE(clicks.strip_clicked);
  EXPECT_FALSE(clicks.hold_clicked);
}

TEST(QueueStrip, TheChatGivesItsInputs) {
  QueueRig rig;
  rig.queued(1, std::string(100, 'x'));
  rig.queued(2, "second");
  rig.chat().prompts.operator_queue[0].image_data_urls = {kPng1x1, kPng1x1};
  rig.chat().prompts.operator_queue[1].image_data_urls = {kPng1x1};
  QueueStripInputs in = queue_strip_inputs(rig.chat());
  EXPECT_EQ(in.count, 2u);
  // Summed over the whole queue: 2 pictures in the first entry and 1 in the second.
  EXPECT_EQ(in.image_count, 3u);
  // The first prompt has 100 characters, and at most 75 bytes of it may reach the strip.
  EXPECT_LE(in.preview.size(), 72u + 3);
  EXPECT_FALSE(in.can_steer) << "nothing runs";
  EXPECT_EQ(in.hold.label, "Hold");
  rig.chat().run.running = true;
  EXPECT_TRUE(queue_strip_inputs(rig.chat()).can_steer);
  // The front entry now comes from another project, which rules out steering although the run goes
  // on.
  rig.chat().prompts.operator_queue[0].cross_project_origin = CrossProjectOrigin{};
  EXPECT_FALSE(queue_strip_inputs(rig.chat()).can_steer);
  rig.chat().prompts.queue_paused = true;
  EXPECT_EQ(queue_strip_inputs(rig.chat()).hold.label, "Resume");
}

// The inode of the drafts file: every atomic write makes a new one.
ino_t drafts_inode(const stdfs::path& ws) {
  struct stat st {};
  // 0 stands for "no such file", so a first write also shows as a change.
  return ::stat(files::prompt_drafts_path(ws).c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(DraftStore, ABurstOfChangesIsOneWriteAfterThePauseAndTheNewestWins) {
  QueueRig rig;
  using namespace std::chrono_literals;
  DraftStore store;
  std::vector<files::PromptDraft> drafts(1);
  drafts[0].id = 1;
  // The store is given the time with each call, so the pause is tested with made-up times and
  // without sleeping.
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  // Forty keys 50 ms apart: nothing is due until the pause after the last.
  for (int key = 0; key < 40; ++key) {
    const auto at = t0 + key * 50ms;
    drafts[0].text += 'a';
    store.changed(at);
    EXPECT_FALSE(store.save_if_due(rig.ws(), drafts, at, BlockingPool::global())) << key;
  }
  // The last key falls at t0 + 1950 ms. The pause counts from there, not from the first key: 1 ms
  // short of it nothing is saved, and exactly at it the save starts.
  const auto last = t0 + 39 * 50ms;
  EXPECT_FALSE(store.save_if_due(rig.ws(), drafts, last + kDraftSavePause - 1ms, BlockingPool::global()));
  EXPECT_TRUE(store.save_if_due(rig.ws(), drafts, last + kDraftSavePause, BlockingPool::global()));
  EXPECT_FALSE(store.save_pending());
  // The save runs on the pool, so the file is read only after the writer has finished.
  store.wait_written();
  auto saved = files::parse_prompt_drafts(vt::read_text(files::prompt_drafts_path(rig.ws())));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)[0].text, std::string(40, 'a'));

  // While one write runs, the lists handed over meanwhile wait and only
  // the newest is written: one new inode, the last text.
  const ino_t before = drafts_inode(rig.ws());
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Keeps the writer busy until the promise is set, so all three lists are handed over while it
  // cannot start on any of them.
  store.post_chore([released] { released.wait(); }, BlockingPool::global());
  for (const char* text : {"first", "second", "newest"}) {
    drafts[0].text = text;
    store.changed(t0);
    // Hands the list over at once, without waiting for the pause.
    store.flush(rig.ws(), drafts, BlockingPool::global());
  }
  EXPECT_TRUE(store.writing());
  // Must come before wait_written(): the writer is still held by the chore and would never finish.
  release.set_value();
  store.wait_written();
  EXPECT_NE(drafts_inode(rig.ws()), before);
  saved = files::parse_prompt_drafts(vt::read_text(files::prompt_drafts_path(rig.ws())));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)[0].text, "newest");
}

TEST(DraftStore, TheWindowWritesTheLastPauseWhenItCloses) {
  QueueRig rig;
  ASSERT_TRUE(vt::wait_until([&] { return ensure_prompt_drafts(rig.project(), rig.ws(), system_clock()); }));
  rig.draft(2, "typed just before the close");
  prompt_drafts_changed(rig.project());
  // The change is noted but its pause has not run out, so nothing is on disk. This proves that the
  // write below comes from the close.
  EXPECT_FALSE(stdfs::exists(files::prompt_drafts_path(rig.ws())));
  stop_panel_runs(rig.panel.services, rig.panel.open_sessions());
  auto saved = files::parse_prompt_drafts(vt::read_text(files::prompt_drafts_path(rig.ws())));
  ASSERT_TRUE(saved);
  // The file is read right after the stop, without polling: closing has to wait until the write is
  // done.
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ((*saved)[0].text, "typed just before the close");
}

TEST(DraftAttach, FilesPickedForADraftArriveLaterAndAGoneDraftLeavesNoCopies) {
  QueueRig rig;
  rig.project().drafts_store.mark_ready();
  rig.draft(1, "with a file");
  const stdfs::path outside = rig.dir.path() / "outside";
  stdfs::create_directories(outside);
  vt::write_text(outside / "notes.md", "outside notes");
  auto results = make_channel<DraftAttachResult>();
  start_draft_attach(rig.project(), rig.ws(), DraftFileRequest{1, false}, {outside / "notes.md"}, results,
                     BlockingPool::global(), rig.ctx);
  // Nothing changes in the frame that asked.
  EXPECT_TRUE(rig.project().prompt_drafts.front().documents.empty());
  // The picked file is copied on the pool, and the draft gets its document only when the result is
  // taken here.
  ASSERT_TRUE(vt::wait_until([&] { return take_draft_attachments(rig.panel.open_sessions(), results, BlockingPool::global()); }));
  ASSERT_EQ(rig.project().prompt_drafts.front().documents.size(), 1u);
  // A copy, not a reference, since the draft added below may move the list.
  const files::PromptDraftDoc doc = rig.project().prompt_drafts.front().documents.front();
  // The staged path is the draft's id, then the file's name, relative to the staging folder.
  EXPECT_EQ(doc.staged_rel, "1/notes.md");
  EXPECT_TRUE(stdfs::exists(files::draft_staging_dir(rig.ws(), 1) / "notes.md"));

  // A draft deleted while its file is read: the copy staged for it goes.
  rig.draft(2, "deleted meanwhile");
  start_draft_attach(rig.project(), rig.ws(), DraftFileRequest{2, false}, {outside / "notes.md"}, results,
                     BlockingPool::global(), rig.ctx);
  // The delete comes before any result is taken, so the answer arrives for a draft that no longer
  // exists.
  ASSERT_TRUE(rig.act({{K::DeleteDraft, 2}}));
  ASSERT_TRUE(vt::wait_until([&] {
    (void)take_draft_attachments(rig.panel.open_sessions(), results, BlockingPool::global());
    // Taking the result can hand the removal of the copy to the drafts' writer, so each round lets
    // it finish before looking at the disk.
    rig.settle();
    return !stdfs::exists(files::draft_staging_dir(rig.ws(), 2));
  }));
  // Draft 1 is still there: the late answer for draft 2 neither brought it back nor touched its
  // neighbour.
  EXPECT_EQ(rig.project().prompt_drafts.size(), 1u);
}

}  // namespace queue_actions_test
}  // namespace vessarin::agent_panel
