// Chat code acts on the chat it is given: a chat that is not shown takes its
// queued prompt, ends its run and is saved where it is, the shown chat is
// left as it was, and a step that throws part-way leaves both chats whole
// and in their places. Showing another project moves no chat either.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/runs/apply_events.hpp"
#include "agent_panel/run_start/operator_queue.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "agent_panel/parts/session_save.hpp"
#include "sessions/session_store.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::agent_panel {
namespace {

namespace rs = agent::run_start;
using sessions::EntryRole;

// What a test compares of a chat: enough to tell two chats apart and to see
// any change an operation could make.
struct ChatPrint {
  std::uint64_t id = 0;
  std::string key;
  std::vector<std::string> transcript;
  std::vector<std::string> queue;
  bool running = false;
  std::string composer;
  std::optional<std::string> session_id;
  bool save_in_flight = false;
  bool operator==(const ChatPrint&) const = default;
};

ChatPrint print(const ChatChannel& c) {
  ChatPrint p;
  p.id = c.channel_id;
  p.key = c.session_key;
  for (const auto& e : c.transcript.entries) p.transcript.push_back(e.text);
  for (const auto& q : c.prompts.operator_queue) p.queue.push_back(q.prompt);
  p.running = c.run.running;
  p.composer = c.prompts.composer_text;
  p.session_id = c.record.session_id;
  p.save_in_flight = c.record.save_in_flight.has_value();
  return p;
}

void join_run(ChatChannel& chat) {
  if (chat.run.run_thread && chat.run.run_thread->thread.joinable()) chat.run.run_thread->thread.join();
}

struct ChatModelFixture {
  vessarin::testing::TempDir dir{"vessarin-chat-model"};
  ui::Context ctx;
  settings::Settings settings;
  AgentPanel panel = AgentPanel::create(ctx);
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::string>> prompts = std::make_shared<std::vector<std::string>>();
  bool router_throws = false;

  ChatModelFixture() {
    auto svc = std::make_shared<PanelRunServices>();
    svc->settings = &settings;
    // The run task records the prompt and ends at once.
    svc->run_task = [mu = mu, prompts = prompts](rs::RunStartRequest r) {
      {
        std::lock_guard lock(*mu);
        prompts->push_back(r.prompt);
      }
      r.sink(agent::AgentEvent(agent::ev::End{"stop"}));
    };
    svc->route_prompt = [this](const std::filesystem::path&, std::string_view) {
      if (router_throws) throw std::runtime_error("router failed");
      return std::optional<mission_board::AgentAssignment>();
    };
    panel.services.run_services = svc;
    // The shown chat: a conversation, a draft and a queued prompt of its own.
    panel.visible().session_key = "shown";
    panel.visible().project_folder = dir.path();
    panel.visible().transcript.entries.push_back(new_transcript_entry(EntryRole::User, "shown question"));
    panel.visible().prompts.composer_text = "shown draft";
    panel.visible().prompts.operator_queue.push_back(OperatorQueueEntry{"s", "shown queued", {}, {}, std::nullopt, 1});
    panel.visible().prompts.queue_paused = true;  // it waits for the operator
    // The chat acted on: another chat of the shown project.
    ChatChannel other = panel.new_chat();
    other.session_key = "other";
    other.project_folder = dir.path();
    other.transcript.entries.push_back(new_transcript_entry(EntryRole::User, "other question"));
    panel.shown().channels.push_back(std::move(other));
  }

