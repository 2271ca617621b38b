/*
 * Converts account records to and from JSON, loads and saves the list as accounts.json, and picks
 * the accounts that can be used now. Loading is all or nothing: one bad record rejects the whole
 * list, and the file is then moved aside and a notice sent. Saving first puts the file on disk
 * through the same record check, so a file that loading would reject is not overwritten. API keys
 * stay out of the JSON; they are looked up in the secret store by a name built from the account's
 * id.
 */
#include "credentials/accounts.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>

#include "credentials/config_dirs.hpp"
#include "credentials/secret_store.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::credentials {
namespace {

Error invalid(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }

}  // namespace

bool Account::needs_api_key() const {
  switch (mode) {
    case AccountMode::ApiKey: return true;
    case AccountMode::Local: return provider == "custom";
    case AccountMode::Subscription: return false;
  }
  // Reached only if `mode` holds a value outside the three enumerators; such an account asks for
  // no key.
  return false;
}

// The store is asked only when a key is needed. A lookup that gives nothing and a stored empty key
// both count as no credentials.
bool Account::has_credentials(SecretStore& secrets) const {
  if (!needs_api_key()) return true;
  auto key = secrets.get(secret_key_name());
  return key && !key->empty();
}

Result<Account> account_from_json(const Json& value) {
  auto record = json::Record::of(value, "an account");
  if (!record) return std::move(record).error();
  json::RecordReader r(value, "an account");
  Account a;
  std::string mode_text;
  std::optional<bool> enabled;
  r.required("id", a.id);
  r.required("provider", a.provider);
  r.required("mode", mode_text);
  r.required("label", a.label);
  r.optional("base_url", a.base_url);
  r.optional("default_model", a.default_model);
  r.optional("enabled", enabled);
  // One check covers all the reads above, so no field of `a` is relied on before this point.
  if (!r.ok()) return r.error();
  auto mode = parse_account_mode(mode_text);
  if (!mode) return invalid("an account: \"mode\" is not Subscription, ApiKey or Local");
  a.mode = *mode;
  auto models = record->optional_list("models");
  if (!models) return std::move(models).error();
  // A null pointer means the record has no list, which leaves `a.models` empty rather than
  // failing.
  if (*models != nullptr) {
    for (const auto& m : **models) {
      if (!m.is_string()) return record->wrong("models", "a list of texts");
      a.models.push_back(m.get<std::string>());
    }
  }
  // Without the key the account keeps the struct's default and is enabled.
  if (enabled) a.enabled = *enabled;
  return a;
}

// Absent optionals are written as null instead of being left out, so the optional reads in
// `account_from_json` have to accept null for a saved file to load again.
Json account_to_json(const Account& a) {
  Json j = Json::object();
  j["id"] = a.id;
  j["provider"] = a.provider;
  j["mode"] = std::string(account_mode_name(a.mode));
  j["label"] = a.label;
  j["base_url"] = a.base_url ? Json(*a.base_url) : Json(nullptr);
  j["models"] = Json::array();
  for (const auto& m : a.models) j["models"].push_back(m);
  j["default_model"] = a.default_model ? Json(*a.default_model) : Json(nullptr);
  j["enabled"] = a.enabled;
  return j;
}

std::optional<stdfs::path> accounts_path(const std::optional<stdfs::path>& config_dir) {
  if (!config_dir) return std::nullopt;
  return *config_dir / kAccountsFileName;
}

AccountsLoad load_accounts_from(const std::optional<stdfs::path>& config_dir, const Clock& clock,
                                const NoticeSink& notices) {
  AccountsLoad out;
  auto path = accounts_path(config_dir);
  if (!path) return out;
  auto bytes = fs::read_file(*path);
  if (!bytes) return out;  // missing or unreadable: nothing to load, nothing to move

  // Stays empty as long as the document is good; the test after the parsing takes any text here as
  // damage.
  std::string problem;
  std::vector<Account> accounts;
  auto doc = json::parse(*bytes);
  if (!doc) {
    problem = doc.error().message;
  } else if (!doc->is_object()) {
    problem = "the document is not a JSON object";
  } else if (auto it = doc->find("accounts"); it == doc->end()) {
    problem = "the document has no \"accounts\" list";
  } else if (!it->is_array()) {
    problem = "\"accounts\" is not a list";
  } else {
    for (const auto& record : *it) {
      auto account = account_from_json(record);
      if (!account) {
        problem = account.error().message;
        // Drops the good records read so far: with three accounts of which the second lacks "id",
        // the result is none, not one.
        accounts.clear();
        break;
      }
      accounts.push_back(std::move(*account));
    }
  }
  if (problem.empty()) {
    out.accounts = std::move(accounts);
    return out;
  }

  // The load gives no accounts; the operator's file is kept aside so that the
  // next save (of what now looks like an empty list) does not destroy it.
  auto moved = fs::move_aside_corrupt(*path, clock);
  if (moved) {
    out.moved_to = *moved;
    out.problem = "accounts.json could not be loaded (" + problem + "); it was moved to \"" + moved->string() +
                  "\" and no accounts are configured.";
  } else {
    out.problem = "accounts.json could not be loaded (" + problem + ") and could not be moved aside: " +
                  moved.error().message;
  }
  notices.notify(out.problem);
  return out;
}

std::vector<Account> load_accounts(const NoticeSink& notices) {
  return load_accounts_from(app_config_dir(), system_clock(), notices).accounts;
}

Status save_accounts_to(const std::optional<stdfs::path>& config_dir, const std::vector<Account>& accounts) {
  auto path = accounts_path(config_dir);
  if (!path) return Error(ErrorKind::NotFound, "no config directory");
  // A file that failed to load and could not be moved aside is still in place:
  // refuse to overwrite it.
  auto bytes = fs::read_file(*path);
  // A file that does not exist is the normal first save and passes. Any other read error stops
  // here, since the contents that would be replaced are unknown.
  if (!bytes && bytes.error().os_code != ENOENT) {
    return Error(bytes.error().kind, bytes.error().message + "; accounts.json was not replaced");
  }
  if (bytes) {
    auto doc = json::parse(*bytes);
    // The order matters: `contains` comes before `[]`, which on a non-const JSON object would
    // insert a null under a missing key.
    bool loadable = doc && doc->is_object() && doc->contains("accounts") && (*doc)["accounts"].is_array();
    if (loadable) {
      for (const auto& record : (*doc)["accounts"]) {
        if (!account_from_json(record)) {
          loadable = false;
          break;
        }
      }
    }
    if (!loadable) {
      return Error(ErrorKind::InvalidData, "accounts.json is damaged and was not replaced; move it aside first");
    }
  }
  Json doc = Json::object();
  doc["accounts"] = Json::array();
  for (const auto& a : accounts) doc["accounts"].push_back(account_to_json(a));
  return fs::save_json_state(*path, doc);
}

Status save_accounts(const std::vector<Account>& accounts) { return save_accounts_to(app_config_dir(), accounts); }

// The results refer to elements of `accounts`, so that vector must outlive them and not be resized
// meanwhile. Disabled accounts are skipped before the secret store is asked.
std::vector<std::reference_wrapper<const Account>> usable_accounts(const std::vector<Account>& accounts,
                                                                   SecretStore& secrets) {
  std::vector<std::reference_wrapper<const Account>> out;
  for (const auto& a : accounts) {
    if (a.enabled && a.has_credentials(secrets)) out.emplace_back(a);
  }
  return out;
}

}  // namespace vessarin::credentials
