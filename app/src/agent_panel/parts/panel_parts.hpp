// The panel-wide parts of the agent panel that are not chats: the model
// picker's view, the shown project's roster cache and file list, the model
// list refreshes and sign-ins and the composer's focus (the campaigns being
// shipped are the scheduler's `CampaignShipping`, the picker's view and the
// model lists are account_manager/picker_state.hpp). The panel holds one of
// each (agent_panel.hpp); code that reads or changes only a part takes that
// part, not the panel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "account_manager/picker_state.hpp"
#include "agent/roster/roster.hpp"
#include "campaign_scheduler/campaign_shipping.hpp"
#include "chat_parts/panel_jobs.hpp"
#include "chat_view/agent_stats.hpp"
#include "composer/composer_focus.hpp"
#include "perf/job_gate.hpp"
#include "ui/image.hpp"
#include "ui/texture.hpp"
#include "window_api/picker_gate.hpp"
#include "workspace/project_start.hpp"

namespace vessarin::agent::roster {
struct RosterServices;
}
namespace vessarin::avatars {
class AvatarCache;
}

namespace vessarin::widgets {
class FileChooser;
}

namespace vessarin::agent_panel {

// The roster of the shown project, cached with what the tabs and the codec
// draw of each agent: its two progression factors (the first is its
// reliability), its level and reliability, and its avatar texture.
// The codec's portraits of the operator and of the default agent, read once.
struct PortraitSlots {
  bool loaded = false;
  std::optional<ui::Texture> operator_portrait;
  std::optional<ui::Texture> agent_portrait;
  // The built-in pictures shown when the operator has none of their own.
  std::optional<ui::Texture> operator_idle;
  std::optional<ui::Texture> codec_placeholder;
  // Counts the operator's changes of their own two portraits (a set or a
  // clear from the settings), so the start-up read does not undo one.
  std::uint64_t own_changes = 0;
};

// Whether a roster read makes the avatar textures again: always, never (only
// those of agents that left are dropped), or when the cached ones do not
// cover every agent of the roster as read.
enum class RosterAvatars : std::uint8_t { Reload, Keep, IfUncovered };

struct RosterCache {
  using AgentStats = agent_panel::AgentStats;
  // What a roster job read off the UI thread: the roster, each agent's
  // factors and stats, and (when asked) the icons' pictures to upload.
  struct Read {
    std::filesystem::path workspace;
    std::uint64_t ask = 0;
    std::vector<agent::roster::Agent> agents;
    std::map<std::string, std::array<float, 2>, std::less<>> factors;
    std::map<std::string, AgentStats, std::less<>> stats;
    bool with_avatars = false;
    std::vector<std::pair<std::string, ui::RgbaImage>> icons;  // by agent id, in roster order
    std::uint64_t opened = 0;
  };
  // An expression portrait a job read for the codec: its cache key, its
  // texture's name and picture (none: no file and no built-in one).
  struct ExpressionRead {
    std::string key;
    std::string texture_name;
    std::optional<ui::RgbaImage> image;
    std::uint64_t epoch = 0;
    std::uint64_t opened = 0;
  };
  struct Answers {
    std::mutex mu;
    std::vector<Read> reads;
    std::vector<ExpressionRead> expressions;
  };
  std::shared_ptr<Answers> answers = std::make_shared<Answers>();
  // The number of the last roster read asked, and its folder while it runs;
  // an answer of an earlier ask is dropped.
  std::uint64_t asks = 0;
  std::optional<std::filesystem::path> reading;
  // Runs a roster read off the UI thread (null: the blocking pool).
  std::function<void(std::function<void()>)> post;
  // The expression portraits whose read runs, and the count of the cache's
  // emptyings (a read asked before one is dropped).
  std::set<std::string, std::less<>> avatar_loading;
  std::uint64_t avatar_epoch = 0;
  std::map<std::string, std::array<float, 2>, std::less<>> agent_factors;
  std::map<std::string, AgentStats, std::less<>> agent_stats;
  std::map<std::string, ui::Texture, std::less<>> agent_avatars;
  // Expression portraits, keyed "{agent id}:{expression}"; an empty entry
  // records that nothing loaded, so the files are not probed again.
  std::map<std::string, std::optional<ui::Texture>, std::less<>> avatar_cache;
  // Avatar files read by the codec's portrait lookups (tests count them).
  std::uint64_t avatar_file_opens = 0;
  // The operator's and the default agent's portraits (agent_panel/parts/portraits.hpp).
  PortraitSlots portraits;
  // How the roster is read and avatar textures made: the window sets the
  // engine's roster services and picture cache and an uploader into its GL
  // context; tests give their own. Without services the reliability is the
  // one of fresh skill records; without an uploader no texture is made.
  using TextureUploader = std::function<std::optional<ui::Texture>(std::string_view name, const ui::RgbaImage&)>;
  std::shared_ptr<const agent::roster::RosterServices> roster_services;
  std::shared_ptr<avatars::AvatarCache> avatar_pictures;
  TextureUploader avatar_uploader;
  // Textures made by refresh_roster so far (tests count uploads).
  std::uint64_t avatar_uploads = 0;
};

// The shown project's file list (the workspace file list job's result).
struct WorkspaceFileList {
  std::optional<std::filesystem::path> file_index_folder;
  std::vector<std::string> file_index;
  bool file_index_loading = false;
  // Moves with every change of `file_index` (readers keep what they derived
  // from it while it stays).
  std::uint64_t file_index_revision = 0;
  // The quiet-time gate the file-list jobs wait at: the window hands over
  // its own, so typing and scrolling hold them back.
  std::shared_ptr<perf::JobGate> background_gate = std::make_shared<perf::JobGate>();
};

// The projects as the window lists them for the panel, and what the project
// start offer asks of the shown one.
struct PanelProjects {
  // The recent projects and the open ones (at most 8), and the known
  // projects (name, folder, active).
  std::vector<std::filesystem::path> list;
  struct KnownProject {
    std::string name;
    std::string path;
    bool active = false;
    bool operator==(const KnownProject&) const = default;
  };
  std::vector<KnownProject> known;
  // Whether the root last asked has its brain started, and the newness of
  // its folder (both read on the pool in the window).
  workspace::InitialisedMarkerCache initialised;
  workspace::FolderNewnessCache folder_newness;
};

}  // namespace vessarin::agent_panel
