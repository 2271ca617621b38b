// The worker's requests without a process: every command's method and
// parameters byte for byte, the ids, the supersede-and-cancel rule and the
// expiry pass on a server record still in its handshake (so every message
// stays in its outbox, where the test reads it), and the language ids.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "lsp/framing.hpp"
#include "lsp/requests.hpp"
#include "lsp/worker.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::lsp {
namespace {

// Builds requests in two steps and checks each. request_plan turns a command into a method,
// parameters and two flags, and send_request gives that plan an id, records a pending entry under
// it and queues the message on the server record. expire_pending_requests later compares those
// entries with the clock, and the last test compares two ways of framing a document change. Time
// is a ManualClock that moves only when a test advances it, so deadlines can be checked to the
// millisecond.
const std::string kUri = "file:///w/a.c";

// Dereferences the parse result unchecked, so the text must be valid JSON. The value comes back
// behind a shared pointer to const, the form in which commands carry raw server JSON such as a
// completion item or a diagnostic.
JsonValue json_value(std::string_view text) { return std::make_shared<const Json>(*json::parse(text)); }

// One row: a plan already built, and beside it what the plan must hold. The method can be a view
// because the rows pass literals, while params owns its text because most rows join it from pieces
// at run time.
struct PlanCase {
  std::string name;
  RequestPlan plan;
  std::string_view method;
  std::string params;
  PendingKind kind;
  bool needs_document;
  bool supersedes;
};

// Related commands are copies that differ in a field or two, so a changed expectation points at
// the field that caused it. A field set on the first command is carried into its copies unless it
// is overwritten.
std::vector<PlanCase> plan_cases() {
  command::Completion completion;
  completion.uri = kUri;
  completion.line = 3;
  completion.character = 7;
  completion.trigger_kind = 1;
  command::Completion triggered = completion;
  triggered.trigger_character = ".";
  triggered.trigger_kind = 2;
  command::SignatureHelp signature;
  // SignatureHelp derives from Completion, so assigning through the base reference copies the uri,
  // position and trigger in one go. Whatever SignatureHelp adds of its own keeps its default.
  static_cast<command::Completion&>(signature) = triggered;
  // The uri set here must not show up in the parameters: the expected text is the item alone, with
  // its opaque data member handed back unchanged.
  command::ResolveCompletion resolve;
  resolve.uri = kUri;
  resolve.item = json_value(R"({"label":"count","data":{"n":1}})");
  command::Hover hover;
  hover.uri = kUri;
  hover.line = 1;
  hover.character = 2;
  // Every kind gets a position and a query, whether it uses them or not. The rows then show what
  // is dropped: definitions and references send only the position, workspace symbols only the
  // query, and document symbols and folding ranges neither.
  auto navigate = [](NavigationKind kind) {
    command::Navigate n;
    n.uri = kUri;
    n.line = 4;
    n.character = 5;
    n.kind = kind;
    n.query = "cou";
    return n;
  };
  command::Rename rename;
  rename.uri = kUri;
  rename.line = 1;
  rename.character = 2;
  rename.new_name = "total";
  // A code action command with a position and no range yields an empty range, with start and end
  // both at 6:9.
  command::CodeActions actions;
  actions.uri = kUri;
  actions.line = 6;
  actions.character = 9;
  command::CodeActions fixes = actions;
  fixes.diagnostics = {json_value(R"({"message":"m","code":3})")};
  fixes.only = {"quickfix", "source.organizeImports"};
  // The position is set although whole-document formatting leaves it out. It is there for the
  // typed copy further down, whose expected parameters do contain 8:1.
  command::Format whole;
  whole.uri = kUri;
  whole.tab_size = 2;
  whole.insert_spaces = false;
  whole.line = 8;
  whole.character = 1;
  command::Format ranged = whole;
  // The four numbers are start line, start character, end line and end character, so this range
  // runs from 1:0 to 2:4.
  ranged.range = LspRange{1, 0, 2, 4};
  // Keeps the range and adds a typed character, so both choices are open at once. The character is
  // looked at first, then the range, and with neither the whole document is formatted.
  command::Format typed = ranged;
  typed.typed_character = "}";
  command::RangeRequest tokens;
  tokens.uri = kUri;
  tokens.range = LspRange{0, 0, 9, 0};
  // This flag alone picks between two methods: set, it gives semanticTokens/range, and cleared,
  // inlayHint. The uri and range are sent the same way for both.
  tokens.semantic_tokens = true;
  command::RangeRequest hints = tokens;
  hints.semantic_tokens = false;

  // Holds no outer braces, so a row can add its own and append further members. The resolve and
  // workspace symbol rows don't use it, and they are also the two that need no document.
  const std::string doc = R"("textDocument":{"uri":"file:///w/a.c"})";
  // After the parameters come the kind, needs_document and supersedes. Only the two completion
  // rows and the resolve row expect supersedes to be false. The three formatting methods share one
  // kind, so superseding, which goes by kind, treats them as the same request.
  return {
      {"completion", request_plan(completion), "textDocument/completion",
       "{" + doc + R"(,"position":{"line":3,"character":7},"context":{"triggerKind":1}})", PendingKind::Completion, true,
       false},
      {"completion with a trigger", request_plan(triggered), "textDocument/completion",
       "{" + doc + R"(,"position":{"line":3,"character":7},"context":{"triggerKind":2,"triggerCharacter":"."}})",
       PendingKind::Completion, true, false},
      {"resolve", request_plan(resolve), "completionItem/resolve", R"({"label":"count","data":{"n":1}})",
       PendingKind::CompletionResolve, false, false},
      {"hover", request_plan(hover), "textDocument/hover", "{" + doc + R"(,"position":{"line":1,"character":2}})",
       PendingKind::Hover, true, true},
      {"signature help", request_plan(signature), "textDocument/signatureHelp",
       "{" + doc +
           R"(,"position":{"line":3,"character":7},"context":{"isRetrigger":false,"triggerKind":2,"triggerCharacter":"."}})",
       PendingKind::SignatureHelp, true, true},
      {"definition", request_plan(navigate(NavigationKind::Definition)), "textDocument/definition",
       "{" + doc + R"(,"position":{"line":4,"character":5}})", PendingKind::Definition, true, true},
      {"type definition", request_plan(navigate(NavigationKind::TypeDefinition)), "textDocument/typeDefinition",
       "{" + doc + R"(,"position":{"line":4,"character":5}})", PendingKind::TypeDefinition, true, true},
      {"implementation", request_plan(navigate(NavigationKind::Implementation)), "textDocument/implementation",
       "{" + doc + R"(,"position":{"line":4,"character":5}})", PendingKind::Implementation, true, true},
      {"references", request_plan(navigate(NavigationKind::References)), "textDocument/references",
       "{" + doc + R"(,"position":{"line":4,"character":5},"context":{"includeDeclaration":true}})",
       PendingKind::References, true, true},
      {"document symbols", request_plan(navigate(NavigationKind::DocumentSymbols)), "textDocument/documentSymbol",
       "{" + doc + "}", PendingKind::DocumentSymbols, true, true},
      {"workspace symbols", request_plan(navigate(NavigationKind::WorkspaceSymbols)), "workspace/symbol",
       R"({"query":"cou"})", PendingKind::WorkspaceSymbols, false, true},
      {"folding ranges", request_plan(navigate(NavigationKind::FoldingRanges)), "textDocument/foldingRange",
       "{" + doc + "}", PendingKind::FoldingRanges, true, true},
      {"rename", request_plan(rename), "textDocument/rename",
       "{" + doc + R"(,"position":{"line":1,"character":2},"newName":"total"})", PendingKind::Rename, true, true},
      {"code actions, empty only", request_plan(actions), "textDocument/codeAction",
       "{" + doc +
           R"(,"range":{"start":{"line":6,"character":9},"end":{"line":6,"character":9}},"context":{"diagnostics":[],"only":[]}})",
       PendingKind::CodeAction, true, true},
      {"code actions with diagnostics", request_plan(fixes), "textDocument/codeAction",
       "{" + doc +
           R"(,"range":{"start":{"line":6,"character":9},"end":{"line":6,"character":9}},"context":{"diagnostics":[{"message":"m","code":3}],"only":["quickfix","source.organizeImports"]}})",
       PendingKind::CodeAction, true, true},
      {"formatting", request_plan(whole), "textDocument/formatting",
       "{" + doc + R"(,"options":{"tabSize":2,"insertSpaces":false}})", PendingKind::Formatting, true, true},
      {"range formatting", request_plan(ranged), "textDocument/rangeFormatting",
       "{" + doc +
           R"(,"range":{"start":{"line":1,"character":0},"end":{"line":2,"character":4}},"options":{"tabSize":2,"insertSpaces":false}})",
       PendingKind::Formatting, true, true},
      {"a typed character wins over a range", request_plan(typed), "textDocument/onTypeFormatting",
       "{" + doc + R"(,"position":{"line":8,"character":1},"ch":"}","options":{"tabSize":2,"insertSpaces":false}})",
       PendingKind::Formatting, true, true},
      {"semantic tokens", request_plan(tokens), "textDocument/semanticTokens/range",
       "{" + doc + R"(,"range":{"start":{"line":0,"character":0},"end":{"line":9,"character":0}}})",
       PendingKind::SemanticTokens, true, true},
      {"inlay hints", request_plan(hints), "textDocument/inlayHint",
       "{" + doc + R"(,"range":{"start":{"line":0,"character":0},"end":{"line":9,"character":0}}})",
       PendingKind::InlayHints, true, true},
  };
}

