// The composer's logic without a window: the mentions of a prompt and their
// resolution against a real workspace folder, the action modes, queueing,
// steering, sending (with the run task replaced by a recorder), stopping,
// the pending prompt and the dispatch card's score.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account_manager/model_picker.hpp"
#include "agent_panel/hosts/panel_composer_host.hpp"
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_composer_tools_host.hpp"
#include "agent_panel/agent_panel_pass.hpp"
#include "composer/composer_actions.hpp"
#include "composer/composer_pane.hpp"
#include "composer_tools/dispatch_card.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "chat_view/composer/prompt_mentions.hpp"
#include "settings/model_choices.hpp"
#include "support/drawn_glyphs.hpp"
#include "support/fake_github_cli.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vessarin::agent_panel {
namespace composer_test {

using app::testing::glyph_centre;

namespace rs = agent::run_start;
namespace fs = std::filesystem;

// Makes the parent folders first, since an ofstream creates no directories, and opens in binary so
// the bytes on disk are exactly those given. An existing file is replaced.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Two sibling folders under the system's temporary folder: the workspace itself and a place
// outside it. The process id keeps parallel test processes apart, but two of these alive in one
// process would share the same paths and the second would wipe the first one's files, so a test
// holds one at a time.
struct Workspace {
  fs::path root = fs::temp_directory_path() / ("vessarin-composer-" + std::to_string(::getpid()));
  fs::path outside = fs::temp_directory_path() / ("vessarin-composer-out-" + std::to_string(::getpid()));
  Workspace() {
    // Leftovers under the same process id go first; create_symlink below throws when link.txt
    // already exists.
    fs::remove_all(root);
    fs::remove_all(outside);
    write(root / "a.txt", "alpha text");
    write(root / "src" / "main.rs", "fn main() {}");
    // 20000 bytes is more than the 8000 that a resolved file keeps, so this file resolves but
    // comes back truncated.
    write(root / "big.txt", std::string(20000, 'x'));
    write(outside / "secret.txt", "secret");
    fs::create_directories(root / "folder");
    // The link's own path lies inside the workspace, and only following it shows that its target
    // does not. This is the case a check on the path's text alone would let through.
    fs::create_symlink(outside / "secret.txt", root / "link.txt");
  }
  ~Workspace() {
    // The error_code overloads do not throw on a failed removal; an exception leaving a destructor
    // would end the test program.
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::remove_all(outside, ec);
  }
};

// The "@" has to open a word: one inside an address or right after a quote starts no mention, and
// a word with a second "@" gives none. Closing punctuation is cut from the end, so "@docs." gives
// "docs", and a word made only of such marks gives nothing. A repeated mention is listed once, and
// a backslash is kept as typed at this stage.
TEST(ComposerMentions, ExtractsWordsThatStartWithAnAtSign) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"look at @src/main.rs, and @docs.", {"src/main.rs", "docs"}},
      {"@", {}},
      {"mail me at me@example.com or @me@example.com", {}},
      {"see @src)", {"src"}},
      {"@a\\b twice @a\\b", {"a\\b"}},
      {"quote \"@x.txt\" @'\"),.:;]}", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_at_mentions(c.text), c.want) << c.text;
}

// Seven mentions go in: two resolve and five fail, each with its own reason. A failed mention does
// not stop those after it, as big.txt comes last and still resolves.
TEST(ComposerMentions, ResolvesAgainstTheWorkspaceWithTheirReasons) {
  Workspace w;
  const FileContextResolution r = resolve_workspace_attachments(
      {}, w.root, "@src\\main.rs @../secret.txt @link.txt @folder @missing.txt @/etc/passwd @big.txt");
  ASSERT_EQ(r.resolved.size(), 2U);
  // The mention was typed with a backslash; the resolved path uses forward slashes.
  EXPECT_EQ(r.resolved[0].path, "src/main.rs");
  EXPECT_EQ(r.resolved[0].contents, "fn main() {}");
  EXPECT_EQ(r.resolved[1].path, "big.txt");
  EXPECT_EQ(r.resolved[1].contents.size(), 8000U);
  EXPECT_TRUE(r.resolved[1].truncated);
  // The parent-directory and absolute-path cases are refused for the way the path is written,
  // whether or not such a file exists. The link is refused for where it leads, the folder for its
  // kind.
  const std::vector<FileContextError> want = {
      {"../secret.txt", "parent-directory segments cannot be attached as workspace context",
       FileContextErrorKind::EscapesWorkspace},
      {"link.txt", "resolved path is outside the workspace", FileContextErrorKind::EscapesWorkspace},
      {"folder", "resolved path is not a regular file", FileContextErrorKind::NotRegularFile},
      {"missing.txt", "file does not exist", FileContextErrorKind::Missing},
      {"/etc/passwd", "absolute paths cannot be attached as workspace context", FileContextErrorKind::AbsolutePath},
  };
  // The whole lists are compared, so the errors also have to come in the order of their mentions
  // in the prompt.
  EXPECT_EQ(r.errors, want);
  // Omitted is for files beyond the limit of five; a failed mention belongs in errors and does not
  // show up here.
  EXPECT_TRUE(r.omitted.empty());
}

// The five places fill as follows: two pasted documents, then the workspace document src/main.rs,
// then f0.txt and f1.txt. The mention of src/main.rs takes no second place because the document
// already holds it, and nope.txt becomes an error without using a place, which leaves f2.txt and
// f3.txt omitted.
TEST(ComposerMentions, DocumentsFirstAndFiveAtMost) {
  Workspace w;
  std::vector<sessions::AttachedDocument> docs(2);
  for (int i = 0; i < 2; ++i) {
    docs[i].context_path = "pasted/pasted-" + std::to_string(i) + ".txt";
    docs[i].text = std::make_shared<const std::string>("pasted " + std::to_string(i));
  }
  // A workspace document carries its path and no text here, unlike the two pasted ones, whose text
  // travels with them.
  sessions::AttachedDocument ws;
  ws.context_path = "src/main.rs";
  ws.source = sessions::DocumentSource::Workspace;
  docs.push_back(ws);
  for (int i = 0; i < 5; ++i) write(w.root / ("f" + std::to_string(i) + ".txt"), "f");
  const FileContextResolution r =
      resolve_workspace_attachments(docs, w.root, "@src/main.rs @nope.txt @f0.txt @f1.txt @f2.txt @f3.txt");
  std::vector<std::string> paths;
  for (const auto& c : r.resolved) paths.push_back(c.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"pasted/pasted-0.txt", "pasted/pasted-1.txt", "src/main.rs", "f0.txt",
                                             "f1.txt"}));
  EXPECT_EQ(r.omitted, (std::vector<std::string>{"f2.txt", "f3.txt"}));
  ASSERT_EQ(r.errors.size(), 1U);
  EXPECT_EQ(r.errors[0].mention, "nope.txt");
}

// Collects the requests that the run task would have carried out. The task adds to it on the run's
// thread while the test reads it on its own, so the list is touched under the mutex.
struct Recorder {
  std::mutex mu;
  std::vector<rs::RunStartRequest> requests;
};

// A panel with one visible chat on a real workspace, whose run task only records its request. The
// member order matters: the panel is created from ctx and the host refers to the panel, so each
// has to be built after what it uses and destroyed before it. The services also keep a plain
// pointer to settings.
struct Fixture {
  ui::Context ctx;
  settings::Settings settings;
  settings::ModelChoices choices;
  std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
  AgentPanel panel = AgentPanel::create(ctx);
  PanelComposerHost host{panel};
  Workspace w;

