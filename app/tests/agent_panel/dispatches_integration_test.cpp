// Dispatches and isolated chats over real git in temporary repositories:
// the launcher's choices and its worktree, the card buttons on the waiting
// requests, finishing a dispatch (commit, merge back, removal, the card's
// synthesis) and merging back an isolated chat, with every git step on the
// pool while frames go on. The failures a specialist's real run meets (no
// git, its worktree deleted under it, a task of a megabyte) run the engine
// against the loopback script server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/roster/roster.hpp"
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_dispatch_host.hpp"
#include "dispatch/dispatches.hpp"
#include "account_manager/model_picker.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "chat_parts/run_services.hpp"
#include "chat_parts/window_dispatch_launcher.hpp"
#include "engine/engine.hpp"
#include "git/base/git_runner.hpp"
#include "git/worktree/worktree.hpp"
#include "git/worktree/worktree_repo.hpp"
#include "settings/model_choices.hpp"
#include "support/chat_stream.hpp"
#include "support/headless_ui.hpp"
#include "support/local_account.hpp"
#include "support/scoped_env.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::agent_panel {
namespace {

namespace wt = git::worktree;
using git::testing::git_ok;
using sessions::EntryRole;
using vessarin::testing::read_text;
using vessarin::testing::write_text;
using sessions::TranscriptEntry;

// The panel here has a pool for its jobs but no engine, so git steps really run while no
// specialist can. Tests put a chat into the state a run would leave behind and let frames carry it
// on from there.
class Dispatches : public wt::testing::CampaignRepoTest {
 protected:
  void SetUp() override {
    CampaignRepoTest::SetUp();
    // A skip or fatal failure inside the base SetUp returns only from that function. Without this
    // check the lines below would go on with a repository that was not set up.
    if (IsSkipped() || HasFatalFailure()) return;
    services_ = std::make_shared<PanelRunServices>();
    // The services keep a plain pointer to the pool, so pool_ has to outlive them; its place as
    // the first member sees to that.
    services_->start.pool = &pool_;
    panel_.services.run_services = services_;
    panel_.shown().folder = repo;
    panel_.visible().project_folder = repo;
  }

  // Only drains events; the launcher is not part of this frame. A request put in the queue
  // therefore stays there until a test calls launch(), which lets tests look at the queue in
  // between.
  void frame() {
    ui_.frame([&](ui::Context& ctx) { panel_.drain_events(ctx, repo); });
  }
  void launch() {
    ui_.frame([&](ui::Context& ctx) { (void)launch_dispatches(host_, ctx); });
  }
  // Frames until `done` holds.
  template <typename F>
  bool frames_until(F&& done) {
    // Every poll runs a frame before it asks. The outcome of a pool job shows in the panel through
    // drain_events, so polling without frames could wait on a state that nothing moves.
    return vessarin::testing::wait_until([&] {
      frame();
      return done();
    });
  }
  // Looked up anew on each call, and null once no open chat holds a card of that number, as after
  // a cancel. Tests that dereference it directly rely on the card still being there.
  const chat_text::DispatchCard* card(std::uint64_t n) { return find_dispatch_card(panel_.open_sessions(), n); }
  bool finished(std::uint64_t n) {
    // Both conditions are needed: a card still in the queue is not running either, and only its
    // empty summary tells it from one that has ended.
    const chat_text::DispatchCard* c = card(n);
    return c != nullptr && !c->running && !c->summary.empty();
  }

  // A dispatch whose run has ended in its own worktree: its card in the
  // visible chat, its chat listed with `reply` as its last assistant text.
  ChatChannel& ended_dispatch(std::uint64_t& n, const std::string& reply, bool with_worktree = true) {
    n = open_dispatch(panel_.services, panel_.visible(), repo, "Engineer", "write hello", "write hello.txt");
    // open_dispatch leaves a waiting request besides the card. It is dropped here because the chat
    // is built by hand below; a later launch() would otherwise start the same number a second
    // time.
    panel_.services.dispatches.dispatch_requests.clear();
    // Puts the card where a started run would have it. From there only the finish step turns
    // `running` off and fills the summary, which is what finished() waits for.
    update_dispatch_card(panel_.open_sessions(), n, [](chat_text::DispatchCard& c) {
      c.queued = false;
      c.running = true;
    });
    // The chat's own run flag is not set, so the next drain sees a dispatch chat that no longer
    // runs and begins to finish it. A test that wants it live sets run.running before the first
    // frame.
    ChatChannel chat = panel_.new_chat();
    chat.dispatch_id = n;
    chat.project_folder = repo;
    if (with_worktree) {
      // The slug decides both names: for number 5 the folder is dispatch-5 and the branch
      // halvicor/dispatch-5. Tests that look for the branch after the finish build the same name
      // from the number.
      auto w = wt::create_campaign_worktree(repo, "dispatch-" + std::to_string(n), std::nullopt);
      EXPECT_TRUE(w) << (w ? "" : w.error().message);
      if (w) {
        chat.isolation_worktree = w->path;
        chat.isolation_branch = w->branch;
      }
    }
    // An empty reply adds no entry at all, so the finish has no assistant text to use and falls
    // back to the error, or to "Done." when there is none.
    if (!reply.empty()) chat.transcript.entries.push_back(new_transcript_entry(EntryRole::Assistant, reply));
    panel_.shown().channels.push_back(std::move(chat));
    // The reference points into the panel's channel list, and finishing the dispatch takes the
    // chat out of that list. Copy the folder and branch before running frames, as the tests below
    // do.
    return panel_.shown().channels.back();
  }
  void write_tool(ChatChannel& chat, const std::string& file) {
    TranscriptEntry e = new_transcript_entry(EntryRole::Tool, "");
    // The result names one file and has two lines starting with "+", the same as the two-line
    // hello.txt the merge test writes. The expected counts of 1 file and 2 added lines thus agree
    // with the transcript and with the worktree.
    e.tool = sessions::TranscriptTool{"call_" + file, "Write", file, "Wrote " + file + "\n+hello\n+world",
                                      sessions::ToolStatus::Done};
    chat.transcript.entries.push_back(std::move(e));
  }
  // Subjects of main only. A commit on a dispatch or chat branch shows up here once it has been
  // merged, so finding it proves the merge and not just the commit.
  std::string log() { return git_text(repo, {"log", "--format=%s", "main"}); }