// Parameters are compared as text, so member order counts. The expected order is textDocument,
// position, context, which is not alphabetical: Json has to keep insertion order, and a plan must
// insert its members in the order written here.
TEST(LspWorkerRequests, EveryCommandBecomesItsMethodWithParametersInOrder) {
  for (const PlanCase& c : plan_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.plan.method, c.method);
    EXPECT_EQ(json::dump_compact(c.plan.params), c.params);
    EXPECT_EQ(c.plan.kind, c.kind);
    EXPECT_EQ(c.plan.needs_document, c.needs_document);
    EXPECT_EQ(c.plan.supersedes, c.supersedes);
  }
}

// The suffix matters for clangd and typescript, and case counts: ".c" is C while ".C" is C++. A
// ".h" file is taken as C. The go row has a ".c" file and still yields "go", so there the server
// id decides alone. An unknown or empty server id falls back to "plaintext".
TEST(LspWorkerRequests, LanguageIdsFollowTheServerAndTheSuffix) {
  struct Case {
    std::string_view id, uri, language;
  } cases[] = {
      {"clangd", "file:///w/a.c", "c"},          {"clangd", "file:///w/a.h", "c"},
      {"clangd", "file:///w/a.hpp", "cpp"},      {"clangd", "file:///w/a.cc", "cpp"},
      {"clangd", "file:///w/a.C", "cpp"},        {"typescript", "file:///w/a.tsx", "typescriptreact"},
      {"typescript", "file:///w/a.jsx", "javascriptreact"}, {"typescript", "file:///w/a.js", "javascript"},
      {"typescript", "file:///w/a.mjs", "javascript"},      {"typescript", "file:///w/a.cjs", "javascript"},
      {"typescript", "file:///w/a.ts", "typescript"},       {"go", "file:///w/a.c", "go"},
      {"rust", "file:///w/a.rs", "rust"},        {"python", "file:///w/a.py", "python"},
      {"lua", "file:///w/a.lua", "plaintext"},   {"", "file:///w/a.c", "plaintext"},
  };
  for (const Case& c : cases) EXPECT_EQ(language_id_for(c.id, c.uri), c.language) << c.id << " " << c.uri;
}

