// The extension host over real extension folders, with the window's
// services recorded: every action kind and its refusals, the due rules of
// the data pass, fixture reads, MCP loads and calls run as posted jobs (the
// test decides when a job runs, or drops it unrun), and what outcomes become.
#include "extension_dockable/extension_host.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <thread>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app::extension_dockable {
namespace {

namespace ext = extensions;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// Checks how the extension host turns actions and data requests into notices, window calls and
// cached rows. HostRig loads real manifests from a temporary folder and stands behind RigWindow,
// which records what the host asks for and keeps posted jobs in a list. Actions go in through run
// and data passes through refresh_extension_view; poll starts waiting work as a job and applies
// the outcome of finished work, so a result shows only after poll, run_jobs and poll again. settle
// repeats that order until the host is idle. The last test uses a real thread pool instead.
struct HostRig;

// The window's side as the rig records it: jobs wait in the rig's list
// until a test runs them.
class RigWindow final : public HostWindow {
 public:
  explicit RigWindow(HostRig& rig) : rig_(rig) {}
  void set_notice(std::string text) override;
  std::optional<std::string> open_link(std::string_view url) override;
  // Lower-cases the extension before comparing, so REPORT.PDF counts as a document. The cast to
  // unsigned char is needed because std::tolower is undefined for other negative values than EOF.
  bool opens_externally(const stdfs::path& p) override {
    std::string e = p.extension().string();
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e == ".pdf";
  }
  std::optional<std::string> open_with_system(const stdfs::path& p) override;
  void show_panel(std::string_view name) override;
  CommandList& commands() override;
  Result<std::vector<tools::McpServerConfig>> load_mcp_servers(const stdfs::path&) override;
  Result<std::string> call_tool(const stdfs::path&, const std::string& id, const Json& args,
                                const CancelFlag&) override;
  void post(std::function<void()> job) override;
  void repaint() override {}

 private:
  // Not owned. The rig's destructor resets the host, which uses this window, before the rig's
  // members go.
  HostRig& rig_;
};

struct HostRig {
  TempDir dir{"ext-host"};
  std::vector<ext::InstalledExtension> extensions;
  // Built from dir, so dir must stay declared first. Tests reset it to act as if no workspace were
  // open.
  std::optional<stdfs::path> workspace = dir.path() / "ws";
  std::optional<ext::ExtensionViewSelection> selected;
  std::vector<std::string> notices;
  std::vector<std::string> links;
  std::vector<stdfs::path> system_opened;
  std::vector<std::string> panels;
  std::shared_ptr<CommandList> commands = std::make_shared<CommandList>();
  // Jobs wait here in the order they were posted. Running them is up to the test, and clearing the
  // list without running them plays a worker that ends with no result.
  std::deque<std::function<void()>> jobs;
  std::vector<tools::McpServerConfig> servers;
  std::optional<Error> servers_error;
  int server_loads = 0;
  std::vector<std::string> calls;  // tool ids, in order
  std::function<Result<std::string>(const std::string&, const Json&)> tool = [](const std::string&, const Json&) {
    return Result<std::string>(std::string("ok"));
  };
  std::unique_ptr<ExtensionHost> host;

  HostRig() {
    stdfs::create_directories(*workspace);
    host = std::make_unique<ExtensionHost>(std::make_shared<RigWindow>(*this));
  }
  ~HostRig() {
    // Has to come before host.reset: the host waits for its workers, and a job still in this list
    // would not run to end that wait.
    jobs.clear();  // jobs never run end their workers too
    host.reset();
  }