  // With connected false there is neither a GitHub login nor a model choice, which is the state
  // where a send stops at the "Connect a model first" notice.
  explicit Fixture(bool connected = true) {
    auto svc = std::make_shared<PanelRunServices>();
    svc->settings = &settings;
    // The lambda holds its own shared pointer to the recorder, so the recorder lives as long as
    // the task that writes to it.
    svc->run_task = [rec = rec](rs::RunStartRequest r) {
      std::lock_guard lock(rec->mu);
      rec->requests.push_back(std::move(r));
    };
    if (connected) {
      svc->gh = std::make_shared<app::testing::FakeGithubCli>(true, "octo");
      // The tool's answer as if it had arrived from the blocking pool.
      panel.services.github.github_checked = true;
      panel.services.github.github_cli_installed = true;
      panel.services.github.github_login = "octo";
      // One model in the list is enough for a send to have something to run with.
      choices.copilot_models = {settings::CopilotModel{std::nullopt, std::nullopt, "auto", "Auto", "", ""}};
    }
    panel.services.run_services = svc;
    panel.visible().session_key = "s1";
    panel.visible().project_folder = w.root;
    // Comes after the choices are filled, so the services are given the list with its model in it.
    adopt_model_choices(panel.services, choices);
  }
  ~Fixture() {
    // Destroying a std::thread that is still joinable ends the program, and the thread may still
    // be writing its request, so it is joined before the members go.
    if (panel.visible().run.run_thread && panel.visible().run.run_thread->thread.joinable()) panel.visible().run.run_thread->thread.join();
  }
  // Joins the run's thread first, so its request has been recorded by the time it is read. Call it
  // only after a run was started: back() on an empty list is undefined. A second call is fine, as
  // the thread is then no longer joinable and the join is skipped.
  rs::RunStartRequest last_request() {
    if (panel.visible().run.run_thread && panel.visible().run.run_thread->thread.joinable()) panel.visible().run.run_thread->thread.join();
    std::lock_guard lock(rec->mu);
    return rec->requests.back();
  }
  // Copies the transcript's texts in order, so back() on the result is the newest line of the
  // chat.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& e : panel.visible().transcript.entries) out.push_back(e.text);
    return out;
  }
};

// The mode follows from three things in turn. With no run, any content gives Send and none gives
// Empty. During a run, blank text gives Stop, and real text gives Queue or Steer as the busy mode
// says.
TEST(ComposerModes, FollowTheTextTheRunAndTheBusyMode) {
  ChatChannel chat;
  EXPECT_EQ(composer_mode(chat, settings::BusySendMode::Queue), ComposerMode::Empty);
  // Text of spaces counts as no text, so it is the image alone that makes this Send.
  chat.prompts.composer_text = "   ";
  chat.prompts.composer_images.push_back(ImageAttachment{});
  EXPECT_EQ(composer_mode(chat, settings::BusySendMode::Queue), ComposerMode::Send);
  chat.run.running = true;
  // Images do not turn Stop into Queue while a run works: with blank text the button stays Stop
  // even with two images attached.
  chat.prompts.composer_images.push_back(ImageAttachment{});
  EXPECT_EQ(composer_mode(chat, settings::BusySendMode::Queue), ComposerMode::Stop);
  chat.prompts.composer_text = "fix it";
  EXPECT_EQ(composer_mode(chat, settings::BusySendMode::Queue), ComposerMode::Queue);
  EXPECT_EQ(composer_mode(chat, settings::BusySendMode::Steer), ComposerMode::Steer);
}

TEST(ComposerQueue, AnImageOnlyPromptQueuesUnderItsLabel) {
  Fixture f;
  // The flag alone stands for a working run; no thread is started, so the test decides when the
  // run ends.
  f.panel.visible().run.running = true;
  f.panel.visible().prompts.composer_text = "   ";
  f.panel.visible().prompts.composer_images.push_back(ImageAttachment{{}, "data:image/png;base64,AA", "a.png"});
  ASSERT_TRUE(queue_composer_prompt(f.host, f.ctx, f.w.root));
  ASSERT_EQ(f.panel.visible().prompts.operator_queue.size(), 1U);
  const OperatorQueueEntry& e = f.panel.visible().prompts.operator_queue.front();
  EXPECT_EQ(e.display, "Image attachment");
  // Searching backwards from position 0 tests for a prefix. The blank text was trimmed away, so
  // the prompt starts directly with the instruction added to prompts queued during a run.
  EXPECT_EQ(e.prompt.rfind("\n\n[queued task]", 0), 0U);
  EXPECT_EQ(e.image_data_urls, (std::vector<std::string>{"data:image/png;base64,AA"}));
  // The number in the note is the prompt's place in the queue, and the note shows the label rather
  // than the prompt with its instruction.
  EXPECT_EQ(f.texts().back(), "\uE19A queued item #1 (runs after the current mission): Image attachment");
  EXPECT_TRUE(f.panel.visible().prompts.composer_images.empty());
  EXPECT_TRUE(f.panel.visible().record.save_requested);

  // Nothing to queue: nothing changes; a run that ended makes the request void.
  EXPECT_FALSE(queue_composer_prompt(f.host, f.ctx, f.w.root));
  f.panel.visible().prompts.composer_text = "later";
  f.panel.visible().run.running = false;
  // The second flag is the request to queue. It was made for a run that is over by the time it is
  // applied, so it is dropped: the queue keeps its one entry and the text stays in the composer.
  EXPECT_FALSE(apply_composer_requests(f.host, f.ctx, ComposerRequests{false, true, false}, f.w.root));
  EXPECT_EQ(f.panel.visible().prompts.operator_queue.size(), 1U);
  EXPECT_EQ(f.panel.visible().prompts.composer_text, "later");
}

// A prompt queued with a mention joins the queue once its file is read on the
// pool, with the file's text; the queue waits for it meanwhile.
TEST(ComposerQueue, AMentionedFileIsReadOffTheFrameBeforeThePromptJoinsTheQueue) {
  Fixture f;
  ChatChannel& chat = f.panel.visible();
  chat.run.running = true;
  chat.prompts.composer_text = "then summarise @a.txt";
  // Returns true although the queue is still empty: the prompt has been accepted and has left the
  // composer, and it waits in mention_send until its file is read.
  ASSERT_TRUE(queue_composer_prompt(f.host, f.ctx, f.w.root));
  EXPECT_TRUE(chat.prompts.composer_text.empty());
  // A shared pointer of the test's own keeps the reads reachable after take_mention_send has
  // cleared the chat's slot.
  const std::shared_ptr<PendingMentionSend> pending = chat.prompts.mention_send;
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending->queue);
  EXPECT_TRUE(chat.prompts.operator_queue.empty());
  ASSERT_TRUE(::vessarin::testing::wait_until([&] { return pending->reads->done(); }));
  // The pool only reads the file; this call moves the prompt into the queue, on the caller's
  // thread, once the reads are done.
  ASSERT_TRUE(take_mention_send(f.host, f.ctx));
  EXPECT_FALSE(chat.prompts.mention_send);
  ASSERT_EQ(chat.prompts.operator_queue.size(), 1U);
  const OperatorQueueEntry& e = chat.prompts.operator_queue.front();
  EXPECT_EQ(e.display, "then summarise @a.txt");
  // The entry carries the file twice, as a file context with its contents and as a document with
  // its text.
  ASSERT_EQ(e.file_contexts.size(), 1U);
  EXPECT_EQ(e.file_contexts[0].path, "a.txt");
  EXPECT_EQ(e.file_contexts[0].contents, "alpha text");
  ASSERT_EQ(e.documents.size(), 1U);
  ASSERT_TRUE(e.documents[0].text);
  EXPECT_EQ(*e.documents[0].text, "alpha text");
  EXPECT_EQ(f.texts().back(), "\uE19A queued item #1 (runs after the current mission): then summarise @a.txt");
  EXPECT_TRUE(chat.record.save_requested);
  EXPECT_FALSE(chat.run.run_thread);  // the run it waits for is still the one going
}

