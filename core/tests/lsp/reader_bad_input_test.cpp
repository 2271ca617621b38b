// What a broken or hostile server may send: every reader takes it without an
// exception and keeps only what reads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "lsp/readers.hpp"
#include "reader_test_json.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::lsp {
namespace {

using testing::parsed;

// Every reader, fed one value.
void read_with_every_reader(const Json* value) {
  (void)read_lsp_range(value);
  (void)read_completion_edit(value);
  (void)read_completion_item(value);
  (void)read_completion_response(value);
  (void)read_location_item(value);
  (void)read_location_list(value);
  (void)read_symbol_list(value, "file:///d");
  // This reader adds to a list owned by the caller instead of returning one, so it needs its own,
  // empty at the start.
  std::vector<LspLocation> out;
  flatten_document_symbol(value, "file:///d", out);
  (void)read_folding_ranges(value);
  (void)markup_to_text(value);
  (void)read_hover(value);
  (void)read_signature_help(value);
  (void)read_parameter_label(value, "f(a)");
  (void)read_code_actions(value);
  (void)read_code_action(value);
  (void)read_diagnostic(value, "file:///d");
  (void)read_published_diagnostics(value, "file:///d");
  (void)read_text_edits(value);
}

// A chain `depth` levels deep: each level an object holding the next under
// `key` (inside a one-element array when `in_array`). Built from the inside
// out without recursion.
Json deep_chain(std::size_t depth, const char* key, bool in_array) {
  // The leaf has both a name and a label but no range, so as a symbol it is still unusable.
  Json node = Json::object({{"name", "leaf"}, {"label", "leaf"}});
  // Each round wraps the current node once: depth 2 with "children" in arrays gives
  // {"children":[{"children":[leaf]}]}. The node is moved, since copying it would walk the whole
  // chain again at every level.
  for (std::size_t i = 0; i < depth; ++i) {
    Json parent = Json::object();
    parent[key] = in_array ? Json::array({std::move(node)}) : std::move(node);
    node = std::move(parent);
  }
  return node;
}

TEST(LspReadersBadInput, WrongTypesEverywhereGiveNothing) {
  // The last value has member names the readers look for, each with a value of the wrong type, so
  // a reader that checks only for presence would be caught.
  for (const char* value : {"null", "true", "0", "-1", "1.5", "1e300", "\"text\"", "[]", "{}", "[null,1,\"x\",[],{}]",
                            R"({"start":"x","end":1,"label":[],"uri":{},"range":"r","items":1,"contents":{},
                                "signatures":[1],"message":[],"newText":{}})"}) {
    const Json parsed_value = parsed(value);
    EXPECT_NO_THROW(read_with_every_reader(&parsed_value)) << value;
    EXPECT_FALSE(read_completion_item(&parsed_value)) << value;
    EXPECT_FALSE(read_location_item(&parsed_value)) << value;
    // Any text is hover text; everything else here is not.
    if (!parsed_value.is_string() && !parsed_value.is_array()) {
      // Arrays are skipped along with strings, because one of them holds the text "x", and hover
      // contents may be a list of texts.
      EXPECT_FALSE(read_hover(&parsed_value)) << value;
    }
    EXPECT_FALSE(read_signature_help(&parsed_value)) << value;
    EXPECT_FALSE(read_diagnostic(&parsed_value, "u")) << value;
  }
  // A null pointer stands for a value that is absent, and every reader has to accept it.
  EXPECT_NO_THROW(read_with_every_reader(nullptr));
}