// A server record with no process, in its handshake: what is sent waits in
// its outbox.
struct Handshaking {
  ManualClock clock;
  LanguageServer server;
  // The server points at the clock inside this same object. A copied Handshaking would still refer
  // to the first one's clock, so a test keeps one instance and uses it in place.
  Handshaking() { server.clock = &clock; }

  // Returns the id given to the request, not the caller's token. The eight seconds are added to
  // the clock's reading when the request is sent.
  std::int64_t hover(std::uint64_t token) {
    command::Hover c;
    c.uri = kUri;
    c.request_token = token;
    return send_request(server, RequestTarget{c.uri, c.request_token, c.version}, request_plan(c),
                         std::chrono::seconds(8), clock);
  }
  std::int64_t navigate(NavigationKind kind, std::uint64_t token) {
    command::Navigate c;
    c.uri = kUri;
    c.kind = kind;
    c.request_token = token;
    return send_request(server, RequestTarget{c.uri, c.request_token, c.version}, request_plan(c),
                         std::chrono::seconds(8), clock);
  }
  std::int64_t completion(std::uint64_t token) {
    command::Completion c;
    c.uri = kUri;
    c.request_token = token;
    return send_request(server, RequestTarget{c.uri, c.request_token, c.version}, request_plan(c),
                         std::chrono::seconds(8), clock);
  }
  // Flattens each queued message to one line so that a whole exchange can be compared in order. A
  // request shows its own id after "#". A cancellation is a notification without an id, so the id
  // it cancels is taken from its parameters instead: "$/cancelRequest 2" cancels request 2.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const Json& message : server.outbox) {
      std::string line = message.value("method", "");
      if (message.contains("id")) line += " #" + std::to_string(message["id"].get<std::int64_t>());
      if (line == "$/cancelRequest") line += " " + std::to_string(message["params"]["id"].get<std::int64_t>());
      out.push_back(line);
    }
    return out;
  }
};

