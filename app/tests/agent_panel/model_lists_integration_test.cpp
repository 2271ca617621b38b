// The subscription model lists' refreshes end to end: the xAI list against a
// loopback script server standing in for the xAI API and its token issuer,
// with a Grok session in the secret store; the Copilot list against the
// scripted Copilot CLI answering `models.list`. Results go through the
// panel's event drain, as in the window.
#include "agent_panel/agent_panel.hpp"
#include "account_manager/model_lists.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "account_manager/model_picker.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "credentials/grok_session.hpp"
#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "settings/settings.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/peers.hpp"
#include "support/script_server.hpp"
#include "support/temp_home.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {
namespace {

namespace vt = vessarin::testing;
using credentials::GrokSession;
using vt::json_response;

// The tests script what a loopback server or a fake Copilot CLI will answer, start a refresh and
// check what reached the panel. A refresh sets its loading flag when it starts, and its result
// lands in the panel only when events are drained, so panel tests drain until the flag falls
// before they look at lists. Others call the fetch functions directly and check the returned
// result. The clock stands still at the instant below, so how near a session is to its expiry
// depends only on the time given to list_session.
constexpr std::int64_t kListNow = 1'800'000'000'000;

// Times are set relative to kListNow: the session was obtained one second earlier and ends at
// expires_at. The default token is the one the tests look for in the Authorization header.
GrokSession list_session(std::int64_t expires_at, std::string access = "access-1") {
  GrokSession s;
  s.access_token = std::move(access);
  s.refresh_token = "refresh-1";
  s.expires_at_ms = static_cast<std::uint64_t>(expires_at);
  s.obtained_at_ms = static_cast<std::uint64_t>(kListNow - 1000);
  s.email = "op@example";
  return s;
}

// Member order matters here. The secret store takes the home's config directory and the clock, and
// the sessions take the store and the server's address, so those must be declared first.
struct ListRig {
  app::testing::ScopedTempHome home{"model-lists"};
  ui::Context ctx;
  settings::Settings settings;
  ManualClock clock{kListNow};
  credentials::SecretStore secrets{credentials::SecretStoreOptions{
      home.config(), std::make_shared<credentials::testing::FakeBackend>(), &clock, NoticeSink::standard_error()}};
  vt::ScriptServer server;
  // grok_options() runs while the rig is still being built. It may read only members declared
  // above this line, which holds for home, clock and server.
  credentials::GrokSessions sessions{secrets, NoticeSink::standard_error(), grok_options()};
  std::shared_ptr<PanelRunServices> svc = std::make_shared<PanelRunServices>();
  AgentPanel panel = AgentPanel::create(ctx);

  ListRig() {
    // The services keep plain pointers to rig members, so nothing that uses svc may outlive the
    // rig.
    svc->settings = &settings;
    svc->clock = &clock;
    svc->start.grok = &sessions;
    // The root already ends in /v1. The refresh adds /models to it, which gives the path that
    // list_models scripts.
    svc->xai_api_root = server.base_url() + "/v1";
    panel.services.run_services = svc;
  }
  // The destructor body runs before any member is destroyed, so the probes are stopped while the
  // sessions, clock and server they may use still exist.
  ~ListRig() { svc->probes->stop_and_wait(); }

  // Token refreshes go to the same loopback server as the listings, so one request log shows both
  // and the order in which they came.
  credentials::GrokSessionOptions grok_options() {
    credentials::GrokSessionOptions o;
    o.config_dir = home.config();
    o.clock = &clock;
    o.oauth = credentials::fixed_xai_oauth({server.base_url(), "client-x"});
    return o;
  }

