// The installed copy's framework against a loopback feed: signatures made by
// the openssl command line, feeds and packages served by the script server.
#include <gtest/gtest.h>

#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_front.hpp"
#include "support/wait.hpp"
#include "update/update_framework.hpp"
#include "update_rig.hpp"
#include "util/encoding.hpp"

namespace vessarin::update {
namespace {

namespace rig = testing::update_rig;
namespace stdfs = std::filesystem;
using testing::read_text;
using testing::write_text;

// The bytes go out as one piece with chunking off, and may be binary, since raw signatures are
// served this way too.
testing::ScriptedResponse body(const std::string& path, const std::string& bytes, int status = 200) {
  testing::ScriptedResponse r;
  r.method = "GET";
  r.path = path;
  r.status = status;
  r.pieces = {bytes};
  r.chunked = false;
  return r;
}

// Gives each test its own folder, loopback server, two key pairs and an installed copy at 0.2.10.
// Signing writes to fixed file names in dir_, so signatures must be made one after the other.
class FeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = rig::make_key(dir_.path(), "release");
    other_ = rig::make_key(dir_.path(), "other");
    rig::make_installed_copy(root(), "0.2.10");
    // These 5003 bytes are no ZIP archive; checking and downloading compare size and hash and do
    // not unpack.
    package_bytes_ = std::string(5000, 'p') + "end";
  }
  stdfs::path root() const { return dir_.path() / "root"; }
  // The program path ties the framework to this copy: VERSION is read under root()/current and
  // downloads go to root()/packages. The address ends in a slash here and has none in other tests;
  // both must lead to feed.json.
  UpdateSources sources() const {
    UpdateSources s;
    s.feed_url = server_.base_url() + "/releases/";
    s.public_key = key_.public_base64;
    s.program = root() / "current" / "bin" / "vessarin";
    return s;
  }
  // Package name, size and hash stay the same whatever `version` is, so a feed for another version
  // differs in that field alone.
  std::string good_feed(const std::string& version = "0.2.11") const {
    return rig::feed_json(version, "vessarin-0.2.11.zip", package_bytes_.size(), encoding::sha256_hex(package_bytes_));
  }
  // Serves `feed` signed by `signer` (its bytes changed afterwards by `after`).
  void serve_feed(const std::string& feed, const rig::SigningKey& signer, const std::string& served = "") {
    server_.add(body("/releases/feed.json", served.empty() ? feed : served));
    server_.add(body("/releases/feed.json.sig", rig::sign(signer, dir_.path(), feed)));
  }
  // ASSERT macros need a function returning void, so a failure is recorded with EXPECT and handed
  // back as null.
  std::unique_ptr<UpdateFramework> framework(const UpdateSources& s) {
    auto made = make_update_framework(s);
    EXPECT_TRUE(made) << made.error().message;
    return made ? std::move(*made) : nullptr;
  }

  testing::TempDir dir_{"vessarin-update"};
  testing::ScriptServer server_;
  rig::SigningKey key_;
  rig::SigningKey other_;
  std::string package_bytes_;
};

// Both feeds carry valid signatures, so the version decides: 0.2.11 over an installed 0.2.10 is
// Available and carries the offer, while a feed for 0.2.10 itself is NoUpdate and carries none. An
// offer must be strictly newer.
TEST_F(FeedTest, ASignedNewerFeedIsAvailableAndAnOlderOneIsNot) {
  serve_feed(good_feed(), key_);
  auto fw = framework(sources());
  ASSERT_TRUE(fw);
  auto check = fw->check_for_updates();
  ASSERT_TRUE(check) << check.error().message;
  EXPECT_EQ(check->outcome, CheckOutcome::Available);
  ASSERT_TRUE(check->info);
  EXPECT_EQ(check->info->offer.version, "0.2.11");
  EXPECT_EQ(check->info->offer.size, package_bytes_.size());
  EXPECT_EQ(*fw->installed_version(), "0.2.10");

  testing::ScriptServer second;
  UpdateSources s = sources();
  s.feed_url = second.base_url();
  const std::string same = good_feed("0.2.10");
  second.add(body("/feed.json", same));
  second.add(body("/feed.json.sig", rig::sign(key_, dir_.path(), same)));
  auto check2 = framework(s)->check_for_updates();
  ASSERT_TRUE(check2) << check2.error().message;
  EXPECT_EQ(check2->outcome, CheckOutcome::NoUpdate);
  EXPECT_FALSE(check2->info);
}

