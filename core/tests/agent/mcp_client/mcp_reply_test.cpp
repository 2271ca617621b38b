// What answers an MCP request: the id rules of stdio and HTTP, the reply in a
// JSON body or an event stream (also read piece by piece, split at random
// bytes), a reply's result or error, a tool call's text, and the environment
// and key of a stdio server.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

#include "agent/mcp_client/mcp_protocol.hpp"
#include "agent/mcp_client/mcp_reply.hpp"
#include "agent/mcp_client/mcp_stdio_client.hpp"
#include "support/script_server.hpp"

namespace vessarin::agent::mcp_client {
namespace {

// Feeds literal messages and bodies to the reply functions and compares the replies as compact
// JSON text, so the order of keys counts as well as their values. The table from body_cases()
// serves two tests: one reads each body whole, the other hands it to McpReplyScanner in pieces and
// checks it against find_reply_in_body reading all received text again. The later tests take a
// reply apart into its result, error or tool text, then check outgoing messages, the child
// environment and the client key. Variables and secrets come from lambdas, so the machine's own
// environment does not decide the outcome.
Json parsed(std::string_view text) { return Json::parse(text); }

// A text id is read as a signed decimal integer, so "+7" and "007" both equal 7, while blanks, a
// lone sign and a fraction fail. A JSON number must be an integer: 7.0 is refused although its
// value is 7. The long row of nines does not fit in 64 bits and must count as no match instead of
// wrapping round to some other id.
TEST(McpReplyIds, StdioMatchesIntegersAndDecimalTextsOnly) {
  struct Case {
    const char* message;
    bool matches;
  };
  const Case cases[] = {
      {R"({"id":7})", true},         {R"({"id":"7"})", true},       {R"({"id":"+7"})", true},
      {R"({"id":"007"})", true},     {R"({"id":"7.0"})", false},    {R"({"id":7.5})", false},
      {R"({"id":7.0})", false},      {R"({"id":"-7"})", false},     {R"({"id":"+"})", false},
      {R"({"id":"-"})", false},      {R"({"id":""})", false},       {R"({"id":" 7"})", false},
      {R"({"id":8})", false},        {R"({"id":-7})", false},       {R"({"id":null})", false},
      {R"({"id":true})", false},     {R"({"result":{}})", false},   {R"([7])", false},
      {R"({"id":"99999999999999999999999"})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(reply_id_matches(parsed(c.message), 7), c.matches) << c.message;
}

// Looser than the stdio rule: "abc", a null id and a missing id all pass, but a number must equal
// the id asked for, so 2 and 1.5 fail. A result or error member is needed as well, which keeps a
// server's own request that happens to carry id 1 from being taken for the answer.
TEST(McpReplyIds, HttpTakesAnyTextIdButOnlyResultsAndErrors) {
  struct Case {
    const char* message;
    bool reply;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"result":{"ok":true}})", true},
      {R"({"jsonrpc":"2.0","id":2,"result":{"ok":true}})", false},
      {R"({"id":"abc","result":{}})", true},
      {R"({"id":null,"error":{}})", true},
      {R"({"result":5})", true},
      {R"({"id":1.5,"result":{}})", false},
      {R"({"id":[1],"result":{}})", false},
      {R"({"id":1,"method":"sampling/createMessage"})", false},
      {R"({"method":"notifications/message"})", false},
      {R"("text")", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_reply_for(parsed(c.message), 1), c.reply) << c.message;
}

struct BodyCase {
  const char* name;
  std::string body;
  // Chooses how the body is read, not what it holds: one case passes a plain JSON body as a stream
  // and still expects its reply, another passes a stream as JSON and expects none.
  bool event_stream;
  std::optional<std::string> reply;  // compact JSON of the reply, none: no reply
};

std::vector<BodyCase> body_cases() {
  // Already in compact form with its keys in dump order, so the same string can be both the input
  // and the expected reply.
  const std::string reply = R"({"jsonrpc":"2.0","id":1,"result":{}})";
  // An empty line ends an event, so JSON spread over two data lines of one event is joined, while
  // the same JSON split over two events is never put together. The end of the body also ends an
  // event, hence the reply without a closing empty line. U+3000 and U+00A0 are not white space to
  // JSON, so the reader has to strip them around the reply before it parses.
  return {
      {"json body", R"({"jsonrpc":"2.0","id":1,"result":{"ok":true}})", false,
       R"({"jsonrpc":"2.0","id":1,"result":{"ok":true}})"},
      {"json body of another id", R"({"jsonrpc":"2.0","id":2,"result":{"ok":true}})", false, std::nullopt},
      {"json body with text after it", reply + " x", false, std::nullopt},
      {"blank body", " \r\n ", true, std::nullopt},
      {"html error page", "<html><body>Bad gateway</body></html>", false, std::nullopt},
      {"notification then reply", "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/x\"}\n\n"
                                  "event: message\ndata: " + reply + "\n\n",
       true, reply},
      {"reply and the stream kept open", "data: " + reply + "\n\n: still here\n", true, reply},
      {"reply without the closing empty line", "data: " + reply, true, reply},
      {"comments, ids and retries around it", ": hello\nretry: 100\nid: 9\nevent: message\ndata: " + reply + "\n\n",
       true, reply},
      {"data over two lines", "data: {\"jsonrpc\":\"2.0\",\ndata: \"id\":1,\"result\":{}}\n\n", true,
       R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {"CRLF lines", "event: message\r\ndata: " + reply + "\r\n\r\n", true, reply},
      {"indented data line", "   data:   " + reply + "\n\n", true, reply},
      {"a data field without its colon", "data " + reply + "\n\n", true, std::nullopt},
      {"an event per line of the JSON", "data: {\"id\":1,\n\ndata: \"result\":{}}\n\n", true, std::nullopt},
      {"only a request of the server", "data: {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"roots/list\"}\n\n", true,
       std::nullopt},
      {"the json body as a stream", reply, true, reply},
      {"event stream read as json", "data: " + reply + "\n\n", false, std::nullopt},
      {"a carriage return kept inside the data", "data: {\"id\":1,\r\r\ndata: \"result\":{}}", true,
       R"({"id":1,"result":{}})"},
      {"an escaped member name", R"({"id":1,"\u0072esult":{}})", false, R"({"id":1,"result":{}})"},
      {"wide white space around the reply", "\u3000" + reply + "\u00a0", false, reply},
  };
}

// Keeps "no reply" apart from any reply text, and lets a failed comparison print readable JSON.
std::optional<std::string> compact(const std::optional<Json>& reply) {
  if (!reply) return std::nullopt;
  return reply->dump();
}

TEST(McpReplyBody, FindsTheReplyInJsonBodiesAndEventStreams) {
  for (const BodyCase& c : body_cases()) {
    EXPECT_EQ(compact(find_reply_in_body(c.body, 1, c.event_stream)), c.reply) << c.name;
  }
}

std::optional<Json> scan_in_pieces(const std::vector<std::string>& pieces, bool event_stream) {
  // The scanner carries its position from piece to piece, so each body gets a fresh one.
  McpReplyScanner scanner(1, event_stream);
  for (const std::string& piece : pieces) {
    if (auto reply = scanner.feed(piece)) return reply;
  }
  // Reached only when no piece gave a reply. A body such as "data: {...}" without a line end may
  // be complete only once the input is known to be over.
  return scanner.finish();
}

// What the body reader would find reading the whole text received so far
// after every piece (lossily decoded), as it did before it kept its place.
std::optional<Json> reread_after_each_piece(const std::vector<std::string>& pieces, bool event_stream) {
  // Holds raw bytes, and the whole of it is decoded anew each time. Decoding piece by piece would
  // spoil a character cut in two: 0xC3 and 0xA9 apart are two bad bytes, together they are "é".
  std::string received;
  for (const std::string& piece : pieces) {
    received += piece;
    if (auto reply = find_reply_in_body(text::lossy_utf8(received), 1, event_stream)) return reply;
  }
  // Repeats the last reading when there were pieces, matching the scanner's finish(); with no
  // pieces it reads an empty body.
  return find_reply_in_body(text::lossy_utf8(received), 1, event_stream);
}

TEST(McpReplyBody, PiecesSplitAtRandomBytesFindWhatRereadingFinds) {
  std::vector<BodyCase> cases = body_cases();
  // Characters of several bytes and bytes that are no UTF-8, split anywhere.
  cases.push_back({"wide characters", "data: {\"id\":1,\"result\":{\"t\":\"\u00e9\u4e2d\U0001F600\"}}\n\n", true,
                   R"({"id":1,"result":{"t":"é中😀"}})"});
  // Decoding turns 0xFF into a replacement character, which is text after the object and not a
  // blank, so the body as a whole is no reply.
  cases.push_back({"a bad byte after the reply", R"({"id":1,"result":{}})" + std::string("\xff"), false,
                   std::nullopt});
  cases.push_back({"a wide character after the reply", R"({"id":1,"result":{}})" + std::string("\u00e9"), false,
                   std::nullopt});
  // U+00A0 is the bytes 0xC2 0xA0. A split between them leaves a lone 0xC2, which does not yet
  // show whether a blank or other text follows.
  cases.push_back({"a wide blank after the reply", R"({"id":1,"result":{}})" + std::string("\u00a0"), false,
                   R"({"id":1,"result":{}})"});
  for (const BodyCase& c : cases) {
    // Only the body in one piece can be held against the table.
    EXPECT_EQ(compact(scan_in_pieces({c.body}, c.event_stream)), c.reply) << c.name;
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
      // The middle argument runs from 1 to 7 and starts over: seed 6 gives 7, seed 7 gives 1.
      const auto pieces = testing::split_at(c.body, testing::random_splits(c.body.size(), 1 + seed % 7, seed));
      // The expected value is the rereading, not c.reply, because the answer may depend on the
      // split. For the JSON body followed by " x", a split just before the blank makes the first
      // piece a whole reply, which is returned before the rest is seen.
      EXPECT_EQ(compact(scan_in_pieces(pieces, c.event_stream)), compact(reread_after_each_piece(pieces, c.event_stream)))
          << c.name << " seed " << seed;
    }
    // One byte per piece cuts inside every wide character and between each CR and LF.
    std::vector<std::string> bytes;
    for (char ch : c.body) bytes.emplace_back(1, ch);
    EXPECT_EQ(compact(scan_in_pieces(bytes, c.event_stream)), compact(reread_after_each_piece(bytes, c.event_stream)))
        << c.name << " byte by byte";
  }
}

TEST(McpReplyBody, RandomStreamsAgreeWithRereading) {
  // Streams built from the pieces servers send, in random order, split at
  // random bytes.
  const std::vector<std::string> parts = {
      "data: ", "{\"id\":1,", "\"result\":{}}", "\n", "\r\n", "\n\n", ": c\n", "event: m\n", "data:{\"id\":2,\"result\":1}",
      "{", "}", "\"", "\\", "  ", "\r", "data", ":", "\u00a0", "\xc3", "x", "{\"id\":1,\"error\":{}}"};
  // A fixed seed, with plain remainders instead of a library distribution, gives the same bodies
  // with every standard library, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string body;
    const int count = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) body += parts[random() % parts.size()];
    // Three rounds in four on average read the body as an event stream.
    const bool event_stream = random() % 4 != 0;
    const auto pieces =
        testing::split_at(body, testing::random_splits(body.size(), 1 + random() % 5, static_cast<std::uint32_t>(round)));
    // Stops at the first disagreement and prints the body that caused it.
    ASSERT_EQ(compact(scan_in_pieces(pieces, event_stream)), compact(reread_after_each_piece(pieces, event_stream)))
        << body;
  }
}

// Braces inside strings do not count, nor does a quote after a backslash end the string. The
// answer is taken after the last piece, so " x" following a finished object makes it false, while
// wide blanks on either side do no harm. An array is never a whole object.
TEST(McpReplyBody, AnObjectTrackerSeesOnlyAWholeObject) {
  struct Case {
    std::vector<std::string> pieces;
    bool closed;
  };
  const Case cases[] = {
      {{" {\"a\":\"}\"", ",\"b\":[1,{}]}", "  \n"}, true},
      {{"{\"a\":\"\\\"}\"}"}, true},
      {{"{\"a\":1}", " x"}, false},
      {{"[1]"}, false},
      {{"{\"a\":{}"}, false},
      {{"\u00a0{}\u3000"}, true},
  };
  for (const Case& c : cases) {
    JsonObjectEnd tracker;
    for (const std::string& piece : c.pieces) tracker.feed(piece);
    EXPECT_EQ(tracker.closed(), c.closed) << c.pieces.front();
  }
}

TEST(McpReplyResult, ErrorsNameTheMethodAndTheServersMessage) {
  auto plain = mcp_reply_result(parsed(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601}})"), "tools/list");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message, "MCP 'tools/list': error");
  auto named = mcp_reply_result(parsed(R"({"id":1,"error":{"code":-32601,"message":"Method not found"}})"),
                                "tools/list");
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().message, "MCP 'tools/list': Method not found");
  // An error member wins over a result beside it, and one that is not an object still fails, with
  // the general word "error" for its message.
  auto odd = mcp_reply_result(parsed(R"({"id":1,"error":"boom","result":{}})"), "x");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message, "MCP 'x': error");
  EXPECT_EQ(*mcp_reply_result(parsed(R"({"id":1,"result":{"a":1}})"), "x"), parsed(R"({"a":1})"));
  // A message with neither result nor error succeeds with null, so callers must expect null from a
  // successful call.
  EXPECT_TRUE(mcp_reply_result(parsed(R"({"id":1,"method":"sampling/createMessage"})"), "x")->is_null());
  EXPECT_TRUE(mcp_reply_result(parsed("[1]"), "x")->is_null());
}

