// clangd and pyright started the way the worker starts them: the program
// search, the initialize request, the handshake completed by the message
// handler, the carried-over document opened, and diagnostics for an error in
// it delivered as an event. A small loop stands in for the worker.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

#include "lsp/server_messages.hpp"
#include "lsp/server_process.hpp"
#include "platform/process.hpp"
#include "support/peers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "util/env.hpp"
#include "util/time.hpp"

namespace vessarin::lsp {
namespace {

namespace stdfs = std::filesystem;
namespace vt = vessarin::testing;

// Runs the worker's part for one server until `uri` has diagnostics that are
// not empty; returns them.
std::optional<event::Diagnostics> serve_until_diagnostics(LanguageServer& server, const LspInbox& inbox,
                                                          const std::string& uri) {
  // The channel lives only as long as this call, so events of other kinds or for other documents
  // are taken out and lost.
  LspEvents events = make_channel<LspEvent>();
  std::optional<event::Diagnostics> found;
  vt::wait_until([&] {
    // The inbox is drained before the events, because handling the server's messages is what
    // produces them. Both loops take whatever is there and leave the waiting to wait_until.
    while (auto command = inbox->try_recv()) {
      if (auto* message = std::get_if<command::ServerMessage>(&*command)) {
        // A message is handled only when its generation is that of this server, so output of
        // another run cannot change its state. The empty last argument means that no repaint
        // callback is supplied.
        if (message->generation == server.generation) handle_server_message(server, message->message, events, {});
      }
    }
    while (auto event = events->try_recv()) {
      if (auto* diagnostics = std::get_if<event::Diagnostics>(&*event)) {
        // An empty list does not end the wait, since a server may publish one before it has
        // analysed the document. If several lists match in one pass, the last one is returned.
        if (diagnostics->uri == uri && !diagnostics->diagnostics.empty()) found = *diagnostics;
      }
    }
    return found.has_value();
  });
  // When the wait runs out this is still empty, and the caller's ASSERT reports it.
  return found;
}

TEST(LspServerHandshakePeer, ClangdCompletesTheHandshakeAndReportsAnUndeclaredName) {
  REQUIRE_PEER("clangd");
  vt::TempDir tmp("lsp-clangd");
  const stdfs::path root = tmp / "project";
  stdfs::create_directories(root);
  const std::string text = "int main(void) {\n  return undeclared_thing;\n}\n";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the server starts. The compilation database below relies on the same.
  std::ofstream(root / "main.c") << text;
  // clangd looks for compile_commands.json in the directories above a source file and takes the
  // compile arguments from it, so the test does not depend on its fallback flags.
  Json commands = Json::array({Json::object({{"directory", root.string()},
                                             {"file", (root / "main.c").string()},
                                             {"arguments", Json::array({"cc", "-c", "main.c"})}})});
  std::ofstream(root / "compile_commands.json") << json::dump_compact(commands);
  // The path is joined on without percent-encoding, so this works only for a temporary directory
  // whose path needs none.
  const std::string root_uri = "file://" + root.string();
  const std::string uri = root_uri + "/main.c";

  LspInbox inbox = make_channel<LspCommand>();
  // The document exists before the server does, as after a restart. Its version is 3 and not 1, so
  // the version check below can tell a carried-over version from a fresh count.
  OpenDocuments documents{{uri, OpenDocument{text, "c", 3}}};
  auto server = spawn_language_server("clangd", root_uri, root, inbox, LspWorkerConfig{}, 1, documents, system_clock());
  ASSERT_TRUE(server) << "clangd is on PATH and may start";
  auto diagnostics = serve_until_diagnostics(*server, inbox, uri);
  ASSERT_TRUE(diagnostics);
  EXPECT_TRUE(server->initialized);
  EXPECT_EQ(server->server_name, std::optional<std::string>("clangd"));
  EXPECT_EQ(diagnostics->version, std::optional<std::int32_t>(3));
  // One matching message is enough; the server may report other things as well.
  bool named = false;
  for (const LspDiagnostic& d : diagnostics->diagnostics) {
    if (d.message.find("undeclared identifier") != std::string::npos) named = true;
  }
  // Calling front() is allowed here because serve_until_diagnostics returns only lists that are
  // not empty.
  EXPECT_TRUE(named) << diagnostics->diagnostics.front().message;
  // The pid has to be read before the server is moved into stop_language_server.
  const int pid = server->pid();
  stop_language_server(std::move(*server));
  // The process must already be gone when stop_language_server returns, with no further waiting.
  EXPECT_FALSE(platform::process_alive(pid));
}

TEST(LspServerHandshakePeer, PyrightCompletesTheHandshakeAndReportsATypeError) {
  REQUIRE_PEER("node");
  // pyright is a node program installed through npm, so node alone is not enough and its language
  // server is looked for separately.
  const stdfs::path bin = vt::npm_dir() / ".bin";
  if (!stdfs::exists(bin / "pyright-langserver")) {
    PEER_UNAVAILABLE("pyright is missing from " + vt::npm_dir().string() + "; run scripts/deps");
  }
  // The program search goes by PATH, so the npm directory is put in front before the spawn. The
  // object must stay in scope while the server is being started, as it holds the changed value in
  // place.
  vt::ScopedEnv path("PATH", bin.string() + ":" + env::text("PATH").value_or("/usr/bin:/bin"));
  vt::TempDir tmp("lsp-pyright");
  const stdfs::path root = tmp / "project";
  stdfs::create_directories(root);
  // A string assigned to a name annotated as int parses and runs, so only type checking can object
  // to it.
  const std::string text = "count: int = \"three\"\n";
  std::ofstream(root / "main.py") << text;
  const std::string root_uri = "file://" + root.string();
  const std::string uri = root_uri + "/main.py";

  LspInbox inbox = make_channel<LspCommand>();
  OpenDocuments documents{{uri, OpenDocument{text, "python", 1}}};
  auto server = spawn_language_server("python", root_uri, root, inbox, LspWorkerConfig{}, 1, documents, system_clock());
  ASSERT_TRUE(server) << "pyright-langserver is found and may start";
  auto diagnostics = serve_until_diagnostics(*server, inbox, uri);
  ASSERT_TRUE(diagnostics);
  EXPECT_TRUE(server->initialized);
  EXPECT_EQ(diagnostics->diagnostics.front().severity, DiagnosticSeverity::Error);
  const int pid = server->pid();
  stop_language_server(std::move(*server));
  EXPECT_FALSE(platform::process_alive(pid));
}

}  // namespace
}  // namespace vessarin::lsp