// Steering takes text only. The text is trimmed, handed to the run and cleared, while the image
// stays in the composer for a later prompt.
TEST(ComposerSteer, TextReachesTheRunAndAttachmentsStay) {
  Fixture f;
  ChatChannel& chat = f.panel.visible();
  chat.run.running = true;
  chat.prompts.composer_images.push_back(ImageAttachment{});
  chat.prompts.composer_text = "  ";
  // The attached image does not help: without real text there is nothing to steer with, and the
  // call reports false.
  EXPECT_FALSE(steer_composer_text(chat));
  chat.prompts.composer_text = "  use the other file ";
  EXPECT_TRUE(steer_composer_text(chat));
  // take_all also empties the steering list, so each call returns only what was added since the
  // one before.
  EXPECT_EQ(chat.steering->take_all(), (std::vector<std::string>{"use the other file"}));
  EXPECT_EQ(f.texts().back(), "\u2192 steered: use the other file");
  EXPECT_TRUE(chat.prompts.composer_text.empty());
  EXPECT_EQ(chat.prompts.composer_images.size(), 1U);
}

// The steer text comes from the prompt, or from the label when the prompt is blank, followed by a
// count of the images, which a steer cannot carry. With neither text nor label the count stands
// alone, without leading blank lines, and with no images either there is nothing to steer.
TEST(ComposerSteer, NextQueuedPrompt) {
  Fixture f;
  ChatChannel& chat = f.panel.visible();
  OperatorQueueEntry e;
  e.display = "shown";
  e.prompt = "  ";
  e.image_data_urls = {"x"};
  EXPECT_EQ(queued_prompt_steer_text(e),
            "shown\n\n[1 image were queued with this prompt; they are not attached to this steer]");
  e.image_data_urls = {"x", "y", "z"};
  e.display.clear();
  EXPECT_EQ(queued_prompt_steer_text(e), "[3 images were queued with this prompt; they are not attached to this steer]");
  e.image_data_urls.clear();
  EXPECT_EQ(queued_prompt_steer_text(e), std::nullopt);

  // Two things refuse the steer here: no run at work, and an entry that came from another project.
  // Both leave the entry at the front of the queue, which is why the same one can be steered
  // further down.
  OperatorQueueEntry cross;
  cross.prompt = "elsewhere";
  cross.cross_project_origin = CrossProjectOrigin{};
  chat.prompts.operator_queue.push_back(cross);
  EXPECT_FALSE(steer_next_queued_prompt(f.panel.visible()));  // not running
  chat.run.running = true;
  EXPECT_FALSE(steer_next_queued_prompt(f.panel.visible()));  // from another project
  chat.prompts.operator_queue.front().cross_project_origin.reset();
  const std::size_t before = chat.transcript.entries.size();
  EXPECT_TRUE(steer_next_queued_prompt(f.panel.visible()));
  EXPECT_TRUE(chat.prompts.operator_queue.empty());
  // The steer adds exactly one note to the chat.
  EXPECT_EQ(chat.transcript.entries.size(), before + 1);
  EXPECT_EQ(f.texts().back(), "\u2192 steered next queued prompt: elsewhere");
  EXPECT_EQ(chat.steering->take_all(), (std::vector<std::string>{"elsewhere"}));
}

// A prompt queued during a run goes with an instruction for the agent; a
// steer of it hands the agent the whole text, and the chat's note names only
// what the operator wrote, whole or cut.
TEST(ComposerSteer, TheQueuedTaskInstructionNeverReachesTheNote) {
  // The instruction spelled out in full, starting with the blank line that separates it from the
  // operator's words. The cut for the note is made at its "[queued task]" mark.
  const std::string hidden =
      "\n\n[queued task] You set this aside while finishing a previous mission, so it may be unrelated to that work. "
      "If it's in your wheelhouse, do it; if a teammate is a clearly better fit, hand it off to them (Handoff) rather "
      "than forcing it.";
  // With a label the note can show that; without one it has to be derived from the prompt by
  // cutting the instruction off. Both ways must give the same line.
  for (const bool displayed : {true, false}) {
    SCOPED_TRACE(displayed ? "with its label" : "without a label");
    Fixture f;
    ChatChannel& chat = f.panel.visible();
    chat.run.running = true;
    OperatorQueueEntry e;
    e.prompt = "Also tidy the notes" + hidden;
    if (displayed) e.display = "Also tidy the notes";
    chat.prompts.operator_queue.push_back(e);
    ASSERT_TRUE(steer_next_queued_prompt(chat));
    EXPECT_EQ(f.texts().back(), "\u2192 steered next queued prompt: Also tidy the notes");
    EXPECT_EQ(chat.steering->take_all(), (std::vector<std::string>{e.prompt}));
  }
  // The helper also trims, so text without an instruction loses its outer spaces and text that is
  // only the instruction becomes empty.
  EXPECT_EQ(without_queued_task_note("  only this  "), "only this");
  EXPECT_EQ(without_queued_task_note("[queued task] all hidden"), "");
}

TEST(ComposerSend, WithoutAModelTheAccountManagerOpensAndTheTextStays) {
  Fixture f(false);
  f.panel.visible().prompts.composer_text = "hello";
  EXPECT_FALSE(send_composer_prompt(f.host, f.ctx, f.w.root));
  // The send does not open the window itself but leaves a command for it; find returns null when
  // no such command is waiting.
  EXPECT_NE(f.panel.commands->find<app::cmd::OpenAccountManager>(), nullptr);
  EXPECT_EQ(f.panel.visible().prompts.composer_text, "hello");
  EXPECT_EQ(f.texts().back().rfind("Connect a model first", 0), 0U);
}

// Unlike the case without a model, the prompt does leave the composer here: it is shown in the
// chat, trimmed, with the error below it.
TEST(ComposerSend, WithoutAWorkspaceThePromptShowsWithItsError) {
  Fixture f;
  f.panel.visible().prompts.composer_text = " hello ";
  EXPECT_FALSE(send_composer_prompt(f.host, f.ctx, std::nullopt));
  EXPECT_EQ(f.texts(), (std::vector<std::string>{"hello", "No workspace open."}));
  EXPECT_EQ(f.panel.visible().transcript.entries.back().role, sessions::EntryRole::Error);
  EXPECT_TRUE(f.panel.visible().prompts.composer_text.empty());
}

