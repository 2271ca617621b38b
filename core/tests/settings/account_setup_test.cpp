// Adding, updating and removing model accounts with their keys and the
// picker's selection, on real files and a secret store over an in-memory
// credential store (or none at all, which sends keys to the enciphered file).
#include "settings/account_setup.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "util/time.hpp"

namespace vessarin::settings {
namespace account_setup_test {

using credentials::Account;
using credentials::AccountMode;
using credentials::SecretStore;
using credentials::testing::FakeBackend;
using credentials::testing::NoticeCapture;
using credentials::testing::TempDir;

// A text unlike anything else the tests write, so finding it in a file or a message means that the
// key leaked.
const std::string kSetupKey = "sk-test-7f3a9c1e5b2d";

// The secret store is declared last and so destroyed first, before the backend, the folder and the
// notices it is used with.
struct SetupFiles {
  TempDir dir;
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  NoticeCapture notices;
  UserFolders folders;
  std::unique_ptr<SecretStore> secrets;
  explicit SetupFiles(bool no_keyring = false) {
    // Accounts and secrets share one folder, so a single scan of it sees every file that either of
    // them writes.
    folders.config = dir.path();
    // An unreachable backend makes the store fall back to its enciphered file.
    if (no_keyring) backend->unreachable = true;
    secrets = std::make_unique<SecretStore>(credentials::SecretStoreOptions{dir.path(), backend, nullptr});
  }
  // Reads the file anew at each call, so the tests see what was saved and not what
  // add_or_update_account returned.
  std::vector<Account> accounts() {
    return credentials::load_accounts_from(folders.config, system_clock(), notices.sink()).accounts;
  }
};

// A valid setup that the tests then change in one or two places, so a refusal can only come from
// the change.
AccountSetup custom_with_key() {
  AccountSetup s;
  s.provider = "custom";
  s.base_url = "http://127.0.0.1:8080/v1";
  s.models = {"m-one", "m-two"};
  s.api_key = kSetupKey;
  return s;
}

TEST(AccountSetup, BaseUrlRules) {
  const struct {
    const char* url;
    bool ok;
  } cases[] = {
      {"http://127.0.0.1:8080/v1", true}, {"https://api.example.com/v1", true}, {"http://localhost", true},
      {"localhost:8080/v1", false},       {"ftp://x", false},                   {"http://a b/v1", false},
      {" http://x/v1", false},            {"http://", false},                   {"https://:80/v1", false},
      {"", false},                        {"http://x/\tv1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<bool>(check_base_url(c.url)), c.ok) << c.url;
}

// Without a credential store the key has to go to disk, which is the case where it could end up
// readable in a file.
TEST(AccountSetup, NewKeyedAccountIsSavedSelectedAndItsKeyStaysOutOfEveryFile) {
  SetupFiles f(/*no_keyring=*/true);
  AccountSetup setup = custom_with_key();
  setup.select = true;
  auto account = add_or_update_account(f.folders, *f.secrets, setup, f.notices.sink());
  ASSERT_TRUE(account) << account.error().message;
  EXPECT_TRUE(std::regex_match(account->id, std::regex("acct-[0-9a-f]{8}"))) << account->id;
  EXPECT_EQ(account->mode, AccountMode::ApiKey);
  // The setup gave neither a label nor a default model: the label comes from the provider kind and
  // the model is the first of the list.
  EXPECT_EQ(account->label, "Custom endpoint");
  EXPECT_EQ(account->default_model, "m-one");

  const auto saved = f.accounts();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], *account);
  // The key is filed under the account's id, so the id must not change as long as the key is to be
  // found.
  EXPECT_EQ(f.secrets->get("account:" + account->id), kSetupKey);
  EXPECT_TRUE(stdfs::exists(f.dir.path() / "account-secrets.enc"));
  EXPECT_EQ(read_selected_account(f.folders), (AccountSelection{account->id, "m-one"}));
  // Looks through every file in the folder, including the enciphered one, which must not hold the
  // key as plain text.
  for (const auto& [path, text] : credentials::testing::all_files(f.dir.path())) {
    EXPECT_EQ(text.find(kSetupKey), std::string::npos) << path;
  }
}

TEST(AccountSetup, KeylessLocalKindsAndUpdatesKeepTheIdAndTheKey) {
  SetupFiles f;
  AccountSetup local;
  local.provider = "ollama";
  local.models = {"llama3"};
  auto made = add_or_update_account(f.folders, *f.secrets, local, f.notices.sink());
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->mode, AccountMode::Local);
  // A local kind needs neither a key nor a URL; the usual local address is filled in.
  EXPECT_EQ(made->base_url, "http://localhost:11434/v1");

  auto keyed = add_or_update_account(f.folders, *f.secrets, custom_with_key(), f.notices.sink());
  ASSERT_TRUE(keyed);
  AccountSetup update = custom_with_key();
  update.id = keyed->id;
  // An unset key means no change. Without this the update would have to carry the key again.
  update.api_key.reset();  // keep the stored key
  // A label of 10 KiB must come back whole, not cut.
  update.label = std::string(10 * 1024, 'L');
  update.models = {"m-three"};
  update.default_model = "m-three";
  auto updated = add_or_update_account(f.folders, *f.secrets, update, f.notices.sink());
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->id, keyed->id);
  const auto saved = f.accounts();
  ASSERT_EQ(saved.size(), 2u);
  // The update replaces the account in its place: the local one stays at index 0 and the list does
  // not grow.
  EXPECT_EQ(saved[1].label.size(), 10u * 1024);
  EXPECT_EQ(saved[1].models, std::vector<std::string>{"m-three"});
  EXPECT_EQ(f.secrets->get("account:" + keyed->id), kSetupKey);
  // Neither adding nor updating selects an account unless select is set.
  EXPECT_FALSE(read_selected_account(f.folders));
}

