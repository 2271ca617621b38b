/*
 * Offers the visible chat a mission to take up again and, on a click, prepares the chat to run it.
 * The offer is picked from the quest store on a blocking pool and cached in the chat.
 * resume_card_room takes the answers and gives the height to reserve, and draw_resume_card draws
 * from the same cache, so the room is asked for before the drawing. A click posts a job that reads
 * and claims the mission; drain_mission_resumes later resets the chat and queues the kickoff
 * prompt. Answers find their chat by id and are dropped when its epoch or ask number has moved on.
 */
#include "mission_views/mission_resume.hpp"

#include <imgui.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "agent/roster/roster.hpp"
#include "mission_views/mission_card_host.hpp"
#include "mission_views/mission_tracking.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "chat_parts/run_services.hpp"
#include "chat_text/text_helpers.hpp"
#include "review_queue/review_items.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::agent_panel {

namespace {

namespace rpg = brain::rpg;

constexpr float kResumeMarginX = 8;
constexpr float kResumeMarginY = 5;
constexpr float kResumeGapAfter = 4;
constexpr double kResumeRecheckSeconds = 1.0;

// A claim counts whether live or lapsed, so a mission created long ago but claimed lately can
// outrank a newer one that was never claimed. The keys are compared as strings, which follows time
// only while the stamps share one format.
const std::string& resume_sort_key(const rpg::Quest& q) { return q.claim ? q.claim->claimed_at : q.created_at; }

}  // namespace

std::string resume_mission_prompt(const rpg::Quest& mission) {
  // A next action of blanks only counts as none, so the prompt then asks for a look at the capsule
  // instead.
  const std::string_view next = mission.next_action ? text::trim(*mission.next_action) : std::string_view{};
  if (!next.empty()) {
    return "Resume the mission \"" + mission.name + "\". Pick up from the recorded next action: " + std::string(next) +
           ". Keep MissionTodos current, MissionCheckpoint as you go, and MissionComplete with evidence when done.";
  }
  return "Resume the mission \"" + mission.name +
         "\" and carry it to completion \u2014 review its capsule (goal, acceptance, recent events) first, then "
         "continue, checkpointing progress and MissionComplete with evidence when done.";
}

std::string resume_mission_label(std::string_view title) {
  return "Resume: " + chat_text::ellipsize_middle(title, kResumeLabelChars);
}

namespace {

// The job's half of a resume: the mission, its agent, and the claim for
// the chat's session.
MissionResumeResult read_and_claim(brain::missions::MissionEngine& missions, MissionResumeResult out,
                                   const std::string& mission_id, const std::string& session_key,
                                   const std::optional<agent::roster::Agent>& chat_agent) {
  for (rpg::Quest& q : missions.load_quests(out.workspace)) {
    if (q.id == mission_id) {
      out.mission = std::move(q);
      break;
    }
  }
  // With no exact match the answer goes back without a mission and no claim is tried; the drain
  // then changes nothing but the pending flag.
  if (!out.mission) return out;
  if (out.mission->assigned_agent && !out.mission->assigned_agent->empty()) {
    // An assigned agent that isn't in the roster leaves `out.agent` empty: the claim then names
    // the chat's agent, and the drain sets none.
    for (agent::roster::Agent& a : agent::roster::load_agents(out.workspace)) {
      if (a.id == *out.mission->assigned_agent) {
        out.agent = std::move(a);
        break;
      }
    }
  }
  // The claim names the agent the chat will run: the mission's, else the
  // chat's own. One that fails (another live claim, the lock) leaves the run
  // to claim the mission itself.
  const std::optional<agent::roster::Agent>& runner = out.agent ? out.agent : chat_agent;
  (void)missions.claim_mission(out.workspace, out.mission->id, session_key, runner ? runner->id : std::string(),
                               runner ? runner->display_name : std::string(), kResumeLeaseSeconds, false);
  return out;
}

}  // namespace

void resume_mission(MissionViewsHost& panel, const std::filesystem::path& workspace, std::string_view mission_id) {
  ChatChannel& chat = panel.visible();
  // The drain resets the chat, which must not happen under a run, and a second click would post a
  // second claim, so neither case gets a job.
  if (chat.run.running || chat.mission_card.resume_pending) return;
  const PanelServices& svc = panel.services();
  if (!svc.run_services || !svc.run_services->missions) return;
  chat.mission_card.resume_pending = true;
  MissionResumeResult asked;
  asked.channel_id = chat.channel_id;
  // Noted at the click, so the drain can tell whether the chat was reset or moved on while the job
  // waited.
  asked.epoch = chat.record.save_epoch;
  asked.workspace = workspace;
  svc.jobs.brain_lanes->post(workspace, [missions = svc.run_services->missions, results = svc.jobs.mission_resume,
                                         ctx = svc.ctx, asked = std::move(asked), id = std::string(mission_id),
                                         session = chat.session_key, chat_agent = chat.agent] {
    results->send(read_and_claim(*missions, asked, id, session, chat_agent));
    ctx.request_repaint("mission resume");
  });
}