TEST(ComposerSend, AMentionedFileReachesTheRun) {
  Fixture f;
  // One file exists and one does not. The missing one is reported in the chat but does not hold
  // the prompt back.
  f.panel.visible().prompts.composer_text = "summarise @a.txt and @gone.txt";
  ASSERT_TRUE(send_composer_prompt(f.host, f.ctx, f.w.root));
  // The files are read on the pool: the prompt waits for them, and another
  // Send meanwhile is held.
  const std::shared_ptr<PendingMentionSend> pending = f.panel.visible().prompts.mention_send;
  ASSERT_TRUE(pending);
  // Waiting file reads count as pending attachments, the same state that holds a Send back while
  // other attachments are being read.
  EXPECT_TRUE(f.panel.visible().prompts.attachments_pending());
  EXPECT_FALSE(f.panel.visible().run.running);
  ASSERT_TRUE(::vessarin::testing::wait_until([&] { return pending->reads->done(); }));
  ASSERT_TRUE(take_mention_send(f.host, f.ctx));
  EXPECT_FALSE(f.panel.visible().prompts.mention_send);
  // The first call emptied the slot, so a second one finds nothing and the prompt cannot start two
  // runs.
  EXPECT_FALSE(take_mention_send(f.host, f.ctx));
  const rs::RunStartRequest req = f.last_request();
  ASSERT_EQ(req.attached_files.size(), 1U);
  EXPECT_EQ(req.attached_files[0].path, "a.txt");
  EXPECT_EQ(req.attached_files[0].content, "alpha text");
  const std::vector<std::string> t = f.texts();
  // The count covers both mentions, the missing file included, because the note is about what is
  // being looked up and not about what was found.
  EXPECT_NE(std::find(t.begin(), t.end(), "Resolving 2 @ file mention(s) as run context..."), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "Attached file context: a.txt"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(),
                      "Some @ file context could not be attached: gone.txt (file does not exist). Fix the path or "
                      "pick a completion from the @ menu, then send again."),
            t.end());
  EXPECT_TRUE(f.panel.visible().prompts.composer_text.empty());
}

TEST(ComposerStop, StopsTheShownRunAndDispatchChatsWithRuns) {
  Fixture f;
  f.panel.visible().run.running = true;
  ChatChannel dispatch = f.panel.new_chat();
  dispatch.run.running = true;
  // An empty thread object is enough: stopping sets flags and does not need a live thread. The
  // idle chat has neither a running flag nor a thread.
  dispatch.run.run_thread = std::make_shared<RunThread>();
  ChatChannel idle = f.panel.new_chat();
  // The channels hold copies of the two chats, so the checks below read them through the list and
  // not through the local variables.
  f.panel.shown().channels.push_back(dispatch);
  f.panel.shown().channels.push_back(idle);
  int released = 0;
  f.panel.services.release_desktop_control = [&released] { ++released; };
  stop_running_agent(f.panel.services, f.panel.shown());
  EXPECT_TRUE(f.panel.visible().cancel_flag->load());
  EXPECT_TRUE(f.panel.visible().run.run_cancel.is_cancelled());
  EXPECT_TRUE(f.panel.shown().channels[0].cancel_flag->load());
  EXPECT_TRUE(f.panel.shown().channels[0].run.run_cancel.is_cancelled());
  EXPECT_FALSE(f.panel.shown().channels[1].cancel_flag->load());
  // Two runs are stopped, yet desktop control is released once for the whole stop.
  EXPECT_EQ(released, 1);
}

TEST(ComposerPendingPrompt, StartsOnceAdmitted) {
  Fixture f;
  // The first text is what the chat shows, the second what the agent is sent. They differ so that
  // the checks below can tell which one went where.
  f.panel.visible().prompts.pending_kickoff = PendingKickoff{"Review my memory", "look at @a.txt"};
  // The file it names is read on the pool first: the kickoff waits for it.
  EXPECT_FALSE(start_pending_prompt(f.host, f.ctx, f.w.root));
  // While the file is being read the kickoff stays in its place and the chat shows nothing, so the
  // next call can try again.
  EXPECT_TRUE(f.panel.visible().prompts.pending_kickoff.has_value());
  EXPECT_TRUE(f.panel.visible().transcript.entries.empty());
  // The call itself is the condition: it is repeated until it returns true, which it does once the
  // reads are finished and the run has started.
  ASSERT_TRUE(::vessarin::testing::wait_until([&] { return start_pending_prompt(f.host, f.ctx, f.w.root); }));
  EXPECT_FALSE(f.panel.visible().prompts.kickoff_reads);
  EXPECT_FALSE(f.panel.visible().prompts.pending_kickoff.has_value());
  EXPECT_EQ(f.panel.visible().transcript.entries.front().role, sessions::EntryRole::User);
  EXPECT_EQ(f.panel.visible().transcript.entries.front().text, "Review my memory");
  const rs::RunStartRequest req = f.last_request();
  EXPECT_EQ(req.prompt, "look at @a.txt");
  ASSERT_EQ(req.attached_files.size(), 1U);
  EXPECT_TRUE(f.panel.visible().record.save_requested);
}

