// Connecting a model account: the one road by which the account manager's
// Save and `vessarin-agent account add` add or update an API-key or local
// account, store its key in the secret store, and optionally make it the
// model picker's selection. Also the removal that clears a selection which
// named the removed account.
//
// The key is written to the secret store (under "account:<id>") before
// accounts.json changes, so a refused key leaves every file as it was; it
// never reaches accounts.json, an error text or a log.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/accounts.hpp"
#include "settings/user_files.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin::credentials {
class SecretStore;
}

namespace vessarin::settings {

struct AccountSetup {
  // An existing account to update; none makes a new account ("acct-" and 8
  // hexadecimal digits).
  std::optional<std::string> id;
  std::string provider;  // a provider kind offering ApiKey or Local
  // None: ApiKey when the kind offers it and a key is given (or the kind offers
  // nothing else), else Local.
  std::optional<credentials::AccountMode> mode;
  std::optional<std::string> label;     // none: the kind's display name (or the old label)
  std::optional<std::string> base_url;  // none: the kind's default base URL
  std::vector<std::string> models;
  std::optional<std::string> default_model;  // none: the first model
  bool enabled = true;
  // None leaves a stored key as it is; an empty text removes it.
  std::optional<std::string> api_key;
  // Make the account and its default model the picker's selection.
  bool select = false;
};

// The base URL check of the account form and the command: http or https, a
// host, no white space or control characters. The text is the error.
Status check_base_url(std::string_view url);
// A key that can be sent in a header: no line breaks or other controls.
Status check_api_key(std::string_view key);

// A fresh account id not in `accounts`.
std::string new_account_id(const std::vector<credentials::Account>& accounts);

// Adds or updates the account described by `setup` in the accounts of
// `folders` and returns it. Errors (nothing written): an unknown kind or one
// that offers neither ApiKey nor Local, a bad base URL or key, an unknown id,
// "Could not store the API key: {}", a failed accounts.json write (a damaged
// file is moved aside by the reader and not replaced). With `select` the
// selection file names the account and its default model.
Result<credentials::Account> add_or_update_account(const UserFolders& folders, credentials::SecretStore& secrets,
                                                   const AccountSetup& setup, const NoticeSink& notices);

// Removes the account and its stored key; when `selected` names it, the
// selection file is removed and true is returned in `selection_cleared`.
struct RemovedAccount {
  bool selection_cleared = false;
};
Result<RemovedAccount> remove_account(const UserFolders& folders, credentials::SecretStore& secrets,
                                      std::string_view id, const NoticeSink& notices);

}  // namespace vessarin::settings
