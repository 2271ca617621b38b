// The strict decoder of the frames a phone sends: one row per variant, read
// with "type" first and with "data" first; the decoding rules' edge cases;
// and inputs that must fail without harm (bad UTF-8, deep nesting, many
// unknown keys).
#include "remote/client_frame.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vessarin::remote {
namespace {

using namespace client;

// One table row: the JSON pieces of a frame and the value it must decode to. Both key orders are
// built from the same row, so the pair of tests that walk the table cannot drift apart in what
// they send.
struct Row {
  // Serves as the "type" text in the JSON and also as the name that client_frame_name must return
  // for the row's variant, so the spelling and letter case have to match exactly.
  const char* type;
  // Pasted into the frame as raw JSON, without quoting or escaping. The text "null" is not the
  // same as nullptr: it writes "data":null, while nullptr leaves the key out, and variants without
  // fields accept both.
  const char* data;  // nullptr: no "data" key
  // The alternative held here must sit at the row's own position in ClientFrame, because the tests
  // use frame.index() to look up names and fields.
  ClientFrame frame;
};

// One row per variant, in declaration order.
const Row kRows[] = {
    {"Prompt", R"({"text":"fix it","images":["data:image/jpeg;base64,AA=="]})",
     Prompt{"fix it", {"data:image/jpeg;base64,AA=="}}},
    {"Answer", R"({"id":"ask-1","text":"yes"})", Answer{"ask-1", "yes"}},
    {"Steer", R"({"text":"use the other file"})", Steer{"use the other file"}},
    {"Cancel", nullptr, Cancel{}},
    {"SetMode", R"({"mode":"Accept edits"})", SetMode{"Accept edits"}},
    {"SetModel", R"({"key":"codex:gpt-5","model":"gpt-5"})", SetModel{"codex:gpt-5", "gpt-5"}},
    {"SetProject", R"({"root":"/home/op/site"})", SetProject{"/home/op/site"}},
    {"SetReasoningEffort", R"({"effort":"high"})", SetReasoningEffort{"high"}},
    {"Reauthenticate", R"({"provider":"grok"})", Reauthenticate{"grok"}},
    {"FocusMission", R"({"id":"m1"})", FocusMission{"m1"}},
    {"ResumeMission", R"({"id":"m2"})", ResumeMission{"m2"}},
    {"CampaignMerge", R"({"id":"c1"})", CampaignMerge{"c1"}},
    {"StartCampaign", R"({"id":"c2"})", StartCampaign{"c2"}},
    {"FocusCampaign", R"({"id":"c3"})", FocusCampaign{"c3"}},
    {"CampaignLaunchTest", R"({"id":"c4"})", CampaignLaunchTest{"c4"}},
    {"CampaignDraftPr", R"({"id":"c5"})", CampaignDraftPr{"c5"}},
    {"AbortCampaign", R"({"id":"c6"})", AbortCampaign{"c6"}},
    {"Resync", "null", Resync{}},
    {"SwitchSession", R"({"seq":3})", SwitchSession{3}},
    {"QueuePrompt", R"({"text":"","images":["data:a","data:b"]})", QueuePrompt{"", {"data:a", "data:b"}}},
    {"Dequeue", R"({"id":7})", Dequeue{7}},
    {"SetQueuePaused", R"({"paused":true})", SetQueuePaused{true}},
    {"DraftAdd", R"({"text":"later"})", DraftAdd{"later", {}}},
    {"DraftEdit", R"({"id":2,"text":"t","images":[],"removed_positions":[0,3]})",
     DraftEdit{2, "t", {}, std::vector<std::uint64_t>{0, 3}}},
    {"DraftRemove", R"({"id":2})", DraftRemove{2}},
    {"DraftMove", R"({"id":2,"up":false})", DraftMove{2, false}},
    {"DraftRun", R"({"id":0})", DraftRun{0}},
    {"SyncSourceControl", nullptr, SyncSourceControl{}},
    {"StageAllSourceControl", "null", StageAllSourceControl{}},
    {"CommitSourceControl", R"({"message":"Fix the build"})", CommitSourceControl{"Fix the build"}},
    {"GetFileDiff", R"({"path":"src/a.cpp"})", GetFileDiff{"src/a.cpp"}},
    {"KillBgJob", R"({"id":18446744073709551615})", KillBgJob{18446744073709551615ULL}},
    {"GetProgress", nullptr, GetProgress{}},
    {"GetDraft", R"({"id":9})", GetDraft{9}},
    {"GetMcpHub", nullptr, GetMcpHub{}},
    {"SetMcpSecret", R"({"name":"TOKEN","value":"s3cret"})", SetMcpSecret{"TOKEN", "s3cret"}},
    {"AddMcpServer", R"({"name":"files","command":"npx","args":["-y","srv"],"url":null,"env":{"B":"2","A":"1"}})",
     AddMcpServer{"files", std::string("npx"), {"-y", "srv"}, std::nullopt, {{"A", "1"}, {"B", "2"}}}},
};

// Builds the frame with the variant known before its data is reached. Cancel, with nullptr, gives
// {"type":"Cancel"}; Resync, with the text "null", gives {"type":"Resync","data":null}.
std::string type_first(const Row& row) {
  std::string text = std::string(R"({"type":")") + row.type + "\"";
  if (row.data != nullptr) text += std::string(R"(,"data":)") + row.data;
  return text + "}";
}

// Builds the frame with the data ahead of the type, so the decoder meets the fields before it
// knows which variant they belong to. The comma is added together with the data; without data the
// result is the same text type_first gives.
std::string data_first(const Row& row) {
  std::string text = "{";
  if (row.data != nullptr) text += std::string(R"("data":)") + row.data + ",";
  return text + R"("type":")" + row.type + "\"}";
}

