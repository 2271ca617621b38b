// The web push store: the key pair (made, checked against the secret store,
// never written to the file), what start-up does with every kind of
// webpush.json and key source, and the subscription list.
#include "webpush/push_store.hpp"

#include <sys/stat.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "util/encoding.hpp"
#include "util/time.hpp"
#include "webpush/vapid_keys.hpp"

namespace vessarin::remote::webpush {
namespace {

namespace stdfs = std::filesystem;
namespace ct = ::vessarin::credentials::testing;
using credentials::kCredentialService;

// Whether OpenSSL itself takes (private, public) as one P-256 key.
bool openssl_pair_check(const std::string& priv, const std::string& pub) {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  // Reads the 32 bytes as a big-endian number, the order in which a private key is stored.
  BIGNUM* scalar = BN_bin2bn(reinterpret_cast<const unsigned char*>(priv.data()), static_cast<int>(priv.size()), nullptr);
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
  // The builder keeps pointers to the scalar and the public bytes until OSSL_PARAM_BLD_to_param,
  // so neither may be freed before that call.
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, scalar);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  // A null context ends the chain before it is used, and key stays null if the import fails.
  bool ok = ctx != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
            EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params) == 1;
  if (ok) {
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    // The import takes both halves as given; this check is what ties them together, by working out
    // the public point from the scalar.
    ok = check != nullptr && EVP_PKEY_pairwise_check(check) == 1;
    EVP_PKEY_CTX_free(check);
  }
  // OpenSSL's free functions accept null, so one clean-up path serves success and failure alike.
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  BN_free(scalar);
  OSSL_PARAM_BLD_free(bld);
  return ok;
}

TEST(VapidKeys, ThePublicKeyIsThePrivateScalarTimesTheGenerator) {
  // Several rounds, because each pair is random and a fault in some keys, such as one with leading
  // zero bytes, might not show in a single one.
  for (int i = 0; i < 8; ++i) {
    auto keys = generate_vapid_keys();
    ASSERT_TRUE(keys) << keys.error().message;
    ASSERT_EQ(keys->private_key.size(), 32u);
    ASSERT_EQ(keys->public_key.size(), 65u);
    // 0x04 marks an uncompressed point: 1 byte, then 32 for X and 32 for Y, which makes the 65.
    EXPECT_EQ(keys->public_key[0], '\x04');
    EXPECT_TRUE(openssl_pair_check(keys->private_key, keys->public_key));
    EXPECT_EQ(vapid_public_of(keys->private_key), keys->public_key);
    EXPECT_TRUE(vapid_pair_matches(encoding::base64url_encode(keys->private_key),
                                   encoding::base64url_encode(keys->public_key)));
  }
  auto a = generate_vapid_keys();
  auto b = generate_vapid_keys();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->private_key, b->private_key);
  // Both halves are valid keys here; they fail only because they come from different pairs.
  EXPECT_FALSE(vapid_pair_matches(encoding::base64url_encode(a->private_key),
                                  encoding::base64url_encode(b->public_key)));
  // Zero and the group order are no scalars; nor is a short text.
  EXPECT_FALSE(vapid_public_of(std::string(32, '\0')));
  // Valid scalars run from 1 to the order minus 1, so this is the smallest value that is too
  // large.
  const std::string order = *encoding::hex_decode("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
  EXPECT_FALSE(vapid_public_of(order));
  // As a number this would be in range; its length of 31 bytes is what rules it out.
  EXPECT_FALSE(vapid_public_of(std::string(31, '\x01')));
  // A padded text is not the key it spells.
  std::string padded = encoding::base64url_encode(a->private_key) + "=";
  // The public key is the right one, so the "=" alone causes the refusal. 32 bytes make 43
  // characters, and the padded form has 44.
  EXPECT_FALSE(vapid_pair_matches(padded, encoding::base64url_encode(a->public_key)));
}

// One config folder and one secret store that can be loaded from again and again: a second load
// plays the part of a restart, finding what the first left behind.
struct PushFixture {
  ct::TempDir dir;
  std::shared_ptr<ct::FakeBackend> backend = std::make_shared<ct::FakeBackend>();
  ManualClock clock;
  ct::NoticeCapture notices;
  credentials::SecretStore secrets{credentials::SecretStoreOptions{dir.path(), backend, &clock, notices.sink()}};

