// The artifacts list's pure parts: the filter (kind switches, document
// filter, tag, query over title, kind name, tags, source and body), its
// order, the tag cloud, the form's tags and the texts a row shows.
#include "brain/artifact_list/artifact_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessarin::brain::artifact_list {
namespace {

using recall::Artifact;
using recall::ArtifactKind;

// The default stamp is the same for every artifact, so lists built with it come back in stored
// order, and the expected lists below rely on that.
Artifact make(std::string slug, std::string title, ArtifactKind kind, std::vector<std::string> tags = {},
              std::string updated = "2026-01-01T00:00:00.000Z") {
  Artifact a;
  // The id has to be built before the next line moves slug away.
  a.id = "art_" + slug;
  a.slug = std::move(slug);
  a.title = std::move(title);
  a.kind = kind;
  a.tags = std::move(tags);
  a.updated_at = std::move(updated);
  return a;
}

// The filter returns pointers into the caller's artifacts, so that vector must outlive the list.
// Copying the slugs out gives values that compare by content and print readably on failure.
std::vector<std::string> slugs(const std::vector<const Artifact*>& list) {
  std::vector<std::string> out;
  for (const Artifact* a : list) out.push_back(a->slug);
  return out;
}

// One artifact list serves the filter and the retrospective tests. The first two entries share
// title and kind and differ only in the tag, which is what separates a legacy retrospective from a
// distilled pattern. Tests address entries by position (0, 1, 2 and 5), so a new entry belongs at
// the end.
struct Fixture {
  std::vector<Artifact> artifacts = {
      make("legacy", "Retrospective: ship the parser", ArtifactKind::Pattern, {"retrospective"}),
      make("distilled", "Retrospective: ship the parser", ArtifactKind::Pattern),
      make("list-a", "Release list", ArtifactKind::Checklist),
      make("list-b", "Deploy steps", ArtifactKind::Checklist, {"ops"}),
      make("guide", "Onboarding", ArtifactKind::Guide, {"ops"}),
      make("retro", "Closeout", ArtifactKind::Retrospective),
  };
  ArtifactBodyIndex bodies;
  Fixture() {
    artifacts[5].source = recall::MissionRetrospectiveSource{"qst_9", "cmp_1", std::nullopt, std::nullopt};
    // "Zanzibar" occurs in no title or tag, so a match on it can only come from the body. The
    // other artifacts have no body entry at all, and the filter has to accept that too.
    bodies["guide"] = index_artifact_body("Onboarding", "Install the Zanzibar toolchain first.");
  }
  // The query goes through artifact_query first, which trims and folds it: "  ZANZIBAR " becomes a
  // form that matches the lower-case body. Tests that call filtered_artifacts directly must pass
  // text already in that form.
  std::vector<std::string> run(const ArtifactFilter& f, std::string_view query = {}) const {
    return slugs(filtered_artifacts(artifacts, bodies, f, artifact_query(query)));
  }
};

TEST(ArtifactFilterRule, DocumentFiltersKindsTagsAndQueries) {
  const Fixture fx;
  struct Case {
    const char* name;
    DocumentFilter documents;
    std::optional<std::string> tag;
    std::string query;
    std::vector<std::string> want;
  };
  // A query matches any part of a text, so "check" finds both checklists by their kind name and
  // "ops" finds tags. A selected tag must match whole, so "op" finds nothing. Conditions add up:
  // tag "ops" leaves list-b and guide, and query "deploy" then keeps only list-b. The legacy
  // pattern counts under Retrospectives and is left out of DistilledPatterns.
  const std::vector<Case> cases = {
      {"all", DocumentFilter::All, std::nullopt, "", {"legacy", "distilled", "list-a", "list-b", "guide", "retro"}},
      {"retrospectives", DocumentFilter::Retrospectives, std::nullopt, "", {"legacy", "retro"}},
      {"distilled patterns", DocumentFilter::DistilledPatterns, std::nullopt, "", {"distilled"}},
      {"part of a kind name", DocumentFilter::All, std::nullopt, "check", {"list-a", "list-b"}},
      {"only inside a body", DocumentFilter::All, std::nullopt, "  ZANZIBAR ", {"guide"}},
      {"a tag", DocumentFilter::All, std::nullopt, "ops", {"list-b", "guide"}},
      {"source text", DocumentFilter::All, std::nullopt, "qst_9", {"retro"}},
      {"exact tag only", DocumentFilter::All, std::string("op"), "", {}},
      {"selected tag", DocumentFilter::All, std::string("ops"), "", {"list-b", "guide"}},
      {"tag and query", DocumentFilter::All, std::string("ops"), "deploy", {"list-b"}},
      {"no match", DocumentFilter::All, std::nullopt, "nothing holds this", {}},
  };
  for (const Case& c : cases) {
    ArtifactFilter f;
    f.documents = c.documents;
    f.tag = c.tag;
    EXPECT_EQ(fx.run(f, c.query), c.want) << c.name;
  }
}

TEST(ArtifactFilterRule, KindSwitchesHideTheirKindAndAllOffListsNothing) {
  const Fixture fx;
  ArtifactFilter f;
  // The switches are indexed by the enum's value and start switched on, so turning off one slot
  // hides only the two checklists.
  f.kinds[static_cast<std::size_t>(ArtifactKind::Checklist)] = false;
  EXPECT_EQ(fx.run(f), (std::vector<std::string>{"legacy", "distilled", "guide", "retro"}));
  // With every switch off the result is empty; it isn't read as "no kind filter".
  f.kinds.fill(false);
  EXPECT_TRUE(fx.run(f).empty());
}

// Sorting goes by updated_at, newest first, and must be stable. The March pair b, d comes before
// the January pair a, c, and each pair keeps its stored order, so rows with equal stamps don't
// change places between calls.
TEST(ArtifactFilterRule, NewestFirstAndEqualStampsKeepStoredOrder) {
  const std::vector<Artifact> artifacts = {
      make("a", "A", ArtifactKind::Guide, {}, "2026-01-01T00:00:00.000Z"),
      make("b", "B", ArtifactKind::Guide, {}, "2026-03-01T00:00:00.000Z"),
      make("c", "C", ArtifactKind::Guide, {}, "2026-01-01T00:00:00.000Z"),
      make("d", "D", ArtifactKind::Guide, {}, "2026-03-01T00:00:00.000Z"),
  };
  EXPECT_EQ(slugs(filtered_artifacts(artifacts, {}, {}, "")), (std::vector<std::string>{"b", "d", "a", "c"}));
}

// Entry 0 has both the title prefix and the tag, so it is shown as a retrospective although its
// stored kind stays Pattern. Entry 1 has the same title without the tag and remains a pattern.
// Entry 5 needs no such rule, because its kind already says so.
TEST(ArtifactRetrospectives, ThePatternRuleNeedsTitleAndTag) {
  const Fixture fx;
  EXPECT_TRUE(is_retrospective(fx.artifacts[0]));
  EXPECT_EQ(shown_kind(fx.artifacts[0]), ArtifactKind::Retrospective);
  EXPECT_FALSE(is_retrospective(fx.artifacts[1]));
  EXPECT_EQ(shown_kind(fx.artifacts[1]), ArtifactKind::Pattern);
  EXPECT_NE(artifact_kind_hover(fx.artifacts[0]).find("Legacy Pattern artifact"), std::string::npos);
  EXPECT_EQ(artifact_kind_hover(fx.artifacts[1]),
            "Distilled pattern: reusable practice extracted from one or more episodes.");
  EXPECT_EQ(artifact_kind_hover(fx.artifacts[5]), "Retrospective: raw mission trace or closeout document.");
  EXPECT_EQ(artifact_kind_hover(fx.artifacts[2]), "checklist artifact");
}

// Thirteen artifacts share "common" and twelve of them carry one more tag each, which makes 13
// distinct tags, one above the limit of 12. "common" leads with 13 uses, eleven single-use tags
// follow by name, and "m", last by name, is dropped.
TEST(ArtifactTagCloud, MostUsedFirstThenByNameAtMostTwelve) {
  std::vector<Artifact> artifacts;
  for (int i = 0; i < 13; ++i) artifacts.push_back(make("s" + std::to_string(i), "T", ArtifactKind::Guide, {"common"}));
  // The names are deliberately out of order, so a cloud that kept insertion order among equal
  // counts would fail.
  const char* singles[] = {"m", "b", "k", "a", "l", "c", "j", "d", "i", "e", "h", "f"};
  for (std::size_t i = 0; i < 12; ++i) artifacts[i].tags.emplace_back(singles[i]);
  const std::vector<TagCount> cloud = artifact_tag_cloud(artifacts);
  ASSERT_EQ(cloud.size(), 12u);
  EXPECT_EQ(cloud[0], (TagCount{"common", 13}));
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < cloud.size(); ++i) rest.push_back(cloud[i].tag);
  EXPECT_EQ(rest, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "h", "i", "j", "k", "l"}));
}