TEST_F(FeedTest, AnEmptySignedFeedOffersNothing) {
  serve_feed("{}", key_);
  auto check = framework(sources())->check_for_updates();
  ASSERT_TRUE(check) << check.error().message;
  EXPECT_EQ(check->outcome, CheckOutcome::FeedEmpty);
}

// The rows also pin the order of the checks: the same HTML page fails on its signature when
// unsigned and on its JSON when signed, so the signature is judged first. From the signed HTML row
// on, the signature is good and the content is refused.
TEST_F(FeedTest, EachBadFeedIsRefusedWithItsText) {
  struct Case {
    const char* what;
    std::string signed_bytes;
    std::string served_bytes;  // empty: as signed
    bool other_key;
    std::string text;
  };
  std::string flipped = good_feed();
  // Offset 4 is the first digit of the last number, so the first 0.2.11 in the text becomes
  // 0.2.21. The length is unchanged and the JSON stays valid, which leaves the signature to catch
  // it.
  flipped[flipped.find("0.2.11") + 4] = '2';
  const std::string sha = encoding::sha256_hex(package_bytes_);
  const std::vector<Case> cases = {
      {"a flipped byte", good_feed(), flipped, false, std::string(kBadSignatureText)},
      {"another key's signature", good_feed(), "", true, std::string(kBadSignatureText)},
      {"HTML unsigned", good_feed(), "<html><body>Sign in</body></html>", false, std::string(kBadSignatureText)},
      {"HTML signed", "<html><body>Sign in</body></html>", "", false, "The update feed is not a JSON object."},
      {"no sha256", R"({"version":"0.2.11","package":"v.zip","size":3})", "", false, "The update feed has no sha256."},
      {"size 0", rig::feed_json("0.2.11", "v.zip", 0, sha), "", false, "The update feed gives a package size of 0."},
      {"a path for a package", rig::feed_json("0.2.11", "../x.zip", 3, sha), "", false,
       "The update feed names the package \"../x.zip\", which is not a plain file name."},
      {"no version", rig::feed_json("soon", "v.zip", 3, sha), "", false,
       "The update feed's version \"soon\" is not a version."},
  };
  for (const Case& c : cases) {
    testing::ScriptServer server;
    server.add(body("/feed.json", c.served_bytes.empty() ? c.signed_bytes : c.served_bytes));
    server.add(body("/feed.json.sig", rig::sign(c.other_key ? other_ : key_, dir_.path(), c.signed_bytes)));
    UpdateSources s = sources();
    s.feed_url = server.base_url();
    auto check = framework(s)->check_for_updates();
    ASSERT_FALSE(check) << c.what;
    EXPECT_EQ(check.error().message, c.text) << c.what;
  }
}

// Each row spoils one of the three inputs and keeps the other two good, so its text can be traced
// to that input.
TEST_F(FeedTest, TheManagerNeedsAKeyAFeedAndAnInstalledCopy) {
  struct Case {
    const char* what;
    std::string key;
    std::string url;
    stdfs::path program;
    std::string text;
  };
  const stdfs::path installed = root() / "current" / "bin" / "vessarin";
  // The short key is valid base64 of 5 bytes, so it fails on its length and not on decoding. Plain
  // http is refused for a named host here, while other tests reach their loopback servers over it.
  const std::vector<Case> cases = {
      {"no key", "", "https://updates.example/", installed, std::string(kNoKeyText)},
      {"a short key", encoding::base64_encode("short"), "https://updates.example/", installed,
       "The update key of this build is not a 32-byte base64 key."},
      {"no feed", key_.public_base64, "", installed, std::string(kNoFeedText)},
      {"a file address", key_.public_base64, "file:///x", installed,
       "The update feed address file:///x is not https (http only reaches this computer)."},
      {"http elsewhere", key_.public_base64, "http://updates.example/", installed,
       "The update feed address http://updates.example/ is not https (http only reaches this computer)."},
      {"a build folder", key_.public_base64, "https://updates.example/", dir_.path() / "build" / "bin" / "vessarin",
       "Updates apply to an installed copy; this one runs from " + (dir_.path() / "build/bin/vessarin").string() +
           "."},
  };
  for (const Case& c : cases) {
    UpdateSources s;
    s.public_key = c.key;
    s.feed_url = c.url;
    s.program = c.program;
    auto made = make_update_framework(s);
    ASSERT_FALSE(made) << c.what;
    EXPECT_EQ(made.error().message, c.text) << c.what;
  }
  UpdateSources https;
  https.public_key = key_.public_base64;
  https.feed_url = "https://updates.example/";
  https.program = installed;
  // The example top-level domain is reserved and leads to no real server, so success shows that
  // making a framework does not need the feed to answer.
  EXPECT_TRUE(make_update_framework(https));
}