  // Member order matters: the pool is destroyed last, after the panel and the services that use
  // it. The panel is created from the headless UI's context, and the host is built on the panel,
  // so each must follow the one it needs.
  BlockingPool pool_{2};
  std::shared_ptr<PanelRunServices> services_;
  app::testing::HeadlessUi ui_{400, 300};
  AgentPanel panel_ = AgentPanel::create(ui_.ctx());
  PanelDispatchHost host_{panel_};
};

TEST_F(Dispatches, AFinishedDispatchIsCommittedMergedAndItsWorktreeRemoved) {
  std::uint64_t n = 0;
  ChatChannel& chat = ended_dispatch(n, "Wrote hello.txt as asked.\n\nDetails follow.");
  const std::filesystem::path folder = *chat.isolation_worktree;
  // Left uncommitted on purpose: the finish has to make the commit itself before there is anything
  // to merge.
  write_text(folder / "hello.txt", "hello\nworld\n");
  write_tool(chat, "hello.txt");
  ASSERT_TRUE(frames_until([&] { return finished(n); }));
  EXPECT_TRUE(panel_.shown().channels.empty());
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(branch_exists("halvicor/dispatch-" + std::to_string(n)));
  EXPECT_EQ(read_text(repo / "hello.txt"), "hello\nworld\n");
  const std::string subjects = log();
  // Two commits are expected. The work's own commit takes only the first line of the reply, so
  // "Details follow." stays out of the subject; the merge commit carries just the number.
  EXPECT_NE(subjects.find("dispatch #" + std::to_string(n) + ": Wrote hello.txt as asked."), std::string::npos) << subjects;
  EXPECT_NE(subjects.find("dispatch: merge #" + std::to_string(n)), std::string::npos) << subjects;
  const chat_text::DispatchCard* c = card(n);
  // The warning sign introduces the note that the finish appends when a git step fails, so its
  // absence means that commit and merge both went through.
  EXPECT_EQ(c->summary.find("\u26a0"), std::string::npos);
  EXPECT_EQ(c->files_changed, 1u);
  EXPECT_EQ(c->lines_added, 2u);
  EXPECT_TRUE(panel_.shipping.checkout_changed);
}

TEST_F(Dispatches, ARejectedCommitKeepsTheWorkAndSaysWhere) {
  std::uint64_t n = 0;
  ChatChannel& chat = ended_dispatch(n, "Done the thing");
  const std::filesystem::path folder = *chat.isolation_worktree;
  const std::string branch = *chat.isolation_branch;
  write_text(folder / "hello.txt", "hi\n");
  // Linked worktrees use the hooks of the repository they belong to, so a hook placed in the
  // primary .git also runs for the commit made in the dispatch's worktree.
  const std::filesystem::path hook = repo / ".git" / "hooks" / "pre-commit";
  write_text(hook, "#!/bin/sh\necho 'no commits today' >&2\nexit 1\n");
  // Git ignores a hook that is not executable; without this the commit would succeed and the
  // failure path would not be reached.
  std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
  ASSERT_TRUE(frames_until([&] { return finished(n); }));
  const std::string& s = card(n)->summary;
  // The reply comes first and the warning follows after a blank line, so a failed commit does not
  // cost the reader the specialist's answer.
  EXPECT_NE(s.find("Done the thing\n\n\u26a0 Couldn't commit the work ("), std::string::npos) << s;
  EXPECT_NE(s.find("It is still in worktree " + folder.string() + " on branch `" + branch + "`."), std::string::npos) << s;
  EXPECT_TRUE(std::filesystem::exists(folder / "hello.txt"));
  // With no commit there is nothing to merge: the file stays in the worktree and the primary
  // checkout is left as it was.
  EXPECT_FALSE(std::filesystem::exists(repo / "hello.txt"));
  EXPECT_EQ(log().find("dispatch: merge"), std::string::npos);
}

TEST_F(Dispatches, AnErrorEndKeepsAWorktreeWithWorkAndRemovesAnEmptyOne) {
  // `kept` holds when there is work of either kind. The committed case leaves a clean working
  // tree, so looking at uncommitted changes alone would wrongly remove it; the branch's own commit
  // has to count as well.
  struct Case {
    const char* name;
    bool uncommitted;
    bool committed;
    bool kept;
  };
  for (const Case& k : {Case{"empty", false, false, false}, Case{"uncommitted", true, false, true},
                        Case{"committed", false, true, true}}) {
    SCOPED_TRACE(k.name);
    std::uint64_t n = 0;
    ChatChannel& chat = ended_dispatch(n, "");
    // The error alone selects this path. Even the case with a commit on its branch is not merged,
    // since the run did not end as a finished piece of work.
    chat.report.last_error = "model unavailable";
    const std::filesystem::path folder = *chat.isolation_worktree;
    const std::string branch = *chat.isolation_branch;
    if (k.uncommitted || k.committed) write_text(folder / (std::string(k.name) + ".txt"), "x\n");
    if (k.committed) {
      git_ok(folder, {"add", "-A"});
      git_ok(folder, {"commit", "-m", "partial"});
    }
    ASSERT_TRUE(frames_until([&] { return finished(n); }));
    const std::string& s = card(n)->summary;
    EXPECT_TRUE(s.starts_with("The specialist stopped with an error: model unavailable")) << s;
    EXPECT_EQ(std::filesystem::exists(folder), k.kept);
    // The summary names the folder and branch just when they still exist. For the empty case both
    // are gone, and pointing the reader to them would mislead.
    EXPECT_EQ(s.find(folder.string()) != std::string::npos, k.kept) << s;
    EXPECT_EQ(s.find("`" + branch + "`") != std::string::npos, k.kept) << s;
    EXPECT_EQ(card(n)->files_changed, 0u);
  }
  // Checked once after all three cases, so it covers the merges of each of them.
  EXPECT_EQ(log().find("dispatch: merge"), std::string::npos);
}

TEST_F(Dispatches, TwoFinishedChatsInOneFrameBothFinishInListOrder) {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  ChatChannel& first = ended_dispatch(a, "First", false);
  (void)first;
  ended_dispatch(b, "", false);
  // Neither chat has a worktree, so no git job is needed and a single frame has to finish both. A
  // loop that lost its place when it removed the first chat would leave the second behind.
  frame();
  EXPECT_TRUE(panel_.shown().channels.empty());
  EXPECT_EQ(card(a)->summary, "First");
  // No reply and no error gives "Done." The text must not be empty, as a card without a summary
  // does not count as finished.
  EXPECT_EQ(card(b)->summary, "Done.");
}

TEST_F(Dispatches, AMergeWaitsWhileARunWritesInThePrimaryCheckout) {
  std::uint64_t n = 0;
  ChatChannel& chat = ended_dispatch(n, "Merged later");
  write_text(*chat.isolation_worktree / "later.txt", "later\n");
  panel_.visible().run.running = true;  // the operator's chat edits the checkout
  // Several frames, so that a merge that is merely put off by one frame would also be caught.
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_TRUE(panel_.services.dispatches.git_in_flight.empty());
  // The chat stays in the list while its merge waits. That is what lets a later frame pick it up
  // again once the checkout is free.
  EXPECT_EQ(panel_.shown().channels.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(repo / "later.txt"));
  panel_.visible().run.running = false;
  ASSERT_TRUE(frames_until([&] { return finished(n); }));
  EXPECT_TRUE(std::filesystem::exists(repo / "later.txt"));
}

TEST_F(Dispatches, FramesGoOnWhileGitIsHeldAndTheCardShowsTheResultAfter) {
  // A git that waits while the hold file exists, then runs the real one.
  vessarin::testing::TempDir bin("held-git");
  // The file's existence is the whole signal between the test and the script; its content is not
  // read.
  const std::filesystem::path hold = bin.path() / "hold";
  write_text(hold, "");
  // The script ends by running the real git by its absolute path. A plain `git` would be looked up
  // through PATH, where this script comes first, and would start itself over and over.
  write_text(bin.path() / "git",
             "#!/bin/sh\nwhile [ -e '" + hold.string() + "' ]; do sleep 0.01; done\nexec /usr/bin/git \"$@\"\n");
  std::filesystem::permissions(bin.path() / "git", std::filesystem::perms::owner_all);
  std::uint64_t n = 0;
  // The worktree is made before PATH changes. Afterwards, its git call would run on this thread
  // and wait for a hold file that only this thread removes.
  ChatChannel& chat = ended_dispatch(n, "Held work");
  write_text(*chat.isolation_worktree / "held.txt", "held\n");
  {
    // The folder goes in front of the old PATH instead of replacing it, so the script can still
    // find `sleep`.
    vessarin::testing::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
    // A frame that waited for git would hang here for good, since the hold file is removed only
    // after the loop. Reaching the next line is itself the proof that frames do not block.
    for (int i = 0; i < 20; ++i) frame();  // each returns while git waits
    EXPECT_FALSE(finished(n));
    EXPECT_EQ(panel_.shown().channels.size(), 1u);
    // From here the held git goes on with the real one, and the frames below take in what it did.
    std::filesystem::remove(hold);
    ASSERT_TRUE(frames_until([&] { return finished(n); }));
  }
  EXPECT_EQ(card(n)->summary, "Held work");
  EXPECT_TRUE(std::filesystem::exists(repo / "held.txt"));
}

// Unlike a dispatch chat, an isolated chat stays open after its merge, so `chat` remains usable
// throughout. The first half follows a run that ended well, the second one that ended with an
// error.
TEST_F(Dispatches, AnIsolatedChatMergesBackOrKeepsItsWorktreeAfterAnError) {
  ChatChannel& chat = panel_.visible();
  auto w = wt::create_campaign_worktree(repo, "chat-" + chat.session_key, std::nullopt);
  ASSERT_TRUE(w) << w.error().message;
  chat.isolated = true;
  chat.merge_pending = true;
  chat.isolation_worktree = w->path;
  chat.isolation_branch = w->branch;
  chat.transcript.entries.push_back(new_transcript_entry(EntryRole::Assistant, "Added notes.md"));
  write_text(w->path / "notes.md", "notes\n");
  ASSERT_TRUE(frames_until([&] { return !chat.merge_pending; }));
  EXPECT_EQ(chat.transcript.entries.back().text, kIsolatedMergedNote);
  // After the merge the chat works in the primary checkout again: it is no longer isolated, holds
  // no worktree, and its project folder is the repository.
  EXPECT_FALSE(chat.isolated);
  EXPECT_FALSE(chat.isolation_worktree);
  EXPECT_EQ(chat.project_folder, std::optional(repo));
  EXPECT_EQ(read_text(repo / "notes.md"), "notes\n");
  // The commit subject is taken from the last reply, so "Added notes.md" becomes "isolated chat:
  // Added notes.md".
  EXPECT_NE(log().find("isolated chat: Added notes.md"), std::string::npos);
  EXPECT_NE(log().find("isolated chat: merge work"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(w->path));

  ChatChannel other = panel_.new_chat();
  auto w2 = wt::create_campaign_worktree(repo, "chat-" + other.session_key, std::nullopt);
  ASSERT_TRUE(w2);
  other.isolated = true;
  other.merge_pending = true;
  other.isolation_worktree = w2->path;
  other.isolation_branch = w2->branch;
  other.report.last_error = "stopped";
  panel_.shown().channels.push_back(std::move(other));
  // One frame is enough: with an error set, no git step is started and the note is written
  // straight away.
  frame();
  const ChatChannel& failed = panel_.shown().channels.back();
  // The pending flag is cleared although nothing was merged; left set, the chat would be taken for
  // one that still waits. Its worktree stays recorded, so that it can be resumed.
  EXPECT_FALSE(failed.merge_pending);
  EXPECT_EQ(failed.transcript.entries.back().role, EntryRole::Error);
  EXPECT_EQ(failed.transcript.entries.back().text,
            "The isolated chat stopped before it could merge. Its worktree is kept at " + w2->path.string() +
                " so you can resume it.");
  EXPECT_EQ(failed.isolation_worktree, std::optional(w2->path));
}

// An isolated chat whose worktree folder was deleted while it ran, and came
// back holding only the run's log: its branch's commit is merged, and the
// primary checkout's own uncommitted file stays out of every commit.
TEST_F(Dispatches, AnIsolatedChatWhoseFolderWasDeletedMergesItsBranchOnly) {
  ChatChannel& chat = panel_.visible();
  auto w = wt::create_campaign_worktree(repo, "chat-" + chat.session_key, std::nullopt);
  ASSERT_TRUE(w) << w.error().message;
  chat.isolated = true;
  chat.merge_pending = true;
  chat.isolation_worktree = w->path;
  chat.isolation_branch = w->branch;
  chat.transcript.entries.push_back(new_transcript_entry(EntryRole::Assistant, "Added notes.md"));
  write_text(w->path / "notes.md", "notes\n");
  git_ok(w->path, {"add", "notes.md"});
  git_ok(w->path, {"commit", "-q", "-m", "notes on the branch"});
  std::filesystem::remove_all(w->path);
  // The folder is back but without the .git file that made it a worktree. It lies inside the
  // repository, so git run there would find the primary checkout instead, and adding everything
  // would sweep up operator-notes.txt.
  write_text(w->path / ".vessarin" / "logs" / "agent.log", "log\n");
  write_text(repo / "operator-notes.txt", "mine\n");
  ASSERT_TRUE(frames_until([&] { return !chat.merge_pending; }));
  EXPECT_EQ(chat.transcript.entries.back().text, kIsolatedMergedNote);
  EXPECT_EQ(read_text(repo / "notes.md"), "notes\n");
  EXPECT_NE(log().find("notes on the branch"), std::string::npos) << log();
  // The exact match proves two things at once: the operator's file is still there and untracked,
  // and the merge left no other change behind.
  EXPECT_EQ(git_text(repo, {"status", "--porcelain"}), "?? operator-notes.txt");
  // Removing the folder is not enough, as git keeps its own record of worktrees. A record left
  // behind would also stop the branch from being deleted.
  EXPECT_EQ(git_text(repo, {"worktree", "list", "--porcelain"}).find(w->path.string()), std::string::npos);
  EXPECT_FALSE(branch_exists(w->branch));
  EXPECT_FALSE(std::filesystem::exists(w->path));
}

TEST_F(Dispatches, RunIsolatedMakesTheChatsWorktreeOffTheFrame) {
  ChatChannel& chat = panel_.visible();
  request_isolated_worktree(panel_.services, chat, repo);
  // The call only puts the work under way. The chat is not isolated until a later frame takes in
  // the finished worktree.
  EXPECT_TRUE(isolation_pending(panel_.services, chat));
  ASSERT_TRUE(frames_until([&] { return chat.isolated; }));
  EXPECT_EQ(chat.transcript.entries.back().text, kIsolateNotice);
  ASSERT_TRUE(chat.isolation_worktree);
  EXPECT_EQ(chat.isolation_worktree->filename().string(), wt::worktree_slug("chat-" + chat.session_key));
  EXPECT_TRUE(std::filesystem::exists(*chat.isolation_worktree));
  // A second ask, and one from a chat that runs, are refused.
  request_isolated_worktree(panel_.services, chat, repo);
  // The refusal is written by the call itself, so no frame is needed before the check.
  EXPECT_EQ(chat.transcript.entries.back().text, kIsolateStartedError);
  EXPECT_EQ(chat.transcript.entries.back().role, EntryRole::Error);
}

TEST_F(Dispatches, CancelRemovesEveryWaitingRequestOfTheNumberAndItsCard) {
  const std::uint64_t a = open_dispatch(panel_.services, panel_.visible(), repo, "", "a", "task a");
  const std::uint64_t b = open_dispatch(panel_.services, panel_.visible(), repo, "", "b", "task b");
  auto& q = panel_.services.dispatches.dispatch_requests;
  // The queue is now a, b, a. Moving b to the front gives b, a, a with the size still 3, and
  // cancelling a must then take out both of its entries and leave b alone.
  q.push_back(q.front());  // `a` twice
  run_dispatch_next(panel_.services, b);
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q.front().dispatch_no, b);
  run_dispatch_next(panel_.services, b);  // already first: nothing moves
  EXPECT_EQ(q.front().dispatch_no, b);
  cancel_dispatch(panel_.services, panel_.open_sessions(), a);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q.front().dispatch_no, b);
  EXPECT_EQ(card(a), nullptr);
  EXPECT_NE(card(b), nullptr);
}