  // Writes a manifest (and, when given, a fixture) and loads the extensions again.
  void add(const std::string& folder, const std::string& manifest, bool in_project,
           const std::optional<std::string>& fixture = std::nullopt) {
    const stdfs::path root = dir.path() / (in_project ? "project" : "user");
    write_text(root / folder / "extension.json", manifest);
    if (fixture) write_text(root / folder / "fixture.json", *fixture);
    // Both roots are read again in full, so the old list is emptied first or earlier extensions
    // would appear twice. A root that has not been written yet must load without problems too,
    // since the loop checks both.
    extensions.clear();
    for (bool p : {false, true}) {
      auto loaded = ext::load_extensions_in(dir.path() / (p ? "project" : "user"), p);
      EXPECT_TRUE(loaded.problems.empty()) << (loaded.problems.empty() ? "" : loaded.problems[0].message);
      for (auto& e : loaded.extensions) extensions.push_back(std::move(e));
    }
  }
  stdfs::path ext_dir(const std::string& folder, bool in_project) const {
    return dir.path() / (in_project ? "project" : "user") / folder;
  }
  // The host works on the rig's own selection through this: after a focus-mission action the tests
  // find selected empty.
  HostScene scene() { return {extensions, workspace, selected}; }
  void run(const std::string& action_json, const std::string& ext_id, std::optional<std::string> view = "v") {
    // Wraps the action in a throwaway manifest so that the real parser builds it. The id probe
    // plays no part in permissions: ext_id names the loaded extension the action runs for.
    const std::string manifest = R"({"id":"probe","name":"P","commands":[{"title":"c","action":)" + action_json + "}]}";
    auto parsed = ext::parse_manifest(manifest);
    ASSERT_TRUE(parsed) << parsed.error().message;
    host->run_command(scene(), parsed->commands[0].action, ext_id,
                      view ? std::optional<std::string_view>(*view) : std::nullopt);
  }
  void run_jobs() {
    while (!jobs.empty()) {
      // Taken out of the list before it runs, so a job that posts another only appends and does
      // not disturb the one in progress.
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
  // One frame: outcomes applied, the next load started; then its job runs.
  void settle() {
    // Ends when no call is waiting or running and no load is queued or in flight. The cap of 16
    // rounds keeps a host that does not become idle from hanging the test.
    for (int i = 0; i < 16 && (host->mcp_call_pending() || host->mcp_call_running() || host->view_data_in_flight() ||
                               host->queued_loads() > 0);
         ++i) {
      host->poll();
      run_jobs();
    }
    host->poll();
  }
  // Null when nothing is cached under the key. The pointer leads into the host's cache, so read it
  // before another refresh or poll changes that.
  const ViewDataEntry* entry(const std::string& ext_id, const std::string& view, const std::string& key) {
    auto it = host->cache().find(ViewDataKey{ext_id, view, key});
    return it == host->cache().end() ? nullptr : &it->second;
  }
};

void RigWindow::set_notice(std::string text) { rig_.notices.push_back(std::move(text)); }
std::optional<std::string> RigWindow::open_link(std::string_view url) {
  rig_.links.emplace_back(url);
  return std::nullopt;
}
std::optional<std::string> RigWindow::open_with_system(const stdfs::path& p) {
  rig_.system_opened.push_back(p);
  return std::nullopt;
}
void RigWindow::show_panel(std::string_view name) { rig_.panels.emplace_back(name); }
CommandList& RigWindow::commands() { return *rig_.commands; }
Result<std::vector<tools::McpServerConfig>> RigWindow::load_mcp_servers(const stdfs::path&) {
  ++rig_.server_loads;
  if (rig_.servers_error) return *rig_.servers_error;
  return rig_.servers;
}
Result<std::string> RigWindow::call_tool(const stdfs::path&, const std::string& id, const Json& args,
                                         const CancelFlag&) {
  rig_.calls.push_back(id);
  return rig_.tool(id, args);
}
void RigWindow::post(std::function<void()> job) { rig_.jobs.push_back(std::move(job)); }

// Splices records in as raw JSON members after the title's comma, so the text must not be empty
// and has to bring its own key, such as "lists":[...]. The view's id is v, the default that run
// uses.
std::string view_manifest(const std::string& id, const std::string& records) {
  return R"({"id":")" + id + R"(","name":"N","views":[{"id":"v","title":"V",)" + records + "}]}";
}

TEST(ExtensionHost, PerUserExtensionsMayOpenShowAndRefreshButNotRunCommandsOrCallMcp) {
  HostRig rig;
  rig.add("u", view_manifest("user.ext", R"("lists":[{"title":"L","source":"mcp.result","mcp":{"server":"fixture","tool":"x"}}])"),
          false, R"([{"title":"row"}])");
  rig.run(R"({"type":"run-command","command":"make"})", "user.ext");
  rig.run(R"({"type":"invoke-mcp","server":"s","tool":"t"})", "user.ext");
  EXPECT_EQ(rig.notices, (std::vector<std::string>{
                             "Run command is only allowed from project extensions (.vessarin/extensions).",
                             "invoke-mcp is only allowed from project extensions (.vessarin/extensions)."}));
  EXPECT_FALSE(rig.host->pending_terminal_command());
  EXPECT_FALSE(rig.host->mcp_call_pending());

  rig.selected = ext::ExtensionViewSelection{"user.ext", "v"};
  rig.run(R"({"type":"open-url","url":"https://example.org/x"})", "user.ext");
  rig.run(R"({"type":"show-panel","panel":"files"})", "user.ext");
  EXPECT_EQ(rig.links, std::vector<std::string>{"https://example.org/x"});
  EXPECT_EQ(rig.panels, std::vector<std::string>{"files"});
  EXPECT_FALSE(rig.selected);
  rig.run(R"({"type":"refresh-view"})", "user.ext");
  rig.settle();
  // The key is made of kind, title, server and tool: a list titled L on the fixture's tool x is
  // list:L:fixture:x.
  const ViewDataEntry* e = rig.entry("user.ext", "v", "list:L:fixture:x");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->items.size(), 1u);
  EXPECT_EQ(e->items[0].title, "row");
  EXPECT_EQ(rig.notices.size(), 2u);
}

// The server name is matched without regard to case or outer spaces, but the notice prints it as
// written, which is why two spaces stand before FIXTURE. Missing arguments show as {}. A per-user
// extension may do this because the answer is only a notice and no tool is called.
TEST(ExtensionHost, TheFixtureServerAnswersEveryExtensionWithWhatTheClickWouldSend) {
  HostRig rig;
  rig.add("u", R"({"id":"user.ext","name":"U"})", false);
  rig.run(R"({"type":"invoke-mcp","server":" FIXTURE ","tool":"t"})", "user.ext");
  rig.run(R"({"type":"invoke-mcp","server":"fixture","tool":"t","arguments":{"q":"a b"}})", "user.ext");
  EXPECT_EQ(rig.notices,
            (std::vector<std::string>{"Row click filled  FIXTURE /t: {}", R"(Row click filled fixture/t: {"q":"a b"})"}));
  EXPECT_TRUE(rig.calls.empty());
  EXPECT_FALSE(rig.host->mcp_call_pending());
}

// Follows one call through its states. The first run leaves it pending, so the second is refused
// before anything starts; poll posts the job, and the third is refused while it runs; after the
// job, poll frees the slot and shows the result. Refused calls are dropped, not queued, as the
// single recorded id shows.
TEST(ExtensionHost, ASecondCallWhileOneIsPendingOrRunningIsRefusedAndTheFirstCompletes) {
  HostRig rig;
  rig.add("p", R"({"id":"proj","name":"P"})", true);
  rig.tool = [](const std::string&, const Json& args) { return Result<std::string>("  Echo: " + args.dump() + "\n"); };
  rig.run(R"({"type":"invoke-mcp","server":" everything ","tool":"echo","arguments":{"message":"hi"}})", "proj");
  rig.run(R"({"type":"invoke-mcp","server":"everything","tool":"echo"})", "proj");
  rig.host->poll();  // started: the notice names the call
  ASSERT_TRUE(rig.host->mcp_call_running());
  rig.run(R"({"type":"invoke-mcp","server":"everything","tool":"echo"})", "proj");
  rig.run_jobs();
  rig.host->poll();
  EXPECT_FALSE(rig.host->mcp_call_running());
  EXPECT_EQ(rig.calls, std::vector<std::string>{"mcp__everything__echo"});
  EXPECT_EQ(rig.notices, (std::vector<std::string>{"An extension MCP call is already running.",
                                                   "Calling  everything /echo\u2026",
                                                   "An extension MCP call is already running.",
                                                   R"(Echo: {"message":"hi"})"}));
}

TEST(ExtensionHost, CallsThatCannotStartSayWhy) {
  HostRig rig;
  rig.add("p", R"({"id":"proj","name":"P"})", true);
  rig.run(R"({"type":"invoke-mcp","server":"s","tool":"  "})", "proj");
  rig.workspace.reset();
  rig.run(R"({"type":"invoke-mcp","server":"s","tool":"t"})", "proj");
  EXPECT_EQ(rig.notices, (std::vector<std::string>{"invoke-mcp needs a server and tool name.",
                                                   "Open a workspace before calling MCP from an extension."}));
}

// Trimming comes before counting: two spaces, 800 characters and a newline are 803 bytes but fit
// uncut. The ellipsis is added after the 800th character and is not counted. An error's text is
// passed on as it is, with its outer spaces.
TEST(ExtensionHost, ResultsAreCutAfter800CharactersOnTheNoticeLine) {
  struct Case {
    Result<std::string> result;
    std::string shown;
  };
  const std::string long_text(1000, 'x');
  const std::string exact(800, 'e');
  std::string wide;
  // Each of these characters takes two bytes in UTF-8, so the text is 1602 bytes and the cut must
  // fall after byte 1600. Counting bytes would keep only 400 of them.
  for (int i = 0; i < 801; ++i) wide += "\u00e9";
  std::string wide_cut;
  for (int i = 0; i < 800; ++i) wide_cut += "\u00e9";
  const Case cases[] = {
      {Result<std::string>(long_text), std::string(800, 'x') + "\u2026"},
      {Result<std::string>(exact), exact},
      {Result<std::string>("  " + exact + "\n"), exact},
      {Result<std::string>(wide), wide_cut + "\u2026"},  // characters, not bytes
      {Result<std::string>(Error("  MCP server 'x' is disabled  ")), "  MCP server 'x' is disabled  "},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtensionHost::notice_from_result(c.result), c.shown);
}

TEST(ExtensionHost, ACallWhoseWorkerEndsWithoutAResultSaysSoAndFreesTheSlot) {
  HostRig rig;
  rig.add("p", view_manifest("proj", R"("lists":[{"title":"L","source":"mcp.result","mcp":{"server":"fixture","tool":"x"}}])"),
          true, "[]");
  rig.run(R"({"type":"invoke-mcp","server":"s","tool":"t"})", "proj");
  rig.run(R"({"type":"refresh-view"})", "proj");
  // One poll starts both: the action's call and the view's load have a slot each and do not wait
  // for one another, hence the two jobs.
  rig.host->poll();
  ASSERT_EQ(rig.jobs.size(), 2u);
  rig.jobs.clear();  // neither job runs: their senders go unsent
  // With the senders gone, poll has to notice the loss by itself. The call reports it as a notice;
  // the load stores it as the entry's message, so the view has something to show.
  rig.host->poll();
  EXPECT_EQ(rig.notices.back(), "MCP call ended without a result.");
  const ViewDataEntry* e = rig.entry("proj", "v", "list:L:fixture:x");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->message, "MCP call ended without a result.");
  EXPECT_FALSE(rig.host->mcp_call_running());
  EXPECT_FALSE(rig.host->view_data_in_flight());
}

// A command of spaces is dropped with no notice, unlike the blank tool name of invoke-mcp.
// take_terminal_command empties the slot, so a second take finds nothing and the command is not
// handed out twice.
TEST(ExtensionHost, RunCommandTakesTheTrimmedCommandAndIgnoresBlankOnes) {
  HostRig rig;
  rig.add("p", R"({"id":"proj","name":"P"})", true);
  rig.run(R"({"type":"run-command","command":"   "})", "proj");
  EXPECT_FALSE(rig.host->pending_terminal_command());
  EXPECT_TRUE(rig.notices.empty());
  rig.run(R"({"type":"run-command","command":"  make test "})", "proj");
  EXPECT_EQ(rig.host->take_terminal_command(), "make test");
  EXPECT_FALSE(rig.host->take_terminal_command());
}

TEST(ExtensionHost, DocumentsGoToTheSystemOpenerAndOtherFilesToTheEditor) {
  HostRig rig;
  rig.add("u", R"({"id":"user.ext","name":"U"})", false);
  // A relative path is joined to the workspace before either opener gets it; an absolute one such
  // as /abs/notes.md passes unchanged.
  rig.run(R"({"type":"open-path","path":"docs/REPORT.PDF"})", "user.ext");
  rig.run(R"({"type":"open-path","path":"/abs/notes.md"})", "user.ext");
  rig.run(R"({"type":"open-path","path":"README.md"})", "user.ext");
  EXPECT_EQ(rig.system_opened, std::vector<stdfs::path>{*rig.workspace / "docs/REPORT.PDF"});
  // Also empties the queue, so the find at the end can only see the command added after this.
  const auto pending = rig.commands->take_all();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(std::get<cmd::OpenFile>(pending[0]).path, stdfs::path("/abs/notes.md"));
  EXPECT_EQ(std::get<cmd::OpenFile>(pending[1]).path, *rig.workspace / "README.md");
  // Without a workspace a relative path is taken as written.
  rig.workspace.reset();
  rig.run(R"({"type":"open-path","path":"README.md"})", "user.ext");
  EXPECT_EQ(rig.commands->find<cmd::OpenFile>()->path, stdfs::path("README.md"));
}

TEST(ExtensionHost, FocusMissionShowsTheMissionsAndAsksTheBoardToSelect) {
  HostRig rig;
  rig.add("u", R"({"id":"user.ext","name":"U"})", false);
  rig.selected = ext::ExtensionViewSelection{"user.ext", "v"};
  // One action has three effects: the selected view is cleared, the missions panel is shown, and
  // the id is queued as a command for the board to pick up.
  rig.run(R"({"type":"focus-mission","id":"q-7"})", "user.ext");
  EXPECT_FALSE(rig.selected);
  EXPECT_EQ(rig.panels, std::vector<std::string>{"missions"});
  ASSERT_NE(rig.commands->find<cmd::SelectBoardItem>(), nullptr);
  EXPECT_EQ(rig.commands->find<cmd::SelectBoardItem>()->id, "q-7");
}

// The title is trimmed when the key is built, so both cards give card:Status:fixture:a and the
// second finds its load already queued.
TEST(ExtensionHost, TwoCardsTitledAlikeOnOneToolShareOneEntry) {
  HostRig rig;
  rig.add("p",
          view_manifest("proj", R"("cards":[
            {"title":"Status","source":"mcp.result","mcp":{"server":"fixture","tool":"a"}},
            {"title":" Status ","source":"mcp.result","mcp":{"server":"fixture","tool":"a"}}])"),
          true, R"([{"title":"one"}])");
  rig.host->refresh_extension_view(rig.scene(), "proj", "v", true);
  EXPECT_EQ(rig.host->queued_loads(), 1u);
  rig.settle();
  EXPECT_EQ(rig.host->cache().size(), 1u);
  ASSERT_NE(rig.entry("proj", "v", "card:Status:fixture:a"), nullptr);
}

TEST(ExtensionHost, ManualWaitsForRefreshViewAndOnOpenLoadsOnce) {
  HostRig rig;
  rig.add("p",
          view_manifest("proj", R"("tables":[
            {"title":"M","source":"mcp.result","refresh":"manual","mcp":{"server":"fixture","tool":"m"}},
            {"title":"O","source":"mcp.result","refresh":"on-open","mcp":{"server":"fixture","tool":"o"}}])"),
          true, R"([{"title":"r"}])");
  // The false marks the automatic pass, which obeys each record's refresh rule; a refresh-view
  // action loads regardless of it. Three rounds stand for three frames: the manual table is still
  // unloaded after them.
  for (int frame = 0; frame < 3; ++frame) {
    rig.host->refresh_extension_view(rig.scene(), "proj", "v", false);
    rig.settle();
  }
  EXPECT_EQ(rig.entry("proj", "v", "table:M:fixture:m"), nullptr);
  ASSERT_NE(rig.entry("proj", "v", "table:O:fixture:o"), nullptr);
  // Loaded once: the automatic pass queues nothing more and reads nothing.
  rig.host->refresh_extension_view(rig.scene(), "proj", "v", false);
  EXPECT_EQ(rig.host->queued_loads(), 0u);
  rig.run(R"({"type":"refresh-view"})", "proj");
  EXPECT_EQ(rig.host->queued_loads(), 2u);
  rig.settle();
  EXPECT_NE(rig.entry("proj", "v", "table:M:fixture:m"), nullptr);
  EXPECT_EQ(rig.server_loads, 0);  // the fixture alone: no MCP list read
}