bool drain_mission_resumes(MissionViewsHost& panel) {
  bool took = false;
  while (std::optional<MissionResumeResult> r = panel.services().jobs.mission_resume->try_recv()) {
    took = true;
    ChatChannel* chat = project_chat_by_id(panel.open_sessions(), r->workspace, r->channel_id);
    // A chat closed, reset or moved on to a run since, or its project
    // closed, drops it.
    if (!chat || chat->record.save_epoch != r->epoch) continue;
    // Cleared before the checks below, so an answer they drop still enables the card's buttons
    // again.
    chat->mission_card.resume_pending = false;
    if (!r->mission || chat->run.running) continue;
    // The reset is the shown chat's: one no longer shown drops it too.
    if (chat != &panel.visible()) continue;
    // The reset comes first and the visible chat is fetched again after it, so the agent and the
    // kickoff go to the chat as it stands then and are not touched by the reset.
    panel.reset_shown_chat();
    ChatChannel& shown = panel.visible();
    if (r->agent) shown.agent = std::move(r->agent);
    shown.prompts.pending_kickoff = PendingKickoff{resume_mission_label(r->mission->name), resume_mission_prompt(*r->mission)};
  }
  return took;
}

std::optional<MissionResumeOffer> pick_resume_offer(const std::vector<rpg::Quest>& quests, std::string_view session_key,
                                                    const Clock& clock) {
  std::string_view claimed;
  // The mission this session holds by a live claim is found first, so the pick below can leave it
  // out. An empty key is skipped, or it would match a claim with an empty session id.
  if (!session_key.empty()) {
    for (const rpg::Quest& q : quests) {
      if (q.claim && q.claim->session_id == session_key && rpg::claim_is_live(*q.claim, clock)) {
        claimed = q.id;
        break;
      }
    }
  }
  const rpg::Quest* best = nullptr;
  for (const rpg::Quest& q : quests) {
    if (q.campaign_id || (!claimed.empty() && q.id == claimed)) continue;
    // A mission needs something to pick up from: a next action or at least one logged event.
    if (!q.next_action && q.event_log.empty()) continue;
    const rpg::BoardColumn column = q.board_column(clock);
    if (column == rpg::BoardColumn::Done || column == rpg::BoardColumn::Aborted) continue;
    // The comparison is strict, so of two missions with equal keys the one earlier in the list
    // stays.
    if (!best || resume_sort_key(q) > resume_sort_key(*best)) best = &q;
  }
  if (!best) return std::nullopt;
  return MissionResumeOffer{best->id, best->name};
}

namespace {

// The answered offers: each goes to the chat that asked while it is still
// at that ask (one of a chat or project gone meanwhile is dropped).
void take_resume_offers(MissionViewsHost& panel) {
  while (std::optional<ResumeOfferResult> r = panel.services().jobs.resume_offer->try_recv()) {
    ChatChannel* chat = project_chat_by_id(panel.open_sessions(), r->workspace, r->channel_id);
    if (!chat) continue;
    MissionResumeCache& cache = chat->mission_card.resume;
    // If the session changed after ask 3 and ask 4 has gone out since, answer 3 belongs to the old
    // session and is dropped here, while `asking` stays set for answer 4.
    if (!cache.asking || cache.ask_no != r->ask_no) continue;
    cache.asking = false;
    cache.offer = std::move(r->offer);
  }
}

}  // namespace

std::optional<MissionResumeOffer> shown_resume_offer(MissionViewsHost& panel, const std::optional<std::filesystem::path>& workspace) {
  ChatChannel& chat = panel.visible();
  const MissionResumeCache& cache = chat.mission_card.resume;
  if (!workspace || !panel_missions(panel.services()) || !chat.transcript.entries.empty()) return std::nullopt;
  // This function doesn't refresh the cache, which may still hold the offer of another project or
  // session; that one must not be drawn here.
  if (cache.workspace != workspace->string() || cache.session_key != chat.session_key) return std::nullopt;
  return cache.offer;
}

