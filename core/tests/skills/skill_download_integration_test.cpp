// The skill text download against a real HTTPS server: Python's http.server
// under ssl with a certificate from a throw-away CA that openssl makes and
// the test hands in. The request's headers, the size limit at its edge, the
// UTF-8 check, status failures and their phrases, redirects (ten, an
// eleventh, one to plain http), a body cut short, and the two 15-second
// limits on a stepped clock (a trickled body, a server that never answers).
#include "skills/skill_download.hpp"

#include "skills/skill_authoring.hpp"
#include "skills/skills_library.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/loopback_tls.hpp"
#include "support/peers.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"

namespace vessarin::skills {
namespace {

namespace stdfs = std::filesystem;
namespace vt = ::vessarin::testing;
using namespace std::chrono_literals;

class SkillDownload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (vt::missing_peer("python3") || vt::missing_peer("openssl")) return;
    folder_ = new vt::TempDir("skill-download");
    const stdfs::path dir = folder_->path();
    // A CA, and a server certificate it signed for 127.0.0.1.
    const bool made = vt::make_loopback_certificates(dir, "Skill Test CA");
    if (!made) return;
    platform::ChildProcess::Options options;
    options.argv = {"python3", (vt::source_dir() / "core" / "tests" / "skills" / "skill_https_server.py").string(),
                    (dir / "server.pem").string(), (dir / "server.key").string(), dir.string()};
    options.pipe_stdin = false;
    options.on_stderr = [](std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stderr); };
    auto child = platform::ChildProcess::spawn(std::move(options));
    if (!child) return;
    server_ = child->release();
    if (!vt::wait_for_file(dir / "port")) return;
    port_ = std::stoi(vt::read_text(dir / "port"));
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("openssl");
    ASSERT_NE(port_, 0) << "the HTTPS server did not start";
  }

  static std::string url(const std::string& path) { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  static SkillFetchOptions options(const Clock* clock = nullptr) {
    return SkillFetchOptions{clock, (folder_->path() / "ca.pem").string()};
  }
  // The text, or the message prefixed by "error: ".
  static std::string fetch(const std::string& path, const Clock* clock = nullptr) {
    auto text = fetch_skill_text(url(path), options(clock));
    return text ? *text : "error: " + text.error().message;
  }

  static inline vt::TempDir* folder_ = nullptr;
  static inline platform::ChildProcess* server_ = nullptr;
  static inline int port_ = 0;
};

TEST_F(SkillDownload, TheRequestCarriesOnlyTheUserAgentAndAccept) {
  EXPECT_EQ(fetch("/headers"), "names=accept,host,user-agent\nuser-agent=halvicor-kestro\naccept=*/*\n");
}

TEST_F(SkillDownload, Outcomes) {
  const std::string limit_body(kSkillTextLimitBytes, 'a');
  const struct {
    const char* path;
    std::string outcome;
  } cases[] = {
      {"/size/0", ""},
      {"/size/262144", limit_body},
      {"/size/262145", "error: Skill content exceeds the size limit."},
      {"/size/5000000", "error: Skill content exceeds the size limit."},
      // Over the limit and not UTF-8: the size decides.
      {"/size-ff/262145", "error: Skill content exceeds the size limit."},
      {"/size-ff/10", "error: Skill content is not valid UTF-8."},
      {"/status/404", "error: fetch failed: HTTP 404 Not Found"},
      {"/status/599", "error: fetch failed: HTTP 599 <unknown status code>"},
      {"/status/500", "error: fetch failed: HTTP 500 Internal Server Error"},
      {"/not-modified", "error: fetch failed: HTTP 304 Not Modified"},
      {"/no-content", ""},
      {"/partial", "part"},
      {"/bom", "\xef\xbb\xbf# Skill\n"},
      {"/cut", "error: Skill content is not valid UTF-8."},
      // The body comes as it was sent: gzip bytes are not text.
      {"/gzip", "error: Skill content is not valid UTF-8."},
      {"/redirect/10", "arrived"},
      {"/redirect/3", "arrived"},
  };
  for (const auto& c : cases) EXPECT_EQ(fetch(c.path), c.outcome) << c.path;
}

TEST_F(SkillDownload, RedirectsThatCannotBeFollowedNameTheGivenUrl) {
  EXPECT_EQ(fetch("/redirect/11"), "error: error following redirect for url (" + url("/redirect/11") + ")");
  EXPECT_EQ(fetch("/to-http"), "error: error following redirect for url (" + url("/to-http") + ")");
}