  stdfs::path file() const { return dir.path() / "webpush.json"; }
  PushHandles load() { return load_push_store(dir.path(), secrets, clock, notices.sink()); }
  std::string text() const { return ct::read_text(file()); }
  nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(text()); }
  // Asks the backend directly, so it shows what was really stored and not what SecretStore
  // reports.
  std::optional<std::string> stored_key() { return backend->value(kCredentialService, "webpush:vapid"); }
  std::vector<stdfs::path> moved_aside() const { return ct::files_starting_with(dir.path(), "webpush.json.corrupt-"); }
  // A valid pair whose private key the secret store holds, as texts.
  std::pair<std::string, std::string> stored_pair() {
    auto keys = generate_vapid_keys();
    std::string priv = encoding::base64url_encode(keys->private_key);
    // A second call replaces the key stored by the first, whose public key then has no match in
    // the store. One test below relies on that.
    EXPECT_TRUE(secrets.set("webpush:vapid", priv));
    return {priv, encoding::base64url_encode(keys->public_key)};
  }
};

// The tail of a file: it starts with a comma and closes the object, so it has to follow the two
// key members. The first entry has no away, the second has a partial one and an unknown member.
const char* kTwoSubs = R"(,
  "subs": [
    {"endpoint": "https://push.example/a", "p256dh": "pa", "auth": "aa"},
    {"endpoint": "https://push.example/b", "p256dh": "pb", "auth": "ab", "away": {"completion": false}, "extra": 1}
  ]
})";

// Checks that the private key is in the store object and the secret store but not in the file,
// whose vapid_priv must be present and empty. It needs a load that wrote webpush.json.
void expect_fresh_pair(PushFixture& f, const PushStore& store) {
  const Store s = store.snapshot();
  EXPECT_EQ(s.vapid_pub.size(), 87u);
  // 32 bytes in unpadded base64url: ten groups of three give 40 characters and the last two bytes
  // give 3.
  EXPECT_EQ(s.vapid_priv.size(), 43u);
  EXPECT_TRUE(vapid_pair_matches(s.vapid_priv, s.vapid_pub));
  EXPECT_EQ(f.stored_key(), s.vapid_priv);
  EXPECT_EQ(vapid_public_key(store), s.vapid_pub);
  const auto file = f.json();
  EXPECT_EQ(file["vapid_priv"], "");
  EXPECT_EQ(file["vapid_pub"], s.vapid_pub);
  EXPECT_EQ(ct::file_mode(f.file()), 0600u);
  // Searches the whole text, so the key may not turn up under another name either.
  EXPECT_EQ(f.text().find(s.vapid_priv), std::string::npos);
}

TEST(PushStoreLoad, NoFileMakesAPairSilentlyAndASecondStartKeepsIt) {
  PushFixture f;
  PushHandles first = f.load();
  expect_fresh_pair(f, *first.store);
  // The file must equal the persisted form byte for byte, not merely hold the same values.
  EXPECT_EQ(f.text(), persisted_push_text(first.store->snapshot()));
  EXPECT_TRUE(f.json()["subs"].is_array());
  EXPECT_TRUE(f.notices.texts().empty());
  EXPECT_FALSE(first.pending_ask->current());

  PushHandles second = f.load();
  EXPECT_EQ(vapid_public_key(*second.store), vapid_public_key(*first.store));
  // The file has an empty vapid_priv, so the second load can have this key only from the secret
  // store.
  EXPECT_EQ(second.store->snapshot().vapid_priv, first.store->snapshot().vapid_priv);
  EXPECT_TRUE(f.notices.texts().empty());
  EXPECT_TRUE(f.moved_aside().empty());
}

