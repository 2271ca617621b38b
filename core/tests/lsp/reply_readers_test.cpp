// Hover, signature help, code actions, diagnostics and text edits.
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

// A readable range that tests splice into a larger JSON text; it reads as {2, 1, 2, 6}. Whoever
// splices it in must still close the surrounding object.
constexpr const char* kRange = R"({"start":{"line":2,"character":1},"end":{"line":2,"character":6}})";

// The reader looks only at a string or at a string under "value"; "kind" and "language" do not
// change the result, so a cpp snippet comes back as "int x" without a code fence. An array is
// refused at this level, although the hover reader accepts one.
TEST(LspMarkupReader, TakesStringsAndValuesOnly) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"("plain")", "plain"},
      {R"({"kind":"markdown","value":"**bold**"})", "**bold**"},
      {R"({"language":"cpp","value":"int x"})", "int x"},
      {R"({"language":"cpp"})", std::nullopt},
      {R"({"language":"cpp","value":3})", std::nullopt},
      {R"({"kind":"plaintext"})", std::nullopt},
      {"[\"a\"]", std::nullopt},
      {"12", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& [json, expected] : cases) {
    const Json value = parsed(json);
    EXPECT_EQ(markup_to_text(&value), expected) << json;
  }
}

// Unreadable parts of an array are skipped and the rest is joined with a blank line, so of four
// parts two remain as "first\n\ndef f()". Whether the text is blank is judged after that:
// whitespace alone means no hover, but any other text keeps its outer blanks. A value without
// "contents" is itself tried as the contents.
TEST(LspHoverReader, ReadsEveryContentsShape) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"contents":{"kind":"markdown","value":"`int x`"}})", "`int x`"},
      {R"({"contents":"plain text"})", "plain text"},
      {R"j({"contents":["first",{"language":"python","value":"def f()"},7,{"language":"c"}]})j", "first\n\ndef f()"},
      {R"({"contents":[3,{}]})", std::nullopt},
      {R"({"contents":[]})", std::nullopt},
      {R"({"contents":" \n\t "})", std::nullopt},
      {R"({"contents":["  ","\n"]})", std::nullopt},
      {R"({"contents":null})", std::nullopt},
      {R"({"contents":5})", std::nullopt},
      {R"({"kind":"plaintext","value":"bare markup"})", "bare markup"},
      {R"("  kept untrimmed  ")", "  kept untrimmed  "},
      {R"([{"value":"a"},"b"])", "a\n\nb"},
      {"null", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& [json, expected] : cases) {
    const Json value = parsed(json);
    auto hover = read_hover(&value);
    // A missing hover is turned into nullopt so that one comparison covers both the text and its
    // absence.
    EXPECT_EQ(hover ? std::optional(hover->text) : std::nullopt, expected) << json;
  }
  // A null pointer, meaning no value at all, reads like a JSON null.
  EXPECT_FALSE(read_hover(nullptr));

  const Json ranged = parsed(std::string(R"({"contents":"x","range":)") + kRange + "}");
  EXPECT_EQ(read_hover(&ranged)->range, (LspRange{2, 1, 2, 6}));
  // A range that cannot be read costs only the range; the hover and its text remain. The text edit
  // reader is stricter, since an edit without a place is useless.
  const Json bad_range = parsed(R"({"contents":"x","range":{"start":1}})");
  EXPECT_EQ(read_hover(&bad_range)->range, std::nullopt);
}

