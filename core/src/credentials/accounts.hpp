// The operator's model accounts and their file "accounts.json" in the per-user
// configuration folder. Credentials never live here; an account's API key is
// kept in the secret store under "account:" + id.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/notice_sink.hpp"
#include "credentials/provider_kinds.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::credentials {

namespace stdfs = std::filesystem;

class SecretStore;

inline constexpr std::string_view kAccountsFileName = "accounts.json";

struct Account {
  std::string id;
  std::string provider;  // a provider kind id; any text is accepted
  AccountMode mode = AccountMode::ApiKey;
  std::string label;
  std::optional<std::string> base_url;
  std::vector<std::string> models;
  std::optional<std::string> default_model;
  bool enabled = true;

  // True for an ApiKey account and for a Local account of kind "custom".
  bool needs_api_key() const;
  // The secret-store key name of the account's API key.
  std::string secret_key_name() const { return "account:" + id; }
  // True when no key is needed, else when a non-empty key is stored.
  bool has_credentials(SecretStore& secrets) const;

  bool operator==(const Account&) const = default;
};

// Strict reading of one account object: a missing or mistyped required field,
// or a mistyped optional one, makes the record invalid.
Result<Account> account_from_json(const Json& value);
Json account_to_json(const Account& account);

struct AccountsLoad {
  std::vector<Account> accounts;
  // Set when the file was damaged and moved aside; also sent to the operator
  // as a notice.
  std::string problem;
  std::optional<stdfs::path> moved_to;
};

std::optional<stdfs::path> accounts_path(const std::optional<stdfs::path>& config_dir);

// Loads the accounts in file order. Never fails: no folder, no file, an
// unreadable file or a damaged document give an empty list. A document that
// does not parse, has trailing text, or holds any invalid record is moved
// aside as "accounts.json.corrupt-<ms>" so the next save cannot overwrite it,
// and the operator is told through `notices`.
AccountsLoad load_accounts_from(const std::optional<stdfs::path>& config_dir, const Clock& clock,
                                const NoticeSink& notices);
// The accounts of the per-user configuration folder.
std::vector<Account> load_accounts(const NoticeSink& notices);

// Writes the whole list atomically (two-space JSON, every key of every record).
Status save_accounts_to(const std::optional<stdfs::path>& config_dir, const std::vector<Account>& accounts);
Status save_accounts(const std::vector<Account>& accounts);

// The enabled accounts that have their credentials, in order.
std::vector<std::reference_wrapper<const Account>> usable_accounts(const std::vector<Account>& accounts,
                                                                   SecretStore& secrets);

}  // namespace vessarin::credentials