TEST(PushStoreLoad, OnlyTheTwoKeysIsWrittenBackWithNoSubscriptions) {
  PushFixture f;
  auto [priv, pub] = f.stored_pair();
  // The pair is complete, since the secret store holds the private half, but subs is missing and
  // there is a member the store does not know.
  ct::write_text(f.file(), R"({"vapid_priv": "", "vapid_pub": ")" + pub + R"(", "other": [1]})");
  PushHandles h = f.load();
  EXPECT_EQ(vapid_public_key(*h.store), pub);
  // The exact layout: two-space indent, fixed member order, no newline at the end. The unknown
  // "other" is gone and subs is written as an empty list.
  EXPECT_EQ(f.text(), "{\n  \"vapid_priv\": \"\",\n  \"vapid_pub\": \"" + pub + "\",\n  \"subs\": []\n}");
  EXPECT_TRUE(f.notices.texts().empty());
}

TEST(PushStoreLoad, AKeyInAnOlderFileMovesToTheSecretStore) {
  PushFixture f;
  // Made without stored_pair, so the secret store is empty and the file is the key's sole source.
  auto keys = generate_vapid_keys();
  const std::string priv = encoding::base64url_encode(keys->private_key);
  const std::string pub = encoding::base64url_encode(keys->public_key);
  ct::write_text(f.file(), R"({"vapid_priv": ")" + priv + R"(", "vapid_pub": ")" + pub + "\"" + kTwoSubs);
  PushHandles h = f.load();
  // The key must reach the secret store before the file loses it, otherwise the pair would be
  // gone; both ends are checked here.
  EXPECT_EQ(f.stored_key(), priv);
  EXPECT_EQ(f.json()["vapid_priv"], "");
  EXPECT_EQ(f.json()["vapid_pub"], pub);
  EXPECT_EQ(h.store->snapshot().subs.size(), 2u);
  EXPECT_EQ(f.text().find(priv), std::string::npos);
}

TEST(PushStoreLoad, AnEmptyPublicKeyGetsANewPairAndKeepsTheSubscriptions) {
  PushFixture f;
  // An empty public key means that no pair was made yet, not that one was lost. That is why the
  // subscriptions stay, nothing is moved aside and no notice is given.
  ct::write_text(f.file(), std::string(R"({"vapid_priv": "", "vapid_pub": "")") + kTwoSubs);
  PushHandles h = f.load();
  expect_fresh_pair(f, *h.store);
  const Store s = h.store->snapshot();
  ASSERT_EQ(s.subs.size(), 2u);
  EXPECT_EQ(s.subs[0].endpoint, "https://push.example/a");
  EXPECT_EQ(s.subs[0].away, NotificationPreferences{});
  // The missing preferences count as on, so {"completion": false} turns off the last one alone.
  EXPECT_EQ(s.subs[1].away, (NotificationPreferences{true, true, true, false}));
  EXPECT_EQ(f.json()["subs"][1]["away"]["completion"], false);
  EXPECT_TRUE(f.notices.texts().empty());
  EXPECT_TRUE(f.moved_aside().empty());
}

