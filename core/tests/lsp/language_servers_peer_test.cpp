// clangd and pyright, started for real on a small project each: both accept
// the initialize parameters, and what they answer to completion, hover,
// definition and document symbols, and the diagnostics they publish, read
// without losing an entry. With VESSARIN_LSP_RECORD_DIR set the replies are
// also written there, as the recorded fixtures the unit tests read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "framed_server.hpp"
#include "lsp/initialize.hpp"
#include "lsp/servers.hpp"
#include "reply_checks.hpp"
#include "support/peers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/env.hpp"
#include "util/json.hpp"

namespace vessarin::lsp {
namespace {

namespace stdfs = std::filesystem;
namespace vt = vessarin::testing;

// Where the fixture's file and the positions the requests ask about are.
struct Project {
  std::string server;       // the recorded files' prefix
  std::string fixture;      // folder under core/tests/lsp/fixtures
  std::string file;
  // Sent as languageId in didOpen. It need not equal the key given to language_server_for: the
  // Python test looks up "py" but sends "python".
  std::string language_id;
  // Lines and columns count from zero, as the protocol does, so an edit to a fixture that moves
  // this line must change the numbers in the tests too.
  std::uint32_t call_line;  // the line of "counter.add(twice(3))"
  // "counter." is 8 characters long, so the column is 8 plus the indentation: 8 for an unindented
  // call, 10 behind two spaces.
  std::uint32_t member_column;  // just after "counter."
  // "add(" takes 4 more characters, so the first letter of "twice" is at member_column + 4: 12 for
  // pyright and 14 for clangd.
  std::uint32_t twice_column;   // inside "twice"
  std::uint32_t twice_defined_line;
};

// Builds the parameters shared by completion, hover and definition, which all name a document and
// one place in it.
Json position(const std::string& uri, std::uint32_t line, std::uint32_t character) {
  return Json::object({{"textDocument", Json::object({{"uri", uri}})},
                       {"position", Json::object({{"line", line}, {"character", character}})}});
}

std::string read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes one reply for the recorded fixtures, the temporary root replaced.
void record(const std::string& name, const Json& value, const std::string& root_uri) {
  // Without the variable nothing is written, so an ordinary run leaves the recorded fixtures
  // alone. The directory has to exist already, since ofstream creates the file but not its folder.
  auto dir = env::non_empty("VESSARIN_LSP_RECORD_DIR");
  if (!dir) return;
  std::string text = json::dump_pretty(value);
  for (std::size_t at = text.find(root_uri); at != std::string::npos; at = text.find(root_uri, at)) {
    text.replace(at, root_uri.size(), "file:///fixture");
  }
  std::ofstream(stdfs::path(*dir) / (name + ".json"), std::ios::binary) << text << "\n";
}

// Takes one server from start to exit. A failed ASSERT returns from this function only, not from
// the test that called it, so callers do nothing after it.
void run_session(const std::vector<std::string>& argv, const Project& project) {
  vt::TempDir tmp("lsp-peer");
  const stdfs::path root = tmp / "project";
  stdfs::create_directories(root);
  // Only this one file is copied, so it cannot rely on others in its fixture folder.
  stdfs::copy_file(vt::source_dir() / "core/tests/lsp/fixtures" / project.fixture / project.file, root / project.file);
  // The path goes in without percent-encoding, and the definition check below compares URIs as
  // plain text. The temporary path must therefore hold no character that a server would write back
  // escaped.
  const std::string root_uri = "file://" + root.string();
  const std::string uri = root_uri + "/" + project.file;

  std::string why;
  auto server = testing::FramedServer::start(argv, root, why);
  ASSERT_NE(server, nullptr) << why;

  const int init = server->request("initialize", initialize_params(root_uri));
  auto init_reply = server->reply(init);
  ASSERT_TRUE(init_reply) << "no answer to initialize; log: " << server->log_tail();
  ASSERT_FALSE(init_reply->contains("error")) << json::dump_compact(*init_reply);
  ASSERT_TRUE((*init_reply)["result"].is_object()) << json::dump_compact(*init_reply);
  EXPECT_TRUE((*init_reply)["result"]["capabilities"].is_object());

  // The protocol wants this notification after the initialize reply and before other traffic, so
  // didOpen follows it.
  server->notify("initialized", Json::object());
  server->notify("textDocument/didOpen",
                 Json::object({{"textDocument", Json::object({{"uri", uri},
                                                              {"languageId", project.language_id},
                                                              {"version", 1},
                                                              {"text", read_file(root / project.file)}})}}));

  // Waiting here means the server has already published for the opened file before any position in
  // it is asked about.
  auto diagnostics = server->diagnostics_for(uri);
  ASSERT_TRUE(diagnostics) << "no diagnostics for " << uri << "; log: " << server->log_tail();

  // All four requests are sent before a reply is read, so each id is kept to find its own answer.
  const int completion = server->request("textDocument/completion",
                                         position(uri, project.call_line, project.member_column));
  const int hover = server->request("textDocument/hover", position(uri, project.call_line, project.twice_column));
  const int definition =
      server->request("textDocument/definition", position(uri, project.call_line, project.twice_column));
  const int symbols = server->request(
      "textDocument/documentSymbol", Json::object({{"textDocument", Json::object({{"uri", uri}})}}));

  const std::string what = project.server;
  std::map<std::string, Json> results;
  // The first element spells out the pair type; the bare braces after it are converted to that
  // type.
  for (const auto& [name, id] : {std::pair<std::string, int>{"completion", completion}, {"hover", hover},
                                 {"definition", definition}, {"document_symbol", symbols}}) {
    auto reply = server->reply(id);
    ASSERT_TRUE(reply) << what << " gave no " << name << " reply; log: " << server->log_tail();
    ASSERT_FALSE(reply->contains("error")) << what << " " << name << ": " << json::dump_compact(*reply);
    results[name] = (*reply)["result"];
    // Recorded before the content checks, so a reply that fails them is still on disk to look at.
    record(project.server + "_" + name, results[name], root_uri);
  }
  record(project.server + "_diagnostics", *diagnostics, root_uri);

  testing::expect_completion_whole(results["completion"], what + " completion");
  testing::expect_hover_read(results["hover"], what + " hover");
  testing::expect_locations_whole(results["definition"], what + " definition");
  testing::expect_symbols_whole(results["document_symbol"], uri, what + " symbols");
  testing::expect_diagnostics_whole(*diagnostics, what + " diagnostics");

  const auto completions = read_completion_response(&results["completion"]);
  bool offers_add = false;
  for (const LspCompletionItem& item : completions.items) offers_add = offers_add || item.label.find("add") == 0;
  EXPECT_TRUE(offers_add) << what << " offers the member add";
  // The list has to be non-empty before targets[0] is read, hence the ASSERT between them.
  const auto targets = read_location_list(&results["definition"]);
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets[0].uri, uri);
  EXPECT_EQ(targets[0].range.start_line, project.twice_defined_line);
  bool names_missing = false;
  // The published value is an object with the list under "diagnostics", so the reader gets that
  // member and not the whole.
  for (const LspDiagnostic& d : read_published_diagnostics(&(*diagnostics)["diagnostics"], uri)) {
    names_missing = names_missing || d.message.find("missing_value") != std::string::npos;
  }
  EXPECT_TRUE(names_missing) << what << " reports the undefined name";