// Ties three things together for each variant: its position in ClientFrame, its name, and the
// value decoded from its JSON. Adding, removing or reordering a variant means changing kRows in
// the same way.
TEST(ClientFrame, EveryVariantDecodesInEitherKeyOrder) {
  // A variant without a row stops the test here. It has to come first: with equal sizes, each i
  // below is a valid variant index for client_frame_name(i).
  ASSERT_EQ(std::size(kRows), std::variant_size_v<ClientFrame>);
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.type);
    // Catches a row that stands in the wrong place, which the size check alone would let through.
    EXPECT_EQ(row.frame.index(), i);
    EXPECT_EQ(client_frame_name(row.frame), row.type);
    // The name is looked up both from a frame and from a bare index, and the two ways must agree.
    EXPECT_EQ(client_frame_name(i), row.type);
    // The braces make a temporary list of both strings, which the language keeps alive until the
    // loop ends, so the reference to each text stays valid.
    for (const std::string& text : {type_first(row), data_first(row)}) {
      auto frame = decode_client_frame(text);
      // ASSERT rather than EXPECT, since the next line dereferences the result and a failed one
      // holds no frame. It ends the whole test, so later rows are not tried after a failure.
      ASSERT_TRUE(frame.ok()) << text << ": " << frame.error().message;
      EXPECT_EQ(*frame, row.frame) << text;
    }
  }
}

