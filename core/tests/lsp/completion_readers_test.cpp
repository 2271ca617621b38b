// Ranges, the number rule and completion answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "lsp/readers.hpp"
#include "reader_test_json.hpp"
#include "util/json.hpp"

namespace vessarin::lsp {
namespace {

using testing::parsed;

struct RangeCase {
  const char* name;
  const char* json;
  std::optional<LspRange> expected;
};

TEST(LspRangeReader, ReadsOnlyWholeRangesOfNonNegativeIntegers) {
  const RangeCase cases[] = {
      {"plain", R"({"start":{"line":1,"character":2},"end":{"line":3,"character":4}})", LspRange{1, 2, 3, 4}},
      {"extra keys ignored", R"({"start":{"line":0,"character":0,"x":1},"end":{"line":0,"character":5},"y":2})",
       LspRange{0, 0, 0, 5}},
      {"low 32 bits of 2^40 + 7", R"({"start":{"line":1099511627783,"character":0},"end":{"line":0,"character":0}})",
       LspRange{7, 0, 0, 0}},
      {"largest unsigned 32-bit", R"({"start":{"line":4294967295,"character":0},"end":{"line":0,"character":0}})",
       LspRange{4294967295u, 0, 0, 0}},
      {"negative", R"({"start":{"line":-1,"character":0},"end":{"line":0,"character":0}})", std::nullopt},
      {"fraction", R"({"start":{"line":1.5,"character":0},"end":{"line":0,"character":0}})", std::nullopt},
      {"integral float", R"({"start":{"line":3.0,"character":0},"end":{"line":0,"character":0}})", std::nullopt},
      {"exponent", R"({"start":{"line":1e2,"character":0},"end":{"line":0,"character":0}})", std::nullopt},
      {"text number", R"({"start":{"line":"1","character":0},"end":{"line":0,"character":0}})", std::nullopt},
      {"boolean number", R"({"start":{"line":true,"character":0},"end":{"line":0,"character":0}})", std::nullopt},
      {"beyond 64 bits", R"({"start":{"line":18446744073709551616,"character":0},"end":{"line":0,"character":0}})",
       std::nullopt},
      {"missing end", R"({"start":{"line":1,"character":2}})", std::nullopt},
      {"missing character", R"({"start":{"line":1},"end":{"line":3,"character":4}})", std::nullopt},
      {"start not an object", R"({"start":[1,2],"end":{"line":3,"character":4}})", std::nullopt},
      {"keys are case-sensitive", R"({"Start":{"line":1,"character":2},"end":{"line":3,"character":4}})",
       std::nullopt},
      {"not an object", R"([1,2,3,4])", std::nullopt},
      {"null", "null", std::nullopt},
  };
  for (const RangeCase& c : cases) {
    const Json value = parsed(c.json);
    EXPECT_EQ(read_lsp_range(&value), c.expected) << c.name;
  }
  EXPECT_EQ(read_lsp_range(nullptr), std::nullopt);
}

constexpr const char* kRange12 = R"({"start":{"line":1,"character":2},"end":{"line":1,"character":5}})";
constexpr const char* kRange34 = R"({"start":{"line":3,"character":4},"end":{"line":3,"character":9}})";

std::string edit_json(const std::string& members) { return "{" + members + "}"; }

TEST(LspCompletionEditReader, TakesPlainAndInsertReplaceEdits) {
  const std::string r12 = kRange12;
  const std::string r34 = kRange34;
  struct Case {
    const char* name;
    std::string json;
    std::optional<LspCompletionEdit> expected;
  };
  const Case cases[] = {
      {"plain edit", edit_json(R"("newText":"foo","range":)" + r12), LspCompletionEdit{"foo", std::nullopt, {1, 2, 1, 5}}},
      {"insert and replace", edit_json(R"("newText":"foo","insert":)" + r12 + R"(,"replace":)" + r34),
       LspCompletionEdit{"foo", LspRange{1, 2, 1, 5}, {3, 4, 3, 9}}},
      {"a readable range wins over insert and replace",
       edit_json(R"("newText":"foo","insert":)" + r12 + R"(,"replace":)" + r34 + R"(,"range":)" + r12),
       LspCompletionEdit{"foo", std::nullopt, {1, 2, 1, 5}}},
      {"replace without insert", edit_json(R"("newText":"x","replace":)" + r34),
       LspCompletionEdit{"x", std::nullopt, {3, 4, 3, 9}}},
      {"unreadable range falls to replace", edit_json(R"("newText":"x","range":5,"replace":)" + r34),
       LspCompletionEdit{"x", std::nullopt, {3, 4, 3, 9}}},
      {"insert only", edit_json(R"("newText":"x","insert":)" + r12), std::nullopt},
      {"no text", edit_json(R"("range":)" + r12), std::nullopt},
      {"text not a string", edit_json(R"("newText":7,"range":)" + r12), std::nullopt},
      {"not an object", R"("foo")", std::nullopt},
  };
  for (const Case& c : cases) {
    const Json value = parsed(c.json);
    EXPECT_EQ(read_completion_edit(&value), c.expected) << c.name;
  }
}

TEST(LspCompletionItemReader, TrimsTheLabelAndDropsBlankOnes) {
  const Json spaced = parsed(R"({"label":"  \u00a0word\t "})");
  auto item = read_completion_item(&spaced);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->label, "word");
  EXPECT_EQ(item->insert_text, "word");
  EXPECT_FALSE(item->text_edit);
  EXPECT_EQ(item->category, CompletionCategory::Text);
  EXPECT_FALSE(item->is_snippet);
  EXPECT_EQ(item->data, nullptr);

