/*
 * Runs distill_episode_memories on a store on disk and checks which episode memories are rewritten
 * as lessons. An episode is paired with a retrospective through its linked artifact ids or through
 * the words of the title, the body of that retrospective goes to the scripted model, and an
 * accepted reply replaces the memory's text while the old text is kept beside it. Tests therefore
 * write the artifacts, the records and the replies before they run the pass. Refused lessons and
 * records that changed during the request leave the episode as it was. A last test checks the word
 * splitting on its own.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brain/maintenance/distill.hpp"
#include "brain/maintenance/maintenance_rig.hpp"

namespace vessarin::brain::maintenance {
namespace {

using memory::MemoryRecord;
using testing::maintenance_reply;
using testing::MaintenanceRig;

class DistillEpisodes : public ::testing::Test {
 protected:
  MaintenanceRig rig_;
  // Holds every artifact added so far, because the JSON store is rewritten whole on each addition
  // and would otherwise lose the earlier ones.
  std::vector<recall::Artifact> artifacts_;

  // The link list is stored only when it has ids, so an episode without links has to be matched by
  // title. The fixed update time lets a test see whether distilling changes it.
  MemoryRecord episode(const std::string& id, const std::string& text, std::vector<std::string> linked = {}) {
    MemoryRecord r = rig_.record(id, text);
    r.tags = {"mission", "episode"};
    r.updated_at = "2025-03-01T10:00:00Z";
    if (!linked.empty()) r.extra["relatedArtifacts"] = linked;
    return r;
  }
  // An artifact lives in two places: its body in a file named after the id, and its title and kind
  // in the JSON store. Both are written here so that the pass can find the one through the other.
  void retrospective(const std::string& id, const std::string& title, const std::string& body) {
    recall::Artifact a;
    a.id = id;
    a.title = title;
    a.kind = recall::ArtifactKind::Retrospective;
    a.slug = id;
    artifacts_.push_back(a);
    testing::write_text_file(recall::artifacts_dir(rig_.workspace()) / (id + ".md"), body);
    testing::write_text_file(recall::artifacts_json_path(rig_.workspace()), recall::artifact_store_text(artifacts_));
  }
  std::vector<DistilledEpisode> run() { return distill_episode_memories(rig_.context(), rig_.workspace()); }
};

constexpr const char* kLesson = "The login cache in src/auth/login_cache.cpp must be flushed after a token refresh.";

TEST_F(DistillEpisodes, TakesTheFirstThreeEpisodesAndKeepsTheirOldText) {
  std::vector<MemoryRecord> records;
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i);
    retrospective("art_" + n, "Retrospective: login cache " + n, "The login cache of src/auth went stale " + n);
    records.push_back(episode("mem_" + n, "Worked on the login cache " + n, {"art_" + n}));
  }
  rig_.save(records);
  // This single reply serves all the requests, in both passes.
  rig_.server.add(maintenance_reply(kLesson));
  const std::vector<DistilledEpisode> done = run();
  // Five episodes qualify, and one pass takes three of them.
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(rig_.server.request_count(), 3u);
  EXPECT_EQ(rig_.user_message(0), "RETROSPECTIVE:\nThe login cache of src/auth went stale 0\n\nDURABLE LESSON:");
  EXPECT_EQ(done[2].id, "mem_2");
  EXPECT_EQ(done[2].before, "Worked on the login cache 2");
  const MemoryRecord first = rig_.find("mem_0");
  EXPECT_EQ(first.text, kLesson);
  EXPECT_EQ(first.summary, memory::derive_summary(kLesson));
  EXPECT_EQ(first.extra.at("originalEpisodeText"), "Worked on the login cache 0");
  EXPECT_EQ(first.extra.at("distilled"), true);
  EXPECT_EQ(first.tags, (std::vector<std::string>{"mission", "episode"}));
  // The text is new but the update time stays, so a distilled memory does not gain recency from
  // being rewritten.
  EXPECT_EQ(first.updated_at, "2025-03-01T10:00:00Z");
  EXPECT_EQ(rig_.find("mem_3").text, "Worked on the login cache 3");
  // The next pass takes the two left.
  EXPECT_EQ(run().size(), 2u);
}

TEST_F(DistillEpisodes, LinkedArtifactsPassOverUnknownIds) {
  // The title shares no word with the episode, so the body can only be reached through the link;
  // the missing id before it must be skipped and not end the search.
  retrospective("art_known", "Retrospective: something else entirely", "The login cache of src/auth went stale");
  rig_.save({episode("mem_a", "Worked on the login cache", {"art_missing", "art_known"})});
  rig_.server.add(maintenance_reply(kLesson));
  ASSERT_EQ(run().size(), 1u);
  EXPECT_NE(rig_.user_message(0).find("went stale"), std::string::npos);
}

TEST_F(DistillEpisodes, TitlesMatchByWordsOrWhole) {
  retrospective("art_many", "Retrospective: fix login cache", "body of the fix login cache retrospective");
  retrospective("art_whole", "Retrospective: Token Refresh", "body of the token refresh retrospective");
  struct Case {
    const char* episode;
    const char* expected;  // the body sent, or "" for none
  };
  // The title words are fix, login and cache. The first episode has all three, the second two and
  // the third one. The last has login and cache, which would qualify for the first artifact, but
  // it contains the other title whole, in another case.
  const Case cases[] = {
      {"We had to fix the login flow and the cache", "body of the fix login cache"},
      {"fix the login screen", "body of the fix login cache"},          // 2/3 qualifies
      {"fix the signup screen", ""},                                    // 1/3 does not
      {"The TOKEN REFRESH broke the login cache", "body of the token refresh"},  // the whole title wins
  };
  for (const Case& c : cases) {
    // A fresh rig for each case keeps the request count and the stored memory from carrying over;
    // the fixture's artifacts are copied into it.
    MaintenanceRig rig;
    std::filesystem::copy(recall::artifacts_dir(rig_.workspace()).parent_path(),
                          rig.workspace() / ".vessarin" / "brain",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    MemoryRecord e = rig.record("mem_e", c.episode);
    e.tags = {"episode"};
    rig.save({e});
    // This reply yields no lesson, so the run changes nothing and the request alone shows which
    // body was chosen.
    rig.server.add(maintenance_reply("NONE"));
    EXPECT_TRUE(distill_episode_memories(rig.context(), rig.workspace()).empty()) << c.episode;
    if (std::string(c.expected).empty()) {
      EXPECT_EQ(rig.server.request_count(), 0u) << c.episode;
    } else {
      EXPECT_NE(rig.user_message(0).find(c.expected), std::string::npos) << c.episode;
    }
  }
}

TEST_F(DistillEpisodes, EpisodesWithoutARetrospectiveDoNotHoldTheRestBack) {
  retrospective("art_x", "Retrospective: login cache", "The login cache of src/auth went stale");
  // Three episodes without a match stand before the one that has one. If they used up the limit of
  // three, mem_4 would not be reached.
  rig_.save({episode("mem_1", "Renamed a variable"), episode("mem_2", "Bumped a version"),
             episode("mem_3", "Formatted a file"), episode("mem_4", "Worked on the login cache")});
  rig_.server.add(maintenance_reply(kLesson));
  const std::vector<DistilledEpisode> done = run();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].id, "mem_4");
}

TEST_F(DistillEpisodes, RefusedLessonsAndLongRetrospectives) {
  // The filler has a two-byte letter, so character and byte counts differ. The body sent is cut at
  // 4000 characters; a cut at 4000 bytes would end earlier and fail the comparison below.
  std::string body = "The login cache of src/auth went stale. ";
  while (text::char_count(body) < 10000) body += "\u00fcber detail ";
  retrospective("art_long", "Retrospective: login cache", body);
  rig_.save({episode("mem_a", "Worked on the login cache", {"art_long"})});
  rig_.server.add(maintenance_reply("Be careful with login every time.", 1));  // only one short shared word
  EXPECT_TRUE(run().empty());
  const std::string sent = rig_.user_message(0);
  EXPECT_EQ(sent, "RETROSPECTIVE:\n" + std::string(text::take_chars(body, 4000)) + "\n\nDURABLE LESSON:");
  // Without the mark, the episode has not been turned into a lesson and keeps its place among
  // those still to do.
  EXPECT_FALSE(rig_.find("mem_a").extra.contains("distilled"));
}

TEST_F(DistillEpisodes, AnEpisodeRecalledMeanwhileIsLeftForLater) {
  retrospective("art_a", "Retrospective: login cache a", "The login cache of src/auth went stale a");
  retrospective("art_b", "Retrospective: login cache b", "The login cache of src/auth went stale b");
  rig_.save({episode("mem_a", "Worked on the login cache a", {"art_a"}),
             episode("mem_b", "Worked on the login cache b", {"art_b"})});
  testing::ScriptedResponse first = maintenance_reply("");
  first.times = 1;
  first.handler = [this](const testing::RecordedRequest&) {
    auto records = rig_.load();
    // Index 0 is mem_a, whose own request is being answered. The record no longer equals the one
    // the lesson was made from, so that lesson is dropped while mem_b still gets its own.
    records[0].recall_count += 1;
    rig_.save(records);
    return maintenance_reply(kLesson);
  };
  rig_.server.add(first);
  rig_.server.add(maintenance_reply(kLesson));
  const std::vector<DistilledEpisode> done = run();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].id, "mem_b");
  EXPECT_FALSE(rig_.find("mem_a").extra.contains("distilled"));
}

// The hyphen and colon split words, and "a", "b2" and "ok" are too short. "Übel" is lower-cased
// too, although its first letter is not ASCII.
TEST(WordSet, LowerCasedRunsOfThreeBytesOrMore) {
  EXPECT_EQ(word_set("Fix the LOGIN-cache: a b2 Übel ok"),
            (std::set<std::string, std::less<>>{"fix", "the", "login", "cache", "übel"}));
}

}  // namespace
}  // namespace vessarin::brain::maintenance
