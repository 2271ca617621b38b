// The push hooks' payloads and the categories a phone's preferences let
// through: the members in their order, and the cuts that keep every payload
// inside one push message whatever the question holds.
#include "webpush/push_hooks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::remote::webpush {
namespace {

Json hooks_parsed(const std::string& payload) {
  auto parsed = json::parse(payload);
  EXPECT_TRUE(parsed) << payload.substr(0, 200);
  return parsed ? *parsed : Json();
}

TEST(PushHookPayloads, AreCompactWithTheirMembersInOrder) {
  EXPECT_EQ(notify_payload("T", "B"), R"({"title":"T","body":"B"})");
  EXPECT_EQ(ask_payload("Q", "b", "ask-1", {"Yes", "No", "Later"}, "tok"),
            R"({"title":"Q","body":"b","ask":{"id":"ask-1","options":["Yes","No","Later"],"token":"tok"}})");
  EXPECT_EQ(ask_payload("Q", "b", "ask-1", {}, "tok"),
            R"({"title":"Q","body":"b","ask":{"id":"ask-1","options":[],"token":"tok"}})");
  EXPECT_EQ(cancel_payload("ask-1"), R"({"cancel":{"id":"ask-1"}})");
  EXPECT_EQ(notify_payload("say \"hi\"", "a\nb"), R"({"title":"say \"hi\"","body":"a\nb"})");
}