TEST(ExtensionHost, FixtureFilesMissingEmptyQuotedAndLinkedOutside) {
  struct Case {
    std::string name;
    std::optional<std::string> fixture;
    std::function<std::string(const stdfs::path& dir)> message;  // "" for rows
  };
  TempDir outside("ext-host-outside");
  write_text(outside.path() / "id_rsa", "secret");
  // A JSON string is unwrapped once and its content parsed as JSON. The quoted case holds an array
  // inside and gives a row; the plain words of the string case are no JSON and give the parse
  // error. A file of blanks counts as empty.
  const Case cases[] = {
      {"missing", std::nullopt, [](const stdfs::path& d) { return (d / "fixture.json").string() + " is missing from the extension folder."; }},
      {"empty", " \n", [](const stdfs::path&) { return std::string("MCP result is empty"); }},
      {"quoted", R"("[{\"title\":\"inner\"}]")", [](const stdfs::path&) { return std::string(); }},
      {"string", R"("plain words")", [](const stdfs::path&) { return std::string("MCP result is not JSON ("); }},
      {"linked", std::nullopt, [](const stdfs::path& d) { return (d / "fixture.json").string() + ": leaves the extension folder"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRig rig;
    rig.add("p", view_manifest("proj", R"("lists":[{"title":"L","source":"mcp.result","mcp":{"server":"Fixture","tool":"any"}}])"),
            true, c.fixture);
    const stdfs::path dir = rig.ext_dir("p", true);
    // The link can only be made after add has created the folder. It points out of the extension
    // folder, so the read must be refused and the target's content must not reach the message,
    // which the search for secret checks.
    if (c.name == "linked") stdfs::create_symlink(outside.path() / "id_rsa", dir / "fixture.json");
    rig.host->refresh_extension_view(rig.scene(), "proj", "v", true);
    rig.settle();
    const ViewDataEntry* e = rig.entry("proj", "v", "list:L:Fixture:any");
    ASSERT_NE(e, nullptr);
    const std::string want = c.message(dir);
    if (want.empty()) {
      EXPECT_FALSE(e->message);
      ASSERT_EQ(e->items.size(), 1u);
      EXPECT_EQ(e->items[0].title, "inner");
    } else {
      ASSERT_TRUE(e->message);
      // Only the start is compared, since the parse error goes on with the parser's own detail.
      EXPECT_EQ(e->message->substr(0, want.size()), want);
      EXPECT_EQ(e->message->find("secret"), std::string::npos);
    }
  }
}

TEST(ExtensionHost, RecordsThatCannotLoadGetTheirErrorAtOnce) {
  HostRig rig;
  rig.add("p", view_manifest("proj", R"("lists":[
      {"title":"Unbound","source":"mcp.result"},
      {"title":"Blank","source":"mcp.result","mcp":{"server":"srv","tool":" "}},
      {"title":"Missing","source":"mcp.result","mcp":{"server":"nowhere","tool":"t"}},
      {"title":"Off","source":"mcp.result","mcp":{"server":" off ","tool":"t"}},
      {"title":"Live","source":"mcp.result","mcp":{"server":"srv","tool":"t","arguments":{"q":"{query}"}}},
      {"title":"Static","source":"git.changes"}],
      "forms":[{"id":" query ","label":"Q"}])"),
          true);
  tools::McpServerConfig srv;
  srv.name = "srv";
  tools::McpServerConfig off;
  off.name = "off";
  off.enabled = false;
  rig.servers = {srv, off};
  // The form's id is written with spaces but its value is stored under the trimmed name. The Live
  // record's {query} is filled from here, so the tool receives needle as q.
  rig.host->form_values()[*ext::form_store_key("proj", "v", "query")] = "needle";
  Json seen;
  rig.tool = [&](const std::string&, const Json& args) {
    seen = args;
    return Result<std::string>(std::string(R"([{"title":"hit"}])"));
  };
  rig.host->refresh_extension_view(rig.scene(), "proj", "v", true);
  // One read of the server list serves the whole pass, not one per record.
  EXPECT_EQ(rig.server_loads, 1);
  auto message = [&](const std::string& title, const std::string& server, const std::string& tool) {
    // Rebuilds the key: a record with no binding has the title alone, list:Unbound, while a blank
    // tool still leaves its colon, as in list:Blank:srv:.
    const ViewDataEntry* e = rig.entry("proj", "v", "list:" + title + (server.empty() ? "" : ":" + server + ":" + tool));
    return e && e->message ? *e->message : std::string("<none>");
  };
  EXPECT_EQ(message("Unbound", "", ""), "mcp.result needs a server and tool name.");
  EXPECT_EQ(message("Blank", "srv", ""), "mcp.result needs a server and tool name.");
  EXPECT_EQ(message("Missing", "nowhere", "t"), "MCP server 'nowhere' is not in mcp.json.");
  EXPECT_EQ(message("Off", "off", "t"), "MCP server 'off' is disabled.");
  // Just Live is queued: the four failing records already have their messages, and Static has
  // another source, so this pass leaves it alone.
  EXPECT_EQ(rig.host->queued_loads(), 1u);
  rig.settle();
  EXPECT_EQ(seen, Json::parse(R"({"q":"needle"})"));
  EXPECT_EQ(rig.calls, std::vector<std::string>{"mcp__srv__t"});
  ASSERT_NE(rig.entry("proj", "v", "list:Live:srv:t"), nullptr);
  EXPECT_EQ(rig.entry("proj", "v", "list:Live:srv:t")->items.at(0).title, "hit");

  // An unaccepted list refuses every MCP record with its own text; a per-user
  // extension and a closed workspace with theirs.
  rig.servers_error = Error(ErrorKind::PermissionDenied, "not accepted yet");
  rig.host->refresh_extension_view(rig.scene(), "proj", "v", true);
  // The same key held a row a moment ago, so a failed refresh puts its message there instead of
  // silently leaving the old rows.
  EXPECT_EQ(message("Live", "srv", "t"), "not accepted yet");
  rig.workspace.reset();
  // servers_error is still set, so the new text shows that a closed workspace is noticed ahead of
  // a refused server list.
  rig.host->refresh_extension_view(rig.scene(), "proj", "v", true);
  EXPECT_EQ(message("Live", "srv", "t"), "Open a workspace before loading MCP results in an extension.");
  rig.add("u", view_manifest("user.ext", R"("lists":[{"title":"L","source":"mcp.result","mcp":{"server":"srv","tool":"t"}}])"),
          false);
  // The workspace is still closed as well; the per-user refusal comes ahead of both other reasons.
  rig.host->refresh_extension_view(rig.scene(), "user.ext", "v", true);
  EXPECT_EQ(rig.entry("user.ext", "v", "list:L:srv:t")->message,
            "mcp.result is only allowed from project extensions (.vessarin/extensions).");
  // A view or extension that is gone refreshes nothing.
  rig.host->refresh_extension_view(rig.scene(), "proj", "gone", true);
  rig.host->refresh_extension_view(rig.scene(), "gone", "v", true);
  EXPECT_EQ(rig.host->queued_loads(), 0u);
}

// The nested case is a JSON string holding another JSON string. One layer is unwrapped, so a
// string remains, which is no array. Messages are compared by their start because the parser's
// text follows the first one.
TEST(ExtensionHost, ResultTextsThatAreNoRows) {
  ext::McpResultMap map;
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"not json", "MCP result is not JSON ("},
      {"42", "MCP result is not an array (set map.items to an object path)"},
      {"\"\\\"nested\\\"\"", "MCP result is not an array"},
      {R"({"a":1})", "MCP result is not an array"},
  };
  for (const Case& c : cases) {
    const ViewDataEntry e = ExtensionHost::entry_from_result(Result<std::string>(c.text), map);
    ASSERT_TRUE(e.message) << c.text;
    EXPECT_EQ(e.message->substr(0, c.message.size()), c.message) << *e.message;
  }
  // 10 MB of rows: the first 24 are kept.
  std::string big = "[";
  while (big.size() < 10'000'000) big += R"({"title":"row with a fairly long title to fill the text quickly"},)";
  // The loop leaves a trailing comma, so this last row is what makes the array valid JSON.
  big += R"({"title":"last"}])";
  const ViewDataEntry e = ExtensionHost::entry_from_result(Result<std::string>(big), map);
  EXPECT_FALSE(e.message);
  EXPECT_EQ(e.items.size(), 24u);
  // 10 MB that is not JSON: one line of error.
  const ViewDataEntry bad = ExtensionHost::entry_from_result(Result<std::string>(std::string(10'000'000, 'z')), map);
  ASSERT_TRUE(bad.message);
  // The parse error must not carry the input with it, or 10 MB of text would land in the entry.
  EXPECT_LT(bad.message->size(), 1000u);
}

TEST(ExtensionHost, RefreshViewWithoutAViewRefreshesEveryViewOfTheExtension) {
  HostRig rig;
  rig.add("p", R"({"id":"proj","name":"P","views":[
      {"id":"a","title":"A","lists":[{"title":"L","source":"mcp.result","mcp":{"server":"fixture","tool":"x"}}]},
      {"id":"b","title":"B","cards":[{"title":"C","source":"mcp.result","mcp":{"server":"fixture","tool":"x"}}]}]})",
          true, R"([{"title":"r"}])");
  rig.add("o", view_manifest("other", R"("lists":[{"title":"L","source":"mcp.result","mcp":{"server":"fixture","tool":"x"}}])"),
          true, "[]");
  // The selected view belongs to another extension, so it must not narrow the refresh: proj's
  // views a and b are queued and other's list stays unloaded.
  rig.selected = ext::ExtensionViewSelection{"other", "v"};
  rig.run(R"({"type":"refresh-view"})", "proj", std::nullopt);
  EXPECT_EQ(rig.host->queued_loads(), 2u);
  rig.settle();
  EXPECT_NE(rig.entry("proj", "a", "list:L:fixture:x"), nullptr);
  EXPECT_NE(rig.entry("proj", "b", "card:C:fixture:x"), nullptr);
  EXPECT_EQ(rig.entry("other", "v", "list:L:fixture:x"), nullptr);
  // The selected view of the commanding extension alone, when it is one.
  rig.selected = ext::ExtensionViewSelection{"proj", "a"};
  rig.run(R"({"type":"refresh-view"})", "proj", std::nullopt);
  EXPECT_EQ(rig.host->queued_loads(), 1u);
}

