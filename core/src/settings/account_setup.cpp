/*
 * Adds, updates and removes model accounts across three stores: the accounts file, the secret
 * store and the selection file. Adding or updating checks the whole setup first, then writes the
 * key, the accounts and, on request, the selection, stopping at the first failure. Removing saves
 * the shortened list before it deletes the key and clears a selection that named the account. Both
 * load the full account list, change it in memory and save it whole.
 */
#include "settings/account_setup.hpp"

#include <algorithm>
#include <cctype>

#include "credentials/provider_kinds.hpp"
#include "credentials/secret_store.hpp"
#include "util/encoding.hpp"
#include "util/time.hpp"

namespace vessarin::settings {

namespace {

using credentials::Account;
using credentials::AccountMode;

Error bad_input(std::string text) { return Error(ErrorKind::InvalidInput, std::move(text)); }

bool offers(const credentials::ProviderKindInfo& kind, AccountMode mode) {
  return std::find(kind.modes.begin(), kind.modes.end(), mode) != kind.modes.end();
}

// Empty text and text of only spaces and tabs become none, so a blank form field acts like one not
// given. Other text is returned untrimmed: " x " keeps its spaces.
std::optional<std::string> without_blank(std::optional<std::string> text) {
  if (text && text->find_first_not_of(" \t") == std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

Status check_base_url(std::string_view url) {
  if (url.empty()) return bad_input("The base URL is empty.");
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and be
  // refused as if they were control characters.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return bad_input("The base URL must not hold spaces or control characters.");
  }
  std::string_view rest;
  if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else {
    return bad_input("The base URL must start with http:// or https://.");
  }
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.empty() || host.front() == ':') return bad_input("The base URL names no host.");
  return {};
}

// An empty key passes, which add_or_update_account relies on, since there it means removing the
// stored key. A space passes too, but a tab does not.
Status check_api_key(std::string_view key) {
  for (unsigned char c : key) {
    if (c < 0x20 || c == 0x7f) return bad_input("The API key must be one line without control characters.");
  }
  return {};
}

std::string new_account_id(const std::vector<Account>& accounts) {
  // Draws again until the id is free; uniqueness holds only against the list passed in, so that
  // list must be the current one.
  for (;;) {
    std::string id = "acct-" + encoding::hex_encode(encoding::random_bytes(4));
    const bool taken =
        std::any_of(accounts.begin(), accounts.end(), [&](const Account& a) { return a.id == id; });
    if (!taken) return id;
  }
}

Result<Account> add_or_update_account(const UserFolders& folders, credentials::SecretStore& secrets,
                                      const AccountSetup& setup, const NoticeSink& notices) {
  const credentials::ProviderKindInfo* kind = credentials::provider_kind_info(setup.provider);
  if (kind == nullptr) return bad_input("Unknown provider kind \"" + setup.provider + "\".");
  // Sign-in-only kinds stop here. This also guarantees that the mode choice below ends in a mode
  // the kind offers.
  if (!offers(*kind, AccountMode::ApiKey) && !offers(*kind, AccountMode::Local)) {
    return bad_input(std::string(kind->display_name) + " is connected by signing in, not with an API key.");
  }
  const std::optional<std::string> key = setup.api_key;
  if (key) {
    if (auto ok = check_api_key(*key); !ok) return ok.error();
  }

  AccountMode mode;
  if (setup.mode) {
    mode = *setup.mode;
    if (!offers(*kind, mode)) {
      return bad_input(std::string(kind->display_name) + " does not offer the mode " +
                       std::string(credentials::account_mode_name(mode)) + ".");
    }
  } else if (offers(*kind, AccountMode::ApiKey) &&
             ((key && !key->empty()) || !offers(*kind, AccountMode::Local))) {
    // For a kind offering both modes, the key "abc" leads here, while no key or an empty one leads
    // to Local. A kind without Local comes here even with no key.
    mode = AccountMode::ApiKey;
  } else {
    mode = AccountMode::Local;
  }

  auto loaded = credentials::load_accounts_from(folders.config, system_clock(), notices);
  std::vector<Account> accounts = std::move(loaded.accounts);
  // Points into the accounts vector, so nothing may grow or reorder that vector before the changed
  // account is copied back through it.
  Account* existing = nullptr;
  if (setup.id) {
    for (Account& a : accounts) {
      if (a.id == *setup.id) existing = &a;
    }
  }

  // Changes are made on a copy, so fields not set below carry over from the existing account and
  // an early return leaves the loaded list untouched.
  Account account;
  if (existing != nullptr) {
    account = *existing;
  } else {
    account.id = setup.id.value_or(new_account_id(accounts));
    if (account.id.empty() || account.id.find_first_of("\t\r\n ") != std::string::npos) {
      return bad_input("An account id must be one word.");
    }
  }
  account.provider = setup.provider;
  account.mode = mode;
  // A blank label keeps the old one on an update; only a new account falls back to the display
  // name.
  if (auto label = without_blank(setup.label)) {
    account.label = *label;
  } else if (existing == nullptr) {
    account.label = std::string(kind->display_name);
  }
  std::optional<std::string> base_url = without_blank(setup.base_url);
  // Unlike the label, a base URL not given on an update returns to the kind's default instead of
  // keeping the stored one. A kind without a default therefore needs a URL each time.
  if (!base_url && kind->default_base_url) base_url = std::string(*kind->default_base_url);
  if (!base_url) return bad_input("The base URL is empty.");
  if (auto ok = check_base_url(*base_url); !ok) return ok.error();
  account.base_url = base_url;
  // The given models replace the old list. Empty names and repeats are dropped at their later
  // place: "a", "", "b", "a" becomes "a", "b". The order counts, as the first may become the
  // default model.
  account.models.clear();
  for (const std::string& m : setup.models) {
    if (m.empty() || std::find(account.models.begin(), account.models.end(), m) != account.models.end()) continue;
    account.models.push_back(m);
  }
  account.default_model = without_blank(setup.default_model);
  if (!account.default_model && !account.models.empty()) account.default_model = account.models.front();
  account.enabled = setup.enabled;

  // The key first: a refused key leaves accounts.json and the selection as
  // they were.
  bool stored_new_key = false;
  if (key) {
    if (key->empty()) {
      secrets.delete_secret(account.secret_key_name());
    } else if (auto stored = secrets.set(account.secret_key_name(), *key); !stored) {
      return Error(stored.error().kind, "Could not store the API key: " + stored.error().message);
    } else {
      // True only for a new account. After a failed save, an existing account is still listed and
      // still needs its key, so that key is not deleted.
      stored_new_key = existing == nullptr;
    }
  }

  if (existing != nullptr) {
    *existing = account;
  } else {
    accounts.push_back(account);
  }
  if (auto saved = credentials::save_accounts_to(folders.config, accounts); !saved) {
    // A new account's key would be an orphan.
    if (stored_new_key) secrets.delete_secret(account.secret_key_name());
    return Error(saved.error().kind, "Could not save accounts.json: " + saved.error().message);
  }

  // The account is already saved at this point, and the errors below do not undo that. A selection
  // pairs an account with a model, hence the need for a default model.
  if (setup.select) {
    if (!account.default_model) {
      return bad_input("The account was saved, but it cannot be selected without a model.");
    }
    if (auto written = write_selected_account(folders, AccountSelection{account.id, *account.default_model});
        !written) {
      return Error(written.error().kind, "The account was saved, but not selected: " + written.error().message);
    }
  }
  return account;
}

Result<RemovedAccount> remove_account(const UserFolders& folders, credentials::SecretStore& secrets,
                                      std::string_view id, const NoticeSink& notices) {
  auto loaded = credentials::load_accounts_from(folders.config, system_clock(), notices);
  std::vector<Account> accounts = std::move(loaded.accounts);
  const auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) { return a.id == id; });
  if (it == accounts.end()) return Error(ErrorKind::NotFound, "No account \"" + std::string(id) + "\".");
  // Copied before the erase, which invalidates the iterator.
  const std::string secret_name = it->secret_key_name();
  accounts.erase(it);
  // Saved before the key is deleted, so if the write fails the account that is still listed keeps
  // its key.
  if (auto saved = credentials::save_accounts_to(folders.config, accounts); !saved) {
    return Error(saved.error().kind, "Could not save accounts.json: " + saved.error().message);
  }
  secrets.delete_secret(secret_name);
  RemovedAccount out;
  const auto selection = read_selected_account(folders);
  // A selection naming another account is left alone.
  if (selection && selection->account_id == id) {
    (void)write_selected_account(folders, std::nullopt);
    out.selection_cleared = true;
  }
  return out;
}

}  // namespace vessarin::settings
