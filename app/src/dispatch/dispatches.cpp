/*
 * Takes a delegated task from a queued request to a finished card, and gives ordinary chats a
 * worktree of their own that is merged back later. open_dispatch puts the card in a transcript and
 * the request in the queue; launch_dispatches turns requests into worktree jobs while the
 * concurrency limit leaves room. The git jobs run on the workspace's lane with copied data, touch
 * no chat and answer through the results channel; drain_dispatch_steps takes the answers and
 * changes chats and cards. git_in_flight marks a chat whose job is out, so that no second one is
 * posted before the answer.
 */
#include "dispatch/dispatches.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>
#include <utility>

#include "agent/roster/roster_services.hpp"
#include "agent/run_start/model_route.hpp"
#include "dispatch/dispatch_host.hpp"
#include "campaign_scheduler/campaign_shipping.hpp"
#include "chat_parts/run_services.hpp"
#include "chat_text/closing_summary.hpp"
#include "chat_text/live_status.hpp"
#include "git/base/git_runner.hpp"
#include "git/worktree/git_helpers.hpp"
#include "git/worktree/worktree.hpp"
#include "mission_board/agent_router.hpp"
#include "tool_cards/diff_card.hpp"
#include "util/text.hpp"
#include "util/folder_listing.hpp"
#include "widgets/name_colour.hpp"