TEST_F(Dispatches, NumbersClimbAboveSavedCardsAndKeptBranches) {
  // The counter belongs to no panel, so earlier tests in the same process may have raised it. The
  // expectations are therefore offsets from this base and not fixed numbers.
  const std::uint64_t base = next_dispatch_number();
  ChatChannel saved = panel_.new_chat();
  TranscriptEntry e = new_transcript_entry(EntryRole::Summary, "");
  // The number only has to appear on an entry of an open chat. With a base of 1, a saved card
  // numbered 4 makes 5 the next number.
  e.dispatch_no = base + 3;
  saved.transcript.entries.push_back(std::move(e));
  panel_.shown().channels.push_back(std::move(saved));
  frame();
  EXPECT_EQ(next_dispatch_number(), base + 4);
  git_ok(repo, {"branch", "halvicor/dispatch-" + std::to_string(base + 40)});
  // The frame before has already seen to this repository's branches. Clearing the record makes the
  // next frame list them again, so that it finds the branch just made.
  panel_.services.dispatches.branches_listed.clear();
  frame();
  // The listing runs on the repository's git lane, off the frame, so the test waits for the lane
  // to become idle before it reads the number.
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return !panel_.services.dispatches.lanes->busy(repo); }));
  // The highest number in use counts, whether it comes from a card or a branch: with a base of 1,
  // branch 41 outweighs card 4 and the next number is 42.
  EXPECT_EQ(next_dispatch_number(), base + 41);
  EXPECT_EQ(dispatch_number_of_branch("halvicor/dispatch-12"), std::optional<std::uint64_t>(12));
  // The digits must run to the end of the name. Reading 12 out of "dispatch-12x" would let an
  // unrelated branch push the numbers up.
  EXPECT_EQ(dispatch_number_of_branch("halvicor/dispatch-12x"), std::nullopt);
  EXPECT_EQ(dispatch_number_of_branch("halvicor/chat-1"), std::nullopt);
}