// An index outside the list, such as 5 of two or -1, falls back to the first signature. An index
// inside the list is binding, even when the signature it points to cannot be read.
TEST(LspSignatureHelpReader, ChoosesTheActiveSignatureOrTheFirst) {
  const Json five_of_two = parsed(R"j({"activeSignature":5,"signatures":[{"label":"first(int a)"},{"label":"second()"}]})j");
  EXPECT_EQ(read_signature_help(&five_of_two)->label, "first(int a)");
  const Json second = parsed(R"j({"activeSignature":1,"signatures":[{"label":"first()"},{"label":"second()"}]})j");
  EXPECT_EQ(read_signature_help(&second)->label, "second()");
  const Json negative = parsed(R"j({"activeSignature":-1,"signatures":[{"label":"first()"},{"label":"second()"}]})j");
  EXPECT_EQ(read_signature_help(&negative)->label, "first()");
  // Index 1 is in range here, so the fallback to the first signature does not apply and the
  // numeric label makes the whole result empty.
  const Json chosen_broken = parsed(R"j({"activeSignature":1,"signatures":[{"label":"first()"},{"label":2}]})j");
  EXPECT_FALSE(read_signature_help(&chosen_broken)) << "other signatures are not tried";

  // The last entry is a bare array of signatures: unlike hover contents, signature help has to
  // come in its object with a "signatures" array.
  for (const char* nothing : {R"({"signatures":[]})", R"({"signatures":{}})", R"({})", "null", R"j([{"label":"f()"}])j"}) {
    const Json value = parsed(nothing);
    EXPECT_FALSE(read_signature_help(&value)) << nothing;
  }
}

TEST(LspSignatureHelpReader, ReadsParametersAndTheActiveSpan) {
  // Counting from 0, characters 12 to 17 of "move(int x, int y)" are "int y". The reversed pair
  // [3,1], the pair reaching to 99 and the entry without a label give no parameter, while an empty
  // text label does count as one.
  const Json value = parsed(R"j({"signatures":[{"label":"move(int x, int y)","documentation":{"value":"Moves."},
      "parameters":[{"label":"int x"},{"label":[12,17]},{"label":[3,1]},{"label":[0,99]},{"nolabel":1},{"label":""}],
      "activeParameter":1}]})j");
  auto help = read_signature_help(&value);
  ASSERT_TRUE(help);
  EXPECT_EQ(help->documentation, "Moves.");
  EXPECT_EQ(help->parameters, (std::vector<std::string>{"int x", "int y", ""}));
  EXPECT_EQ(help->active_parameter, 1u);
  EXPECT_EQ(help->active_span, (std::pair<std::uint32_t, std::uint32_t>{12, 17}));

  // The active field is the index as the server sent it; span is the start and end offset of that
  // parameter inside the signature label. Each can be absent without the other being checked for
  // it.
  struct Case {
    const char* name;
    const char* json;
    std::optional<std::uint32_t> active;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> span;
  };
  // A text label is searched for in the signature: "bb" starts at 5 in "f(a, bb)", giving {5, 7}.
  // A pair is passed through unchecked, so {40, 0} comes back for "f()" although that label has
  // three characters; code that slices by the span has to check its bounds. The reply's own
  // "activeParameter" decides by being present, so even a null there hides the signature's value.
  const Case cases[] = {
      {"a text label found in the signature",
       R"j({"activeParameter":0,"signatures":[{"label":"f(a, bb)","parameters":[{"label":"bb"}]}]})j", 0u,
       std::pair<std::uint32_t, std::uint32_t>{5, 7}},
      {"a text label not in the signature",
       R"j({"activeParameter":0,"signatures":[{"label":"f(a)","parameters":[{"label":"zz"}]}]})j", 0u, std::nullopt},
      {"pair offsets are taken as given, 0 where not numbers",
       R"j({"activeParameter":0,"signatures":[{"label":"f()","parameters":[{"label":[40,"x"]}]}]})j", 0u,
       std::pair<std::uint32_t, std::uint32_t>{40, 0}},
      {"the reply's key wins over the signature's",
       R"j({"activeParameter":1,"signatures":[{"label":"f(a, b)","activeParameter":0,
           "parameters":[{"label":"a"},{"label":"b"}]}]})j", 1u, std::pair<std::uint32_t, std::uint32_t>{5, 6}},
      {"a present but unreadable reply key does not fall back",
       R"j({"activeParameter":null,"signatures":[{"label":"f(a)","activeParameter":0,"parameters":[{"label":"a"}]}]})j",
       std::nullopt, std::nullopt},
      {"the signature's key without the reply's",
       R"j({"signatures":[{"label":"f(a)","activeParameter":0,"parameters":[{"label":"a"}]}]})j", 0u,
       std::pair<std::uint32_t, std::uint32_t>{2, 3}},
      {"an index past the parameters",
       R"j({"activeParameter":3,"signatures":[{"label":"f(a)","parameters":[{"label":"a"}]}]})j", 3u, std::nullopt},
      {"a label of another type",
       R"j({"activeParameter":0,"signatures":[{"label":"f(a)","parameters":[{"label":{}}]}]})j", 0u, std::nullopt},
  };
  for (const Case& c : cases) {
    const Json v = parsed(c.json);
    auto h = read_signature_help(&v);
    // In all of these cases the signature itself must survive; a bad index or parameter label
    // takes away only the active details.
    ASSERT_TRUE(h) << c.name;
    // The index is not clamped: 3 stays 3 with a single parameter, and only the span is then
    // missing.
    EXPECT_EQ(h->active_parameter, c.active) << c.name;
    EXPECT_EQ(h->active_span, c.span) << c.name;
  }
}