namespace vessarin::agent_panel {

namespace wt = git::worktree;
using sessions::EntryRole;

namespace {

constexpr std::size_t kDispatchTitleChars = 60;
constexpr std::size_t kCommitSubjectChars = 60;
// A request whose worktree could not be made while work ran is tried again
// after this long, not every frame.
constexpr double kWaitingRetrySeconds = 1.0;

// Trims before looking for the line break, so leading blank lines do not give an empty subject:
// "\n  Fix login \nmore" gives "Fix login". Without a line break find returns npos and substr
// takes the whole text. Blank text gives an empty string, which the commit messages replace with
// "work".
std::string dsp_first_line(std::string_view text, std::size_t max_chars) {
  const std::string_view trimmed = text::trim(text);
  const std::size_t end = trimmed.find('\n');
  std::string_view line = text::trim(trimmed.substr(0, end));
  return std::string(text::take_chars(line, max_chars));
}

// The last assistant entry's text that is not blank; none without.
const std::string* dsp_last_assistant_text(const ChatChannel& chat) {
  // Walks from the newest entry back. The pointer returned leads into the transcript itself, so it
  // must be used before entries are added or removed.
  for (auto it = chat.transcript.entries.rbegin(); it != chat.transcript.entries.rend(); ++it) {
    if (it->role == EntryRole::Assistant && !text::is_blank(it->text)) return &it->text;
  }
  return nullptr;
}

// Null while the panel has no run services; the lanes are handed that null as it is.
BlockingPool* dsp_pool(const PanelServices& svc) {
  return svc.run_services ? svc.run_services->start.pool : nullptr;
}

NoticeSink dsp_notices() { return NoticeSink::standard_error(); }

// Finds a chat by its channel id among the open sessions. The index is set for a chat in the
// session's list and none for the shown chat, which is not part of that list and so cannot be
// dropped by index. When nothing is found, the out parameters keep what they held. The pointer
// leads into the session, so adding or dropping a chat can invalidate it.
ChatChannel* dsp_chat_by_id(DispatchHost& host, std::uint64_t channel_id, ProjectSession** owner = nullptr,
                            std::optional<std::size_t>* index = nullptr) {
  for (ProjectSession& s : host.open_sessions().sessions) {
    if (s.visible.channel_id == channel_id) {
      if (owner) *owner = &s;
      if (index) *index = std::nullopt;
      return &s.visible;
    }
    for (std::size_t i = 0; i < s.channels.size(); ++i) {
      if (s.channels[i].channel_id == channel_id) {
        if (owner) *owner = &s;
        if (index) *index = i;
        return &s.channels[i];
      }
    }
  }
  return nullptr;
}

// The chat's own folder wins over its session's: a dispatch whose project was closed meanwhile is
// listed under the shown project, yet must be merged into the repository it was asked for.
std::filesystem::path dsp_workspace_of(const ProjectSession& project, const ChatChannel& chat) {
  if (chat.project_folder) return *chat.project_folder;
  return project.folder;
}

// The roster agent the request names: its id or display name, compared
// trimmed and lower-cased; else the routing's pick for the task.
// Reads the roster file: runs in the dispatch's worktree job.
std::optional<agent::roster::Agent> dsp_choose_agent(const std::shared_ptr<PanelRunServices>& run,
                                                     const std::filesystem::path& workspace, std::string_view asked,
                                                     std::string_view task) {
  // A name that matches no agent is not an error: it falls through to the routing like a blank
  // one. Without a roster service the result is none, and the dispatch runs without an agent under
  // the name "Specialist".
  const std::string wanted = text::to_lower_ascii(text::trim(asked));
  std::vector<agent::roster::Agent> roster = agent::roster::load_agents(workspace);
  if (!wanted.empty()) {
    for (const agent::roster::Agent& a : roster) {
      if (text::to_lower_ascii(a.id) == wanted || text::to_lower_ascii(a.display_name) == wanted) return a;
    }
  }
  if (run && run->roster) return mission_board::route_task_agent(workspace, task, *run->roster);
  return std::nullopt;
}

// The colour depends on the name alone, so a card takes a new one when its agent becomes known.
// Alpha is fixed at 255, whatever the widget colour holds.
chat_text::Rgba8 dsp_colour(std::string_view name) {
  const ui::Color32 c = widgets::name_hue_color(name);
  return chat_text::Rgba8{c.r, c.g, c.b, 255};
}

// Raises the number counter above every card and kept number in the
// transcripts, scanning only what was added since the last look.
void dsp_scan_numbers(DispatchHost& host) {
  auto& scanned = host.services().dispatches.scanned_entries;
  host.open_sessions().for_each_chat([&](const ChatChannel& c) {
    const auto& entries = c.transcript.entries;
    // A chat seen for the first time starts at 0. With 40 entries seen and 55 present, only 40 to
    // 54 are read; if the transcript now holds 12, it was replaced and is read again from the
    // start.
    std::size_t& seen = scanned[c.channel_id];
    if (seen > entries.size()) seen = 0;  // replaced (an opened chat)
    for (std::size_t i = seen; i < entries.size(); ++i) {
      // A number can stand in the entry's own field or in its card's record, so both are looked
      // at.
      if (entries[i].dispatch_no) note_dispatch_number_in_use(*entries[i].dispatch_no);
      if (entries[i].notice && entries[i].notice->dispatch) note_dispatch_number_in_use(entries[i].notice->dispatch->id);
    }
    seen = entries.size();
  });
}

// The numbers of the project's kept "halvicor/dispatch-N" branches, listed
// once per workspace on its lane (ahead of any worktree it will make).
void dsp_list_kept_branches(PanelServices& svc, const std::filesystem::path& workspace) {
  // The insert doubles as the check: it fails for a workspace already in the set, so the later
  // calls, one in each drain, cost no git process. The mark is set before the job runs, so a
  // listing that fails is not tried again.
  if (!svc.dispatches.branches_listed.insert(workspace).second) return;
  svc.dispatches.lanes->post(
      workspace,
      [workspace] {
        auto listed = wt::run_git_for_output(workspace, {"for-each-ref", "--format=%(refname:short)", "refs/heads/halvicor/"});
        if (!listed) return;
        for (std::string_view line : wt::output_lines(*listed)) {
          if (auto n = dispatch_number_of_branch(text::trim(line))) note_dispatch_number_in_use(*n);
        }
      },
      dsp_pool(svc));
}

bool dsp_branch_exists(const std::filesystem::path& folder, const std::string& branch) {
  return wt::run_git_for_output(folder, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}).ok();
}

// The worktree of a dispatch, on a branch no earlier work holds: a kept
// "dispatch-N" (its work not merged) is never reused.
Result<wt::CampaignWorktree> dsp_make_dispatch_worktree(const std::filesystem::path& workspace, std::uint64_t n) {
  // Branches are looked up from the main worktree's root, since the workspace may itself be a
  // linked worktree. With "dispatch-7" taken the loop tries "dispatch-7-r2", then "-r3" and so on.
  // The search is bounded and ends at "-r49", which goes to the creation without a lookup of its
  // own.
  const std::filesystem::path root = wt::main_worktree_root(workspace);
  std::string name = "dispatch-" + std::to_string(n);
  for (int k = 2; k < 50 && dsp_branch_exists(root, wt::campaign_worktree_place(root, name).branch); ++k) {
    name = "dispatch-" + std::to_string(n) + "-r" + std::to_string(k);
  }
  return wt::create_campaign_worktree(root, name, std::nullopt);
}

// Whether the worktree's folder is still a checkout of its own: it holds
// the ".git" link. A deleted folder can come back holding only what the
// run wrote after (its log); git run there would act on the primary
// checkout around it.
bool dsp_worktree_present(const wt::CampaignWorktree& w) {
  std::error_code ec;
  return std::filesystem::exists(w.path / ".git", ec);
}

// After a clean merge of a worktree whose folder was deleted: its branch
// goes (only when merged), and so does a folder that came back holding
// nothing but the run's own state folder.
void dsp_clear_vanished(const std::filesystem::path& root, const wt::CampaignWorktree& w) {
  (void)git::run_git_retrying_on_index_lock(root, {"branch", "-d", "--", w.branch});
  // Anything in the folder besides ".vessarin" means somebody's files are there, and the return
  // leaves the folder alone. A listing that failed may look empty, so its error is checked before
  // remove_all.
  const fs::FolderListing listing = fs::list_folder(w.path);
  for (const fs::FolderEntry& entry : listing.entries) {
    if (entry.path.filename() != ".vessarin") return;
  }
  std::error_code ec;
  if (!listing.error) std::filesystem::remove_all(w.path, ec);
}

// Whether a worktree holds work a removal would lose: changes not
// committed, or a branch the checkout does not contain.
bool dsp_holds_work(const std::filesystem::path& workspace, const wt::CampaignWorktree& w) {
  // Unsure counts as holding work: when git status itself fails the answer is true and the
  // worktree is kept. A vanished folder skips this test, because git run there would report on the
  // checkout around it, and its branch alone decides.
  if (dsp_worktree_present(w)) {
    auto status = wt::run_git_for_output(w.path, {"status", "--porcelain"});
    if (!status || !text::is_blank(*status)) return true;
  }
  return dsp_branch_exists(workspace, w.branch) && !wt::is_merged_into_head(workspace, w.branch);
}

// Whether a run writes into the project's primary checkout right now.
bool dsp_checkout_busy(const PanelServices& svc, const ProjectSession& project) {
  // Counts the writers of the admission snapshot, taken from the point of view of the project's
  // shown chat. Both merge steps ask this before posting, since a merge changes the same files
  // such a run is writing.
  return admission_snapshot(svc, project, project.visible).writers > 0;
}

// What the finishing job needs, copied out of the chat: the job runs on the pool while the chat
// list may grow, shrink or move.
struct FinishJob {
  std::uint64_t channel_id = 0;
  std::uint64_t dispatch_no = 0;
  std::filesystem::path workspace;
  wt::CampaignWorktree worktree;
  std::string summary;
  std::optional<std::string> error;
};

// Runs on the lane: commits the worktree, merges its branch into the workspace and removes the
// worktree. The returned synthesis becomes the card's text. It starts as the run's summary, so a
// clean merge leaves it as it is, while the other endings say where the work can be found.
DispatchFinished dsp_run_finish(const FinishJob& job) {
  DispatchFinished out{job.channel_id, job.dispatch_no, job.summary, false};
  const std::string folder = job.worktree.path.string();
  const std::filesystem::path root = wt::main_worktree_root(job.workspace);
  // A failed run is neither committed nor merged. Its worktree goes only when it holds nothing a
  // removal would lose; otherwise the card names the folder and the branch.
  if (job.error) {
    out.synthesis = "The specialist stopped with an error: " + *job.error;
    if (dsp_holds_work(job.workspace, job.worktree)) {
      out.synthesis += "\n\nIts work is kept in worktree " + folder + " on branch `" + job.worktree.branch + "`.";
    } else {
      (void)wt::remove_worktree(root, job.worktree, dsp_notices());
    }
    return out;
  }
  // Pruning makes git forget the missing folder. While it is still registered, git takes the
  // branch as checked out there and refuses to delete it after the merge. There is nothing to
  // commit in this case, so the commit step is skipped.
  const bool vanished = !dsp_worktree_present(job.worktree);
  if (vanished) {
    // The folder went while the dispatch ran: whatever it committed is
    // still on its branch, which is merged like any other.
    (void)git::run_git_retrying_on_index_lock(root, {"worktree", "prune"});
  } else {
    auto committed = wt::git_commit_all(job.worktree.path, dispatch_commit_message(job.dispatch_no, job.summary));
    // Without a commit the branch lacks the run's last edits, so merging it would bring back part
    // of the work at best. The job stops here and leaves the worktree as it is.
    if (!committed) {
      out.synthesis = job.summary + "\n\n\u26a0 Couldn't commit the work (" + committed.error().message +
                      "). It is still in worktree " + folder + " on branch `" + job.worktree.branch + "`.";
      return out;
    }
  }
  auto merged = wt::git_merge_no_ff(job.workspace, job.worktree.branch, "dispatch: merge #" + std::to_string(job.dispatch_no));
  // Set before the result is looked at, so the shipping is told of a possible change after a
  // refused or conflicted merge as well as after a clean one.
  out.checkout_changed = true;
  if (!merged) {
    out.synthesis = job.summary + "\n\n\u26a0 Couldn't merge back automatically (" + merged.error().message +
                    "). The work is committed on branch `" + job.worktree.branch + "` (worktree " + folder +
                    ") \u2014 merge it once your main tree is clean.";
  } else if (merged->conflicted) {
    out.synthesis = job.summary + "\n\n\u26a0 Merge conflicted in " + text::join(merged->conflicts, ", ") +
                    " \u2014 the work is on branch `" + job.worktree.branch + "` (worktree " + folder +
                    "). Resolve and merge it in.";
  } else if (vanished) {
    // The removal belongs to the clean merge alone. After a refused or conflicted one the branch
    // is the only place that holds the whole work, so it stays.
    dsp_clear_vanished(root, job.worktree);
  } else {
    (void)wt::remove_worktree(root, job.worktree, dsp_notices());
  }
  return out;
}

// The merge of an isolated chat, copied out of it like a FinishJob. The commit message is built
// beforehand, because the job cannot read the transcript.
struct MergeJob {
  std::uint64_t channel_id = 0;
  std::filesystem::path workspace;
  wt::CampaignWorktree worktree;
  std::string message;
};

// The same course as a dispatch's finish, but the chat lives on afterwards: instead of a card text
// the answer says whether the merge went through. With merged false the worktree is still there
// and error holds the text for the transcript.
IsolatedMergeDone dsp_run_isolated_merge(const MergeJob& job) {
  IsolatedMergeDone out{job.channel_id, false, {}, false};
  const std::string folder = job.worktree.path.string();
  const std::filesystem::path root = wt::main_worktree_root(job.workspace);
  const bool vanished = !dsp_worktree_present(job.worktree);
  if (vanished) {
    // The folder went while the chat ran: what it committed is on its
    // branch, merged like any other.
    (void)git::run_git_retrying_on_index_lock(root, {"worktree", "prune"});
  } else if (auto committed = wt::git_commit_all(job.worktree.path, job.message); !committed) {
    out.error = "Couldn't merge this isolated chat (" + committed.error().message + "). Its committed worktree remains at " +
                folder + ".";
    return out;
  }
  auto merged = wt::git_merge_no_ff(job.workspace, job.worktree.branch, "isolated chat: merge work");
  if (!merged) {
    out.error =
        "Couldn't merge this isolated chat (" + merged.error().message + "). Its committed worktree remains at " + folder + ".";
    return out;
  }
  // Reached only when git ran the merge. A conflict counts as a change too, since it can leave the
  // checkout in the middle of a merge.
  out.checkout_changed = true;
  if (merged->conflicted) {
    out.error = "Isolated chat needs a merge resolution in " + std::to_string(merged->conflicts.size()) + ": " +
                text::join(merged->conflicts, ", ") + ". Its worktree is kept at " + folder + ".";
    return out;
  }
  if (vanished) {
    dsp_clear_vanished(root, job.worktree);
  } else {
    (void)wt::remove_worktree(root, job.worktree, dsp_notices());
  }
  out.merged = true;
  return out;
}

// Called from the pool. The answers are taken during a drain, so the repaint asks for a frame that
// will collect this one; an answer the channel did not accept asks for none.
void dsp_send(const ChannelPtr<DispatchGitResult>& out, ui::Context ctx, DispatchGitResult r) {
  if (out->send(std::move(r))) ctx.request_repaint("dispatch git");
}

// Sets the card's finished state and publishes it.
void dsp_complete_card(PanelServices& svc, PanelSessions chats, std::uint64_t n, std::string synthesis,
                       const DispatchOutcome& counts) {
  update_dispatch_card(chats, n, [&](chat_text::DispatchCard& c) {
    c.queued = false;
    c.running = false;
    c.needs_answer = false;
    c.activity.reset();
    // A "running in place" aside stays: it says where the work went.
    if (c.detail == kDispatchStarting || c.detail.starts_with("waiting for idle tree")) c.detail.clear();
    // The change runs at once inside update_dispatch_card, so the text can be moved out of the
    // parameter. When the card is gone the change is not run, and the publishing finds nothing to
    // send either.
    c.summary = std::move(synthesis);
    c.files_changed = counts.files;
    c.lines_added = counts.insertions;
    c.lines_removed = counts.deletions;
  });
  publish_dispatch_card(svc, chats, n);
}

// Erasing moves the later chats one place forward, so references into the list are stale after
// this call and a loop over it must not advance its index. The scan mark goes with the chat, as
// its channel is no longer read.
void dsp_drop_chat(DispatchHost& host, ProjectSession& project, std::size_t index) {
  host.services().dispatches.scanned_entries.erase(project.channels[index].channel_id);
  project.channels.erase(project.channels.begin() + static_cast<std::ptrdiff_t>(index));
  host.note_chats_changed();
}

// A waiting request's chat, once its worktree is known: made, the card
// marked running, the run started in the background.
void dsp_start_dispatch_chat(DispatchHost& host, ui::Context& ctx, DispatchWorktreeMade made) {
  PanelServices& svc = host.services();
  // The request leaves "preparing" before anything else, so it stops counting against the
  // concurrency limit whichever way this goes. If it is put back in the queue below, it competes
  // for a free place like any other.
  auto prep = svc.dispatches.preparing.find(made.dispatch_no);
  const std::optional<agent::roster::Agent> agent = made.agent;
  if (prep != svc.dispatches.preparing.end()) svc.dispatches.preparing.erase(prep);
  const DispatchRequest& req = made.request;
  const std::string name =
      agent && !text::is_blank(agent->display_name) ? agent->display_name : std::string("Specialist");
  update_dispatch_card(host.open_sessions(), req.dispatch_no, [&](chat_text::DispatchCard& c) {
    c.name = name;
    c.colour = dsp_colour(name);
  });
  std::filesystem::path run_folder = req.workspace;
  if (!made.worktree) {
    // Without a worktree the run would edit the primary checkout, which is allowed only while no
    // run is active. Otherwise the request returns to the front of the queue, keeping its turn.
    if (any_run_active(host.open_sessions().sessions)) {
      update_dispatch_card(host.open_sessions(), req.dispatch_no, [&](chat_text::DispatchCard& c) {
        c.queued = true;
        c.detail = "waiting for idle tree (" + made.error + ")";
      });
      publish_dispatch_card(svc, host.open_sessions(), req.dispatch_no);
      svc.dispatches.dispatch_requests.push_front(req);
      // The pause holds the whole queue, not just this request: set at second 12.0, it lets
      // launch_dispatches start nothing before 13.0.
      svc.dispatches.retry_after = ctx.time() + kWaitingRetrySeconds;
      return;
    }
    update_dispatch_card(host.open_sessions(), req.dispatch_no, [&](chat_text::DispatchCard& c) {
      c.detail = "no worktree (" + made.error + ") \u2014 running in place\u2026";
    });
  } else {
    run_folder = made.worktree->path;
  }
  ProjectSession* project = host.session_of(req.workspace);
  // The project may have been closed while the worktree was made. The chat is then listed under
  // the shown project, but its project_folder stays the request's workspace, which is what the
  // merge back uses.
  if (project == nullptr) project = &host.shown();
  ChatChannel chat = host.new_chat();
  chat.agent = agent;
  chat.dispatch_id = req.dispatch_no;
  chat.project_folder = req.workspace;
  // Both fields are set together or not at all. dsp_finish_dispatches takes a chat without them as
  // one that ran in place, with nothing to commit or merge.
  if (made.worktree) {
    chat.isolation_worktree = made.worktree->path;
    chat.isolation_branch = made.worktree->branch;
  }
  project->channels.push_back(std::move(chat));
  host.note_chats_changed();
  // Taken after the push, because the run must start on the stored chat and not on the moved-from
  // local. The reference holds only while no chat is added to or dropped from this list.
  ChatChannel& started = project->channels.back();
  // The dispatch was confirmed (by the operator or the delegating run) and
  // its edits go to a worktree of its own that is merged back: the
  // first-edit question would find nobody standing by in that worktree and
  // be answered with a rejection, so the run starts with edits approved.
  started.run.edits_approved = true;
  RunStartArgs args;
  // The project stays the request's workspace while the run works in the worktree; the two are the
  // same folder only when it runs in place.
  args.project_folder = req.workspace;
  args.run_folder = run_folder;
  args.prompt = req.task;
  args.model = current_model_id(svc);
  args.mode = settings::PermissionMode::AcceptEdits;
  args.agent = agent;
  host.start_run(started, ctx, std::move(args));
  // A run that could not start ends the dispatch as failed at the next
  // drain, so its card does not spin for ever.
  if (!started.run.running && !started.report.last_error) started.report.last_error = "the run did not start";
  update_dispatch_card(host.open_sessions(), req.dispatch_no, [&](chat_text::DispatchCard& c) {
    c.queued = false;
    c.running = started.run.running;
    if (c.detail == kDispatchStarting) c.detail.clear();
  });
  publish_dispatch_card(svc, host.open_sessions(), req.dispatch_no);
  ctx.request_repaint("dispatch started");
}

void dsp_apply_finished(DispatchHost& host, DispatchFinished done) {
  ProjectSession* project = nullptr;
  std::optional<std::size_t> index;
  host.services().dispatches.git_in_flight.erase(done.channel_id);
  ChatChannel* chat = dsp_chat_by_id(host, done.channel_id, &project, &index);
  DispatchOutcome counts;
  // The counts come from the transcript, so they must be taken before the chat is dropped. If the
  // chat was closed while the job ran, the card still completes, with zero counts.
  if (chat != nullptr) counts = dispatch_outcome(*chat);
  if (done.checkout_changed) host.shipping().checkout_changed = true;
  if (chat != nullptr && index) dsp_drop_chat(host, *project, *index);
  dsp_complete_card(host.services(), host.open_sessions(), done.dispatch_no, std::move(done.synthesis), counts);
}

void dsp_apply_isolated_merge(DispatchHost& host, IsolatedMergeDone done) {
  host.services().dispatches.git_in_flight.erase(done.channel_id);
  ProjectSession* project = nullptr;
  ChatChannel* chat = dsp_chat_by_id(host, done.channel_id, &project);
  // Noted before the missing chat ends the function: the merge reached the checkout even if the
  // chat was closed meanwhile.
  if (done.checkout_changed) host.shipping().checkout_changed = true;
  if (chat == nullptr) return;
  // Cleared on failure too. Otherwise dsp_merge_isolated would post the same merge again in the
  // next drain and add an error entry each time.
  chat->merge_pending = false;
  if (!done.merged) {
    chat->transcript.entries.push_back(new_transcript_entry(EntryRole::Error, std::move(done.error)));
    return;
  }
  // The worktree has been handed to removal, so the chat goes back to being an ordinary one in the
  // project's folder. Left in place, the old path would point its next run at a folder that may be
  // gone.
  chat->isolation_worktree.reset();
  chat->isolation_branch.reset();
  chat->isolated = false;
  chat->project_folder = project->folder.empty() ? chat->project_folder : std::optional(project->folder);
  chat->transcript.entries.push_back(new_transcript_entry(EntryRole::Note, std::string(kIsolatedMergedNote)));
}

void dsp_apply_isolated_worktree(DispatchHost& host, IsolatedWorktreeMade made) {
  host.services().dispatches.git_in_flight.erase(made.channel_id);
  ChatChannel* chat = dsp_chat_by_id(host, made.channel_id);
  if (chat == nullptr) return;
  if (!made.worktree) {
    chat->transcript.entries.push_back(new_transcript_entry(EntryRole::Error, std::move(made.error)));
    return;
  }
  chat->isolation_worktree = made.worktree->path;
  chat->isolation_branch = made.worktree->branch;
  chat->isolated = true;
  // A run in a worktree beside the checkout takes its questions as
  // unattended and would answer the first-edit question with a rejection;
  // the chat's edits stay in its worktree until the merge back.
  chat->run.edits_approved = true;
  chat->transcript.entries.push_back(new_transcript_entry(EntryRole::Note, std::string(kIsolateNotice)));
}

// 13. Needs-you follows each dispatch chat's question; a changed card is
// published (an unchanged one is not sent again every frame).
void dsp_refresh_cards(DispatchHost& host) {
  struct Live {
    std::uint64_t n;
    bool asks;
    std::optional<std::string> activity;
  };
  // The state of each dispatch chat is collected first and the cards are changed afterwards, since
  // a card usually sits in another chat's transcript and finding it is a walk over the chats of
  // its own.
  std::vector<Live> live;
  host.open_sessions().for_each_chat([&](const ChatChannel& c) {
    if (!c.dispatch_id) return;
    // The line the dispatch chat's own tail shows; a streaming reply has
    // none, and the card keeps the line it had.
    std::optional<std::string> activity;
    if (c.run.running) activity = chat_text::live_status_line(c.transcript.entries);
    live.push_back({*c.dispatch_id, c.run.pending_question.has_value(), std::move(activity)});
  });
  for (Live& l : live) {
    const chat_text::DispatchCard* card = find_dispatch_card(host.open_sessions(), l.n);
    if (card == nullptr) continue;
    // Worked out before the update, which replaces the record that card points into. A finished or
    // queued card takes no activity line, and an empty one leaves the old line standing.
    const bool new_activity = l.activity && card->running && card->activity != l.activity;
    if (card->needs_answer == l.asks && !new_activity) continue;
    update_dispatch_card(host.open_sessions(), l.n, [&](chat_text::DispatchCard& c) {
      c.needs_answer = l.asks;
      if (new_activity) c.activity = std::move(l.activity);
    });
    publish_dispatch_card(host.services(), host.open_sessions(), l.n);
  }
}

// 14. Finished dispatch chats, in list order: without a worktree the card
// completes at once; with one the commit, merge and removal run on the
// workspace's lane and the chat stays listed until the answer.
void dsp_finish_dispatches(DispatchHost& host, ui::Context& ctx) {
  PanelServices& svc = host.services();
  for (ProjectSession& project : host.open_sessions().sessions) {
    // Only the listed chats are walked, not the shown one. The index moves on for a chat that
    // stays; after a drop the next chat has slid into the same place.
    for (std::size_t i = 0; i < project.channels.size();) {
      ChatChannel& c = project.channels[i];
      if (!c.dispatch_id || c.run.running || svc.dispatches.git_in_flight.contains(c.channel_id)) {
        ++i;
        continue;
      }
      // Number, folder, error and outcome are copied out because the drop below destroys the chat
      // that c refers to.
      const std::uint64_t n = *c.dispatch_id;
      const std::filesystem::path ws = dsp_workspace_of(project, c);
      const std::optional<std::string> error = c.report.last_error;
      DispatchOutcome outcome = error ? DispatchOutcome{} : dispatch_outcome(c);
      if (!ws.empty() && c.isolation_worktree && c.isolation_branch) {
        // A merge waits while a run writes into the primary checkout.
        if (!error && dsp_checkout_busy(svc, project)) {
          ++i;
          continue;
        }
        FinishJob job{c.channel_id, n, ws, {*c.isolation_worktree, *c.isolation_branch}, outcome.summary, error};
        // Marked before the job is posted: the chat stays listed with its run ended, so the next
        // drain would otherwise post a second commit and merge for it.
        svc.dispatches.git_in_flight.insert(c.channel_id);
        svc.dispatches.lanes->post(
            ws, [job = std::move(job), out = svc.dispatches.results, ui = ctx] { dsp_send(out, ui, dsp_run_finish(job)); },
            dsp_pool(svc));
        ++i;
        continue;
      }
      std::string synthesis = error ? "The specialist stopped with an error: " + *error : outcome.summary;
      dsp_drop_chat(host, project, i);
      dsp_complete_card(svc, host.open_sessions(), n, std::move(synthesis), outcome);
    }
  }
}

// 15. Finished isolated chats merge back: the shown chat, then the list.
void dsp_merge_isolated(DispatchHost& host, ui::Context& ctx) {
  PanelServices& svc = host.services();
  for (ProjectSession& project : host.open_sessions().sessions) {
    if (project.folder.empty()) continue;
    project.for_each([&](ChatChannel& c) {
      if (!c.isolated || !c.merge_pending || c.run.running || !c.isolation_worktree || !c.isolation_branch ||
          svc.dispatches.git_in_flight.contains(c.channel_id)) {
        return;
      }
      // A run that ended in an error is not merged, since its work may be half done. Clearing
      // merge_pending makes this message appear once instead of in each drain.
      if (c.report.last_error) {
        c.merge_pending = false;
        c.transcript.entries.push_back(new_transcript_entry(
            EntryRole::Error, "The isolated chat stopped before it could merge. Its worktree is kept at " +
                                  c.isolation_worktree->string() + " so you can resume it."));
        return;
      }
      // merge_pending stays set here, so the next drain tries again once the checkout is free.
      if (dsp_checkout_busy(svc, project)) return;
      MergeJob job{c.channel_id, project.folder, {*c.isolation_worktree, *c.isolation_branch}, isolated_commit_message(c)};
      svc.dispatches.git_in_flight.insert(c.channel_id);
      svc.dispatches.lanes->post(
          project.folder,
          [job = std::move(job), out = svc.dispatches.results, ui = ctx] { dsp_send(out, ui, dsp_run_isolated_merge(job)); },
          dsp_pool(svc));
    });
  }
}

}  // namespace

