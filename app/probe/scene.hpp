// Scenes of the window layer's test program (vessarin-ui-probe): each draws
// one named piece of the window from a JSON fixture and writes what it is
// asked to report as JSON lines on stdout. Later work adds scenes by name.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/context.hpp"
#include "ui/toolkit.hpp"

namespace vessarin::probe {

// Where a scene writes its lines (one JSON object each).
class Output {
 public:
  virtual ~Output() = default;
  virtual void line(const nlohmann::json& object) = 0;
};

class Scene {
 public:
  virtual ~Scene() = default;
  // Once per frame, inside the probe's full-window body below its strip.
  virtual void frame(ui::Context& ctx, Output& out) = 0;
  virtual ui::Rgba clear_color() const { return {0.12f, 0.12f, 0.14f, 1}; }
  // Once when the window closes, with its GL context current (null when gone).
  virtual void on_exit(ui::GlContext* gl, Output& out) {}
};

struct SceneArgs {
  const nlohmann::json& fixture;  // an empty object without --fixture
  ui::Context ctx;
};

using SceneFactory = std::function<std::unique_ptr<Scene>(const SceneArgs&)>;

// Scenes by name; the probe's main fills one and picks from it.
class SceneRegistry {
 public:
  void add(std::string name, SceneFactory factory) { scenes_[std::move(name)] = std::move(factory); }
  const SceneFactory* find(const std::string& name) const {
    auto it = scenes_.find(name);
    return it == scenes_.end() ? nullptr : &it->second;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, _] : scenes_) out.push_back(name);
    return out;
  }

 private:
  std::map<std::string, SceneFactory> scenes_;
};

// The window layer's own scenes: "repaint" and "input".
void add_toolkit_scenes(SceneRegistry& registry);
// The toolkit's second layer: "regions", "layers", "list", "frames", "icon".
void add_kit_scenes(SceneRegistry& registry);
// The transcript's shared pieces: "transcript_chips" and "transcript_rows".
void add_transcript_scenes(SceneRegistry& registry);
// The widgets other screens host: "in_mind", "mission_column", "changes_strip",
// "tier_badges" and "browser_guide".
void add_host_piece_scenes(SceneRegistry& registry);
// The computer-control overlay's desktop action feed: "shared_rows".
void add_shared_row_scenes(SceneRegistry& registry);
// The theme section: "theme_section".
void add_theme_scenes(SceneRegistry& registry);
// The application's fonts: "matrix".
void add_app_font_scenes(SceneRegistry& registry);
// The transcript's markdown: "markdown".
void add_markdown_scenes(SceneRegistry& registry);
// The run-settings popup: "model_picker".
void add_model_picker_scenes(SceneRegistry& registry);
// Tool results drawn by the card dispatch: "tool_card".
void add_tool_card_scenes(SceneRegistry& registry);
// The transcript's conversation rows: "conversation_rows".
void add_conversation_row_scenes(SceneRegistry& registry);
// The Timeline's activity rows on their rail: "timeline_rows".
void add_timeline_row_scenes(SceneRegistry& registry);
// The Timeline pane over a long generated chat: "timeline_pane".
void add_timeline_pane_scenes(SceneRegistry& registry);
// The transcript's notice cards: "notice_cards".
void add_notice_card_scenes(SceneRegistry& registry);
// The agent side's preview windows and profile button: "agent_side".
void add_agent_side_scenes(SceneRegistry& registry);
// The conversation host's ask bubble: "ask_bubble".
void add_ask_bubble_scenes(SceneRegistry& registry);
// The conversation's view pieces: "view_options", "recap_list" and "rewind_dialog".
void add_view_scenes(SceneRegistry& registry);
// The Focus view of a conversation: "focus_view".
void add_focus_view_scenes(SceneRegistry& registry);
// The seam dockables on a stand-in agent panel: "dockables".
void add_dockable_scenes(SceneRegistry& registry);
// The Performance dockable over a stand-in seam: "performance".
void add_performance_scenes(SceneRegistry& registry);
// The report window with its upload: "feedback".
void add_feedback_scenes(SceneRegistry& registry);
// The codec strip: "codec".
void add_codec_scenes(SceneRegistry& registry);
// The editor's tabs and views: "editor".
void add_editor_scenes(SceneRegistry& registry);
// The extension host hosting one extension view: "extension_host".
void add_extension_host_scenes(SceneRegistry& registry);
void add_extension_manager_scenes(SceneRegistry& registry);
void add_extension_dock_scenes(SceneRegistry& registry);
// Extension views drawn by the widget layer (Hello, Pulse, every block kind): "extension_view".
void add_extension_view_scenes(SceneRegistry& registry);
// The source-control commit graph on a fixture history: "commit_graph".
void add_commit_graph_scenes(SceneRegistry& registry);
// The file and hunk review blocks of a single-file diff: "review_marks".
void add_review_mark_scenes(SceneRegistry& registry);
// The Account & Cloud page's account card over the real controller: "account_cloud".
void add_cloud_account_scenes(SceneRegistry& registry);
// The memory centre's brain map on a fixture graph: "brain_view".
void add_brain_view_scenes(SceneRegistry& registry);
// The terminal surface over a real shell: "terminal".
void add_terminal_scenes(SceneRegistry& registry);
void add_console_scenes(SceneRegistry& registry);

}  // namespace vessarin::probe
