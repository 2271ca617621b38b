#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tool_phase/ask_checks.hpp"

namespace vessarin::tool_phase {
namespace {

TEST(AskOptions, KeepsTrimmedNonBlankStringsOnly) {
  // Non-string elements are dropped, not converted: 3, true and the nested array leave no trace in
  // the result.
  const Json raw = Json::parse(R"([" Yes ", "", 3, "No", null, true, {"a":1}, ["x"], "   "])");
  EXPECT_EQ(ask_options_from_json(raw), (std::vector<std::string>{"Yes", "No"}));
  EXPECT_TRUE(ask_options_from_json(Json("not an array")).empty());
}

struct RecommendedCase {
  const char* args;
  // A zero-based index into the options; nullopt means that nothing is recommended.
  std::optional<std::uint32_t> expected;
};

class Recommended : public ::testing::TestWithParam<RecommendedCase> {};

TEST_P(Recommended, IsReadAsSpecified) {
  const AskRequest request = read_ask_request(Json::parse(GetParam().args));
  EXPECT_EQ(request.recommended, GetParam().expected) << GetParam().args;
}

// An index past the end is clamped, so 7 with three options becomes 2. A missing key defaults to
// the first option, but an explicit null means no recommendation. Only non-negative JSON integers
// count: "1", 1.0, true and -1 all give nullopt. Without options even a valid 0 gives nullopt, as
// there is nothing to point at.
INSTANTIATE_TEST_SUITE_P(
    Table, Recommended,
    ::testing::Values(RecommendedCase{R"({"question":"q","options":["a","b","c"],"recommended":7})", 2u},
                      RecommendedCase{R"({"question":"q","options":["a","b","c"],"recommended":"1"})", std::nullopt},
                      RecommendedCase{R"({"question":"q","options":["a","b","c"],"recommended":1})", 1u},
                      RecommendedCase{R"({"question":"q","options":["a","b","c"]})", 0u},
                      RecommendedCase{R"({"question":"q","options":["a","b","c"],"recommended":null})", std::nullopt},
                      RecommendedCase{R"({"question":"q","options":["a","b","c"],"recommended":-1})", std::nullopt},
                      RecommendedCase{R"({"question":"q","options":["a","b","c"],"recommended":1.0})", std::nullopt},
                      RecommendedCase{R"({"question":"q","options":["a","b","c"],"recommended":true})", std::nullopt},
                      RecommendedCase{R"({"question":"q","recommended":0})", std::nullopt},
                      RecommendedCase{R"({"question":"q"})", std::nullopt}));

TEST(AskRequest, AcceptsTheAlternativeKeys) {
  // "choices" stands in for "options" and "multiSelect" for "multi"; the same trimming and
  // filtering apply.
  const AskRequest r = read_ask_request(Json::parse(R"({"question":"  Pick  ","choices":["x",5,"y"],"multiSelect":true})"));
  EXPECT_EQ(r.question, "Pick");
  EXPECT_EQ(r.options, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(r.multi);
  // A question of the wrong type, or arguments that are not an object, read as an empty question,
  // so a caller needs only one blank check.
  EXPECT_EQ(read_ask_request(Json::parse(R"({"question":7})")).question, "");
  EXPECT_EQ(read_ask_request(Json::array()).question, "");
}

struct QuestionCase {
  const char* question;
  std::vector<std::string> options;
  bool approval;
  bool process;
};

class QuestionTests : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(QuestionTests, ClassifiesAsSpecified) {
  const auto& c = GetParam();
  EXPECT_EQ(is_full_access_approval_question(c.question, c.options), c.approval) << c.question;
  EXPECT_EQ(is_process_question(c.question, c.options), c.process) << c.question;
}

// Approval needs both the wording and fitting options: the migration question fails without
// options, and the colour question fails despite Allow and Deny. Process questions are matched by
// phrase, not by single words, so "commit message" matches but "message should the commit carry"
// does not. Matching ignores case, and a phrase in an option counts too, as with "Start the
// campaign".
INSTANTIATE_TEST_SUITE_P(
    Table, QuestionTests,
    ::testing::Values(QuestionCase{"Should I proceed with the migration?", {"Yes", "No"}, true, false},
                      QuestionCase{"Should I proceed with the migration?", {}, false, false},
                      QuestionCase{"Approve this command? It deletes files.", {"Deny", "Allow once"}, true, false},
                      QuestionCase{"Which color do you prefer?", {"Allow", "Deny"}, false, false},
                      QuestionCase{"Ready?", {"Start the campaign", "Wait"}, false, true},
                      QuestionCase{"What commit message should I use?", {}, false, true},
                      QuestionCase{"What message should the commit carry?", {}, false, false},
                      QuestionCase{"PRESS START", {}, false, true},
                      // A phrase found across the question's end and the first option.
                      QuestionCase{"Which", {"agent?"}, false, true}));

TEST(RecommendedAnswer, FallsBackToBestJudgment) {
  // A default request has neither options nor a recommended index, which leads to the fallback
  // text.
  AskRequest r;
  EXPECT_EQ(recommended_answer(r), "(proceed using your best judgment)");
  r.options = {"a", "b"};
  r.recommended = 1;
  EXPECT_EQ(recommended_answer(r), "b");
}

}  // namespace
}  // namespace vessarin::tool_phase