  // Body and status are passed on unchanged, so a test can script malformed data or an error
  // status as easily as a good listing.
  void list_models(const std::string& body, int status = 200) {
    vt::ScriptedResponse r = json_response(status, body);
    r.method = "GET";
    r.path = "/v1/models";
    server.add(std::move(r));
  }
  // Matches on method and path together, which keeps token requests and listings on the one server
  // apart. The comparison adds 1 for a match and 0 otherwise.
  std::size_t count(const std::string& method, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += (r.method == method && r.path() == path);
    return n;
  }
  // Drains frames until the refresh's result was taken.
  bool drained_xai() {
    // The condition drains as well as checks, because the flag falls only when a drain takes the
    // result. With no refresh running the flag is already false and this succeeds at once, so it
    // proves a result only after a refresh has set the flag.
    return vt::wait_until([&] {
      panel.drain_events(ctx, std::nullopt);
      return !panel.model_lists.xai_models_loading;
    });
  }
  // Copilot has its own loading flag. A drain made while waiting for one list may also take the
  // other's result, and the second wait then simply finds its flag down.
  bool drained_copilot() {
    return vt::wait_until([&] {
      panel.drain_events(ctx, std::nullopt);
      return !panel.model_lists.copilot_models_loading;
    });
  }
};

TEST(XaiModelRefresh, KeepsOnlyChatModelsAndStoresTheList) {
  ListRig rig;
  // One hour of validity is long enough that no token refresh comes first, which is why exactly
  // one request is expected below.
  ASSERT_TRUE(rig.sessions.save(list_session(kListNow + 3'600'000)));
  // Five ids go in. The image, embedding and video models must be dropped, and the two left must
  // keep their order.
  rig.list_models(R"({"data":[{"id":"grok-4"},{"id":"grok-2-image"},{"id":"grok-code-fast"},)"
                  R"({"id":"text-embedding-x"},{"id":"grok-imagine-video"}]})");
  refresh_xai_models(rig.panel.services, rig.panel.model_lists);
  // Flag and status are set by the call itself, before any drain, so the next frame can already
  // show that a refresh is running.
  EXPECT_TRUE(rig.panel.model_lists.xai_models_loading);
  EXPECT_EQ(rig.panel.model_lists.model_status, "Refreshing Grok models\u2026");
  ASSERT_TRUE(rig.drained_xai());
  EXPECT_TRUE(rig.panel.model_lists.xai_models_loaded);
  EXPECT_EQ(rig.panel.services.account_models, (std::vector<std::string>{"grok-4", "grok-code-fast"}));
  // The count is taken after filtering: 2, not the 5 ids in the answer.
  EXPECT_EQ(rig.panel.model_lists.model_status, "2 models from account");
  const auto stored = fs::read_file(rig.home.config() / "grok-models.json");
  ASSERT_TRUE(stored);
  // The exact text is compared: a JSON array of ids indented by two spaces, with no newline at the
  // end.
  EXPECT_EQ(*stored, "[\n  \"grok-4\",\n  \"grok-code-fast\"\n]");
  const auto requests = rig.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer access-1");
  // The result arrives without user input, so a repaint has to be requested or the window could go
  // on showing the old state.
  EXPECT_TRUE(rig.ctx.repaint_requested());
}

TEST(XaiModelRefresh, FailuresKeepThePreviousList) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string message;
  };
  // The second case has a usable id inside an object instead of an array. It must end like an
  // empty list and not as a parse of that one model.
  const std::vector<Case> cases = {
      {"only image and embedding models", R"({"data":[{"id":"grok-2-image"},{"id":"grok-embed"}]})", 200,
       "Grok model refresh: no chat models returned"},
      {"data is no array", R"({"data":{"id":"grok-4"}})", 200, "Grok model refresh: no chat models returned"},
      {"server error", R"({"error":"boom"})", 500, "Grok model refresh: HTTP 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListRig rig;
    ASSERT_TRUE(rig.sessions.save(list_session(kListNow + 3'600'000)));
    // An old list is put in first, so that a failure which cleared or replaced it would show.
    rig.panel.services.account_models = {"grok-old"};
    rig.list_models(c.body, c.status);
    refresh_xai_models(rig.panel.services, rig.panel.model_lists);
    ASSERT_TRUE(rig.drained_xai());
    EXPECT_EQ(rig.panel.services.account_models, std::vector<std::string>{"grok-old"});
    ASSERT_TRUE(rig.panel.model_lists.model_status);
    // rfind with position 0 matches only at the start, so this is a prefix check and the status
    // may carry more detail after it.
    EXPECT_EQ(rig.panel.model_lists.model_status->rfind(c.message, 0), 0u) << *rig.panel.model_lists.model_status;
    // A failed refresh must not write the file either, or a later read of it would get a list that
    // never came from the account.
    EXPECT_FALSE(std::filesystem::exists(rig.home.config() / "grok-models.json"));
  }
}