// The name is what was asked for, or "Specialist" when that is blank; the chosen agent's name
// replaces it once the worktree answer lands. The card starts queued, matching its request.
chat_text::DispatchCard new_dispatch_card(std::uint64_t dispatch_no, std::string_view specialist,
                                          std::string_view title) {
  chat_text::DispatchCard card;
  card.id = dispatch_no;
  card.name = text::is_blank(specialist) ? std::string("Specialist") : std::string(text::trim(specialist));
  card.title = std::string(title);
  card.colour = dsp_colour(card.name);
  card.queued = true;
  return card;
}

agent::ev::DispatchCard dispatch_card_event(const chat_text::DispatchCard& card) {
  agent::ev::DispatchCard e;
  e.id = card.id;
  e.specialist = card.name;
  e.title = card.title;
  // Eight characters hold "#", three pairs of hex digits and the closing zero. Red 255, green 128
  // and blue 0 give "#ff8000".
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", card.colour.r, card.colour.g, card.colour.b);
  e.accent = hex;
  e.queued = card.queued;
  e.running = card.running;
  e.activity = card.activity;
  e.synthesis = card.summary;
  e.files = card.files_changed;
  e.insertions = card.lines_added;
  e.deletions = card.lines_removed;
  e.commits = card.commits;
  e.needs_you = card.needs_answer;
  return e;
}

