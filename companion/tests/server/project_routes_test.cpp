// The phone's reads of the open project through the router, as the server
// mounts them: the device-token check in front of every one, the roster of
// the seeded team, the progression statistics, the portrait routes and the
// drafts, with no project open and with bad input.
#include "server/project_routes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "agent/roster/roster_services.hpp"
#include "avatars/avatars.hpp"
#include "files/prompt_drafts.hpp"
#include "phone/remote_devices.hpp"
#include "platform/desktop_image.hpp"
#include "server/draft_reader.hpp"
#include "server/hub.hpp"
#include "support/files.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"
#include "util/notice_sink.hpp"

namespace vessarin::remote::mod {
namespace {

namespace vt = ::vessarin::testing;
namespace stdfs = std::filesystem;

// Sends requests through a Router that has only the project routes mounted and compares status,
// headers and body. The fixture makes a temporary directory the open project, mounts the routes
// over shared services and pairs one phone, whose token get() then sends as a bearer. A test sets
// up its data by writing the agents, portrait or draft files under that root, and may do so after
// the mount because the routes read them when a request comes in. The workspace slot and the
// device list are shared with the routes too, so closing the project or revoking the phone shows
// in the next reply. The last two tests work without the fixture: one on the mount itself, one on
// the parser for draft ids.
std::string project_png(std::uint32_t side, std::uint8_t shade) {
  platform::RgbaImage image;
  image.width = side;
  image.height = side;
  // Four bytes for each pixel, all set to the same shade, alpha included; a side of 40 gives 6400
  // bytes. The cast comes first so that the whole product is computed as size_t.
  image.pixels.assign(static_cast<std::size_t>(side) * side * 4, shade);
  std::string out;
  EXPECT_TRUE(platform::encode_png(image, out).ok());
  return out;
}

// An id without a built-in portrait gives an empty string, so a test that compares with the result
// should first make sure it is not empty.
std::string portrait_bytes(std::string_view id) {
  const auto bytes = avatars::builtin_portrait(id);
  if (!bytes) return {};
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// Returns the first header whose name matches exactly, upper and lower case included. A missing
// header is nullopt, which keeps it apart from one with an empty value.
std::optional<std::string> reply_header(const HttpResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// GoogleTest builds a new fixture for each test, so files, pairing and roster never carry over.
// SetUp has to create the devices, the slot and the reads before it mounts the routes, and pairing
// needs the devices.
class ProjectRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devices_ = load_remote_devices(std::nullopt, clock_, NoticeSink([](const std::string&) {}));
    workspace_ = std::make_shared<CurrentWorkspaceSlot>();
    // The routes hold this same slot, so a later call on it changes what they see without mounting
    // them again.
    workspace_->set_current_workspace(root());
    // Filled in through a pointer to non-const, then kept in roster_ as const, so the tests cannot
    // change the services once the routes use them.
    auto services = std::make_shared<agent::roster::RosterServices>();
    services->notices = NoticeSink([](const std::string&) {});
    roster_ = services;
    reads_ = phone_project_reads(roster_, std::make_shared<avatars::AvatarCache>(), services->notices);
    add_project_routes(router_, devices_, workspace_, reads_);
    token_ = pair_phone();
  }

  stdfs::path root() const { return dir_.path(); }
  stdfs::path avatars() const { return avatars::avatars_dir(root()); }

  // Takes a fresh pairing code, posts it as a JSON array with one string and returns the token
  // from the reply. The request goes straight to handle_pair because no pairing route is mounted
  // on this router. If pairing fails, the status is reported first, and a body without a token
  // then makes the JSON access throw, which fails the test.
  std::string pair_phone() {
    HttpRequest r;
    r.method = "POST";
    r.target = "/pair";
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = "[\"" + devices_->issue_pairing_code() + "\"]";
    const HttpResponse reply = devices_->handle_pair(r);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return nlohmann::json::parse(reply.body).at("token").get<std::string>();
  }

  // An ASSERT leaves only this helper, not the test that called it, so after a failure here the
  // test still runs on and may report more.
  void seed_team() { ASSERT_TRUE(agent::roster::seed_default_agents(root(), *roster_).ok()); }

  // A request as a paired phone sends it (the bearer token).
  HttpResponse get(const std::string& target, const std::string& method = "GET") const {
    HttpRequest r;
    r.method = method;
    r.target = target;
    r.headers.emplace_back("Authorization", "Bearer " + token_);
    return router_.handle(r);
  }
  // The ordered JSON type keeps the keys as the reply wrote them. The plain type sorts them by
  // name, and the tests on key order would then check nothing.
  nlohmann::ordered_json get_json(const std::string& target) const {
    const HttpResponse r = get(target);
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    EXPECT_EQ(reply_header(r, "Content-Type"), "application/json") << target;
    return nlohmann::ordered_json::parse(r.body);
  }

  // Members are destroyed in reverse order, so the directory and the clock, declared first,
  // outlive the devices and the router that were set up with them.
  vt::TempDir dir_{"project-routes"};
  vt::SteppedClock clock_{0};
  std::shared_ptr<RemoteDevices> devices_;
  std::shared_ptr<CurrentWorkspaceSlot> workspace_;
  std::shared_ptr<const agent::roster::RosterServices> roster_;
  // Kept so that a test can ask the routes' own avatar cache which built-in portrait it expects.
  std::shared_ptr<const PhoneProjectReads> reads_;
  Router router_;
  std::string token_;
};

TEST_F(ProjectRoutesTest, AnswersOnlyAPairedDevice) {
  seed_team();
  struct Case {
    std::string target;
    std::optional<std::string> authorization;
    int status;
  };
  const std::string bearer = "Bearer " + token_;
  // A malformed draft id without a token gives 401 and not 400, so the pairing check comes before
  // the id is read. The right token under the Basic scheme is refused as well.
  const std::vector<Case> cases = {
      {"/roster", bearer, 200},
      {"/roster", std::nullopt, 401},
      {"/roster", "Bearer wrong", 401},
      {"/roster", "Basic " + token_, 401},
      // Only the portraits take the token as a query (an image element).
      {"/roster?token=" + token_, std::nullopt, 401},
      {"/progress", std::nullopt, 401},
      {"/progress", bearer, 200},
      {"/draft/1", std::nullopt, 401},
      {"/draft/abc", std::nullopt, 401},
      {"/avatar/agt_lead", std::nullopt, 401},
      {"/avatar/agt_lead?token=" + token_, std::nullopt, 200},
      {"/avatar/agt_lead/idle?token=" + token_, std::nullopt, 200},
      {"/avatar/agt_lead/idle?token=nope", std::nullopt, 401},
      {"/avatar/agt_lead/idle", bearer, 200},
  };
  for (const Case& c : cases) {
    HttpRequest r;
    r.method = "GET";
    r.target = c.target;
    if (c.authorization) r.headers.emplace_back("Authorization", *c.authorization);
    const HttpResponse reply = router_.handle(r);
    EXPECT_EQ(reply.status, c.status) << c.target << " " << c.authorization.value_or("(none)");
    if (c.status == 401) {
      EXPECT_EQ(reply.body, "pair this device first") << c.target;
    }
  }

  // A revoked phone is refused at once.
  const auto listed = devices_->list_paired_devices();
  // Must stop the test when it fails, since the next line reads the first entry.
  ASSERT_EQ(listed.size(), 1u);
  // The token that was accepted above is refused from here on, which shows that the routes ask the
  // device list on every request and do not remember an earlier success.
  devices_->revoke_device(listed[0].first);
  EXPECT_EQ(get("/roster").status, 401);
  EXPECT_EQ(get("/avatar/agt_lead").status, 401);
}

TEST_F(ProjectRoutesTest, AnswersOnlyGetAndHead) {
  seed_team();
  // Sent with a valid token, so the 405 is about the method and not about pairing.
  const HttpResponse post = get("/roster", "POST");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(reply_header(post, "Allow"), "GET, HEAD");
  const HttpResponse full = get("/roster");
  const HttpResponse head = get("/roster", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  // A HEAD reply has no body, so the length a GET would have sent travels in its own field.
  EXPECT_EQ(head.head_length, full.body.size());
  EXPECT_EQ(reply_header(head, "Content-Type"), "application/json");
}

TEST_F(ProjectRoutesTest, ListsTheSeededTeamInFileOrderWithEveryPortrait) {
  seed_team();
  const std::vector<agent::roster::Agent> team = agent::roster::load_agents(root());
  // The loop below indexes both lists by the same number, so the sizes have to agree before it
  // starts.
  ASSERT_EQ(team.size(), 6u);
  const nlohmann::ordered_json body = get_json("/roster");
  ASSERT_EQ(body.size(), 1u);
  const auto& agents = body.at("agents");
  ASSERT_EQ(agents.size(), team.size());
  // The exact key order of each agent; it is compared as a sequence, so a key that is added, lost
  // or moved fails.
  const std::vector<std::string> keys = {"id",       "displayName",    "class",           "color",
                                         "level",    "bar",            "avatarUrl",       "idleAvatarUrl",
                                         "executeAvatarUrl", "errorAvatarUrl", "sigil",      "runs"};
  for (std::size_t i = 0; i < team.size(); ++i) {
    const auto& a = agents[i];
    std::vector<std::string> got;
    for (auto it = a.begin(); it != a.end(); ++it) got.push_back(it.key());
    EXPECT_EQ(got, keys) << i;
    EXPECT_EQ(a.at("id"), team[i].id);
    EXPECT_EQ(a.at("displayName"), team[i].display_name);
    EXPECT_EQ(a.at("sigil"), team[i].sigil);
    EXPECT_EQ(a.at("runs"), 0);
    EXPECT_EQ(a.at("level"), 1);
    // JSON numbers 0 and 0.0 compare equal, so the type is checked apart from the value.
    EXPECT_TRUE(a.at("bar").is_number_float());
    EXPECT_EQ(a.at("bar").get<double>(), 0.0);
    // No portrait files: all four are the built-in portrait, inline.
    const std::string builtin = *reads_->avatars->portrait_url(team[i].id);
    for (const char* key : {"avatarUrl", "idleAvatarUrl", "executeAvatarUrl", "errorAvatarUrl"}) {
      EXPECT_EQ(a.at(key), builtin) << team[i].id << " " << key;
    }
  }
  // Looks at the raw text, because parsing hides how the number was written. The comma at the end
  // makes sure that nothing follows "0.0".
  EXPECT_NE(get("/roster").body.find("\"bar\":0.0,"), std::string::npos);
}

TEST_F(ProjectRoutesTest, PortraitUrlsFallFromTheFaceToTheIconToTheRoute) {
  agent::roster::Agent own = agent::roster::Agent::from_class("Own", agent::roster::AgentClass::Scout, {});
  own = own.with_id("agt_own");
  own.runs = 3;
  // Copied after the runs were set, so both agents have three runs and differ only in id. This one
  // gets no portrait files.
  agent::roster::Agent bare = own.with_id("agt_bare");
  ASSERT_TRUE(agent::roster::save_agents(root(), {own, bare}, *roster_).ok());
  // The two shades give two different data URLs, so a picture used for the wrong face would show.
  // Idle and error get no file on purpose.
  vt::write_text(avatars() / "agt_own-icon.png", project_png(40, 10));
  vt::write_text(avatars() / "agt_own-execute.png", project_png(40, 200));

  const nlohmann::ordered_json body = get_json("/roster");
  const auto& a = body.at("agents").at(0);
  // The expected URLs come from a cache of the test's own, read from the files, and not from the
  // one the routes use.
  avatars::AvatarCache cache;
  const std::string icon = *avatars::avatar_data_url(cache, root(), avatars() / "agt_own-icon.png");
  const std::string execute = *avatars::avatar_data_url(cache, root(), avatars() / "agt_own-execute.png");
  // The icon serves as the main portrait and stands in for the two faces without a file, idle and
  // error; execute has its own file and uses it.
  EXPECT_EQ(a.at("avatarUrl"), icon);
  EXPECT_EQ(a.at("idleAvatarUrl"), icon);
  EXPECT_EQ(a.at("executeAvatarUrl"), execute);
  EXPECT_EQ(a.at("errorAvatarUrl"), icon);
  EXPECT_EQ(a.at("class"), "scout");
  EXPECT_EQ(a.at("runs"), 3);
  EXPECT_EQ(a.at("level"), 2);  // 2 to 7 runs
  // (3 - 2) / (8 - 2), written as the shortest decimal of the float.
  EXPECT_NE(get("/roster").body.find("\"bar\":0.16666667,"), std::string::npos);

  const auto& b = body.at("agents").at(1);
  // With neither files nor a built-in portrait under this id there is nothing to put inline, so
  // the roster gives the address of the portrait route for each face.
  EXPECT_EQ(b.at("avatarUrl"), "/avatar/agt_bare");
  EXPECT_EQ(b.at("idleAvatarUrl"), "/avatar/agt_bare/idle");
  EXPECT_EQ(b.at("executeAvatarUrl"), "/avatar/agt_bare/execute");
  EXPECT_EQ(b.at("errorAvatarUrl"), "/avatar/agt_bare/error");
}

TEST_F(ProjectRoutesTest, ServesPortraitsAsStoredOrTheBuiltInOne) {
  seed_team();
  std::vector<agent::roster::Agent> team = agent::roster::load_agents(root());
  // Two copies of the lead under new ids. The first has no built-in portrait; the second, joined
  // to the avatars folder as a path, would lead out of it.
  team.push_back(team[0].with_id("agt_plain"));
  team.push_back(team[0].with_id("../agt_lead"));
  ASSERT_TRUE(agent::roster::save_agents(root(), team, *roster_).ok());
  const std::string png = project_png(8, 90);
  vt::write_text(avatars() / "agt_scout-icon.png", png);
  // The reply sends the stored bytes without decoding them, so even this text goes out as
  // image/png.
  vt::write_text(avatars() / "agt_scout-recall.png", "not a picture at all");
  // The file exists, but "thinking" is not one of the known faces, so its route must answer 404
  // and not read it.
  vt::write_text(avatars() / "agt_scout-thinking.png", png);
  vt::write_text(avatars() / "agt_plain-learn.png", png);

  struct Case {
    std::string target;
    int status;
    std::string type;
    std::string body;
  };
  const std::string lead = portrait_bytes("agt_lead");
  const std::string scout = portrait_bytes("agt_scout");
  // If the built-in portrait were missing, the rows that expect it would compare with an empty
  // string and say nothing useful.
  ASSERT_FALSE(lead.empty());
  // A row passes through up to three steps: the agent must be in the roster, then its file is
  // tried, then the built-in portrait. So agt_plain answers for "learn", where it has a file, but
  // gives 404 for "idle", where it has neither.
  std::vector<Case> cases = {
      {"/avatar/agt_lead", 200, "image/jpeg", lead},
      {"/avatar/agt_scout", 200, "image/png", png},
      {"/avatar/agt_scout/recall", 200, "image/png", "not a picture at all"},
      // A missing face falls to the built-in portrait, not the icon file.
      {"/avatar/agt_scout/idle", 200, "image/jpeg", scout},
      {"/avatar/agt_scout/thinking", 404, "", ""},
      {"/avatar/agt_plain/learn", 200, "image/png", png},
      {"/avatar/agt_plain", 404, "", ""},
      {"/avatar/agt_plain/idle", 404, "", ""},
      {"/avatar/agt_nobody", 404, "", ""},
      // An id that may not name a file reads none; it has no built-in
      // portrait either.
      {"/avatar/..%2Fagt_lead", 404, "", ""},
      {"/avatar/..%2Fagt_lead/idle", 404, "", ""},
  };
  // The lead has no files at all, so each known face must give the same built-in picture.
  for (std::string_view face : avatars::kExpressions) {
    cases.push_back({"/avatar/agt_lead/" + std::string(face), 200, "image/jpeg", lead});
  }
  for (const Case& c : cases) {
    const HttpResponse r = get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    // The rows with 404 leave the type empty, so it is compared only where a picture is expected.
    if (c.status == 200) {
      EXPECT_EQ(reply_header(r, "Content-Type"), c.type) << c.target;
    }
    EXPECT_FALSE(reply_header(r, "Cache-Control")) << c.target;
  }
}

TEST_F(ProjectRoutesTest, AnswersDraftsByTheirId) {
  // Each record tests one rule. Of two records with id 1 the first counts. A text that is not a
  // string reads as empty, and missing images as an empty list, while images of another shape pass
  // through unchanged. An entry whose id is negative or written as a fraction, or which is no
  // object, is skipped without harm to the others.
  vt::write_text(root() / ".vessarin" / "prompt-drafts.json", R"([
    {"id": 1, "text": "first", "images": ["data:image/png;base64,AA"]},
    {"id": 1, "text": "second"},
    {"id": 2, "text": 42},
    {"id": 3, "text": "no images"},
    {"id": -1, "text": "negative"},
    {"id": 1.5, "text": "fraction"},
    {"id": 4.0, "text": "float"},
    "not an object",
    {"id": 18446744073709551615, "text": "max", "images": {"any": "value"}}
  ])");
  struct Case {
    std::string id;
    int status;
    std::string body;
  };
  // "01" is read as the number 1. "4" is a valid id, but the file has 4.0, which is not an
  // integer, so the answer is 404. "-1" is refused with 400 although a record has that id.
  // 18446744073709551616 is 2 to the power of 64, one more than the type can hold, and is refused
  // too.
  const std::vector<Case> cases = {
      {"1", 200, R"({"id":1,"text":"first","images":["data:image/png;base64,AA"]})"},
      {"01", 200, R"({"id":1,"text":"first","images":["data:image/png;base64,AA"]})"},
      {"2", 200, R"({"id":2,"text":"","images":[]})"},
      {"3", 200, R"({"id":3,"text":"no images","images":[]})"},
      {"4", 404, ""},
      {"5", 404, ""},
      {"18446744073709551615", 200, R"({"id":18446744073709551615,"text":"max","images":{"any":"value"}})"},
      {"18446744073709551616", 400, ""},
      {"abc", 400, ""},
      {"-1", 400, ""},
      {"1.5", 400, ""},
      {"%201", 400, ""},
  };
  for (const Case& c : cases) {
    const HttpResponse r = get("/draft/" + c.id);
    EXPECT_EQ(r.status, c.status) << c.id;
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.body) << c.id;
      EXPECT_EQ(reply_header(r, "Cache-Control"), "no-store") << c.id;
      EXPECT_EQ(reply_header(r, "Content-Type"), "application/json") << c.id;
    } else if (c.status == 404) {
      // Only a 404 must have an empty body; for a 400 the table checks the status and no more.
      EXPECT_TRUE(r.body.empty()) << c.id;
    }
  }
}