// Unlike the active span, a parameter label is cut out of the signature, so its offsets are
// checked first. They must be two integers, in order, inside the text and not in the middle of a
// character; otherwise there is no label.
TEST(LspParameterLabelReader, OffsetsMustFitTheLabelOnCharacterBoundaries) {
  // Offsets count bytes: f is 0, the bracket 1, the first é 2 and 3, t 4, the second é 5 and 6,
  // the comma 7, the blank 8, x 9 and the closing bracket 10, eleven in all. A hex escape runs on
  // as long as hex digits follow, so a letter from a to f straight after \xA9 would be swallowed.
  const std::string label = "f(\xC3\xA9t\xC3\xA9, x)";  // "f(été, x)": é is two bytes
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"label":[2,7]})", "\xC3\xA9t\xC3\xA9"},
      {R"({"label":[9,10]})", "x"},
      {R"({"label":[3,7]})", std::nullopt},    // starts inside é
      {R"({"label":[2,6]})", std::nullopt},    // ends inside é
      {R"({"label":[3,1]})", std::nullopt},    // out of order
      {R"({"label":[0,12]})", std::nullopt},   // past the end
      {R"({"label":[11,11]})", ""},            // empty at the very end
      {R"({"label":[2]})", std::nullopt},
      {R"({"label":[2.0,4]})", std::nullopt},
      {R"({"label":"anything"})", "anything"},
      {R"({"label":true})", std::nullopt},
      {R"({"name":"x"})", std::nullopt},
  };
  for (const auto& [json, expected] : cases) {
    const Json value = parsed(json);
    // The signature text matters only for offset pairs. A string label is returned as it is, even
    // if, like "anything", it does not occur in the signature.
    EXPECT_EQ(read_parameter_label(&value, label), expected) << json;
  }
}