TEST_F(Dispatches, TheLauncherMakesTheWorktreeAndStartsTheChatInTheBackground) {
  const std::uint64_t n = open_dispatch(panel_.services, panel_.visible(), repo, "  ", "write hello", "write hello.txt");
  launch();
  // The request leaves the queue as soon as its preparation begins, not when the worktree is
  // ready, so a second launch cannot pick it up again.
  EXPECT_TRUE(panel_.services.dispatches.dispatch_requests.empty());
  EXPECT_EQ(card(n)->detail, kDispatchStarting);
  EXPECT_EQ(card(n)->name, "Specialist");
  // The second condition ends the wait when the preparation fails and no chat appears. The
  // assertion below then fails at once instead of the wait running to its limit.
  ASSERT_TRUE(frames_until([&] { return !panel_.shown().channels.empty() || panel_.services.dispatches.preparing.empty(); }));
  ASSERT_EQ(panel_.shown().channels.size(), 1u);
  const ChatChannel& chat = panel_.shown().channels[0];
  EXPECT_EQ(chat.dispatch_id, std::optional(n));
  ASSERT_TRUE(chat.isolation_worktree);
  EXPECT_EQ(chat.isolation_worktree->filename(), "dispatch-" + std::to_string(n));
  EXPECT_FALSE(card(n)->queued);
}

