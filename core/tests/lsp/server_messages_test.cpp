// What a server's messages do that needs no process: request ids, published
// diagnostics and replies to pending requests turned into events.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "lsp/server_messages.hpp"
#include "util/json.hpp"

namespace vessarin::lsp {
namespace {

// Bad JSON in a test case is reported with its text, and the test then continues with a null Json.
// This is for texts that parse; malformed server output is not what these tests feed in.
Json message_json(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : Json();
}

// A server with no process behind it, plus the event channel and a repaint counter. The callback
// captures this, so a Rig must be used where it was built: a copy or a moved one would go on
// counting in the first object.
struct Rig {
  LanguageServer server;
  LspEvents events = make_channel<LspEvent>();
  int repaints = 0;
  RepaintWaker repaint = [this] { ++repaints; };

  Rig() {
    server.root_uri = "file:///w";
    // This open document at version 4, together with generation 2 below, is what the tests measure
    // against: a lower version or another generation is stale.
    server.documents["file:///w/a.c"] = OpenDocument{"int a;", "c", 4};
    server.generation = 2;
  }
  void handle(const std::string& text) { handle_server_message(server, message_json(text), events, repaint); }
  // Takes the events out of the channel, so a second call returns only what has arrived since.
  std::vector<LspEvent> drain() {
    std::vector<LspEvent> out;
    while (auto event = events->try_recv()) out.push_back(std::move(*event));
    return out;
  }
};

TEST(LspServerMessages, RequestIds) {
  struct Case {
    const char* id;
    std::optional<std::int64_t> read;
  };
  // A string is accepted when all of it is a signed decimal number, so "+7" reads as 7 but "7a" as
  // nothing. Values must fit a signed 64-bit integer in both forms: one above the maximum is
  // refused and not wrapped, while the minimum still reads.
  const Case cases[] = {{"7", 7},
                        {"\"7\"", 7},
                        {"\"+7\"", 7},
                        {"\"-7\"", -7},
                        {"\"7a\"", std::nullopt},
                        {"\"\"", std::nullopt},
                        {"\"-\"", std::nullopt},
                        {"1.5", std::nullopt},
                        {"true", std::nullopt},
                        {"null", std::nullopt},
                        {"9223372036854775807", INT64_MAX},
                        {"9223372036854775808", std::nullopt},
                        {"\"-9223372036854775808\"", INT64_MIN},
                        {"\"9223372036854775808\"", std::nullopt},
                        {"-9223372036854775808", INT64_MIN}};
  for (const Case& c : cases) {
    const Json id = message_json(c.id);
    EXPECT_EQ(read_request_id(&id), c.read) << c.id;
  }
  EXPECT_EQ(read_request_id(nullptr), std::nullopt);
}

TEST(LspServerMessages, DiagnosticsByVersionAndOpenDocument) {
  struct Case {
    const char* params;
    bool delivered;
  };
  const std::string diagnostic = R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"message":"bad"})";
  // With the document at version 4, version 3 is dropped as outdated, while 4 and 9 pass. A
  // version that is missing or not an integer cannot be compared and does not hold the list back.
  // An empty list is delivered too, since that is how a server clears earlier diagnostics.
  // Documents that are not open get nothing.
  const Case cases[] = {
      {R"({"uri":"file:///w/a.c","version":3,"diagnostics":[D]})", false},
      {R"({"uri":"file:///w/a.c","version":4,"diagnostics":[D]})", true},
      {R"({"uri":"file:///w/a.c","version":9,"diagnostics":[D]})", true},
      {R"({"uri":"file:///w/a.c","diagnostics":[D]})", true},
      {R"({"uri":"file:///w/a.c","version":"4","diagnostics":[]})", true},
      {R"({"uri":"file:///w/never-opened.c","diagnostics":[D]})", false},
      {R"({"uri":7,"diagnostics":[D]})", false},
      {R"([1])", false},
  };
  for (const Case& c : cases) {
    Rig rig;
    std::string params = c.params;
    // The [D] in a row is replaced by one real diagnostic. Rows without it, such as the empty list
    // and [1], are sent unchanged.
    if (auto at = params.find("[D]"); at != std::string::npos) params.replace(at, 3, "[" + diagnostic + "]");
    rig.handle(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":)" + params + "}");
    auto events = rig.drain();
    EXPECT_EQ(events.size(), c.delivered ? 1u : 0u) << c.params;
    // The repaint is tied to the event: one for a delivered list and none for a dropped message.
    EXPECT_EQ(rig.repaints, c.delivered ? 1 : 0) << c.params;
  }
}

TEST(LspServerMessages, DiagnosticsOfAReEncodedUriReachTheDocumentAsItWasOpened) {
  const std::string diagnostic = R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"message":"bad"})";
  // Three spellings of one path: the one used when opening, one with lower-case hex digits and
  // plain + and @, and one with only the blank left as it is and nothing encoded. They are equal
  // only once decoded, so comparing the strings would miss the last two.
  for (const char* uri : {"file:///w/%C3%A4%2B%40%20b.c", "file:///w/%c3%a4+@%20b.c", "file:///w/\u00e4+@ b.c"}) {
    Rig rig;
    rig.server.documents["file:///w/%C3%A4%2B%40%20b.c"] = OpenDocument{"int b;", "c", 1};
    // Removing the default document leaves just one that the published URI could match.
    rig.server.documents.erase("file:///w/a.c");
    rig.handle(std::string(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":")") + uri +
               R"(","diagnostics":[)" + diagnostic + "]}}");
    auto events = rig.drain();
    ASSERT_EQ(events.size(), 1u) << uri;
    const auto& published = std::get<event::Diagnostics>(events[0]);
    // The event carries the key from the server's documents, not the spelling in the message, so a
    // receiver can look the document up directly. The same goes for each diagnostic inside it.
    EXPECT_EQ(published.uri, "file:///w/%C3%A4%2B%40%20b.c") << uri;
    ASSERT_EQ(published.diagnostics.size(), 1u);
    EXPECT_EQ(published.diagnostics[0].uri, "file:///w/%C3%A4%2B%40%20b.c") << uri;
  }
}

TEST(LspServerMessages, DiagnosticsKeepAtMostTwoHundred) {
  Rig rig;
  Json list = Json::array();
  for (int i = 0; i < 250; ++i) {
    list.push_back(message_json(R"({"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":2}},"message":"m)" +
                          std::to_string(i) + "\"}"));
  }
  // The list is added to an already parsed message, so this test calls the handler directly and
  // does not go through handle().
  Json message = message_json(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///w/a.c","version":4}})");
  message["params"]["diagnostics"] = list;
  handle_server_message(rig.server, message, rig.events, rig.repaint);
  auto events = rig.drain();
  ASSERT_EQ(events.size(), 1u);
  const auto& diagnostics = std::get<event::Diagnostics>(events[0]);
  // The first 200 are kept and the rest cut off, while the event and its version arrive as usual.
  EXPECT_EQ(diagnostics.diagnostics.size(), 200u);
  EXPECT_EQ(diagnostics.version, std::optional<std::int32_t>(4));
  EXPECT_EQ(diagnostics.diagnostics[0].message, "m0");
}

TEST(LspServerMessages, RepliesReachTheirPendingRequestOnce) {
  Rig rig;
  // The entry's second, third and fifth values come back in the event as request token, generation
  // and version, which lets the receiver match the answer to what it asked. The keys of pending
  // are the request ids.
  rig.server.pending[10] = PendingEntry{"file:///w/a.c", 77, 2, 0, 4, PendingKind::Hover};
  rig.server.pending[11] = PendingEntry{"file:///w/a.c", 78, 1, 0, 4, PendingKind::Hover};  // older generation
  rig.server.pending[12] = PendingEntry{"file:///w/a.c", 79, 2, 0, 4, PendingKind::References};
  rig.handle(R"({"jsonrpc":"2.0","id":10,"result":{"contents":"int a"}})");
  // The first reply removed entry 10, so this one finds nothing to answer and is dropped.
  rig.handle(R"({"jsonrpc":"2.0","id":10,"result":{"contents":"again"}})");  // no longer pending
  // Entry 11 belongs to generation 1 while the server is at 2, so it yields no event. It is still
  // removed, as the empty pending map at the end shows.
  rig.handle(R"({"jsonrpc":"2.0","id":11,"result":{"contents":"stale"}})");
  // The id arrives as a string and still finds the numeric key 12. The error also settles the
  // request, so the receiver gets an event and is not left waiting.
  rig.handle(R"({"jsonrpc":"2.0","id":"12","error":{"code":1,"message":"x"}})");
  rig.handle(R"({"jsonrpc":"2.0","id":99,"result":null})");
  auto events = rig.drain();
  // Five replies make two events: the repeat, the older generation and the unknown id 99 produce
  // none.
  ASSERT_EQ(events.size(), 2u);
  const auto& hover = std::get<event::Hover>(events[0]);
  EXPECT_EQ(hover.request_token, 77u);
  EXPECT_EQ(hover.generation, 2u);
  EXPECT_EQ(hover.version, 4);
  ASSERT_TRUE(hover.hover);
  EXPECT_EQ(hover.hover->text, "int a");
  const auto& navigation = std::get<event::Navigation>(events[1]);
  EXPECT_EQ(navigation.kind, NavigationKind::References);
  EXPECT_TRUE(navigation.locations.empty()) << "an error reads as no result";
  EXPECT_TRUE(rig.server.pending.empty());
  EXPECT_EQ(rig.repaints, 2);
}

TEST(LspServerMessages, FormattingTellsFailureFromNothingToChange) {
  struct Case {
    const char* reply;
    std::optional<std::size_t> edits;
  };
  // Zero edits means the text is already formatted; no value means that formatting failed. Null or
  // missing results count as the first, and an error or an edit without a range as the second.
  const Case cases[] = {
      {R"({"id":5,"result":null})", 0},
      {R"({"id":5})", 0},  // no result at all reads like null
      {R"({"id":5,"error":{"code":1,"message":"no"}})", std::nullopt},
      {R"({"id":5,"result":[{"newText":"x"}]})", std::nullopt},
      {R"({"id":5,"result":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"newText":"x"}]})", 1},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.server.pending[5] = PendingEntry{"file:///w/a.c", 1, 2, 0, 4, PendingKind::Formatting};
    rig.handle(c.reply);
    auto events = rig.drain();
    ASSERT_EQ(events.size(), 1u) << c.reply;
    const auto& formatting = std::get<event::Formatting>(events[0]);
    // Presence is compared before size, because a failure and an empty list would otherwise look
    // alike. The size is then checked only where both sides have one.
    EXPECT_EQ(formatting.edits.has_value(), c.edits.has_value()) << c.reply;
    if (formatting.edits && c.edits) {
      EXPECT_EQ(formatting.edits->size(), *c.edits) << c.reply;
    }
  }
}

TEST(LspServerMessages, ANullInitializeResultCompletesTheHandshake) {
  Rig rig;
  // No pending entry is set up for id 1, since the handler takes that id as the reply to
  // initialize. A null result has no name or capabilities to read but still ends the handshake.
  rig.handle(R"({"jsonrpc":"2.0","id":1,"result":null})");
  EXPECT_TRUE(rig.server.initialized);
  EXPECT_FALSE(rig.server.server_name);
}

TEST(LspServerMessages, NotificationsAndOddShapesAreIgnored) {
  Rig rig;
  // This entry has to survive all of the messages below. The last one is the closest call: its id
  // is an object that contains a 3 and must not be read as the id 3.
  rig.server.pending[3] = PendingEntry{"file:///w/a.c", 1, 2, 0, 4, PendingKind::Hover};
  for (const char* text : {R"([1,2])", R"("x")", R"({"method":"$/progress","params":{}})",
                           R"({"method":"window/logMessage","params":{"message":"hi"}})", R"({"result":1})",
                           R"({"id":{"x":3},"result":1})"}) {
    rig.handle(text);
  }
  EXPECT_TRUE(rig.drain().empty());
  EXPECT_EQ(rig.server.pending.size(), 1u);
}

TEST(LspServerMessages, TheHandshakeKeepsTheSemanticTokenLegendAndRangeSupport) {
  struct Case {
    const char* result;
    std::vector<std::string> legend;
    bool range;
  };
  // A semantic token names its type by its index in the legend, so an unreadable name becomes an
  // empty string and is not removed: in ["a",7,"b"] the "b" must stay at index 2. For "range",
  // true and an object both mean support, while false or a missing key means none.
  const Case cases[] = {
      {R"({"capabilities":{"semanticTokensProvider":{"legend":{"tokenTypes":["class","function"],"tokenModifiers":[]},
          "range":true,"full":true}}})",
       {"class", "function"}, true},
      {R"({"capabilities":{"semanticTokensProvider":{"legend":{"tokenTypes":["a",7,"b"]},"range":{}}}})",
       {"a", "", "b"}, true},
      // clangd 14 announces "range": false.
      {R"({"capabilities":{"semanticTokensProvider":{"legend":{"tokenTypes":["variable"]},"range":false,"full":true}}})",
       {"variable"}, false},
      {R"({"capabilities":{"semanticTokensProvider":{"full":true}}})", {}, false},
      {R"({"capabilities":{"semanticTokensProvider":"yes"}})", {}, false},
      {R"({"capabilities":{}})", {}, false},
      {R"(null)", {}, false},
  };
  for (const Case& c : cases) {
    Rig rig;
    // The old legend must be replaced even where the reply offers none, or tokens would be decoded
    // with names from an earlier handshake.
    rig.server.semantic_token_legend = {"left over"};
    rig.handle(std::string(R"({"jsonrpc":"2.0","id":1,"result":)") + c.result + "}");
    EXPECT_TRUE(rig.server.initialized) << c.result;
    EXPECT_EQ(rig.server.semantic_token_legend, c.legend) << c.result;
    EXPECT_EQ(rig.server.semantic_tokens_range, c.range) << c.result;
  }
  // A legend of 1,000 names is kept whole.
  Json names = Json::array();
  for (int i = 0; i < 1000; ++i) names.push_back("t" + std::to_string(i));
  Rig rig;
  Json reply = {{"jsonrpc", "2.0"}, {"id", 1}};
  // The double braces matter: a braced list whose elements are all pairs starting with a string
  // becomes an object, while a single {"tokenTypes", names} would become an array of two.
  reply["result"]["capabilities"]["semanticTokensProvider"] = {{"legend", {{"tokenTypes", names}}}, {"range", true}};
  handle_server_message(rig.server, reply, rig.events, rig.repaint);
  ASSERT_EQ(rig.server.semantic_token_legend.size(), 1000u);
  EXPECT_EQ(rig.server.semantic_token_legend[999], "t999");
}