TEST(LspReadersBadInput, TenThousandLevelsDeepReadWithoutRecursion) {
  // The chain is put in an array because read_symbol_list takes only a list. A walk that called
  // itself for each level of children could run out of stack here.
  const Json symbols = Json::array({deep_chain(10'000, "children", true)});
  const std::vector<LspLocation> flat = read_symbol_list(&symbols, "u");
  EXPECT_TRUE(flat.empty()) << "no level has a range";

  for (const char* key : {"contents", "items", "signatures", "location", "label", "textEdit", "range", "start"}) {
    // Each key is tried both as a directly nested object and through one-element arrays, since a
    // reader may follow either shape inward.
    const Json deep = deep_chain(10'000, key, false);
    EXPECT_NO_THROW(read_with_every_reader(&deep)) << key;
    const Json deep_in_arrays = deep_chain(10'000, key, true);
    EXPECT_NO_THROW(read_with_every_reader(&deep_in_arrays)) << key;
  }

  // Verbatim parts keep a deep value whole.
  Json item = Json::object({{"label", "x"}, {"data", deep_chain(10'000, "d", false)}});
  auto read = read_completion_item(&item);
  ASSERT_TRUE(read);
  ASSERT_NE(read->data, nullptr);
  // Looks only at the outermost level, which is enough to tell that data was kept and not emptied.
  EXPECT_TRUE(read->data->contains("d"));

  // The parser itself refuses such text before a reader could see it.
  std::string text;
  // The brackets balance, so the text is well-formed JSON and its depth is the only ground for
  // refusing it.
  for (int i = 0; i < 10'000; ++i) text += "[";
  for (int i = 0; i < 10'000; ++i) text += "]";
  EXPECT_FALSE(json::parse(text).ok());
}

TEST(LspReadersBadInput, MegabyteStringsAreKeptWhole) {
  // 1 << 20 is 1,048,576 characters.
  const std::string big(1 << 20, 'a');
  Json item = Json::object({{"label", big}, {"documentation", big}, {"detail", big}});
  auto read = read_completion_item(&item);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->label.size(), big.size());
  EXPECT_EQ(read->documentation->size(), big.size());

  Json hover = Json::object({{"contents", Json::array({big, big})}});
  // The two parts are joined with two characters between them, so the text is 2,097,154 long.
  EXPECT_EQ(read_hover(&hover)->text.size(), 2 * big.size() + 2);

  Json diagnostic = Json::object({{"message", big}});
  EXPECT_EQ(read_diagnostic(&diagnostic, "u")->message.size(), big.size());

  Json signature = Json::object({{"activeParameter", 0},
                                 {"signatures", Json::array({Json::object({{"label", big + "(" + big + ")"},
                                                                           {"parameters", Json::array({Json::object(
                                                                                              {{"label", big}})})}})})}});
  auto help = read_signature_help(&signature);
  ASSERT_TRUE(help);
  // The parameter's label occurs twice in the signature, before the bracket and inside it. The
  // first match is taken, so the span starts at 0 and its end, 1,048,576, is one past the last
  // character.
  EXPECT_EQ(help->active_span, (std::pair<std::uint32_t, std::uint32_t>{0, 1u << 20}));
}

TEST(LspReadersBadInput, InvalidUtf8InStringsBecomesReplacementCharacters) {
  // 0xFF can never occur in UTF-8, and 0xC3 opens a two-byte sequence that is cut off here. Each
  // becomes the three bytes of U+FFFD. The literal is split because "\xFFb" would be read as one
  // longer hex escape.
  const std::string bad = "a\xFF" "b\xC3";
  const std::string replaced = "a\xEF\xBF\xBD" "b\xEF\xBF\xBD";
  // Settles the expected text first; if the helper gave something else, the comparisons below
  // would mean little.
  ASSERT_EQ(text::lossy_utf8(bad), replaced);

  Json item = Json::object({{"label", bad}, {"detail", bad}, {"commitCharacters", Json::array({bad})}});
  auto read = read_completion_item(&item);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->label, replaced);
  // The item has no insertText, so the label stands in for it, already repaired.
  EXPECT_EQ(read->insert_text, replaced);
  EXPECT_EQ(read->detail, replaced);
  EXPECT_EQ(read->commit_characters, std::vector<std::string>{replaced});

  Json location = parsed(R"({"uri":"u","name":"n","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}}})");
  // The bad bytes are set after parsing, so they reach the reader whatever the parser would make
  // of them.
  location["uri"] = bad;
  location["name"] = bad;
  auto place = read_location_item(&location);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->uri, replaced);
  EXPECT_EQ(place->name, replaced);

  Json hover = Json::object({{"contents", bad}});
  EXPECT_EQ(read_hover(&hover)->text, replaced);
  Json diagnostic = Json::object({{"message", bad}, {"source", bad}, {"code", bad}});
  // The URI argument is bad as well, to show that text from the caller is repaired just like text
  // from the server.
  auto d = read_diagnostic(&diagnostic, bad);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->message, replaced);
  EXPECT_EQ(d->source, replaced);
  EXPECT_EQ(d->code, replaced);
  EXPECT_EQ(d->uri, replaced);
  for (const std::string* t : {&d->message, &*d->source, &*d->code}) EXPECT_TRUE(text::is_valid_utf8(*t));

  // Empty position objects do not cost the edit: it must still be there for at(0), which throws on
  // an empty list.
  Json edits = Json::array({parsed(R"({"range":{"start":{},"end":{}}})")});
  edits[0]["newText"] = bad;
  EXPECT_EQ(read_text_edits(&edits)->at(0).new_text, replaced);
  Json action = Json::object({{"title", bad}, {"kind", bad}});
  EXPECT_EQ(read_code_action(&action)->title, replaced);
}

}  // namespace
}  // namespace vessarin::lsp
