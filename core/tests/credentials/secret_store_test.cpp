/*
 * Checks the sealing functions and SecretStore against a fake credential backend and a throw-away
 * folder. The store keeps a secret in the backend, in an encrypted JSON file, or in both, and the
 * tests switch the backend's failure flags to steer which path a call takes. They then look at the
 * backend entries, the raw file and the notices, not just at what the store returns. A second
 * SecretStore over the same folder and backend stands for a restart, so what it reads must come
 * from what was persisted. Damage is made by writing the files directly, behind the store's back.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <thread>

#include "credentials/secret_cipher.hpp"
#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "util/encoding.hpp"
#include "util/time.hpp"

namespace vessarin::credentials {
namespace {

using testing::FakeBackend;
using testing::TempDir;

constexpr const char* kSecret = "sk-live-0123456789abcdefSECRET";

// The order of the members matters. They are initialised from top to bottom and the store's
// options use the folder, backend, clock and notice sink, so the store has to stay last. It is
// also destroyed first, while the others still exist.
struct Fixture {
  TempDir dir;
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  ManualClock clock;
  testing::NoticeCapture notices;
  SecretStore store{SecretStoreOptions{dir.path(), backend, &clock, notices.sink()}};

  stdfs::path file() const { return dir.path() / "account-secrets.enc"; }
  stdfs::path key_file() const { return dir.path() / "account-secrets.key"; }
  // Parses afresh on each call, so it shows what is on disk now. The parse throws on a missing or
  // damaged document, so call it only after the store has written the file.
  nlohmann::json file_json() const { return nlohmann::json::parse(testing::read_text(file())); }
};

// No file of the configuration folder may show the secret, in the clear or in
// a plain Base64 form.
void expect_secret_hidden(const stdfs::path& dir, std::string_view secret) {
  // Base64 works in groups of three bytes, so this text matches the secret encoded on its own,
  // which is how an unsealed file entry would look.
  std::string b64 = encoding::base64_encode(secret);
  for (const auto& [path, content] : testing::all_files(dir)) {
    EXPECT_EQ(content.find(secret), std::string::npos) << path;
    EXPECT_EQ(content.find(b64), std::string::npos) << path;
  }
}

TEST(SecretCipher, RoundTripAndEveryTamperFails) {
  std::string key(32, 'k');
  // The empty text matters: it has to open to an empty string, which is a different result from a
  // failed open.
  for (std::string plain : {std::string(), std::string("x"), std::string(33, 'a'), std::string(5000, 'z')}) {
    auto sealed = seal_secret(key, "account:a", plain);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(open_secret(key, "account:a", *sealed), plain);
    EXPECT_FALSE(open_secret(std::string(32, 'j'), "account:a", *sealed));
    // The name is bound into the seal, so the right key with another name fails. The store relies
    // on this to refuse an entry copied under a different name.
    EXPECT_FALSE(open_secret(key, "account:b", *sealed));
    // Tries about 40 positions spread over the sealed text. Under 80 bytes the step is 1 and each
    // byte is tried; a sealed text of 5000 bytes would step by 125. The lower bound of 1 keeps the
    // loop moving when size / 40 rounds down to 0.
    for (std::size_t i = 0; i < sealed->size(); i += std::max<std::size_t>(1, sealed->size() / 40)) {
      std::string bad = *sealed;
      bad[i] = static_cast<char>(bad[i] ^ 0x01);
      EXPECT_FALSE(open_secret(key, "account:a", bad)) << "byte " << i;
    }
    EXPECT_FALSE(open_secret(key, "account:a", sealed->substr(0, sealed->size() - 1)));
  }
  // Two seals of the same text differ (fresh nonce).
  EXPECT_NE(*seal_secret(key, "n", "same"), *seal_secret(key, "n", "same"));
  // The key has to have the right length: 32 bytes are accepted above, and these 5 are refused
  // instead of being padded.
  EXPECT_FALSE(seal_secret("short", "n", "x"));
}

TEST(SecretStore, SetPrefersTheCredentialStoreAndDropsAnOldFileEntry) {
  Fixture f;
  // refuse_writes fails writes only; reads still work. The unreachable flag used further down
  // makes reads fail too.
  f.backend->refuse_writes = true;
  ASSERT_TRUE(f.store.set("account:a", "old"));  // into the file
  ASSERT_TRUE(f.file_json().contains("account:a"));

  f.backend->refuse_writes = false;
  ASSERT_TRUE(f.store.set("account:a", kSecret));
  EXPECT_EQ(f.backend->value(kCredentialService, "account:a"), kSecret);
  // The file is read before the backend, so an entry left here would keep returning "old" after a
  // successful set.
  EXPECT_FALSE(f.file_json().contains("account:a"));
  EXPECT_EQ(f.store.get("account:a"), kSecret);
  expect_secret_hidden(f.dir.path(), kSecret);
}

TEST(SecretStore, RefusedCredentialStoreFallsBackToTheEncryptedFile) {
  Fixture f;
  f.backend->refuse_writes = true;
  ASSERT_TRUE(f.store.set("account:a", kSecret));
  EXPECT_FALSE(f.backend->value(kCredentialService, "account:a"));
  EXPECT_EQ(f.store.get("account:a"), kSecret);

  // The file keeps its shape: an object of key name -> Base64 text.
  auto doc = f.file_json();
  ASSERT_TRUE(doc.is_object());
  ASSERT_TRUE(doc["account:a"].is_string());
  EXPECT_TRUE(encoding::base64_decode(doc["account:a"].get<std::string>()).has_value());
  EXPECT_EQ(testing::file_mode(f.file()), 0600u);
  // The key could not go to the credential store either, so it has its own file.
  EXPECT_EQ(testing::file_mode(f.key_file()), 0600u);
  expect_secret_hidden(f.dir.path(), kSecret);

  // A second store over the same folder (a restart) reads it back.
  SecretStore again({f.dir.path(), f.backend, &f.clock});
  EXPECT_EQ(again.get("account:a"), kSecret);
}

TEST(SecretStore, FileKeyLivesInTheCredentialStoreWhenThereIsOne) {
  Fixture f;
  // With a working backend, set leaves no file entry, while set_durable writes both places.
  ASSERT_TRUE(f.store.set_durable("oauth:grok-session", kSecret));
  EXPECT_EQ(f.backend->value(kCredentialService, "oauth:grok-session"), kSecret);
  EXPECT_TRUE(f.file_json().contains("oauth:grok-session"));
  auto key_text = f.backend->value(kCredentialService, kFileKeyAccount);
  ASSERT_TRUE(key_text);
  // The key is stored as Base64 text because a credential entry holds text; decoded, it is the 32
  // bytes that seal_secret asks for.
  EXPECT_EQ(encoding::base64_decode(*key_text)->size(), 32u);
  EXPECT_FALSE(stdfs::exists(f.key_file()));

  // The file copy alone is enough once the credential-store entry is gone.
  f.backend->entries.erase({std::string(kCredentialService), "oauth:grok-session"});
  SecretStore again({f.dir.path(), f.backend, &f.clock});
  EXPECT_EQ(again.get("oauth:grok-session"), kSecret);
  expect_secret_hidden(f.dir.path(), kSecret);
}

TEST(SecretStore, FileWrittenWithoutCredentialStoreStaysReadableWhenOneAppears) {
  Fixture f;
  f.backend->unreachable = true;
  ASSERT_TRUE(f.store.set("mcp:token", "abc"));
  ASSERT_TRUE(stdfs::exists(f.key_file()));

  f.backend->unreachable = false;
  SecretStore later({f.dir.path(), f.backend, &f.clock});
  // The value was never in the backend, so this read has to open the file entry with the key from
  // the key file, although the backend now answers.
  EXPECT_EQ(later.get("mcp:token"), "abc");
  // New file entries keep using the existing key instead of making a second one.
  ASSERT_TRUE(later.write_file_entry("mcp:other", "def"));
  // A second key would split the file: entries sealed under one key do not open under the other.
  EXPECT_FALSE(f.backend->value(kCredentialService, kFileKeyAccount));
  EXPECT_EQ(later.get("mcp:other"), "def");
}

TEST(SecretStore, FormerServiceEntryIsReturnedAndCopiedForward) {
  Fixture f;
  f.backend->entries[{std::string(kFormerCredentialService), "cloud:refresh"}] = "r-token";
  // This read also writes: get copies the value to the current service and leaves the former entry
  // where it was.
  EXPECT_EQ(f.store.get("cloud:refresh"), "r-token");
  EXPECT_EQ(f.backend->value(kCredentialService, "cloud:refresh"), "r-token");
  EXPECT_EQ(f.backend->value(kFormerCredentialService, "cloud:refresh"), "r-token");
}

TEST(SecretStore, TheFileKeyEntryIsOutOfReach) {
  Fixture f;
  ASSERT_TRUE(f.store.set_durable("account:a", "v"));
  // Taken before the attempts below, so that the last check compares with the original key and not
  // merely with some key.
  auto key = f.backend->value(kCredentialService, kFileKeyAccount);
  ASSERT_TRUE(key);
  // The key sits under the same service as ordinary secrets, so its account name is reserved.
  // Handing it out would open the whole file, and replacing or deleting it would make the existing
  // entries unreadable.
  EXPECT_FALSE(f.store.get(kFileKeyAccount));
  EXPECT_FALSE(f.store.set(kFileKeyAccount, "replaced"));
  f.store.delete_secret(kFileKeyAccount);
  EXPECT_EQ(f.backend->value(kCredentialService, kFileKeyAccount), key);
}

TEST(SecretStore, MismatchedReadBackGoesToTheFile) {
  Fixture f;
  f.backend->garble_reads = true;
  // The backend accepts the write but returns something else when read. The store compares the
  // two, treats the difference as a failed write and still succeeds through the file.
  ASSERT_TRUE(f.store.set("account:a", kSecret));
  EXPECT_TRUE(f.file_json().contains("account:a"));
  // The file is consulted first, so the garbled credential-store copy is not used.
  EXPECT_EQ(f.store.get("account:a"), kSecret);
}

TEST(SecretStore, FailedSetKeepsTheOldValue) {
  // The credential store holds the old key and refuses the new one, and there
  // is no folder for the file: the set fails and the old key is still there.
  auto backend = std::make_shared<FakeBackend>();
  backend->entries[{std::string(kCredentialService), "account:a"}] = "old-value";
  backend->refuse_writes = true;
  // No folder means no file fallback, which leaves the backend as the only place to write.
  SecretStore store({std::nullopt, backend, nullptr});
  EXPECT_FALSE(store.set("account:a", "new-value"));
  EXPECT_EQ(store.get("account:a"), "old-value");
}

TEST(SecretStore, UnreadableFileIsNeverReplaced) {
  Fixture f;
  f.backend->refuse_writes = true;
  // A folder where the file should be cannot be read as a file, whoever runs.
  stdfs::create_directories(f.file());
  auto st = f.store.set("account:a", kSecret);
  // Adding an entry means writing the whole file again. Without being able to read the old
  // contents, the store would drop entries it could not see, so it fails instead.
  EXPECT_FALSE(st);
  EXPECT_TRUE(stdfs::is_directory(f.file()));
  EXPECT_FALSE(f.store.get("account:a"));
}

// `lookup` tells a secret that is not there from a store that cannot say.
TEST(SecretStore, LookupTellsAMissingSecretFromAFailedRead) {
  {
    Fixture f;  // nothing stored anywhere
    auto r = f.store.lookup("account:a");
    ASSERT_TRUE(r);
    // The result has two layers: the outer one says whether the stores could be asked, the inner
    // one whether the secret is there. Here the question was answered, and the answer is "none".
    EXPECT_EQ(*r, std::nullopt);
  }
  {
    Fixture f;  // in the credential store, and under the former service
    ASSERT_TRUE(f.store.set("account:a", kSecret));
    EXPECT_EQ(f.store.lookup("account:a").value(), kSecret);
    ASSERT_TRUE(f.backend->write(kFormerCredentialService, "account:b", "old"));
    EXPECT_EQ(f.store.lookup("account:b").value(), "old");
    EXPECT_EQ(f.backend->value(kCredentialService, "account:b"), "old");
  }
  {
    Fixture f;  // the credential store fails
    f.backend->unreachable = true;
    EXPECT_FALSE(f.store.lookup("account:a"));
    // get folds a failure into "no value", so a caller that must tell the two apart has to use
    // lookup.
    EXPECT_EQ(f.store.get("account:a"), std::nullopt);
  }
  {
    Fixture f;  // the secrets file cannot be read
    stdfs::create_directories(f.file());
    // The backend works and has no such entry, but the unreadable file might have one, so "absent"
    // would be a guess.
    EXPECT_FALSE(f.store.lookup("account:a"));
  }
  {
    Fixture f;  // a file entry whose key went away with the credential store
    f.backend->refuse_writes = true;
    ASSERT_TRUE(f.store.set("account:a", kSecret));
    // The sealed entry is still in the file. A new store is used below so that no key held in
    // memory by the first one can open it.
    stdfs::remove(f.key_file());
    SecretStore again({f.dir.path(), f.backend, &f.clock});
    EXPECT_FALSE(again.lookup("account:a"));
  }
  {
    Fixture f;
    // The reserved name is an error here, not an absent secret.
    EXPECT_FALSE(f.store.lookup(kFileKeyAccount));
  }
}

TEST(SecretStore, NoConfigFolder) {
  auto backend = std::make_shared<FakeBackend>();
  backend->refuse_writes = true;
  SecretStore store({std::nullopt, backend, nullptr});
  auto st = store.set("account:a", "x");
  ASSERT_FALSE(st);
  // The message comes from the file step, the last one tried, and not from the backend's refusal
  // before it.
  EXPECT_EQ(st.error().message, "no config directory");
  EXPECT_FALSE(store.get("account:a"));
}

// One damaged file: the name becomes part of the test's name, so it has to be made of letters and
// digits, and the text is written to the file as it stands.
struct DamagedFile {
  const char* name;
  const char* text;
};

class DamagedSecretsFile : public ::testing::TestWithParam<DamagedFile> {};

TEST_P(DamagedSecretsFile, IsMovedAsideAndNotOverwritten) {
  Fixture f;
  testing::write_text(f.file(), GetParam().text);
  // Reading is enough to set the damaged file aside; no write is needed. The single notice tells
  // the user which file it was.
  EXPECT_FALSE(f.store.get("account:a"));
  ASSERT_EQ(f.notices.texts().size(), 1u);
  EXPECT_NE(f.notices.texts()[0].find("account-secrets.enc"), std::string::npos);
  auto moved = testing::files_starting_with(f.dir.path(), "account-secrets.enc.corrupt-");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(testing::read_text(moved[0]), GetParam().text);

  // Sends the next set to the file, so that a new one is created beside the copy that was moved
  // away.
  f.backend->refuse_writes = true;
  ASSERT_TRUE(f.store.set("account:a", "fresh"));
  EXPECT_EQ(testing::read_text(moved[0]), GetParam().text);
  EXPECT_EQ(f.store.get("account:a"), "fresh");
}

// Each text makes the whole file count as damaged, in a different way. "{} x" starts with a valid
// object, so it is caught only if the parser reads to the end. {"account:a": 5} is valid JSON, but
// its value is a number instead of text.
INSTANTIATE_TEST_SUITE_P(Files, DamagedSecretsFile,
                         ::testing::Values(DamagedFile{"NotAnObject", "[\"a\"]"}, DamagedFile{"NotJson", "{\"a\": "},
                                           DamagedFile{"ValueNotText", "{\"account:a\": 5}"},
                                           DamagedFile{"TrailingGarbage", "{} x"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SecretStore, BadEntriesAreAbsentButTheirNeighboursStay) {
  Fixture f;
  f.backend->refuse_writes = true;
  ASSERT_TRUE(f.store.set("account:good", "good-value"));
  ASSERT_TRUE(f.store.set("account:tag", "tag-value"));
  auto doc = f.file_json();

  // The entry is decoded, changed and encoded again, so its Base64 stays valid and the refusal has
  // to come from the seal itself.
  std::string sealed = *encoding::base64_decode(doc["account:tag"].get<std::string>());
  sealed.back() = static_cast<char>(sealed.back() ^ 0x40);  // the tag
  doc["account:tag"] = encoding::base64_encode(sealed);
  doc["account:b64"] = "not base64 !!";
  doc["account:moved"] = doc["account:good"];  // an entry copied under another name
  testing::write_text(f.file(), doc.dump(2));

  EXPECT_EQ(f.store.get("account:good"), "good-value");
  EXPECT_FALSE(f.store.get("account:tag"));
  EXPECT_FALSE(f.store.get("account:b64"));
  EXPECT_FALSE(f.store.get("account:moved"));
  // The backend holds nothing, so a bad file entry falls through to "absent";
  // with a backend entry present, that one is used.
  f.backend->entries[{std::string(kCredentialService), "account:b64"}] = "from-keyring";
  EXPECT_EQ(f.store.get("account:b64"), "from-keyring");
  // Writing another entry keeps the foreign ones as they were.
  ASSERT_TRUE(f.store.write_file_entry("account:new", "n"));
  EXPECT_EQ(f.file_json()["account:b64"], "not base64 !!");
  // The document is still an object whose values are all text. Bad entries inside it do not make
  // the file damaged, so it must not be moved aside.
  EXPECT_TRUE(testing::files_starting_with(f.dir.path(), "account-secrets.enc.corrupt-").empty());
}

TEST(SecretStore, FileKeysAreSortedAndPrettyPrinted) {
  Fixture f;
  f.backend->refuse_writes = true;
  // The names are written out of order. Sorting goes by byte value, so the capital in "Account:A"
  // puts it before "account:b".
  for (const char* name : {"mcp:z", "account:b", "Account:A", "cloud:refresh"}) ASSERT_TRUE(f.store.set(name, "v"));
  std::string text = testing::read_text(f.file());
  // ordered_json keeps the order found in the file. Plain json sorts its keys while parsing, and
  // the check would then pass for any order.
  auto doc = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"Account:A", "account:b", "cloud:refresh", "mcp:z"}));
  // rfind with position 0 is a starts-with test; it also pins the two-space indent.
  EXPECT_EQ(text.rfind("{\n  \"Account:A\": ", 0), 0u);
}

TEST(SecretStore, DeleteRemovesEveryCopy) {
  Fixture f;
  ASSERT_TRUE(f.store.set_durable("oauth:codex-session", "s"));
  // Makes a third copy, next to the backend and file copies from set_durable. If delete_secret
  // missed it, the next get would find it and copy it forward again.
  f.backend->entries[{std::string(kFormerCredentialService), "oauth:codex-session"}] = "old";
  f.store.delete_secret("oauth:codex-session");
  EXPECT_FALSE(f.store.get("oauth:codex-session"));
  EXPECT_FALSE(f.file_json().contains("oauth:codex-session"));
}

TEST(SecretStore, RemoveFromFileLeavesAnAbsentKeyAlone) {
  Fixture f;
  f.backend->refuse_writes = true;
  ASSERT_TRUE(f.store.set("account:a", "v"));
  // The raw text is compared, so a change of layout would count as well as a lost entry.
  auto before = testing::read_text(f.file());
  f.store.remove_from_file("account:zzz");
  EXPECT_EQ(testing::read_text(f.file()), before);
}

TEST(SecretStore, DamagedKeyFileIsMovedAsideNotOverwritten) {
  Fixture f;
  // With the backend out of reach, the key can only come from the key file, which is damaged here.
  f.backend->unreachable = true;
  testing::write_text(f.key_file(), "not a key");
  // The set succeeds because a new key is made once the damaged one has been moved aside. The old
  // text is kept, since it might still be needed to recover older entries.
  ASSERT_TRUE(f.store.set("account:a", "v"));
  auto moved = testing::files_starting_with(f.dir.path(), "account-secrets.key.corrupt-");
  ASSERT_EQ(moved.size(), 1u);
  ASSERT_EQ(f.notices.texts().size(), 1u);
  EXPECT_NE(f.notices.texts()[0].find(moved[0].string()), std::string::npos);
  EXPECT_EQ(testing::read_text(moved[0]), "not a key");
  EXPECT_EQ(f.store.get("account:a"), "v");
}

TEST(SecretStore, ConcurrentWritersLoseNoEntry) {
  Fixture f;
  f.backend->refuse_writes = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        std::string name = "mcp:" + std::to_string(t) + "-" + std::to_string(i);
        // All threads share one store, and each set reads, changes and rewrites the same file.
        // Without a lock around those steps, two writers could start from the same contents and
        // the later one would drop the other's entry.
        EXPECT_TRUE(f.store.set(name, name + "-value"));
      }
    });
  }
  for (auto& th : threads) th.join();
  // 8 threads with 10 distinct names each make 80 entries, so a single lost update shows in the
  // count.
  EXPECT_EQ(f.file_json().size(), 80u);
  EXPECT_EQ(f.store.get("mcp:7-9"), "mcp:7-9-value");
}

// Without any session bus the real libsecret layer reports no store quickly
// and everything lands in the encrypted file.
TEST(SecretStoreLibsecret, WithoutSessionBusUsesTheFileFallback) {
  // The bus is found through its address variable or, failing that, through a socket in the
  // runtime folder. The first is removed and the second points to an empty folder, so a desktop
  // session on the test machine cannot be picked up.
  TempDir dir;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  // This folder does not exist yet; the first set has to create it.
  stdfs::path config = dir.path() / "config";
  std::shared_ptr<CredentialBackend> backend = make_libsecret_backend();
  SecretStore store({config, backend, nullptr});

  // Proves that the backend really fails, so that the success below can only come from the file.
  auto probe = backend->read(kCredentialService, "account:a");
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error().message, "no session bus");

  ASSERT_TRUE(store.set("account:a", kSecret));
  EXPECT_EQ(store.get("account:a"), kSecret);
  EXPECT_EQ(testing::file_mode(config / "account-secrets.enc"), 0600u);
  EXPECT_EQ(testing::file_mode(config / "account-secrets.key"), 0600u);
  expect_secret_hidden(config, kSecret);

  // A new backend as well as a new store, so nothing carries over in memory.
  SecretStore restarted({config, make_libsecret_backend(), nullptr});
  EXPECT_EQ(restarted.get("account:a"), kSecret);
}

}  // namespace
}  // namespace vessarin::credentials