// Every field of every variant given twice fails the frame, in either order,
// whatever the second value holds.
TEST(ClientFrame, EveryRepeatedFieldFails) {
  // Counts the fields really exercised. Without it the test would still pass if
  // client_frame_fields returned nothing or the search below stopped matching.
  std::size_t checked = 0;
  for (const Row& row : kRows) {
    // The field names come from the decoder's own table, so a field added there changes the
    // expected total even if its row leaves it out or the test is not otherwise touched.
    for (std::string_view field : client_frame_fields(row.frame.index())) {
      SCOPED_TRACE(std::string(row.type) + "." + std::string(field));
      // Needs a non-null data pointer, as a std::string cannot be built from nullptr. This holds
      // as long as the rows with nullptr belong to variants that list no fields, because the loop
      // body then never runs for them.
      const std::string data = row.data;
      const std::string key = "\"" + std::string(field) + "\":";
      // A field the row does not supply cannot be repeated by appending it once more, so it is
      // passed over and not counted.
      if (data.find(key) == std::string::npos) continue;
      // Drops the closing brace and appends the field again: {"id":7} becomes {"id":7,"id":null}.
      // As null is no valid id, the error expected below also shows that the repeat is noticed
      // before the second value is judged.
      const std::string repeated = data.substr(0, data.size() - 1) + "," + key + "null}";
      // The row only points into repeated, which therefore has to outlive it; both live until the
      // end of this pass. The builders do not read the frame, it merely fills the member.
      const Row twice{row.type, repeated.c_str(), row.frame};
      for (const std::string& text : {type_first(twice), data_first(twice)}) {
        auto frame = decode_client_frame(text);
        ASSERT_FALSE(frame.ok()) << text;
        // The message must name the variant in both orders, even when the repeat occurs in data
        // that comes before the type.
        EXPECT_EQ(frame.error().message, "phone frame " + std::string(row.type) + ": \"" + std::string(field) +
                                             "\" is given twice");
      }
      // Placed after the inner loop, so a field counts once and not once per key order.
      ++checked;
    }
  }
  // Every field of the table but DraftAdd's images.
  EXPECT_EQ(checked, 44u);
}

