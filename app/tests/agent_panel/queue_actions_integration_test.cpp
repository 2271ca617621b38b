// The Prompt queue window's actions over real files: drafts sent to the
// queue's front or back with their attachments, reordering and deletes of
// queue entries and drafts, staged copies removed with their documents, the
// drafts file saved after a change, and the window's body reporting its
// clicks in order.
#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/queue_window/queue_actions.hpp"
#include "agent_panel/queue_window/queue_window.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {
namespace queue_actions_test {

namespace stdfs = std::filesystem;
namespace vt = vessarin::testing;
using K = QueueModalActionKind;

constexpr const char* kPng1x1 =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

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
  bool act(std::vector<QueueModalAction> actions) {
    std::vector<DraftFileRequest> requests;
    return apply_queue_modal_actions(panel.services, project(), chat(), ws(), ctx, actions, requests);
  }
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

TEST(QueueActions, RunIdleGoesFirstQueueRunningGoesLastWithTheNote) {
  QueueRig rig;
  rig.queued(100, "already waiting");
  rig.draft(1, "  idle draft  ");
  rig.draft(2, "busy draft");
  ASSERT_TRUE(rig.act({{K::SendDraft, 1}}));
  ASSERT_EQ(rig.chat().prompts.operator_queue.size(), 2u);
  EXPECT_EQ(rig.chat().prompts.operator_queue.front().prompt, "idle draft");
  EXPECT_EQ(rig.chat().prompts.operator_queue.front().display, "idle draft");
  rig.chat().run.running = true;
  ASSERT_TRUE(rig.act({{K::SendDraft, 2}}));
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
  for (const Case c : {Case{true, "[queued task from draft] Attachments only \u2014 handle the attached files/images."},
                       Case{false, ""}}) {
    QueueRig rig;
    rig.chat().run.running = c.running;
    files::PromptDraft& d = rig.draft(4, "");
    d.images = {kPng1x1, kPng1x1};
    ASSERT_TRUE(rig.act({{K::SendDraft, 4}}));
    const OperatorQueueEntry& e = rig.chat().prompts.operator_queue.front();
    EXPECT_EQ(e.display, "2 image attachments");
    EXPECT_EQ(e.prompt, c.prompt);
    EXPECT_EQ(e.image_data_urls.size(), 2u);
  }
  // White space only and nothing attached: the draft stays.
  QueueRig rig;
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
  EXPECT_FALSE(rig.act({{K::MoveQueuedUp, 1}}));
  EXPECT_FALSE(rig.act({{K::MoveQueuedDown, 3}}));
  EXPECT_FALSE(rig.act({{K::RunQueuedNext, 1}}));
  EXPECT_EQ(rig.queue_ids(), (std::vector<std::uint64_t>{1, 2, 3}));
  // Several in one frame: carried out in order.
  EXPECT_TRUE(rig.act({{K::RunQueuedNext, 3}, {K::MoveQueuedDown, 3}, {K::DeleteQueued, 2}}));
  EXPECT_EQ(rig.queue_ids(), (std::vector<std::uint64_t>{1, 3}));
  rig.draft(1, "x");
  rig.draft(2, "y");
  EXPECT_TRUE(rig.act({{K::MoveDraftUp, 2}}));
  EXPECT_EQ(rig.project().prompt_drafts.front().id, 2u);
  EXPECT_FALSE(rig.act({{K::MoveDraftUp, 2}}));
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
  d.documents = {{"src.txt", "src.txt", "workspace", ""}, {"notes.md", "attached/notes.md", "external", "3/notes.md"}};
  EXPECT_TRUE(rig.act({{K::RemoveDraftDocument, 3, 0}}));
  EXPECT_TRUE(stdfs::exists(rig.ws() / "src.txt"));
  EXPECT_TRUE(rig.act({{K::RemoveDraftDocument, 3, 0}}));
  EXPECT_FALSE(stdfs::exists(staging / "notes.md"));
  EXPECT_FALSE(rig.act({{K::RemoveDraftDocument, 3, 0}}));
  EXPECT_TRUE(rig.act({{K::DeleteDraft, 3}}));
  EXPECT_FALSE(stdfs::exists(staging));
  // A planted staged path neither sends nor deletes what it names.
  const stdfs::path secret = rig.dir.path() / "secret.txt";
  vt::write_text(secret, "secret");
  files::PromptDraft& planted = rig.draft(4, "send it");
  planted.documents = {{"secret.txt", "attached/secret.txt", "external", "../../../secret.txt"}};
  ASSERT_TRUE(rig.act({{K::SendDraft, 4}}));
  EXPECT_TRUE(rig.chat().prompts.operator_queue.front().documents.empty());
  files::PromptDraft& planted2 = rig.draft(5, "x");
  planted2.documents = {{"secret.txt", "attached/secret.txt", "external", "5/../../../secret.txt"}};
  EXPECT_TRUE(rig.act({{K::RemoveDraftDocument, 5, 0}}));
  EXPECT_TRUE(stdfs::exists(secret));
}

TEST(QueueActions, ASentDraftCarriesItsStagedAndWorkspaceDocuments) {
  QueueRig rig;
  files::PromptDraft& d = rig.draft(6, "read both");
  stdfs::create_directories(files::draft_staging_dir(rig.ws(), 6));
  vt::write_text(files::draft_staging_dir(rig.ws(), 6) / "out.md", "outside text");
  vt::write_text(rig.ws() / "in.txt", "inside text");
  d.documents = {{"out.md", "attached/out.md", "external", "6/out.md"}, {"in.txt", "in.txt", "workspace", ""}};
  ASSERT_TRUE(rig.act({{K::SendDraft, 6}}));
  const OperatorQueueEntry& e = rig.chat().prompts.operator_queue.front();
  ASSERT_EQ(e.documents.size(), 2u);
  ASSERT_TRUE(e.documents[0].text);
  EXPECT_EQ(*e.documents[0].text, "outside text");
  ASSERT_TRUE(e.documents[1].text);
  EXPECT_EQ(*e.documents[1].text, "inside text");
  EXPECT_FALSE(stdfs::exists(files::draft_staging_dir(rig.ws(), 6)));
}

TEST(QueueActions, ADamagedDraftsFileIsKeptAsideWithANote) {
  QueueRig rig;
  vt::write_text(files::prompt_drafts_path(rig.ws()), "[{\"id\": 1}]");
  ManualClock clock;
  ensure_prompt_drafts(rig.project(), rig.ws(), clock);
  ASSERT_FALSE(rig.chat().transcript.entries.empty());
  const std::string note = rig.chat().transcript.entries.back().text;
  EXPECT_TRUE(note.starts_with("Your prompt drafts file could not be read; it was kept as prompt-drafts.json.corrupt-"))
      << note;
  // A second call reads nothing again, even with a good file there now.
  vt::write_text(files::prompt_drafts_path(rig.ws()), "[{\"id\": 9, \"text\": \"t\"}]");
  ensure_prompt_drafts(rig.project(), rig.ws(), clock);
  EXPECT_TRUE(rig.project().prompt_drafts.empty());
}

TEST(QueueWindow, TheBodyReportsItsClicksAndTheLastDraftLeavesAnEmptyFile) {
  app::testing::HeadlessUi h(700, 900, app::testing::vessarin_fonts());
  QueueRig rig;
  rig.panel.queued_modal_open = true;
  rig.project().drafts_loaded = true;
  rig.draft(1, "only draft");
  const auto pass = [&](ui::Context& ctx) { show_queued_messages(rig.panel, ctx, rig.ws()); };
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
  // The pointer comes to rest on the button first, as a hand's does.
  ASSERT_FALSE(h.word_centres("Delete").empty());
  h.move(h.word_centres("Delete").front().x, h.word_centres("Delete").front().y);
  h.frame(pass);
  ASSERT_TRUE(h.click_word("Delete", pass));
  h.frame(pass);
  EXPECT_TRUE(rig.project().prompt_drafts.empty());
  EXPECT_EQ(vt::read_text(files::prompt_drafts_path(rig.ws())), "[]");
  EXPECT_TRUE(app::testing::has_text(h.texts(), "No drafts yet"));
}

}  // namespace queue_actions_test
}  // namespace vessarin::agent_panel