TEST(XaiModelRefresh, AnOversizedListingEndsWithTheReadersError) {
  ListRig rig;
  ASSERT_TRUE(rig.sessions.save(list_session(kListNow + 3'600'000)));
  // The padding grows the body to at least 20 MiB (20 << 20 = 20,971,520 bytes). The JSON stays
  // well formed and ends in a valid chat model, so only its size can make the refresh fail.
  std::string big = R"({"data":[)";
  while (big.size() < (20u << 20)) big += R"({"id":"grok-padding-model-000000000000000000000"},)";
  big += R"({"id":"grok-4"}]})";
  rig.list_models(big);
  refresh_xai_models(rig.panel.services, rig.panel.model_lists);
  ASSERT_TRUE(rig.drained_xai());
  ASSERT_TRUE(rig.panel.model_lists.model_status);
  EXPECT_EQ(rig.panel.model_lists.model_status->rfind("Grok model refresh: ", 0), 0u);
  // A body that was cut off and then read as having no models would give this message. The status
  // must name the read failure instead.
  EXPECT_NE(*rig.panel.model_lists.model_status, "Grok model refresh: no chat models returned");
  EXPECT_TRUE(rig.panel.services.account_models.empty());
}

TEST(XaiModelRefresh, AnEmptyTokenSendsNoRequest) {
  ListRig rig;
  // Stored as is: a session whose token is blank cannot come from a save.
  rig.panel.services.account_models = {"grok-old"};
  // The fetch is called directly with a token of two spaces. Blank counts as missing, and the
  // check comes before any connection, so the server sees no request.
  const XaiModelsResult r = fetch_xai_models(nullptr, list_session(kListNow + 3'600'000, "  "), rig.svc->xai_api_root);
  EXPECT_FALSE(r.models);
  EXPECT_EQ(r.message, "Grok model refresh: missing bearer token");
  EXPECT_EQ(rig.server.request_count(), 0u);
}