// A wake-up's note already in the chat is not shown twice, even when other
// notes came after it; one from before an answer of the agent is shown again.
TEST(ComposerPendingPrompt, AWakeUpsNoteShownAmongTheTrailingNotesIsNotCopied) {
  // The same text serves as the old entry and as the kickoff's label, so a copy can be recognised
  // by comparing role and text.
  const std::string note = "Cross-project work in x could not start: the target is not a local folder.";
  struct Case {
    const char* what;
    std::vector<std::pair<sessions::EntryRole, std::string>> before;
    int copies_after;
  };
  // The notes at the end of the chat are searched back to the last entry of another kind. With a
  // note after it the old copy is still found and the count stays 1; an assistant's answer ends
  // the search, so the note is added again and the count is 2.
  const std::vector<Case> cases = {
      {"the note last", {{sessions::EntryRole::Note, note}}, 1},
      {"another note after it",
       {{sessions::EntryRole::Note, note}, {sessions::EntryRole::Note, "Could not open x: that path is not a folder."}},
       1},
      {"an answer after it", {{sessions::EntryRole::Note, note}, {sessions::EntryRole::Assistant, "done"}}, 2},
      {"not shown yet", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    ChatChannel& chat = f.panel.visible();
    for (const auto& [role, text] : c.before) chat.transcript.entries.push_back(new_transcript_entry(role, text));
    // The prompt mentions no file, so nothing has to be read and the first call below already
    // starts it.
    chat.prompts.pending_kickoff = PendingKickoff{note, "[cross-project handoff] " + note};
    chat.prompts.wakeup_pending = true;
    ASSERT_TRUE(start_pending_prompt(f.host, f.ctx, f.w.root));
    int copies = 0;
    // Each comparison adds 0 or 1, which makes this a count of the notes with exactly this text.
    for (const auto& e : chat.transcript.entries) copies += e.role == sessions::EntryRole::Note && e.text == note;
    EXPECT_EQ(copies, c.copies_after);
  }
}

TEST(ComposerMemoryCleanup, QueuesTheReviewUnlessBusyAndItsRunCarriesTheFlag) {
  Fixture f;
  ChatChannel& chat = f.panel.visible();
  // During a run the request is dropped, not kept for later: neither the kickoff nor the flag is
  // set.
  chat.run.running = true;
  queue_memory_cleanup(f.panel.visible());
  EXPECT_FALSE(chat.prompts.pending_kickoff.has_value());
  EXPECT_FALSE(chat.run.memory_cleanup_run);

  chat.run.running = false;
  // A kickoff that is already waiting is replaced by the review.
  chat.prompts.pending_kickoff = PendingKickoff{"Older", "older"};
  queue_memory_cleanup(f.panel.visible());
  EXPECT_TRUE(chat.run.memory_cleanup_run);
  ASSERT_TRUE(chat.prompts.pending_kickoff.has_value());
  EXPECT_EQ(chat.prompts.pending_kickoff->display, "Review my memory");
  const std::string prompt =
      "Let's clean up my project memory. Pull the maintenance candidates (duplicates, anything superseded, and stale "
      "entries), give me a brief summary of what you found, then ask me \u2014 as a multiple-choice question \u2014 how "
      "I want to proceed. Don't change anything until I choose.";
  EXPECT_EQ(chat.prompts.pending_kickoff->prompt, prompt);

  ASSERT_TRUE(start_pending_prompt(f.host, f.ctx, f.w.root));
  const rs::RunStartRequest req = f.last_request();
  EXPECT_EQ(req.prompt, prompt);
  // The flag set on the chat has to arrive in the run's request; without it the run would look
  // like any other prompt.
  EXPECT_TRUE(req.flags.memory_review);
  EXPECT_EQ(chat.transcript.entries.front().text, "Review my memory");
}

// Fills only the three fields the cards read here and leaves the rest of the agent at its
// defaults.
agent::roster::Agent roster_agent(std::string id, std::string name, agent::roster::AgentClass cls) {
  agent::roster::Agent a;
  a.id = std::move(id);
  a.display_name = std::move(name);
  a.agent_class = cls;
  return a;
}

TEST(ComposerDispatch, ScoresAndCaptions) {
  EXPECT_EQ(score_percent(0.875f), 88);
  EXPECT_EQ(score_percent(0.004f), 0);
  EXPECT_EQ(score_percent(std::nanf("")), 0);
  EXPECT_EQ(score_percent(1e12f), std::numeric_limits<int>::max());
  EXPECT_EQ(score_percent(-1e12f), std::numeric_limits<int>::min());
  using agent::roster::AgentClass;
  const std::pair<AgentClass, std::string> classes[] = {{AgentClass::Architect, "\uE1C8 A \u00b7 architect"},
                                                        {AgentClass::Engineer, "\uE5D4 A \u00b7 engineer"},
                                                        {AgentClass::Scribe, "\uE3AE A \u00b7 scribe"},
                                                        {AgentClass::Auditor, "\uE30C A \u00b7 auditor"},
                                                        {AgentClass::Scout, "\uEA64 A \u00b7 scout"}};
  for (const auto& [cls, want] : classes) EXPECT_EQ(roster_entry_caption(roster_agent("x", "A", cls)), want);
  // The chip is the roster caption with the rounded score added, so both have to keep the same
  // icon and class name.
  const mission_board::RankedCandidate c{roster_agent("agt_ada", "Ada", AgentClass::Engineer), 0.875f,
                                         agent::ToolPosture::Full};
  EXPECT_EQ(candidate_chip_caption(c), "\uE5D4 Ada \u00b7 engineer \u00b7 88%");
}

// A cancelled prompt goes back into the composer only if that is blank, spaces included; text
// typed in the meantime is kept and the held prompt is dropped.
TEST(ComposerDispatch, TheCancelledText) {
  Fixture f;
  PendingDispatchConfirmation held;
  held.prompt = "held prompt";
  f.panel.visible().pending_dispatch_confirmation = held;
  f.panel.visible().prompts.composer_text = "typed";
  cancel_held_dispatch(f.panel.visible());
  EXPECT_EQ(f.panel.visible().prompts.composer_text, "typed");
  EXPECT_FALSE(f.panel.visible().pending_dispatch_confirmation.has_value());
  // The first cancel cleared the held prompt, so it is set again for the second case.
  f.panel.visible().pending_dispatch_confirmation = held;
  f.panel.visible().prompts.composer_text = " ";
  cancel_held_dispatch(f.panel.visible());
  EXPECT_EQ(f.panel.visible().prompts.composer_text, "held prompt");
}

// The card of a held prompt, drawn alone in a headless window.
struct CardHost {
  app::testing::HeadlessUi h{560, 400, app::testing::vessarin_fonts()};
  Fixture f;
  // Passed by reference to the card, which sets it when its Run button starts the prompt.
  bool started = false;
  CardHost() {
    using agent::roster::AgentClass;
    PendingDispatchConfirmation held;
    held.prompt = "fix it";
    held.display = "Fix it";
    // Two agents are ranked and the roster below has three, so the card has a reason to offer its
    // drop-down.
    held.candidates = {{roster_agent("agt_ada", "Ada", AgentClass::Engineer), 0.875f, agent::ToolPosture::Full},
                       {roster_agent("agt_bo", "Bo", AgentClass::Scout), 0.004f, agent::ToolPosture::ReadWeb}};
    held.roster = {held.candidates[0].agent, held.candidates[1].agent,
                   roster_agent("agt_cy", "Cy", AgentClass::Scribe)};
    // Runs parallel to the roster: the entry at an index is the posture of the agent at the same
    // index. Keep both in the same order.
    held.roster_postures = {agent::ToolPosture::Full, agent::ToolPosture::ReadWeb, agent::ToolPosture::DocsOnly};
    held.chosen_agent_id = "agt_ada";
    f.panel.visible().pending_dispatch_confirmation = held;
  }
  // Valid only while a prompt is held. After a click on Run or Cancel the optional is empty and
  // must not be read through this.
  PendingDispatchConfirmation& held() { return *f.panel.visible().pending_dispatch_confirmation; }
  // The composer draws the card only while a prompt is held.
  void draw(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(560, 400));
    ImGui::Begin("card_host", nullptr, ImGuiWindowFlags_NoDecoration);
    PanelComposerToolsHost tools(f.panel);
    // A click can clear the held prompt between two frames, so each frame asks again before it
    // draws the card.
    if (f.panel.visible().pending_dispatch_confirmation) draw_dispatch_card(tools, f.panel.visible(), ctx, f.w.root, started);
    ImGui::End();
  }
  void frame() {
    h.frame([&](ui::Context& ctx) { draw(ctx); });
  }
  void click(ImVec2 at) {
    h.click(at.x, at.y, [&](ui::Context& ctx) { draw(ctx); });
  }
  // Matches a whole drawn text, which tells the drop-down's short "Ada" from the chip's longer
  // caption; shows_part below also accepts a piece of a longer one.
  bool shows(const std::string& text) const {
    const std::vector<std::string> t = h.texts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }
  bool shows_part(const std::string& text) const {
    for (const std::string& each : h.texts()) {
      if (each.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST(ComposerDispatch, TheCardShowsItsPieces) {
  CardHost c;
  c.frame();
  EXPECT_TRUE(c.shows_part("Dispatch to"));
  EXPECT_TRUE(c.shows_part("best guess"));
  EXPECT_TRUE(c.shows_part("\uE5D4 Ada \u00b7 engineer \u00b7 88%"));
  EXPECT_TRUE(c.shows_part("\uEA64 Bo \u00b7 scout \u00b7 0%"));
  EXPECT_TRUE(c.shows("\uE5D4 Ada"));  // the drop-down's closed text
  EXPECT_TRUE(c.shows("posture: full"));
  EXPECT_TRUE(c.shows_part("Run"));
  EXPECT_TRUE(c.shows_part("Cancel"));

  // A confident ranking: the header alone. A pick outside the roster: "Pick…"
  // and no posture line.
  c.held().confident = true;
  // This id is in neither the ranking nor the roster of three, so no posture can be looked up for
  // it.
  c.held().chosen_agent_id = "agt_gone";
  c.frame();
  EXPECT_TRUE(c.shows_part("Dispatch to"));
  EXPECT_FALSE(c.shows_part("best guess"));
  EXPECT_TRUE(c.shows("Pick\u2026"));
  EXPECT_FALSE(c.shows_part("posture:"));

  // The roster no larger than the ranking: no drop-down; another agent's
  // posture shows as the tool gate names it.
  c.held().roster.pop_back();
  // The roster has now shrunk to the two ranked agents. The posture list still has three entries,
  // but the first two keep their indexes, so Bo's is found at index 1.
  c.held().chosen_agent_id = "agt_bo";
  c.frame();
  // An exact match: Bo's chip is still drawn, with a longer caption, and must not count as the
  // drop-down's text.
  EXPECT_FALSE(c.shows("\uEA64 Bo"));
  EXPECT_TRUE(c.shows("posture: read+web"));
}

TEST(ComposerDispatch, AChipClickPicksOnlyAnotherAgent) {
  app::testing::HeadlessUi h(400, 300, app::testing::vessarin_fonts());
  using agent::roster::AgentClass;
  std::vector<mission_board::RankedCandidate> candidates = {
      {roster_agent("agt_ada", "Ada", AgentClass::Engineer), 0.875f, agent::ToolPosture::Full},
      {roster_agent("agt_bo", "Bo", AgentClass::Scout), 0.5f, agent::ToolPosture::ReadWeb}};
  std::string chosen = "agt_ada";
  std::vector<bool> changes;
  // Filled inside the pass, because the cursor and the line height are known only while the window
  // is being built. A frame therefore has to run before the first click.
  float top = 0, row = 0;
  // A wrap width of one point puts every chip on a row of its own.
  const auto pass = [&](ui::Context&) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("chips", nullptr, ImGuiWindowFlags_NoDecoration);
    top = ImGui::GetCursorScreenPos().y;
    row = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
    if (draw_candidate_chips(candidates, chosen, 1)) changes.push_back(true);
    ImGui::End();
  };
  h.frame(pass);
  // Half a row below the top is the middle of the first chip and one and a half rows the middle of
  // the second. With a row of 20 points and the top at 8, these are y 18 and y 38.
  h.click(20, top + row * 0.5f, pass);  // the chosen chip
  EXPECT_EQ(chosen, "agt_ada");
  EXPECT_TRUE(changes.empty());
  h.click(20, top + row * 1.5f, pass);  // the other one
  EXPECT_EQ(chosen, "agt_bo");
  // One click reports one change, although the chips are drawn in several frames around it.
  EXPECT_EQ(changes.size(), 1U);

  // No candidates: no chips.
  candidates.clear();
  h.frame(pass);
  EXPECT_TRUE(h.texts().empty());
}

TEST(ComposerDispatch, TheCardsButtonsRunAndCancel) {
  for (const bool run : {true, false}) {
    CardHost c;
    // The composer is blank in both cases, so a cancelled prompt has room to return to it.
    c.f.panel.visible().prompts.composer_text = run ? "" : " ";
    c.held().project_folder = c.f.w.root;
    c.held().run_folder = c.f.w.root;
    c.held().model = "held-model";
    c.held().chosen_agent_id = "agt_bo";
    c.frame();
    // Finds the button by its first letter and the letters after it in what was last drawn, so a
    // frame has to come first.
    const std::optional<ImVec2> at = run ? glyph_centre(U'R', U"un") : glyph_centre(U'C', U"ancel");
    ASSERT_TRUE(at.has_value()) << run;
    c.click(*at);
    EXPECT_FALSE(c.f.panel.visible().pending_dispatch_confirmation.has_value()) << run;
    EXPECT_EQ(c.started, run);
    if (run) {
      // Read only in the Run case; after Cancel no request was recorded and there would be none to
      // return.
      const rs::RunStartRequest req = c.f.last_request();
      EXPECT_EQ(req.prompt, "fix it");
      EXPECT_EQ(req.identity.agent_id, "agt_bo");
      EXPECT_TRUE(c.f.panel.visible().prompts.composer_text.empty());
    } else {
      EXPECT_EQ(c.f.panel.visible().prompts.composer_text, "fix it");
    }
  }
}

// Without any tool entry the word is "working". The entry is copied into the transcript and then
// renamed for the second push, so the chat ends with MultiEdit followed by Grep and the later one
// decides.
TEST(ComposerActivity, TheNewestToolNamesTheWord) {
  ChatChannel chat;
  EXPECT_EQ(activity_word(chat), "working");
  sessions::TranscriptEntry e;
  e.tool = sessions::TranscriptTool{};
  e.tool->name = "MultiEdit";
  chat.transcript.entries.push_back(e);
  EXPECT_EQ(activity_word(chat), "editing");
  e.tool->name = "Grep";
  chat.transcript.entries.push_back(e);
  EXPECT_EQ(activity_word(chat), "searching");
}

TEST(ComposerActivity, TheLineShowsTheTimeWithItsTenthsFromOneSecondOn) {
  // Below one second, negative values included, only the word shows. Up to ten seconds there is
  // one decimal, so 9.94 gives 9.9s; then whole seconds, so 42.7 rounds to 43s; and from minutes
  // on the seconds have two digits, as 125.2 is 2 times 60 plus 5 and gives 2m05s.
  const struct {
    double elapsed;
    const char* want;
  } cases[] = {
      {-2.0, "reading..."},
      {0.4, "reading..."},
      {0.999, "reading..."},
      {1.0, "reading... 1.0s \u00b7 Steer, Queue, or Stop anytime"},
      {1.5, "reading... 1.5s \u00b7 Steer, Queue, or Stop anytime"},
      {9.94, "reading... 9.9s \u00b7 Steer, Queue, or Stop anytime"},
      {42.7, "reading... 43s \u00b7 Steer, Queue, or Stop anytime"},
      {125.2, "reading... 2m05s \u00b7 Steer, Queue, or Stop anytime"},
  };
  for (const auto& c : cases) EXPECT_EQ(activity_line("reading", c.elapsed), c.want) << c.elapsed;
}

// The composer of the fixture's panel in a 560 x 300 window.
std::function<void(ui::Context&)> composer_frame(Fixture& f) {
  // Keeps a reference to the fixture, which must outlive the returned function.
  return [&f](ui::Context& ctx) {
    // A fixed place and size make fixed click points such as (100, 40) land on the text field.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(560, 300));
    ImGui::Begin("composer_host", nullptr, ImGuiWindowFlags_NoDecoration);
    (void)draw_composer(f.host, ctx, std::optional<fs::path>(f.w.root), 540, ui::Color32::rgb(80, 160, 255));
    ImGui::End();
  };
}

TEST(ComposerAdmission, TheNoticeShowsWheneverAdmissionRefusesAlsoWithoutAWorkspace) {
  const std::string notice = "Queued while pending kickoff waiting. It will start automatically";
  const auto shows_notice = [&](const std::vector<std::string>& texts) {
    // The notice may be drawn in several pieces, one per wrapped line, so the pieces are joined
    // with spaces before the search.
    std::string all;
    for (const std::string& each : texts) all += each + " ";
    return all.find(notice) != std::string::npos;
  };
  for (const bool with_workspace : {true, false}) {
    app::testing::HeadlessUi h(560, 300, app::testing::vessarin_fonts());
    Fixture f(false);
    const std::optional<fs::path> workspace = with_workspace ? std::optional<fs::path>(f.w.root) : std::nullopt;
    // Has its own pass because composer_frame always hands over the fixture's workspace, and this
    // test also needs a composer without one.
    const auto pass = [&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(560, 300));
      ImGui::Begin("composer_host", nullptr, ImGuiWindowFlags_NoDecoration);
      (void)draw_composer(f.host, ctx, workspace, 540, ui::Color32::rgb(80, 160, 255));
      ImGui::End();
    };
    h.frame(pass);
    EXPECT_FALSE(shows_notice(h.texts())) << with_workspace;  // admitted: no notice
    // A waiting kickoff is what makes admission refuse; the frame before it shows that the notice
    // is not simply always there.
    f.panel.visible().prompts.pending_kickoff = PendingKickoff{"Start", "start the project"};
    h.frame(pass);
    EXPECT_TRUE(shows_notice(h.texts())) << with_workspace << ::testing::PrintToString(h.texts());
  }
}

TEST(ComposerKeys, CtrlEnterSendsOnlyWhileTheFieldHasFocus) {
  app::testing::HeadlessUi h(560, 300, app::testing::vessarin_fonts());
  Fixture f(false);
  f.panel.visible().prompts.composer_text = "hello";
  const auto pass = composer_frame(f);
  for (int i = 0; i < 3; ++i) h.frame(pass);
  // Focus elsewhere: the chord does nothing.
  h.key(ui::Key::Enter, ui::Mods{true, false, false, false});
  h.frame(pass);
  h.frame(pass);
  EXPECT_TRUE(f.panel.visible().transcript.entries.empty());
  // In the field: the send runs (and, with no model, stops at its notice).
  h.click(100, 40, pass);
  h.frame(pass);
  EXPECT_TRUE(f.panel.composer.focus.composer_focused);
  h.key(ui::Key::Enter, ui::Mods{true, false, false, false});
  h.frame(pass);
  // Exactly one entry: the chord sent once, and the earlier press outside the field was not kept
  // and played back when the focus came.
  ASSERT_EQ(f.panel.visible().transcript.entries.size(), 1U);
  EXPECT_EQ(f.panel.visible().transcript.entries[0].text.rfind("Connect a model first", 0), 0U);
  EXPECT_EQ(f.panel.visible().prompts.composer_text, "hello");
}

// A Send pressed while a picture is still being decoded waits for it: the
// prompt leaves with the picture once it is in, not without it.
TEST(ComposerSend, APictureStillDecodingHoldsTheSendUntilItIsIn) {
  app::testing::HeadlessUi h(560, 300, app::testing::vessarin_fonts());
  Fixture f;
  ChatChannel& chat = f.panel.visible();
  // The test plays the decoder: it puts an unfinished slot in the chat and fills it in further
  // down.
  auto slot = std::make_shared<PendingComposerImage>();
  slot->name = "shot.png";
  chat.prompts.pending_composer_images.push_back(slot);
  // A picture that is still decoding already counts as content, so the composer offers Send and
  // not the empty state.
  EXPECT_TRUE(composer_has_content(chat));
  chat.prompts.composer_text = "what is this";
  // The first flag is the request to send. It returns false because nothing has started, but the
  // wish is remembered in send_held_for_images.
  EXPECT_FALSE(apply_composer_requests(f.host, f.ctx,
                                       ComposerRequests{true, false, false}, f.w.root));
  EXPECT_TRUE(chat.prompts.send_held_for_images);
  EXPECT_EQ(chat.prompts.composer_text, "what is this");
  const auto pass = composer_frame(f);
  h.frame(pass);
  EXPECT_TRUE(app::testing::has_text(h.texts(), "Sending once the images are ready\u2026"));
  {
    std::lock_guard lock(f.rec->mu);
    EXPECT_TRUE(f.rec->requests.empty());
  }
  {
    // Filled under the slot's mutex with done set last, so a reader holding the lock sees either
    // an unfinished slot or a complete one.
    std::lock_guard lock(slot->mu);
    slot->data_url = "data:image/png;base64,AA";
    slot->picture.width = 1;
    slot->picture.height = 1;
    // One pixel of width 1 and height 1 takes four bytes, one for each RGBA channel.
    slot->picture.pixels.assign(4, 255);
    slot->done = true;
  }
  // This one frame both takes the finished picture in and releases the held send; no second press
  // is needed.
  h.frame(pass);
  EXPECT_FALSE(chat.prompts.send_held_for_images);
  const rs::RunStartRequest req = f.last_request();
  EXPECT_EQ(req.images, (std::vector<std::string>{"data:image/png;base64,AA"}));
  EXPECT_TRUE(chat.prompts.composer_images.empty());
  EXPECT_TRUE(chat.prompts.composer_text.empty());
}

// Files dropped on the window attach in drop order: a workspace file by its
// path, an outside one with its text.
TEST(ComposerDrop, DroppedFilesAttachInDropOrder) {
  app::testing::HeadlessUi h(560, 300, app::testing::vessarin_fonts());
  Fixture f(false);
  const auto pass = composer_frame(f);
  h.frame(pass);
  // The outside file is dropped first, so a list sorted by kind or by workspace would come out the
  // other way round.
  h.drop((f.w.outside / "secret.txt").string());
  h.drop((f.w.root / "src" / "main.rs").string());
  h.frame(pass);
  // Read on the pool: frames go on until the answers came.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    // The pool's answers are taken in by the frames, so waiting without drawing would not get any
    // further.
    h.frame(pass);
    return !f.panel.visible().prompts.attachments_pending();
  }));
  h.frame(pass);
  const auto& docs = f.panel.visible().prompts.composer_documents;
  ASSERT_EQ(docs.size(), 2u);
  // A file from outside has no path in the workspace; it is filed under "attached/" and has to
  // bring its text along.
  EXPECT_EQ(docs[0].context_path, "attached/secret.txt");
  EXPECT_EQ(*docs[0].text, "secret");
  EXPECT_EQ(docs[1].context_path, "src/main.rs");
  // The workspace file has no text of its own yet, only its path.
  EXPECT_FALSE(docs[1].text);
  EXPECT_TRUE(app::testing::has_text(h.texts(), "main.rs"));
}

