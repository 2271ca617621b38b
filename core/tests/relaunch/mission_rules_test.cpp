// How a mission call's words are read: the operator-gate reasons, the
// board's title form and the checklist argument.
#include "relaunch/mission_rules.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vessarin::relaunch {
namespace {

using brain::rpg::TodoItem;
using brain::rpg::TodoStatus;

// The reasons are free text, so the check goes by phrases in it, without regard to case:
// "UNAUTHORIZED" counts as well as "Invalid API key". A 403 needs a second sign of a sign-in
// problem, such as "OAuth", "unauthenticated" or "credential", before it blocks.
TEST(BlockingProviderError, OnlyWhatTheOperatorCanClear) {
  for (const char* reason :
       {"Not signed in to the provider", "HTTP 401 from the API", "Invalid API key", "bad-credentials",
        "the token could not be validated", "missing API key for Grok", "needs creds", "requires a credential",
        "Connect to sign in first", "HTTP 403: the OAuth token was refused", "http 403 unauthenticated",
        "HTTP 403, credential expired", "model is not supported", "error: model_not_found",
        "this key does not have access to the model", "the model route is unavailable", "model route unavailable",
        "would spend money", "this requires billing", "a product decision for the operator", "product taste",
        "the operator must choose", "needs the operator", "publish externally", "merge to origin", "push to origin",
        "delete important files", "overwrite important data", "UNAUTHORIZED"}) {
    EXPECT_TRUE(is_blocking_provider_error(reason)) << reason;
  }
  // A 403 alone is any refusal; the rest is work the run can heal itself.
  for (const char* reason : {"", "tests fail", "fmt", "merge conflict", "todos unfinished", "HTTP 403 from the registry",
                             "Needs OAuth credentials", "Irreversible deletion", "the model is slow",
                             "route unavailable"}) {
    // Several of these are near misses of the phrases above: "route unavailable" lacks the word
    // model, and "Needs OAuth credentials" has no 403 beside it. A looser match would stop runs
    // that could go on.
    EXPECT_FALSE(is_blocking_provider_error(reason)) << reason;
  }
}

// Only the first line is looked at. A text that begins with line breaks has an empty first line
// and so gives no title, even when words follow further down.
TEST(MissionTitle, FirstLineTrimmedAndCutAtSixtyCharacters) {
  const std::string sixty(60, 'a');
  // A title over the limit keeps its first 58 characters and gains two dots, 60 in all: here the
  // 57 b's and the c stay, and "def" goes.
  const std::string sixty_one = std::string(57, 'b') + "cd" + "e" + "f";  // 61
  // The cut at 58 characters would leave the space at the end, so it is trimmed before the dots
  // are added and the result has 59 characters.
  const std::string space_at_58 = std::string(57, 'g') + " " + std::string(3, 'h');
  const struct {
    std::string in;
    std::optional<std::string> want;
  } cases[] = {
      {"  Fix the login  ", "Fix the login"},
      {"First line\r\nsecond line", "First line"},
      {"\n\nlater", std::nullopt},
      {"   \t ", std::nullopt},
      {"", std::nullopt},
      {sixty, sixty},
      {sixty_one, std::string(57, 'b') + "c.."},
      {space_at_58, std::string(57, 'g') + ".."},
      {std::string(59, 'x') + "\u00e9\u00e9", std::string(58, 'x') + ".."},
      {std::string(58, 'x') + "\u00e9\u00e9", std::string(58, 'x') + "\u00e9\u00e9"},
  };
  // The limit counts characters, not bytes. The 58 x's with two accented letters are 60 characters
  // in 62 bytes and stay whole, while 59 x's with the same two letters make 61 characters and are
  // cut.
  for (const auto& c : cases) EXPECT_EQ(normalize_mission_title(c.in), c.want) << c.in;
}

TEST(TodoItems, ObjectsWithTextBecomeItemsAndStatusWordsAreLenient) {
  // The JSON library reads a braced list of pairs that each start with a string as an object, so
  // these entries are objects. Json::array is spelled out where a real array is meant.
  const Json todos = Json::array({{{"text", " write test "}, {"status", "COMPLETED"}},
                                  {{"text", "fix"}, {"status", " In_Progress "}},
                                  {{"text", "a"}, {"status", "finished"}},
                                  {{"text", "b"}, {"status", "doing"}},
                                  {{"text", "c"}, {"status", "someday"}},
                                  {{"text", "d"}, {"status", 3}},
                                  {{"text", "e"}},
                                  "not an object",
                                  42,
                                  Json::array({"x"}),
                                  {{"text", "   "}},
                                  {{"text", 7}},
                                  {{"status", "done"}}});
  // Of the 13 entries 7 remain, in their order. An entry is dropped if it isn't an object or if
  // its text is missing, blank or not a string. A status that is missing, unknown or not a string
  // costs nothing but the status: the item is kept as pending.
  EXPECT_EQ(parse_todo_items(todos),
            (std::vector<TodoItem>{{"write test", TodoStatus::Done},
                                   {"fix", TodoStatus::InProgress},
                                   {"a", TodoStatus::Done},
                                   {"b", TodoStatus::InProgress},
                                   {"c", TodoStatus::Pending},
                                   {"d", TodoStatus::Pending},
                                   {"e", TodoStatus::Pending}}));
  // An argument that isn't a list gives an empty result rather than an error, as does a list with
  // no objects in it.
  for (const Json& not_a_list : {Json("text"), Json::object(), Json(nullptr), Json::array({"a", 1, true})}) {
    EXPECT_TRUE(parse_todo_items(not_a_list).empty()) << not_a_list.dump();
  }
}

}  // namespace
}  // namespace vessarin::relaunch
