// The project briefing from fixture brains: a real memory store and recall
// index, artifacts and skills from fixtures; the selection, its budgets and
// the rendered text, and the recall trace.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "brain/index/recall_service.hpp"
#include "brief/briefing.hpp"
#include "brief/render.hpp"
#include "memory/store.hpp"
#include "perf/perf_recorder.hpp"
#include "prompt/system_prompt.hpp"
#include "support/fake_brain_services.hpp"
#include "support/fake_recall_backend.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brief {
namespace {

using brain::index::RecallArtifact;

// The dates are fixed two and a half days before the fixture's clock, so anything that depends on
// a memory's age comes out the same on each run.
memory::MemoryRecord brief_record(const std::string& id, const std::string& text) {
  memory::MemoryRecord r;
  r.id = id;
  r.text = text;
  r.created_at = r.updated_at = r.valid_from = "2026-05-30T00:00:00.000Z";
  return r;
}

// Holds everything one briefing needs: temporary folders, a clock that stands still, a recall
// backend with injectable artifacts, and fake skills. Member order matters, since the progression
// services are made from the skills, and the recall service is declared after what it works on and
// so destroyed before it. Tests fill the fixture first and then call compose.
struct BriefFixture {
  testing::TempDir workspace{"brief-ws", testing::TempDir::memory_base()};
  testing::TempDir global{"brief-global", testing::TempDir::memory_base()};
  testing::TempDir config{"brief-config"};
  ManualClock clock{*timefmt::parse_rfc3339("2026-06-01T12:00:00Z")};
  brain::index::RecallSources sources;
  std::shared_ptr<testing::FakeRecallBackend> fake;
  testing::FakeSkills skills;
  brain::ProgressionServices progression = skills.services();
  std::unique_ptr<brain::index::RecallService> service;
  bool trace = false;

