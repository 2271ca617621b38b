// The panel's side of chat session files, headless, against real files:
// what a save hands to the writer, what a report changes, and how a saved
// session comes back into the visible chat.
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/session_save.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "agent/loop/turn_text.hpp"
#include "agent_panel/runs/apply_events.hpp"
#include "agent_panel/run_start/operator_queue.hpp"
#include "chat_view/transcript/message_row.hpp"
#include "markdown/render_cache.hpp"
#include "sessions/session_store.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/blocking_check.hpp"
#include "view_model/markdown_document.hpp"

namespace vessarin::agent_panel {
namespace {

namespace stdfs = std::filesystem;
using sessions::EntryRole;

// Drives the saving and reopening of chats against real files. A save passes from save_session()
// to the session writer, and the chat takes on its id only when drain_session_saves() applies the
// report, so tests wait for the writer and drain before they look. On the way back
// open_saved_session() fills the chat at once, while a restore or a picked conversation is read on
// the pool and lands through take_restored_session() in a later frame. Other tests pin down what a
// reset or an open clears and what it must keep.
constexpr const char* kPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

sessions::TranscriptEntry entry(EntryRole role, std::string text) {
  sessions::TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

// The folder is declared before the panel and so outlives it. The tests use the folder as the
// shown project's, and ws() is what they pass as the workspace.
class PanelSessions : public ::testing::Test {
 protected:
  vessarin::testing::TempDir dir{"vessarin-panel-sessions"};
  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);
  const stdfs::path& ws() const { return dir.path(); }

  // Hands the visible chat over and takes the writer's report.
  SaveOutcome save_and_settle(SaveUrgency urgency = SaveUrgency::Now, const Clock& clock = system_clock()) {
    // The outcome tells only whether the chat was handed to the writer. A write that fails on disk
    // still gives HandedOver; the failure shows in the chat after the drain.
    const SaveOutcome out = save_session(panel.services, panel.visible(), ws(), urgency, clock);
    // The writer must be idle before the drain, or its report could come too late and leave the
    // chat without its id. The pointer is checked because a panel may have no writer.
    if (panel.services.session_writer) panel.services.session_writer->wait_idle();
    drain_session_saves(panel.services, panel.open_sessions());
    return out;
  }
  // The path is used unchecked, so the id must be one that session_file_path() accepts.
  Json on_disk(const std::string& id) { return Json::parse(vessarin::testing::read_text(*sessions::session_file_path(ws(), id))); }
  // Waits for the writer and takes its reports.
  void settle() {
    if (panel.services.session_writer) panel.services.session_writer->wait_idle();
    drain_session_saves(panel.services, panel.open_sessions());
  }
  // Goes round the writer, so a test can put files on disk that no save would produce, such as
  // broken JSON.
  void write_session(const std::string& id, const std::string& body) {
    vessarin::testing::write_text(sessions::sessions_dir(ws()) / (id + ".json"), body);
  }
  // Waits until the restore asked last was read, then fills the chat.
  bool restored() { return vessarin::testing::wait_until([&] { return panel.take_restored_session(ctx); }); }
};

TEST_F(PanelSessions, AnEmptyChatWritesNothing) {
  EXPECT_EQ(save_and_settle(), SaveOutcome::NothingToSave);
  EXPECT_FALSE(stdfs::exists(sessions::sessions_dir(ws())));
  // The chat is tied to the folder even though nothing was worth writing.
  EXPECT_EQ(panel.visible().record.run_folder_override, ws());
}

TEST_F(PanelSessions, ASavedChatTakesItsIdOnlyOnceWrittenAndWritesAgainOnlyOnAChange) {
  // An id that does not fit is not used as a file name: the save makes a new one.
  panel.visible().record.session_id = "abc";  // too short to be a session id
  panel.visible().transcript.entries = {entry(EntryRole::User, "a\n\n  b")};
  EXPECT_EQ(save_and_settle(), SaveOutcome::HandedOver);
  ASSERT_TRUE(panel.visible().record.session_id);
  const std::string id = *panel.visible().record.session_id;
  // The new id has the form of a version 4 UUID: 36 characters, with the version digit at index
  // 14.
  EXPECT_NE(id, "abc");
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  // The title puts the prompt on one line: the blank line and the spaces between the words shrink
  // to one space.
  EXPECT_EQ(on_disk(id)["firstUserPrompt"], "a b");
  const std::string first_update = on_disk(id)["updatedAt"];

  EXPECT_EQ(save_and_settle(), SaveOutcome::Unchanged);
  // The pause is part of what is saved, so changing it alone is enough for a new write, which goes
  // to the same file under the same id.
  panel.visible().prompts.queue_paused = true;
  EXPECT_EQ(save_and_settle(), SaveOutcome::HandedOver);
  EXPECT_EQ(*panel.visible().record.session_id, id);
  EXPECT_EQ(on_disk(id)["queuePaused"], true);
  EXPECT_EQ(on_disk(id)["createdAt"], on_disk(id)["createdAt"]);
  EXPECT_EQ(sessions::list_saved_sessions(ws()).size(), 1u);
}

TEST_F(PanelSessions, ADraftOfImagesOnlyIsTitledByTheirCountAndKeepsTheComposerAsTyped) {
  // Blanks alone do not make a title, so the images are counted instead. The text itself is saved
  // untouched, with its three spaces.
  panel.visible().prompts.composer_text = "   ";
  panel.visible().prompts.composer_images = {ImageAttachment{{}, kPng, "a.png"}, ImageAttachment{{}, kPng, "b.png"}};
  ASSERT_EQ(save_and_settle(), SaveOutcome::HandedOver);
  const Json saved = on_disk(*panel.visible().record.session_id);
  EXPECT_EQ(saved["firstUserPrompt"], "2 image attachment draft");
  EXPECT_EQ(saved["composerDraft"]["input"], "   ");
  EXPECT_EQ(saved["composerDraft"]["attachments"][1]["name"], "b.png");
}

TEST_F(PanelSessions, AFailedWriteKeepsTheOldStateAndTheNextChangeWritesAgain) {
  // A plain file in place of the sessions folder makes the write fail after the hand-over.
  vessarin::testing::write_text(sessions::sessions_dir(ws()), "a file where the folder goes");
  panel.visible().transcript.entries = {entry(EntryRole::User, "keep me")};
  EXPECT_EQ(save_and_settle(), SaveOutcome::HandedOver);
  EXPECT_FALSE(panel.visible().record.session_id);
  // Without a fingerprint the next save cannot be taken for unchanged, and with the in-flight mark
  // cleared it is not held up either. Both are needed for the retry below, where the chat itself
  // has not changed.
  EXPECT_FALSE(panel.visible().record.save_fingerprint);
  EXPECT_FALSE(panel.visible().record.save_in_flight);
  EXPECT_EQ(panel.visible().transcript.entries.size(), 1u);  // nothing lost in memory

  stdfs::remove(sessions::sessions_dir(ws()));
  EXPECT_EQ(save_and_settle(), SaveOutcome::HandedOver);  // the leave (or next change) writes again
  ASSERT_TRUE(panel.visible().record.session_id);
  EXPECT_EQ(on_disk(*panel.visible().record.session_id)["turns"][0]["text"], "keep me");
}

TEST_F(PanelSessions, StreamingSavesReachTheWriterAtMostOnceASecond) {
  // Time moves only when the test advances it, so the one-second limit is checked without waiting.
  ManualClock clock;
  panel.visible().run.running = true;
  panel.visible().transcript.entries = {entry(EntryRole::User, "go"), entry(EntryRole::Assistant, "a")};
  // The first streaming save goes straight through, as there is no earlier hand-over to keep a
  // distance from.
  EXPECT_EQ(save_and_settle(SaveUrgency::Streaming, clock), SaveOutcome::HandedOver);
  // The text changes with the clock standing still: zero milliseconds after the last hand-over the
  // save is put off, and the request stays set for a later frame.
  panel.visible().transcript.entries.back().text += "b";
  panel.visible().record.save_requested = true;
  end_frame_session_step(panel.services, panel.open_sessions(), ws(), clock);
  EXPECT_TRUE(panel.visible().record.save_requested);  // deferred, asked again next frame
  // Waiting exactly the interval is enough; the limit does not ask for more than that.
  clock.advance_ms(kStreamingSaveMs);
  end_frame_session_step(panel.services, panel.open_sessions(), ws(), clock);
  EXPECT_FALSE(panel.visible().record.save_requested);
  panel.services.session_writer->wait_idle();
  drain_session_saves(panel.services, panel.open_sessions());
  EXPECT_EQ(on_disk(*panel.visible().record.session_id)["turns"][1]["text"], "ab");
  // The end of the run (Now) is never held back.
  panel.visible().transcript.entries.back().text += "c";
  // The clock has not moved since the last hand-over, so this save gets through because of its
  // urgency alone.
  EXPECT_EQ(save_and_settle(SaveUrgency::Now, clock), SaveOutcome::HandedOver);
}

TEST_F(PanelSessions, TheEndOfAFrameWritesEveryChatThatAskedNotOnlyTheShownOne) {
  vessarin::testing::TempDir other{"vessarin-panel-sessions-parked"};
  ManualClock clock;
  // A run ended in a background chat of the shown project and in the shown
  // chat of a parked project; a third chat still streams and was handed over
  // less than a second ago; a fourth asked for nothing.
  ChatChannel ended = panel.new_chat();
  ended.transcript.entries = {entry(EntryRole::User, "background"), entry(EntryRole::Summary, "completed")};
  ended.record.save_requested = true;
  ChatChannel streaming = panel.new_chat();
  streaming.transcript.entries = {entry(EntryRole::User, "streams"), entry(EntryRole::Assistant, "a")};
  streaming.run.running = true;
  // Marks the chat as handed over at this very moment, so the limit holds it back until the clock
  // moves by the full interval.
  streaming.record.last_save_handover_ms = clock.monotonic_ms();
  streaming.record.save_requested = true;
  ChatChannel quiet = panel.new_chat();
  quiet.transcript.entries = {entry(EntryRole::User, "quiet")};
  // The channels get copies of the three chats. What happens to them later shows in
  // panel.shown().channels, not in the local variables.
  panel.shown().channels = {ended, streaming, quiet};
  // The parked project has its own folder, so a chat written to the shown project's folder by
  // mistake would be noticed.
  ProjectSession parked{other.path(), panel.new_chat(), {}};
  parked.visible.transcript.entries = {entry(EntryRole::User, "parked"), entry(EntryRole::Summary, "completed")};
  parked.visible.record.save_requested = true;
  panel.sessions.push_back(std::move(parked));

  end_frame_session_step(panel.services, panel.open_sessions(), ws(), clock);
  settle();

  const ChatChannel& written = panel.shown().channels[0];
  EXPECT_FALSE(written.record.save_requested);
  ASSERT_TRUE(written.record.session_id);
  EXPECT_EQ(on_disk(*written.record.session_id)["turns"][0]["text"], "background");
  // Looked up anew through the open sessions, since the local was moved into the panel.
  const ChatChannel& parked_chat = parked_sessions(panel.open_sessions())[0]->visible;
  EXPECT_FALSE(parked_chat.record.save_requested);
  ASSERT_TRUE(parked_chat.record.session_id);
  // The parked chat lands under its own project although the step was called with the shown
  // workspace.
  EXPECT_TRUE(stdfs::exists(*sessions::session_file_path(other.path(), *parked_chat.record.session_id)));
  EXPECT_EQ(sessions::list_saved_sessions(ws()).size(), 1u);  // the streaming and the quiet chat wait
  EXPECT_TRUE(panel.shown().channels[1].record.save_requested);                 // held back by the rate, asked again
  // A chat that did not ask gets no file and no id, even though it has something to save.
  EXPECT_FALSE(panel.shown().channels[2].record.session_id);

  clock.advance_ms(kStreamingSaveMs);
  end_frame_session_step(panel.services, panel.open_sessions(), ws(), clock);
  settle();
  EXPECT_FALSE(panel.shown().channels[1].record.save_requested);
  EXPECT_TRUE(panel.shown().channels[1].record.session_id);
  // The background chat and now the streaming one; the quiet chat still has no file.
  EXPECT_EQ(sessions::list_saved_sessions(ws()).size(), 2u);
}

TEST_F(PanelSessions, ASavedChatComesBackWhole) {
  ChatChannel& chat = panel.visible();
  chat.transcript.entries = {entry(EntryRole::User, "hello"), entry(EntryRole::Assistant, "hi"), entry(EntryRole::Note, "n")};
  chat.transcript.api_messages = {agent::ChatMessage::user("hello")};
  chat.prompts.composer_text = "draft";
  chat.prompts.composer_images = {ImageAttachment{{}, kPng, "shot.png"}};
  ASSERT_TRUE(panel.add_workspace_document("src/lib.rs"));
  // The pasted text has a Windows line end on purpose: it comes back with a plain line feed, as
  // checked below.
  chat.prompts.composer_documents.push_back(sessions::AttachedDocument{"p.txt", "p.txt", 9,
                                                               std::make_shared<const std::string>("x\r\ny"), 3, 2,
                                                               sessions::DocumentSource::Paste});
  chat.session_key = "ses-7";
  chat.prompts.queue_paused = true;
  OperatorQueueEntry q;
  q.display = "Q";
  q.prompt = "queued";
  // Only the data URL is set and not the decoded image, so the image found after reopening must
  // have been built from the URL.
  q.image_data_urls = {kPng};
  q.file_contexts = {{"a.rs", "fn a()", true}};
  chat.prompts.operator_queue.push_back(q);
  ASSERT_EQ(save_and_settle(), SaveOutcome::HandedOver);
  const std::string id = *chat.record.session_id;

  // A second panel opens the session, so whatever it shows has come from the file and not from the
  // first panel's memory.
  AgentPanel other = AgentPanel::create(ctx);
  ASSERT_TRUE(other.open_saved_session(ctx, ws(), id));
  const ChatChannel& back = other.visible();
  ASSERT_EQ(back.transcript.entries.size(), 3u);
  EXPECT_EQ(back.transcript.entries[2].text, "n");
  EXPECT_EQ(back.transcript.api_messages.size(), 1u);
  EXPECT_EQ(back.record.session_id, id);
  EXPECT_EQ(back.session_key, "ses-7");
  // Set from the folder that the session was opened from, so later saves go back to the same
  // place.
  EXPECT_EQ(back.record.run_folder_override, ws());
  EXPECT_EQ(back.prompts.composer_text, "draft");
  ASSERT_EQ(back.prompts.composer_images.size(), 1u);
  EXPECT_EQ(back.prompts.composer_images[0].name, "shot.png");
  ASSERT_EQ(back.prompts.composer_documents.size(), 2u);
  EXPECT_EQ(back.prompts.composer_documents[0].context_path, "src/lib.rs");
  EXPECT_EQ(*back.prompts.composer_documents[1].text, "x\ny");
  EXPECT_TRUE(back.prompts.queue_paused);
  ASSERT_EQ(back.prompts.operator_queue.size(), 1u);
  EXPECT_EQ(back.prompts.operator_queue[0].file_contexts, q.file_contexts);
  EXPECT_EQ(back.prompts.operator_queue[0].images.size(), 1u);
  // Tells the rest of the panel that this chat's content was replaced as a whole.
  EXPECT_TRUE(back.chat_swapped);
  // Opened unchanged, the chat is written again at its next save (a new
  // updatedAt, the same createdAt).
  const Json before = on_disk(id);
  // save_and_settle() works on the fixture's panel, so the reopened chat is swapped into it first.
  std::swap(panel, other);
  EXPECT_EQ(save_and_settle(), SaveOutcome::HandedOver);
  EXPECT_EQ(on_disk(id)["createdAt"], before["createdAt"]);
}

// The paragraphs the reply rows of a chat draw, reply by reply.
std::vector<std::vector<std::string>> reply_paragraphs(const ChatChannel& chat) {
  // Gives one inner list for each assistant entry, in order. Parsing the text as Markdown shows
  // whether two replies are truly separate paragraphs, which comparing raw text would not.
  std::vector<std::vector<std::string>> out;
  for (const auto& e : chat.transcript.entries) {
    if (e.role != EntryRole::Assistant) continue;
    // Added before any paragraph is found, so a reply without one still counts, as an empty list.
    std::vector<std::string>& reply = out.emplace_back();
    for (const auto& block : view_model::parse_commonmark(e.text).root.children) {
      if (block.kind == view_model::NodeKind::Paragraph) reply.push_back(view_model::plain_text(block));
    }
  }
  return out;
}

TEST_F(PanelSessions, TwoTurnsRepliesStayApartInTheChatAndInTheReopenedSession) {
  // A run's reply, then its reflection turn's own reply, as the run sends
  // them (one model turn after the other, nothing drawn between them).
  ChatChannel& chat = panel.visible();
  chat.transcript.entries = {entry(EntryRole::User, "Make the greeting name vessarin")};
  // The events go through the same apply_event() that fills a chat during a run; the boundary in
  // front of it keeps the text of one model turn apart from the next.
  agent::loop::TurnTextBoundary run(agent::EventSink([&](agent::AgentEvent e) {
    (void)apply_event(panel.services, *panel.commands, panel.open_sessions(), ctx, ws(), std::move(e));
  }));
  run.next_turn();
  for (const char* piece : {"All done: the greeting ", "now names vessarin."}) run.sink()(agent::ev::Text{piece});
  run.next_turn();
  for (const char* piece : {"Nothing worth keeping ", "from this run."}) run.sink()(agent::ev::Text{piece});
  // One reply with two paragraphs: the text of both turns lands in a single assistant entry, and
  // the break between them is what must survive. Without it the list would hold one run-on
  // paragraph.
  const std::vector<std::vector<std::string>> want = {
      {"All done: the greeting now names vessarin.", "Nothing worth keeping from this run."}};
  EXPECT_EQ(reply_paragraphs(chat), want);

  ASSERT_EQ(save_and_settle(), SaveOutcome::HandedOver);
  AgentPanel other = AgentPanel::create(ctx);
  ASSERT_TRUE(other.open_saved_session(ctx, ws(), *chat.record.session_id));
  EXPECT_EQ(reply_paragraphs(other.visible()), want);

  // The rows drawn for both chats: each reply on lines of its own, never
  // one line running from the first into the second.
  for (const ChatChannel* shown : {&chat, &other.visible()}) {
    app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
    markdown::MarkdownRenderCache cache{[](std::string_view) {}};
    for (int f = 0; f < 2; ++f) {
      h.frame([&](ui::Context& ui) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
        for (std::size_t i = 0; i < shown->transcript.entries.size(); ++i) {
          transcript::MessageRowInputs in;
          in.row_key = i;
          in.entry = &shown->transcript.entries[i];
          in.markdown.cache = &cache;
          (void)transcript::draw_message_row(ui, in);
        }
        ImGui::End();
      });
    }
    // Holds the texts as drawn, in the order the rows put them out.
    const std::vector<std::string> lines = h.texts();
    auto line_with = [&](std::string_view words) {
      return std::find_if(lines.begin(), lines.end(),
                          [&](const std::string& t) { return t.find(words) != std::string::npos; });
    };
    // Searches for the end of the first reply and the start of the second, so a line that ran from
    // one into the other would match both.
    const auto first = line_with("now names vessarin.");
    const auto second = line_with("Nothing worth keeping");
    ASSERT_NE(first, lines.end()) << ::testing::PrintToString(lines);
    ASSERT_NE(second, lines.end()) << ::testing::PrintToString(lines);
    // Equal positions would mean that one drawn line holds both replies.
    EXPECT_NE(first - lines.begin(), second - lines.begin()) << *first;
    EXPECT_EQ(line_with("vessarin.Nothing"), lines.end());
  }
}

TEST_F(PanelSessions, OpeningToleratesPartsThatDoNotFit) {
  // The file mixes good parts with bad: a model message without content, a blank queued prompt, an
  // image that is not valid base64, and a number where a queued prompt belongs. The good parts
  // must come through on their own.
  const std::string id = "0123abcd-0000-4000-8000-000000000001";
  write_session(id, R"({"id":")" + id + R"(","agentKind":"GROK","turns":[{"role":"user","text":"q"}],)"
                R"("apiMessages":[{"role":"user","content":"q"},{"role":"user"}],)"
                R"("composerDraft":{"input":"d","attachments":[{"dataUrl":")" + kPng + R"("}]},)"
                R"("queuedPrompts":[{"prompt":"   ","display":"blank"},)"
                R"({"prompt":"two","images":["data:image/png;base64,!!",")" + kPng + R"("]},7]})");
  // An id that could lead out of the folder and one with no file are both refused, and the chat is
  // left as it was.
  EXPECT_FALSE(panel.open_saved_session(ctx, ws(), "../x"));
  EXPECT_FALSE(panel.open_saved_session(ctx, ws(), "0123abcd-0000-4000-8000-00000000ffff"));
  EXPECT_TRUE(panel.visible().transcript.entries.empty());
  ASSERT_TRUE(panel.open_saved_session(ctx, ws(), id));
  // The one saved turn and the note about what was lost. The note counts the bad model message,
  // but not the dropped queue entries.
  ASSERT_EQ(panel.visible().transcript.entries.size(), 2u);
  EXPECT_EQ(panel.visible().transcript.entries[1].role, EntryRole::Note);
  EXPECT_EQ(panel.visible().transcript.entries[1].text,
            "Resumed this conversation, but 0 transcript turn(s) and 1 model-history message(s) couldn't be "
            "restored (the saved session looks partial or is from an older format).");
  ASSERT_EQ(panel.visible().prompts.composer_images.size(), 1u);
  // The saved image had no name, so it gets a stock one.
  EXPECT_EQ(panel.visible().prompts.composer_images[0].name, "Draft image");
  // Of three queue entries one remains: the blank prompt and the bare number are dropped.
  ASSERT_EQ(panel.visible().prompts.operator_queue.size(), 1u);
  const OperatorQueueEntry& q = panel.visible().prompts.operator_queue[0];
  // With no display text saved, the prompt stands in for it.
  EXPECT_EQ(q.display, "two");
  // Both URLs are kept although only the second can be decoded. The decoded image is numbered by
  // its place in the saved list, hence "Queued image 2" for the only one there is.
  EXPECT_EQ(q.image_data_urls.size(), 2u);
  ASSERT_EQ(q.images.size(), 1u);
  EXPECT_EQ(q.images[0].name, "Queued image 2");
}

TEST_F(PanelSessions, AnUnreadableSessionLeavesTheChatAsItWas) {
  const std::string id = "0123abcd-0000-4000-8000-000000000002";
  const std::string head = R"({"id":")" + id + R"(",)";
  const std::string cases[] = {
      head + R"("turns":[],"turns":[]})",              // a key twice
      head + R"("turns":{}})",                         // turns an object
      head + "\"firstUserPrompt\":\"\xff\xfe\"}",  // invalid UTF-8
      R"({"id":"../x","turns":[]})",                   // an id failing the pattern
      "",
  };
  // The chat has content of its own, so an open that cleared it before checking the file would be
  // caught.
  panel.visible().transcript.entries = {entry(EntryRole::User, "mine")};
  for (const std::string& body : cases) {
    // Each round overwrites the same file, so only its content differs between the cases.
    write_session(id, body);
    EXPECT_FALSE(panel.open_saved_session(ctx, ws(), id)) << body;
    ASSERT_EQ(panel.visible().transcript.entries.size(), 1u);
    EXPECT_EQ(panel.visible().transcript.entries[0].text, "mine");
  }
  // Ten megabytes of undecodable draft images: the session opens, the images are dropped.
  write_session(id, head + R"("turns":[{"role":"user","text":"big"}],"composerDraft":{"attachments":[)" +
                        R"({"dataUrl":"data:image/png;base64,)" + std::string(10'000'000, 'A') + R"("}]}})");
  ASSERT_TRUE(panel.open_saved_session(ctx, ws(), id));
  EXPECT_TRUE(panel.visible().prompts.composer_images.empty());
  EXPECT_EQ(panel.visible().transcript.entries[0].text, "big");
}

TEST_F(PanelSessions, WorkspaceDocumentsAreNormalisedDeduplicatedAndLimited) {
  // Backslashes become slashes and the leading "./" goes, so different spellings of one path
  // compare equal.
  ASSERT_TRUE(panel.add_workspace_document(".\\src\\main.rs"));
  EXPECT_EQ(panel.visible().prompts.composer_documents[0].context_path, "src/main.rs");
  EXPECT_EQ(panel.visible().prompts.composer_documents[0].name, "main.rs");
  // The same file again is refused quietly: no notice is set, unlike at the limit.
  EXPECT_FALSE(panel.add_workspace_document("./././src/main.rs"));
  EXPECT_TRUE(panel.visible().prompts.composer_notice.empty());
  // Nothing is left of this path once it is normalised, so there is no document to add.
  EXPECT_FALSE(panel.add_workspace_document("./"));
  // With main.rs these four reach the limit of five, so the next one is refused and the notice
  // says why.
  for (const char* p : {"a", "b", "c", "d"}) EXPECT_TRUE(panel.add_workspace_document(p));
  EXPECT_FALSE(panel.add_workspace_document("e"));
  EXPECT_EQ(panel.visible().prompts.composer_notice, "At most 5 document attachments \u2014 remove one to add another.");
}

TEST_F(PanelSessions, ResetEmptiesTheChatAndKeepsTheIdOnlyWhenAsked) {
  for (const bool keep : {true, false}) {
    panel.visible().record.session_id = "0123abcd";
    panel.visible().transcript.entries = {entry(EntryRole::User, "x")};
    panel.visible().prompts.composer_text = "kept";
    panel.visible().record.save_requested = true;
    panel.reset_session(keep);
    EXPECT_TRUE(panel.visible().transcript.entries.empty());
    EXPECT_EQ(panel.visible().prompts.composer_text, "kept");
    // The request is dropped with the content; otherwise the end of the frame would still act on a
    // save meant for the old chat.
    EXPECT_FALSE(panel.visible().record.save_requested);
    EXPECT_EQ(panel.visible().record.session_id.has_value(), keep);
  }
}

TEST_F(PanelSessions, ResetLeavesNothingOfTheLastRunButKeepsWhatTheOperatorChose) {
  // The reference is used again after the reset, which therefore has to empty the chat in place
  // and not put another in its spot.
  ChatChannel& chat = panel.visible();
  // Each field below gets a value other than its resting one, so one the reset forgot would show.
  // A new field that belongs to a single run is covered only once it is set here and checked after
  // the reset.
  chat.report.context_breakdown = agent::ContextBreakdown{{}, 900};
  chat.report.last_usage = agent::ev::Usage{};
  chat.usage.session_cost_usd = 1.5;
  chat.report.run_cost_usd = 0.5;
  chat.usage.session_tokens = 4000;
  chat.usage.session_cache_read = 300;
  chat.report.selected_model = "grok-4";
  chat.report.run_model_label = "grok-4 \u00b7 high";
  chat.report.run_price = std::pair{3.0, 15.0};
  chat.prompts.next_run_effort = 2;
  chat.mission_focus = MissionFocus{"m-1", "Ship"};
  chat.pending_dispatch_confirmation = PendingDispatchConfirmation{};
  chat.run.plan_run = true;
  chat.report.plan_ready = true;
  chat.prompts.holding = true;
  chat.prompts.parked_on_background = true;
  chat.report.first_output_at = 12.0;
  chat.view.last_stream_entry = 3;
  chat.view.earlier_transcript = {entry(EntryRole::User, "older")};
  // Kept: the composer's text and documents, the session key, the folders,
  // the pause and the chat's permission mode.
  chat.prompts.composer_text = "kept";
  chat.session_key = "ses-1-9";
  chat.record.run_folder_override = ws();
  chat.worktree_folder = ws();
  chat.prompts.queue_paused = true;
  chat.permission_mode = settings::PermissionMode::Plan;
  // This flag belongs to the panel and not to the chat, yet a reset has to clear it too, as the
  // window would be showing the old chat's queue.
  panel.windows.queued_modal_open = true;

  panel.reset_session(true);

  EXPECT_FALSE(chat.report.context_breakdown);
  EXPECT_FALSE(chat.report.last_usage);
  EXPECT_EQ(chat.usage.session_cost_usd, 0);
  EXPECT_EQ(chat.report.run_cost_usd, 0);
  EXPECT_EQ(chat.usage.session_tokens, 0u);
  EXPECT_EQ(chat.usage.session_cache_read, 0u);
  EXPECT_FALSE(chat.report.selected_model);
  EXPECT_FALSE(chat.report.run_model_label);
  EXPECT_FALSE(chat.report.run_price);
  EXPECT_EQ(chat.prompts.next_run_effort, 255);
  EXPECT_FALSE(chat.mission_focus);
  EXPECT_FALSE(chat.pending_dispatch_confirmation);
  EXPECT_FALSE(chat.run.plan_run);
  EXPECT_FALSE(chat.report.plan_ready);
  EXPECT_FALSE(chat.prompts.holding);
  EXPECT_FALSE(chat.prompts.parked_on_background);
  EXPECT_FALSE(chat.report.first_output_at);
  EXPECT_TRUE(chat.view.earlier_transcript.empty());
  EXPECT_FALSE(panel.windows.queued_modal_open);
  EXPECT_EQ(chat.prompts.composer_text, "kept");
  EXPECT_EQ(chat.session_key, "ses-1-9");
  EXPECT_EQ(chat.record.run_folder_override, ws());
  EXPECT_EQ(chat.worktree_folder, ws());
  EXPECT_TRUE(chat.prompts.queue_paused);
  EXPECT_EQ(chat.permission_mode, settings::PermissionMode::Plan);

  // A queue restored into the reset chat is free to run.
  OperatorQueueEntry q;
  q.prompt = "next";
  chat.prompts.operator_queue.push_back(q);
  // The reset keeps the pause, so the test lifts it by hand; after that nothing left from the last
  // run may hold the queue back.
  chat.prompts.queue_paused = false;
  EXPECT_TRUE(operator_queue_ready(chat));
}

TEST_F(PanelSessions, AnOpenOrAResetGivesTheChatAFreshViewState) {
  const std::string id = "0123abcd-0000-4000-8000-000000000009";
  write_session(id, R"({"id":")" + id + R"(","turns":[{"role":"user","text":"restored"}]})");
  // The two ways a chat's content is replaced. Both must clear the same view state, so they share
  // one set of checks.
  const std::function<void()> replace[] = {
      [&] { ASSERT_TRUE(panel.open_saved_session(ctx, ws(), id)); },
      [&] { panel.reset_session(false); },
  };
  for (const auto& how : replace) {
    ChatChannel& chat = panel.visible();
    // Two entries, while the restored session has one and the reset chat none. The index 1 used
    // below would point past the end of either, which is why such marks must not outlive the old
    // entries.
    chat.transcript.entries = {entry(EntryRole::User, "old"), entry(EntryRole::Assistant, "streaming")};
    chat.view.earlier_transcript = {entry(EntryRole::User, "older")};
    chat.view.last_stream_entry = 1;
    chat.view.conversation.reveal_for = 1;
    chat.view.conversation.revealed_chars = 7;
    chat.view.conversation.scroll_target = "call-1";
    chat.view.conversation.highlight_entry = 1;
    chat.view.conversation.scroll_request = 400.0f;
    // Heights measured for the old entries are wrong for new ones in the same places, so the
    // caches have to go along with the positions.
    chat.view.conversation.pane_heights.measured[1] = 80.0f;
    chat.view.conversation.pane_heights.heights = {20.0f, 80.0f};
    chat.view.conversation.focus.open_groups = {1};
    chat.view.conversation.focus.heights = {20.0f};
    chat.view.highlighted_entry = "call-1";
    chat.view.scroll_to_entry = "call-1";
    chat.view.consult_report = ConsultReport{"Ada", "report"};

    how();

    EXPECT_FALSE(chat.view.last_stream_entry);
    EXPECT_FALSE(chat.view.conversation.reveal_for);
    EXPECT_EQ(chat.view.conversation.revealed_chars, 0);
    EXPECT_FALSE(chat.view.conversation.scroll_target);
    EXPECT_FALSE(chat.view.conversation.highlight_entry);
    EXPECT_FALSE(chat.view.conversation.scroll_request);
    EXPECT_TRUE(chat.view.conversation.pane_heights.measured.empty());
    EXPECT_TRUE(chat.view.conversation.pane_heights.heights.empty());
    EXPECT_TRUE(chat.view.conversation.focus.open_groups.empty());
    EXPECT_TRUE(chat.view.conversation.focus.heights.empty());
    EXPECT_FALSE(chat.view.highlighted_entry);
    EXPECT_FALSE(chat.view.scroll_to_entry);
    EXPECT_FALSE(chat.view.consult_report);
    EXPECT_TRUE(chat.view.earlier_transcript.empty());
    // Set by the reset as well as by the open.
    EXPECT_TRUE(chat.chat_swapped);
  }
}

TEST_F(PanelSessions, TheLastSessionIsRestoredOncePerOpenedProject) {
  write_session("00000000-0000-4000-8000-000000000001",
                R"({"id":"00000000-0000-4000-8000-000000000001","updatedAt":"2025-01-01T00:00:00.000Z","turns":[{"role":"user","text":"old"}]})");
  write_session("00000000-0000-4000-8000-000000000002",
                R"({"id":"00000000-0000-4000-8000-000000000002","updatedAt":"2025-02-01T00:00:00.000Z","turns":[{"role":"user","text":"new"}]})");
  // A broken file among the saved ones must not stop the search for the newest readable session.
  write_session("00000000-0000-4000-8000-000000000003", "{corrupt");
  {
    // Asking reads nothing in the frame: the pool reads, a later frame fills.
    FrameThreadScope frame;
    panel.restore_last_session(ctx, ws());
  }
  // Marks the chat as waiting from the moment of asking until the answer is taken.
  EXPECT_TRUE(panel.visible().record.restore_pending);
  ASSERT_TRUE(restored());
  EXPECT_FALSE(panel.visible().record.restore_pending);
  ASSERT_EQ(panel.visible().transcript.entries.size(), 1u);
  // The session with the later updatedAt wins.
  EXPECT_EQ(panel.visible().transcript.entries[0].text, "new");

  panel.reset_session(false);
  // The reset does not clear the attempted mark, so a chat emptied on purpose is not filled again
  // by the next call.
  panel.restore_last_session(ctx, ws());  // attempted already
  EXPECT_FALSE(panel.restore.pending);
  EXPECT_TRUE(panel.visible().transcript.entries.empty());

  panel.restore.attempted = false;
  // A session asked for by id goes before the newest one. The request is used up by the call, so
  // it cannot steer a later restore.
  panel.restore.session_id = "00000000-0000-4000-8000-000000000001";
  panel.restore_last_session(ctx, ws());
  EXPECT_FALSE(panel.restore.session_id);
  ASSERT_TRUE(restored());
  EXPECT_EQ(panel.visible().transcript.entries[0].text, "old");
}

// The answer lands only in the chat it was read for: a chat reset into
// another session, or one that started a run, keeps what it has; work
// queued while the session was read waits, then goes after the session.
TEST_F(PanelSessions, ARestoreAnswerIsDroppedOnceItsChatWentAndKeepsWhatWasQueuedMeanwhile) {
  write_session("00000000-0000-4000-8000-000000000001",
                R"({"id":"00000000-0000-4000-8000-000000000001","turns":[{"role":"user","text":"saved"}],)"
                R"("queuedPrompts":[{"prompt":"saved next"}]})");
  // Each case changes the panel between the question and the answer, and says whether the answer
  // may still land.
  struct Case {
    const char* name;
    std::function<void(AgentPanel&)> meanwhile;
    bool lands;
  } cases[] = {
      {"the chat reset into another session", [](AgentPanel& p) { p.reset_session(false); }, false},
      {"the chat started a run", [](AgentPanel& p) { p.visible().run.running = true; }, false},
      {"work queued meanwhile",
       [](AgentPanel& p) {
         OperatorQueueEntry e;
         e.display = e.prompt = "queued meanwhile";
         // This number is drawn before the session lands, so the order of the two queue entries
         // checked at the end does not come about by itself.
         e.sequence_id = p.services.next_queue_sequence();
         p.visible().prompts.operator_queue.push_back(std::move(e));
         EXPECT_FALSE(operator_queue_ready(p.visible()));  // it waits for the restore
         p.visible().transcript.entries.push_back(entry(EntryRole::Note, "a note meanwhile"));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new panel for each case, since a panel restores only once and would carry over what the
    // last case did.
    AgentPanel p = AgentPanel::create(ctx);
    p.restore_last_session(ctx, ws());
    ASSERT_TRUE(p.restore.pending);
    c.meanwhile(p);
    // Looks at the answer without taking it, so the single call below meets a finished read and
    // its result depends on the case alone.
    ASSERT_TRUE(vessarin::testing::wait_until([&] { return p.restore.pending->answer->has_value(); }));
    EXPECT_EQ(p.take_restored_session(ctx), c.lands);
    // A dropped answer is used up like one that landed: nothing stays pending and the chat no
    // longer waits.
    EXPECT_FALSE(p.restore.pending);
    EXPECT_FALSE(p.visible().record.restore_pending);
    ChatChannel& chat = p.visible();
    if (!c.lands) {
      // The session id must stay unset as well; with it, the chat's next save would go over the
      // saved session's file.
      EXPECT_FALSE(chat.record.session_id);
      continue;
    }
    EXPECT_EQ(chat.record.session_id, "00000000-0000-4000-8000-000000000001");
    // The saved entries come first and the note added meanwhile after them; neither replaces the
    // other.
    ASSERT_EQ(chat.transcript.entries.size(), 2u);
    EXPECT_EQ(chat.transcript.entries[0].text, "saved");
    EXPECT_EQ(chat.transcript.entries[1].text, "a note meanwhile");
    ASSERT_EQ(chat.prompts.operator_queue.size(), 2u);
    EXPECT_EQ(chat.prompts.operator_queue[0].prompt, "saved next");
    EXPECT_EQ(chat.prompts.operator_queue[1].prompt, "queued meanwhile");
    // The saved prompt needs the lower number to match its place ahead of the one queued
    // meanwhile.
    EXPECT_LT(chat.prompts.operator_queue[0].sequence_id, chat.prompts.operator_queue[1].sequence_id);
    EXPECT_TRUE(operator_queue_ready(chat));
  }
}

// A picked past conversation is read on the pool: the chat empties at once
// and shows the session, or says it could not, at a later frame.
TEST_F(PanelSessions, APickedConversationIsReadOnThePoolAndAnUnreadableOneSaysSo) {
  const std::string id = "00000000-0000-4000-8000-000000000001";
  write_session(id, R"({"id":")" + id + R"(","turns":[{"role":"user","text":"picked"}]})");
  panel.visible().transcript.entries = {entry(EntryRole::User, "before")};
  {
    FrameThreadScope frame;
    // True means that the read was asked for, not that the session exists: the missing id further
    // down gives true as well.
    EXPECT_TRUE(panel.open_saved_conversation(ctx, ws(), id));
  }
  EXPECT_TRUE(panel.visible().transcript.entries.empty());
  ASSERT_TRUE(restored());
  ASSERT_EQ(panel.visible().transcript.entries.size(), 1u);
  EXPECT_EQ(panel.visible().transcript.entries[0].text, "picked");
  EXPECT_EQ(panel.visible().record.session_id, id);

  EXPECT_TRUE(panel.open_saved_conversation(ctx, ws(), "00000000-0000-4000-8000-0000000000ff"));
  // Waits for the pending mark to clear, which happens whether the session could be read or not.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    (void)panel.take_restored_session(ctx);
    return !panel.restore.pending;
  }));
  ASSERT_EQ(panel.visible().transcript.entries.size(), 1u);
  EXPECT_EQ(panel.visible().transcript.entries[0].text, kOpenFailedNote);
  // The failed id is not taken over, so the chat holding the notice is not tied to a session that
  // could not be read.
  EXPECT_FALSE(panel.visible().record.session_id);
}