// Texts are joined by a line break and other items are skipped. An item needs no type, only a text
// member that is a string. Only the boolean true marks a failure: "isError":"true" still succeeds.
// A failed call carries its text as the error message.
TEST(McpReplyResult, ToolResultsBecomeTheirTexts) {
  struct Case {
    const char* result;
    bool success;
    const char* text;
  };
  const Case cases[] = {
      {R"({"content":[{"type":"image","data":"..."},{"type":"text","text":"a"},{"type":"text","text":"b"}]})", true,
       "a\nb"},
      {R"({"content":[],"isError":true})", false, "tool reported an error"},
      {R"({"content":[{"type":"text","text":"no such file"}],"isError":true})", false, "no such file"},
      {R"({"content":[{"type":"text","text":"fine"}],"isError":"true"})", true, "fine"},
      {R"("a bare string")", true, ""},
      {"null", true, ""},
      {R"({"content":"not a list"})", true, ""},
      {R"({"content":[{"text":5},{"text":"x"}]})", true, "x"},
  };
  for (const Case& c : cases) {
    auto text = mcp_tool_result_text(parsed(c.result));
    ASSERT_EQ(text.ok(), c.success) << c.result;
    EXPECT_EQ(text.ok() ? *text : text.error().message, c.text) << c.result;
  }
}