TEST_F(SkillDownload, UrlsTheClientCannotUse) {
  EXPECT_EQ(fetch_skill_text("https://", options()).error().message, "builder error for url (https:///)");
  EXPECT_EQ(fetch_skill_text("https://exa mple.com/SKILL.md", options()).error().message, "builder error");
  EXPECT_EQ(fetch_skill_text("not a url", options()).error().message, "builder error");
  // Nothing listens on port 1.
  const std::string closed = "https://127.0.0.1:1/SKILL.md";
  EXPECT_EQ(fetch_skill_text(closed, options()).error().message, "error sending request for url (" + closed + ")");
  // An unknown certificate root is a failed handshake.
  auto untrusted = fetch_skill_text(url("/size/1"));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().message, "error sending request for url (" + url("/size/1") + ")");
}

TEST_F(SkillDownload, ABodyCutShortGivesTheClientsOwnWords) {
  const std::string outcome = fetch("/short");
  EXPECT_TRUE(outcome.starts_with("error: ")) << outcome;
  EXPECT_FALSE(outcome.starts_with("error: error sending request")) << outcome;
  EXPECT_NE(outcome, "error: error decoding response body");
}

TEST_F(SkillDownload, ATrickledBodyEndsAtTheBodyLimit) {
  // Time stands still until the head is out, then each reading is a second
  // on: the head limit cannot fire, the body limit does after 15 readings.
  vt::SteppedClock clock(0);
  std::jthread starter([&clock] {
    EXPECT_TRUE(vt::wait_for_file(folder_->path() / "trickled"));
    clock.set_step(1'000);
  });
  EXPECT_EQ(fetch("/trickle?mark=trickled", &clock), "error: error decoding response body");
  EXPECT_GE(clock.monotonic_ms(), kSkillFetchLimitMs);
}

TEST_F(SkillDownload, AServerThatNeverAnswersEndsAtTheHeadLimit) {
  vt::SteppedClock clock(1'000);
  EXPECT_EQ(fetch("/silent", &clock), "error: error sending request for url (" + url("/silent") + ")");
  EXPECT_GE(clock.monotonic_ms(), kSkillFetchLimitMs);
}

// Installing from an https address of one SKILL.md: the download above under
// the skill tools' rules.
TEST_F(SkillDownload, AFetchedDocumentInstallsWithoutItsByteOrderMark) {
  vt::TempDir ws("skill-fetch-ws");
  vt::write_text(folder_->path() / "bom-skill.md", "\xEF\xBB\xBF\xEF\xBB\xBF---\nname: Fetched Way\ndescription: From afar\n---\nDo it.\n");
  vt::write_text(folder_->path() / "bare-skill.md", "---\nname: Bare\n---\nNo description here.\n");
  SkillSourceOptions o;
  o.ca_file = (folder_->path() / "ca.pem").string();
  auto installed = install_skill(ws.path(), url("/file/bom-skill.md"), o);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(*installed, std::vector<std::string>{"fetched-way"});
  EXPECT_EQ(vt::read_text(project_skills_dir(ws.path()) / "fetched-way" / "SKILL.md"),
            "---\nname: Fetched Way\ndescription: From afar\n---\nDo it.\n");

  // Preview takes a document without description; install refuses it.
  auto preview = preview_skill(url("/file/bare-skill.md"), o);
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(preview->kind, "url");
  EXPECT_EQ(preview->name, "Bare");
  EXPECT_EQ(preview->description, "");
  EXPECT_EQ(preview->body_excerpt, "No description here.");
  auto refused = install_skill(ws.path(), url("/file/bare-skill.md"), o);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "SKILL.md is missing a `description` frontmatter field.");
  EXPECT_FALSE(stdfs::exists(project_skills_dir(ws.path()) / "bare"));
  // The download's own failures come through as they are.
  auto missing = install_skill(ws.path(), url("/status/404"), o);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "fetch failed: HTTP 404 Not Found");
  auto nameless = preview_skill(url("/size/10"), o);
  ASSERT_FALSE(nameless);
  EXPECT_EQ(nameless.error().message, "SKILL.md is missing a `name` frontmatter field.");
}

}  // namespace
}  // namespace vessarin::skills