TEST(XaiModelRefresh, AnExpiringSessionIsRefreshedFirst) {
  ListRig rig;
  // The session has 30 seconds left: still valid by the clock, but close enough to its end that
  // the refresh must renew it before listing.
  ASSERT_TRUE(rig.sessions.save(list_session(kListNow + 30'000)));
  vt::ScriptedResponse token = json_response(200, R"({"access_token":"access-2","expires_in":3600})");
  token.method = "POST";
  token.path = "/oauth2/token";
  rig.server.add(std::move(token));
  rig.list_models(R"({"data":[{"id":"grok-4"}]})");
  refresh_xai_models(rig.panel.services, rig.panel.model_lists);
  ASSERT_TRUE(rig.drained_xai());
  EXPECT_EQ(rig.panel.model_lists.model_status, "1 models from account");
  EXPECT_EQ(rig.count("POST", "/oauth2/token"), 1u);
  // The listing went out with the refreshed token, after the refresh.
  const auto requests = rig.server.requests();
  // back() on an empty vector is undefined, so the test stops here if no request was made.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path(), "/v1/models");
  EXPECT_EQ(requests.back().header("Authorization"), "Bearer access-2");
  // Exactly one listing shows that the old token was not tried first and then retried.
  EXPECT_EQ(rig.count("GET", "/v1/models"), 1u);
}

TEST(XaiModelRefresh, NothingStartsWithoutASessionOrWhileLoading) {
  ListRig rig;
  // No session is stored yet, so the call must return without touching the flag or the status.
  refresh_xai_models(rig.panel.services, rig.panel.model_lists);
  EXPECT_FALSE(rig.panel.model_lists.xai_models_loading);
  EXPECT_FALSE(rig.panel.model_lists.model_status);
  ASSERT_TRUE(rig.sessions.save(list_session(kListNow + 3'600'000)));
  // A session now exists, so the flag set by hand is the only thing left that can stop the
  // refresh.
  rig.panel.model_lists.xai_models_loading = true;
  refresh_xai_models(rig.panel.services, rig.panel.model_lists);
  EXPECT_FALSE(rig.panel.model_lists.model_status);
  EXPECT_EQ(rig.server.request_count(), 0u);
  rig.panel.model_lists.xai_models_loading = false;
}

// The scripted Copilot CLI with a scenario written beside it.
struct FakeCopilot {
  // The directory must be declared before the scenario path, which is built from it. The object
  // has to live as long as a CLI started from command() may read the file.
  vt::TempDir dir{"fake-copilot"};
  std::filesystem::path scenario = dir.path() / "scenario.json";
  // The stream is a temporary and closes at the end of the statement, so the scenario is
  // completely written before a command can use it.
  explicit FakeCopilot(const nlohmann::json& body) { std::ofstream(scenario) << body.dump(); }
  // The scenario path is the script's argument, so several fakes with different answers can exist
  // side by side.
  std::vector<std::string> command() const {
    return {"node", (vt::source_dir() / "core/tests/support/fake_copilot/fake_copilot_cli.js").string(),
            scenario.string()};
  }
};

TEST(CopilotModelRefresh, ListedModelsBecomePickerRows) {
  REQUIRE_PEER("node");
  // The rows cover the price rules. With a batchSize of 1000 a price is scaled to a million: 0.5 *
  // 1,000,000 / 1000 = 500. A batchSize of 0 or none leaves the price as given, which also avoids
  // a division by zero. The disabled model must be left out.
  const nlohmann::json models = nlohmann::json::parse(R"([
    {"id":"m-zero","name":"Zero","billing":{"tokenPrices":{"inputPrice":0.25,"outputPrice":2,"batchSize":0}},
     "modelPickerCategory":"lightweight","modelPickerPriceCategory":"low"},
    {"id":"m-missing","name":"Missing","billing":{"tokenPrices":{"inputPrice":3,"outputPrice":15}},
     "modelPickerCategory":"versatile","modelPickerPriceCategory":"medium","policy":{"state":"enabled"}},
    {"id":"m-off","name":"Off","policy":{"state":"disabled"}},
    {"id":"m-batch","name":"Batch","billing":{"multiplier":1,"tokenPrices":{"inputPrice":0.5,"outputPrice":1.5,"batchSize":1000}},
     "modelPickerCategory":"powerful","modelPickerPriceCategory":"high"},
    {"id":"m-plain","name":"Plain","modelPickerPriceCategory":"very_high"},
    {"id":"m-bare","name":"Bare"}
  ])");
  FakeCopilot cli(nlohmann::json{{"models", models}});
  ListRig rig;
  rig.svc->start.copilot.cli_command = cli.command();
  // An id that the listing lacks, so that the choice has to be replaced once the result is taken.
  rig.panel.services.copilot_model = "gone";
  refresh_copilot_models(rig.panel.services, rig.panel.model_lists);
  EXPECT_EQ(rig.panel.model_lists.copilot_status, "Refreshing Copilot models\u2026");
  ASSERT_TRUE(rig.drained_copilot());
  EXPECT_EQ(rig.panel.model_lists.copilot_status, "5 Copilot models available");
  const auto& got = rig.panel.services.copilot_models;
  ASSERT_EQ(got.size(), 5u);
  struct Row {
    const char* id;
    std::optional<double> in, out;
    const char* category;
    const char* price;
  };
  // Categories come out capitalised and "very_high" loses its underscore. A missing category
  // becomes "Model", a missing price category "varies", and missing prices stay empty instead of
  // turning into 0.
  const Row want[] = {{"m-zero", 0.25, 2.0, "Lightweight", "low"},
                      {"m-missing", 3.0, 15.0, "Versatile", "medium"},
                      {"m-batch", 500.0, 1500.0, "Powerful", "high"},
                      {"m-plain", std::nullopt, std::nullopt, "Model", "very high"},
                      {"m-bare", std::nullopt, std::nullopt, "Model", "varies"}};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(got[i].id, want[i].id);
    EXPECT_EQ(got[i].input_price, want[i].in);
    EXPECT_EQ(got[i].output_price, want[i].out);
    EXPECT_EQ(got[i].category, want[i].category);
    EXPECT_EQ(got[i].price_label, want[i].price);
  }
  EXPECT_EQ(got[1].label, "Missing");
  // The chosen id is gone: the first listed one is chosen and kept.
  EXPECT_EQ(rig.panel.services.copilot_model, "m-zero");
  const auto saved = fs::read_file(rig.home.config() / "copilot-model.txt");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find("m-zero"), std::string::npos);
}

TEST(CopilotModelRefresh, FailuresBecomeTheStatusLine) {
  REQUIRE_PEER("node");
  // Both fakes are kept outside the loop because the commands in the cases name their scenario
  // files.
  FakeCopilot failing(nlohmann::json{{"listError", "not entitled"}});
  FakeCopilot hanging(nlohmann::json{{"listHang", true}});
  struct Case {
    const char* name;
    std::vector<std::string> command;
    std::string prefix;
  };
  // A program that cannot start has its own prefix. Once it runs, errors are reported as listing
  // failures, and a message from the CLI is kept after the prefix.
  const std::vector<Case> cases = {
      {"program missing", {"/nonexistent/copilot"}, "failed to start Copilot SDK: "},
      {"listing fails", failing.command(), "failed to list Copilot models: not entitled"},
      {"never answers", hanging.command(), "failed to list Copilot models: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopilotListing listing;
    listing.cli_command = c.command;
    // The limit is what ends the case that never answers. It is kept short so that the test does
    // not wait for the default.
    listing.limit = std::chrono::milliseconds(1500);
    const CopilotModelsResult r = fetch_copilot_models(listing);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->rfind(c.prefix, 0), 0u) << *r.error;
    EXPECT_TRUE(r.models.empty());
  }
}

