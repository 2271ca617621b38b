// The sections of the operator's settings: each the settings one area of the
// program reads (and, for the window's pages, edits), with the values of a
// fresh install as its initialisers. `Settings` (settings.hpp) is the file's
// composition of them; settings.json keeps its one flat key order, so a
// section is a grouping in memory, never a level of the file.
//
// A section is replaced whole: the window's pages and features hand a changed
// copy to the window (its SetSettings command), which stores it and saves
// once in the frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vessarin::settings {

namespace stdfs = std::filesystem;

enum class CodecSize : std::uint8_t { Full, Compact };
enum class PhoneTransport : std::uint8_t { Tailscale, CloudRelay };
enum class SidebarTab : std::uint8_t {
  Files,
  Search,
  SourceControl,
  Memory,
  Artifacts,
  Skills,
  Agents,
  Missions,
  Extensions,
};
enum class ChatFont : std::uint8_t { Sans, Monospace };
enum class PermissionMode : std::uint8_t { Plan, AcceptEdits, Bypass };
enum class BusySendMode : std::uint8_t { Queue, Steer };
enum class SandboxMode : std::uint8_t { Advisory, Off, Os };
enum class IndentStyle : std::uint8_t { Spaces, Tabs };
enum class CompletionTrigger : std::uint8_t { Automatic, ManualOnly };
enum class EditorFormatter : std::uint8_t { LanguageServer, Prettier };

// A floating button's position (x, y).
using Position = std::optional<std::pair<float, float>>;

// The open project and the recent ones (the projects home, the window's start).
struct ProjectsSettings {
  static constexpr std::string_view kSection = "projects";
  std::optional<stdfs::path> last_workspace;
  std::vector<stdfs::path> recents;
  bool operator==(const ProjectsSettings&) const = default;
};

// The General page: the theme, the side bar's tab, the commit list's avatars.
struct GeneralSettings {
  static constexpr std::string_view kSection = "general";
  std::string theme = "hacker";
  SidebarTab tab = SidebarTab::SourceControl;
  bool show_commit_avatars = false;
  bool operator==(const GeneralSettings&) const = default;
};

// The codec (the agents' portrait strip).
struct CodecSettings {
  static constexpr std::string_view kSection = "codec";
  CodecSize codec_size = CodecSize::Full;
  bool codec_collapsed = false;
  bool codec_muted = false;
  bool operator==(const CodecSettings&) const = default;
};

// The phone companion and its transports. The relay key is a credential:
// in memory here, in the secret store on disk, never in settings.json.
struct PhoneSettings {
  static constexpr std::string_view kSection = "phone";
  std::string remote_public_url;
  std::string remote_ntfy_topic;
  bool phone_companion_enabled = true;
  std::string remote_relay_url;
  std::string remote_relay_room;
  std::string remote_relay_key;  // never written to settings.json
  PhoneTransport phone_transport = PhoneTransport::Tailscale;
  std::string phone_home_name;
  bool operator==(const PhoneSettings&) const = default;
};

// The Performance panel's rendering controls: the window's effects and
// scrolling.
struct PerformanceSettings {
  static constexpr std::string_view kSection = "performance";
  bool reduced_effects = false;
  bool scanlines = true;
  float scroll_speed = 100.0f;
  bool operator==(const PerformanceSettings&) const = default;
};

// The chat's look in the agent panel.
struct ChatSettings {
  static constexpr std::string_view kSection = "chat";
  ChatFont chat_font = ChatFont::Sans;
  float chat_font_size = 12.0f;
  bool chat_focus_mode = true;
  bool operator==(const ChatSettings&) const = default;
};

// The agent panel and its runs.
struct AgentSettings {
  static constexpr std::string_view kSection = "agents";
  std::string agent_model = "grok-build";
  PermissionMode permission_mode = PermissionMode::AcceptEdits;
  bool agent_panel_visible = true;
  float agent_panel_ratio = 0.38f;
  BusySendMode busy_send_mode = BusySendMode::Queue;
  bool manual_agent_pick = false;
  bool worktree_isolation = false;
  std::uint32_t ask_timeout_secs = 0;
  bool operator==(const AgentSettings&) const = default;
};

// The Agents & Missions page: missions, campaigns, CI and the upkeep jobs.
struct MissionSettings {
  static constexpr std::string_view kSection = "missions";
  bool mission_auto_continue = true;
  bool agent_handles_campaigns = true;
  bool agent_publishes_team_memory = true;
  std::uint64_t mission_concurrency = 1;
  bool auto_memory_tidy = true;
  bool auto_prune_build_cache = true;
  bool ci_auto_fix = false;
  bool auto_draft_pr_on_campaign_finish = false;
  bool operator==(const MissionSettings&) const = default;
};

// What the window's start has shown: the first-run setup, the console's
// introduction, the last version whose news was read.
struct StartupSettings {
  static constexpr std::string_view kSection = "startup";
  bool console_intro_seen = false;
  bool onboarding_done = false;
  std::string last_seen_version;
  bool operator==(const StartupSettings&) const = default;
};

// The Safety page: the sandbox, the approvals, the quality gate.
struct SafetySettings {
  static constexpr std::string_view kSection = "safety";
  bool sandbox_enabled = false;
  SandboxMode sandbox_mode = SandboxMode::Advisory;
  std::vector<std::string> sandbox_grant_dirs;
  bool command_approval = true;
  bool edit_review = false;
  bool review_first_edit = true;
  bool quality_gate = false;
  bool operator==(const SafetySettings&) const = default;
};