TEST_F(FeedTest, ADownloadIsKeptOnlyWhenItsSizeAndHashMatch) {
  serve_feed(good_feed(), key_);
  server_.add(body("/releases/vessarin-0.2.11.zip", package_bytes_));
  auto fw = framework(sources());
  const stdfs::path packages = root() / "packages";
  // A stray part file of an earlier try is started over and never pending.
  write_text(packages / "vessarin-0.2.11.zip.part", "stale bytes");
  auto check = fw->check_for_updates();
  ASSERT_TRUE(check && check->info);
  auto stored = fw->download_update(*check->info);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(*stored, packages / "vessarin-0.2.11.zip");
  EXPECT_EQ(read_text(*stored), package_bytes_);
  EXPECT_FALSE(stdfs::exists(packages / "vessarin-0.2.11.zip.part"));
  // The feed is kept byte for byte, because its signature holds for those exact bytes and
  // pending_package() verifies them again.
  EXPECT_EQ(read_text(stored_feed_path(*stored)), good_feed());

  auto pending = fw->pending_package();
  ASSERT_TRUE(pending) << pending.error().message;
  ASSERT_TRUE(*pending);
  EXPECT_EQ((*pending)->version, "0.2.11");
  EXPECT_EQ((*pending)->file, *stored);

  // A package altered after it was stored is pending no more.
  write_text(*stored, package_bytes_.substr(1) + "!");
  // Dropping the first byte and adding "!" keeps the length at 5003, so the size still fits and
  // the hash has to reveal the change. The call succeeds with an empty result; an altered package
  // is not an error.
  auto altered = fw->pending_package();
  ASSERT_TRUE(altered);
  EXPECT_FALSE(*altered);
}

// Several stored packages: the newest one its verified feed offers above the
// installed copy is the pending one; one whose bytes no longer match its
// feed gives way to the next newest; one at or below the installed copy and
// one with another key's feed never count.
TEST_F(FeedTest, ThePendingPackageIsTheNewestVerifiedOneAboveTheInstalledCopy) {
  const stdfs::path scratch = dir_.path() / "scratch";
  stdfs::create_directories(scratch);
  auto stored = [&](const std::string& version, const rig::SigningKey& signer) {
    const stdfs::path zip = scratch / ("vessarin-" + version + ".zip");
    write_text(zip, "package " + version + std::string(2000, 'z'));
    return rig::store_package(root(), signer, zip, version, scratch);
  };
  (void)stored("0.2.9", key_);
  // Versions are stored out of order, 0.2.13 before 0.2.12, and the highest, 0.2.14, comes last
  // under the other key. Picking the last one stored or the highest number would give the wrong
  // package.
  const stdfs::path p11 = stored("0.2.11", key_);
  const stdfs::path p13 = stored("0.2.13", key_);
  (void)stored("0.2.12", key_);
  (void)stored("0.2.14", other_);
  auto fw = framework(sources());
  auto pending = fw->pending_package();
  ASSERT_TRUE(pending) << pending.error().message;
  ASSERT_TRUE(*pending);
  EXPECT_EQ((*pending)->version, "0.2.13");
  EXPECT_EQ((*pending)->file, p13);

  // The feed and signature of 0.2.13 stay valid; its bytes no longer match them. The same
  // framework object is asked again, so the answer must come from the folder and not from the
  // earlier call.
  write_text(p13, "altered after it was stored");
  pending = fw->pending_package();
  ASSERT_TRUE(pending && *pending);
  EXPECT_EQ((*pending)->version, "0.2.12");

  // The feed and signature of 0.2.12 stay behind but do not count without the package. With 0.2.13
  // altered and 0.2.14 under another key, 0.2.11 is the next one above 0.2.10.
  stdfs::remove(root() / "packages" / "vessarin-0.2.12.zip");
  pending = fw->pending_package();
  ASSERT_TRUE(pending && *pending);
  EXPECT_EQ((*pending)->file, p11);
}