TEST(CopilotModelRefresh, FiveThousandModelsKeepTheirOrder) {
  REQUIRE_PEER("node");
  nlohmann::json models = nlohmann::json::array();
  for (int i = 0; i < 5000; ++i) models.push_back({{"id", "m" + std::to_string(i)}, {"name", "M"}});
  FakeCopilot cli(nlohmann::json{{"models", models}});
  CopilotListing listing;
  listing.cli_command = cli.command();
  const CopilotModelsResult r = fetch_copilot_models(listing);
  // The error text is read only when the assertion fails, which is exactly when the optional holds
  // a value.
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_EQ(r.models.size(), 5000u);
  EXPECT_EQ(r.models.front().id, "m0");
  // Together with the count, the two ends catch a sort by text, which would put "m999" last
  // instead of "m4999".
  EXPECT_EQ(r.models.back().id, "m4999");
}

TEST(ModelGroupRefresh, ButtonsStartRefreshesOnlyWhenNoneRuns) {
  ListRig rig;
  ASSERT_TRUE(rig.sessions.save(list_session(kListNow + 3'600'000)));
  rig.list_models(R"({"data":[{"id":"grok-4"}]})");
  // A click while loading starts nothing, but the list counts as not loaded.
  rig.panel.model_lists.xai_models_loading = true;
  // Set to true so that the reset below can be seen, although no refresh starts.
  rig.panel.model_lists.xai_models_loaded = true;
  refresh_model_group(rig.panel.services, rig.panel.model_lists, "grok");
  EXPECT_FALSE(rig.panel.model_lists.xai_models_loaded);
  EXPECT_EQ(rig.server.request_count(), 0u);
  rig.panel.model_lists.xai_models_loading = false;
  // After a result a click starts a new refresh.
  refresh_model_group(rig.panel.services, rig.panel.model_lists, "grok");
  ASSERT_TRUE(rig.drained_xai());
  // The first result has been taken and the flag is down, so this click is accepted too. The two
  // listings counted below are these two clicks and not the blocked one.
  refresh_model_group(rig.panel.services, rig.panel.model_lists, "grok");
  ASSERT_TRUE(rig.drained_xai());
  EXPECT_EQ(rig.count("GET", "/v1/models"), 2u);
  // The Copilot button while its refresh runs leaves the status alone.
  rig.panel.model_lists.copilot_models_loading = true;
  // A refresh that started would replace this text with its "Refreshing" line, so an unchanged
  // status shows that nothing began.
  rig.panel.model_lists.copilot_status = "7 Copilot models available";
  refresh_model_group(rig.panel.services, rig.panel.model_lists, "copilot");
  EXPECT_EQ(rig.panel.model_lists.copilot_status, "7 Copilot models available");
  rig.panel.model_lists.copilot_models_loading = false;
}