namespace {

// The first entry with this number wins. The walk over the chats cannot be ended early, so the
// check on found makes the remaining calls do nothing.
sessions::TranscriptEntry* dsp_find_card_entry(PanelSessions chats, std::uint64_t n) {
  sessions::TranscriptEntry* found = nullptr;
  chats.for_each_chat([&](ChatChannel& c) {
    if (found != nullptr) return;
    for (sessions::TranscriptEntry& e : c.transcript.entries) {
      if (e.notice && e.notice->dispatch && e.notice->dispatch->id == n) {
        found = &e;
        return;
      }
    }
  });
  return found;
}

}  // namespace

// Null when no open chat holds the card. The pointer leads into a shared record that the next
// update_dispatch_card replaces, so it must not be kept across an update.
const chat_text::DispatchCard* find_dispatch_card(PanelSessions chats, std::uint64_t dispatch_no) {
  const sessions::TranscriptEntry* e = dsp_find_card_entry(chats, dispatch_no);
  return e ? &*e->notice->dispatch : nullptr;
}

// The change is made on a copy, which then takes the old record's place; rows still holding the
// old one are not disturbed. False means the card was not found and the change was not called.
// Nothing is sent to the phone here: callers publish once their change is complete.
bool update_dispatch_card(PanelSessions chats, std::uint64_t dispatch_no,
                          const std::function<void(chat_text::DispatchCard&)>& change) {
  sessions::TranscriptEntry* e = dsp_find_card_entry(chats, dispatch_no);
  if (e == nullptr) return false;
  // The records are shared read-only with the drawn rows: a changed card is
  // a new record.
  auto records = std::make_shared<chat_text::NoticeRecords>(*e->notice);
  change(*records->dispatch);
  e->notice = std::move(records);
  return true;
}