  BriefFixture() {
    sources = brain::index::default_recall_sources(config.path(), global.path(), {}, &clock);
    // The fake wraps the default backend, so it has to be built before it takes that backend's
    // place. The separate typed pointer lets tests go on adding rows to the same object.
    fake = std::make_shared<testing::FakeRecallBackend>(sources.backend);
    // Makes the optional list present but empty; artifact() appends through it and needs it to
    // exist.
    fake->artifact_rows.emplace();
    sources.backend = fake;
  }
  void memories(const std::vector<memory::MemoryRecord>& records) {
    // A failed ASSERT here returns from this helper, not from the test that called it; the failure
    // is still recorded.
    ASSERT_TRUE(memory::save_memory_store(workspace.path(), records, clock));
  }
  void artifact(const std::string& id, const std::string& slug, const std::string& title,
                std::optional<std::string> body) {
    fake->artifact_rows->push_back(RecallArtifact{id, slug, title, "guide", "2026-05-30T00:00:00.000Z", 0});
    // Without a body the artifact is listed but has no entry among the bodies, which is how tests
    // reach the fallback to the title.
    if (body) fake->bodies[slug] = *body;
  }
  Briefing compose(const std::string& prompt, const std::optional<std::string>& plan = std::nullopt) {
    // The service is made on the first call and kept for later ones. A test that changes the
    // fixture between two briefings resets it first, so that the next call starts with a new one.
    if (!service) service = std::make_unique<brain::index::RecallService>(sources, brain::embed::RemoteEmbeddingDeps{});
    BriefingServices s{service.get(), &progression, &clock, trace};
    return compose_briefing(s, workspace.path(), prompt, prompt, plan);
  }
};

std::string fenced(const std::string& body) {
  return std::string(kBriefFenceStart) + body + std::string(kBriefFenceEnd);
}

TEST(Briefing, AnEmptyBrainRendersTheFenceAndTheHeadingOnly) {
  BriefFixture f;
  Briefing b = f.compose("fix the deploy script");
  EXPECT_TRUE(b.memories.empty());
  EXPECT_TRUE(b.artifacts.empty());
  EXPECT_TRUE(b.skills.empty());
  EXPECT_EQ(b.recall_depth, 5U);
  EXPECT_EQ(render_briefing(b), fenced("# Substrate brief for: fix the deploy script\n\n"));
  // Pins the length of the fence text, so a change in its wording shows up here.
  EXPECT_EQ(kBriefFenceStart.size(), 203U);
}

// The kind appears as the tag in front and the uncertainty after the id. The second memory shares
// no word with the prompt and must stay out of both the list and the count.
TEST(Briefing, OneMemoryRendersAsAGoldenText) {
  BriefFixture f;
  auto r = brief_record("mem_1", "The deploy script needs the staging token.");
  r.uncertainty = memory::MemoryUncertainty::Uncertain;
  r.kind = memory::MemoryKind::Warning;
  f.memories({r, brief_record("mem_2", "Cooking notes for the weekend.")});
  Briefing b = f.compose("deploy script");
  ASSERT_EQ(b.memories.size(), 1U);
  EXPECT_FALSE(b.memories[0].reasons.empty());
  EXPECT_EQ(render_briefing(b),
            fenced("# Substrate brief for: deploy script\n\n## Recalled memories (1)\n"
                   "- [warning] The deploy script needs the staging token. (id=mem_1, uncertain)\n\n"));
}

TEST(Briefing, SevenShortMemoriesGiveSixWhenTheDepthAllowsSeven) {
  BriefFixture f;
  std::vector<memory::MemoryRecord> records;
  for (int i = 0; i < 7; ++i) records.push_back(brief_record("mem_" + std::to_string(i), "deploy note number " + std::to_string(i)));
  f.memories(records);
  // Without a skill bonus the diversity selection asks for five.
  EXPECT_EQ(f.compose("deploy").memories.size(), 5U);
  f.skills.add("deploy-helper", "deploy helper", "ships builds", 1.0F);
  f.service.reset();
  Briefing b = f.compose("deploy");
  // A fitting skill of full strength raises the depth from 5 to 10, so all seven memories are
  // found. Six are included, and the seventh stays among the candidates marked as left out, which
  // keeps it visible to the trace.
  EXPECT_EQ(b.recall_depth, 10U);
  EXPECT_EQ(b.memory_hits, 7U);
  EXPECT_EQ(b.memories.size(), 6U);
  EXPECT_EQ(b.candidates.size(), 7U);
  EXPECT_FALSE(b.candidates.back().included);
}

TEST(Briefing, SkillStrengthSetsTheRecallDepth) {
  // Strength above 1 counts as 1, so 7.0 gives the same depth of 10. A weak skill of 0.2 gains
  // nothing over having no fitting skill. The cooking skill has full strength in every case and
  // would push each depth to 10 if fit were ignored.
  const std::vector<std::pair<std::optional<float>, std::size_t>> cases = {
      {1.0F, 10}, {0.5F, 7}, {0.34F, 6}, {0.2F, 5}, {std::nullopt, 5}, {7.0F, 10}};
  for (const auto& [strength, depth] : cases) {
    BriefFixture f;
    f.memories({brief_record("mem_1", "deploy note")});
    if (strength) f.skills.add("deploy", "deploy", "release steps", *strength);
    f.skills.add("cooking", "cooking", "recipes", 1.0F);  // does not fit the task
    EXPECT_EQ(f.compose("deploy the release").recall_depth, depth) << strength.value_or(-1);
  }
}

TEST(Briefing, AMemoryOf600CharactersIsKeptAnd601AreAGist) {
  BriefFixture f;
  // "deploy " is seven characters, so 593 and 594 fillers land exactly on the limit and one past
  // it.
  const std::string six_hundred = "deploy " + std::string(593, 'a');
  const std::string six_hundred_one = "deploy " + std::string(594, 'b');
  ASSERT_EQ(six_hundred.size(), 600U);
  f.memories({brief_record("mem_600", six_hundred), brief_record("mem_601", six_hundred_one)});
  Briefing b = f.compose("deploy");
  ASSERT_EQ(b.memories.size(), 2U);
  for (const auto& m : b.memories) {
    if (m.id == "mem_600") {
      EXPECT_EQ(m.text, six_hundred);
    }
    if (m.id == "mem_601") {
      // Its only white space lies before byte 268, so the head keeps all 536 characters.
      EXPECT_EQ(m.text, six_hundred_one.substr(0, 536) +
                            "\u2026 [gist \u2014 full memory elided to save context; call MemoryRecall to read it in full]");
    }
  }
  EXPECT_EQ(b.gisted, 1U);
  // The gist of 601 characters with its note is longer than the text: nothing saved.
  EXPECT_EQ(b.gist_tokens_saved, 0U);
}

TEST(Briefing, GistsCutAtTheLastWhiteSpaceOnlyBeyondByte268) {
  const std::string note = "\u2026 [gist \u2014 full memory elided to save context; call MemoryRecall to read it in full]";
  // A 2000-character memory without white space after byte 268.
  const std::string early = std::string(100, 'x') + " " + std::string(1899, 'y');
  EXPECT_EQ(gist_memory_text(early), early.substr(0, 536) + note);
  // White space at byte 300 cuts there (trailing white space trimmed).
  const std::string late = std::string(299, 'x') + "  " + std::string(1000, 'z');
  EXPECT_EQ(gist_memory_text(late), std::string(299, 'x') + note);
  // Unicode white space counts; characters, not bytes, make the 536.
  const std::string wide = std::string(280, 'w') + "\u3000" + std::string(400, 'v') + "\u00e9" + std::string(300, 'u');
  EXPECT_EQ(gist_memory_text(wide), std::string(280, 'w') + note);
  const std::string accents = [] {
    std::string s;
    for (int i = 0; i < 700; ++i) s += "\u00e9";
    return s;
  }();
  // The 700 accented letters take 1400 bytes. Counting characters here shows that the limit is not
  // applied to bytes and that no letter is split.
  EXPECT_EQ(text::char_count(gist_memory_text(accents)), 536U + text::char_count(note));
}

// At 2102 tokens the memory is larger than the whole memory budget of 1200. It is shortened and
// kept, so the only match is not lost. The gist needs roughly 155 tokens, which puts the saving
// near 1950.
TEST(Briefing, AFirstMemoryOverTheBudgetIsIncludedAloneAsAGist) {
  BriefFixture f;
  std::string huge = "deploy";
  for (int i = 0; i < 1200; ++i) huge += " deploy";  // 8406 characters: 2102 tokens alone
  f.memories({brief_record("mem_big", huge)});
  Briefing b = f.compose("deploy");
  ASSERT_EQ(b.memories.size(), 1U);
  EXPECT_EQ(b.memories[0].text, gist_memory_text(huge));
  EXPECT_EQ(b.gisted, 1U);
  EXPECT_EQ(b.gist_tokens_saved, estimate_tokens(huge) - estimate_tokens(gist_memory_text(huge)));
  EXPECT_GT(b.gist_tokens_saved, 1900U);
}

TEST(Briefing, ThePlanComesFirstAndTwoLinkedArtifactsFollow) {
  BriefFixture f;
  auto r = brief_record("mem_1", "deploy through the pipeline");
  // The list is untidy on purpose: padding, a repeat, a title in place of a slug, an empty string
  // and a number. Padding is trimmed, the repeat gives no second entry, and the last two are
  // passed over without failing the briefing.
  r.extra["relatedArtifacts"] = Json::array({" guide-a ", "guide-b", "guide-a", "Guide C", "", 3});
  auto r2 = brief_record("mem_2", "deploy checklist lives in guide b");
  r2.extra["relatedArtifacts"] = Json::array({"guide-b"});
  f.memories({r, r2});
  f.artifact("art_plan", "plan", "Campaign plan", std::string(1300, 'p'));
  f.artifact("art_a", "guide-a", "Guide A", "# Guide A\n\nFirst passage of guide a about pipelines.");
  f.artifact("art_b", "guide-b", "Guide B", std::nullopt);
  f.artifact("art_c", "guide-c", "Guide C", "Body of c.");
  Briefing b = f.compose("deploy", std::string("plan"));
  // Three places are available. The plan takes the first, and guide-a and guide-b follow in link
  // order, so guide-c is left out although it is linked too.
  ASSERT_EQ(b.artifacts.size(), 3U);
  EXPECT_EQ(b.artifacts[0].slug, "plan");
  EXPECT_EQ(b.artifacts[0].id, "art_plan");
  EXPECT_EQ(b.artifacts[0].note, std::optional<std::string>(std::string(kPlanNote)));
  // A plan longer than 1200 characters is cut there and says so; this one has 1300.
  EXPECT_EQ(b.artifacts[0].excerpt,
            std::string(1200, 'p') + "\n\u2026(excerpt \u2014 read the full artifact for the rest of the plan)");
  EXPECT_EQ(b.artifacts[1].slug, "guide-a");
  EXPECT_EQ(b.artifacts[1].note, std::optional<std::string>("linked from recalled memory mem_1"));
  EXPECT_EQ(b.artifacts[2].slug, "guide-b");
  EXPECT_EQ(b.artifacts[2].excerpt, "Guide B");  // no body: the title's summary

  // Without the plan, the third link (by title) fills the third place.
  f.service.reset();
  // A plan that cannot be found takes no place and raises no error.
  Briefing without = f.compose("deploy", std::string("no-such-plan"));
  ASSERT_EQ(without.artifacts.size(), 3U);
  EXPECT_EQ(without.artifacts[2].slug, "guide-c");
}

TEST(Briefing, AShortPlanIsKeptWholeAndArtifactLinesRender) {
  BriefFixture f;
  f.memories({brief_record("mem_1", "deploy")});
  f.artifact("art_plan", "plan", "Plan", std::string("short plan"));
  Briefing b = f.compose("deploy", std::string("plan"));
  ASSERT_EQ(b.artifacts.size(), 1U);
  // A plan within the limit carries no excerpt remark. The note goes in brackets after the title,
  // while the second artifact, which has a heading and no note, shows the heading after an arrow.
  EXPECT_EQ(render_brief_artifact(b.artifacts[0]), "- **Plan** (" + std::string(kPlanNote) + "): short plan");
  BriefArtifact headed{"", "s", "Title", "Text", std::string("Setup"), std::nullopt};
  EXPECT_EQ(render_brief_artifact(headed), "- **Title** \u203a Setup: Text");
}

TEST(Briefing, TheTwoStrongestFittingSkillsAreSelectedWithExcerptsWhileTheBudgetLasts) {
  BriefFixture f;
  const std::string long_body = "---\nname: x\n---\n\n" + std::string(900, 'g');
  // The weakest skill is added first, so the result shows order by strength and not by insertion.
  // Three skills fit the prompt and the one at 0.2 loses its place; cooking is the strongest of
  // all but does not fit.
  f.skills.add("deploy-weak", "deploy weak", "deploy release", 0.2F, long_body);
  f.skills.add("deploy-strong", "deploy strong", "deploy release", 0.9F, long_body);
  f.skills.add("release-notes", "release notes", "write deploy summaries", 0.5F, long_body);
  f.skills.add("cooking", "cooking", "recipes", 1.0F, long_body);
  Briefing b = f.compose("deploy the release");
  ASSERT_EQ(b.skills.size(), 2U);
  EXPECT_EQ(b.skills[0].slug, "deploy-strong");
  EXPECT_EQ(b.skills[1].slug, "release-notes");
  ASSERT_TRUE(b.skills[0].guidance);
  // The front matter is removed before the cut, so the 800 characters are all guidance, and the
  // ellipsis marks the missing 100.
  EXPECT_EQ(*b.skills[0].guidance, std::string(800, 'g') + " \u2026");
  ASSERT_TRUE(b.skills[1].guidance);
  EXPECT_EQ(*b.skills[1].guidance, std::string(800, 'g') + " \u2026");
}

TEST(Briefing, ASkillWhoseNameMissesTheQueryOrWhoseFileIsMissingHasNoExcerpt) {
  BriefFixture f;
  // This skill is selected through its description, but no word of its name occurs in the prompt,
  // so its guidance is withheld. The next one has a matching name and no file to read. Both still
  // appear in the briefing.
  f.skills.add("helper", "helper", "deploy release steps", 0.9F, std::string("guidance"));
  f.skills.add("deploy", "deploy", "ships", 0.5F, std::nullopt);
  Briefing b = f.compose("deploy the release");
  ASSERT_EQ(b.skills.size(), 2U);
  EXPECT_EQ(b.skills[0].slug, "helper");
  EXPECT_FALSE(b.skills[0].guidance);
  EXPECT_FALSE(b.skills[1].guidance);
}

TEST(Briefing, FrontMatterOnlyAndNonUtf8SkillFiles) {
  BriefFixture f;
  f.skills.add("deploy", "deploy", "x", 0.9F, std::string("---\nname: deploy\n---\n"));
  // The byte 0xFF cannot occur in UTF-8. It is replaced by U+FFFD and the rest of the text is
  // kept, so one bad byte does not cost the whole excerpt. Front matter with nothing after it
  // counts as no guidance.
  f.skills.add("release", "release", "y", 0.5F, std::string("Use caf\xff steps"));
  Briefing b = f.compose("deploy release");
  ASSERT_EQ(b.skills.size(), 2U);
  EXPECT_FALSE(b.skills[0].guidance);
  ASSERT_TRUE(b.skills[1].guidance);
  EXPECT_EQ(*b.skills[1].guidance, "Use caf\uFFFD steps");
}

TEST(Briefing, SkillLinesRenderWithAndWithoutGuidance) {
  BriefSkill plain{"s", "Deploy", "ships builds", std::nullopt};
  EXPECT_EQ(render_brief_skill(plain),
            "- Deploy \u2014 ships builds\n  RELEVANT to this task: call `SkillRead` with name \"Deploy\" to load its "
            "full instructions before doing this kind of work.");
  BriefSkill guided = plain;
  guided.guidance = "one\ntwo\nthree";
  // Each line of the guidance is indented by two spaces, so a text of several lines stays inside
  // its list item.
  EXPECT_TRUE(render_brief_skill(guided).ends_with("\n  Guidance excerpt:\n  one\n  two\n  three"));
}

// A skill is found by its listed name, exactly or in slug form; its folder's
// name is not a name of its own.
TEST(Briefing, ReadSkillByNameFindsTheNameOrItsSlugFormAndNamesAMissingSkill) {
  BriefFixture f;
  f.skills.add("review-pr", "Review PRs", "d", 0.0F, std::string("body"));
  // The lookup ignores case and surrounding blanks and treats spaces and hyphens alike; the result
  // carries the listed name, whichever spelling was asked for.
  for (const char* name : {"Review PRs", "review-prs", " REVIEW prs "}) {
    auto read = read_skill_by_name(&f.progression, f.workspace.path(), name);
    ASSERT_TRUE(read) << name;
    EXPECT_EQ(*read, (brain::SkillText{"Review PRs", "body"})) << name;
  }
  // "review-pr" is the folder, while the listed name has the slug "review-prs", so the folder's
  // name finds nothing. The error repeats the name as it was given.
  for (const char* name : {"Nope", "review-pr"}) {
    auto missing = read_skill_by_name(&f.progression, f.workspace.path(), name);
    ASSERT_FALSE(missing) << name;
    EXPECT_EQ(missing.error().message,
              "No skill named \"" + std::string(name) + "\". Call SkillsList to see the available skills.");
  }
}

TEST(Briefing, StopWordQueriesRecallNothing) {
  BriefFixture f;
  // The memory shares "the" and "and" with the query, so a search that kept stop words would find
  // it.
  f.memories({brief_record("mem_1", "the project and this")});
  Briefing b = f.compose("the and with");
  EXPECT_TRUE(b.memories.empty());
  EXPECT_EQ(b.recall_depth, 5U);
}

TEST(RecallTrace, TracingOffCreatesNoDebugFolder) {
  BriefFixture f;
  f.memories({brief_record("mem_1", "deploy")});
  (void)f.compose("deploy");
  EXPECT_FALSE(stdfs::exists(f.workspace.path() / ".vessarin" / "debug"));
}

// The system prompt's build hands the profiler the briefing's ten durations
// and its four counts, each under its own name.
TEST(Briefing, TheSystemPromptRecordsTheBriefingsFiguresForTheProfiler) {
  BriefFixture f;
  auto r = brief_record("mem_1", "deploy through the pipeline");
  r.extra["relatedArtifacts"] = Json::array({"guide-a"});
  f.memories({r, brief_record("mem_2", "deploy checklist")});
  f.artifact("art_a", "guide-a", "Guide A", "# Guide A\n\nFirst passage about deploy pipelines.");
  f.skills.add("deploy", "deploy", "release steps", 1.0F);
  // This test does not go through compose(), which would make the service on demand, so it is made
  // here before its raw pointer is handed over.
  f.service = std::make_unique<brain::index::RecallService>(f.sources, brain::embed::RemoteEmbeddingDeps{});
  // With sampling set to Always a single build is enough to leave a figure under each name.
  perf::PerfRecorder recorder(perf::SamplingMode::Always, nullptr);
  prompt::SystemPromptServices services;
  // Tracing is off, yet the trace step is still expected to record its duration below.
  services.briefing = BriefingServices{f.service.get(), &f.progression, &f.clock, false};
  services.clock = &f.clock;
  services.perf = &recorder;
  prompt::SystemPromptRequest request;
  request.workspace_root = f.workspace.path();
  request.prompt = "deploy";
  (void)prompt::build_system_prompt(services, request);

  std::map<std::string, std::size_t> spans;
  std::map<std::string, std::uint64_t> counts;
  ASSERT_TRUE(recorder.read([&](const perf::PerfData& data) {
    for (const auto& [name, ring] : data.spans) spans[std::string(name)] = ring.size();
    for (const auto& [name, n] : data.counters) counts[std::string(name)] = n;
  }));
  for (const char* name : {"prompt.brief.compose", "prompt.brief.index", "prompt.brief.recall",
                           "prompt.brief.recall_search", "prompt.brief.recall_hydrate", "prompt.brief.artifacts",
                           "prompt.brief.skills_reconcile", "prompt.brief.skills_select", "prompt.brief.skills",
                           "prompt.brief.trace", "prompt.recall", "prompt.brief", "prompt.brief.render"}) {
    // Reading a missing name from the map yields 0, so a span that was not recorded fails here, as
    // does one recorded twice.
    EXPECT_EQ(spans[name], 1U) << name;
  }
  EXPECT_EQ(counts["prompt.brief.memory_hits"], 2U);
  EXPECT_EQ(counts["prompt.brief.memories"], 2U);
  EXPECT_EQ(counts["prompt.brief.artifacts_count"], 1U);
  EXPECT_EQ(counts["prompt.brief.skills_count"], 1U);
}

TEST(RecallTrace, EachBriefingAppendsOneLineWithItsKeysInOrder) {
  BriefFixture f;
  f.trace = true;
  f.memories({brief_record("mem_1", "deploy the thing"), brief_record("mem_2", "deploy other")});
  (void)f.compose("deploy");
  (void)f.compose("deploy");
  std::ifstream in(recall_trace_path(f.workspace.path()));
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2U);
  // The ordered JSON type keeps the keys as they stand in the file; the plain one would sort them
  // by name and hide a change of order.
  auto value = nlohmann::ordered_json::parse(lines[0]);
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ts", "query", "ranked", "included", "memory_tokens", "budget", "artifacts",
                                            "top_skills", "memories"}));
  // The time comes from the fixture's clock. Whole seconds are written without a fraction, while
  // the next test shows milliseconds when there are some.
  EXPECT_EQ(value["ts"], "2026-06-01T12:00:00+00:00");
  EXPECT_EQ(value["budget"], 1200);
  EXPECT_EQ(value["ranked"], 2);
  ASSERT_EQ(value["memories"].size(), 2U);
  std::vector<std::string> memory_keys;
  for (auto it = value["memories"][0].begin(); it != value["memories"][0].end(); ++it) memory_keys.push_back(it.key());
  EXPECT_EQ(memory_keys, (std::vector<std::string>{"id", "origin", "kind", "score", "kw", "sparse", "vec", "trail",
                                                   "sal", "rec", "act", "reasons", "via", "tokens", "recalled",
                                                   "outcome", "included"}));
  EXPECT_EQ(value["memories"][0]["origin"], "project");
  EXPECT_EQ(value["memories"][0]["included"], true);
}

