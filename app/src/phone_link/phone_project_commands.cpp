/*
 * Carries out what a phone asks of the open project and handles the operator's say over MCP
 * servers a phone added. Slow work runs on a blocking pool: a pass's requests become one job,
 * which holds shared handles instead of references to the panel. Replies go from the job straight
 * to the inbox, while confirmations and failure notes wait in a shared box until
 * take_phone_mcp_confirmations collects them. draw_phone_mcp_confirmation then shows the first one
 * and hands the answer to answer_phone_mcp_confirmation, which posts the enabling job.
 */
#include "phone_link/phone_project_commands.hpp"

#include <algorithm>
#include <utility>

#include <imgui.h>

#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/mcp_client/mcp_hub.hpp"
#include "mission_views/campaigns/campaign_launch.hpp"
#include "mission_views/mission_resume.hpp"
#include "phone_link/phone_mirror.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/progress/progression.hpp"
#include "brain/rpg/quest_store.hpp"
#include "campaign_scheduler/campaign_ops.hpp"
#include "campaign_scheduler/campaign_shipping.hpp"
#include "chat_parts/chat_channel.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/run_services.hpp"
#include "git/base/file_preview.hpp"
#include "jobs/job_table.hpp"
#include "tools/base/mcp_services.hpp"
#include "ui/layers.hpp"
#include "util/blocking_pool.hpp"
#include "util/notice_sink.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

namespace stdfs = std::filesystem;

namespace {

// Uses the pool of the run services when there is one, else the global pool, so replies still work
// before run services exist.
BlockingPool& phone_reply_pool(const PanelServices& svc) {
  return svc.run_services && svc.run_services->start.pool != nullptr ? *svc.run_services->start.pool
                                                                      : BlockingPool::global();
}

}  // namespace

bool phone_kill_bg_job(PanelPhoneState& phone, jobs::JobTable& table, const ChatChannel& shown,
                       const stdfs::path& workspace, std::uint64_t id, PhoneInbox& inbox, BlockingPool& pool) {
  bool ours = false;
  for (const jobs::BackgroundJobInfo& job : table.list()) {
    if (job.job_id != id) continue;
    ours = job.workspace == workspace || jobs::same_path(job.workspace, workspace);
    if (ours) break;
  }
  if (!ours) return false;
  // The table may have lost the job since it was listed; a null result then ends the call with no
  // event sent. Otherwise this pointer is handed to the pool, so that the frame does not drop it
  // itself.
  std::shared_ptr<jobs::BackgroundJob> removed = table.remove(id);
  if (!removed) return false;
  // Ending the process tree waits for it: the pool drops the entry.
  pool.post([removed = std::move(removed)]() mutable { removed.reset(); });
  // Listed after the removal, so the stopped job is already gone from what the phones receive.
  std::vector<agent::BgJobEntry> list = phone_bg_jobs(&table, shown, workspace);
  // Made the same way as in mirror_to_phone, so its next ordinary frame finds the list unchanged
  // and does not send it twice.
  phone.jobs_signature = brain::missions::background_job_signature(bg_job_rows(list));
  // Kept in step with the list: when the last running job is stopped this turns false, and the
  // next job to start notifies again. It must be read before the list is moved into the event.
  phone.job_running = std::any_of(list.begin(), list.end(), [](const agent::BgJobEntry& j) { return j.running; });
  inbox.publish(agent::AgentEvent{agent::ev::BgJobs{std::move(list)}});
  return true;
}

agent::ev::FileDiff phone_file_diff_event(const stdfs::path& workspace, std::string_view path) {
  git::FilePreview p = git::phone_file_diff(workspace, path);
  return agent::ev::FileDiff{std::move(p.path), std::move(p.kind), std::move(p.text), p.truncated};
}

agent::ev::Progress phone_progress_event(const std::optional<stdfs::path>& workspace,
                                         brain::missions::MissionEngine* missions) {
  if (!workspace) return agent::ev::Progress{};
  // With an engine its own quest store is read. Without one, a store is opened just for this call,
  // and its notices go to standard error.
  if (missions != nullptr) return brain::progress::progress_event(brain::progress::progression_stats(*workspace, missions->store()));
  brain::rpg::QuestStore quests(brain::rpg::real_quest_files(system_clock()), system_clock(),
                                NoticeSink::standard_error());
  return brain::progress::progress_event(brain::progress::progression_stats(*workspace, quests));
}