TEST_F(Dispatches, WithoutAWorktreeTheRequestWaitsWhileWorkRunsAndRunsInPlaceWhenIdle) {
  // Outside a repository no worktree can be made, which leads the launcher to its fallback of
  // running in the folder itself.
  vessarin::testing::TempDir plain("not-a-repo");
  panel_.shown().folder = plain.path();
  panel_.visible().project_folder = plain.path();
  const std::uint64_t first = open_dispatch(panel_.services, panel_.visible(), plain.path(), "", "one", "task one");
  const std::uint64_t second = open_dispatch(panel_.services, panel_.visible(), plain.path(), "", "two", "task two");
  panel_.services.settings_mirror.mission_concurrency = 1;
  panel_.visible().run.running = true;
  launch();
  EXPECT_EQ(panel_.services.dispatches.dispatch_requests.size(), 1u);  // one slot
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    // The fixture's frame() drains for the repository; here the panel's folder is the plain
    // directory, so the drain is given that path.
    ui_.frame([&](ui::Context& ctx) { panel_.drain_events(ctx, plain.path()); });
    return panel_.services.dispatches.preparing.empty();
  }));
  auto& q = panel_.services.dispatches.dispatch_requests;
  ASSERT_EQ(q.size(), 2u);
  // The request goes back in front of the second one, so a failed preparation does not cost it its
  // turn.
  EXPECT_EQ(q.front().dispatch_no, first);  // back at the front
  EXPECT_TRUE(card(first)->queued);
  EXPECT_TRUE(card(first)->detail.starts_with("waiting for idle tree (")) << card(first)->detail;
  EXPECT_TRUE(panel_.shown().channels.empty());
  panel_.visible().run.running = false;
  // Moves the UI's clock past the wait before a retry. An immediate launch() would leave the
  // request where it is.
  ui_.advance(2.0);
  launch();
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    ui_.frame([&](ui::Context& ctx) { panel_.drain_events(ctx, plain.path()); });
    return panel_.services.dispatches.preparing.empty();
  }));
  EXPECT_TRUE(card(first)->detail.starts_with("no worktree (")) << card(first)->detail;
  EXPECT_TRUE(card(first)->detail.ends_with(") \u2014 running in place\u2026"));
  // This window has no engine to run it: the dispatch ends as failed.
  EXPECT_EQ(card(first)->summary, "The specialist stopped with an error: the run did not start");
  EXPECT_EQ(panel_.services.dispatches.dispatch_requests.front().dispatch_no, second);
}

TEST(DispatchCards, TheEventCarriesTheCardWithItsAccentInHex) {
  chat_text::DispatchCard c = new_dispatch_card(7, "", "Write hello");
  EXPECT_EQ(c.name, "Specialist");
  EXPECT_TRUE(c.queued);
  // Each channel becomes two lowercase hex digits: 10 gives 0a, with its leading zero, 171 gives
  // ab and 255 gives ff. The alpha value is not part of the string.
  c.colour = chat_text::Rgba8{10, 171, 255, 255};
  c.summary = "done";
  c.files_changed = 2;
  c.needs_answer = true;
  // The event uses its own field names: the summary arrives as `synthesis`, the changed files as
  // `files` and the open question as `needs_you`.
  const agent::ev::DispatchCard e = dispatch_card_event(c);
  EXPECT_EQ(e.id, 7u);
  EXPECT_EQ(e.accent, "#0aabff");
  EXPECT_EQ(e.specialist, "Specialist");
  EXPECT_EQ(e.title, "Write hello");
  EXPECT_EQ(e.synthesis, "done");
  EXPECT_EQ(e.files, 2u);
  EXPECT_TRUE(e.needs_you);
}

TEST(DispatchCards, CommitMessagesTakeTheFirstLineCutTo60Characters) {
  // Ten characters over the limit. The cut applies to the summary alone, so the prefix "dispatch
  // #3: " comes on top of the 60, and no ellipsis marks the cut.
  const std::string long_line(70, 'x');
  struct Case {
    std::string summary;
    std::string expected;
  };
  for (const Case& k : {Case{"", "dispatch #3: work"}, Case{"Short\nrest", "dispatch #3: Short"},
                        Case{long_line, "dispatch #3: " + std::string(60, 'x')}}) {
    EXPECT_EQ(dispatch_commit_message(3, k.summary), k.expected);
  }
}

TEST(WindowDispatchLauncher, FillsTheCallersSlotWithTheSpecialistAndTask) {
  vessarin::testing::TempDir ws("launcher-ws");
  agent::RunContext ctx = agent::make_attended_run_context();
  ctx.workspace_root = ws.path();
  ctx.project_root = ws.path();
  WindowDispatchLauncher launcher;
  // The launcher starts nothing itself: it leaves the order in the context's slot for the caller
  // to take. The name comes back as given, without being checked against a roster.
  auto named = launcher.launch(ctx, "Nobody", "a task");
  ASSERT_TRUE(named) << named.error().message;
  EXPECT_EQ(*named, "Nobody");
  auto taken = ctx.dispatch_request->take();
  ASSERT_TRUE(taken);
  EXPECT_EQ((*taken)["specialist"], "Nobody");
  EXPECT_EQ((*taken)["task"], "a task");
  // A context not set up for an attended run. The launch has to report an error here, as otherwise
  // the task would be lost without a word.
  agent::RunContext bare;
  EXPECT_FALSE(launcher.launch(bare, "", "a task"));
}

