// The paired-device store: pairing codes on a stepped clock, the pairing
// request's refusals, the file (digests only, strict load, corrupt files
// moved aside) and the device-token check in front of a route.
#include "phone/remote_devices.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"
#include "util/notice_sink.hpp"

namespace vessarin::remote::mod {
namespace {

namespace vt = ::vessarin::testing;

// Drives the paired-device store the way a phone and the window do, and looks at its file from
// outside. A test loads a store over a temporary folder, issues a pairing code, redeems it through
// the pairing request for a token, then checks that token directly or through a guarded route.
// Stores loaded in the same test share one folder, one clock and one list of notices, which is how
// reloading is tested. Time moves only when a test advances the clock, so expiry is checked to the
// millisecond.
HttpRequest pair_post(std::string body, std::string content_type = "application/json") {
  HttpRequest r;
  r.method = "POST";
  r.target = "/pair";
  // An empty type leaves the header out altogether, so a missing Content-Type can be a row beside
  // a wrong one.
  if (!content_type.empty()) r.headers.emplace_back("Content-Type", content_type);
  r.body = std::move(body);
  return r;
}

// Binary mode keeps the bytes as they are for exact comparison. A missing file reads as an empty
// string.
std::string devices_read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder object,
// a clock at 0 and no notices.
class RemoteDevicesTest : public ::testing::Test {
 protected:
  // Each call reads the file as it stands at that moment. The notice callback holds a pointer to
  // the fixture, so a store must not be kept beyond the test body.
  std::shared_ptr<RemoteDevices> load() {
    return load_remote_devices(dir_.path(), clock_, NoticeSink([this](const std::string& t) { notices_.push_back(t); }));
  }
  std::filesystem::path file() const { return dir_.path() / "remote-devices.json"; }
  // Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
  // the text is complete before a following load.
  void write(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }

  vt::TempDir dir_{"remote-devices"};
  vt::SteppedClock clock_{0};
  std::vector<std::string> notices_;
};

TEST_F(RemoteDevicesTest, RefusesBadRequestsWithTheirStatus) {
  auto store = load();
  // One code serves every row, so a refusal that used it up would show in the successful pairing
  // after the loop.
  const std::string code = store->issue_pairing_code();
  struct Case {
    std::string body, content_type;
    int status;
  };
  // The status tells how far a request got: 415 for the content type even with a good body, 400
  // for text that is not JSON, 422 for JSON of the wrong shape, and 401 for a well-formed request
  // with an unknown code. A repeated key is refused even when both values are the same valid code,
  // and so is an array of three items.
  const std::vector<Case> cases = {
      {"{\"code\":\"" + code + "\"}", "text/plain", 415},
      {"{\"code\":\"" + code + "\"}", "", 415},
      {"{", "application/json", 400},
      {"{\"code\":\"" + code + "\"} x", "application/json", 400},
      {"{\"code\":1}", "application/json", 422},
      {"{\"name\":\"a\"}", "application/json", 422},
      {"{\"code\":\"" + code + "\",\"code\":\"" + code + "\"}", "application/json", 422},
      {"{\"code\":\"" + code + "\",\"name\":5}", "application/json", 422},
      {"[]", "application/json", 422},
      {"[\"" + code + "\",\"a\",\"b\"]", "application/json", 422},
      {"\"" + code + "\"", "application/json", 422},
      {"{\"code\":\"nope\"}", "application/json", 401},
  };
  for (const Case& c : cases) {
    const HttpResponse r = store->handle_pair(pair_post(c.body, c.content_type));
    EXPECT_EQ(r.status, c.status) << c.body << " " << c.content_type;
  }
  // None of those consumed the code.
  EXPECT_EQ(store->handle_pair(pair_post("{\"code\":\"" + code + "\"}")).status, 200);
  EXPECT_EQ(store->handle_pair(pair_post("{\"code\":\"nope\"}")).body, "invalid or expired pairing code");
}

TEST_F(RemoteDevicesTest, RedeemsACodeOnceForATokenAndANamedDevice) {
  auto store = load();
  const std::string code = store->issue_pairing_code();
  EXPECT_EQ(code.size(), 36u);
  // The body may also be an array of code and optional name. The media type is matched without
  // regard to case and with its parameter ignored, and the name is trimmed from " Pixel " to
  // "Pixel".
  const HttpResponse r = store->handle_pair(pair_post("[\"" + code + "\",\" Pixel \"]", "Application/JSON; charset=utf-8"));
  ASSERT_EQ(r.status, 200) << r.body;
  // Checked on the raw text, because the parsed reply no longer shows that the token comes first.
  ASSERT_EQ(r.body.rfind("{\"token\":\"", 0), 0u) << r.body;
  auto reply = json::parse(r.body);
  ASSERT_TRUE(reply);
  const std::string token = (*reply)["token"].get<std::string>();
  // 64 lowercase hex digits carry 4 bits each, which makes 256 bits.
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ((*reply)["device"]["name"], "Pixel");
  EXPECT_EQ((*reply)["device"]["id"].get<std::string>().size(), 36u);
  EXPECT_TRUE(store->check_device_token(token));
  EXPECT_FALSE(store->check_device_token(std::nullopt));
  EXPECT_FALSE(store->check_device_token(""));
  // The last 63 characters of a valid token are not enough; the whole token has to match.
  EXPECT_FALSE(store->check_device_token(token.substr(1)));
  EXPECT_EQ(store->handle_pair(pair_post("[\"" + code + "\"]")).status, 401);
}

TEST_F(RemoteDevicesTest, NamesTheDevicePhoneWithoutAUsableName) {
  auto store = load();
  // The name is absent, null, plain spaces, or the ideographic space U+3000 as a JSON escape. All
  // four count as no name, and the unknown key "x" is ignored. Each pass needs its own code
  // because a pairing uses one up.
  for (const std::string tail : {"", ",\"name\":null", ",\"name\":\"  \"", ",\"name\":\"\\u3000\""}) {
    const std::string code = store->issue_pairing_code();
    const HttpResponse r = store->handle_pair(pair_post("{\"code\":\"" + code + "\"" + tail + ",\"x\":1}"));
    ASSERT_EQ(r.status, 200) << tail;
    EXPECT_EQ((*json::parse(r.body))["device"]["name"], "phone") << tail;
  }
  const std::string code = store->issue_pairing_code();
  // The literal is split after \xff because a following b would be read as another hex digit. The
  // byte 0xFF is never valid UTF-8, and it comes back as U+FFFD, the bytes EF BF BD, instead of
  // failing the request.
  const HttpResponse bad = store->handle_pair(pair_post("{\"code\":\"" + code + "\",\"name\":\"a\xff" "b\"}"));
  ASSERT_EQ(bad.status, 200);
  EXPECT_EQ((*json::parse(bad.body))["device"]["name"], "a\xef\xbf\xbd" "b");
  // Four devices from the loop and one from the bad name: devices with equal names stay separate.
  EXPECT_EQ(store->list_paired_devices().size(), 5u);
}

TEST_F(RemoteDevicesTest, CodesLastJustUnderTwoMinutes) {
  auto store = load();
  const std::string old_code = store->issue_pairing_code();
  clock_.advance_ms(60'000);
  const std::string young = store->issue_pairing_code();
  clock_.advance_ms(59'999);  // old_code is 119.999 s old
  EXPECT_EQ(store->handle_pair(pair_post("[\"" + old_code + "\"]")).status, 200);
  // Issued at 119,999 ms. After two more steps of 60,000 the clock stands at 239,999, so this code
  // is 120,000 ms old and refused, while one of 119,999 ms is accepted: the limit itself is
  // already too late.
  const std::string edge = store->issue_pairing_code();
  clock_.advance_ms(60'000);  // young: 119.999 s
  EXPECT_EQ(store->handle_pair(pair_post("[\"" + young + "\"]")).status, 200);
  clock_.advance_ms(60'000);  // edge: exactly 120 s
  EXPECT_EQ(store->handle_pair(pair_post("[\"" + edge + "\"]")).status, 401);
}

TEST_F(RemoteDevicesTest, KeepsOnlyDigestsInAPrivateFileThatReloads) {
  auto store = load();
  std::vector<std::string> tokens;
  // The same name twice, to show that each pairing makes its own device and token.
  for (const char* name : {"a", "a"}) {
    const std::string code = store->issue_pairing_code();
    const HttpResponse r = store->handle_pair(pair_post("[\"" + code + "\",\"" + name + "\"]"));
    tokens.push_back((*json::parse(r.body))["token"].get<std::string>());
  }
  EXPECT_NE(tokens[0], tokens[1]);
  const std::string text = devices_read(file());
  for (const std::string& t : tokens) EXPECT_EQ(text.find(t), std::string::npos);
  // Pins the key order, the indentation and the digest prefix, so a change in how the file is
  // written shows up here.
  EXPECT_EQ(text.rfind("{\n  \"require_auth\": true,\n  \"devices\": [\n    {\n      \"token\": \"sha256:", 0), 0u) << text;
  EXPECT_NE(text.back(), '\n');
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second store knows only what the file holds, so the digests must be enough to recognise both
  // tokens. A good file loads without a notice.
  auto again = load();
  EXPECT_TRUE(again->check_device_token(tokens[0]));
  EXPECT_TRUE(again->check_device_token(tokens[1]));
  EXPECT_EQ(again->list_paired_devices().size(), 2u);
  EXPECT_TRUE(notices_.empty());
}

TEST_F(RemoteDevicesTest, DigestsPlainTokensAndLetTheLaterDuplicateWin) {
  // A file written by hand, with plain tokens, the switch off and t1 listed twice.
  write(R"({"require_auth": false, "devices": [
    {"token": "t1", "id": "first", "name": "A"},
    {"token": "t2", "id": "other", "name": "B"},
    {"token": "t1", "id": "second", "name": "C"}]})");
  auto store = load();
  EXPECT_TRUE(store->check_device_token("t1"));
  // The store demands authentication even though the file says false.
  EXPECT_TRUE(store->require_auth());
  const auto listed = store->list_paired_devices();
  // Three entries but two distinct tokens. The later t1 entry stands after "other", so "second" is
  // at index 1 and "first" is gone.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].first, "second");
  // Loading writes nothing; the next save writes digests and the switch on.
  EXPECT_NE(devices_read(file()).find("\"t1\""), std::string::npos);
  // An unknown id changes nothing and so saves nothing, which leaves the plain token in the file.
  store->revoke_device("nobody");
  EXPECT_NE(devices_read(file()).find("\"t1\""), std::string::npos);
  store->revoke_device("other");
  EXPECT_FALSE(store->check_device_token("t2"));
  const std::string saved = devices_read(file());
  EXPECT_EQ(saved.find("\"t1\""), std::string::npos);
  EXPECT_NE(saved.find("\"require_auth\": true"), std::string::npos);
  EXPECT_TRUE(load()->check_device_token("t1"));
}

// The window's revoke: the token fails at once, the file changes with the
// save that follows (on the blocking pool), and a device not there saves nothing.
TEST_F(RemoteDevicesTest, AForgottenDeviceIsRefusedAtOnceAndGoesFromTheFileWithTheSave) {
  write(R"({"require_auth": true, "devices": [
    {"token": "t1", "id": "first", "name": "A"},
    {"token": "t2", "id": "other", "name": "B"}]})");
  auto store = load();
  // The result tells the caller whether a device was removed, and so whether a save is due.
  EXPECT_FALSE(store->forget_device("nobody"));
  ASSERT_TRUE(store->forget_device("other"));
  EXPECT_FALSE(store->check_device_token("t2"));
  EXPECT_TRUE(store->check_device_token("t1"));
  // Memory and file differ on purpose at this point: the token is already refused, while the entry
  // stays on disk until save() runs.
  EXPECT_NE(devices_read(file()).find("\"other\""), std::string::npos);
  store->save();
  EXPECT_EQ(devices_read(file()).find("\"other\""), std::string::npos);
  EXPECT_FALSE(load()->check_device_token("t2"));
  EXPECT_TRUE(load()->check_device_token("t1"));
}

TEST_F(RemoteDevicesTest, MovesABrokenFileAsideAndStartsEmpty) {
  // In order: text after the JSON, no require_auth, a repeated key, and a device id that is a
  // number. Each makes the whole file count as broken; no part of it is kept.
  const std::vector<std::string> broken = {
      R"({"require_auth": true, "devices": []} junk)",
      R"({"devices": []})",
      R"({"require_auth": true, "require_auth": true, "devices": []})",
      R"({"require_auth": true, "devices": [{"token": "t", "id": 1, "name": "x"}]})",
  };
  for (const std::string& text : broken) {
    // Emptying the folder removes the file moved aside by the previous row, so the count below is
    // for this row alone. The folder itself goes too and has to be made again.
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    notices_.clear();
    write(text);
    auto store = load();
    EXPECT_TRUE(store->list_paired_devices().empty()) << text;
    EXPECT_FALSE(std::filesystem::exists(file())) << text;
    ASSERT_EQ(notices_.size(), 1u) << text;
    EXPECT_NE(notices_[0].find("moved aside"), std::string::npos);
    std::size_t aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      // Only the start of the name is matched because the rest is not fixed here. The content must
      // equal the broken text byte for byte, so nothing the user had is lost.
      if (e.path().filename().string().rfind("remote-devices.json.corrupt-", 0) == 0) {
        ++aside;
        EXPECT_EQ(devices_read(e.path()), text);
      }
    }
    EXPECT_EQ(aside, 1u) << text;
  }
}

TEST_F(RemoteDevicesTest, GuardsARouteWithTheDeviceToken) {
  auto store = load();
  const HttpResponse paired = store->handle_pair(pair_post("[\"" + store->issue_pairing_code() + "\"]"));
  const std::string token = (*json::parse(paired.body))["token"].get<std::string>();
  Router router;
  const auto ok = [](const HttpRequest&, const PathParams&) { return text_response(200, "in"); };
  // The flag decides whether a token in the query string is accepted. Without it only the
  // Authorization header counts; with it either one will do.
  router.add("/header", "GET", require_paired_device(store, false, ok));
  router.add("/query", "GET", require_paired_device(store, true, ok));
  struct Case {
    std::string target, auth;
    int status;
  };
  // The scheme matches in any case, but it must be Bearer and the token must match exactly. An
  // empty query token is refused like a missing one.
  const std::vector<Case> cases = {
      {"/header", "", 401},
      {"/header", "Bearer " + token, 200},
      {"/header", "bearer " + token, 200},
      {"/header", "Bearer x" + token, 401},
      {"/header", "Basic " + token, 401},
      {"/header?token=" + token, "", 401},
      {"/query?a=1&token=" + token, "", 200},
      {"/query?token=", "", 401},
      {"/query", "Bearer " + token, 200},
  };
  for (const Case& c : cases) {
    HttpRequest r;
    r.method = "GET";
    r.target = c.target;
    if (!c.auth.empty()) r.headers.emplace_back("Authorization", c.auth);
    const HttpResponse out = router.handle(r);
    // Seven characters are the length of "Bearer " with its space, enough to show which scheme the
    // row used.
    EXPECT_EQ(out.status, c.status) << c.target << " " << (c.auth.empty() ? "none" : c.auth.substr(0, 7));
    if (out.status == 401) {
      EXPECT_EQ(out.body, "pair this device first");
    }
  }
  // The routes were added before this revoke, so the refusal below shows that the guard asks the
  // store on each request and keeps no earlier answer.
  store->revoke_device(store->list_paired_devices()[0].first);
  HttpRequest r;
  r.method = "GET";
  r.target = "/header";
  r.headers.emplace_back("Authorization", "Bearer " + token);
  EXPECT_EQ(router.handle(r).status, 401);
}

TEST(RemoteDevicesMemory, WithoutAFolderNothingIsWritten) {
  vt::SteppedClock clock(0);
  // With no folder given, pairing and listing work from memory alone.
  auto store = load_remote_devices(std::nullopt, clock, NoticeSink::standard_error());
  EXPECT_EQ(store->handle_pair(pair_post("[\"" + store->issue_pairing_code() + "\"]")).status, 200);
  EXPECT_EQ(store->list_paired_devices().size(), 1u);
}

}  // namespace
}  // namespace vessarin::remote::mod