// The file the window's Prompt queue writes is the one the phone reads.
TEST_F(ProjectRoutesTest, ReadsTheDraftsTheWindowSaved) {
  std::vector<files::PromptDraft> drafts(2);
  drafts[0].id = 3;
  drafts[0].text = "from the window";
  drafts[0].images = {"data:image/png;base64,AA"};
  // The documents are saved with the draft but do not appear in the reply, which has just the id,
  // the text and the images.
  drafts[0].documents = {{"a.md", "attached/a.md", "external", "3/a.md"}};
  // Only the id is set, so the reply must fill in an empty text and an empty list.
  drafts[1].id = 8;
  ASSERT_TRUE(files::save_prompt_drafts(root(), drafts).ok());
  EXPECT_EQ(get("/draft/3").body, R"({"id":3,"text":"from the window","images":["data:image/png;base64,AA"]})");
  EXPECT_EQ(get("/draft/8").body, R"({"id":8,"text":"","images":[]})");
}

TEST_F(ProjectRoutesTest, AnswersNoDraftFromAFileItCannotUse) {
  const stdfs::path file = root() / ".vessarin" / "prompt-drafts.json";
  EXPECT_EQ(get("/draft/1").status, 404);  // no file
  // In turn an empty file, a cut-off one, an object where a list belongs, a list without objects,
  // and a valid list with text after it. The last one contains id 1 and still gives 404, so a file
  // that does not parse is refused as a whole.
  for (const char* text : {"", "{", R"({"id": 1, "text": "x"})", "[1, 2]", R"([{"id": 1}] junk)"}) {
    vt::write_text(file, text);
    EXPECT_EQ(get("/draft/1").status, 404) << text;
  }
  // A repeated key is still JSON the queue may have written: its last value.
  vt::write_text(file, R"([{"id": 7, "text": "a", "text": "b"}])");
  EXPECT_EQ(get("/draft/7").body, R"({"id":7,"text":"b","images":[]})");
}