TEST(ComposerPaste, AFiveThousandCharacterPasteBecomesADocument) {
  app::testing::HeadlessUi h(560, 300, app::testing::vessarin_fonts());
  Fixture f(false);
  f.panel.visible().prompts.composer_text = "before ";
  const auto pass = composer_frame(f);
  // 50 numbered lines of 100 characters each, the line feed included.
  std::string paste;
  for (int line = 0; line < 50; ++line) {
    std::string row = "line " + std::to_string(line) + " ";
    row += std::string(99 - row.size(), static_cast<char>('a' + line % 26));
    paste += row + "\n";
  }
  ASSERT_EQ(paste.size(), 5000U);
  for (int i = 0; i < 3; ++i) h.frame(pass);
  h.click(300, 40, pass);
  // Puts the caret at the end of "before ", where a normal paste would add its text.
  h.key(ui::Key::End, ui::Mods{true, false, false, false});
  h.frame(pass);
  ASSERT_TRUE(f.panel.composer.focus.composer_focused);
  h.set_clipboard(paste);
  h.key(ui::Key::V, ui::Mods{true, false, false, false});
  h.frame(pass);
  h.frame(pass);
  EXPECT_TRUE(app::testing::has_text(h.texts(), "Long paste attached as pasted-text.txt"));
  h.frame(pass);
  // None of the paste ended up in the field, and what was typed before it is untouched.
  EXPECT_EQ(f.panel.visible().prompts.composer_text, "before ");
  ASSERT_EQ(f.panel.visible().prompts.composer_documents.size(), 1u);
  EXPECT_EQ(f.panel.visible().prompts.composer_documents[0].name, "pasted-text.txt");
  EXPECT_EQ(*f.panel.visible().prompts.composer_documents[0].text, paste);
  EXPECT_TRUE(f.panel.composer.focus.composer_focused);
  EXPECT_TRUE(app::testing::has_text(h.texts(), "pasted-text.txt"));
  // The message about the long paste belongs to the composer and is not written into the chat.
  EXPECT_TRUE(f.panel.visible().transcript.entries.empty());
}