TEST(McpReplyMessages, RequestsAndTheHandshakeKeepTheirKeyOrder) {
  EXPECT_EQ(mcp_request_message(3, "tools/call", mcp_tool_call_params("echo", parsed(R"({"message":"hi"})"))).dump(),
            R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":{"message":"hi"}}})");
  // The protocol and client versions are compared literally, so changing either in the code means
  // changing this text too.
  EXPECT_EQ(mcp_initialize_params().dump(),
            R"({"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"vessarin","version":"0.2.10"}})");
  EXPECT_EQ(mcp_initialized_notification().dump(),
            R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})");
}

TEST(McpStdioEnvironment, CopiesTheListedVariablesAndLetsTheEntryReplaceThem) {
  const std::map<std::string, std::string> program = {
      {"PATH", "/opt/bin:/usr/bin"}, {"HOME", "/home/op"}, {"LANG", "C.UTF-8"}, {"SECRET_KEY", "never"},
      {"TMPDIR", "/tmp"},            {"path", "lower"},    {"TERM", "bad\xff"}};
  const EnvironmentLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
    const auto it = program.find(std::string(name));
    if (it == program.end()) return std::nullopt;
    return it->second;
  };
  tools::McpServerConfig server;
  server.name = "docs";
  server.command = "node";
  server.env = {{"TOKEN", "${secret:T}"}, {"LANG", "de_DE.UTF-8"}, {"Path", "mixed"}};
  PlaceholderSources sources;
  sources.secret = [](std::string_view name) -> std::optional<std::string> {
    if (name == "T") return "s3cret";
    return std::nullopt;
  };
  // SECRET_KEY is not on the list and stays out, and TERM is dropped because its value is not
  // valid UTF-8. Names are case-sensitive: the program's "path" is not copied, while the entry's
  // "Path" stands beside PATH.
  const auto env = mcp_child_environment(server, lookup, sources);
  const std::map<std::string, std::string> expected = {
      {"PATH", "/opt/bin:/usr/bin"}, {"HOME", "/home/op"}, {"LANG", "de_DE.UTF-8"}, {"TMPDIR", "/tmp"},
      {"TOKEN", "s3cret"},           {"Path", "mixed"}};
  EXPECT_EQ(env, expected);
}