  for (const char* dropped : {R"({"label":" \u2003 "})", R"({"label":""})", R"({"label":5})", R"({"insertText":"x"})",
                              R"("label")", "null"}) {
    const Json value = parsed(dropped);
    EXPECT_FALSE(read_completion_item(&value)) << dropped;
  }
}

TEST(LspCompletionItemReader, InsertTextComesFromTheEditThenInsertTextThenLabel) {
  const Json with_edit = parsed(std::string(R"({"label":"a","insertText":"b","textEdit":{"newText":"c","range":)") +
                                kRange12 + "}}");
  auto item = read_completion_item(&with_edit);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->insert_text, "c");
  ASSERT_TRUE(item->text_edit);
  EXPECT_EQ(item->text_edit->range, (LspRange{1, 2, 1, 5}));

  const Json broken_edit = parsed(R"({"label":"a","insertText":"b","textEdit":{"newText":"c"}})");
  item = read_completion_item(&broken_edit);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->insert_text, "b");
  EXPECT_FALSE(item->text_edit);

  const Json only_label = parsed(R"({"label":"a","insertText":3})");
  item = read_completion_item(&only_label);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->insert_text, "a");
}

TEST(LspCompletionItemReader, ReadsTheOptionalFieldsLeniently) {
  const Json value = parsed(std::string(R"j({"label":"push_back","kind":2,"insertTextFormat":2,
      "sortText":"001","filterText":"push","detail":"void (T)","documentation":{"kind":"markdown","value":"Adds."},
      "commitCharacters":["(",7,".",null],"data":{"id":[1,"x",null]},
      "additionalTextEdits":[{"newText":"#include <vector>\n","range":)j") +
                                kRange12 + R"(},{"newText":"bad"},{"newText":"r","insert":)" + kRange12 +
                                R"(,"replace":)" + kRange34 + "}]}");
  auto item = read_completion_item(&value);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->category, CompletionCategory::Function);
  EXPECT_TRUE(item->is_snippet);
  EXPECT_EQ(item->sort_text, "001");
  EXPECT_EQ(item->filter_text, "push");
  EXPECT_EQ(item->detail, "void (T)");
  EXPECT_EQ(item->documentation, "Adds.");
  EXPECT_EQ(item->commit_characters, (std::vector<std::string>{"(", "."}));
  ASSERT_NE(item->data, nullptr);
  EXPECT_EQ(json::dump_compact(*item->data), R"({"id":[1,"x",null]})");
  ASSERT_EQ(item->additional_edits.size(), 2u);
  EXPECT_EQ(item->additional_edits[0].new_text, "#include <vector>\n");
  EXPECT_EQ(item->additional_edits[1].insert, (LspRange{1, 2, 1, 5}));
  EXPECT_EQ(item->additional_edits[1].range, (LspRange{3, 4, 3, 9}));

  const Json wrong_types = parsed(R"({"label":"x","sortText":1,"filterText":[],"detail":{},"documentation":{"value":2},
      "commitCharacters":"(","additionalTextEdits":{},"insertTextFormat":"2","data":null})");
  item = read_completion_item(&wrong_types);
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->sort_text);
  EXPECT_FALSE(item->filter_text);
  EXPECT_FALSE(item->detail);
  EXPECT_FALSE(item->documentation);
  EXPECT_TRUE(item->commit_characters.empty());
  EXPECT_TRUE(item->additional_edits.empty());
  EXPECT_FALSE(item->is_snippet);
  ASSERT_NE(item->data, nullptr) << "a null data is still sent back";
  EXPECT_TRUE(item->data->is_null());

  const Json plain_doc = parsed(R"({"label":"x","documentation":"Plain."})");
  EXPECT_EQ(read_completion_item(&plain_doc)->documentation, "Plain.");
}