// Empty pieces between commas are dropped after trimming, so a field holding only separators gives
// no tags instead of blank ones.
TEST(ArtifactForm, TagsAreSplitTrimmedAndEmptiesDropped) {
  EXPECT_EQ(split_artifact_tags(" a , , b "), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(split_artifact_tags(" , ").empty());
  EXPECT_EQ(split_artifact_tags("one"), (std::vector<std::string>{"one"}));
}

TEST(ArtifactRowTexts, CountMetaSourceAndSize) {
  EXPECT_EQ(artifact_count_line(1, 1), "1 of 1 artifact");
  EXPECT_EQ(artifact_count_line(0, 3), "0 of 3 artifacts");
  Artifact a = make("deploy", "Deploy", ArtifactKind::Runbook);
  a.version = 3;
  a.usage_count = 1;
  EXPECT_EQ(artifact_meta_label(a), "v3 \u00b7 1x");
  EXPECT_EQ(artifact_meta_hover(a), "version 3 \u00b7 recalled 1 time");
  a.usage_count = 2;
  EXPECT_EQ(artifact_meta_hover(a), "version 3 \u00b7 recalled 2 times");
  // An artifact whose source was never set reads as manual.
  EXPECT_EQ(artifact_source_chip(a), "source: manual");
  a.source = recall::MemoryPromotionSource{"mem_1"};
  EXPECT_EQ(artifact_source_chip(a), "source: memory");
  EXPECT_EQ(artifact_source_text(a), "memory promotion mem_1");
  // The size covers the body alone: "hello" is 5 bytes and the title adds none. A null entry, for
  // a body that isn't indexed, reads as 0 bytes and still shows the path made from the slug.
  const ArtifactBodyEntry body = index_artifact_body("Deploy", "hello");
  EXPECT_EQ(artifact_size_label(&body, "deploy"), "5 bytes \u00b7 artifacts/deploy.md");
  EXPECT_EQ(artifact_size_label(nullptr, "deploy"), "0 bytes \u00b7 artifacts/deploy.md");
}

// Three parts make up the score. At age zero and no use it is 0.2, all from recency. Five uses add
// 0.25 for 0.45, and a hundred add only 0.5 for 0.7, so the use part is capped. Thirty days later
// recency has dropped from 0.2 to 0.1, leaving 0.6.
TEST(ArtifactRowTexts, RelevanceWeighsRecencyAndUse) {
  Artifact a = make("x", "X", ArtifactKind::Guide, {}, "2026-01-01T00:00:00.000Z");
  // The value must equal the artifact's updated stamp in milliseconds, so that its age is exactly
  // zero in the first three checks.
  const std::int64_t at_update = 1767225600000;  // 2026-01-01T00:00:00Z
  EXPECT_FLOAT_EQ(artifact_relevance(a, at_update), 0.2F);
  a.usage_count = 5;
  EXPECT_FLOAT_EQ(artifact_relevance(a, at_update), 0.45F);
  a.usage_count = 100;
  EXPECT_FLOAT_EQ(artifact_relevance(a, at_update), 0.7F);
  // Thirty days on the recency part is halved.
  EXPECT_FLOAT_EQ(artifact_relevance(a, at_update + 30LL * 86'400'000), 0.6F);
}

// An empty body gives no chunks, not even a summary of its title. Kinds with a count of zero are
// left out of the line, so a short note reads "1 chunk · 1 summary" with no mention of sections or
// code.
TEST(ArtifactRowTexts, ChunkLineAndHover) {
  const ArtifactBodyEntry empty = index_artifact_body("Title", "");
  EXPECT_EQ(artifact_chunk_line(&empty), "no recall chunks");
  EXPECT_EQ(artifact_chunk_hover(&empty), "Empty body \u2014 nothing indexed for recall.");
  const ArtifactBodyEntry short_body = index_artifact_body("Title", "A short note.");
  EXPECT_EQ(artifact_chunk_line(&short_body), "1 chunk \u00b7 1 summary");
  EXPECT_NE(artifact_chunk_hover(&short_body).find("Only a summary chunk"), std::string::npos);
  const std::string prose(60, 'p');
  const std::string code(60, 'c');
  // One summary, sections One and Two, and the fenced block make 1 + 2 + 1 = 4. The block stands
  // under Two yet counts as its own chunk, and "Intro." has no heading and adds no section.
  const ArtifactBodyEntry split = index_artifact_body(
      "Title", "Intro.\n\n## One\n\n" + prose + "\n\n## Two\n\n" + prose + "\n\n```\n" + code + "\n```\n");
  EXPECT_EQ(artifact_chunk_line(&split), "4 chunks \u00b7 1 summary \u00b7 2 sections \u00b7 1 code");
  EXPECT_EQ(artifact_chunk_hover(&split),
            "Body split into 4 chunks for recall (1 summary \u00b7 2 sections \u00b7 1 code). Each is embedded and "
            "surfaced independently; rebuild the index after edits.");
}

// An unset source and an explicit ManualSource give the same line. Optional members that are
// absent leave no blank line behind. Agent and skills are written out, while evidence, linked
// memories and linked files appear only as counts.
TEST(ArtifactProvenanceLines, SourceThenProvenanceEachOnItsLine) {
  Artifact a = make("x", "X", ArtifactKind::Guide);
  EXPECT_EQ(artifact_provenance_lines(a), "Created manually.");
  a.source = recall::ManualSource{};
  EXPECT_EQ(artifact_provenance_lines(a), "Created manually.");
  a.source = recall::MissionRetrospectiveSource{"qst_1", std::nullopt, std::nullopt, std::nullopt};
  a.provenance.created_by_agent = "ada";
  a.provenance.skills = {"cpp", "git"};
  a.provenance.evidence = {"log"};
  EXPECT_EQ(artifact_provenance_lines(a), "Mission retrospective: qst_1\nAgent: ada\nSkills: cpp, git\nEvidence items: 1");
  a.source = recall::MissionRetrospectiveSource{"qst_1", "cmp_2", "thr_3", "2026-02-02T00:00:00Z"};
  // The provenance is reset so that the agent, skills and evidence of the case before don't add
  // lines to this one.
  a.provenance = {};
  a.provenance.linked_memories = {"m1", "m2"};
  a.provenance.linked_files = {"a.cpp"};
  EXPECT_EQ(artifact_provenance_lines(a),
            "Mission retrospective: qst_1\nCampaign: cmp_2\nThread: thr_3\nCompleted: 2026-02-02T00:00:00Z\n"
            "Linked memories: 2\nLinked files: 1");
  a.source = recall::MemoryPromotionSource{"mem_7"};
  a.provenance = {};
  EXPECT_EQ(artifact_provenance_lines(a), "Promoted from memory: mem_7");
}

TEST(ArtifactFilterTabs, EachTabHasItsHover) {
  EXPECT_EQ(document_filter_hover(DocumentFilter::All), "Show all artifact documents.");
  // The promise about legacy patterns is kept by the filter, which lists the "legacy" entry under
  // this tab.
  EXPECT_EQ(document_filter_hover(DocumentFilter::Retrospectives),
            "Show raw mission retrospectives, including legacy retrospective-pattern artifacts.");
  EXPECT_EQ(document_filter_hover(DocumentFilter::DistilledPatterns),
            "Show reusable patterns that are not raw retrospective closeout records.");
}

}  // namespace
}  // namespace vessarin::brain::artifact_list