// Hover 3 replaces hover 2, and references 6 replaces references 5, while definition 4 stays
// although it came from the same navigate command. Completions 7 and 8 both stay, because their
// plan doesn't supersede. The cancellation is queued ahead of the new request.
TEST(LspWorkerRequests, IdsStartAtTwoAndSupersedingCancelsOnlyTheSameKind) {
  Handshaking h;
  EXPECT_EQ(h.hover(1), 2);
  EXPECT_EQ(h.hover(2), 3);
  EXPECT_EQ(h.navigate(NavigationKind::Definition, 3), 4);
  EXPECT_EQ(h.navigate(NavigationKind::References, 4), 5);
  EXPECT_EQ(h.navigate(NavigationKind::References, 5), 6);
  EXPECT_EQ(h.completion(6), 7);
  EXPECT_EQ(h.completion(7), 8);
  EXPECT_EQ(h.sent(), (std::vector<std::string>{"textDocument/hover #2", "$/cancelRequest 2", "textDocument/hover #3",
                                                "textDocument/definition #4", "textDocument/references #5",
                                                "$/cancelRequest 5", "textDocument/references #6",
                                                "textDocument/completion #7", "textDocument/completion #8"}));
  std::vector<std::int64_t> pending;
  // Ids are collected in the map's own order and compared as they come, so pending must iterate by
  // ascending id. The cancelled 2 and 5 are gone at once, without waiting for a reply.
  for (const auto& [id, entry] : h.server.pending) pending.push_back(id);
  EXPECT_EQ(pending, (std::vector<std::int64_t>{3, 4, 6, 7, 8}));
  // Token and id are separate numbers: the second hover carried token 2 but was sent as id 3.
  EXPECT_EQ(h.server.pending.at(3).request_token, 2u);
}

