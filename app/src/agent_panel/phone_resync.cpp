#include "dispatch/dispatches.hpp"
#include "agent_panel/phone_resync.hpp"

#include <cstdio>
#include <utility>

#include "agent/mcp_client/mcp_hub.hpp"
#include "agent/providers/model_rules.hpp"
#include "agent/run_start/panel_sink.hpp"
#include "agent_panel/agent_panel.hpp"
#include "composer_tools/slash_commands.hpp"
#include "account_manager/model_picker.hpp"
#include "agent_panel/phone_inbox.hpp"
#include "avatars/avatars.hpp"
#include "chat_parts/run_services.hpp"
#include "skills/skills_library.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace stdfs = std::filesystem;
namespace ev = agent::ev;
using settings::ActiveProvider;

namespace {

// A Codex model id naming another provider ("xai/…") is not a Codex choice.
bool resync_has_provider_prefix(std::string_view id) { return id.find('/') != std::string_view::npos; }

}  // namespace

std::vector<agent::ModelEntry> phone_model_entries(const AgentPanel& panel, std::string_view grok_model) {
  const PanelServices& svc = panel.services;
  PickerSources sources;
  // The sign-ins and the accounts' keys as the panel's last read of the
  // credential files found them.
  if (svc.run_services) {
    add_subscription_sessions(sources, svc);
    sources.usable_accounts = keyed_usable_accounts(svc);
  }
  sources.github_login = svc.github.github_login;
  // The current choice: the selected account's, else the route's model.
  std::pair<std::string, std::string> current;
  if (svc.selected_account) {
    current = {svc.selected_account->account_id, svc.selected_account->model_id};
  } else if (svc.provider_family == ActiveProvider::Codex) {
    current = {"codex", svc.codex_model};
  } else if (svc.provider_family == ActiveProvider::Copilot) {
    current = {"copilot", svc.copilot_model};
  } else {
    current = {"grok", std::string(grok_model)};
  }
  std::vector<agent::ModelEntry> out;
  for (const ModelGroup& group : build_model_groups(svc, panel.model_lists, sources, grok_model)) {
    for (const ModelEntry& e : group.entries) {
      if (group.id == "codex" && resync_has_provider_prefix(e.id)) continue;
      out.push_back({group.id, group.title, e.id, current.first == group.id && current.second == e.id});
    }
  }
  return out;
}


agent::ev::SlashCatalog phone_slash_catalog(brain::missions::MissionEngine* missions, const stdfs::path& workspace) {
  std::vector<SlashCatalogEntry> rows = builtin_slash_catalog(newest_runnable_campaign(missions, workspace));
  std::vector<SlashCatalogEntry> skill_rows = skill_slash_entries(skills::list_skills(workspace));
  rows.insert(rows.end(), std::make_move_iterator(skill_rows.begin()), std::make_move_iterator(skill_rows.end()));
  ev::SlashCatalog out;
  out.commands.reserve(rows.size());
  for (SlashCatalogEntry& row : rows) {
    out.commands.push_back(agent::SlashCommandEntry{std::move(row.name), std::move(row.kind), std::move(row.description)});
  }
  return out;
}

std::vector<agent::AgentEvent> phone_open_run_events(const ChatChannel& chat) {
  std::vector<agent::AgentEvent> out;
  if (!chat.run.running) return out;
  if (chat.run.live_run_start) {
    agent::AgentEvent kept = *chat.run.live_run_start;
    if (auto* start = std::get_if<ev::RunStart>(&kept)) start->established = true;
    out.push_back(std::move(kept));
  }
  for (const sessions::TranscriptEntry& e : chat.transcript.entries) {
    if (!e.tool || e.tool->status != sessions::ToolStatus::Running) continue;
    out.push_back(ev::ToolStart{e.tool->id, e.tool->name, e.tool->summary});
    for (auto line = e.tool->progress.rbegin(); line != e.tool->progress.rend(); ++line) {
      if (text::is_blank(*line)) continue;
      out.push_back(ev::SubProgress{e.tool->id, *line});
      break;
    }
  }
  return out;
}