  ChatChannel& other() { return panel.shown().channels.at(0); }
  void queue_on_other(std::string prompt) {
    other().prompts.operator_queue.push_back(
        OperatorQueueEntry{"o", std::move(prompt), {}, {}, std::nullopt, panel.services.next_queue_sequence()});
  }
  // Takes the chat's next queued prompt; the router answers on the pool, and
  // the send goes on (or throws) once its pick is in.
  bool run_other_queue() {
    const bool took = run_operator_queue(panel.services, panel.shown(), other(), dir.path(), ctx, "grok-build",
                                         settings::PermissionMode::AcceptEdits);
    while (other().prompts.routing) {
      if (!settle_routed_prompt(panel.services, panel.shown(), other(), ctx)) std::this_thread::yield();
    }
    return took;
  }
};

TEST(ChatModel, QueueRunEndAndSaveOfAChatNotShownChangeOnlyThatChat) {
  ChatModelFixture f;
  const ChatPrint shown_before = print(f.panel.visible());

  // Its queued prompt starts a run in that chat.
  f.queue_on_other("other queued");
  ASSERT_TRUE(f.run_other_queue());
  EXPECT_TRUE(f.other().run.running);
  EXPECT_TRUE(f.other().prompts.operator_queue.empty());
  EXPECT_EQ(f.other().transcript.entries.at(1).text, "o");
  join_run(f.other());
  {
    std::lock_guard lock(*f.mu);
    EXPECT_EQ(*f.prompts, std::vector<std::string>{"other queued"});
  }
  EXPECT_EQ(print(f.panel.visible()), shown_before);

  // The run's end reaches that chat where it is, at the frame's drain.
  f.panel.drain_events(f.ctx, f.dir.path());
  EXPECT_FALSE(f.other().run.running);
  EXPECT_EQ(f.other().transcript.entries.back().role, EntryRole::Summary);
  EXPECT_TRUE(f.other().record.save_requested);
  EXPECT_EQ(print(f.panel.visible()), shown_before);

  // Its save writes that chat's conversation, and only that chat takes the id.
  EXPECT_EQ(save_chat(f.panel.services, f.other(), f.dir.path()), SaveOutcome::HandedOver);
  f.panel.services.session_writer->wait_idle();
  drain_session_saves(f.panel.services, f.panel.open_sessions());
  ASSERT_TRUE(f.other().record.session_id);
  EXPECT_EQ(print(f.panel.visible()), shown_before);
  const auto saved = sessions::list_saved_sessions(f.dir.path());
  ASSERT_EQ(saved.size(), 1U);
  EXPECT_EQ(saved.front().id, *f.other().record.session_id);
  EXPECT_EQ(f.other().channel_id, 2U);
  EXPECT_EQ(f.panel.visible().channel_id, 1U);
}

TEST(ChatModel, AStepThatThrowsLeavesBothChatsWholeAndInTheirPlaces) {
  struct Case {
    const char* name;
    // Sets up the throwing step on the fixture, then runs it.
    void (*run)(ChatModelFixture&);
  };
  const Case cases[] = {
      {"the prompt router throws while the chat's queue is taken",
       [](ChatModelFixture& f) {
         f.queue_on_other("other queued");
         f.router_throws = true;
         (void)f.run_other_queue();
       }},
      {"releasing desktop control throws while the chat's run ends at the drain",
       [](ChatModelFixture& f) {
         f.other().run.running = true;
         ASSERT_TRUE(f.other().events->send(agent::AgentEvent(agent::ev::End{"stop"})));
         f.panel.services.release_desktop_control = [] { throw std::runtime_error("desktop control failed"); };
         f.panel.drain_events(f.ctx, f.dir.path());
       }},
      {"releasing desktop control throws while a parked project's chat ends its run",
       [](ChatModelFixture& f) {
         ProjectSession parked;
         parked.folder = f.dir.path() / "parked";
         parked.visible = f.panel.new_chat();
         parked.visible.run.running = true;
         ASSERT_TRUE(parked.visible.events->send(agent::AgentEvent(agent::ev::End{"stop"})));
         f.panel.sessions.push_back(std::move(parked));
         f.panel.services.release_desktop_control = [] { throw std::runtime_error("desktop control failed"); };
         f.panel.drain_events(f.ctx, f.dir.path());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatModelFixture f;
    const ChatPrint shown_before = print(f.panel.visible());
    // The chat acted on as it stands right before the step (the case's
    // set-up is part of the step).
    ChatPrint other_before;
    bool threw = false;
    try {
      other_before = print(f.other());
      c.run(f);
    } catch (const std::runtime_error&) {
      threw = true;
    }
    EXPECT_TRUE(threw);
    // Nothing was exchanged: each chat is where it was, and the shown one is untouched.
    EXPECT_EQ(print(f.panel.visible()), shown_before);
    ASSERT_EQ(f.panel.shown().channels.size(), 1U);
    EXPECT_EQ(f.other().channel_id, other_before.id);
    EXPECT_EQ(f.other().session_key, "other");
    EXPECT_EQ(f.other().transcript.entries.front().text, "other question");
    EXPECT_FALSE(f.panel.visible().run.running);
    for (const ProjectSession* p : parked_sessions(f.panel.open_sessions())) {
      EXPECT_NE(p->visible.channel_id, f.panel.visible().channel_id);
      EXPECT_EQ(p->visible.transcript.entries.size(), 0U);  // the throw came before any entry
    }
  }
}

TEST(ChatModel, AQueuedPromptWhoseSendThrowsStaysAtTheFrontOfItsQueue) {
  ChatModelFixture f;
  f.queue_on_other("first");
  f.queue_on_other("second");
  f.router_throws = true;
  EXPECT_THROW((void)f.run_other_queue(), std::runtime_error);
  ASSERT_EQ(f.other().prompts.operator_queue.size(), 2U);
  EXPECT_EQ(f.other().prompts.operator_queue.front().prompt, "first");
  EXPECT_FALSE(f.other().run.running);
  // Once the router answers again, the same prompt goes first.
  f.router_throws = false;
  ASSERT_TRUE(f.run_other_queue());
  join_run(f.other());
  std::lock_guard lock(*f.mu);
  EXPECT_EQ(*f.prompts, std::vector<std::string>{"first"});
}

// Showing another project changes which session is shown and nothing else:
// every chat stays where it was, whole, and only the foreground flags follow
// the shown chat; a project shown again is its own session, not a copy.
TEST(ProjectSessions, ShowingAProjectMovesNoChat) {
  ChatModelFixture f;  // a shown chat with a transcript and a queue, and one more chat
  const std::filesystem::path a = f.dir.path() / "a";
  const std::filesystem::path b = f.dir.path() / "b";
  f.panel.sessions.reserve(4);  // addresses are compared: no growth moves them
  const ChatChannel* a_shown = &f.panel.visible();
  const ChatChannel* a_other = &f.other();
  const ChatPrint a_shown_before = print(*a_shown);
  const ChatPrint a_other_before = print(*a_other);

  f.panel.show_project(a, b);
  ASSERT_EQ(f.panel.sessions.size(), 2U);
  EXPECT_EQ(f.panel.shown_index, 1U);
  EXPECT_EQ(f.panel.shown().folder, b);
  EXPECT_EQ(f.panel.visible().project_folder, std::optional(b));
  EXPECT_TRUE(f.panel.visible().transcript.entries.empty());
  EXPECT_TRUE(f.panel.visible().foreground_flag->load());
  EXPECT_EQ(&f.panel.sessions[0].visible, a_shown);
  EXPECT_EQ(&f.panel.sessions[0].channels.at(0), a_other);
  EXPECT_EQ(print(*a_shown), a_shown_before);
  EXPECT_EQ(print(*a_other), a_other_before);
  EXPECT_FALSE(a_shown->foreground_flag->load());
  // The project left is parked under the folder its chat works in.
  ASSERT_EQ(parked_sessions(f.panel.open_sessions()).size(), 1U);
  EXPECT_EQ(parked_sessions(f.panel.open_sessions())[0]->folder, f.dir.path());
  EXPECT_EQ(f.panel.session_of(f.dir.path()), &f.panel.sessions[0]);
  EXPECT_EQ(f.panel.session_of(b), &f.panel.sessions[1]);
  EXPECT_EQ(f.panel.session_of(a), nullptr);

  const ChatChannel* b_shown = &f.panel.visible();
  f.panel.visible().prompts.composer_text = "b draft";
  f.panel.show_project(b, f.dir.path());
  EXPECT_EQ(f.panel.shown_index, 0U);
  EXPECT_EQ(&f.panel.visible(), a_shown);
  EXPECT_EQ(print(f.panel.visible()), a_shown_before);
  EXPECT_TRUE(a_shown->foreground_flag->load());
  EXPECT_FALSE(b_shown->foreground_flag->load());
  EXPECT_EQ(&f.panel.sessions[1].visible, b_shown);
  EXPECT_EQ(b_shown->prompts.composer_text, "b draft");
  EXPECT_GT(f.panel.sessions[0].shown_stamp, f.panel.sessions[1].shown_stamp);

  // Dropping a parked project's session keeps the shown one shown.
  f.panel.show_project(f.dir.path(), b);
  f.panel.drop_parked_sessions(f.dir.path());
  ASSERT_EQ(f.panel.sessions.size(), 1U);
  EXPECT_EQ(f.panel.shown_index, 0U);
  EXPECT_EQ(f.panel.visible().prompts.composer_text, "b draft");
}

// A project closed and opened again is shown in a fresh session while its
// old one may still be parked: what the project's status reads is the shown one.
TEST(ProjectSessions, TheShownSessionAnswersForItsProjectBeforeAParkedOne) {
  ChatModelFixture f;
  ProjectSession old;
  old.folder = f.dir.path();
  old.visible = f.panel.new_chat();
  old.visible.run.running = true;
  f.panel.sessions.insert(f.panel.sessions.begin(), std::move(old));
  f.panel.shown_index = 1;
  EXPECT_EQ(f.panel.session_of(f.dir.path()), &f.panel.shown());
  EXPECT_EQ(f.panel.project_busy(f.dir.path()), std::optional(false));
  EXPECT_EQ(f.panel.project_has_active_run(f.dir.path()), std::optional(ProjectRunStatus::Idle));
}

}  // namespace
}  // namespace vessarin::agent_panel