TEST_F(ProjectRoutesTest, WritesTheProgressionStatistics) {
  const nlohmann::ordered_json body = get_json("/progress");
  std::vector<std::string> top;
  for (auto it = body.begin(); it != body.end(); ++it) top.push_back(it.key());
  EXPECT_EQ(top, (std::vector<std::string>{"stats", "achievements"}));
  // The phone gets these names in this order, also for a project with no history.
  const std::vector<std::string> stat_keys = {
      "changesTotal", "features",   "fixes",         "refactors",       "docs",
      "missionsCompleted", "levelUps", "memories",   "skills",          "brainLevel",
      "topSkillLevel", "peakReliability", "dayStreak", "onboardingDone", "activeDays"};
  std::vector<std::string> got;
  for (auto it = body.at("stats").begin(); it != body.at("stats").end(); ++it) got.push_back(it.key());
  EXPECT_EQ(got, stat_keys);
  const auto& achievements = body.at("achievements");
  // An open project lists all ten achievements even when nothing is earned yet; with no project
  // open the list is empty. The check stops the test because the first entry is read next.
  ASSERT_EQ(achievements.size(), 10u);
  std::vector<std::string> keys;
  for (auto it = achievements[0].begin(); it != achievements[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "desc", "iconKey", "value", "tiersReached", "totalTiers",
                                            "tierLabel", "nextThreshold", "earnedAt"}));
}