TEST_F(Dispatches, TheLaunchersChoicesAndSlots) {
  // Gives the repository a roster file, so that "Engineer" is a name the launcher can find.
  write_text(repo / ".vessarin" / "brain" / std::string(agent::roster::kAgentsFileName),
             agent::roster::agents_file_text(agent::roster::default_team()));
  // Surrounding blanks and letter case do not matter, and the name may carry an "agt_" prefix. The
  // card shows the roster's own spelling, not what was asked.
  struct Case {
    const char* asked;
    const char* shown;
  };
  // Without routing services a name the roster does not know runs with no
  // agent: "Specialist".
  for (const Case& k : {Case{"  ENGINEER ", "Engineer"}, Case{"agt_ENGINEER", "Engineer"}, Case{"nobody", "Specialist"},
                        Case{"", "Specialist"}}) {
    SCOPED_TRACE(k.asked);
    const std::uint64_t n = open_dispatch(panel_.services, panel_.visible(), repo, k.asked, "t", "a task");
    launch();
    // The choice is the worktree job's: the card is named when it lands.
    ASSERT_TRUE(frames_until([&] { return panel_.services.dispatches.preparing.empty(); }));
    EXPECT_EQ(card(n)->name, k.shown);
    // Removes the chat this case started, so it cannot take up a slot in the next one.
    panel_.shown().channels.clear();
  }
  // Two slots, one dispatch chat busy: one request starts, the next waits.
  panel_.services.settings_mirror.mission_concurrency = 2;
  // Takes the variable out of the environment for this test, so a limit set on the machine cannot
  // take the place of the 2 above.
  vessarin::testing::ScopedEnv limit("VESSARIN_MISSION_CONCURRENCY", std::nullopt);
  ChatChannel busy = panel_.new_chat();
  // No card has this number, yet the chat counts: a running chat with a dispatch id takes a slot.
  // Of two slots one is left, so `a` starts and `b` waits.
  busy.dispatch_id = 999;
  busy.run.running = true;
  panel_.shown().channels.push_back(std::move(busy));
  const std::uint64_t a = open_dispatch(panel_.services, panel_.visible(), repo, "", "a", "task a");
  const std::uint64_t b = open_dispatch(panel_.services, panel_.visible(), repo, "", "b", "task b");
  launch();
  ASSERT_EQ(panel_.services.dispatches.dispatch_requests.size(), 1u);
  EXPECT_EQ(panel_.services.dispatches.dispatch_requests.front().dispatch_no, b);
  EXPECT_EQ(card(a)->detail, kDispatchStarting);
  EXPECT_EQ(card(b)->detail, "");
  launch();  // still no free slot while `a` is being prepared
  // A request in preparation holds its slot too: one running chat and one being prepared make two.
  // Counting only running chats would start `b` here and exceed the limit.
  EXPECT_EQ(panel_.services.dispatches.dispatch_requests.size(), 1u);
  ASSERT_TRUE(frames_until([&] { return panel_.services.dispatches.preparing.empty(); }));
  panel_.shown().channels.front().run.running = false;
}

// While the specialist runs, its card shows what the specialist's own chat
// says it is doing; a streaming reply keeps the last line, the end clears it.
TEST_F(Dispatches, ARunningCardFollowsItsChatsActivityLine) {
  std::uint64_t n = 0;
  ChatChannel& chat = ended_dispatch(n, "", false);
  // Set before the first frame; otherwise the drain would take the chat as ended and finish it.
  chat.run.running = true;
  TranscriptEntry grep = new_transcript_entry(EntryRole::Tool, "");
  grep.tool = sessions::TranscriptTool{"call_grep", "Grep", "Grep hello", "", sessions::ToolStatus::Running};
  grep.tool->progress = {"Searching workspace files"};
  chat.transcript.entries.push_back(std::move(grep));
  frame();
  ASSERT_TRUE(card(n)->activity);
  EXPECT_NE(card(n)->activity->find("Searching workspace files"), std::string::npos) << *card(n)->activity;
  // A copy, because the frames that follow change the card it was read from.
  const std::string searching = *card(n)->activity;
  panel_.shown().channels.back().transcript.entries.push_back(new_transcript_entry(EntryRole::Assistant, "Found it"));
  frame();
  EXPECT_EQ(card(n)->activity, searching);
  panel_.shown().channels.back().run.running = false;
  frame();
  EXPECT_FALSE(card(n)->activity);
  // With no worktree to merge, the frame that sees the run ended also finishes the card, and the
  // last assistant text becomes its summary.
  EXPECT_EQ(card(n)->summary, "Found it");
}

TEST_F(Dispatches, OnlyTheFirstOfTwoCardsWithOneNumberIsUpdated) {
  const std::uint64_t n = open_dispatch(panel_.services, panel_.visible(), repo, "", "first", "task");
  ChatChannel other = panel_.new_chat();
  // Copies the whole entry, card included, so two open chats now show the same number.
  other.transcript.entries.push_back(panel_.visible().transcript.entries.back());
  panel_.shown().channels.push_back(std::move(other));
  ASSERT_TRUE(update_dispatch_card(panel_.open_sessions(), n, [](chat_text::DispatchCard& c) { c.summary = "one"; }));
  EXPECT_EQ(panel_.visible().transcript.entries.back().notice->dispatch->summary, "one");
  // Stays empty for two reasons: the update stops at the first match, and the copied entry holds a
  // card of its own. Were the card shared, "one" would show here as well.
  EXPECT_EQ(panel_.shown().channels.back().transcript.entries.back().notice->dispatch->summary, "");
}

TEST_F(Dispatches, AWorktreeWhoseFolderAndBranchAreGoneEndsWithTheMergeWarning) {
  std::uint64_t n = 0;
  ChatChannel& chat = ended_dispatch(n, "Did the work");
  const std::filesystem::path folder = *chat.isolation_worktree;
  const std::string branch = *chat.isolation_branch;
  std::filesystem::remove_all(folder);
  // The order matters: git refuses to delete a branch that a registered worktree has checked out,
  // so the record of the removed folder must go first.
  git_ok(repo, {"worktree", "prune"});
  git_ok(repo, {"branch", "-D", branch});
  // Kept for comparison, as a failed merge must leave the checkout at the same commit and without
  // changes.
  const std::string head = git_text(repo, {"rev-parse", "HEAD"});
  ASSERT_TRUE(frames_until([&] { return finished(n); }));
  const std::string& s = card(n)->summary;
  EXPECT_TRUE(s.starts_with("Did the work\n\n\u26a0 Couldn't merge back automatically (")) << s;
  EXPECT_NE(s.find("The work is committed on branch `" + branch + "`"), std::string::npos) << s;
  EXPECT_TRUE(panel_.shown().channels.empty());
  // A failed finish must also clear its mark of git work in progress; the launch below would be at
  // risk if it stayed.
  EXPECT_TRUE(panel_.services.dispatches.git_in_flight.empty());
  EXPECT_EQ(git_text(repo, {"rev-parse", "HEAD"}), head);
  EXPECT_TRUE(git_text(repo, {"status", "--porcelain"}).empty());
  // The next dispatch still gets a worktree of its own.
  const std::uint64_t next = open_dispatch(panel_.services, panel_.visible(), repo, "", "again", "again");
  launch();
  ASSERT_TRUE(frames_until([&] { return panel_.services.dispatches.preparing.empty(); }));
  ASSERT_EQ(panel_.shown().channels.size(), 1u);
  EXPECT_EQ(panel_.shown().channels[0].dispatch_id, std::optional(next));
  EXPECT_TRUE(panel_.shown().channels[0].isolation_worktree);
}

