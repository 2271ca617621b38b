// The artifacts list against a real brain folder: the store and its bodies
// loaded into the search index (links out of the brain, refused slugs, a
// damaged store, a large body), a new artifact stored and refused while
// another process holds the brain lock, and the recall index rebuilt.
#include "brain/artifact_list/artifact_list.hpp"

#include <gtest/gtest.h>

#include "brain/index/recall_service.hpp"
#include "support/artifact_fixture.hpp"
#include "support/files.hpp"
#include "support/foreign_lock.hpp"
#include "support/temp_dir.hpp"
#include "recall/embedding_cache.hpp"
#include "util/notice_sink.hpp"
#include "util/time.hpp"

namespace vessarin::brain::artifact_list {
namespace {

namespace stdfs = std::filesystem;
using ::vessarin::testing::fixture_artifact;

// Records go straight to the store's JSON path and no body files are written. A test can therefore
// plant a slug such as "../x" and decide for each record which body exists.
void write_store(const stdfs::path& ws, const std::vector<recall::Artifact>& artifacts) {
  testing::write_text(recall::artifacts_json_path(ws), recall::artifact_store_text(artifacts));
}

// Each record stands for one way a body can turn out: readable, outside the artifacts folder by
// its slug, outside the brain by a link, large, or absent. A body that can't be taken costs the
// record its text, but not its place in the list.
TEST(ArtifactListLoad, BodiesAreIndexedAndUnreadableOnesCountEmpty) {
  testing::TempDir ws;
  testing::TempDir outside;
  write_store(ws.path(), {fixture_artifact("guide", "Guide"), fixture_artifact("../x", "Escape"), fixture_artifact("linked", "Linked"),
                          fixture_artifact("big", "Big"), fixture_artifact("missing", "Missing")});
  const stdfs::path dir = recall::artifacts_dir(ws.path());
  testing::write_text(dir / "guide.md", "Install the Toolchain.\n");
  // This is the file slug "../x" would reach if it were simply joined to the artifacts folder, one
  // level up from there.
  testing::write_text(ws.path() / ".vessarin" / "brain" / "x.md", "secret words");
  testing::write_text(outside.path() / "out.md", "outside words");
  // The link's own name and place are ordinary and only its target lies outside, so a check of the
  // slug alone would let it through. The call makes no parent folders, so dir must exist by now.
  stdfs::create_symlink(outside.path() / "out.md", dir / "linked.md");
  // 5u << 20 is 5,242,880 bytes. The size is compared in full below, so a body cut short on
  // loading would fail.
  const std::string big(5u << 20, 'b');
  testing::write_text(dir / "big.md", big);

  const LoadedArtifacts loaded = load_artifact_list(ws.path());
  ASSERT_EQ(loaded.artifacts.size(), 5u);
  // Bodies are kept in lower case for the search. at() throws on an absent key, so these lines
  // also require an entry for every slug, refused ones included.
  EXPECT_EQ(loaded.bodies.at("guide").lower_body, "install the toolchain.\n");
  EXPECT_EQ(loaded.bodies.at("../x").body_bytes, 0u);
  EXPECT_EQ(loaded.bodies.at("linked").body_bytes, 0u);
  EXPECT_EQ(loaded.bodies.at("missing").chunks, 0u);
  EXPECT_EQ(loaded.bodies.at("big").body_bytes, big.size());
  EXPECT_GE(loaded.bodies.at("big").chunks, 1u);
  // The words "secret" and "outside" were planted in the two files that must not be read, so a hit
  // would mean a refused body was indexed. The "toolchain" query shows that body search does work
  // on this same load.
  EXPECT_EQ(filtered_artifacts(loaded.artifacts, loaded.bodies, {}, "secret").size(), 0u);
  EXPECT_EQ(filtered_artifacts(loaded.artifacts, loaded.bodies, {}, "outside").size(), 0u);
  EXPECT_EQ(filtered_artifacts(loaded.artifacts, loaded.bodies, {}, "toolchain").size(), 1u);
}

// A missing store and an unparsable one both load as an empty list. Loading must not rewrite or
// move the damaged text, so it is compared byte for byte afterwards.
TEST(ArtifactListLoad, MissingOrDamagedStoreIsAnEmptyListAndStaysInPlace) {
  testing::TempDir ws;
  EXPECT_TRUE(load_artifact_list(ws.path()).artifacts.empty());
  testing::write_text(recall::artifacts_json_path(ws.path()), "{ not json");
  EXPECT_TRUE(load_artifact_list(ws.path()).artifacts.empty());
  EXPECT_EQ(testing::read_text(recall::artifacts_json_path(ws.path())), "{ not json");
}

TEST(ArtifactListCreate, StoresRecordAndBodyAndTheLockHeldElsewhereIsTheError) {
  testing::TempDir ws;
  ManualClock clock;
  const NoticeSink quiet([](const std::string&) {});
  NewArtifact form{"Deploy the site", recall::ArtifactKind::Runbook, " a , , b ", "# Steps\n"};
  const auto made = create_listed_artifact(ws.path(), form, clock, quiet);
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_EQ(made->slug, "deploy-the-site");
  EXPECT_EQ(made->tags, (std::vector<std::string>{"a", "b"}));
  // The form leaves the source unset instead of storing a manual one; the row texts show both as
  // manual.
  EXPECT_FALSE(made->source.has_value());
  EXPECT_EQ(testing::read_text(recall::artifacts_dir(ws.path()) / "deploy-the-site.md"), "# Steps\n");
  ASSERT_EQ(recall::load_artifacts(ws.path()).size(), 1u);

  // The holder comes after the first create, which needs the lock itself, and stays alive to the
  // end of the test. Without the ready() check the second create could run before the lock is
  // taken and succeed.
  testing::LockHolder holder(ws.path());
  ASSERT_TRUE(holder.ready());
  const auto refused = create_listed_artifact(ws.path(), NewArtifact{"Second", {}, "", "x"}, clock, quiet);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("lock"), std::string::npos) << refused.error().message;
  // The count is still 1, so the refusal left no second record in the store.
  EXPECT_EQ(recall::load_artifacts(ws.path()).size(), 1u);
}

TEST(ArtifactListRebuild, DropsTheEmbeddingsAndCountsTheArtifactPassages) {
  testing::TempDir ws;
  ManualClock clock;
  const NoticeSink quiet([](const std::string&) {});
  const std::string prose(80, 'w');
  // The 80-letter section gives this body a summary and a section chunk, while "short" below gives
  // only a summary. That makes 2 + 1 = 3 passages for the rebuild to count.
  ASSERT_TRUE(create_listed_artifact(ws.path(), NewArtifact{"One", {}, "", "## A\n\n" + prose + "\n"}, clock, quiet));
  ASSERT_TRUE(create_listed_artifact(ws.path(), NewArtifact{"Two", {}, "", "short"}, clock, quiet));
  const stdfs::path cache = recall::embeddings_cache_path(ws.path());
  // The planted key marks the old cache: if the rebuild kept or merged earlier entries, the word
  // would still be in the file.
  testing::write_text(cache, "{\"stale\":[1]}");
  const index::RecallSources sources = index::default_recall_sources(std::nullopt, std::nullopt, {}, &clock);
  EXPECT_EQ(rebuild_artifact_index(ws.path(), sources), 3u);
  // The rebuild stored fresh embeddings in place of the stale ones.
  EXPECT_EQ(testing::read_text(cache).find("stale"), std::string::npos);
}

}  // namespace
}  // namespace vessarin::brain::artifact_list