TEST(ExtensionHost, LoadsRunOneAtATimeInOrderAndNoKeyTwice) {
  HostRig rig;
  rig.add("p", view_manifest("proj", R"("lists":[
      {"title":"A","source":"mcp.result","mcp":{"server":"fixture","tool":"x"}},
      {"title":"B","source":"mcp.result","mcp":{"server":"fixture","tool":"x"}}])"),
          true, "[]");
  rig.host->refresh_extension_view(rig.scene(), "proj", "v", true);
  // The same two keys again, forced: a key already queued is not added a second time, so the count
  // stays at 2.
  rig.host->refresh_extension_view(rig.scene(), "proj", "v", true);
  EXPECT_EQ(rig.host->queued_loads(), 2u);
  rig.host->spawn_extension_mcp_worker();
  // With A in flight the second call starts nothing; B waits until A's outcome has been applied.
  rig.host->spawn_extension_mcp_worker();
  EXPECT_EQ(rig.jobs.size(), 1u);
  EXPECT_EQ(rig.host->view_data_in_flight()->key, "list:A:fixture:x");
  rig.host->refresh_extension_view(rig.scene(), "proj", "v", true);
  EXPECT_EQ(rig.host->queued_loads(), 1u);  // A in flight, B queued: nothing new
  rig.settle();
  EXPECT_EQ(rig.host->cache().size(), 2u);
}