// JSON has no way to write NaN, so the score becomes null while the fields beside it keep their
// values. The expected 0.5 can be compared exactly, because it has the same value in float and
// double.
TEST(RecallTrace, ANonFiniteScoreIsNullAndTheRestStays) {
  Briefing b;
  b.query = "q";
  BriefCandidate c;
  c.hit.id = "mem_1";
  c.hit.score = std::numeric_limits<float>::quiet_NaN();
  c.hit.parts.kw = 0.5F;
  c.kind = "lesson";
  b.candidates.push_back(c);
  ManualClock clock(1'780'000'000'123);
  auto value = nlohmann::json::parse(recall_trace_line(b, clock));
  EXPECT_TRUE(value["memories"][0]["score"].is_null());
  EXPECT_EQ(value["memories"][0]["kw"], 0.5);
  EXPECT_EQ(value["memories"][0]["id"], "mem_1");
  EXPECT_EQ(value["ts"], "2026-05-28T20:26:40.123+00:00");
}

TEST(RecallTrace, ConcurrentLinesNeverInterleave) {
  testing::TempDir ws{"brief-trace", testing::TempDir::memory_base()};
  // Each line is 20008 characters long, so an append made in several pieces would have ample room
  // to mix with another thread's.
  const std::string long_line = "{\"x\":\"" + std::string(20000, 'a') + "\"}";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) append_recall_trace(ws.path(), long_line);
    });
  }
  // All writers must be finished before the file is read. The join also keeps the folder and the
  // line alive for as long as the threads refer to them.
  for (auto& th : threads) th.join();
  std::ifstream in(recall_trace_path(ws.path()));
  std::string line;
  std::size_t count = 0;
  while (std::getline(in, line)) {
    EXPECT_EQ(line, long_line);
    ++count;
  }
  // Eight threads with 20 lines each give 160. The comparison in the loop catches mixed lines, and
  // this count catches lost ones.
  EXPECT_EQ(count, 160U);
}

}  // namespace
}  // namespace vessarin::brief