TEST(PushHookPayloads, ALongQuestionWithFiftyOptionsCutsItsBodyFirst) {
  // Two-byte and three-byte characters, so a cut that ignored character
  // boundaries would leave invalid text.
  std::string question;
  while (text::char_count(question) < 10'000) question += "\u00e9t\u65e5 ";
  std::vector<std::string> options;
  for (int i = 0; i < 50; ++i) options.push_back("Option " + std::to_string(i));
  const std::string token(22, 'k');
  auto payload = ask_payload("shop is asking you", question, "ask-7", options, token);
  ASSERT_TRUE(payload);
  EXPECT_LE(payload->size(), kMaxPushPayloadBytes);
  EXPECT_GT(payload->size(), kMaxPushPayloadBytes - 8);  // the cut leaves no big gap
  EXPECT_TRUE(text::is_valid_utf8(*payload));
  Json parsed = hooks_parsed(*payload);
  EXPECT_EQ(parsed["title"], "shop is asking you");
  const std::string body = parsed["body"].get<std::string>();
  EXPECT_TRUE(body.ends_with("\u2026"));
  EXPECT_TRUE(question.starts_with(body.substr(0, body.size() - 3)));
  EXPECT_EQ(parsed["ask"]["id"], "ask-7");
  EXPECT_EQ(parsed["ask"]["options"].size(), 50u);
  EXPECT_EQ(parsed["ask"]["token"], token);
}

TEST(PushHookPayloads, OptionsBeyondTheFirstTwoGoBeforeTheTitleIsCut) {
  std::vector<std::string> options;
  for (int i = 0; i < 50; ++i) options.push_back(std::to_string(i) + std::string(200, 'o'));
  auto payload = ask_payload(std::string(300, 'T'), std::string(10'000, 'q'), "ask-1", options, "tok");
  ASSERT_TRUE(payload);
  EXPECT_LE(payload->size(), kMaxPushPayloadBytes);
  Json parsed = hooks_parsed(*payload);
  EXPECT_EQ(parsed["title"], std::string(300, 'T'));
  const Json& kept = parsed["ask"]["options"];
  ASSERT_GE(kept.size(), 2u);
  EXPECT_LT(kept.size(), 50u);
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], options[i]);
  // The body takes back the room the dropped options leave, but stays cut.
  EXPECT_TRUE(parsed["body"].get<std::string>().ends_with("\u2026"));

  // Two options that nearly fill the payload: the title gives way too.
  auto tight = ask_payload(std::string(3000, 'T'), "body", "ask-1",
                           {std::string(1900, 'a'), std::string(1900, 'b'), "c"}, "tok");
  ASSERT_TRUE(tight);
  EXPECT_LE(tight->size(), kMaxPushPayloadBytes);
  Json cut = hooks_parsed(*tight);
  EXPECT_EQ(cut["ask"]["options"], Json::array({std::string(1900, 'a'), std::string(1900, 'b')}));
  EXPECT_EQ(cut["body"], "\u2026");
  EXPECT_TRUE(cut["title"].get<std::string>().ends_with("\u2026"));
}

TEST(PushHookPayloads, TwoOptionsThatCannotFitMakeItAPlainNotification) {
  EXPECT_FALSE(ask_payload("Q", "b", "ask-1", {std::string(3000, 'a'), std::string(3000, 'b')}, "tok"));
  EXPECT_FALSE(ask_payload("Q", "b", std::string(5000, 'i'), {"Yes"}, "tok"));
  EXPECT_FALSE(ask_payload("Q", std::string(2'000'000, 'q'), "ask-1",
                           std::vector<std::string>(50, std::string(100'000, 'o')), "tok"));
  // Options that fit only without the body and the later options.
  auto two = ask_payload(std::string(1'000'000, 'T'), std::string(1'000'000, 'q'), "ask-1",
                         {std::string(1500, 'a'), std::string(1500, 'b'), std::string(100'000, 'c')}, "tok");
  ASSERT_TRUE(two);
  EXPECT_LE(two->size(), kMaxPushPayloadBytes);
  EXPECT_EQ(hooks_parsed(*two)["ask"]["options"].size(), 2u);
  // The plain form of the same question fits.
  const std::string plain = notify_payload("Q", std::string(6000, 'b'));
  EXPECT_LE(plain.size(), kMaxPushPayloadBytes);
}

TEST(PushHookPayloads, CutsKeepEveryPayloadInsideOneMessage) {
  struct Row {
    const char* what;
    std::string title;
    std::string body;
  };
  const std::vector<Row> rows = {
      {"long body", "T", std::string(20'000, 'b')},
      {"escapes that grow sixfold", "T", std::string(5000, '\x01')},
      {"quotes", std::string(100, '"'), std::string(4000, '"')},
      {"long title", std::string(8000, 't'), "short"},
      {"both long, three-byte characters", std::string(3000, 'x') + "\u65e5\u65e5", std::string(3000, 'y')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string payload = notify_payload(row.title, row.body);
    EXPECT_LE(payload.size(), kMaxPushPayloadBytes);
    EXPECT_TRUE(text::is_valid_utf8(payload));
    Json parsed = hooks_parsed(payload);
    ASSERT_TRUE(parsed.is_object());
    if (row.title.size() < 200) {
      EXPECT_EQ(parsed["title"], row.title);
    }
  }
  // A long title is cut only after the body has gone.
  Json long_title = hooks_parsed(notify_payload(std::string(8000, 't'), "short"));
  EXPECT_EQ(long_title["body"], "\u2026");
  EXPECT_TRUE(long_title["title"].get<std::string>().ends_with("\u2026"));
}

TEST(PushHookPayloads, InvalidUtf8BecomesReplacementCharacters) {
  const std::string bad_title = std::string("run ") + "\xff\xfe" + " ended";
  Json plain = hooks_parsed(notify_payload(bad_title, "x\xc3"));
  EXPECT_EQ(plain["title"], "run \ufffd\ufffd ended");
  EXPECT_EQ(plain["body"], "x\ufffd");
  auto ask = ask_payload(bad_title, "b", "id\x80", {"ok\xe2\x82"}, "tok");
  ASSERT_TRUE(ask);
  Json parsed = hooks_parsed(*ask);
  EXPECT_EQ(parsed["title"], "run \ufffd\ufffd ended");
  EXPECT_EQ(parsed["ask"]["id"], "id\ufffd");
  EXPECT_EQ(parsed["ask"]["options"][0], "ok\ufffd");
}

TEST(PushCategories, EachConsultsItsOwnPreference) {
  struct Row {
    std::uint8_t category;
    bool asks_off, completion_off, failures_off, attention_off;  // wanted with that one preference off
  };
  // Each row: whether a phone with only that preference off still wants it.
  const Row rows[] = {
      {kPushAsks, false, true, true, true},
      {kPushCompletion, true, false, true, true},
      {kPushFailures, true, true, false, true},
      {kPushAttention, true, true, true, false},
      {kPushEverySubscription, true, true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.category));
    EXPECT_TRUE(wants_push_category(NotificationPreferences{}, row.category));
    EXPECT_EQ(wants_push_category(NotificationPreferences{false, true, true, true}, row.category), row.asks_off);
    EXPECT_EQ(wants_push_category(NotificationPreferences{true, false, true, true}, row.category), row.failures_off);
    EXPECT_EQ(wants_push_category(NotificationPreferences{true, true, false, true}, row.category), row.attention_off);
    EXPECT_EQ(wants_push_category(NotificationPreferences{true, true, true, false}, row.category),
              row.completion_off);
  }
  EXPECT_TRUE(wants_push_category(NotificationPreferences{false, false, false, false}, kPushEverySubscription));
  EXPECT_FALSE(wants_push_category(NotificationPreferences{}, 7));
}

}  // namespace
}  // namespace vessarin::remote::webpush