void post_phone_replies(PanelPhoneState& phone, const PanelServices& services, const std::shared_ptr<PhoneInbox>& inbox,
                        PhoneReplyWork work) {
  if (work.empty() || !inbox) return;
  // Shared copies for the job, which may still run after this call and its references are gone.
  std::shared_ptr<PanelRunServices> run = services.run_services;
  std::shared_ptr<std::atomic<int>> jobs = phone.reply_jobs;
  std::shared_ptr<PhoneMcpConfirmationBox> box = phone.mcp_confirmation_box;
  // A server added brings the operator's confirmation: the window draws
  // its next frame for it.
  ui::Context ctx = services.ctx;
  // Raised before the post and lowered as the job's last step, so work still waiting in the pool's
  // queue is counted too.
  jobs->fetch_add(1);
  phone_reply_pool(services).post([inbox, run, box, jobs, ctx, work = std::move(work)] {
    // A diff needs a project and gets no reply without one, whereas the progress request below is
    // still answered, with zero counts.
    if (work.workspace && work.file_diff) {
      inbox->publish(agent::AgentEvent{phone_file_diff_event(*work.workspace, *work.file_diff)});
    }
    if (work.progress) {
      inbox->publish(agent::AgentEvent{phone_progress_event(work.workspace, run ? run->missions.get() : nullptr)});
    }
    if (work.workspace && (work.get_mcp_hub || work.mcp_secret || work.add_mcp_server)) {
      PhoneMcpStores stores;
      stores.servers = run ? run->mcp_servers.get() : nullptr;
      stores.secrets = run ? run->mcp_secrets : nullptr;
      PhoneMcpOutcome out =
          run_phone_mcp_commands(stores, *work.workspace, work.get_mcp_hub, work.mcp_secret, work.add_mcp_server);
      for (agent::ev::McpHub& reply : out.replies) inbox->publish(agent::AgentEvent{std::move(reply)});
      if (out.added) {
        // A server of that name still running was started from the entry
        // just replaced: it must not answer for the new one.
        if (run && run->mcp_manager != nullptr) {
          // Must come before the put below, which moves the workspace and name out of `out.added`.
          run->mcp_manager->forget(agent::mcp_client::McpClientKey::of(out.added->workspace, out.added->name));
        }
        box->put(std::move(*out.added));
        ctx.request_repaint("phone MCP server to confirm");
      }
    }
    jobs->fetch_sub(1);
  });
}

void take_phone_mcp_confirmations(PanelPhoneState& phone, ChatChannel& chat) {
  for (PhoneMcpConfirmation& c : phone.mcp_confirmation_box->take()) {
    // A newer request for the same server replaces the one still asked.
    std::erase_if(phone.mcp_confirmations, [&](const PhoneMcpConfirmation& w) {
      return w.workspace == c.workspace && w.name == c.name;
    });
    // The newer request joins at the back, so a server asked for again loses its earlier place in
    // the line.
    phone.mcp_confirmations.push_back(std::move(c));
  }
  for (std::string& note : phone.mcp_confirmation_box->take_notes()) {
    chat.transcript.entries.push_back(new_transcript_entry(sessions::EntryRole::Error, std::move(note)));
  }
}

void answer_phone_mcp_confirmation(PanelPhoneState& phone, const PanelServices& services,
                                   const std::shared_ptr<PhoneInbox>& inbox, PhoneMcpAnswer answer) {
  if (answer == PhoneMcpAnswer::None || phone.mcp_confirmations.empty()) return;
  // Moved out before the pop destroys the front entry. From here on the confirmation is gone
  // whatever follows: if enabling fails, a note tells of it and the question is not asked again.
  PhoneMcpConfirmation asked = std::move(phone.mcp_confirmations.front());
  phone.mcp_confirmations.pop_front();
  if (answer != PhoneMcpAnswer::Enable) return;
  std::shared_ptr<PanelRunServices> run = services.run_services;
  std::shared_ptr<const tools::McpServerList> servers = run ? run->mcp_servers : nullptr;
  std::shared_ptr<PhoneMcpConfirmationBox> box = phone.mcp_confirmation_box;
  if (!servers) {
    // The note goes through the box like those from the pool, so failures reach the chat by one
    // path, at the next take_phone_mcp_confirmations.
    box->put_note("The MCP server \"" + asked.name + "\" could not be enabled: no MCP server list.");
    return;
  }
  std::shared_ptr<std::atomic<int>> jobs = phone.reply_jobs;
  ui::Context ctx = services.ctx;
  jobs->fetch_add(1);
  phone_reply_pool(services).post([run, servers, box, inbox, jobs, ctx, asked = std::move(asked)] {
    // The hub page is sent only after the server was enabled. If the inbox or the secret store is
    // missing, the server stays enabled and just the page is not sent.
    if (Status on = enable_phone_mcp_server(*servers, asked); !on) {
      box->put_note(on.error().message);
      ctx.request_repaint("phone MCP server not enabled");
    } else if (inbox && run && run->mcp_secrets != nullptr) {
      inbox->publish(agent::AgentEvent{agent::mcp_client::build_mcp_hub(asked.workspace, *run->mcp_secrets)});
    }
    jobs->fetch_sub(1);
  });
}

void draw_phone_mcp_confirmation(ui::Context& ctx, PanelPhoneState& phone, const PanelServices& services,
                                 const std::shared_ptr<PhoneInbox>& inbox) {
  if (phone.mcp_confirmations.empty()) return;
  // Copied from the front confirmation, so the text does not depend on the queue while the modal
  // is drawn.
  const std::string message = phone_mcp_confirm_text(phone.mcp_confirmations.front());
  PhoneMcpAnswer answer = PhoneMcpAnswer::None;
  const ui::ModalResponse r = ui::Modal("phone-mcp-confirm").show(ctx, [&] {
    const float width = 420;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    // An empty item as wide as the wrap position holds the modal open to that width even for a
    // short message.
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::TextWrapped("%s", message.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::Button("Keep disabled")) answer = PhoneMcpAnswer::KeepDisabled;
    ImGui::SameLine();
    if (ImGui::Button("Enable")) answer = PhoneMcpAnswer::Enable;
  });
  // A button pressed in the same frame wins over a request to close. With neither, the answer
  // stays None and the question remains for the next frame.
  if (answer == PhoneMcpAnswer::None && r.close_requested) answer = PhoneMcpAnswer::KeepDisabled;
  // Called after the modal is drawn, so the queue does not change while the modal's content is
  // being built.
  answer_phone_mcp_confirmation(phone, services, inbox, answer);
}

}  // namespace vessarin::agent_panel