namespace vt = ::vessarin::testing;

// The texts of the user messages of a chat-completions request, a message
// given as parts joined.
std::vector<std::string> user_texts(const vt::RecordedRequest& request) {
  std::vector<std::string> out;
  // With exceptions turned off, a body that is not JSON gives a discarded value, which fails the
  // object check and yields an empty list.
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return out;
  for (const nlohmann::json& m : body["messages"]) {
    if (m.value("role", "") != "user" || !m.contains("content")) continue;
    const nlohmann::json& c = m["content"];
    if (c.is_string()) {
      out.push_back(c.get<std::string>());
    } else if (c.is_array()) {
      std::string joined;
      for (const nlohmann::json& part : c) {
        // Parts without text are passed over. Texts are joined with nothing between them, so "ab"
        // and "cd" become "abcd" and a long text split over parts reads as one.
        if (part.is_object() && part.contains("text") && part["text"].is_string()) joined += part["text"].get<std::string>();
      }
      out.push_back(std::move(joined));
    }
  }
  return out;
}

// True on the request that follows a tool call. A scripted handler uses it to tell the first
// round, where it asks for the tool, from the second, where it gives the final answer.
bool last_message_is_tool_result(const vt::RecordedRequest& request) {
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  return body.is_object() && body.contains("messages") && body["messages"].is_array() && !body["messages"].empty() &&
         body["messages"].back().value("role", "") == "tool";
}

// Dispatches whose specialist really runs: the engine of a temporary home
// whose keyless local account is the loopback script server, so the run's
// requests, tool calls and final answer are the script's, and its worktree
// and merge are real git in the repository.
class DispatchRuns : public wt::testing::CampaignRepoTest {
 protected:
  void SetUp() override {
    CampaignRepoTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The account has to be in the temporary home's configuration before start_panel creates the
    // engine.
    ASSERT_TRUE(app::testing::seed_local_account(home_.config(), server_.base_url() + "/v1"));
  }
  void TearDown() override {
    // Runs are stopped first, while the panel and engine they use still exist. The panel goes
    // before the engine it draws services from, and PATH is restored last, once their threads are
    // gone. The check covers a test that ended before start_panel.
    if (panel_) stop_panel_runs(panel_->services, panel_->open_sessions());
    panel_.reset();
    engine_.reset();
    path_.reset();
    CampaignRepoTest::TearDown();
  }
  // The engine and the panel on the repository. A `path` replaces PATH
  // first, before any of their threads reads the environment.
  void start_panel(std::optional<std::string> path = std::nullopt) {
    if (path) path_.emplace("PATH", *path);
    auto created = engine::Engine::create(engine::EngineOptions{});
    ASSERT_TRUE(created) << created.error().message;
    engine_ = std::move(*created);
    panel_.emplace(AgentPanel::create(ui_.ctx()));
    panel_->services.run_services = panel_run_services(*engine_, settings_);
    // Reads the choices from the user folders, which lie in the temporary home here, so the run
    // uses the seeded local account.
    adopt_model_choices(panel_->services,
                        settings::load_model_choices(settings::UserFolders::for_user(), engine_->notices()));
    panel_->shown().folder = repo;
    panel_->visible().project_folder = repo;
  }
  // One frame of the pass's dispatch steps: the drain, then the launcher.
  void frame() {
    ui_.frame([&](ui::Context& ctx) {
      // Results are taken in before the launcher looks at the queue, so it decides on the state
      // after this frame's finished work.
      panel_->drain_events(ctx, repo);
      // Built anew for each frame because the panel is optional and exists only after start_panel.
      PanelDispatchHost host(*panel_);
      (void)launch_dispatches(host, ctx);
    });
  }
  template <typename F>
  bool frames_until(F&& done) {
    return vt::wait_until([&] {
      frame();
      return done();
    });
  }
  const chat_text::DispatchCard* card(std::uint64_t n) { return find_dispatch_card(panel_->open_sessions(), n); }
  bool finished(std::uint64_t n) {
    const chat_text::DispatchCard* c = card(n);
    return c != nullptr && !c->running && !c->summary.empty();
  }
  std::uint64_t dispatch(const std::string& task) {
    // The task doubles as the title, so shortening a long one is left to open_dispatch. The empty
    // name gives the default specialist.
    return open_dispatch(panel_->services, panel_->visible(), repo, "", task, task);
  }

  // The home and the server come before the engine and the panel, so they are destroyed after
  // them.
  app::testing::ScopedTempHome home_{"dispatch-run-home"};
  vt::ScriptServer server_;
  settings::Settings settings_;
  app::testing::HeadlessUi ui_{400, 300};
  std::unique_ptr<engine::Engine> engine_;
  std::optional<AgentPanel> panel_;
  std::optional<vt::ScopedEnv> path_;
};