// Files whose pair is gone (or never parsed): moved aside, the operator told
// once, and a fresh store with a new pair in their place.
TEST(PushStoreLoad, ABrokenFileOrALostPairIsMovedAsideBeforeANewPair) {
  struct Row {
    const char* what;
    // The file's text, given a valid pair whose private key the store holds.
    std::function<std::string(PushFixture&, const std::string& pub)> file;
  };
  const Row rows[] = {
      {"not JSON", [](PushFixture&, const std::string&) { return std::string("{\"vapid_priv\": "); }},
      {"a repeated key",
       [](PushFixture&, const std::string& pub) {
         // Both values are the same and correct; the repeated name is enough to make the file
         // broken.
         return R"({"vapid_priv": "", "vapid_pub": ")" + pub + R"(", "vapid_pub": ")" + pub + "\"}";
       }},
      {"no vapid_priv", [](PushFixture&, const std::string& pub) { return R"({"vapid_pub": ")" + pub + "\"}"; }},
      {"a numeric p256dh",
       [](PushFixture&, const std::string& pub) {
         // The pair itself is good here. One subscription of the wrong type condemns the whole
         // file.
         return R"({"vapid_priv": "", "vapid_pub": ")" + pub + R"(", "subs": [{"endpoint": "e", "p256dh": 1, "auth": "a"}]})";
       }},
      {"no key in the secret store",
       [](PushFixture& f, const std::string& pub) {
         // The file is left sound, but its private half no longer exists anywhere.
         f.secrets.delete_secret("webpush:vapid");
         return R"({"vapid_priv": "", "vapid_pub": ")" + pub + "\"" + kTwoSubs;
       }},
      {"a stored key that does not match",
       [](PushFixture& f, const std::string& pub) {
         (void)f.stored_pair();
         // The call above has overwritten the stored key with that of another pair, while the file
         // still names the first public key.
         return R"({"vapid_priv": "", "vapid_pub": ")" + pub + "\"" + kTwoSubs;
       }},
      {"a key in the file that does not match",
       [](PushFixture&, const std::string& pub) {
         // 32 bytes of 7 are a valid private key, just not the one for pub. The secret store still
         // holds the right key, yet a key present in the file is the one that is judged.
         return R"({"vapid_priv": ")" + encoding::base64url_encode(std::string(32, '\x07')) + R"(", "vapid_pub": ")" +
                pub + "\"" + kTwoSubs;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PushFixture f;
    // The pair is stored first, because some rows go on to delete or replace it.
    auto [priv, pub] = f.stored_pair();
    const std::string before = row.file(f, pub);
    ct::write_text(f.file(), before);
    PushHandles h = f.load();
    const auto moved = f.moved_aside();
    ASSERT_EQ(moved.size(), 1u);
    // The old file is kept unchanged, so the operator can still recover something from it.
    EXPECT_EQ(ct::read_text(moved[0]), before);
    ASSERT_EQ(f.notices.texts().size(), 1u);
    EXPECT_NE(f.notices.texts()[0].find("moved to"), std::string::npos) << f.notices.texts()[0];
    expect_fresh_pair(f, *h.store);
    // The new pair must differ even in rows where the secret store still held the matching private
    // key.
    EXPECT_NE(vapid_public_key(*h.store), pub);
    // Here the subscriptions go with the old pair, unlike the case of an empty public key.
    EXPECT_TRUE(h.store->snapshot().subs.empty());
    // The notice goes to the operator and must not reveal the private key.
    for (const std::string& notice : f.notices.texts()) EXPECT_EQ(notice.find(priv), std::string::npos);
  }
}

// A key source that cannot be read never yields a new pair: web push is off
// for this start, nothing is written, and the operator is told.
TEST(PushStoreLoad, AnUnreadableKeySourceTurnsWebPushOffAndWritesNothing) {
  {
    SCOPED_TRACE("webpush.json is a folder");
    PushFixture f;
    stdfs::create_directories(f.file());
    PushHandles h = f.load();
    EXPECT_EQ(vapid_public_key(*h.store), "");
    // A store without a file is how "off" shows, and the upsert below returns false on it.
    EXPECT_FALSE(h.store->file());
    EXPECT_TRUE(stdfs::is_directory(f.file()));
    // The folder named webpush.json does not count as a file, so an empty list means that nothing
    // was written, not even by the secret store.
    EXPECT_TRUE(ct::all_files(f.dir.path()).empty());
    EXPECT_EQ(f.notices.texts().size(), 1u);
    EXPECT_FALSE(upsert_push_subscription(*h.store, Subscription{"https://push.example/a", "p", "a", {}}));
    EXPECT_TRUE(ct::all_files(f.dir.path()).empty());
  }
  {
    SCOPED_TRACE("webpush.json is a pipe");
    PushFixture f;
    // Opening a pipe for reading normally waits for a writer, and there is none; a load that did
    // so would hang instead of giving its notice.
    ASSERT_EQ(::mkfifo(f.file().c_str(), 0600), 0);
    PushHandles h = f.load();
    EXPECT_EQ(vapid_public_key(*h.store), "");
    EXPECT_TRUE(ct::all_files(f.dir.path()).empty());
    EXPECT_EQ(f.notices.texts().size(), 1u);
  }
  {
    SCOPED_TRACE("the credential store fails");
    PushFixture f;
    auto [priv, pub] = f.stored_pair();
    const std::string before = R"({"vapid_priv": "", "vapid_pub": ")" + pub + "\"" + kTwoSubs;
    ct::write_text(f.file(), before);
    // Taken after the pair and the file are in place, so any difference later comes from the load.
    const auto files_before = ct::all_files(f.dir.path());
    f.backend->unreachable = true;
    // stored_pair has already written once, so the count is compared with this value and not with
    // 0.
    const int writes = f.backend->writes;
    PushHandles h = f.load();
    EXPECT_EQ(vapid_public_key(*h.store), "");
    // The unanswered question about the key must not be taken for a missing key, which would move
    // the file aside and make a new pair.
    EXPECT_EQ(f.text(), before);
    EXPECT_EQ(ct::all_files(f.dir.path()), files_before);
    EXPECT_EQ(f.backend->writes, writes);
    ASSERT_EQ(f.notices.texts().size(), 1u);
    EXPECT_NE(f.notices.texts()[0].find("secret store"), std::string::npos) << f.notices.texts()[0];
    EXPECT_TRUE(f.moved_aside().empty());
    f.backend->unreachable = false;
    PushHandles later = f.load();
    // Once the backend answers again the same pair is back, because the failed start changed
    // nothing.
    EXPECT_EQ(vapid_public_key(*later.store), pub);
  }
}