// The primary button is pressed while the run works and released in the
// frame whose drain ends the run: the button is then what the ended run
// makes it. Stop on an empty composer turns into the disabled Empty button;
// Queue on a prompt turns into Send one place to the right, away from the
// pointer. Either way the click does nothing and the prompt stays in the
// composer. The same clicks without the run ending stop and queue.
TEST(ComposerClicks, ARunEndingInTheFrameOfAClickLosesNothing) {
  // The whole panel is drawn here and not just the composer, so the home folder is a temporary one
  // for the length of the test.
  app::testing::ScopedTempHome home("composer-click");
  struct Case {
    std::string text;
    bool run_ends;
  } cases[] = {{"", false}, {"", true}, {"next prompt", false}, {"next prompt", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + (c.run_ends ? " / run ends" : " / run goes on"));
    app::testing::HeadlessUi h(480, 600, app::testing::vessarin_fonts());
    Fixture f;
    AgentPanel::PassInputs in;
    in.workspace = f.w.root;
    in.agent_model = "model-x";
    const auto pass = [&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(480, 600));
      ImGui::Begin("agent_host", nullptr, ImGuiWindowFlags_NoDecoration);
      (void)f.panel.ui(ctx, in);
      ImGui::End();
    };
    // One frame with an idle chat comes first; the run, its entry and the text are then set on a
    // panel that has already been drawn.
    h.frame(pass);
    ChatChannel& chat = f.panel.visible();
    chat.run.running = true;
    chat.transcript.entries.push_back(new_transcript_entry(sessions::EntryRole::User, "first"));
    chat.prompts.composer_text = c.text;
    h.frame(pass);
    h.frame(pass);
    // The primary button sits left of the prompt queue's button (its glyph).
    const std::optional<ImVec2> queue = glyph_centre(0xE34C);
    ASSERT_TRUE(queue.has_value());
    // The primary button has no glyph of its own to search for, so the pointer is placed by a
    // fixed distance from the queue button. A change to the button row's layout has to change this
    // offset too.
    h.move(queue->x - 38, queue->y + 2);
    h.frame(pass);
    // The press gets a frame of its own, so it lands on the button as it was while the run worked.
    // The end event is sent after that and is drained in the frame that sees the release.
    h.press();
    h.frame(pass);
    if (c.run_ends) {
      ASSERT_TRUE(chat.events->send(agent::AgentEvent(agent::ev::End{"EndTurn"})));
    }
    h.release();
    h.frame(pass);
    h.frame(pass);

    const std::vector<std::string> t = f.texts();
    // The user's entry must still be there once: the end of the run neither dropped nor repeated
    // it.
    EXPECT_EQ(std::count(t.begin(), t.end(), "first"), 1);
    EXPECT_EQ(chat.run.running, !c.run_ends);
    // Of the four cases only the empty composer with the run going on raises the flag: there the
    // click was a Stop. With text the click queued, and with the run over it did nothing.
    EXPECT_EQ(chat.cancel_flag->load(), c.text.empty() && !c.run_ends);  // only a Stop while it ran
    {
      std::lock_guard lock(f.rec->mu);
      // Holds in all four cases: a click that began as Stop or Queue must not turn into a Send,
      // and a queued prompt waits as long as the run goes on.
      EXPECT_TRUE(f.rec->requests.empty());
    }
    if (c.text.empty()) {
      EXPECT_TRUE(chat.prompts.composer_text.empty());
    } else if (c.run_ends) {
      EXPECT_EQ(chat.prompts.composer_text, c.text);
      EXPECT_TRUE(chat.prompts.operator_queue.empty());
    } else {
      EXPECT_TRUE(chat.prompts.composer_text.empty());
      ASSERT_EQ(chat.prompts.operator_queue.size(), 1U);
      EXPECT_EQ(chat.prompts.operator_queue.front().display, c.text);
    }
  }
}