TEST(LspCompletionItemReader, MapsEveryKindOntoItsCategory) {
  using C = CompletionCategory;
  const std::pair<const char*, C> cases[] = {
      {"1", C::Text},      {"2", C::Function},  {"3", C::Function},  {"4", C::Function}, {"5", C::Field},
      {"6", C::Value},     {"7", C::Type},      {"8", C::Type},      {"9", C::Module},   {"10", C::Field},
      {"11", C::Value},    {"12", C::Value},    {"13", C::Type},     {"14", C::Keyword}, {"15", C::Snippet},
      {"16", C::Value},    {"17", C::Text},     {"18", C::Value},    {"19", C::Module},  {"20", C::Value},
      {"21", C::Value},    {"22", C::Type},     {"23", C::Value},    {"24", C::Value},   {"25", C::Type},
      {"0", C::Text},      {"26", C::Text},     {"\"3\"", C::Text},  {"-3", C::Text},    {"3.0", C::Text},
      {"null", C::Text},
  };
  for (const auto& [kind, category] : cases) {
    const Json value = parsed(std::string(R"({"label":"x","kind":)") + kind + "}");
    auto item = read_completion_item(&value);
    ASSERT_TRUE(item) << kind;
    EXPECT_EQ(item->category, category) << "kind " << kind;
  }
}

TEST(LspCompletionResponseReader, TakesAListOrABareArray) {
  const Json bare = parsed(R"([{"label":"a"},{"label":"  "},{"nolabel":1},"b",{"label":"c"}])");
  LspCompletionList list = read_completion_response(&bare);
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].label, "a");
  EXPECT_EQ(list.items[1].label, "c");
  EXPECT_FALSE(list.is_incomplete);

  const Json object = parsed(R"({"isIncomplete":true,"items":[{"label":"a"}]})");
  list = read_completion_response(&object);
  EXPECT_TRUE(list.is_incomplete);
  EXPECT_EQ(list.items.size(), 1u);

  const Json incomplete_without_items = parsed(R"({"isIncomplete":true})");
  list = read_completion_response(&incomplete_without_items);
  EXPECT_TRUE(list.is_incomplete);
  EXPECT_TRUE(list.items.empty());

  const Json odd_flag = parsed(R"({"isIncomplete":1,"items":{"label":"a"}})");
  list = read_completion_response(&odd_flag);
  EXPECT_FALSE(list.is_incomplete);
  EXPECT_TRUE(list.items.empty());

  for (const char* nothing : {"null", "\"a\"", "3", "true"}) {
    const Json value = parsed(nothing);
    list = read_completion_response(&value);
    EXPECT_TRUE(list.items.empty()) << nothing;
    EXPECT_FALSE(list.is_incomplete) << nothing;
  }
  list = read_completion_response(nullptr);
  EXPECT_TRUE(list.items.empty());
}

TEST(LspCompletionResponseReader, SharesTheReplyItIsGivenInsteadOfCopying) {
  auto reply = std::make_shared<const Json>(parsed(R"({"items":[{"label":"a","data":{"k":1}},{"label":"b"}]})"));
  const std::weak_ptr<const Json> watch = reply;
  LspCompletionList list = read_completion_response(reply.get(), reply);
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].data.get(), &reply->at("items").at(0).at("data"));
  EXPECT_EQ(list.items[1].data, nullptr);
  reply.reset();
  ASSERT_FALSE(watch.expired()) << "the item's data keeps the reply alive";
  EXPECT_EQ(json::dump_compact(*list.items[0].data), R"({"k":1})");
  list.items.clear();
  EXPECT_TRUE(watch.expired());

  const Json copied_from = parsed(R"([{"label":"a","data":[1]}])");
  list = read_completion_response(&copied_from);
  ASSERT_NE(list.items[0].data, nullptr);
  EXPECT_NE(list.items[0].data.get(), &copied_from[0]["data"]) << "without an owner the data is a copy";
  EXPECT_EQ(*list.items[0].data, copied_from[0]["data"]);
}

TEST(LspCompletionResponseReader, IsNotCapped) {
  Json items = Json::array();
  for (int i = 0; i < 100'000; ++i) items.push_back(Json::object({{"label", "item" + std::to_string(i)}}));
  const LspCompletionList list = read_completion_response(&items);
  ASSERT_EQ(list.items.size(), 100'000u);
  EXPECT_EQ(list.items.back().label, "item99999");
}

}  // namespace
}  // namespace vessarin::lsp