void phone_full_resync(AgentPanel& panel, const std::shared_ptr<PhoneInbox>& inbox,
                       const std::optional<stdfs::path>& workspace, std::string_view grok_model) {
  PanelServices& svc = panel.services;
  std::shared_ptr<PanelRunServices> run = svc.run_services;
  // 1, 5.1 and 5.2: the MCP view, the roster and the slash catalogue read
  // files (and pictures): a pool job sends them, in that order, when it is
  // done.
  if (workspace) {
    std::vector<agent::roster::Agent> agents = svc.roster_workspace && *svc.roster_workspace == *workspace
                                                   ? svc.roster
                                                   : std::vector<agent::roster::Agent>{};
    BlockingPool& pool = run && run->start.pool != nullptr ? *run->start.pool : BlockingPool::global();
    std::shared_ptr<std::atomic<int>> jobs = panel.phone.resync_jobs;
    jobs->fetch_add(1);
    pool.post([inbox, run, root = *workspace, agents = std::move(agents), jobs] {
      if (run && run->mcp_secrets != nullptr) inbox->publish(agent::mcp_client::build_mcp_hub(root, *run->mcp_secrets));
      ev::Roster roster;
      if (run && run->avatars != nullptr && run->roster != nullptr) {
        for (const agent::roster::Agent& a : agents) {
          roster.agents.push_back(avatars::roster_entry_for_agent(*run->avatars, root, a, *run->roster));
        }
      }
      inbox->publish(roster);
      inbox->publish(phone_slash_catalog(run ? run->missions.get() : nullptr, root));
      jobs->fetch_sub(1);
    });
  }
  // 2. Whether a Grok sign-in is stored.
  PickerSources signed_in;
  if (run) add_subscription_sessions(signed_in, svc);
  inbox->publish(ev::ProviderAuthStatus{"grok", signed_in.grok_session});
  // 3. GitHub's sign-in is asked once; its answer reaches a later list.
  if (!svc.github.github_checked) refresh_github_login(svc);
  // 4. The model choices.
  inbox->publish(ev::Models{phone_model_entries(panel, grok_model)});
  ChatChannel& chat = panel.visible();
  // 5.3 and 5.4: the project's files and the shown chat's history.
  if (workspace) {
    inbox->publish(ev::FileIndex{panel.file_list.file_index, panel.file_list.file_index_loading});
    inbox->publish(agent::run_start::remote_history_for(workspace->string(), chat.transcript.api_messages));
  }
  // 6. The run in progress and its open tool calls.
  for (const agent::AgentEvent& e : phone_open_run_events(chat)) inbox->publish(e);
  // 7. Dispatch cards whose dispatch started.
  for (const sessions::TranscriptEntry& e : chat.transcript.entries) {
    if (e.notice && e.notice->dispatch && !e.notice->dispatch->queued) {
      inbox->publish(dispatch_card_event(*e.notice->dispatch));  // as its live publication
    }
  }
  // 8. The mission the chat works on and its checklist, or none.
  if (chat.mission_focus && !chat.mission_focus->todos.empty()) {
    inbox->publish(ev::Mission{chat.mission_focus->mission_id, chat.mission_focus->title, chat.mission_focus->status});
    inbox->publish(ev::Todos{chat.mission_focus->todos});
  } else {
    inbox->publish(ev::Mission{});
    inbox->publish(ev::Todos{});
  }
  // 9. The open question.
  if (const auto& q = chat.run.pending_question) {
    std::optional<std::uint64_t> recommended;
    if (q->recommended) recommended = *q->recommended;
    inbox->publish(ev::AskUser{q->id, q->question, q->options, q->multi, recommended});
  }
}

}  // namespace vessarin::agent_panel