// Ctrl+V pastes one image per press, read from the key state: held over
// frames it pastes once; only while the field has the focus and the window
// has it too. Without a display the quiet paste finds nothing and says
// nothing.
TEST(ComposerPaste, CtrlVPastesOneImagePerPressWhileTheFieldHasFocus) {
  const char* old = std::getenv("DISPLAY");
  // The value is copied into a string because the pointer from getenv may no longer be valid once
  // the variable is changed.
  const std::optional<std::string> old_display = old ? std::optional<std::string>(old) : std::nullopt;
  unsetenv("DISPLAY");
  app::testing::HeadlessUi h(560, 300, app::testing::vessarin_fonts());
  Fixture f(false);
  bool held = false;
  // One slot is made per paste, so the number of different addresses seen is the number of pastes.
  std::set<const PendingComposerImage*> seen;
  std::vector<std::shared_ptr<PendingComposerImage>> keep;  // no address is reused
  const auto draw = composer_frame(f);
  std::function<void(ui::Context&)> pass;
  // A held chord is down in every frame (the harness lets go after each).
  const auto frame = [&] {
    if (held) h.key(ui::Key::V, ui::Mods{true, false, false, false});
    // pass is still empty when this lambda is made. It is captured by reference and assigned
    // before the first call, so the call here uses the finished function.
    h.frame(pass);
  };
  pass = [&](ui::Context& ctx) {
    draw(ctx);
    // Looks at the slots after every frame, because a paste that finds nothing is soon removed and
    // would be missed by a look at the end.
    for (const auto& slot : f.panel.visible().prompts.pending_composer_images) {
      if (seen.insert(slot.get()).second) keep.push_back(slot);
    }
  };
  for (int i = 0; i < 3; ++i) frame();
  // Not in the field: nothing.
  held = true;
  // The chord is held over several frames without the focus; not even the first of them may paste.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(seen.empty());
  held = false;
  h.click(100, 40, pass);
  h.frame(pass);
  ASSERT_TRUE(f.panel.composer.focus.composer_focused);
  // Set by hand so that the end of the test can show it gone: the paste clears an old notice and
  // adds none of its own.
  f.panel.visible().prompts.composer_notice = "an older notice";
  held = true;
  for (int i = 0; i < 5; ++i) frame();
  // Five frames with the chord down gave one slot, because only the change from up to down pastes.
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(f.panel.composer.focus.paste_chord_down);
  held = false;
  // One frame with the keys up is enough to arm the next press, which then makes the second slot.
  frame();
  EXPECT_FALSE(f.panel.composer.focus.paste_chord_down);
  held = true;
  frame();
  held = false;
  frame();
  EXPECT_EQ(seen.size(), 2u);
  // Frames go on while waiting, since it is a frame that removes a finished slot from the list.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    h.frame(pass);
    return f.panel.visible().prompts.pending_composer_images.empty();
  }));
  EXPECT_TRUE(f.panel.visible().prompts.composer_images.empty());
  EXPECT_TRUE(f.panel.visible().prompts.composer_notice.empty());
  // The environment belongs to the whole process, so the variable is put back for later tests, and
  // left unset if it was unset before.
  if (old_display) setenv("DISPLAY", old_display->c_str(), 1);
}

}  // namespace composer_test
}  // namespace vessarin::agent_panel