// Sends the card's whole state as it stands, so several updates in a row need one call after the
// last. Without a phone link, or once the card is gone, it does nothing.
void publish_dispatch_card(const PanelServices& svc, PanelSessions chats, std::uint64_t dispatch_no) {
  if (!svc.run_services || !svc.run_services->phone.link) return;
  const chat_text::DispatchCard* card = find_dispatch_card(chats, dispatch_no);
  if (card == nullptr) return;
  svc.run_services->phone.link->publish(dispatch_card_event(*card));
}

// Only records the dispatch; the start comes with a later launch_dispatches. The title is
// collapsed to one line and cut to 60 characters for the card, while the task goes into the
// request in full as the run's prompt. The number returned ties card, request and chat together.
std::uint64_t open_dispatch(PanelServices& svc, ChatChannel& card_chat, const std::filesystem::path& workspace,
                            std::string_view specialist, std::string_view title, std::string_view task) {
  const std::uint64_t n = next_dispatch_number();
  auto records = std::make_shared<chat_text::NoticeRecords>();
  records->dispatch = new_dispatch_card(n, specialist, text::take_chars(text::collapse_white_space(title), kDispatchTitleChars));
  sessions::TranscriptEntry entry = new_transcript_entry(EntryRole::Summary, std::string());
  entry.notice = std::move(records);
  entry.dispatch_no = n;
  card_chat.transcript.entries.push_back(std::move(entry));
  svc.dispatches.dispatch_requests.push_back(DispatchRequest{std::string(specialist), std::string(task), n, workspace});
  if (svc.run_services && svc.run_services->phone.link) {
    svc.run_services->phone.link->publish(dispatch_card_event(*card_chat.transcript.entries.back().notice->dispatch));
  }
  return n;
}