TEST(PushStoreLoad, WithoutAConfigFolderThePairLivesInMemory) {
  PushFixture f;
  PushHandles h = load_push_store(std::nullopt, f.secrets, f.clock, f.notices.sink());
  EXPECT_EQ(vapid_public_key(*h.store).size(), 87u);
  EXPECT_FALSE(h.store->file());
  EXPECT_TRUE(ct::all_files(f.dir.path()).empty());
  // No write to the secret store either: without a file to name the public key, a stored private
  // key would have nothing to match.
  EXPECT_EQ(f.backend->writes, 0);
}

TEST(PushSubscriptions, ParseTakesTheBrowsersFormAndItsPreferences) {
  struct Row {
    const char* body;
    std::optional<NotificationPreferences> away;  // none: unusable
  };
  const NotificationPreferences all;
  // away may be missing, true or an object. An object with one value of the wrong type is dropped
  // as a whole: "failures":"no" brings back the defaults, and the valid "asks":false beside it is
  // lost too. A fault in the endpoint or the keys makes the entire subscription unusable.
  const Row rows[] = {
      {R"({"endpoint":"e","expirationTime":null,"keys":{"p256dh":"p","auth":"a"}})", all},
      {R"({"endpoint":"e","keys":{"p256dh":"p","auth":"a"},"away":true})", all},
      {R"({"endpoint":"e","keys":{"p256dh":"p","auth":"a"},"away":{"completion":false}})",
       NotificationPreferences{true, true, true, false}},
      {R"({"endpoint":"e","keys":{"p256dh":"p","auth":"a"},"away":{"asks":false,"failures":false,"attention":false,"completion":false}})",
       NotificationPreferences{false, false, false, false}},
      {R"({"endpoint":"e","keys":{"p256dh":"p","auth":"a"},"away":{"asks":false,"failures":"no"}})", all},
      {R"({"endpoint":"e"})", std::nullopt},
      {R"({"endpoint":"e","keys":{"p256dh":1,"auth":"a"}})", std::nullopt},
      {R"({"endpoint":"e","keys":{"p256dh":"p"}})", std::nullopt},
      {R"({"endpoint":7,"keys":{"p256dh":"p","auth":"a"}})", std::nullopt},
      {R"({"keys":{"p256dh":"p","auth":"a"}})", std::nullopt},
      {R"({"endpoint":"e","keys":"p"})", std::nullopt},
      {R"(["e"])", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    std::optional<Subscription> sub = parse_push_subscription(nlohmann::ordered_json::parse(row.body));
    ASSERT_EQ(sub.has_value(), row.away.has_value());
    // The unusable rows end here; there is nothing to compare.
    if (!sub) continue;
    EXPECT_EQ(sub->endpoint, "e");
    EXPECT_EQ(sub->p256dh, "p");
    EXPECT_EQ(sub->auth, "a");
    EXPECT_EQ(sub->away, *row.away);
  }
}

TEST(PushSubscriptions, UpsertKeepsOneEntryPerEndpointAndTheNewestThirtyTwo) {
  PushFixture f;
  PushHandles h = f.load();
  PushStore& store = *h.store;
  ASSERT_TRUE(upsert_push_subscription(store, Subscription{"https://a", "k1", "s1", {}}));
  ASSERT_TRUE(upsert_push_subscription(store, Subscription{"https://b", "k", "s", {}}));
  // Replaces the keys and the preferences of the first entry and moves it to the end, so the list
  // goes from a, b to b, a.
  ASSERT_TRUE(upsert_push_subscription(store, Subscription{"https://a", "k2", "s2", {false, true, true, true}}));
  Store s = store.snapshot();
  ASSERT_EQ(s.subs.size(), 2u);
  EXPECT_EQ(s.subs[1], (Subscription{"https://a", "k2", "s2", {false, true, true, true}}));
  EXPECT_EQ(f.json()["subs"].size(), 2u);
  EXPECT_EQ(f.json()["subs"][1]["p256dh"], "k2");

  // Far more than the limit, so the two entries from above are pushed out along with the older new
  // ones.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(upsert_push_subscription(store, Subscription{"https://n/" + std::to_string(i), "k", "s", {}}));
  }
  s = store.snapshot();
  ASSERT_EQ(s.subs.size(), kMaxPushSubscriptions);
  // The oldest go first: of 0 to 999 the last 32 remain, and 999 - 32 + 1 is 968.
  EXPECT_EQ(s.subs.front().endpoint, "https://n/968");
  EXPECT_EQ(s.subs.back().endpoint, "https://n/999");
  EXPECT_EQ(f.json()["subs"].size(), kMaxPushSubscriptions);
  EXPECT_EQ(ct::file_mode(f.file()), 0600u);

  remove_push_subscription(store, "https://n/999");
  EXPECT_EQ(store.snapshot().subs.size(), kMaxPushSubscriptions - 1);
  EXPECT_EQ(f.json()["subs"].size(), kMaxPushSubscriptions - 1);
  // An empty endpoint touches nothing, the file included.
  stdfs::remove(f.file());
  // The file was deleted just before, so even a save of an unchanged list would show by bringing
  // it back.
  remove_push_subscription(store, "");
  EXPECT_FALSE(stdfs::exists(f.file()));
  EXPECT_EQ(store.snapshot().subs.size(), kMaxPushSubscriptions - 1);
}