// The extensions switched off.
struct ExtensionsSettings {
  static constexpr std::string_view kSection = "extensions";
  std::vector<std::string> disabled_extensions;
  bool operator==(const ExtensionsSettings&) const = default;
};

// Which language servers the editor uses, by the client's five ids.
struct EditorLspSettings {
  bool rust = true;
  bool typescript = true;
  bool python = true;
  bool go = true;
  bool clangd = true;
  bool operator==(const EditorLspSettings&) const = default;
};

// The Editor page's settings: the file's nested "editor" object.
struct EditorSettings {
  bool fuzzy_completion = false;
  bool auto_pairs = true;
  std::uint8_t indent_width = 4;  // the Editor page keeps it within 1 to 8
  IndentStyle indent_style = IndentStyle::Spaces;
  CompletionTrigger completion_trigger = CompletionTrigger::Automatic;
  EditorLspSettings lsp;
  bool format_on_save = false;
  bool format_on_paste = false;
  bool format_on_type = false;
  bool organize_imports_on_save = false;
  EditorFormatter formatter = EditorFormatter::LanguageServer;
  bool semantic_highlight = false;
  bool inlay_hints = false;
  bool operator==(const EditorSettings&) const = default;
};

// The editor's section: the "editor" object as one value.
struct EditorSection {
  static constexpr std::string_view kSection = "editor";
  EditorSettings editor;
  bool operator==(const EditorSection&) const = default;
};

// The console (terminal) dock and its shell.
struct TerminalSettings {
  static constexpr std::string_view kSection = "terminal";
  float terminal_font_size = 13.0f;
  bool terminal_attached = true;
  float terminal_dock_width = 420.0f;
  float terminal_dock_height = 0.0f;
  float terminal_dock_anchor_y = 0.9f;
  Position terminal_fab_pos;
  std::string terminal_default_shell = "powershell";
  bool operator==(const TerminalSettings&) const = default;
};

// The Performance dock.
struct PerformanceDockSettings {
  static constexpr std::string_view kSection = "performance-dock";
  bool performance_attached = true;
  float performance_dock_anchor_y = 0.72f;
  Position performance_fab_pos;
  bool operator==(const PerformanceDockSettings&) const = default;
};

// The Debug dock.
struct DebugDockSettings {
  static constexpr std::string_view kSection = "debug";
  bool debug_attached = true;
  float debug_dock_anchor_y = 0.55f;
  Position debug_fab_pos;
  bool operator==(const DebugDockSettings&) const = default;
};

// The Learning dock.
struct LearningDockSettings {
  static constexpr std::string_view kSection = "learning";
  bool learning_attached = true;
  float learning_dock_anchor_y = 0.4f;
  Position learning_fab_pos;
  bool operator==(const LearningDockSettings&) const = default;
};

// Which docks the dock bar offers, its tabs' form, and the two one-time
// repairs' flags.
struct DockablesSettings {
  static constexpr std::string_view kSection = "dockables";
  bool console_dockable_enabled = true;
  bool performance_dockable_enabled = false;
  bool debug_dockable_enabled = false;
  bool learning_dockable_enabled = false;
  bool dockable_tabs_compact = false;
  bool dockable_tabs_extended_default_migrated = true;
  bool dockable_console_only_default_migrated = true;
  bool operator==(const DockablesSettings&) const = default;
};

// The guided tours finished.
struct ToursSettings {
  static constexpr std::string_view kSection = "tours";
  std::vector<std::string> completed_tour_ids;
  bool operator==(const ToursSettings&) const = default;
};

// Keys other code reads from the file itself, kept so that a save never
// drops them; each written after every other key, and only when set.
struct KeptSettings {
  static constexpr std::string_view kSection = "kept";
  // The source tree RestartVessarin rebuilds.
  std::optional<std::string> self_rebuild_source_root;
  // The Grok subscription usage page the composer's usage button opens, when
  // the operator names another one.
  std::optional<std::string> grok_usage_url;
  // The sign-in settings (issuer, client id, callback port of the ChatGPT and
  // xAI sign-ins), read by the sign-in code straight from the file: each as
  // its compact JSON text, in the sign-ins' key order.
  std::vector<std::pair<std::string, std::string>> kept_sign_in_settings;
  bool operator==(const KeptSettings&) const = default;
};

// Every section, in the composition's order.
using SettingsSections =
    std::tuple<ProjectsSettings, GeneralSettings, CodecSettings, PhoneSettings, PerformanceSettings, ChatSettings,
               AgentSettings, MissionSettings, StartupSettings, SafetySettings, ExtensionsSettings, EditorSection,
               TerminalSettings, PerformanceDockSettings, DebugDockSettings, LearningDockSettings,
               DockablesSettings, ToursSettings, KeptSettings>;

namespace detail {
template <class S, class List>
struct IsSection;
template <class S, class... All>
struct IsSection<S, std::tuple<All...>> : std::bool_constant<(std::is_same_v<S, All> || ...)> {};
}  // namespace detail

template <class S>
concept SettingsSection = detail::IsSection<S, SettingsSections>::value;

namespace detail {
template <class List>
struct AnySection;
template <class... All>
struct AnySection<std::tuple<All...>> {
  using type = std::variant<All...>;
};
}  // namespace detail

// One section's value, whichever it is: what a settings page that edits more
// than one section hands back when one of them changed.
using SectionValue = detail::AnySection<SettingsSections>::type;

}  // namespace vessarin::settings
