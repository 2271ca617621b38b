// The account most panel tests run against: a keyless local ("lmstudio")
// account whose base URL is the loopback script server, selected with the
// model "qwen3-coder".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "credentials/accounts.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {

// Writes the account (with `models` as its model list) and its selection into
// the configuration folder `config` (made when missing); false when either
// file could not be written.
inline bool seed_local_account(const std::filesystem::path& config, const std::string& base_url,
                               const std::vector<std::string>& models = {}) {
  credentials::Account local;
  local.id = "acct_local";
  local.provider = "lmstudio";
  local.mode = credentials::AccountMode::Local;
  local.label = "Bench box";
  local.base_url = base_url;
  local.models = models;
  std::error_code ec;
  std::filesystem::create_directories(config, ec);
  return credentials::save_accounts_to(config, {local}) &&
         fs::write_file_atomic(config / "selected-account.txt", "acct_local\tqwen3-coder").ok();
}

}  // namespace vessarin::app::testing