// Each row spoils one field of a valid setup. The checks must all come before the first write,
// since a key stored ahead of a refusal would stay behind without an account.
TEST(AccountSetup, RefusalsWriteNothing) {
  SetupFiles f;
  const struct {
    const char* what;
    std::function<void(AccountSetup&)> change;
  } cases[] = {
      {"no scheme", [](AccountSetup& s) { s.base_url = "127.0.0.1:8080/v1"; }},
      {"ftp", [](AccountSetup& s) { s.base_url = "ftp://x"; }},
      {"spaces", [](AccountSetup& s) { s.base_url = "http://my host/v1"; }},
      {"key with a line break", [](AccountSetup& s) { s.api_key = "sk-a\nb"; }},
      {"unknown kind", [](AccountSetup& s) { s.provider = "nosuch"; }},
      {"sign-in kind", [](AccountSetup& s) { s.provider = "chatgpt"; }},
      {"id with a space", [](AccountSetup& s) { s.id = std::string("acct 1"); }},
  };
  // The file exists beforehand, so a rewrite with other content shows as a difference.
  testing::write_text(f.dir.path() / "accounts.json", R"({"accounts":[]})");
  for (const auto& c : cases) {
    AccountSetup s = custom_with_key();
    c.change(s);
    auto r = add_or_update_account(f.folders, *f.secrets, s, f.notices.sink());
    EXPECT_FALSE(r) << c.what;
    if (!r) {
      // The key with the line break begins with "sk-a", so this shows that the error does not
      // quote the key it refuses.
      EXPECT_EQ(r.error().message.find("sk-a"), std::string::npos) << c.what;
    }
  }
  EXPECT_EQ(testing::read_text(f.dir.path() / "accounts.json"), R"({"accounts":[]})");
  EXPECT_TRUE(f.backend->entries.empty());
}

TEST(AccountSetup, AKeyTheStoreRefusesSavesNothing) {
  TempDir dir;
  TempDir blocked;
  testing::write_text(blocked.path() / "file", "x");
  auto backend = std::make_shared<FakeBackend>();
  backend->unreachable = true;
  // No credential store, and a secrets folder that cannot be made.
  SecretStore secrets({blocked.path() / "file" / "sub", backend, nullptr});
  UserFolders folders;
  folders.config = dir.path();
  NoticeCapture notices;
  AccountSetup setup = custom_with_key();
  setup.select = true;
  auto r = add_or_update_account(folders, secrets, setup, notices.sink());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Could not store the API key: ")) << r.error().message;
  EXPECT_EQ(r.error().message.find(kSetupKey), std::string::npos);
  // The key has to be stored before the account and the selection are written. In the other order
  // a failure here would leave a selected account without its key.
  EXPECT_FALSE(stdfs::exists(dir.path() / "accounts.json"));
  EXPECT_FALSE(stdfs::exists(dir.path() / "selected-account.txt"));
}

TEST(AccountSetup, RemovingTheSelectedAccountClearsSelectionAndKey) {
  SetupFiles f;
  AccountSetup setup = custom_with_key();
  setup.select = true;
  auto made = add_or_update_account(f.folders, *f.secrets, setup, f.notices.sink());
  ASSERT_TRUE(made);
  auto removed = remove_account(f.folders, *f.secrets, made->id, f.notices.sink());
  ASSERT_TRUE(removed);
  // Tells the caller that the picker has lost its selection along with the account.
  EXPECT_TRUE(removed->selection_cleared);
  EXPECT_TRUE(f.accounts().empty());
  EXPECT_FALSE(stdfs::exists(f.dir.path() / "selected-account.txt"));
  EXPECT_FALSE(f.secrets->get("account:" + made->id));
  // A second removal finds no such account and reports an error instead of a silent success.
  EXPECT_FALSE(remove_account(f.folders, *f.secrets, made->id, f.notices.sink()));
}

TEST(AccountSetup, ADamagedAccountsFileIsMovedAsideNotOverwritten) {
  SetupFiles f;
  testing::write_text(f.dir.path() / "accounts.json", "{damaged");
  auto made = add_or_update_account(f.folders, *f.secrets, custom_with_key(), f.notices.sink());
  ASSERT_TRUE(made);
  // The damaged file is renamed with its content unchanged, so whatever it held can still be
  // recovered by hand.
  const auto aside = credentials::testing::files_starting_with(f.dir.path(), "accounts.json.corrupt-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing::read_text(aside[0]), "{damaged");
  EXPECT_EQ(f.accounts().size(), 1u);
  // One notice, from the load that met the damage. The reading just above finds the new, valid
  // file and adds none.
  EXPECT_EQ(f.notices.texts().size(), 1u);
}

}  // namespace account_setup_test
}  // namespace vessarin::settings
