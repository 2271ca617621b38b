// What an engine can do beyond its always-built core: the optional services
// it holds, and which tools wait for which service. A tool whose service the
// engine does not hold is withheld: no catalogue of its runs offers it, and
// LoadTools does not unlock it, because a model calls what it is shown and
// every such call would only answer that the service is missing.
//
// `kToolServices` is the one list of these dependencies. A change that builds
// a service adds its typed interface to `EngineOptions`, its implementation to
// `program_engine_options` (engine/program_engine.hpp), and its tools appear
// in both programs with it. The mission board's parts are services of their
// own: a board holds them when it says it carries them
// (`relaunch::MissionBoard::carries`).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::engine {

enum class Service : std::uint8_t {
  MissionBoard,      // relaunch::MissionBoard: storing and finding missions (its tools wait for its parts)
  MissionWork,       // the board's MissionBoard::Part::MissionWork: claims, checkpoints, checklists, completion, ...
  CampaignPlanning,  // the board's MissionBoard::Part::CampaignPlanning: drafts and plans made into campaigns
  Campaigns,         // the board's MissionBoard::Part::Campaigns: status, promotion, review, abort
  TeamPublication,   // the board's MissionBoard::Part::TeamPublication: the team outbox and its publication
  SkillsStore,       // brain::SkillsStore: the skills folders
  SkillLibrary,      // brain::SkillLibrary with brain::SkillStats: new skills and their statistics, archiving
  SkillInstaller,    // brain::SkillInstaller: source preview and install
  BrainMaintenance,  // brain::BrainMaintenance: the review report, the scorecard, the closeout review
  BrainConsolidation,  // brain::BrainConsolidation: the consolidation pass
  Automations,       // brain::AutomationStore: the automations file
  McpServerList,     // tools::McpServerList: the saved MCP servers of .vessarin/mcp.json
  McpClient,         // tools::McpClient (with the list): the probe, OAuth discovery, the servers' tools
  ExtensionHost,     // tools::ExtensionHost: extension folders and installs
  DispatchLauncher,  // agent::vessarin::DispatchLauncher: background runs of a specialist
  EditorBridge,      // editor_bridge::EditorIntelligence: the editor's diagnostics and symbols
  AppRequests,       // app_control::AppRequestChannel: the window the window tools steer
};

inline constexpr std::size_t kServiceCount = 17;

// "mission board", "skills store", ...: how notices and documents name it.
std::string_view service_name(Service service);

// One tool and the service it cannot work without.
struct ToolNeed {
  std::string_view tool;
  Service service;
};

// Every tool that needs an optional service, by service.
inline constexpr ToolNeed kToolServices[] = {
    {"MissionScan", Service::MissionWork},
    {"MissionClaim", Service::MissionWork},
    {"MissionCheckpoint", Service::MissionWork},
    {"MissionResume", Service::MissionWork},
    {"MissionBlock", Service::MissionWork},
    {"MissionRelease", Service::MissionWork},
    {"MissionTodos", Service::MissionWork},
    {"MissionComplete", Service::MissionWork},
    {"MissionAbort", Service::MissionWork},
    {"CampaignDraft", Service::CampaignPlanning},
    {"CampaignPlan", Service::CampaignPlanning},
    {"CampaignStatus", Service::Campaigns},
    {"CampaignAbort", Service::Campaigns},
    {"CampaignPromote", Service::Campaigns},
    {"CampaignReviewComplete", Service::Campaigns},
    {"MemoryPublishTeam", Service::TeamPublication},
    {"SkillsList", Service::SkillsStore},
    {"SkillRead", Service::SkillsStore},
    {"SkillCreate", Service::SkillLibrary},
    {"SkillDeprecate", Service::SkillLibrary},
    {"SkillPreview", Service::SkillInstaller},
    {"SkillInstall", Service::SkillInstaller},
    {"MemoryConsolidate", Service::BrainConsolidation},
    {"MemoryReviewCandidates", Service::BrainMaintenance},
    {"MemoryScorecard", Service::BrainMaintenance},
    {"AutomationCreate", Service::Automations},
    {"AutomationList", Service::Automations},
    {"McpProbe", Service::McpClient},
    {"McpAdd", Service::McpClient},
    {"McpList", Service::McpServerList},
    {"McpEnable", Service::McpServerList},
    {"McpDisable", Service::McpServerList},
    {"McpRemove", Service::McpServerList},
    {"ExtCreate", Service::ExtensionHost},
    {"ExtInstall", Service::ExtensionHost},
    {"Dispatch", Service::DispatchLauncher},
    // Definition and References stay: without the editor they search for the
    // identifier instead.
    {"Diagnostics", Service::EditorBridge},
    {"DocumentSymbols", Service::EditorBridge},
    {"WorkspaceSymbols", Service::EditorBridge},
    {"OpenPanel", Service::AppRequests},
    {"ShowCoachMark", Service::AppRequests},
    {"StartGuide", Service::AppRequests},
    {"StartTour", Service::AppRequests},
    {"DismissGuide", Service::AppRequests},
    {"SetSetting", Service::AppRequests},
    {"OpenProject", Service::AppRequests},
    {"RestartVessarin", Service::AppRequests},
};

// A service that works only beside another.
struct ServiceNeed {
  Service service;
  Service needs;
};

// McpAdd saves what the client probed into the server list; the board's
// parts are parts of a board.
inline constexpr ServiceNeed kServiceNeeds[] = {
    {Service::McpClient, Service::McpServerList},
    {Service::MissionWork, Service::MissionBoard},
    {Service::CampaignPlanning, Service::MissionBoard},
    {Service::Campaigns, Service::MissionBoard},
    {Service::TeamPublication, Service::MissionBoard},
};

// The services an engine holds.
class ServiceSet {
 public:
  ServiceSet() = default;
  static ServiceSet all();

  bool has(Service service) const { return (bits_ >> static_cast<unsigned>(service)) & 1U; }
  ServiceSet& add(Service service);
  ServiceSet& remove(Service service);
  bool operator==(const ServiceSet&) const = default;

 private:
  std::uint32_t bits_ = 0;
};

// `present` less each service whose needed service it lacks.
ServiceSet usable_services(ServiceSet present);

// The services only a lead run reaches, though its engine holds them: the
// window is steered by the runs it hosts, never by their delegated sub-runs.
inline constexpr Service kLeadRunServices[] = {Service::AppRequests};

// What a delegated run of an engine holding `present` can use.
ServiceSet delegated_services(ServiceSet present);

// The tools that wait for `service`, in table order.
std::vector<std::string_view> tools_waiting_for(Service service);

// The tools withheld from an engine holding `present`, in table order.
std::vector<std::string> withheld_tools(const ServiceSet& present);

// True when `tool` needs a service `present` lacks.
bool tool_withheld(std::string_view tool, const ServiceSet& present);

}  // namespace vessarin::engine