TEST(PushSubscriptions, KeysAreUsableOnlyUnpaddedAndOfTheirSize) {
  // The bytes are chosen for their text: three of 0xfb encode as "-_v7", which has both characters
  // in which the two alphabets differ. They are no point on the curve, so this check looks at text
  // and length alone.
  const std::string p256dh = encoding::base64url_encode(std::string(65, '\xfb'));
  const std::string auth = encoding::base64url_encode(std::string(16, '\xff'));
  EXPECT_TRUE(usable_subscription_keys(Subscription{"e", p256dh, auth, {}}));
  std::string standard = p256dh;
  // Turns the URL-safe text into the standard alphabet, "-_v7" into "+/v7", without adding
  // padding.
  for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
  ASSERT_NE(standard, p256dh);
  // In order: a padded key, a padded auth, the other alphabet, a key one byte short and an auth
  // one byte long. The field not under test is good in each.
  const Subscription unusable[] = {
      {"e", p256dh + "=", auth, {}},
      {"e", p256dh, auth + "==", {}},
      {"e", standard, auth, {}},
      {"e", encoding::base64url_encode(std::string(64, 'x')), auth, {}},
      {"e", p256dh, encoding::base64url_encode(std::string(17, 'x')), {}},
  };
  for (const Subscription& s : unusable) EXPECT_FALSE(usable_subscription_keys(s)) << s.p256dh << " " << s.auth;
}

}  // namespace
}  // namespace vessarin::remote::webpush
