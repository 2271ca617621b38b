// The campaigns file's text: what reads, with which defaults, what makes the
// whole file unreadable, and the exact form a save writes.
#include <gtest/gtest.h>

#include "brain/campaign/campaign_file.hpp"

namespace vessarin::brain::campaign {
namespace campaign_file_test {

// A missing "campaigns" key means an empty list, just as an empty array does. Unknown keys are
// skipped both at the top level ("other") and inside a record ("later").
TEST(CampaignFileText, ReadsDefaultsAndIgnoresUnknownKeys) {
  struct Case {
    const char* text;
    std::size_t count;
  };
  for (const Case& c : {Case{"{}", 0}, Case{R"({"campaigns": []})", 0}, Case{R"({"other": 1})", 0},
                        Case{R"({"campaigns": [{"id": "qst_a", "title": "A", "later": {"x": 1}}]})", 1}}) {
    auto parsed = parse_campaign_file(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->size(), c.count) << c.text;
  }
  auto parsed = parse_campaign_file(R"({"campaigns": [{"id": "qst_a", "title": "A"}]})");
  ASSERT_TRUE(parsed);
  const Campaign expected{.id = "qst_a", .title = "A"};
  EXPECT_EQ((*parsed)[0], expected);
  // This reference points into the vector held by parsed, so it is good only until parsed is
  // assigned again further down.
  const Campaign& c = (*parsed)[0];
  EXPECT_EQ(c.goal, "");
  EXPECT_EQ(c.status, CampaignState::Planning);
  EXPECT_FALSE(c.auto_run);
  EXPECT_FALSE(c.restart_resume_pending);
  // One check covers five optional fields: a value in any of them makes the whole expression true
  // and fails the test.
  EXPECT_FALSE(c.approach || c.plan_artifact || c.report_artifact || c.paused_reason || c.model_route);
  EXPECT_EQ(c.created_at, "");

  // Null reads as absent where the field may be absent.
  parsed = parse_campaign_file(
      R"({"campaigns": [{"id": "q", "title": "T", "approach": null, "modelRoute": null, "planArtifact": null}]})");
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_FALSE((*parsed)[0].approach || (*parsed)[0].model_route || (*parsed)[0].plan_artifact);
}

// There is no partial result. In the first text the record "q" is sound, but the unknown state in
// "q2" still fails the whole parse, so a caller never sees a list with records silently missing.
TEST(CampaignFileText, OneBadRecordMakesTheWholeFileUnreadable) {
  // The texts cover unknown or wrongly cased words, missing id or title, wrong value types (1 is
  // not accepted for a boolean), a repeated key, a wrong shape for the list or the document, and
  // JSON that is cut short.
  const char* bad[] = {
      R"({"campaigns": [{"id": "q", "title": "T"}, {"id": "q2", "title": "U", "status": "archived"}]})",
      R"({"campaigns": [{"id": "q", "title": "T", "status": "Running"}]})",
      R"({"campaigns": [{"id": "q", "title": "T", "status": "READY-FOR-REVIEW"}]})",
      R"({"campaigns": [{"id": "q", "title": "T", "approach": "Isolated"}]})",
      R"({"campaigns": [{"id": "q", "title": "T", "approach": "parallel"}]})",
      R"({"campaigns": [{"title": "T"}]})",
      R"({"campaigns": [{"id": "q"}]})",
      R"({"campaigns": [{"id": 7, "title": "T"}]})",
      R"({"campaigns": [{"id": "q", "title": "T", "autoRun": "yes"}]})",
      R"({"campaigns": [{"id": "q", "title": "T", "goal": 3}]})",
      R"({"campaigns": [{"id": "q", "title": "T", "restartResumePending": 1}]})",
      R"({"campaigns": [{"id": "q", "title": "T", "pausedReason": false}]})",
      R"({"campaigns": [{"id": "q", "title": "T", "id": "r"}]})",
      R"({"campaigns": ["qst_a"]})",
      R"({"campaigns": {"id": "q", "title": "T"}})",
      R"([])",
      R"({"campaigns": [)",
  };
  for (const char* text : bad) {
    auto parsed = parse_campaign_file(text);
    ASSERT_FALSE(parsed) << text;
    // Broken JSON and well-formed JSON with a bad value give the same kind, so callers can treat
    // both as damaged content.
    EXPECT_EQ(parsed.error().kind, ErrorKind::InvalidData) << text;
  }
}

TEST(CampaignFileText, EveryStateAndApproachReadsBackAsWritten) {
  // The loop relies on Aborted being the last state and on the values running from 0 without gaps.
  // A state added after Aborted would not be covered until this bound is moved.
  for (int i = 0; i <= static_cast<int>(CampaignState::Aborted); ++i) {
    const auto state = static_cast<CampaignState>(i);
    EXPECT_EQ(parse_campaign_state(campaign_state_text(state)), state);
  }
  // Each state has two spellings: the hyphenated text, which is what the file stores and the
  // parser reads, and the joined name, which is a separate form.
  EXPECT_EQ(campaign_state_text(CampaignState::ReadyForReview), "ready-for-review");
  EXPECT_EQ(campaign_state_name(CampaignState::ReadyForReview), "ReadyForReview");
  EXPECT_EQ(campaign_state_name(CampaignState::Aborted), "Aborted");
  // Promoting comes late in a campaign but is not an end state; Done and Aborted are.
  EXPECT_FALSE(is_finished(CampaignState::Promoting));
  EXPECT_TRUE(is_finished(CampaignState::Done));
  EXPECT_TRUE(is_finished(CampaignState::Aborted));
  EXPECT_EQ(parse_campaign_approach("serial"), CampaignApproach::Serial);
  EXPECT_EQ(parse_campaign_approach(campaign_approach_text(CampaignApproach::Isolated)), CampaignApproach::Isolated);
}

// Absent fields are not all treated alike. planArtifact, reportArtifact and pausedReason are
// written as null, while restartResumePending, approach and modelRoute are left out when false or
// unset. The text ends at the closing brace, without a newline.
TEST(CampaignFileText, WritesTwoSpacePrettyJsonWithTheEmptyKeysLeftOut) {
  EXPECT_EQ(campaign_file_text({}), "{\n  \"campaigns\": []\n}");
  const Campaign plain{.id = "qst_1", .title = "Ship it", .goal = "The goal."};
  EXPECT_EQ(campaign_file_text({plain}),
            "{\n"
            "  \"campaigns\": [\n"
            "    {\n"
            "      \"id\": \"qst_1\",\n"
            "      \"title\": \"Ship it\",\n"
            "      \"goal\": \"The goal.\",\n"
            "      \"planArtifact\": null,\n"
            "      \"reportArtifact\": null,\n"
            "      \"status\": \"planning\",\n"
            "      \"autoRun\": false,\n"
            "      \"pausedReason\": null,\n"
            "      \"createdAt\": \"\"\n"
            "    }\n"
            "  ]\n"
            "}");

  // Every field is set to something other than its default, so a field that is dropped in writing
  // or reading shows up in the round trip. The title also carries a character outside ASCII.
  const Campaign full{.id = "qst_2",
                      .title = "Caf\u00e9",
                      .goal = "g",
                      .plan_artifact = "art_plan",
                      .report_artifact = "art_report",
                      .status = CampaignState::Paused,
                      .auto_run = true,
                      .restart_resume_pending = true,
                      .approach = CampaignApproach::Isolated,
                      .paused_reason = "blocked on review",
                      .model_route = "openai/gpt",
                      .created_at = "2025-01-31T08:15:42.123Z"};
  const std::string text = campaign_file_text({plain, full});
  // Fixes where the optional keys go: restartResumePending and approach directly after autoRun,
  // and modelRoute between pausedReason and createdAt.
  EXPECT_NE(text.find("      \"autoRun\": true,\n      \"restartResumePending\": true,\n      \"approach\": "
                      "\"isolated\",\n      \"pausedReason\": \"blocked on review\",\n      \"modelRoute\": "
                      "\"openai/gpt\",\n      \"createdAt\": \"2025-01-31T08:15:42.123Z\"\n"),
            std::string::npos)
      << text;
  auto back = parse_campaign_file(text);
  ASSERT_TRUE(back) << back.error().message;
  // Reading back both records also shows that the keys left out for plain return as the same
  // defaults, and that the order of the list is kept.
  EXPECT_EQ(*back, (std::vector<Campaign>{plain, full}));
}

}  // namespace campaign_file_test
}  // namespace vessarin::brain::campaign