TEST(LspCodeActionReader, ReadsActionsAndBareCommands) {
  // Six elements give four actions: the object without a title and the number 7 are dropped, and
  // the remaining ones keep their order.
  const Json result = parsed(R"([
    {"title":"Fix it","kind":"quickfix","isPreferred":true,"edit":{"changes":{}},"command":{"title":"t","command":"c"}},
    "Organize imports",
    {"title":"Run","command":"editor.run","arguments":[1]},
    {"title":"Odd","kind":4,"isPreferred":"yes","edit":null},
    {"kind":"quickfix"},
    7])");
  const std::vector<LspCodeAction> actions = read_code_actions(&result);
  ASSERT_EQ(actions.size(), 4u);
  EXPECT_EQ(actions[0].title, "Fix it");
  EXPECT_EQ(actions[0].kind, "quickfix");
  EXPECT_TRUE(actions[0].is_preferred);
  ASSERT_NE(actions[0].edit, nullptr);
  EXPECT_EQ(json::dump_compact(*actions[0].edit), R"({"changes":{}})");
  ASSERT_NE(actions[0].command, nullptr);
  EXPECT_EQ(json::dump_compact(*actions[0].command), R"({"title":"t","command":"c"})");

  EXPECT_EQ(actions[1].title, "Organize imports");
  // A bare string supplies only a title, so everything else on the action stays unset.
  EXPECT_FALSE(actions[1].kind);
  EXPECT_EQ(actions[1].edit, nullptr);
  EXPECT_EQ(actions[1].command, nullptr);

  ASSERT_NE(actions[2].command, nullptr);
  // Where "command" is a string, only that string is stored; the "arguments" beside it are not
  // part of this value.
  EXPECT_EQ(*actions[2].command, Json("editor.run"));

  // Fields of the wrong type, here a numeric kind and a textual isPreferred, read as if they were
  // absent and do not cost the action.
  EXPECT_FALSE(actions[3].kind);
  EXPECT_FALSE(actions[3].is_preferred);
  // An "edit" that is present but null is kept as a Json null, which differs from the null pointer
  // of an action without an edit. Code that uses an edit has to tell the two apart.
  ASSERT_NE(actions[3].edit, nullptr);
  EXPECT_TRUE(actions[3].edit->is_null());

  // A single action outside an array is not taken as a list of one.
  const Json not_a_list = parsed(R"({"title":"x"})");
  EXPECT_TRUE(read_code_actions(&not_a_list).empty());

  // Passing the owning pointer along lets the reader hand out edits and commands that point into
  // the reply. The addresses are compared, not the values, because an equal copy would pass a
  // comparison of values.
  const auto reply = std::make_shared<const Json>(result);
  const auto shared = read_code_actions(reply.get(), reply);
  ASSERT_EQ(shared.size(), 4u);
  EXPECT_EQ(shared[0].edit.get(), &reply->at(0).at("edit")) << "the reply is shared, not copied";
  EXPECT_EQ(shared[0].command.get(), &reply->at(0).at("command"));
}

// The message is the one field a diagnostic cannot do without. It is stored with its outer blanks,
// and a numeric code is stored as text.
TEST(LspDiagnosticReader, FollowsTheFieldRules) {
  const Json full = parsed(std::string(R"({"message":"  use of undeclared identifier  ","source":"clang","code":1234,
      "severity":1,"range":)") + kRange + "}");
  auto d = read_diagnostic(&full, "file:///a.cpp");
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, (LspDiagnostic{"file:///a.cpp", "  use of undeclared identifier  ", "clang", "1234", {2, 1, 2, 6},
                               DiagnosticSeverity::Error}));

  struct Case {
    const char* json;
    std::optional<std::string> code;
    DiagnosticSeverity severity;
    LspRange range;
  };
  // Only the integers 1 to 4 name a severity; 0, 5, "1" and 1.0 all become Unspecified. A code is
  // kept when it is a string or a number and dropped when it is an object or a boolean. An
  // unreadable range turns into the default range and does not drop the diagnostic.
  const Case cases[] = {
      {R"({"message":"m","code":"E501","severity":2})", "E501", DiagnosticSeverity::Warning, {}},
      {R"({"message":"m","code":-3,"severity":3})", "-3", DiagnosticSeverity::Information, {}},
      {R"({"message":"m","code":1.5,"severity":4})", "1.5", DiagnosticSeverity::Hint, {}},
      {R"({"message":"m","code":{"value":1},"severity":0})", std::nullopt, DiagnosticSeverity::Unspecified, {}},
      {R"({"message":"m","code":true,"severity":5})", std::nullopt, DiagnosticSeverity::Unspecified, {}},
      {R"({"message":"m","severity":"1","range":{"start":{}}})", std::nullopt, DiagnosticSeverity::Unspecified, {}},
      {R"({"message":"m","severity":1.0})", std::nullopt, DiagnosticSeverity::Unspecified, {}},
  };
  for (const Case& c : cases) {
    const Json value = parsed(c.json);
    auto diagnostic = read_diagnostic(&value, "u");
    ASSERT_TRUE(diagnostic) << c.json;
    EXPECT_EQ(diagnostic->code, c.code) << c.json;
    EXPECT_EQ(diagnostic->severity, c.severity) << c.json;
    EXPECT_EQ(diagnostic->range, c.range) << c.json;
    // No row has a "source", so it must stay unset and not become an empty string.
    EXPECT_FALSE(diagnostic->source) << c.json;
  }

  // Dropped are an empty message, a blank one, one that is not a string, a missing one, and an
  // entry that is not an object.
  for (const char* dropped : {R"({"message":""})", R"({"message":" \n "})", R"({"message":3})", R"({"code":1})",
                              R"("message")"}) {
    const Json value = parsed(dropped);
    EXPECT_FALSE(read_diagnostic(&value, "u")) << dropped;
  }
}