// Pins the rules the variant table does not reach. Unknown keys are skipped at the top level and
// inside data, while a second "type" or "data" fails. Names are case-sensitive. Null counts as
// absent for a server's command, but not for its args or env, nor for a prompt's images.
TEST(ClientFrame, EdgeCases) {
  // An empty optional and a frame without fields mean different things: nullopt demands a failure,
  // while Cancel{} demands success with that variant.
  struct Case {
    const char* what;
    std::string text;
    std::optional<ClientFrame> frame;  // nullopt: the frame fails
  };
  // The largest value of an unsigned 64-bit integer, 2^64 - 1. A decoder that went through a
  // double or a signed integer could not return it exactly.
  const std::string max_id = R"({"type":"KillBgJob","data":{"id":18446744073709551615}})";
  // Numbers must be written as plain digits: -0, 3.0 and 1e3 fail although each equals a whole
  // number. Removed positions keep their order and duplicates, so [18446744073709551615,7,7] gives
  // three entries. A missing list decodes to nullopt but [] to an empty vector, which keeps "not
  // given" apart from "given, removes nothing".
  const Case cases[] = {
      {"unit without data", R"({"type":"Cancel"})", Cancel{}},
      {"unit with null data", R"({"type":"Cancel","data":null})", Cancel{}},
      {"unit with an empty object", R"({"type":"Cancel","data":{}})", std::nullopt},
      {"unit with an empty object, data first", R"({"data":{},"type":"Cancel"})", std::nullopt},
      {"unit with a list", R"({"type":"Resync","data":[]})", std::nullopt},
      {"data before type, unit", R"({"data":null,"type":"Resync"})", Resync{}},
      {"data before type, struct", R"({"data":{"text":"hi"},"type":"Steer"})", Steer{"hi"}},
      {"prompt with only text", R"({"type":"Prompt","data":{"text":"hi"}})", Prompt{"hi", {}}},
      {"prompt with only images", R"({"type":"Prompt","data":{"images":["data:a"]}})", std::nullopt},
      {"prompt with empty text", R"({"type":"Prompt","data":{"text":""}})", Prompt{"", {}}},
      {"prompt with null images", R"({"type":"Prompt","data":{"text":"a","images":null}})", std::nullopt},
      {"prompt with no images", R"({"type":"Prompt","data":{"text":"a","images":[]}})", Prompt{"a", {}}},
      {"an image that is not a text", R"({"type":"Prompt","data":{"text":"a","images":["x",1]}})", std::nullopt},
      {"a list inside the images", R"({"type":"Prompt","data":{"text":"a","images":[[]]}})", std::nullopt},
      {"draft move without up", R"({"type":"DraftMove","data":{"id":1}})", std::nullopt},
      {"an edit without removed positions", R"({"type":"DraftEdit","data":{"id":1,"text":"t","images":["data:a"]}})",
       DraftEdit{1, "t", {"data:a"}, std::nullopt}},
      {"an edit that removes nothing", R"({"type":"DraftEdit","data":{"id":1,"text":"t","removed_positions":[]}})",
       DraftEdit{1, "t", {}, std::vector<std::uint64_t>{}}},
      {"removed positions at the top of the range",
       R"({"type":"DraftEdit","data":{"id":1,"text":"t","removed_positions":[18446744073709551615,7,7]}})",
       DraftEdit{1, "t", {}, std::vector<std::uint64_t>{18446744073709551615ULL, 7, 7}}},
      {"removed positions as a text", R"({"type":"DraftEdit","data":{"id":1,"text":"t","removed_positions":"0"}})",
       std::nullopt},
      {"removed positions as null", R"({"type":"DraftEdit","data":{"id":1,"text":"t","removed_positions":null}})",
       std::nullopt},
      {"a negative removed position", R"({"type":"DraftEdit","data":{"id":1,"text":"t","removed_positions":[-1]}})",
       std::nullopt},
      {"a removed position that is a text",
       R"({"type":"DraftEdit","data":{"id":1,"text":"t","removed_positions":["0"]}})", std::nullopt},
      {"a fractional removed position",
       R"({"type":"DraftEdit","data":{"id":1,"text":"t","removed_positions":[1.5]}})", std::nullopt},
      {"a list inside the removed positions",
       R"({"type":"DraftEdit","data":{"id":1,"text":"t","removed_positions":[[0]]}})", std::nullopt},
      {"id -1", R"({"type":"KillBgJob","data":{"id":-1}})", std::nullopt},
      {"id -0", R"({"type":"KillBgJob","data":{"id":-0}})", std::nullopt},
      {"id 1.5", R"({"type":"KillBgJob","data":{"id":1.5}})", std::nullopt},
      {"id 1e3", R"({"type":"KillBgJob","data":{"id":1e3}})", std::nullopt},
      {"id 3.0", R"({"type":"KillBgJob","data":{"id":3.0}})", std::nullopt},
      {"id as a text", R"({"type":"KillBgJob","data":{"id":"7"}})", std::nullopt},
      {"id at the top of the range", max_id, KillBgJob{18446744073709551615ULL}},
      {"id one above the range", R"({"type":"KillBgJob","data":{"id":18446744073709551616})", std::nullopt},
      {"id far above the range", R"({"type":"KillBgJob","data":{"id":99999999999999999999999})", std::nullopt},
      {"answer with an empty id", R"({"type":"Answer","data":{"id":"","text":"ok"}})", Answer{"", "ok"}},
      {"extra top-level key", R"({"type":"Resync","seq":4})", Resync{}},
      {"extra top-level key holding an object", R"({"x":{"type":"Steer"},"type":"Resync","y":[1,{"data":2}]})", Resync{}},
      {"extra field inside data", R"({"type":"SetMode","data":{"mode":"Plan","level":3}})", SetMode{"Plan"}},
      {"extra field holding nested values", R"({"type":"SetMode","data":{"x":{"mode":1,"y":[{}]},"mode":"Plan"}})",
       SetMode{"Plan"}},
      {"two types", R"({"type":"Resync","type":"Resync"})", std::nullopt},
      {"two datas", R"({"type":"Cancel","data":null,"data":null})", std::nullopt},
      {"type again after complete data", R"({"type":"Steer","data":{"text":"a"},"type":"Steer"})", std::nullopt},
      {"data again after complete data", R"({"type":"Steer","data":{"text":"a"},"data":{"text":"a"}})", std::nullopt},
      {"data twice before type", R"({"data":{"text":"a"},"data":{"text":"a"},"type":"Steer"})", std::nullopt},
      {"lower-case type", R"({"type":"prompt","data":{"text":"a"}})", std::nullopt},
      {"keep-alive", R"({"type":"Ping"})", std::nullopt},
      {"push subscription", R"({"type":"SubscribePush","data":{}})", std::nullopt},
      {"push unsubscription", R"({"type":"UnsubscribePush"})", std::nullopt},
      {"key with another case", R"({"Type":"Resync"})", std::nullopt},
      {"type that is not a text", R"({"type":["Resync"]})", std::nullopt},
      {"no type", R"({"data":{"text":"a"}})", std::nullopt},
      {"struct without data", R"({"type":"Steer"})", std::nullopt},
      {"struct with null data", R"({"type":"Steer","data":null})", std::nullopt},
      {"struct data as an array", R"({"type":"Steer","data":["a"]})", std::nullopt},
      {"struct data as a text", R"({"type":"Steer","data":"a"})", std::nullopt},
      {"server with only a name", R"({"type":"AddMcpServer","data":{"name":"n"}})",
       AddMcpServer{"n", std::nullopt, {}, std::nullopt, {}}},
      {"a repeated env key keeps the later value",
       R"({"type":"AddMcpServer","data":{"name":"n","env":{"K":"1","J":"0","K":"2"}}})",
       AddMcpServer{"n", std::nullopt, {}, std::nullopt, {{"J", "0"}, {"K", "2"}}}},
      {"a repeated env key, data first",
       R"({"data":{"name":"n","env":{"K":"1","K":"2"}},"type":"AddMcpServer"})",
       AddMcpServer{"n", std::nullopt, {}, std::nullopt, {{"K", "2"}}}},
      {"null command", R"({"type":"AddMcpServer","data":{"name":"n","command":null}})",
       AddMcpServer{"n", std::nullopt, {}, std::nullopt, {}}},
      {"env value that is not a text", R"({"type":"AddMcpServer","data":{"name":"n","env":{"K":1}}})", std::nullopt},
      {"null env", R"({"type":"AddMcpServer","data":{"name":"n","env":null}})", std::nullopt},
      {"null args", R"({"type":"AddMcpServer","data":{"name":"n","args":null}})", std::nullopt},
      {"command as a number", R"({"type":"AddMcpServer","data":{"name":"n","command":1}})", std::nullopt},
      {"paused as 1", R"({"type":"SetQueuePaused","data":{"paused":1}})", std::nullopt},
      {"paused as a text", R"({"type":"SetQueuePaused","data":{"paused":"true"}})", std::nullopt},
      {"a text field as null", R"({"type":"Steer","data":{"text":null}})", std::nullopt},
      {"a text field as a number", R"({"type":"Steer","data":{"text":5}})", std::nullopt},
      {"blanks around the frame", " \t\r\n{\"type\":\"Resync\"}\n ", Resync{}},
      {"trailing text", R"({"type":"Resync"} x)", std::nullopt},
      {"a second value", R"({"type":"Resync"}{"type":"Resync"})", std::nullopt},
      {"a byte order mark", "\xEF\xBB\xBF{\"type\":\"Resync\"}", std::nullopt},
      {"a top-level string", R"("Resync")", std::nullopt},
      {"a top-level number", "7", std::nullopt},
      {"a top-level boolean", "true", std::nullopt},
      {"a top-level null", "null", std::nullopt},
      {"a top-level list", R"([{"type":"Resync"}])", std::nullopt},
      {"empty text", "", std::nullopt},
      {"an unfinished object", R"({"type":"Resync")", std::nullopt},
      {"escaped names", R"({"t\u0079pe":"Ste\u0065r","data":{"te\u0078t":"\u00e9"}})", Steer{"\xc3\xa9"}},
      {"invalid UTF-8 in a text", "{\"type\":\"Steer\",\"data\":{\"text\":\"a\xff\"}}", std::nullopt},
      {"invalid UTF-8 in a skipped key", "{\"type\":\"Resync\",\"\xc3\":1}", std::nullopt},
      {"a lone surrogate escape", R"({"type":"Steer","data":{"text":"\ud800"}})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto frame = decode_client_frame(c.text);
    if (c.frame) {
      // Has to stop the test on failure, because the comparison after it reads the decoded frame.
      ASSERT_TRUE(frame.ok()) << c.text << ": " << frame.error().message;
      EXPECT_EQ(*frame, *c.frame);
    } else {
      // Guards the two checks below, which read error() and so need a result that failed.
      ASSERT_FALSE(frame.ok()) << c.text;
      // One kind covers every refusal in the table, from broken JSON and bad UTF-8 to a missing
      // field, so a caller can tell bad input by kind without reading the message.
      EXPECT_EQ(frame.error().kind, ErrorKind::InvalidData);
      // Only asks that some text is present; the exact wording is compared in
      // ErrorTextsNameTheVariantAndField.
      EXPECT_FALSE(frame.error().message.empty());
    }
  }
}

// Checks a long number list for lost, reordered or altered entries, with another field following
// it so that decoding has to carry on correctly after the list.
TEST(ClientFrame, TenThousandRemovedPositionsDecodeInOrder) {
  std::string list;
  std::vector<std::uint64_t> want;
  for (std::uint64_t i = 0; i < 10'000; ++i) {
    // The comma goes before each entry except the first, giving 0,3,6 and so on up to 29997.
    // Multiples of three make an entry differ from its index (apart from 0), so storing the index
    // by mistake would show.
    list += (i ? "," : "") + std::to_string(i * 3);
    want.push_back(i * 3);
  }
  auto frame = decode_client_frame(R"({"type":"DraftEdit","data":{"id":4,"text":"","removed_positions":[)" + list +
                                   R"(],"images":[]}})");
  ASSERT_TRUE(frame.ok()) << frame.error().message;
  // Wrapped in ClientFrame so that both sides are variants: the comparison covers which
  // alternative is held as well as its fields.
  EXPECT_EQ(*frame, ClientFrame(DraftEdit{4, "", {}, want}));
}

// Nesting must be cut off by a counted limit. A reader that recursed once per bracket without one
// would run out of stack and crash the process instead of returning an error.
TEST(ClientFrame, DeepNestingFailsAtTheLimitWithoutExhaustingTheStack) {
  // 64 x 1,048,576 = 67,108,864 opening brackets, far more levels than a usual thread stack can
  // hold as recursive calls. None is ever closed.
  const std::string deep(64u << 20, '[');
  // Three places where a value is read differently: under an unknown top-level key, as data while
  // the type is still unknown, and under an unknown field inside the data of a known variant.
  for (const std::string& text : {R"({"type":"Resync","x":)" + deep,
                                  R"({"data":)" + deep,
                                  R"({"type":"Steer","data":{"x":)" + deep}) {
    auto frame = decode_client_frame(text);
    ASSERT_FALSE(frame.ok());
    // The exact text matters: these frames are also unfinished JSON, so a plain syntax error would
    // mean the depth limit was not what stopped them.
    EXPECT_EQ(frame.error().message, "phone frame nests deeper than 512 levels");
  }
  // Up to the limit is fine.
  const std::string inner = std::string(510, '[') + std::string(510, ']');
  // The outer object adds one level to the 510 lists, which makes 511 and stays within the 512 the
  // message names. The brackets are balanced here, so nothing else can fail the frame.
  auto frame = decode_client_frame(R"({"type":"Resync","x":)" + inner + "}");
  ASSERT_TRUE(frame.ok()) << frame.error().message;
}

// Unknown fields must neither fail the frame nor hide a known field that comes after them, however
// many there are.
TEST(ClientFrame, ManyUnknownKeysAreSkipped) {
  std::string data = "{";
  // Writes "k0":[0],"k1":[1], and so on. Each value is a list, so skipping has to step over a
  // nested value and not just a single token. The comma left after the last one is completed by
  // the "text" field added next.
  for (int i = 0; i < 10000; ++i) data += "\"k" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
  data += R"("text":"after"})";
  // With the type first, the decoder can tell at once that the keys are unknown to Steer; with
  // data first, it passes them before any variant is known.
  for (const std::string& text : {R"({"type":"Steer","data":)" + data + "}", R"({"data":)" + data + R"(,"type":"Steer"})"}) {
    auto frame = decode_client_frame(text);
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    EXPECT_EQ(*frame, ClientFrame(Steer{"after"}));
  }
}

// Long plain texts (the images' data URLs) are lifted out before the JSON
// reader runs and put back as they came; the frame decodes exactly as if
// they had been read, whatever stands around them.
TEST(ClientFrame, LongTextsDecodeAsTheyCame) {
  // Stays free of quotes, backslashes and control characters, so it can be placed in JSON as it
  // is. The cases below add such characters on purpose.
  std::string base64;
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // 31 shares no factor with 64, so the index visits all 64 letters before repeating: 0, 31, 62,
  // 29 give A, f, +, d. Neighbours differ, which makes a shifted or cut copy visible. The modulus
  // also keeps the index off the array's closing zero byte.
  for (std::size_t i = 0; i < 5000; ++i) base64 += alphabet[(i * 31) % 64];
  const std::string url = "data:image/jpeg;base64," + base64;
  // The URL as a complete JSON string, quotes included, so it can stand as a key, a value or a
  // list entry.
  const std::string q = "\"" + url + "\"";
  // Splits the text after 100 characters, which is not a multiple of sixteen, and leaves 4900
  // behind. A special character put between the halves thus lies well inside the text and not near
  // its end.
  const std::string head = base64.substr(0, 100);
  const std::string tail = base64.substr(100);
  struct Case {
    const char* what;
    std::string text;
    std::optional<ClientFrame> frame;  // nullopt: the frame fails
  };
  // Lifting a text out must not loosen any rule. JSON forbids raw control characters below 0x20 in
  // strings, so \x01 and a raw tab fail, while 0x7f and valid UTF-8 are kept. Escapes still
  // decode, and a repeated field, an unknown type or a missing closing quote still fails.
  const Case cases[] = {
      {"four images", R"({"type":"Prompt","data":{"text":"look","images":[)" + q + "," + q + "," + q + "," + q + "]}}",
       Prompt{"look", {url, url, url, url}}},
      {"four images, data first", R"({"data":{"images":[)" + q + "," + q + R"(],"text":"look"},"type":"Prompt"})",
       Prompt{"look", {url, url}}},
      {"long texts in skipped keys and values around the field",
       "{" + q + ":" + q + R"(,"type":"Steer","data":{)" + q + ":[" + q + R"(],"text":)" + q + "}," + q + ":1}",
       Steer{url}},
      {"an escaped quote and slash in a long text",
       R"({"type":"Steer","data":{"text":")" + base64 + R"(\"\/\\"}})", Steer{base64 + "\"/\\"}},
      {"a long text that is not ASCII", R"({"type":"Steer","data":{"text":")" + base64 + "\xc3\xa9\"}}",
       Steer{base64 + "\xc3\xa9"}},
      {"a long text with a raw control character",
       R"({"type":"Steer","data":{"text":")" + base64 + "\x01\"}}", std::nullopt},
      // The same inside the run the scan checks sixteen bytes at a time.
      {"an escape early in a long text", R"({"type":"Steer","data":{"text":")" + head + "\\n" + tail + "\"}}",
       Steer{head + "\n" + tail}},
      {"a delete character early in a long text", R"({"type":"Steer","data":{"text":")" + head + "\x7f" + tail + "\"}}",
       Steer{head + "\x7f" + tail}},
      {"a letter beyond ASCII early in a long text",
       R"({"type":"Steer","data":{"text":")" + head + "\xc3\xa9" + tail + "\"}}", Steer{head + "\xc3\xa9" + tail}},
      {"a control character early in a long text",
       R"({"type":"Steer","data":{"text":")" + head + "\t" + tail + "\"}}", std::nullopt},
      {"a long text given twice", R"({"type":"Steer","data":{"text":)" + q + R"(,"text":)" + q + "}}", std::nullopt},
      {"a long type", R"({"type":)" + q + "}", std::nullopt},
      {"an unfinished long text", R"({"type":"Steer","data":{"text":")" + base64, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto frame = decode_client_frame(c.text);
    if (c.frame) {
      ASSERT_TRUE(frame.ok()) << frame.error().message;
      EXPECT_EQ(*frame, *c.frame);
    } else {
      // Only the failure itself is required, as the reasons differ from case to case.
      EXPECT_FALSE(frame.ok());
    }
  }
  // An error after a lifted text names its byte in the frame as it came.
  const std::string trailing = R"({"type":"Steer","data":{"text":)" + q + R"(}} x)";
  // The stray x is the last byte of the text, more than 5000 bytes in because of the long URL
  // before it.
  auto frame = decode_client_frame(trailing);
  ASSERT_FALSE(frame.ok());
  // Bytes are counted from zero, so the x is at size() - 1. An offset taken from the text without
  // the lifted URL would come out thousands too low.
  EXPECT_EQ(frame.error().message, "phone frame is not valid JSON (byte " + std::to_string(trailing.size() - 1) + ")");
}