  // The protocol puts shutdown first and exit after its reply; a server told to exit without it
  // ends with an error status.
  const int shutdown = server->request("shutdown", Json());
  EXPECT_TRUE(server->reply(shutdown));
  server->notify("exit", Json());
  EXPECT_TRUE(server->wait_exit());
}

TEST(LanguageServerPeers, ClangdAcceptsTheInitializeParamsAndAnswers) {
  REQUIRE_PEER("clangd");
  // Searches for this one name and not for spec->commands, so the session is certain to run clangd
  // itself.
  constexpr std::string_view kNames[] = {"clangd"};
  auto program = find_executable(kNames);
  ASSERT_TRUE(program) << "the program search finds the clangd that is on PATH";
  auto spec = language_server_for("cpp");
  ASSERT_TRUE(spec);
  std::vector<std::string> argv{program->string()};
  for (std::string_view arg : spec->args) argv.emplace_back(arg);
  run_session(argv, Project{"clangd", "cpp", "main.cpp", "cpp", 11, 10, 14, 7});
}

TEST(LanguageServerPeers, PyrightAcceptsTheInitializeParamsAndAnswers) {
  REQUIRE_PEER("node");
  const stdfs::path bin = vt::npm_dir() / ".bin";
  if (!stdfs::exists(bin / "pyright-langserver")) {
    PEER_UNAVAILABLE("pyright is missing from " + vt::npm_dir().string() + "; run scripts/deps");
  }
  // The npm package's program is a link to a script that node runs.
  vt::ScopedEnv path("PATH", bin.string() + ":" + env::text("PATH").value_or("/usr/bin:/bin"));
  // The changed PATH lasts until the end of the test, so it covers both the search and the
  // session. The old PATH stays behind the new folder because the script still needs node from it.
  auto spec = language_server_for("py");
  ASSERT_TRUE(spec);
  auto program = find_executable(spec->commands);
  ASSERT_TRUE(program) << "the program search finds pyright-langserver";
  // The .bin folder comes first in PATH, so its entry must win over a pyright installed elsewhere,
  // and the result must be the link's own path, not its target.
  EXPECT_EQ(*program, bin / "pyright-langserver");
  std::vector<std::string> argv{program->string()};
  for (std::string_view arg : spec->args) argv.emplace_back(arg);
  run_session(argv, Project{"pyright", "python", "main.py", "python", 16, 8, 12, 11});
}

}  // namespace
}  // namespace vessarin::lsp