TEST(ModelPickerRefresh, OpeningThePickerStartsOneRefreshOfEachList) {
  REQUIRE_PEER("node");
  ListRig rig;
  ASSERT_TRUE(rig.sessions.save(list_session(kListNow + 3'600'000)));
  // The listing is held until released, so every frame below sees the
  // refresh still running.
  vt::ScriptedResponse held = json_response(200, R"({"data":[{"id":"grok-4"},{"id":"grok-code-fast"}]})");
  held.method = "GET";
  held.path = "/v1/models";
  // The answer waits until release() is called, which keeps the loading flag up for as long as the
  // test draws its first frames.
  held.delay_before_headers = vt::kHold;
  rig.server.add(std::move(held));
  FakeCopilot cli(nlohmann::json{{"models", nlohmann::json::parse(R"([{"id":"c-1","name":"One"},{"id":"c-2","name":"Two"}])")}});
  rig.svc->start.copilot.cli_command = cli.command();

  app::testing::HeadlessUi ui(1200, 900, app::testing::vessarin_fonts());
  PickerSources src;
  add_subscription_sessions(src, &rig.sessions, nullptr);
  ASSERT_TRUE(src.grok_session);
  // The Copilot group depends on a GitHub login, which the call above did not supply.
  src.github_login = "octo";
  ChoiceFiles files{settings::UserFolders::for_user()};
  std::string grok = "grok-build";
  settings::PermissionMode mode = settings::PermissionMode::AcceptEdits;
  bool close = false;
  const auto draw = [&](ui::Context& ctx) {
    ImGui::Begin("popup");
    run_settings_popup_body(ctx, rig.panel.services, rig.panel.model_lists, rig.panel.picker, *rig.panel.commands, src, grok, mode, ui::Color32::rgb(90, 209, 230), files, close);
    ImGui::End();
  };
  // The popup may start a refresh from any frame. These five do not drain, so the refresh stays in
  // progress and must not be started again.
  for (int i = 0; i < 5; ++i) ui.frame(draw);
  EXPECT_TRUE(rig.panel.model_lists.xai_models_loading);
  EXPECT_EQ(rig.panel.model_lists.model_status, "Refreshing Grok models\u2026");
  // The request is sent in the background, so the test waits until the server has seen it before
  // releasing the answer.
  ASSERT_TRUE(vt::wait_until([&] { return rig.server.request_count() == 1; }));
  rig.server.release();
  ASSERT_TRUE(rig.drained_xai());
  ASSERT_TRUE(rig.drained_copilot());
  // The frames after the results start nothing more.
  for (int i = 0; i < 3; ++i) ui.frame(draw);
  EXPECT_FALSE(rig.panel.model_lists.xai_models_loading);
  EXPECT_FALSE(rig.panel.model_lists.copilot_models_loading);
  EXPECT_EQ(rig.count("GET", "/v1/models"), 1u);
  EXPECT_EQ(rig.panel.services.account_models, (std::vector<std::string>{"grok-4", "grok-code-fast"}));
  EXPECT_EQ(rig.panel.model_lists.copilot_status, "2 Copilot models available");
  const auto log = fs::read_file(cli.scenario.string() + ".log");
  ASSERT_TRUE(log);
  std::size_t listings = 0;
  // Each search begins one character after the last hit, so every occurrence in the CLI's log is
  // counted and the loop ends at npos.
  for (std::size_t at = log->find("models.list"); at != std::string::npos; at = log->find("models.list", at + 1)) {
    ++listings;
  }
  EXPECT_EQ(listings, 1u);
  // Both groups now show what the refreshes brought.
  const auto groups = build_model_groups(rig.panel.services, rig.panel.model_lists, src, grok);
  ASSERT_GE(groups.size(), 2u);
  // The second group is Copilot because the sources hold no ChatGPT session, so there is no Codex
  // group between the two.
  EXPECT_EQ(groups[0].subtitle, std::string("2 models from account"));
  EXPECT_EQ(groups[0].entries.size(), 2u);
  EXPECT_EQ(groups[1].id, "copilot");
  EXPECT_EQ(groups[1].entries.size(), 2u);
}

TEST(XaiModelRefresh, AFinishedSignInStartsOneWhenAGrokSessionIsStored) {
  ListRig rig;
  rig.list_models(R"({"data":[{"id":"grok-4"}]})");
  // Each result carries the credential files as its job read them once done.
  const ModelConnectionRead read = model_connection_read(rig.panel.services);
  // A sign-in that left no Grok session (ChatGPT's) starts nothing.
  ASSERT_TRUE(rig.panel.services.jobs.sign_in->send({true, "codex@example", read()}));
  // The connection data sent with this result was read before any session was saved, so a
  // successful sign-in alone must not start a refresh.
  rig.panel.drain_events(rig.ctx, std::nullopt);
  EXPECT_FALSE(rig.panel.model_lists.xai_models_loading);
  ASSERT_TRUE(rig.sessions.save(list_session(kListNow + 3'600'000)));
  // A Grok session is stored by now, so only the failed outcome can hold the refresh back.
  ASSERT_TRUE(rig.panel.services.jobs.sign_in->send({false, "denied"}));
  rig.panel.drain_events(rig.ctx, std::nullopt);
  EXPECT_FALSE(rig.panel.model_lists.xai_models_loading);
  // read() is called again after the save, so this result carries the stored session. Success and
  // a session together start the refresh.
  ASSERT_TRUE(rig.panel.services.jobs.sign_in->send({true, "op@example", read()}));
  rig.panel.drain_events(rig.ctx, std::nullopt);
  EXPECT_EQ(rig.panel.model_lists.sign_in_status, "Signed in as op@example");
  ASSERT_TRUE(rig.drained_xai());
  EXPECT_EQ(rig.panel.model_lists.model_status, "1 models from account");
}

}  // namespace
}  // namespace vessarin::agent_panel