TEST_F(FeedTest, APackageOverItsSizeOrWithAnotherHashIsRefused) {
  struct Case {
    const char* what;
    std::string served;
    std::string text;
  };
  // One byte over makes 5004 against the 5003 in the feed and fails on size. The second row sends
  // 5003 bytes of 'q', which passes the size check and fails on the hash.
  const std::vector<Case> cases = {
      {"one byte over", package_bytes_ + "x",
       "The update package is larger than the " + std::to_string(package_bytes_.size()) + " bytes the feed gives."},
      {"a wrong hash", std::string(package_bytes_.size(), 'q'), std::string(kHashMismatchText)},
  };
  for (const Case& c : cases) {
    testing::ScriptServer server;
    const std::string feed = good_feed();
    server.add(body("/feed.json", feed));
    server.add(body("/feed.json.sig", rig::sign(key_, dir_.path(), feed)));
    server.add(body("/vessarin-0.2.11.zip", c.served));
    UpdateSources s = sources();
    s.feed_url = server.base_url();
    auto fw = framework(s);
    auto check = fw->check_for_updates();
    ASSERT_TRUE(check && check->info) << c.what;
    auto stored = fw->download_update(*check->info);
    ASSERT_FALSE(stored) << c.what;
    EXPECT_EQ(stored.error().message, c.text) << c.what;
    // A refused download must leave neither the final file nor the part file. Both rows share one
    // root(), so leftovers of the first could disturb the second.
    EXPECT_FALSE(stdfs::exists(root() / "packages" / "vessarin-0.2.11.zip")) << c.what;
    EXPECT_FALSE(stdfs::exists(root() / "packages" / "vessarin-0.2.11.zip.part")) << c.what;
    auto pending = fw->pending_package();
    ASSERT_TRUE(pending);
    EXPECT_FALSE(*pending) << c.what;
  }
}

TEST_F(FeedTest, AnHttpsFeedNeedsATrustedCertificateAndStaysHttps) {
  testing::ScriptServer backend;
  const std::string feed = good_feed();
  testing::ScriptedResponse away;
  away.path = "/feed.json";
  away.status = 302;
  // The redirect leads to the fixture's server, which holds a complete feed signed with the right
  // key, so nothing about the feed itself can make the check fail. The request count at the end
  // shows that this server was not even asked.
  away.headers = {{"Location", server_.base_url() + "/releases/feed.json"}};
  away.chunked = false;
  backend.add(away);
  serve_feed(feed, key_);
  testing::TlsFront front(backend.port(), {"localhost"});
  UpdateSources s = sources();
  s.feed_url = "https://127.0.0.1:" + std::to_string(front.port());

  // Not signed by a root this computer trusts.
  auto untrusted = framework(s)->check_for_updates();
  ASSERT_FALSE(untrusted);
  EXPECT_NE(untrusted.error().message.find("Cannot fetch " + s.feed_url + "/feed.json"), std::string::npos)
      << untrusted.error().message;

  // Trusted, but the redirect leads to plain http: not followed.
  s.ca_file = front.ca_file();
  auto redirected = framework(s)->check_for_updates();
  ASSERT_FALSE(redirected);
  EXPECT_NE(redirected.error().message.find("Cannot fetch"), std::string::npos) << redirected.error().message;
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(FeedTest, TheHandOverStartsTheUpdaterDetachedWithItsArguments) {
  const stdfs::path bin = root() / "current" / "bin";
  // The stub writes its working folder and then each argument on its own line into a file named
  // after itself, bin/vessarin-update.args.
  rig::write_executable(bin / "vessarin-update",
                        "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > \"$0.args\"\n");
  auto fw = framework(sources());
  const stdfs::path package = root() / "packages" / "vessarin-0.2.11.zip";
  EXPECT_EQ(fw->wait_exit_then_apply(PendingPackage{"0.2.11", package}, 4242).error().message,
            "The update package " + package.string() + " is missing.");
  // Existence is enough for the hand-over: these three bytes are no archive and have no feed
  // beside them. The process number 4242 is simply passed on, as the stub waits for nothing.
  write_text(package, "zip");
  ASSERT_TRUE(fw->wait_exit_then_apply(PendingPackage{"0.2.11", package}, 4242));
  // The updater runs detached, and its shell creates the args file before writing the lines, so
  // the file can exist while empty or half written. Hence the further waits for the last option
  // and then for the full text.
  ASSERT_TRUE(testing::wait_for_file(bin / "vessarin-update.args"));
  ASSERT_TRUE(testing::wait_until([&] { return read_text(bin / "vessarin-update.args").find("--packageDir") !=
                                               std::string::npos; }));
  const std::string expected = bin.string() + "\napply\n--package\n" + package.string() + "\n--waitPid\n4242\n--root\n" +
                               root().string() + "\n--packageDir\n" + (root() / "packages").string() + "\n";
  EXPECT_TRUE(testing::wait_until([&] { return read_text(bin / "vessarin-update.args") == expected; }))
      << read_text(bin / "vessarin-update.args");
}

}  // namespace
}  // namespace vessarin::update