// Without git no worktree can be made: while a run works in the checkout
// the card waits and says why; once nothing runs the specialist works in
// the primary checkout itself.
TEST_F(DispatchRuns, WithoutGitTheCardSaysWhyAndTheSpecialistRunsInPlaceOnceNothingRuns) {
  vt::ScriptedResponse answer;
  answer.path = "/v1/chat/completions";
  // Decides by the content of the request and not by a count. The first request gets a Write call
  // for landed.txt; the next one ends in that tool's result and gets the closing reply.
  answer.handler = [](const vt::RecordedRequest& request) {
    if (last_message_is_tool_result(request)) return vt::sse_response(vt::cc_reply("Wrote landed.txt in place."));
    return vt::sse_response(
        vt::cc_tool_call_reply("call_land", "Write", {{"file_path", "landed.txt"}, {"content", "landed\n"}}));
  };
  server_.add(answer);
  // An empty folder as the whole PATH, so a search for git finds nothing.
  vt::TempDir no_git("no-git-bin");
  // An ASSERT inside start_panel only returns from that function; this wrapper ends the test as
  // well, before it uses a panel that was not made.
  ASSERT_NO_FATAL_FAILURE(start_panel(no_git.path().string()));
  const std::uint64_t n = dispatch("Write landed.txt");
  // Set before the first frame, so the launcher already finds the checkout in use when it first
  // looks at the request.
  panel_->visible().run.running = true;  // the operator's run works in the checkout
  ASSERT_TRUE(frames_until([&] { return card(n)->detail.starts_with("waiting for idle tree ("); }))
      << card(n)->detail;
  EXPECT_NE(card(n)->detail.find(git::kGitMissingGuidance), std::string::npos) << card(n)->detail;
  EXPECT_TRUE(card(n)->queued);
  EXPECT_TRUE(panel_->shown().channels.empty());
  // The model has not been asked while the card waits: the specialist starts only once it has a
  // place to work.
  EXPECT_EQ(server_.request_count(), 0u);
  panel_->visible().run.running = false;
  ui_.advance(2.0);  // past the retry wait
  ASSERT_TRUE(frames_until([&] { return finished(n); })) << card(n)->detail;
  EXPECT_TRUE(card(n)->detail.starts_with("no worktree (")) << card(n)->detail;
  EXPECT_NE(card(n)->detail.find(git::kGitMissingGuidance), std::string::npos) << card(n)->detail;
  EXPECT_TRUE(card(n)->detail.ends_with(") \u2014 running in place\u2026")) << card(n)->detail;
  EXPECT_EQ(card(n)->summary, "Wrote landed.txt in place.");
  EXPECT_EQ(card(n)->files_changed, 1u);
  EXPECT_EQ(read_text(repo / "landed.txt"), "landed\n");
  EXPECT_FALSE(std::filesystem::exists(repo / ".vessarin" / "worktrees" / ("dispatch-" + std::to_string(n))));
}

// The worktree folder deleted while its run works, after a commit on its
// branch: the finish prunes the worktree and merges the branch, so the
// committed work reaches the checkout and the card ends with the summary.
// The run's log brings a folder of that name back; nothing is committed
// from it, as git there would take the primary checkout's own changes.
TEST_F(DispatchRuns, AWorktreeDeletedWhileItsRunWorksStillMergesItsCommittedWork) {
  vt::ScriptedResponse answer = vt::sse_response(vt::cc_reply("Finished the kept work."));
  answer.path = "/v1/chat/completions";
  // The reply is held before its headers, so the run stays in the middle of its request until
  // release(). That gives the test a fixed moment in which to change the worktree.
  answer.delay_before_headers = vt::kHold;
  server_.add(answer);
  ASSERT_NO_FATAL_FAILURE(start_panel());
  const std::uint64_t n = dispatch("Keep some work");
  // A request at the server proves that the worktree was made and the run has begun, so the chat
  // and its folder can be read below.
  ASSERT_TRUE(frames_until([&] { return server_.request_count() >= 1; }));
  ASSERT_EQ(panel_->shown().channels.size(), 1u);
  ASSERT_TRUE(panel_->shown().channels[0].isolation_worktree);
  const std::filesystem::path folder = *panel_->shown().channels[0].isolation_worktree;
  const std::string branch = *panel_->shown().channels[0].isolation_branch;
  EXPECT_TRUE(card(n)->running);
  write_text(folder / "kept.txt", "kept\n");
  git_ok(folder, {"add", "kept.txt"});
  git_ok(folder, {"commit", "-q", "-m", "kept work on the branch"});
  std::filesystem::remove_all(folder);
  // The operator's own work in the primary checkout, not committed.
  write_text(repo / "operator-notes.txt", "mine\n");
  server_.release();
  ASSERT_TRUE(frames_until([&] { return finished(n); }));
  EXPECT_EQ(card(n)->summary, "Finished the kept work.");
  EXPECT_TRUE(panel_->shown().channels.empty());
  EXPECT_EQ(git_text(repo, {"worktree", "list", "--porcelain"}).find(folder.string()), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(branch_exists(branch));
  const std::string subjects = git_text(repo, {"log", "--format=%s", "main"});
  EXPECT_NE(subjects.find("kept work on the branch"), std::string::npos) << subjects;
  EXPECT_NE(subjects.find("dispatch: merge #" + std::to_string(n)), std::string::npos) << subjects;
  EXPECT_EQ(read_text(repo / "kept.txt"), "kept\n");
  EXPECT_EQ(git_text(repo, {"status", "--porcelain"}), "?? operator-notes.txt");
}

// A task of a megabyte reaches the model whole as the specialist's prompt;
// its card shows a title of at most 60 characters.
TEST_F(DispatchRuns, AMegabyteTaskReachesTheModelWholeUnderAShortTitle) {
  vt::ScriptedResponse answer = vt::sse_response(vt::cc_reply("Read it all."));
  answer.path = "/v1/chat/completions";
  server_.add(answer);
  ASSERT_NO_FATAL_FAILURE(start_panel());
  std::string task;
  for (int line = 0; task.size() < (1u << 20); ++line) {
    // The quotes and the backslash need escaping in the request's JSON, so an error in that step
    // would show as a changed text. The line number makes every line different.
    task += "Step " + std::to_string(line) + ": check the \"ledger\" entry \\ and note it.\n";
  }
  // The loop overshoots by part of a line; this cuts the text to exactly 1,048,576 bytes.
  task.resize(1u << 20);
  // The cut could fall on a blank or a line end. A closing full stop keeps trimming of the prompt
  // from changing the text that the search below looks for.
  task.back() = '.';
  const std::uint64_t n = dispatch(task);
  EXPECT_LE(text::char_count(card(n)->title), 60u) << card(n)->title;
  EXPECT_TRUE(card(n)->title.starts_with("Step 0: check the \"ledger\" entry")) << card(n)->title;
  ASSERT_TRUE(frames_until([&] { return finished(n); }));
  EXPECT_EQ(card(n)->summary, "Read it all.");
  ASSERT_GE(server_.request_count(), 1u);
  bool whole = false;
  for (const std::string& t : user_texts(server_.requests().front())) {
    // Searches within the message instead of comparing it, so the prompt may put other text around
    // the task.
    if (t.find(task) != std::string::npos) whole = true;
  }
  EXPECT_TRUE(whole) << "the first request did not carry the task whole";
}

}  // namespace
}  // namespace vessarin::agent_panel
