// The Artifacts view's state: the load key check, the three jobs (load,
// create, rebuild) and their answers.
#include <system_error>
#include <utility>

#include "artifacts_view/artifacts_view.hpp"
#include "brain/artifact_list/artifact_list.hpp"
#include "brain/index/sources.hpp"
#include "util/blocking_pool.hpp"
#include "util/notice_sink.hpp"
#include "util/time.hpp"

namespace vessarin::artifacts_view {

// The serial tells poll which request an answer belongs to.
struct ArtifactsView::LoadReply {
  std::uint64_t serial = 0;
  list::LoadedArtifacts loaded;
};

struct ArtifactsView::CreateReply {
  Result<recall::Artifact> made;
};

struct ArtifactsView::RebuildReply {
  std::size_t items = 0;
};

namespace {

// The services used outside of tests of the view's own logic: the work goes to the store functions
// and the global blocking pool, and wake asks for a repaint so that a frame comes to collect the
// answer.
class StoreArtifactsServices final : public ArtifactsViewServices {
 public:
  StoreArtifactsServices(brain::index::RecallSources sources, NoticeSink notices, ui::Context ctx)
      : sources_(std::move(sources)), notices_(std::move(notices)), ctx_(ctx) {}
  list::LoadedArtifacts load(const stdfs::path& workspace) override { return list::load_artifact_list(workspace); }
  Result<recall::Artifact> create(const stdfs::path& workspace, const list::NewArtifact& form) override {
    return list::create_listed_artifact(workspace, form, system_clock(), notices_);
  }
  std::size_t rebuild_index(const stdfs::path& workspace) override {
    return list::rebuild_artifact_index(workspace, sources_);
  }
  void post(std::function<void()> job) override { BlockingPool::global().post(std::move(job)); }
  void wake() override { ctx_.request_repaint("artifacts"); }

 private:
  brain::index::RecallSources sources_;
  NoticeSink notices_;
  ui::Context ctx_;
};

}  // namespace

std::shared_ptr<ArtifactsViewServices> default_artifacts_view_services(brain::index::RecallSources sources,
                                                                       NoticeSink notices, ui::Context ctx) {
  return std::make_shared<StoreArtifactsServices>(std::move(sources), std::move(notices), ctx);
}

// Identifies the state of the store on disk by folder, presence and modification time. For a
// missing file `modified` keeps its default, so two looks at an absent store compare equal and
// cause no second load.
LoadKey artifacts_load_key(const stdfs::path& workspace) {
  LoadKey key;
  key.root = workspace;
  std::error_code ec;
  const stdfs::file_time_type modified = stdfs::last_write_time(recall::artifacts_json_path(workspace), ec);
  key.exists = !ec;
  if (key.exists) key.modified = modified;
  return key;
}

ArtifactsView::ArtifactsView(std::shared_ptr<ArtifactsViewServices> services)
    : services_(std::move(services)),
      jobs_(services_),
      loads_(std::make_shared<Channel<LoadReply>>()),
      creates_(std::make_shared<Channel<CreateReply>>()),
      rebuilds_(std::make_shared<Channel<RebuildReply>>()) {}

ArtifactsView::~ArtifactsView() {
  // The jobs hold the services and channels by shared pointer and do not capture the view itself.
  jobs_.wait();
}

void ArtifactsView::post(std::function<void()> job) { jobs_.post(std::move(job)); }

// Meant to run each frame: it costs one look at the file's time stamp and posts a load when the
// key differs from the last one requested, whether or not that load has been answered.
void ArtifactsView::ensure_loaded(const stdfs::path& workspace) {
  LoadKey key = artifacts_load_key(workspace);
  if (requested_ == key) return;
  if (requested_ && requested_->root != workspace) {
    // Another project's documents never show here, not even for a frame.
    loaded_ = {};
    // Makes listed() filter again; its cached pointers lead into the list just cleared.
    ++loaded_generation_;
    filter.tag.reset();
    mission_focus.reset();
  }
  requested_ = std::move(key);
  // If load 1 is still running when the file changes, load 2 is posted and answer 1 is dropped,
  // even when it arrives last.
  const std::uint64_t serial = ++load_serial_;
  post([services = services_, channel = loads_, workspace, serial] {
    channel->send(LoadReply{serial, services->load(workspace)});
  });
}

// Takes whatever answers have arrived, without waiting, and is where job results enter the view's
// state.
void ArtifactsView::poll() {
  while (auto reply = loads_->try_recv()) {
    // Only the latest load counts; an older answer is dropped.
    if (reply->serial != load_serial_) continue;
    loaded_ = std::move(reply->loaded);
    ++loaded_generation_;
    applied_serial_ = reply->serial;
    ++loads_done_;
  }
  while (auto reply = creates_->try_recv()) {
    // Cleared on failure too, so Create can be pressed again; the form then stays open with its
    // text and the error.
    creating_ = false;
    if (!reply->made) {
      form.error = reply->made.error().message;
      continue;
    }
    form.title.clear();
    form.tags.clear();
    form.body.clear();
    form.error.reset();
    form.open = false;
    // The store changed: read it again even when its time stamp did not move.
    reload();
  }
  while (auto reply = rebuilds_->try_recv()) {
    rebuilding_ = false;
    status = "Rebuilt recall index: " + std::to_string(reply->items) + " items.";
  }
}

// Filters again only when the query, the filter or the loaded generation changed. The pointers
// lead into loaded_.artifacts, and the returned reference shows the new list after a later call,
// so a caller needing a steady list takes a copy.
const std::vector<const recall::Artifact*>& ArtifactsView::listed() {
  ListedKey key{list::artifact_query(search), filter, loaded_generation_};
  if (listed_key_ != key) {
    listed_ = list::filtered_artifacts(loaded_.artifacts, loaded_.bodies, filter, key.query);
    listed_key_ = std::move(key);
  }
  return listed_;
}

void ArtifactsView::start_create(const stdfs::path& workspace) {
  if (creating_) return;
  creating_ = true;
  // Copied before posting, so typing on while the job runs does not change what is stored.
  list::NewArtifact made{form.title, form.kind, form.tags, form.body};
  post([services = services_, channel = creates_, workspace, made = std::move(made)] {
    channel->send(CreateReply{services->create(workspace, made)});
  });
}

void ArtifactsView::start_rebuild(const stdfs::path& workspace) {
  if (rebuilding_) return;
  // Set before the job is posted, so a second click cannot queue another rebuild; poll clears it
  // when the answer arrives.
  rebuilding_ = true;
  post([services = services_, channel = rebuilds_, workspace] {
    channel->send(RebuildReply{services->rebuild_index(workspace)});
  });
}

}  // namespace vessarin::artifacts_view