TEST(ExtensionHost, AWorkspaceChangeDropsTheDataTheFormsAndARunningLoadsResult) {
  HostRig rig;
  rig.add("p", view_manifest("proj", R"("lists":[{"title":"A","source":"mcp.result","mcp":{"server":"fixture","tool":"x"}}])"),
          true, "[]");
  rig.host->refresh_extension_view(rig.scene(), "proj", "v", true);
  rig.settle();
  rig.host->form_values()["k"] = "typed";
  ASSERT_EQ(rig.host->cache().size(), 1u);
  // A second load is started and left in flight, its job still in the rig's list, so that the
  // reset falls between start and result.
  rig.host->refresh_extension_view(rig.scene(), "proj", "v", true);
  rig.host->spawn_extension_mcp_worker();
  rig.host->forget_workspace_data();
  EXPECT_TRUE(rig.host->cache().empty());
  EXPECT_TRUE(rig.host->form_values().empty());
  // Runs the old job after the reset. Its result belongs to the workspace that was left and must
  // not reappear in the cache.
  rig.settle();
  EXPECT_TRUE(rig.host->cache().empty());
}

// The window's side on a real pool: a call records the thread it ran on.
class PoolWindow final : public HostWindow {
 public:
  // Holds references to the test's locals, which are declared before the host there and so are
  // destroyed after it.
  PoolWindow(BlockingPool& pool, std::vector<std::string>& notices, std::mutex& mu,
             std::optional<std::thread::id>& ran_on, vessarin::testing::Signal& repainted)
      : pool_(pool), notices_(notices), mu_(mu), ran_on_(ran_on), repainted_(repainted) {}
  void set_notice(std::string text) override { notices_.push_back(std::move(text)); }
  std::optional<std::string> open_link(std::string_view) override { return std::nullopt; }
  bool opens_externally(const stdfs::path&) override { return false; }
  std::optional<std::string> open_with_system(const stdfs::path&) override { return std::nullopt; }
  void show_panel(std::string_view) override {}
  CommandList& commands() override { return commands_; }
  Result<std::vector<tools::McpServerConfig>> load_mcp_servers(const stdfs::path&) override {
    return std::vector<tools::McpServerConfig>{};
  }
  Result<std::string> call_tool(const stdfs::path&, const std::string&, const Json&, const CancelFlag&) override {
    // Pairs with the lock at the end of the test: ran_on is written here on a pool thread and read
    // there on the test's own.
    std::lock_guard lock(mu_);
    ran_on_ = std::this_thread::get_id();
    return std::string("done");
  }
  void post(std::function<void()> job) override { pool_.post(std::move(job)); }
  void repaint() override { repainted_.set(); }