// Meant for a request that is still queued: it leaves the queue and its card leaves the
// transcript. A dispatch already handed to a worktree job is no longer in this queue, and nothing
// here stops it. An unknown number changes nothing.
void cancel_dispatch(PanelServices& svc, PanelSessions chats, std::uint64_t dispatch_no) {
  std::erase_if(svc.dispatches.dispatch_requests, [&](const DispatchRequest& r) { return r.dispatch_no == dispatch_no; });
  bool removed = false;
  chats.for_each_chat([&](ChatChannel& c) {
    if (removed) return;
    auto& entries = c.transcript.entries;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const sessions::TranscriptEntry& e) {
      return e.notice && e.notice->dispatch && e.notice->dispatch->id == dispatch_no;
    });
    if (it == entries.end()) return;
    entries.erase(it);
    removed = true;
  });
}

// Changes the order only: the request still waits for a free place and for the retry pause. One
// that is already first, or no longer queued, is left as it is.
void run_dispatch_next(PanelServices& svc, std::uint64_t dispatch_no) {
  auto& q = svc.dispatches.dispatch_requests;
  auto it = std::find_if(q.begin(), q.end(), [&](const DispatchRequest& r) { return r.dispatch_no == dispatch_no; });
  if (it == q.end() || it == q.begin()) return;
  DispatchRequest moved = std::move(*it);
  q.erase(it);
  q.push_front(std::move(moved));
}