// Compares whole messages, so rewording one in the decoder breaks this test. Errors inside a known
// variant carry its name; those found at the frame level, such as a second "type" or an unknown
// one, do not, and the unknown name is not repeated in the message.
TEST(ClientFrame, ErrorTextsNameTheVariantAndField) {
  // Absent data and null data are told apart for a variant with fields: "is missing" against "is
  // not an object". The byte position counts from zero: {"type":"Resync"} fills bytes 0 to 16, the
  // blank is 17 and the x is 18.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"type":"KillBgJob","data":{"id":-1}})",
       R"(phone frame KillBgJob: "id" is not an integer from 0 to 18446744073709551615)"},
      {R"({"type":"DraftMove","data":{"id":1}})", R"(phone frame DraftMove: "up" is missing)"},
      {R"({"type":"Steer","data":{"text":"a","text":"b"}})", R"(phone frame Steer: "text" is given twice)"},
      {R"({"type":"Cancel","data":{}})", R"(phone frame Cancel: "data" must be absent or null)"},
      {R"({"type":"Steer","data":null})", R"(phone frame Steer: "data" is not an object)"},
      {R"({"type":"Steer"})", R"(phone frame Steer: "data" is missing)"},
      {R"({"type":"Resync","type":"Resync"})", R"(phone frame has "type" twice)"},
      {R"({"type":"prompt"})", "phone frame has an unknown type"},
      {"[1]", "phone frame is not a JSON object"},
      {R"({"type":"Resync"} x)", "phone frame is not valid JSON (byte 18)"},
  };
  for (const auto& c : cases) {
    auto frame = decode_client_frame(c.text);
    // Shows the input on failure because this table has no descriptions, and keeps error() from
    // being read on a frame that decoded.
    ASSERT_FALSE(frame.ok()) << c.text;
    EXPECT_EQ(frame.error().message, c.error);
  }
}

}  // namespace
}  // namespace vessarin::remote
