/*
 * Covers the table of provider kinds, the accounts.json file and the choice of accounts that can
 * be used. Accounts are written with save_accounts_to and read with load_accounts_from, mostly in
 * a temporary folder, and the file's text is inspected directly where its shape matters. Damage is
 * handled in two ways: a load moves the bad file aside and sends a notice, while a save refuses to
 * overwrite it. The last test joins accounts with a SecretStore, where an account's key is stored
 * under "account:" followed by its id.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <thread>

#include "credentials/accounts.hpp"
#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "util/time.hpp"

namespace vessarin::credentials {
namespace {

using testing::FakeBackend;
using testing::TempDir;

using testing::NoticeCapture;

// Sets the four fields a record must have and leaves the rest at their defaults, so a test changes
// only what it is about.
Account api_account(std::string id, std::string provider = "openai") {
  Account a;
  a.id = std::move(id);
  a.provider = std::move(provider);
  a.mode = AccountMode::ApiKey;
  a.label = "Work";
  return a;
}

TEST(ProviderKinds, TableHasThirteenKindsInLookupOrder) {
  auto kinds = provider_kinds();
  ASSERT_EQ(kinds.size(), 13u);
  std::vector<std::string_view> ids;
  for (const auto& k : kinds) ids.push_back(k.id);
  EXPECT_EQ(ids, (std::vector<std::string_view>{"chatgpt", "copilot", "grok", "anthropic", "openai", "google",
                                                "openrouter", "groq", "deepseek", "mistral", "ollama", "lmstudio",
                                                "custom"}));
}

TEST(ProviderKinds, LookupIsExactAndCaseSensitive) {
  EXPECT_EQ(provider_kind_info("ChatGPT"), nullptr);
  EXPECT_EQ(provider_kind_info("chatgpt "), nullptr);
  const auto* chatgpt = provider_kind_info("chatgpt");
  ASSERT_NE(chatgpt, nullptr);
  // Comparing addresses shows that the lookup returns a pointer into the shared table and not to a
  // copy.
  EXPECT_EQ(chatgpt, &provider_kinds()[0]);
  EXPECT_EQ(chatgpt->display_name, "ChatGPT (Codex)");
  EXPECT_EQ(chatgpt->wire, ProviderWire::ChatGptCodex);
  EXPECT_FALSE(chatgpt->default_base_url.has_value());

  const auto* grok = provider_kind_info("grok");
  ASSERT_NE(grok, nullptr);
  // The order of the modes counts in this comparison: grok lists Subscription first, custom lists
  // Local first.
  EXPECT_EQ(grok->modes, (std::vector<AccountMode>{AccountMode::Subscription, AccountMode::ApiKey}));
  EXPECT_EQ(grok->default_models.size(), 10u);
  // Pins the numeric value of the enumerator, so reordering ProviderWire fails here.
  EXPECT_EQ(static_cast<int>(grok->wire), 2);

  const auto* custom = provider_kind_info("custom");
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->modes, (std::vector<AccountMode>{AccountMode::Local, AccountMode::ApiKey}));
  EXPECT_EQ(custom->default_base_url, "http://localhost:8080/v1");
  EXPECT_EQ(provider_kind_info("ollama")->default_base_url, "http://localhost:11434/v1");
  EXPECT_EQ(provider_kind_info("anthropic")->default_base_url->find('/', 8), std::string_view::npos);
}

TEST(Accounts, SaveWritesAllEightKeysInOrderAndLoadsBack) {
  TempDir dir;
  // One account has its optional fields filled and the other leaves them unset, so both forms go
  // through the same file.
  Account full = api_account("a1");
  full.base_url = "https://proxy.example/v1";
  full.models = {"m1", "m2"};
  full.default_model = "m2";
  full.enabled = false;
  Account bare = api_account("a2", "anthropic");
  ASSERT_TRUE(save_accounts_to(dir.path(), {full, bare}));

  // ordered_json keeps the keys in file order; plain nlohmann::json would sort them, and the order
  // check below would then say nothing about the file.
  auto doc = nlohmann::ordered_json::parse(testing::read_text(dir.path() / "accounts.json"));
  ASSERT_EQ(doc["accounts"].size(), 2u);
  for (const auto& rec : doc["accounts"]) {
    std::vector<std::string> keys;
    for (auto it = rec.begin(); it != rec.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "provider", "mode", "label", "base_url", "models",
                                              "default_model", "enabled"}));
  }
  // The key list has to be checked first: operator[] on a non-const document inserts null for a
  // missing key, so is_null() alone can't tell a null from an absent key.
  EXPECT_TRUE(doc["accounts"][1]["base_url"].is_null());
  EXPECT_TRUE(doc["accounts"][1]["default_model"].is_null());
  EXPECT_EQ(doc["accounts"][0]["mode"], "ApiKey");
  // Two-space indentation.
  EXPECT_NE(testing::read_text(dir.path() / "accounts.json").find("\n  \"accounts\""), std::string::npos);

  NoticeCapture capture;
  ManualClock clock;
  auto loaded = load_accounts_from(dir.path(), clock, capture.sink());
  EXPECT_TRUE(loaded.problem.empty());
  // Equality over whole accounts also covers the list order and the unset optionals, which must
  // come back unset and not as empty strings.
  EXPECT_EQ(loaded.accounts, (std::vector<Account>{full, bare}));
}

TEST(Accounts, MissingOptionalFieldsTakeTheirDefaults) {
  TempDir dir;
  // Holds only the four required keys, plus a provider that is not in the table and an unknown
  // key; neither of these counts as damage.
  testing::write_text(dir.path() / "accounts.json",
                      R"({"accounts":[{"id":"x","provider":"somewhere-new","mode":"Local","label":"L","extra":1}]})");
  NoticeCapture capture;
  ManualClock clock;
  auto loaded = load_accounts_from(dir.path(), clock, capture.sink());
  ASSERT_EQ(loaded.accounts.size(), 1u);
  const Account& a = loaded.accounts[0];
  EXPECT_TRUE(a.enabled);
  EXPECT_TRUE(a.models.empty());
  EXPECT_FALSE(a.base_url);
  EXPECT_FALSE(a.default_model);
  EXPECT_EQ(a.provider, "somewhere-new");

  ASSERT_TRUE(save_accounts_to(dir.path(), loaded.accounts));
  auto doc = nlohmann::ordered_json::parse(testing::read_text(dir.path() / "accounts.json"));
  EXPECT_TRUE(doc["accounts"][0]["base_url"].is_null());
  // Four given fields and four defaulted ones make eight; the unknown "extra" is not carried over
  // into the saved file.
  EXPECT_EQ(doc["accounts"][0].size(), 8u);
}

TEST(Accounts, EmptyListAndAbsentFileAndNoFolder) {
  TempDir dir;
  NoticeCapture capture;
  ManualClock clock;
  // A missing file or a missing folder is an ordinary empty list when loading. Only saving without
  // a folder is an error, since there is nowhere to write.
  EXPECT_TRUE(load_accounts_from(dir.path(), clock, capture.sink()).accounts.empty());
  EXPECT_TRUE(load_accounts_from(std::nullopt, clock, capture.sink()).accounts.empty());
  auto st = save_accounts_to(std::nullopt, {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "no config directory");

  // Neither "deeper" nor "still" exists yet, so saving has to create the whole chain of folders.
  ASSERT_TRUE(save_accounts_to(dir.path() / "deeper" / "still", {}));
  auto doc = nlohmann::ordered_json::parse(testing::read_text(dir.path() / "deeper" / "still" / "accounts.json"));
  EXPECT_EQ(doc, nlohmann::ordered_json::parse(R"({"accounts":[]})"));
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct BadDocument {
  const char* name;
  const char* text;
};

// Carries no state of its own; each document arrives through GetParam(). The leading :: picks
// GoogleTest over the project's own testing namespace.
class DamagedAccounts : public ::testing::TestWithParam<BadDocument> {};

// Each damaged document loads as no accounts, is moved aside with the operator
// told, and a save afterwards leaves the moved copy intact.
TEST_P(DamagedAccounts, LoadsEmptyMovesAsideAndSurvivesTheNextSave) {
  TempDir dir;
  const std::string original = GetParam().text;
  testing::write_text(dir.path() / "accounts.json", original);
  NoticeCapture capture;
  ManualClock clock;
  auto loaded = load_accounts_from(dir.path(), clock, capture.sink());
  EXPECT_TRUE(loaded.accounts.empty());
  ASSERT_TRUE(loaded.moved_to.has_value());
  EXPECT_FALSE(loaded.problem.empty());
  ASSERT_EQ(capture.texts().size(), 1u);
  EXPECT_NE(capture.texts()[0].find("accounts.json"), std::string::npos);
  // The moved copy must match byte for byte, so that whatever is still readable in it can be
  // recovered by hand.
  EXPECT_EQ(testing::read_text(*loaded.moved_to), original);
  EXPECT_FALSE(stdfs::exists(dir.path() / "accounts.json"));

  ASSERT_TRUE(save_accounts_to(dir.path(), {api_account("new")}));
  EXPECT_EQ(testing::read_text(*loaded.moved_to), original);
  // The new file loads normally, which shows that the earlier damage leaves nothing behind that
  // blocks later loads.
  auto again = load_accounts_from(dir.path(), clock, capture.sink());
  ASSERT_EQ(again.accounts.size(), 1u);
  EXPECT_EQ(again.accounts[0].id, "new");
}

// A window hands the credentials a sink that sends each notice on a channel
// its UI thread drains: a damaged file found by a worker reaches it once, and
// the channel's waker asks for the frame that shows it.
TEST(DamagedAccountsNotice, FromAWorkerThreadArrivesOnceOnTheWindowsChannel) {
  TempDir dir;
  testing::write_text(dir.path() / "accounts.json", "{\"accounts\": [");
  auto channel = make_channel<std::string>();
  // The sink is built from the channel before the thread starts; the worker only uses it, and the
  // notice waits in the channel until this thread takes it out.
  std::atomic<int> wakes{0};
  channel->set_waker([&] { wakes.fetch_add(1); });
  const NoticeSink sink = NoticeSink::to_channel(channel);
  std::thread worker([&] {
    ManualClock clock;
    (void)load_accounts_from(dir.path(), clock, sink);
  });
  // Joining first means the load has finished, so an empty channel after the first receive really
  // means a single notice.
  worker.join();
  auto text = channel->try_recv();
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("accounts.json"), std::string::npos);
  EXPECT_FALSE(channel->try_recv().has_value());
  EXPECT_EQ(wakes.load(), 1);
}

// One bad record spoils the whole document: in MissingLabel the first account is complete, yet
// nothing is loaded. Values are matched strictly, so "apikey" is not "ApiKey" and "yes" is not a
// boolean. A repeated key inside a record counts as damage too, although both of its values are
// valid strings.
INSTANTIATE_TEST_SUITE_P(
    Documents, DamagedAccounts,
    ::testing::Values(
        BadDocument{"MissingLabel",
                    R"({"accounts":[{"id":"ok","provider":"openai","mode":"ApiKey","label":"fine"},
                                    {"id":"bad","provider":"openai","mode":"ApiKey"}]})"},
        BadDocument{"TrailingGarbage",
                    R"({"accounts":[{"id":"a","provider":"openai","mode":"ApiKey","label":"x"}]} trailing)"},
        BadDocument{"NotJson", "{\"accounts\": ["},
        BadDocument{"AccountsNotList", R"({"accounts":{}})"},
        BadDocument{"NoAccountsKey", R"({"other":[]})"},
        BadDocument{"UnknownMode", R"({"accounts":[{"id":"a","provider":"p","mode":"apikey","label":"x"}]})"},
        BadDocument{"EnabledNotBool",
                    R"({"accounts":[{"id":"a","provider":"p","mode":"Local","label":"x","enabled":"yes"}]})"},
        BadDocument{"ModelsHoldNumber",
                    R"({"accounts":[{"id":"a","provider":"p","mode":"Local","label":"x","models":[1]}]})"},
        BadDocument{"DuplicateKey", R"({"accounts":[{"id":"a","id":"b","provider":"p","mode":"Local","label":"x"}]})"},
        BadDocument{"TopLevelArray", R"([])"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Accounts, TrailingWhitespaceIsFine) {
  TempDir dir;
  // Blanks, tabs and line breaks after the closing brace are still valid JSON, unlike the word
  // that follows it in the TrailingGarbage case.
  testing::write_text(dir.path() / "accounts.json",
                      "{\"accounts\":[{\"id\":\"a\",\"provider\":\"p\",\"mode\":\"Local\",\"label\":\"x\"}]}\n\n  \t");
  NoticeCapture capture;
  ManualClock clock;
  auto loaded = load_accounts_from(dir.path(), clock, capture.sink());
  EXPECT_EQ(loaded.accounts.size(), 1u);
  EXPECT_FALSE(loaded.moved_to);
  EXPECT_TRUE(capture.texts().empty());
}

TEST(Accounts, SaveRefusesToReplaceADamagedFileThatIsStillInPlace) {
  TempDir dir;
  testing::write_text(dir.path() / "accounts.json", "{broken");
  // No load comes first, so the damaged file has not been moved aside. Replacing it now would
  // destroy the only copy of its contents.
  auto st = save_accounts_to(dir.path(), {api_account("a")});
  EXPECT_FALSE(st);
  EXPECT_EQ(testing::read_text(dir.path() / "accounts.json"), "{broken");
}

TEST(Accounts, UsableAccountsFollowTheCredentialRule) {
  TempDir dir;
  auto backend = std::make_shared<FakeBackend>();
  SecretStore secrets({dir.path(), backend, nullptr});

  Account ollama;
  ollama.id = "o";
  ollama.provider = "ollama";
  ollama.mode = AccountMode::Local;
  ollama.label = "Ollama";
  // Copying ollama leaves only the id and the provider different, so the differing need for a key
  // comes from the provider and not from the Local mode.
  Account custom_local = ollama;
  custom_local.id = "c";
  custom_local.provider = "custom";
  Account sub;
  sub.id = "s";
  sub.provider = "grok";
  sub.mode = AccountMode::Subscription;
  sub.label = "xAI";
  Account key_set = api_account("k");
  Account key_empty = api_account("e");
  Account key_missing = api_account("m");
  // Differs from the usable ollama account only in its id and the enabled flag, so its absence
  // from the result is due to the flag.
  Account disabled = ollama;
  disabled.id = "d";
  disabled.enabled = false;

  ASSERT_TRUE(secrets.set("account:k", "sk-123"));
  // An empty secret is stored on purpose: it must count the same as no secret at all.
  ASSERT_TRUE(secrets.set("account:e", ""));

  EXPECT_FALSE(ollama.needs_api_key());
  EXPECT_TRUE(custom_local.needs_api_key());
  EXPECT_FALSE(sub.needs_api_key());
  EXPECT_TRUE(key_set.needs_api_key());

  std::vector<Account> all{ollama, custom_local, sub, key_set, key_empty, key_missing, disabled};
  std::vector<std::string> usable;
  for (const Account& a : usable_accounts(all, secrets)) usable.push_back(a.id);
  // Of seven accounts three remain, in their input order. The subscription passes although nothing
  // is stored for it here; c, e and m lack a usable key, and d is disabled.
  EXPECT_EQ(usable, (std::vector<std::string>{"o", "s", "k"}));

  ASSERT_TRUE(secrets.set("account:c", "local-key"));
  usable.clear();
  for (const Account& a : usable_accounts(all, secrets)) usable.push_back(a.id);
  // The key set after the first call is seen by the second, and c appears in its input place
  // between o and s, not at the end.
  EXPECT_EQ(usable, (std::vector<std::string>{"o", "c", "s", "k"}));
}

}  // namespace
}  // namespace vessarin::credentials