std::optional<MissionResumeOffer> resume_offer_of(MissionViewsHost& panel, const std::optional<std::filesystem::path>& workspace,
                                                  double now) {
  take_resume_offers(panel);
  ChatChannel& chat = panel.visible();
  PanelServices& svc = panel.services();
  brain::missions::MissionEngine* missions = panel_missions(svc);
  if (!workspace || !missions || !chat.transcript.entries.empty()) return std::nullopt;
  MissionResumeCache& cache = chat.mission_card.resume;
  const std::string root = workspace->string();
  // Another project or session shows no offer until its own is answered.
  if (cache.workspace != root || cache.session_key != chat.session_key) {
    // The ask number outlives the reset. Counting afresh could give a new ask the number of one
    // still on its way, and the old answer would then be taken for the new one.
    const std::uint64_t ask_no = cache.ask_no;
    cache = MissionResumeCache{};
    cache.ask_no = ask_no;
    cache.workspace = root;
    cache.session_key = chat.session_key;
  }
  // The quest file is read on the pool (the store reads it again only once
  // it changed): asked again a second after the last ask was answered.
  if (!cache.asking && (cache.asked_at < 0 || now < cache.asked_at || now - cache.asked_at >= kResumeRecheckSeconds)) {
    cache.asking = true;
    cache.asked_at = now;
    ResumeOfferResult asked;
    asked.channel_id = chat.channel_id;
    asked.ask_no = ++cache.ask_no;
    asked.workspace = *workspace;
    BlockingPool* pool = svc.run_services->start.pool;
    (pool != nullptr ? *pool : BlockingPool::global())
        .post([missions = svc.run_services->missions, out = svc.jobs.resume_offer, ctx = svc.ctx,
               session = chat.session_key, asked = std::move(asked)]() mutable {
          // The job works on its own copies and a shared snapshot, so the frame goes on meanwhile.
          // Without a snapshot the answer holds no offer but is still sent, as `asking` would
          // otherwise stay set.
          const std::shared_ptr<const rpg::QuestStoreFile> snapshot = missions->store().load_shared(asked.workspace);
          if (snapshot) asked.offer = pick_resume_offer(snapshot->quests, session, missions->clock());
          if (out->send(std::move(asked))) ctx.request_repaint("mission resume offer");
        });
  }
  // During a recheck the last answered offer stands, so the card doesn't blink each time the store
  // is asked.
  return cache.offer;
}

float resume_card_room(MissionViewsHost& panel, const std::optional<std::filesystem::path>& workspace, double now) {
  if (!resume_offer_of(panel, workspace, now)) return 0;
  // Both margins, one row of buttons and the gap: a row of 23 points gives 10 + 23 + 4 = 37. It
  // has to change together with the frame and the gap in draw_resume_card.
  return 2 * kResumeMarginY + ImGui::GetFrameHeightWithSpacing() + kResumeGapAfter;
}

bool draw_resume_card(MissionViewsHost& panel, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                      ui::Color32 accent, float width) {
  // The offer the pass made room for: an answer taken here, after the room
  // was laid out, would draw the card over the composer for a frame, and a
  // click aimed at it would land on the next frame's layout instead.
  const std::optional<MissionResumeOffer> offer = shown_resume_offer(panel, workspace);
  if (!offer) return false;
  bool resume = false, show = false;
  ui::Frame frame;
  frame.margins(ui::Margin::symmetric(kResumeMarginX, kResumeMarginY))
      .filled(ui::scale_color(accent, 0.14f))
      .stroked(ui::Stroke{1.0f, ui::scale_color(accent, 0.45f)})
      .rounded(9)
      .fixed_width(std::max(1.0f, width));
  // Taken before the frame moves the cursor. The buttons' right end is worked out from it, inside
  // the margin: left 100 and width 400 give 492.
  const float left = ImGui::GetCursorScreenPos().x;
  ImGui::PushID("mission_resume_card");
  const ui::FrameResponse r = frame.show([&] {
    // The buttons stay disabled from the click until the drain takes the job's answer.
    ImGui::BeginDisabled(panel.visible().mission_card.resume_pending);
    draw_mission_resume_buttons(ctx, accent, ui::scale_color(accent, 0.14f), offer->title,
                                left + width - kResumeMarginX, resume, show);
    ImGui::EndDisabled();
  });
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0, kResumeGapAfter - ImGui::GetStyle().ItemSpacing.y));
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const bool over_card = r.rect.contains(mouse.x, mouse.y);
  if (over_card && !resume && !show && !ImGui::IsAnyItemHovered()) ui::tooltip(kHighlightOnBoardHint);
  // Only the bare part of the card counts; a click on a button would otherwise trigger this as
  // well as the button's own action. The window test leaves out clicks that land on another window
  // lying over the card.
  const bool card_click = over_card && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ImGui::IsAnyItemHovered() &&
                          ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  if (show || card_click) {
    panel.focus(review_queue::PanelFocus{review_queue::PanelFocus::Kind::Mission, offer->mission_id});
  }
  // The button also opens the board at the mission, while a click on the bare card stops at the
  // focus above.
  if (show) panel.commands().push(app::cmd::ShowBoardItem{false, offer->mission_id});
  if (resume && workspace) {
    resume_mission(panel, *workspace, offer->mission_id);
    ctx.request_repaint("mission resumed");
    // True says that Resume was clicked, not that the mission runs: the reset and the kickoff come
    // with a later drain, if the answer isn't dropped.
    return true;
  }
  return false;
}

}  // namespace vessarin::agent_panel