TEST(LspServerMessages, SemanticTokenRepliesCarryTheServersLegend) {
  Rig rig;
  // The legend is set directly, without a handshake, because only its way into the event is tested
  // here.
  rig.server.semantic_token_legend = {"class", "function"};
  rig.server.pending[6] = PendingEntry{"file:///w/a.c", 5, 2, 0, 4, PendingKind::SemanticTokens};
  rig.handle(R"({"jsonrpc":"2.0","id":6,"result":{"data":[0,0,1,0,0]}})");
  auto events = rig.drain();
  ASSERT_EQ(events.size(), 1u);
  const auto& tokens = std::get<event::SemanticTokens>(events[0]);
  // The event brings the legend along, so the receiver can turn type indexes into names without
  // access to the server's state.
  EXPECT_EQ(tokens.legend, (std::vector<std::string>{"class", "function"}));
  ASSERT_TRUE(tokens.result);
  // The numbers are passed on undecoded; LSP uses five integers per token, so this is one token.
  EXPECT_EQ((*tokens.result)["data"].size(), 5u);
}

// A request may be queued before the server has said what it supports. The initialize reply
// settles it: an unsupported range token request is dropped from both outbox and pending, as it
// would otherwise wait for an answer to something that was not sent.
TEST(LspServerMessages, RangeTokenRequestsQueuedBeforeTheHandshakeGoUnsentToAServerWithoutThem) {
  for (const bool offers : {false, true}) {
    Rig rig;
    rig.server.pending[2] = PendingEntry{"file:///w/a.c", 1, 2, 0, 4, PendingKind::SemanticTokens};
    rig.server.pending[3] = PendingEntry{"file:///w/a.c", 2, 2, 0, 4, PendingKind::InlayHints};
    rig.server.outbox.push_back(message_json(
        R"({"jsonrpc":"2.0","id":2,"method":"textDocument/semanticTokens/range","params":{}})"));
    rig.server.outbox.push_back(message_json(R"({"jsonrpc":"2.0","id":3,"method":"textDocument/inlayHint","params":{}})"));
    rig.handle(offers ? R"({"id":1,"result":{"capabilities":{"semanticTokensProvider":{"range":true}}}})"
                      : R"({"id":1,"result":{"capabilities":{"semanticTokensProvider":{"range":false}}}})");
    // The outbox is empty in both runs, whether its requests were passed on or dropped, so only
    // the pending entries below show the difference.
    EXPECT_TRUE(rig.server.outbox.empty());
    EXPECT_EQ(rig.server.pending.count(2), offers ? 1u : 0u) << offers;
    EXPECT_EQ(rig.server.pending.count(3), 1u) << "inlay hints are not range tokens";
  }
}

}  // namespace
}  // namespace vessarin::lsp