TEST(LspWorkerRequests, SendingCountsAsActivityAndWaitsForTheHandshake) {
  Handshaking h;
  h.clock.advance_ms(1234);
  // The activity time is the clock's reading at the moment of sending, 1234, even though the
  // message has only reached the outbox.
  send_to_server(h.server, Json::object({{"jsonrpc", "2.0"}, {"method", "x"}}), h.clock);
  EXPECT_EQ(h.server.last_activity_ms, 1234);
  ASSERT_EQ(h.server.outbox.size(), 1u);
}

TEST(LspWorkerRequests, ExpiryAnswersCodeActionsAndFormattingAndToldWhatAViewAsksOnce) {
  std::map<std::string, LanguageServer> servers;
  std::set<std::string> failed;
  ManualClock clock;
  LanguageServer& server = servers["k"];
  // An initialized server is not held to its initialize deadline, so only the deadlines of its
  // requests count here.
  server.initialized = true;
  server.generation = 4;
  // Generation and version are the same in every entry, while the token differs, so an event can
  // be traced to the entry that caused it.
  const auto entry = [](PendingKind kind, std::int64_t deadline, std::uint64_t token) {
    PendingEntry e;
    e.uri = kUri;
    e.kind = kind;
    e.deadline_ms = deadline;
    e.request_token = token;
    e.generation = 4;
    e.version = 9;
    return e;
  };
  server.pending[2] = entry(PendingKind::Hover, 8000, 1);
  server.pending[3] = entry(PendingKind::CodeAction, 8000, 2);
  server.pending[4] = entry(PendingKind::Formatting, 8000, 3);
  // Due one millisecond after the others, so it is the one entry that must survive the pass at
  // 8000.
  server.pending[5] = entry(PendingKind::Definition, 8001, 4);
  const PendingKind asked_once[] = {PendingKind::FoldingRanges, PendingKind::DocumentSymbols,
                                    PendingKind::SemanticTokens, PendingKind::InlayHints};
  // Ids 6 to 9 get tokens 5 to 8: for i = 0 the folding ranges request is id 6 with token 5.
  for (std::int64_t i = 0; i < 4; ++i) server.pending[6 + i] = entry(asked_once[i], 8000, 5 + i);
  server.pending[10] = entry(PendingKind::Completion, 8000, 9);
  LspEvents events = make_channel<LspEvent>();
  // At 7999 nothing is due and all nine entries, ids 2 to 10, remain. One millisecond later the
  // clock equals the deadline of eight of them, and equal already counts as expired.
  clock.advance_ms(7999);
  EXPECT_TRUE(expire_pending_requests(servers, failed, events, clock).empty());
  EXPECT_EQ(server.pending.size(), 9u);
  clock.advance_ms(1);
  expire_pending_requests(servers, failed, events, clock);
  ASSERT_EQ(server.pending.size(), 1u);
  EXPECT_TRUE(server.pending.count(5));
  // Events arrive in id order. Id 2 was a hover and posts nothing, so the first event belongs to
  // id 3, the code action with token 2. Its list is empty, but it carries the request's generation
  // and version.
  auto first = events->try_recv();
  ASSERT_TRUE(first && std::holds_alternative<event::CodeActions>(*first));
  const auto& actions = std::get<event::CodeActions>(*first);
  EXPECT_TRUE(actions.actions.empty());
  EXPECT_EQ(actions.request_token, 2u);
  EXPECT_EQ(actions.generation, 4u);
  EXPECT_EQ(actions.version, 9);
  auto second = events->try_recv();
  ASSERT_TRUE(second && std::holds_alternative<event::Formatting>(*second));
  // The edits are absent rather than an empty list, which keeps a request that got no answer apart
  // from a formatter that found nothing to change.
  EXPECT_FALSE(std::get<event::Formatting>(*second).edits.has_value());
  // The outline, folds and overlays are told, so their view asks again.
  for (std::int64_t i = 0; i < 4; ++i) {
    auto told = events->try_recv();
    ASSERT_TRUE(told && std::holds_alternative<event::Unanswered>(*told)) << i;
    const auto& unanswered = std::get<event::Unanswered>(*told);
    EXPECT_EQ(unanswered.kind, asked_once[i]);
    EXPECT_EQ(unanswered.uri, kUri);
    EXPECT_EQ(unanswered.request_token, std::uint64_t(5 + i));
    EXPECT_EQ(unanswered.version, 9);
  }
  EXPECT_FALSE(events->try_recv()) << "an expired hover or completion is dropped silently";
  EXPECT_TRUE(server.outbox.empty()) << "no cancellation for an expired request";
  // A request that runs out of time does not mark its server as failed.
  EXPECT_TRUE(failed.empty());
}