TEST(LspDiagnosticReader, KeepsTwoHundredOfOneNotification) {
  Json diagnostics = Json::array();
  // This unreadable first entry shows that the limit counts diagnostics read, not entries seen. Of
  // 251 entries the last one kept is m199; if the dropped one counted, it would be m198.
  diagnostics.push_back(parsed(R"({"message":""})"));
  for (int i = 0; i < 250; ++i) diagnostics.push_back(Json::object({{"message", "m" + std::to_string(i)}}));
  const auto read = read_published_diagnostics(&diagnostics, "file:///x");
  ASSERT_EQ(read.size(), kMaxListedRecords);
  EXPECT_EQ(read.front().message, "m0");
  EXPECT_EQ(read.back().message, "m199");
  EXPECT_EQ(read.back().uri, "file:///x");
  EXPECT_TRUE(read_published_diagnostics(nullptr, "u").empty());
}

// The result has two levels: an empty list means there is nothing to change, while no list means
// that the reply could not be used. Callers depend on the difference to report a failure.
TEST(LspTextEditsReader, FailsWholeOnAnElementWithoutARange) {
  const Json null_value = parsed("null");
  auto edits = read_text_edits(&null_value);
  ASSERT_TRUE(edits) << "a null formatting result is no edits, not a failure";
  EXPECT_TRUE(edits->empty());
  ASSERT_TRUE(read_text_edits(nullptr));

  // Within a range that has both ends, each number that cannot be read becomes 0. The second edit
  // keeps only its end character and gives {0, 0, 0, 4}; the third gives {1, 0, 0, 0}, whose end
  // lies before its start, so the reader does not put the ends in order. A missing or numeric
  // newText becomes the empty string.
  const Json good = parsed(std::string(R"([{"newText":"  ","range":)") + kRange +
                           R"(},{"range":{"start":[],"end":{"line":"x","character":4}}},{"newText":5,"range":{"start":{"line":1},"end":{}}}])");
  edits = read_text_edits(&good);
  ASSERT_TRUE(edits);
  const std::vector<LspTextEdit> expected = {{"  ", {2, 1, 2, 6}}, {"", {0, 0, 0, 4}}, {"", {1, 0, 0, 0}}};
  EXPECT_EQ(*edits, expected);

  // The first reply holds one good edit before the bad one and still fails as a whole, since
  // applying only some of the edits could leave the text half formatted. A range without an end, a
  // range that is an array and an element that is not an object fail too.
  for (const char* failing : {R"([{"newText":"a","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}}},
                                  {"newText":"b"}])",
                              R"([{"newText":"a","range":{"start":{}}}])", R"([{"newText":"a","range":[]}])",
                              R"(["edit"])"}) {
    const Json value = parsed(failing);
    EXPECT_FALSE(read_text_edits(&value)) << failing;
  }
}

}  // namespace
}  // namespace vessarin::lsp