bool launch_dispatches(DispatchHost& host, ui::Context& ctx) {
  PanelServices& svc = host.services();
  DispatchBoard& board = svc.dispatches;
  if (board.dispatch_requests.empty() || ctx.time() < board.retry_after) return false;
  // A dispatch takes up a place from the moment its worktree is being made, not just while it
  // runs; otherwise several calls in a row would launch too many before the first answer.
  std::size_t busy = board.preparing.size();
  host.open_sessions().for_each_chat([&](const ChatChannel& c) {
    if (c.dispatch_id && c.run.running) ++busy;
  });
  const std::size_t limit = agent::run_start::mission_concurrency_limit(svc.settings_mirror.mission_concurrency);
  // The comparison guards the unsigned subtraction, which would wrap to a huge number when the
  // limit was lowered below what is running. With a limit of 3, one preparing and one running, one
  // place is free.
  std::size_t free = limit > busy ? limit - busy : 0;
  bool launched = false;
  while (!board.dispatch_requests.empty() && free > 0) {
    DispatchRequest req = std::move(board.dispatch_requests.front());
    board.dispatch_requests.pop_front();
    update_dispatch_card(host.open_sessions(), req.dispatch_no,
                         [&](chat_text::DispatchCard& c) { c.detail = std::string(kDispatchStarting); });
    publish_dispatch_card(svc, host.open_sessions(), req.dispatch_no);
    // The agent is chosen by the job (the roster and the routing read files);
    // the card takes its name when the answer lands.
    board.preparing[req.dispatch_no] = std::nullopt;
    dsp_list_kept_branches(svc, req.workspace);
    board.lanes->post(
        req.workspace,
        [req, out = board.results, ui = ctx, run = svc.run_services]() mutable {
          DispatchWorktreeMade made;
          made.dispatch_no = req.dispatch_no;
          made.agent = dsp_choose_agent(run, req.workspace, req.specialist, req.task);
          auto w = dsp_make_dispatch_worktree(req.workspace, req.dispatch_no);
          if (w) {
            made.worktree = std::move(*w);
          } else {
            made.error = w.error().message;
          }
          made.request = std::move(req);
          dsp_send(out, ui, std::move(made));
        },
        dsp_pool(svc));
    --free;
    launched = true;
  }
  return launched;
}