TEST_F(ProjectRoutesTest, AnswersTheEmptyStateWithNoProjectOpen) {
  // The team is written before the project is closed, so the empty replies come from the closing
  // and not from a project without agents.
  seed_team();
  workspace_->set_current_workspace(std::nullopt);
  EXPECT_EQ(get("/roster").body, R"({"agents":[]})");
  EXPECT_EQ(get("/progress").body,
            R"({"stats":{"changesTotal":0,"features":0,"fixes":0,"refactors":0,"docs":0,"missionsCompleted":0,)"
            R"("levelUps":0,"memories":0,"skills":0,"brainLevel":0,"topSkillLevel":0,"peakReliability":0.0,)"
            R"("dayStreak":0,"onboardingDone":0,"activeDays":0},"achievements":[]})");
  // The lead has a built-in portrait that needs no file, and still gets 404: without an open
  // project there is no roster to find the id in.
  for (const char* target : {"/avatar/agt_lead", "/avatar/agt_lead/idle", "/draft/1"}) {
    const HttpResponse r = get(target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_TRUE(r.body.empty()) << target;
  }
  // A bad id is refused as such whether or not a project is open.
  EXPECT_EQ(get("/draft/x").status, 400);
}

TEST_F(ProjectRoutesTest, ReadsAnInvalidRosterAsEmpty) {
  vt::write_text(root() / ".vessarin" / "brain" / "agents.json", "{ not json");
  EXPECT_EQ(get("/roster").body, R"({"agents":[]})");
  // The portrait routes look the id up in the roster, so a roster that cannot be read takes the
  // built-in portrait away as well.
  EXPECT_EQ(get("/avatar/agt_lead").status, 404);
}

// Covers three gaps in turn: no reads at all, reads whose members are empty, and no device list to
// check tokens against. Each call must leave the router untouched, so the paths do not exist,
// instead of adding routes that lack what they need.
TEST(ProjectRoutesMount, MountsNothingWithoutItsServices) {
  vt::SteppedClock clock{0};
  auto devices = load_remote_devices(std::nullopt, clock, NoticeSink([](const std::string&) {}));
  auto workspace = std::make_shared<CurrentWorkspaceSlot>();
  Router router;
  add_project_routes(router, devices, workspace, nullptr);
  add_project_routes(router, devices, workspace, std::make_shared<const PhoneProjectReads>());
  add_project_routes(router, nullptr, workspace,
                     phone_project_reads(std::make_shared<agent::roster::RosterServices>(),
                                         std::make_shared<avatars::AvatarCache>(), NoticeSink([](const std::string&) {})));
  EXPECT_TRUE(router.empty());
}

TEST(DraftIdSegment, TakesOnlyAnUnsigned64BitDecimal) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> id;
  };
  // The largest accepted value is 2 to the power of 64 minus 1. One more must give no id instead
  // of wrapping round to 0, which would name another draft. Signs, spaces, fractions and exponents
  // are refused, so the whole text has to be digits.
  const std::vector<Case> cases = {
      {"0", 0},         {"42", 42},       {"18446744073709551615", 18446744073709551615ull},
      {"", std::nullopt}, {"+1", std::nullopt}, {"-1", std::nullopt}, {"1.5", std::nullopt},
      {"1e3", std::nullopt}, {" 1", std::nullopt}, {"18446744073709551616", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_draft_id(c.text), c.id) << c.text;
}

}  // namespace
}  // namespace vessarin::remote::mod
