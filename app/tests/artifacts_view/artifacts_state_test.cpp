// The Artifacts view's state over stand-in services whose jobs wait in a
// queue until the test runs them: loads follow the store file's key, only
// the latest load's answer counts, another workspace empties the list at
// once, and the answers of Create and Rebuild index reach the form and the
// status line.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>

#include "artifacts_view/artifacts_view.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::artifacts_view {
namespace {

namespace stdfs = std::filesystem;

recall::Artifact state_artifact(std::string slug) {
  recall::Artifact a;
  a.id = "art_" + slug;
  a.slug = slug;
  a.title = slug;
  return a;
}

// Jobs queue until the test runs them; the rig outlives the view it serves.
struct Rig final : ArtifactsViewServices {
  std::deque<std::function<void()>> queue;
  int loads = 0;
  std::vector<std::string> next_load{"one"};
  std::optional<std::string> create_error;
  std::vector<list::NewArtifact> created;

  list::LoadedArtifacts load(const stdfs::path&) override {
    ++loads;
    list::LoadedArtifacts out;
    for (const std::string& slug : next_load) out.artifacts.push_back(state_artifact(slug));
    return out;
  }
  Result<recall::Artifact> create(const stdfs::path&, const list::NewArtifact& form) override {
    if (create_error) return Error(*create_error);
    created.push_back(form);
    return state_artifact("made");
  }
  std::size_t rebuild_index(const stdfs::path&) override { return 7; }
  void post(std::function<void()> job) override { queue.push_back(std::move(job)); }
  void wake() override {}
  // A pointer that owns nothing: the rig is the test's own.
  std::shared_ptr<ArtifactsViewServices> services() { return {std::shared_ptr<void>(), this}; }
  void run_all() {
    while (!queue.empty()) {
      auto job = std::move(queue.front());
      queue.pop_front();
      job();
    }
  }
};

TEST(ArtifactsViewState, LoadsFollowTheStoreFilesKeyAndReload) {
  ::vessarin::testing::TempDir ws;
  Rig rig;
  ArtifactsView view(rig.services());
  view.ensure_loaded(ws.path());
  view.ensure_loaded(ws.path());
  EXPECT_EQ(rig.queue.size(), 1u);
  EXPECT_TRUE(view.loading());
  rig.run_all();
  view.poll();
  EXPECT_FALSE(view.loading());
  ASSERT_EQ(view.loaded().artifacts.size(), 1u);
  view.ensure_loaded(ws.path());
  EXPECT_TRUE(rig.queue.empty());  // nothing moved: no load
  // The store appears: a load.
  ::vessarin::testing::write_text(recall::artifacts_json_path(ws.path()), "{}");
  view.ensure_loaded(ws.path());
  EXPECT_EQ(rig.queue.size(), 1u);
  rig.run_all();
  view.poll();
  // Reload reads it again though nothing moved.
  view.reload();
  view.ensure_loaded(ws.path());
  EXPECT_EQ(rig.queue.size(), 1u);
  rig.run_all();
  view.poll();
  EXPECT_EQ(rig.loads, 3);
  EXPECT_EQ(view.loads_done(), 3u);
}

TEST(ArtifactsViewState, OnlyTheLatestLoadCountsAndAnotherWorkspaceEmptiesTheListAtOnce) {
  ::vessarin::testing::TempDir a;
  ::vessarin::testing::TempDir b;
  Rig rig;
  ArtifactsView view(rig.services());
  view.ensure_loaded(a.path());
  rig.run_all();
  view.poll();
  ASSERT_EQ(view.loaded().artifacts.size(), 1u);
  view.filter.tag = "ops";
  view.ensure_loaded(b.path());
  EXPECT_TRUE(view.loaded().artifacts.empty());
  EXPECT_FALSE(view.filter.tag);
  // Back to a before b's load answered: b's answer is stale and dropped.
  auto stale = std::move(rig.queue.front());
  rig.queue.pop_front();
  view.ensure_loaded(a.path());
  rig.next_load = {"a-one"};
  rig.run_all();
  view.poll();
  ASSERT_EQ(view.loaded().artifacts.size(), 1u);
  EXPECT_EQ(view.loaded().artifacts[0].slug, "a-one");
  rig.next_load = {"b-one", "b-two"};
  stale();
  view.poll();
  ASSERT_EQ(view.loaded().artifacts.size(), 1u);
  EXPECT_EQ(view.loaded().artifacts[0].slug, "a-one");
  EXPECT_FALSE(view.loading());
}

TEST(ArtifactsViewState, CreateClearsTheFormOnSuccessAndKeepsItWithTheError) {
  ::vessarin::testing::TempDir ws;
  Rig rig;
  ArtifactsView view(rig.services());
  view.ensure_loaded(ws.path());
  rig.run_all();
  view.poll();
  view.form = NewArtifactForm{true, "Runbook", recall::ArtifactKind::Runbook, "a, b", "# Body", std::nullopt};
  rig.create_error = "brain write lock timed out; retry mutation";
  view.start_create(ws.path());
  EXPECT_TRUE(view.creating());
  view.start_create(ws.path());  // the button is off while it runs
  EXPECT_EQ(rig.queue.size(), 1u);
  rig.run_all();
  view.poll();
  EXPECT_FALSE(view.creating());
  EXPECT_EQ(view.form.error, "brain write lock timed out; retry mutation");
  EXPECT_TRUE(view.form.open);
  EXPECT_EQ(view.form.title, "Runbook");
  EXPECT_EQ(view.form.tags, "a, b");

  rig.create_error.reset();
  view.start_create(ws.path());
  rig.run_all();
  view.poll();
  ASSERT_EQ(rig.created.size(), 1u);
  EXPECT_EQ(rig.created[0].kind, recall::ArtifactKind::Runbook);
  EXPECT_FALSE(view.form.open);
  EXPECT_FALSE(view.form.error);
  EXPECT_TRUE(view.form.title.empty() && view.form.tags.empty() && view.form.body.empty());
  // The list is read again after a create.
  view.ensure_loaded(ws.path());
  EXPECT_EQ(rig.queue.size(), 1u);
  // The view waits for its jobs when it goes.
  rig.run_all();
}

TEST(ArtifactsViewState, RebuildPutsTheItemCountOnTheStatusLine) {
  ::vessarin::testing::TempDir ws;
  Rig rig;
  ArtifactsView view(rig.services());
  view.start_rebuild(ws.path());
  EXPECT_TRUE(view.rebuilding());
  rig.run_all();
  view.poll();
  EXPECT_FALSE(view.rebuilding());
  EXPECT_EQ(view.status, "Rebuilt recall index: 7 items.");
}

TEST(ArtifactsViewState, TheListedArtifactsFollowTheSearchAndTheFilter) {
  ::vessarin::testing::TempDir ws;
  Rig rig;
  rig.next_load = {"alpha", "beta"};
  ArtifactsView view(rig.services());
  view.ensure_loaded(ws.path());
  rig.run_all();
  view.poll();
  EXPECT_EQ(view.listed().size(), 2u);
  view.search = " ALPHA ";
  ASSERT_EQ(view.listed().size(), 1u);
  EXPECT_EQ(view.listed()[0]->slug, "alpha");
  view.filter.kinds.fill(false);
  EXPECT_TRUE(view.listed().empty());
}

}  // namespace
}  // namespace vessarin::artifacts_view