void drain_dispatch_steps(DispatchHost& host, ui::Context& ctx) {
  PanelServices& svc = host.services();
  // The answers of the git jobs, in the order they came.
  while (std::optional<DispatchGitResult> r = svc.dispatches.results->try_recv()) {
    std::visit(
        [&](auto&& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, DispatchWorktreeMade>) {
            dsp_start_dispatch_chat(host, ctx, std::move(v));
          } else if constexpr (std::is_same_v<T, DispatchFinished>) {
            dsp_apply_finished(host, std::move(v));
          } else if constexpr (std::is_same_v<T, IsolatedMergeDone>) {
            dsp_apply_isolated_merge(host, std::move(v));
          } else {
            dsp_apply_isolated_worktree(host, std::move(v));
          }
        },
        std::move(*r));
    ctx.request_repaint("dispatch git answer");
  }
  // The kept numbers are raised in each drain, ahead of the finishing steps, so a chat's
  // transcript is scanned before that step can drop it.
  dsp_scan_numbers(host);
  if (!host.shown().folder.empty()) dsp_list_kept_branches(svc, host.shown().folder);
  dsp_refresh_cards(host);
  dsp_finish_dispatches(host, ctx);
  dsp_merge_isolated(host, ctx);
}

void request_isolated_worktree(PanelServices& svc, ChatChannel& chat, const std::filesystem::path& workspace) {
  // A worktree can only be given before it is needed: a running chat already works elsewhere, and
  // a second request while the first is out would make another. The refusal is written into the
  // chat itself.
  if (chat.run.running || chat.isolation_worktree || isolation_pending(svc, chat)) {
    chat.transcript.entries.push_back(new_transcript_entry(EntryRole::Error, std::string(kIsolateStartedError)));
    return;
  }
  svc.dispatches.git_in_flight.insert(chat.channel_id);
  svc.dispatches.lanes->post(
      workspace,
      [id = chat.channel_id, name = "chat-" + chat.session_key, workspace, out = svc.dispatches.results, ui = svc.ctx] {
        // The job knows the chat by its channel id only, since the chat may move or close
        // meanwhile. dsp_apply_isolated_worktree looks it up again when the answer arrives.
        IsolatedWorktreeMade made;
        made.channel_id = id;
        auto w = wt::create_campaign_worktree(wt::main_worktree_root(workspace), name, std::nullopt);
        if (w) {
          made.worktree = std::move(*w);
        } else {
          made.error = w.error().message;
        }
        dsp_send(out, ui, std::move(made));
      },
      dsp_pool(svc));
}

bool isolation_pending(const PanelServices& svc, const ChatChannel& chat) {
  // The in-flight mark serves the merge back as well as the making of the worktree. An isolated
  // chat already has its worktree, so a mark on it means a merge and does not count here.
  return !chat.isolated && svc.dispatches.git_in_flight.contains(chat.channel_id);
}

// Summary and counts are read from the transcript, not from git. Files are counted once each, but
// lines add up over the edits: two edits of one file adding 3 and 2 lines give one file and 5
// insertions. Failed or unfinished tool calls are left out.
DispatchOutcome dispatch_outcome(const ChatChannel& chat) {
  DispatchOutcome out;
  const std::string* last = dsp_last_assistant_text(chat);
  out.summary = last ? chat_text::closing_summary(*last) : std::string(kDispatchDone);
  // The closing summary can come out blank even from text that is not, so the standard words are
  // put in a second time.
  if (text::is_blank(out.summary)) out.summary = std::string(kDispatchDone);
  std::set<std::string> files;
  for (const sessions::TranscriptEntry& e : chat.transcript.entries) {
    if (!e.tool || e.tool->status != sessions::ToolStatus::Done) continue;
    const std::string& name = e.tool->name;
    if (name != "Edit" && name != "Write" && name != "MultiEdit") continue;
    files.insert(e.tool->summary);
    const tool_cards::DiffView diff = tool_cards::parse_diff_result(e.tool->result);
    for (std::string_view line : diff.lines) {
      switch (tool_cards::diff_line_kind(line)) {
        case tool_cards::DiffLineKind::Added: ++out.insertions; break;
        case tool_cards::DiffLineKind::Removed: ++out.deletions; break;
        case tool_cards::DiffLineKind::Other: break;
      }
    }
  }
  out.files = files.size();
  return out;
}

// Only the first line of the summary is used, cut to 60 characters before the prefix is added. For
// number 7, "Fix login\nDetails" gives "dispatch #7: Fix login", and a blank summary gives
// "dispatch #7: work".
std::string dispatch_commit_message(std::uint64_t dispatch_no, std::string_view summary) {
  std::string subject = dsp_first_line(summary, kCommitSubjectChars);
  if (subject.empty()) subject = "work";
  return "dispatch #" + std::to_string(dispatch_no) + ": " + subject;
}

// Takes the first line of the last assistant text as it stands, without the closing summary a
// dispatch uses. A chat with no such text still gets a valid subject, "isolated chat: work".
std::string isolated_commit_message(const ChatChannel& chat) {
  const std::string* last = dsp_last_assistant_text(chat);
  std::string subject = last ? dsp_first_line(*last, kCommitSubjectChars) : std::string();
  if (subject.empty()) subject = "work";
  return "isolated chat: " + subject;
}

}  // namespace vessarin::agent_panel