// Adding the largest timeout to a clock at 5000 would overflow a signed 64-bit count, so the
// deadline has to stop at the largest value.
TEST(LspWorkerRequests, TheLongestTimeoutIsHeldAtTheClocksEnd) {
  Handshaking h;
  command::Hover c;
  c.uri = kUri;
  h.clock.advance_ms(5000);
  send_request(h.server, RequestTarget{c.uri, 1, 0}, request_plan(c), std::chrono::milliseconds::max(), h.clock);
  // Has to be read before the next send: that is a hover too, so it supersedes this one and
  // removes entry 2.
  EXPECT_EQ(h.server.pending.at(2).deadline_ms, std::numeric_limits<std::int64_t>::max());
  send_request(h.server, RequestTarget{c.uri, 2, 0}, request_plan(c), std::chrono::milliseconds(0), h.clock);
  EXPECT_EQ(h.server.pending.at(3).deadline_ms, 5000) << "a zero timeout is due at once";
}

// Both servers share a deadline of 15,000 and differ only in the initialized flag. When the clock
// reaches that number, the one still in its handshake is returned by key, erased from the map and
// added to failed. Erasing destroys the record, so a caller must not hold a reference to it across
// this call.
TEST(LspWorkerRequests, AServerPastItsInitializeDeadlineIsGivenUp) {
  std::map<std::string, LanguageServer> servers;
  std::set<std::string> failed;
  ManualClock clock;
  servers["slow"].initialize_deadline_ms = 15'000;
  servers["ready"].initialize_deadline_ms = 15'000;
  servers["ready"].initialized = true;
  clock.advance_ms(14'999);
  EXPECT_TRUE(expire_pending_requests(servers, failed, nullptr, clock).empty());
  clock.advance_ms(1);
  EXPECT_EQ(expire_pending_requests(servers, failed, nullptr, clock), std::vector<std::string>{"slow"});
  EXPECT_EQ(servers.count("slow"), 0u);
  EXPECT_EQ(servers.count("ready"), 1u);
  EXPECT_EQ(failed, std::set<std::string>{"slow"});
}

// did_change_frame has to give the same bytes as building the message as JSON and framing that.
// The uri contains quotes and the version is negative, so those parts are compared under escaping
// and sign as well, not just the text.
TEST(LspWorkerRequests, AChangeFramedDirectlyIsTheWritersFrame) {
  // The string with a NUL needs its length of 22 spelled out, since a plain literal would end
  // after "nul ". The last text puts one character that needs escaping behind 70,000 that don't.
  const std::string texts[] = {
      "",
      "int main() { return 0; }\n",
      "quote \" backslash \\ slash / tab \t cr \r lf \n bs \b ff \f",
      std::string("nul \0 one \x01 us \x1f del \x7f", 22),
      "\xc3\xa9t\xc3\xa9 \xe2\x80\xa8 line separator, \xf0\x9f\x98\x80 astral",
      std::string(70'000, 'x') + "\"",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(did_change_frame("file:///w/a \"b\".c", -3, text),
              lsp_frame(did_change_message("file:///w/a \"b\".c", -3, text)))
        << text.substr(0, 60);
  }
}

}  // namespace
}  // namespace vessarin::lsp
