// The worker with real language servers on real files: clangd diagnoses,
// answers a definition, is told of a superseded hover, comes back with its
// document after a kill and follows incremental changes; pyright answers hover and completion with the
// requests' tokens.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/scoped_env.hpp"
#include "util/env.hpp"
#include "worker_rig.hpp"

namespace vessarin::lsp {
namespace {

using testing::WorkerRig;

// Reads the file byte for byte. One that cannot be opened gives an empty text, so a search in it
// finds nothing.
std::string wire_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The newest diagnostics of `uri` whose version is `version`.
std::optional<event::Diagnostics> diagnostics_at(const WorkerRig& rig, const std::string& uri, std::int32_t version) {
  // Events are in order of arrival, so the last match overwrites earlier ones. Matching on the
  // version keeps late diagnostics of an older text out of the result; with no match it is empty.
  std::optional<event::Diagnostics> found;
  for (const auto& d : rig.events_of<event::Diagnostics>()) {
    if (d.uri == uri && d.version == version) found = d;
  }
  return found;
}

TEST(LspWorkerPeer, ClangdDiagnosesNavigatesAndComesBackAfterAKill) {
  REQUIRE_PEER("clangd");
  // Real servers need real time, so the worker gets the system clock here and its timeouts run as
  // usual.
  WorkerRig rig(system_clock());
  const std::string uri = rig.uri("a.c");
  rig.handle(rig.open("a.c", "int main(){return x;}", 1));
  ASSERT_TRUE(rig.pump_until([&] {
    // An empty set of diagnostics does not end the wait; only one that reports something for
    // version 1 does.
    auto d = diagnostics_at(rig, uri, 1);
    return d && !d->diagnostics.empty();
  })) << rig.log.str();
  const event::Diagnostics first = *diagnostics_at(rig, uri, 1);
  // The search text starts at "ndeclared", which matches the message whether or not that word is
  // capitalized.
  bool named = false;
  for (const LspDiagnostic& d : first.diagnostics) {
    // "Use of undeclared identifier 'x'"
    if (d.message.find("ndeclared identifier 'x'") != std::string::npos) named = true;
  }
  EXPECT_TRUE(named) << first.diagnostics.front().message;

  const std::string fixed = "int x = 1;\nint main(){return x;}";
  rig.handle(rig.change("a.c", fixed, 2));
  ASSERT_TRUE(rig.pump_until([&] { return diagnostics_at(rig, uri, 2).has_value(); }));
  EXPECT_TRUE(diagnostics_at(rig, uri, 2)->diagnostics.empty());

  auto definition = rig.request<command::Navigate>("a.c", 11);
  definition.version = 2;
  definition.line = 1;
  // Counting from zero, "int main(){return " is 18 characters long, so column 18 is the x.
  definition.character = 18;
  rig.handle(definition);
  ASSERT_TRUE(rig.pump_until([&] { return !rig.events_of<event::Navigation>().empty(); }));
  const event::Navigation navigation = rig.events_of<event::Navigation>().front();
  EXPECT_EQ(navigation.request_token, 11u);
  EXPECT_EQ(navigation.generation, 1u);
  ASSERT_EQ(navigation.locations.size(), 1u);
  EXPECT_EQ(navigation.locations[0].uri, uri);
  EXPECT_EQ(navigation.locations[0].range, (LspRange{0, 4, 0, 5}));

  ASSERT_EQ(::kill(rig.server()->pid(), SIGKILL), 0);
  ASSERT_TRUE(rig.pump_until([&] { return rig.server() && rig.server()->generation == 2 && rig.initialized(); }));
  ASSERT_EQ(rig.events_of<event::ServerRestarted>().size(), 1u);
  EXPECT_EQ(rig.events_of<event::ServerRestarted>()[0].uris, std::vector<std::string>{uri});
  // The editor has not opened the file again since the kill, so clangd can answer only if the
  // worker sent it the saved text.
  auto hover = rig.hover("a.c", 12);
  hover.line = 1;
  hover.character = 18;
  rig.handle(hover);
  ASSERT_TRUE(rig.pump_until([&] { return !rig.events_of<event::Hover>().empty(); }));
  const event::Hover answer = rig.events_of<event::Hover>().front();
  EXPECT_EQ(answer.request_token, 12u);
  EXPECT_EQ(answer.generation, 2u);
  ASSERT_TRUE(answer.hover) << "the reopened document is known to the new server";
  EXPECT_NE(answer.hover->text.find("int"), std::string::npos) << answer.hover->text;
}

TEST(LspWorkerPeer, ClangdIsToldOfASupersededHover) {
  REQUIRE_PEER("clangd");
  WorkerRig rig(system_clock());
  // The path is passed to the shell after the script, which makes it `$0` there. `tee` appends all
  // input to that file and hands it on to clangd, whose output goes straight back to the worker.
  const std::filesystem::path wire = rig.tmp / "wire.log";
  LspWorkerConfig config;
  // A wrapper that keeps a copy of everything the worker writes to clangd.
  config.server_override =
      LspWorkerConfig::ServerOverride{"/bin/sh", {"-c", "tee -a \"$0\" | exec clangd", wire.string()}};
  rig.configure(config);
  const std::string text = "int x = 1;\nint main(){return x;}";
  rig.handle(rig.open("a.c", text, 1));
  ASSERT_TRUE(rig.pump_until([&] { return rig.initialized(); }));
  // Both hovers are handled before anything is pumped, so the first is still pending when the
  // second arrives and replaces it.
  for (std::uint64_t token : {21u, 22u}) {
    auto hover = rig.hover("a.c", token);
    hover.version = 1;
    hover.line = 1;
    hover.character = 18;
    rig.handle(hover);
  }
  ASSERT_TRUE(rig.pump_until([&] { return !rig.events_of<event::Hover>().empty(); }));
  // Initialize was request 1 and the first hover 2, so the cancellation must name 2.
  EXPECT_NE(wire_text(wire).find(R"("method":"$/cancelRequest","params":{"id":2})"), std::string::npos);
  // Whatever clangd replies to the cancelled hover must not reach the editor; only token 22 may
  // appear.
  for (const auto& hover : rig.events_of<event::Hover>()) EXPECT_EQ(hover.request_token, 22u);
}

TEST(LspWorkerPeer, ClangdFollowsIncrementalChangesAcrossWideCharacters) {
  REQUIRE_PEER("clangd");
  WorkerRig rig(system_clock());
  const std::filesystem::path wire = rig.tmp / "wire.log";
  LspWorkerConfig config;
  config.server_override =
      LspWorkerConfig::ServerOverride{"/bin/sh", {"-c", "tee -a \"$0\" | exec clangd", wire.string()}};
  rig.configure(config);
  const std::string uri = rig.uri("a.c");
  rig.handle(rig.open("a.c", "int main(){return 0;}", 1));
  ASSERT_TRUE(rig.pump_until([&] { return rig.initialized(); }));
  // Guards the rest of the test: with full changes sent, the positions would come out right
  // without any range being tested.
  EXPECT_TRUE(rig.server()->incremental_sync);
  // A comment line with characters of two and four UTF-16 units above, then
  // an undeclared name after another wide character: clangd places it where
  // the editor has it only if every range was right.
  rig.handle(rig.change("a.c", "// h\xc3\xa9 \xf0\x9f\x98\x80\r\nint main(){return 0;}", 2));
  const std::string line = "// h\xc3\xa9 \xf0\x9f\x98\x80\r\nint main(){return 0;} /* \xf0\x9f\x98\x80 */ int y = ";
  rig.handle(rig.change("a.c", line + "z;", 3));
  // A change after a wide character on its line: its column counts it as two.
  rig.handle(rig.change("a.c", line + "zz;", 4));
  // Waits for version 4, because version 3 also has an undeclared name and could give diagnostics
  // of its own.
  ASSERT_TRUE(rig.pump_until([&] {
    auto d = diagnostics_at(rig, uri, 4);
    return d && !d->diagnostics.empty();
  })) << rig.log.str();
  const event::Diagnostics last = *diagnostics_at(rig, uri, 4);
  bool placed = false;
  for (const LspDiagnostic& d : last.diagnostics) {
    // The quotes matter: they keep out the message about 'z' that belongs to version 3.
    if (d.message.find("ndeclared identifier 'zz'") != std::string::npos) {
      EXPECT_EQ(d.range, (LspRange{1, 39, 1, 41})) << d.range.start_line << ":" << d.range.start_character;
      placed = true;
    }
  }
  EXPECT_TRUE(placed) << last.diagnostics.front().message;
  // The first change put a line above everything, so its range starts at 0:0. Finding a range in
  // the traffic at all shows that edits were sent, not whole texts.
  EXPECT_NE(wire_text(wire).find(R"("contentChanges":[{"range":{"start":{"line":0,"character":0})"),
            std::string::npos);
}

TEST(LspWorkerPeer, PyrightAnswersHoverAndCompletionWithTheirTokens) {
  REQUIRE_PEER("node");
  const std::filesystem::path bin = vt::npm_dir() / ".bin";
  if (!std::filesystem::exists(bin / "pyright-langserver")) {
    PEER_UNAVAILABLE("pyright is missing from " + vt::npm_dir().string() + "; run scripts/deps");
  }
  // Puts the npm programs first in the search path, before a server is started. Declared ahead of
  // the rig, it is destroyed after it, so the setting lasts for the rig's whole life.
  vt::ScopedEnv path("PATH", bin.string() + ":" + env::text("PATH").value_or("/usr/bin:/bin"));
  WorkerRig rig(system_clock());
  const std::string text = "def twice(n: int) -> int:\n    return n * 2\n\nvalue = twice(3)\nval\n";
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the server starts.
  std::ofstream(rig.root / "main.py") << text;
  rig.handle(rig.open("main.py", text, 1, "python"));
  ASSERT_TRUE(rig.pump_until([&] { return rig.server("python") && rig.server("python")->initialized; }))
      << rig.log.str();
  command::Hover hover;
  hover.server_id = "python";
  hover.root_uri = rig.root_uri;
  hover.uri = rig.uri("main.py");
  hover.request_token = 31;
  hover.version = 1;
  hover.line = 3;
  hover.character = 10;
  rig.handle(hover);
  command::Completion completion;
  completion.server_id = "python";
  completion.root_uri = rig.root_uri;
  completion.uri = rig.uri("main.py");
  completion.request_token = 32;
  completion.version = 1;
  completion.line = 4;
  completion.character = 3;
  // In the protocol 1 means completion was invoked by hand or by typing, not by a trigger
  // character.
  completion.trigger_kind = 1;
  rig.handle(completion);
  // Both requests are on their way together, so the answers may come in either order; the tokens
  // tie each to its request.
  ASSERT_TRUE(rig.pump_until(
      [&] { return !rig.events_of<event::Hover>().empty() && !rig.events_of<event::Completion>().empty(); }));
  const event::Hover hovered = rig.events_of<event::Hover>().front();
  EXPECT_EQ(hovered.request_token, 31u);
  ASSERT_TRUE(hovered.hover);
  EXPECT_NE(hovered.hover->text.find("twice"), std::string::npos) << hovered.hover->text;
  const event::Completion completed = rig.events_of<event::Completion>().front();
  EXPECT_EQ(completed.request_token, 32u);
  bool value = false;
  // The list may hold any number of other names, so only the presence of `value` is checked.
  for (const LspCompletionItem& item : completed.items) value = value || item.label == "value";
  EXPECT_TRUE(value) << completed.items.size() << " items";
}

}  // namespace
}  // namespace vessarin::lsp