TEST_F(PanelSessions, APastConversationOpensOnlyWhileNoRunIsActive) {
  panel.visible().run.running = true;
  panel.visible().transcript.entries = {entry(EntryRole::User, "busy")};
  // Refused before anything is touched: the running chat keeps its entry and gets the reason as a
  // second one.
  EXPECT_FALSE(panel.open_saved_conversation(ctx, ws(), "00000000"));
  ASSERT_EQ(panel.visible().transcript.entries.size(), 2u);
  EXPECT_EQ(panel.visible().transcript.entries[1].text, "Finish or stop the current run before opening another conversation.");

  panel.visible().run.running = false;
  // Asked of the pool; its answer finds no such session.
  EXPECT_TRUE(panel.open_saved_conversation(ctx, ws(), "00000000"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    (void)panel.take_restored_session(ctx);
    return !panel.restore.pending;
  }));
  // The chat left was saved first; the panel is on an empty chat with the notice.
  panel.services.session_writer->wait_idle();
  // The one file is the chat that was left, saved before the panel emptied it; the notice on the
  // empty chat did not create another.
  EXPECT_EQ(sessions::list_saved_sessions(ws()).size(), 1u);
  ASSERT_EQ(panel.visible().transcript.entries.size(), 1u);
  EXPECT_EQ(panel.visible().transcript.entries[0].text,
            "Couldn't open that conversation (the saved session is missing or unreadable).");
  EXPECT_FALSE(panel.visible().record.session_id);
}

}  // namespace
}  // namespace vessarin::agent_panel