 private:
  BlockingPool& pool_;
  std::vector<std::string>& notices_;
  std::mutex& mu_;
  std::optional<std::thread::id>& ran_on_;
  vessarin::testing::Signal& repainted_;
  CommandList commands_;
};

TEST(ExtensionHost, WorkersRunOffTheCallingThreadOnThePool) {
  TempDir dir("ext-host-pool");
  // A pool of the test's own: it outlives the host, which waits for its
  // workers, and joins its threads when the test ends.
  BlockingPool pool(2);
  const auto caller = std::this_thread::get_id();
  std::mutex mu;
  std::optional<std::thread::id> ran_on;
  std::vector<std::string> notices;
  std::vector<ext::InstalledExtension> list(1);
  list[0].manifest.id = "proj";
  list[0].in_project = true;
  std::optional<stdfs::path> ws = dir.path();
  std::optional<ext::ExtensionViewSelection> selected;
  vessarin::testing::Signal repainted;
  auto window = std::make_shared<PoolWindow>(pool, notices, mu, ran_on, repainted);
  ExtensionHost host(window);
  const HostScene scene{list, ws, selected};
  auto action = ext::parse_manifest(R"({"id":"x","name":"x","commands":[{"title":"c","action":{"type":"invoke-mcp","server":"s","tool":"t"}}]})");
  ASSERT_TRUE(action);
  host.run_command(scene, action->commands[0].action, "proj", std::nullopt);
  host.poll();
  // The worker signals through repaint, but its outcome is applied by poll on this thread. The
  // loop below polls until the call counts as ended, so the test does not rely on a single poll
  // coming late enough.
  ASSERT_TRUE(repainted.wait());
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    host.poll();
    return !host.mcp_call_running();
  }));
  std::lock_guard lock(mu);
  ASSERT_TRUE(ran_on);
  // A job run in place by post would record the caller's id and fail here.
  EXPECT_NE(*ran_on, caller);
  EXPECT_EQ(notices.back(), "done");
}

}  // namespace
}  // namespace vessarin::app::extension_dockable