TEST(McpStdioEnvironment, AMissingOrEmptyPathFallsBackAndAnEntryMayReplaceIt) {
  // An unset PATH and an empty one must both give the fallback, and the entry's own PATH must win
  // over that.
  for (const std::optional<std::string>& path : {std::optional<std::string>(), std::optional<std::string>("")}) {
    const EnvironmentLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
      if (name == "PATH") return path;
      return std::nullopt;
    };
    tools::McpServerConfig server;
    EXPECT_EQ(mcp_child_environment(server, lookup, {}).at("PATH"), "/usr/local/bin:/usr/bin:/bin");
    server.env = {{"PATH", "/only/here"}};
    EXPECT_EQ(mcp_child_environment(server, lookup, {}).at("PATH"), "/only/here");
  }
}

TEST(McpClientKeys, FoldersCompareAsPathsAndNamesByte) {
  EXPECT_EQ(McpClientKey::of("/w/proj/", "docs"), McpClientKey::of("/w/./proj", "docs"));
  EXPECT_FALSE(McpClientKey::of("/w/proj", "docs") == McpClientKey::of("/w/proj", "Docs"));
  EXPECT_FALSE(McpClientKey::of("/w/proj", "docs") == McpClientKey::of("/w/Proj", "docs"));
  // As a map key the type must order the same way as it compares: the entry stored under
  // "/w/proj/" has to be found under "/w/proj".
  std::map<McpClientKey, int> table;
  table[McpClientKey::of("/w/proj/", "docs")] = 1;
  EXPECT_EQ(table.count(McpClientKey::of("/w/proj", "docs")), 1u);
}

}  // namespace
}  // namespace vessarin::agent::mcp_client
