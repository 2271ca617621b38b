/*
 * Turns the text results of two campaign tools into chat state, in two phases. While a run goes
 * on, capture_plan_tool_result parses a draft into the chat's plan dialog or keeps a created
 * campaign in chat.report. At the run's end finish_plan_on_run_end gives up on a draft that never
 * came, and settle_created_campaign takes the kept campaign and posts a job to the project's brain
 * lane. The job reads the stores and sends back a settlement, which drain_created_campaigns later
 * applies to the chat, found again by its id.
 */
#include "mission_views/campaigns/plan_capture.hpp"

#include <charconv>
#include <memory>

#include "mission_views/campaigns/plan_dialog_host.hpp"
#include "mission_views/mission_card_host.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "campaign_scheduler/campaign_card_lookup.hpp"
#include "campaign_scheduler/campaign_ops.hpp"
#include "chat_parts/run_services.hpp"
#include "chat_text/notice_records.hpp"
#include "chat_text/text_helpers.hpp"
#include "util/json_strict.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel::campaigns {

namespace {

using json::SourceValue;

// The callbacks in read_drafted_plan get a field by its position here (0 goal, 1 missions, 2
// notes), and the mission fields below work the same way, so a change of order must be made in
// both places.
constexpr json::FieldSpec kPlanFields[] = {{"goal", false}, {"missions", true}, {"notes", false}};
constexpr json::FieldSpec kPlanMissionFields[] = {
    {"name", true},           {"description", false},     {"verifyCommand", false}, {"modelRoute", false},
    {"modelRationale", false}, {"reasoningEffort", false}, {"dependsOn", false},     {"notes", false}};

// A dependency as written: a number, or a text to resolve once every name
// is known.
struct PcDependency {
  // With neither an index nor a text the entry stands for a number that cannot be an index, and
  // the resolving loop skips it.
  std::optional<std::uint64_t> index;
  std::string text;
};

// Accepts a text only if all of it, apart from outer spaces, is decimal digits: " 12 " gives 12,
// while "12a", "-1" and a value too large for 64 bits give none.
std::optional<std::uint64_t> pc_decimal(std::string_view s) {
  s = text::trim(s);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

Result<std::vector<PcDependency>> pc_dependencies(const json::StrictDocument& doc, const SourceValue& value) {
  std::vector<PcDependency> out;
  if (value.kind == SourceValue::Kind::Null) return out;
  Status s = doc.read_elements(value, [&](const SourceValue& e) -> Status {
    if (e.kind == SourceValue::Kind::Number) {
      // A whole number may be held as unsigned or signed, so both kinds are tried. 2 becomes index
      // 2, while -1 or 1.5 becomes an empty entry instead of an error, so one odd number does not
      // lose the plan.
      if (e.scalar.is_number_unsigned()) out.push_back({e.scalar.get<std::uint64_t>(), {}});
      else if (e.scalar.is_number_integer() && e.scalar.get<std::int64_t>() >= 0) out.push_back({static_cast<std::uint64_t>(e.scalar.get<std::int64_t>()), {}});
      else out.push_back({std::nullopt, {}});  // negative or fractional: dropped below
      return {};
    }
    auto t = doc.text(e);
    if (!t) return t.error();
    out.push_back({std::nullopt, std::move(*t)});
    return {};
  });
  if (!s) return s.error();
  return out;
}

}  // namespace

// Works in two passes: the strict read fills the missions and keeps their dependencies as written,
// then the last loop turns those into positions. That has to wait, since the range check needs the
// final number of missions.
Result<DraftedPlan> read_drafted_plan(std::string_view result) {
  auto parsed = json::parse_strict(result);
  if (!parsed) return std::move(parsed).error();
  const json::StrictDocument& doc = *parsed;
  DraftedPlan plan;
  // Runs parallel to plan.missions: deps[i] belongs to missions[i]. Both are pushed together, once
  // the mission was read without error.
  std::vector<std::vector<PcDependency>> deps;
  const json::RecordSpec plan_spec{"struct CampaignDraft", kPlanFields, true};
  const json::RecordSpec mission_spec{"struct CampaignDraftMission", kPlanMissionFields, true};
  Status status = doc.read_record(doc.root(), plan_spec, [&](std::size_t field, const SourceValue& value) -> Status {
    if (field == 0) {
      auto goal = doc.text(value);
      if (!goal) return goal.error();
      plan.goal = std::move(*goal);
      return {};
    }
    if (field == 2) {
      auto notes = doc.text_list(value);
      if (!notes) return notes.error();
      plan.notes = std::move(*notes);
      return {};
    }
    return doc.read_elements(value, [&](const SourceValue& element) -> Status {
      PlanMissionRow row;
      std::vector<PcDependency> row_deps;
      Status read = doc.read_record(element, mission_spec, [&](std::size_t f, const SourceValue& v) -> Status {
        switch (f) {
          case 0:
          case 1: {
            auto t = doc.text(v);
            if (!t) return t.error();
            (f == 0 ? row.name : row.description) = std::move(*t);
            return {};
          }
          case 2: {
            auto t = doc.optional_text(v);
            if (!t) return t.error();
            row.verify = t->value_or("");
            return {};
          }
          case 3:
          case 4:
          case 5: {
            // Read only to check the type: the value is dropped, but a wrong type here still fails
            // the plan.
            auto t = doc.optional_text(v);
            if (!t) return t.error();
            return {};
          }
          case 6: {
            auto d = pc_dependencies(doc, v);
            if (!d) return d.error();
            row_deps = std::move(*d);
            return {};
          }
          default: {
            auto t = doc.text_list(v);
            if (!t) return t.error();
            return {};
          }
        }
      });
      if (!read) return read;
      plan.missions.push_back(std::move(row));
      deps.push_back(std::move(row_deps));
      return {};
    });
  });
  if (!status) return status.error();
  // The dependencies as indices into the list.
  const std::size_t n = plan.missions.size();
  // Take missions "Setup" and "API", where API lists "Setup", "0" and 5. The name resolves to 0,
  // the text "0" is read as index 0, and 5 is dropped because n is 2, so depends_on becomes {0,
  // 0}: duplicates stay.
  for (std::size_t i = 0; i < n; ++i) {
    for (const PcDependency& d : deps[i]) {
      std::optional<std::uint64_t> index = d.index;
      if (!index && !d.text.empty()) {
        // Digits win over names: "1" means index 1 even if a mission is called "1", and an index
        // out of range is dropped without a search by name.
        index = pc_decimal(d.text);
        if (!index) {
          const std::string_view wanted = text::trim(d.text);
          // The search ends before i, so a name can match only an earlier mission. With equal
          // names the first one wins, and case matters.
          for (std::size_t j = 0; j < i; ++j) {
            if (text::trim(plan.missions[j].name) == wanted) {
              index = j;
              break;
            }
          }
        }
      }
      if (index && *index < n) plan.missions[i].depends_on.push_back(static_cast<std::size_t>(*index));
    }
  }
  return plan;
}

// From the text Campaign "Dark mode" (id c7) created with 3 missions this reads id c7, title Dark
// mode and count 3. The parts are found by their fixed words, so changed wording in the tool gives
// none.
std::optional<CreatedCampaign> read_created_campaign(std::string_view result) {
  CreatedCampaign out;
  // 1. The id after "(id ".
  const std::size_t marker = result.find("(id ");
  if (marker == std::string_view::npos) return std::nullopt;
  std::string_view rest = result.substr(marker + 4);
  // The id ends at white space, a bracket or a dot, so "c7)" gives "c7". If none follows, id_end
  // is npos and the rest of the text is taken.
  const std::size_t id_end = rest.find_first_of(" \t\r\n().");
  out.id = std::string(text::trim(rest.substr(0, id_end)));
  if (out.id.empty()) return std::nullopt;
  // 2. The title in quotes at the start.
  constexpr std::string_view kStart = "Campaign \"";
  if (!result.starts_with(kStart)) return std::nullopt;
  const std::size_t close = result.find('"', kStart.size());
  if (close == std::string_view::npos) return std::nullopt;
  out.title = std::string(result.substr(kStart.size(), close - kStart.size()));
  // 3. The count after "created with ".
  constexpr std::string_view kCount = "created with ";
  const std::size_t at = result.find(kCount);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = result.substr(at + kCount.size());
  std::uint64_t count = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (ec != std::errc() || end == digits.data()) return std::nullopt;
  // 4. A count of 0 leaves nothing.
  if (count == 0) return std::nullopt;
  out.mission_count = count;
  return out;
}

// A failed call changes nothing: the plan stays in Drafting, so a later successful call can still
// fill it, and otherwise finish_plan_on_run_end ends the wait.
bool capture_plan_tool_result(ChatChannel& chat, std::string_view tool_name, std::string_view result, bool ok) {
  if (!ok) return false;
  if (tool_name == "CampaignDraft") {
    CampaignPlanDialog& d = chat.plan;
    // Only an awaited draft is taken. After the first good one the stage is Review, so a second
    // result cannot overwrite rows the user may be editing.
    if (d.stage != PlanStage::Drafting) return false;
    auto plan = read_drafted_plan(result);
    if (!plan) {
      d.error = std::string(kPlanUnreadablePrefix) + plan.error().message;
      d.stage = PlanStage::Describe;
      return true;
    }
    // A title already in the dialog is kept. Otherwise it comes from the plan's goal or, if that
    // is blank, from the typed goal, shortened with a limit of 60.
    if (text::trim(d.title).empty()) {
      const std::string_view goal = text::trim(plan->goal);
      d.title = chat_text::ellipsize_middle(goal.empty() ? text::trim(d.goal) : goal, 60);
    }
    d.rows = std::move(plan->missions);
    d.notes = std::move(plan->notes);
    // The dialog draws its error in every stage, so one from an earlier attempt would stay above
    // the review if it were not cleared.
    d.error.reset();
    d.stage = PlanStage::Review;
    return true;
  }
  if (tool_name == "CampaignPlan") {
    if (auto created = read_created_campaign(result)) {
      chat.report.created_campaign = std::move(created);
      return true;
    }
  }
  return false;
}

void finish_plan_on_run_end(ChatChannel& chat) {
  // Must come after the run's last tool result was captured: a plan that arrived has moved the
  // stage to Review and is left alone here.
  if (chat.plan.stage != PlanStage::Drafting) return;
  chat.plan.stage = PlanStage::Describe;
  chat.plan.error = std::string(kPlanNotDrafted);
}

namespace {

// The job's half of a settlement: the campaign's missions counted, a
// finished one marked ready for review, and the state it is in then.
CreatedCampaignSettlement settle_state(const std::shared_ptr<brain::missions::MissionEngine>& missions,
                                       CreatedCampaignSettlement out) {
  std::uint64_t count = 0;
  for (const brain::rpg::Quest& q : missions->load_quests(out.workspace)) {
    if (q.campaign_id && *q.campaign_id == out.campaign_id) ++count;
  }
  const auto campaign = brain::campaign::find_campaign(out.workspace, out.campaign_id, missions->clock());
  // A campaign that is not found is not treated as empty: it skips both blocks and ends as a plain
  // card with the title and count the tool reported.
  if (campaign && count == 0) {
    out.outcome = CreatedCampaignOutcome::SavedWithoutMissions;
    return out;
  }
  if (campaign) {
    (void)brain::missions::CampaignEngine(missions).mark_ready_for_review(out.workspace, out.campaign_id);
    out.goal = campaign->goal;
    out.mission_count = count;
  }
  out.outcome = CreatedCampaignOutcome::Card;
  // Read a second time because mark_ready_for_review may have changed the status since the first
  // read. Its own result is ignored: the stored state decides.
  if (const auto now = brain::campaign::find_campaign(out.workspace, out.campaign_id, missions->clock())) {
    using brain::campaign::CampaignState;
    switch (now->status) {
      case CampaignState::Promoting:
      case CampaignState::Done:
      case CampaignState::Aborted: out.outcome = CreatedCampaignOutcome::Nothing; break;
      case CampaignState::ReadyForReview:
        out.outcome = CreatedCampaignOutcome::Review;
        out.title = now->title;
        out.goal = now->goal;
        break;
      case CampaignState::Planning:
      case CampaignState::Running:
      case CampaignState::Paused: break;
    }
  }
  return out;
}

// The settlement, and, for a card while a phone listens, the card's finish
// texts for it in the chat's project `phone_project` (which ask git for the
// campaign's worktree).
CreatedCampaignSettlement settle_in_store(const std::shared_ptr<brain::missions::MissionEngine>& missions,
                                          CreatedCampaignSettlement out,
                                          const std::optional<std::filesystem::path>& phone_project) {
  out = settle_state(missions, std::move(out));
  const bool card = out.outcome == CreatedCampaignOutcome::Card || out.outcome == CreatedCampaignOutcome::Review;
  if (card && phone_project) {
    out.phone_finish = look_up_campaign_card(missions.get(), *phone_project, out.campaign_id, missions->clock()).labels;
  }
  return out;
}

void post_created_card(PanelServices& svc, ChatChannel& chat, const CreatedCampaignSettlement& s, bool finished) {
  CampaignCardInfo info{s.campaign_id, s.title, s.goal, s.mission_count, finished};
  // A phone that began to listen after the job looked gets the texts of a
  // campaign whose worktree is not known.
  publish_campaign_card(svc, info,
                        s.phone_finish.value_or(brain::missions::campaign_finish_label(s.campaign_id, false, false)));
  sessions::TranscriptEntry card = new_transcript_entry(sessions::EntryRole::Summary, "");
  auto records = std::make_shared<chat_text::NoticeRecords>();
  records->campaign = chat_text::CampaignCardRecord{s.campaign_id, finished, finished, "", s.title, s.goal, s.mission_count};
  card.notice = std::move(records);
  chat.transcript.entries.push_back(std::move(card));
}

void apply_settlement(PanelServices& svc, ChatChannel& chat, const CreatedCampaignSettlement& s) {
  switch (s.outcome) {
    case CreatedCampaignOutcome::SavedWithoutMissions:
      chat.transcript.entries.push_back(new_transcript_entry(
          sessions::EntryRole::Note,
          "Campaign \"" + s.title +
              "\" was saved without any missions, so it was not offered as a runnable campaign. Open Campaigns to "
              "delete it, then create the plan again."));
      return;
    case CreatedCampaignOutcome::Nothing: return;
    case CreatedCampaignOutcome::Review:
      // The setting is read when the answer is applied, not when the job was posted, so a change
      // in between counts. With it on, the campaign is queued for shipping and no card is posted.
      if (svc.settings_mirror.agent_handles_campaigns) {
        // The panel's drain starts the ship (it holds the shipping state).
        svc.conductor.campaign_ship_queue.push_back(ShipQueueRequest{s.workspace, s.campaign_id});
        return;
      }
      chat.transcript.entries.push_back(new_transcript_entry(
          sessions::EntryRole::Note,
          "Campaign \"" + s.title +
              "\" finished in this run \u2014 every mission verified Done. You opted into reviewing before ship. "
              "Promote (Commit to main if isolation was off; Merge if a worktree exists) when you want."));
      post_created_card(svc, chat, s, true);
      return;
    case CreatedCampaignOutcome::Card: post_created_card(svc, chat, s, false); return;
  }
}

}  // namespace

void settle_created_campaign(PanelServices& svc, ChatChannel& chat, const std::optional<std::filesystem::path>& folder) {
  // 1.
  std::optional<CreatedCampaign> taken = std::exchange(chat.report.created_campaign, std::nullopt);
  if (!taken) return;
  CreatedCampaignSettlement s;
  s.channel_id = chat.channel_id;
  s.campaign_id = taken->id;
  s.title = taken->title;
  s.mission_count = taken->mission_count;
  std::shared_ptr<brain::missions::MissionEngine> missions = svc.run_services ? svc.run_services->missions : nullptr;
  // 2. The stored campaign decides, read and marked on the project's brain
  // lane; the drain posts what it says in this chat.
  if (folder && missions) {
    // Set before the post, since the job looks up the stores by workspace and the drain finds the
    // chat by workspace and channel id.
    s.workspace = *folder;
    // While a phone listens the job also looks up the card's finish texts
    // for it, in the chat's project.
    std::optional<std::filesystem::path> phone_project;
    if (phone_listens(svc)) phone_project = chat.project_folder.value_or(*folder);
    // The job holds its own copies and no reference to chat or svc, because the chat may be closed
    // before the lane gets to it.
    svc.jobs.brain_lanes->post(*folder, [missions, results = svc.jobs.created_campaign, ctx = svc.ctx, s = std::move(s),
                                         phone_project = std::move(phone_project)] {
      // The answer is sent before the repaint is asked for, so the frame this wakes can find it.
      results->send(settle_in_store(missions, s, phone_project));
      ctx.request_repaint("created campaign");
    });
    return;
  }
  // 3. The card of the created campaign.
  post_created_card(svc, chat, s, false);
}

// Takes every waiting settlement in one call. A dropped one counts as taken too, so true does not
// mean that a chat changed.
bool drain_created_campaigns(PanelServices& svc, PanelSessions chats) {
  bool took = false;
  while (std::optional<CreatedCampaignSettlement> s = svc.jobs.created_campaign->try_recv()) {
    took = true;
    // The chat whose run created it, or its project, closed meanwhile: dropped.
    if (ChatChannel* chat = project_chat_by_id(chats, s->workspace, s->channel_id)) {
      apply_settlement(svc, *chat, *s);
      // What it posted is written with the chat, like the run's own rows.
      chat->record.save_requested = true;
    }
  }
  return took;
}

}  // namespace vessarin::agent_panel::campaigns
