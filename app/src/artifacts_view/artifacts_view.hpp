// The side bar's Artifacts view: the brain's documents (guides, runbooks,
// references, checklists, code templates, patterns, retrospectives) as a
// list with a search over titles, tags, sources and bodies, document filter
// tabs, kind switches, a tag cloud, a new-artifact form, Reload and Rebuild
// index, and one row per artifact whose link opens its body in the editor.
//
// How the list stays fresh without reading files in a frame: each frame
// compares the store file's load key (workspace, whether artifacts.json
// exists, its modification time) with the key of the last load; when it
// moved (or after Reload) a job on the blocking pool reads the store and
// every body into a search index. The previous list shows until the answer
// arrives. Create and Rebuild index run the same way; a job's button is off
// while it runs. All fields are touched on the UI thread only.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// `ArtifactsView` keeps the loaded store, its body index and tag cloud, the search text, the filters, the selected
// tag, the form, the status line and the mission focus a retrospective's source chip sets; the jobs go through
// `ArtifactsViewServices`. The list is drawn with only the rows in sight (artifacts_draw.cpp); a row's link hands
// its body to `cmd::OpenFile`. The filter rule, the row texts and the two actions are the engine's
// brain/artifact_list.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "widgets/view_jobs.hpp"
#include "brain/artifact_list/artifact_list.hpp"
#include "ui/context.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace vessarin::artifacts_view {

namespace stdfs = std::filesystem;
namespace list = brain::artifact_list;

// What the view reads and writes through; every call but `post` and `wake`
// runs inside a job, which holds the services while it runs.
class ArtifactsViewServices {
 public:
  virtual ~ArtifactsViewServices() = default;
  virtual list::LoadedArtifacts load(const stdfs::path& workspace) = 0;
  virtual Result<recall::Artifact> create(const stdfs::path& workspace, const list::NewArtifact& form) = 0;
  virtual std::size_t rebuild_index(const stdfs::path& workspace) = 0;
  virtual void post(std::function<void()> job) = 0;  // runs a job off the UI thread
  virtual void wake() = 0;                           // asks for a frame (any thread)
};

// The store's readers and writers, the recall index over `sources`, jobs
// on the blocking pool, frames asked of `ctx`.
std::shared_ptr<ArtifactsViewServices> default_artifacts_view_services(brain::index::RecallSources sources,
                                                                       NoticeSink notices, ui::Context ctx);

// What the last load saw of the store file.
struct LoadKey {
  stdfs::path root;
  bool exists = false;
  std::optional<stdfs::file_time_type> modified;
  bool operator==(const LoadKey&) const = default;
};
// One metadata call on the store file.
LoadKey artifacts_load_key(const stdfs::path& workspace);

struct NewArtifactForm {
  bool open = false;
  std::string title;
  recall::ArtifactKind kind = recall::ArtifactKind::Guide;
  std::string tags;
  std::string body;
  std::optional<std::string> error;
};

// What a frame of the view asks the window for.
struct ArtifactsViewAction {
  std::optional<stdfs::path> open;           // a body to open in the editor
  std::optional<std::string> focus_mission;  // a retrospective's mission
};

class ArtifactsView {
 public:
  explicit ArtifactsView(std::shared_ptr<ArtifactsViewServices> services);
  // Waits for the jobs still out: they use what the window handed in.
  ~ArtifactsView();
  ArtifactsView(const ArtifactsView&) = delete;
  ArtifactsView& operator=(const ArtifactsView&) = delete;

  // Starts a load when the store's key moved since the last one started.
  void ensure_loaded(const stdfs::path& workspace);
  // Takes the finished jobs' answers.
  void poll();
  // Forgets the last load, so the next frame reads the store again.
  void reload() { requested_.reset(); }
  void start_create(const stdfs::path& workspace);
  void start_rebuild(const stdfs::path& workspace);

  bool loading() const { return load_serial_ != applied_serial_; }
  bool creating() const { return creating_; }
  bool rebuilding() const { return rebuilding_; }
  const list::LoadedArtifacts& loaded() const { return loaded_; }
  // The list under the search text and the filter, worked out again only
  // when one of them or the loaded list changed.
  const std::vector<const recall::Artifact*>& listed();
  // Loads applied since the view was made (tests count them).
  std::uint64_t loads_done() const { return loads_done_; }

  std::string search;
  list::ArtifactFilter filter;
  NewArtifactForm form;
  std::optional<std::string> status;
  // The mission a retrospective's source chip asked to focus.
  std::optional<std::string> mission_focus;
  // Whether the window holds a Missions view to show a retrospective's
  // mission in; without one the source chip is plain text.
  bool missions_view_shown = false;

 private:
  struct LoadReply;
  struct CreateReply;
  struct RebuildReply;
  void post(std::function<void()> job);

  std::shared_ptr<ArtifactsViewServices> services_;
  widgets::ViewJobs<ArtifactsViewServices> jobs_;
  std::shared_ptr<Channel<LoadReply>> loads_;
  std::shared_ptr<Channel<CreateReply>> creates_;
  std::shared_ptr<Channel<RebuildReply>> rebuilds_;
  std::optional<LoadKey> requested_;  // the key of the latest load started
  list::LoadedArtifacts loaded_;
  std::uint64_t loaded_generation_ = 0;  // moves whenever loaded_ is replaced
  struct ListedKey {
    std::string query;
    list::ArtifactFilter filter;
    std::uint64_t generation = 0;
    bool operator==(const ListedKey&) const = default;
  };
  std::optional<ListedKey> listed_key_;
  std::vector<const recall::Artifact*> listed_;
  std::uint64_t load_serial_ = 0;
  std::uint64_t applied_serial_ = 0;
  std::uint64_t loads_done_ = 0;
  bool creating_ = false;
  bool rebuilding_ = false;
};

// The view's frame: "No folder open." without a workspace; else the search
// field, the count line, the filter tabs, the kind switches, the tag cloud,
// the actions, the form, the status line and the list. `active_file` is
// the editor's active tab, whose artifact row is highlighted.
ArtifactsViewAction draw_artifacts_view(ui::Context& ctx, ArtifactsView& view,
                                        const std::optional<stdfs::path>& workspace,
                                        const std::optional<stdfs::path>& active_file);

// One document filter tab: selected while `current` is `tab`, a click
// selects it; its hover names what it shows.
void draw_artifact_filter_tab(ui::Context& ctx, list::DocumentFilter& current, list::DocumentFilter tab,
                              const char* label);

}  // namespace vessarin::artifacts_view
