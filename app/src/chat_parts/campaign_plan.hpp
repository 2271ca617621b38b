// A chat's campaign plan: the planning dialog's state (the operator's goal,
// the drafted missions as editable rows, the draft's notes, the error line
// and where the drafting stands) and the campaign a run created with the
// CampaignPlan tool, which the run end settles. One state serves both the
// dialog and the run that drafts: the run applier fills the rows of the
// chat whose run drafted them, and the dialog shows the visible chat's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vessarin::agent_panel {

// Describe: the goal is edited; Drafting: a run drafts the plan (the
// chat awaits it); Review: the drafted rows are edited.
enum class PlanStage : std::uint8_t { Describe = 0, Drafting = 1, Review = 2 };

struct PlanMissionRow {
  std::string name;
  std::string description;
  std::string verify;  // empty: no verification gate
  std::vector<std::size_t> depends_on;  // 0-based indices into the rows
  bool operator==(const PlanMissionRow&) const = default;
};

struct CampaignPlanDialog {
  bool open = false;
  PlanStage stage = PlanStage::Describe;
  std::string goal;
  std::string title;
  std::vector<PlanMissionRow> rows;
  std::vector<std::string> notes;
  std::optional<std::string> error;
  // Approve's job (the campaign's creation and launch) runs: Approve is
  // off until its answer.
  bool approving = false;
};

// A campaign a CampaignPlan call of the current run created, as its
// confirmation named it.
struct CreatedCampaign {
  std::string id;
  std::string title;
  std::uint64_t mission_count = 0;
  bool operator==(const CreatedCampaign&) const = default;
};

// The skill attached to the next prompt.
struct SelectedSkill {
  std::string name;
  std::string instructions;
  bool operator==(const SelectedSkill&) const = default;
};

}  // namespace vessarin::agent_panel
